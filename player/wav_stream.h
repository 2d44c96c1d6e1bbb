/*
 * wav_stream: WAV files played from disk through an audio stream.
 *
 * The stream plays one buffer while the next is filled from the file. Its
 * buffers come from a small seam (stream_buffers), so the whole fill and
 * flush can run against buffers in memory as well as against Allegro.
 */
#ifndef QUIB_PLAYER_WAV_STREAM_H
#define QUIB_PLAYER_WAV_STREAM_H

#include <cstdint>
#include <cstdio>

/* Sample frames in every stream buffer. */
#define STREAM_FRAMES 4096

/* stream_buffer_bytes:
 *  Bytes in one stream buffer: 4096, 8192 when stereo is 1, doubled when
 *  bits is 16. */
int stream_buffer_bytes(unsigned stereo, unsigned bits);

/* stream_frames_for_rate:
 *  Sample frames in each stream buffer for a stream at rate hertz:
 *  STREAM_FRAMES up to 48 kHz; above, doubled until a buffer lasts at
 *  least as long as STREAM_FRAMES at 48 kHz. */
int stream_frames_for_rate(uint32_t rate);

/* fill_stream_buffer:
 *  Fills buf (buffer_bytes long) with the next n data bytes of file, n the
 *  smaller of remaining and buffer_bytes, and the stream's silence after
 *  them (bytes 0x80 for 8-bit, 00 80 for 16-bit: the stream is unsigned).
 *  8-bit data (bits 8) is copied; any other bits value is read as signed
 *  16-bit little-endian values stored unsigned (top bit inverted). Calls
 *  poll_keys() before every value. Returns n. */
uint32_t fill_stream_buffer(unsigned char *buf, int buffer_bytes, unsigned bits, uint32_t remaining,
                            FILE *file);

/* Where the stream's buffers come from and go to. */
struct stream_buffers {
    void *(*get)(void *ctx);        /* a free buffer, or null while none is */
    void (*put)(void *ctx);         /* queues the buffer get gave for playing */
    long (*patience_ms)(void *ctx); /* how long a free buffer may take to
                                       come, as things stand, before the
                                       stream counts as stalled */
    void *ctx;
};

/* stream_data:
 *  Streams the sound data of file, from byte 44 on: data_length bytes, or
 *  fewer when the file ends sooner. Fills buffer after buffer of
 *  buffer_bytes until the data is used up or Escape is the last key read
 *  after a buffer, then hands over two silent buffers, so the last
 *  data has been played when it returns. Keys are polled once per sample
 *  value and whenever no buffer is free; a pass without a free buffer
 *  waits a few milliseconds for a key. Returns 1 when the flush went
 *  through, 0 when no free buffer came within the patience of buffers (a
 *  stalled or silent device) or, after Escape, within a second (a stream
 *  so slow that its silence would hold Escape up). */
int stream_data(FILE *file, unsigned bits, int buffer_bytes, uint32_t data_length,
                const stream_buffers *buffers);

struct wav_convert;

/* stream_converted:
 *  As stream_data, for data from byte offset on that convert turns into
 *  buffers of its output format (a key poll before every output value). */
int stream_converted(FILE *file, wav_convert *convert, long offset, int buffer_bytes,
                     uint32_t data_length, const stream_buffers *buffers);

/* stream_wav:
 *  Plays filename once from its data chunk as its fmt chunk and cur_freq
 *  say (a file without those chunks: from byte 44, channels at offset 22,
 *  bits at 34), through an Allegro audio stream, with the sample keys
 *  working on the stream's voice; streaming ends at the stated
 *  data_length or where the file's data ends (also when the file shrinks
 *  while it plays), or on Escape. Plain 8- and 16-bit PCM is copied, other
 *  encodings converted (wav_convert.h). An encoding the conversion does not
 *  know, 0 or more than 8 channels, a cur_freq below 1 (a header rate of
 *  0, or above 2^31 - 1), or no stream from Allegro end the process with
 *  an error report. Call with the sound installed and streaming, cur_freq,
 *  base_freq and cur_pan set. */
void stream_wav(const char *filename, uint32_t data_length);

#endif /* QUIB_PLAYER_WAV_STREAM_H */
