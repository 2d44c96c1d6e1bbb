/*
 * wav_stream: the streaming branch of the sample player.
 *
 * Plain PCM is read value by value through the buffered FILE, other
 * encodings a buffer's worth of frames at a time and converted; a key poll
 * comes before every value put into a buffer, so keys act within a buffer.
 * Three guards: streaming stops where the file's data stops, checked
 * again at every read (a stated length past the end would play all-ones
 * filler for hours; the file may shrink), formats the conversion cannot handle
 * and header rates below 1 Hz are reported instead of played as noise or
 * as hours of silence, and a stream whose buffers stop coming free
 * (Allegro's silent driver hands out two, then none) ends instead of
 * hanging.
 */
#include "player/wav_stream.h"

#include "platform/console_keys.h"
#include "platform/driver_queue.h"
#include "platform/file_output.h"
#include "platform/mono_clock.h"
#include "platform/work_wake.h"
#include "player/sample_keys.h"
#include "player/wav_chunks.h"
#include "player/wav_convert.h"
#include "support/byte_order.h"
#include "support/key_commands.h"
#include "support/key_loop.h"
#include "support/must_succeed.h"

#include <climits>
#include <vector>

#include <allegro.h>

namespace {

/* The stream's silence in bytes from..to-1 of a buffer. Its samples are
 * unsigned: zero bytes would be the lowest level, a full-scale step and a
 * loud click after every stream, so silence is 0x80 (8-bit) and the bytes
 * 00 80 of 32768 (16-bit, little-endian; byte parity follows the buffer). */
void fill_silence(unsigned char *buf, size_t from, size_t to, unsigned bits)
{
    for (size_t i = from; i < to; i++)
        buf[i] = (bits == 8 || (i & 1)) ? 0x80 : 0x00;
}

/* A fill pass with no free buffer sleeps until a key comes or the sound
 * thread sees a buffer come free (the work wake); at the most for one
 * buffer's playing time, within these bounds, in case no wake comes. */
const long WAIT_MIN_MS = 5;

const long WAIT_MAX_MS = 250;

/* Added to the time the queued buffers take before a stream counts as
 * stalled: a loaded machine may be late, a dead device never comes. */
const long STALL_MARGIN_MS = 2000;

/* After Escape the flush waits no longer than this for each silent buffer:
 * at rates down to 4096 Hz a buffer plays within it, so the silence goes
 * out as usual; a slower stream (a header saying 100 Hz plays a buffer for
 * 41 s) stops at once instead of holding Escape up for a minute. */
const long ESCAPE_FLUSH_MS = 1000;

/* Watches for a stream that stops handing out buffers. */
struct stall_watch {
    double since;     /* monotonic seconds: the last buffer that came */
    long patience_ms; /* the most patience asked for since */
};

void watch_start(stall_watch *w)
{
    w->since = now_seconds();
    w->patience_ms = 0;
}

/* True once no buffer has come for longer than the stream's patience. The
 * patience only grows while waiting: a key that lowered the frequency
 * before it was raised again still gave the buffer longer to play. */
bool watch_stalled(stall_watch *w, const stream_buffers *buffers, long cap_ms = LONG_MAX)
{
    long patience = buffers->patience_ms(buffers->ctx);
    if (patience > cap_ms)
        patience = cap_ms;
    if (patience > w->patience_ms)
        w->patience_ms = patience;
    long long waited_ms = (long long)((now_seconds() - w->since) * 1000);
    return waited_ms > w->patience_ms;
}

/* Where a stream's data comes from: the file from its position on,
 * remaining bytes of it, copied (convert null: 8-bit, or 16-bit with the
 * top bit inverted) or converted. */
struct stream_source {
    FILE *file;
    uint32_t remaining;
    unsigned bits;                  /* bits of a copied stream */
    wav_convert *convert;           /* null for a copied stream */
    std::vector<unsigned char> raw; /* input frames of one buffer */
};

/* Fills buf from the copied data: as fill_stream_buffer, and *ended set
 * when the file ends before n bytes (it shrank while playing): the
 * values read from there on are silence. */
uint32_t fill_copied(unsigned char *buf, int buffer_bytes, unsigned bits, uint32_t remaining,
                     FILE *file, bool *ended)
{
    uint32_t n = remaining < (uint32_t)buffer_bytes ? remaining : (uint32_t)buffer_bytes;
    uint32_t filled = n;
    /* Holding the stream's lock makes each byte read's own locking nearly
     * free: with Allegro's threads running, stdio locks every fgetc. */
    fileout_hold(file);
    conkeys_burst_begin();
    if (bits == 8) {
        for (uint32_t i = 0; i < n; i++) {
            poll_keys();
            int b = fileout_getc_held(file);
            if (b == EOF && filled == n)
                filled = i;
            buf[i] = (unsigned char)b;
        }
    } else {
        /* With an odd n the last value's high byte lands on buf[n], which
         * the silence below overwrites; n is odd only below buffer_bytes. */
        for (uint32_t i = 0; i < n; i += 2) {
            poll_keys();
            int lo = fileout_getc_held(file);
            int hi = fileout_getc_held(file);
            /* A low byte without its high byte is the odd last byte of
             * data that ends with the file, and is kept. */
            if (lo == EOF && filled == n)
                filled = i;
            else if (hi == EOF && filled == n)
                filled = i + 1;
            buf[i] = (unsigned char)lo;
            buf[i + 1] = (unsigned char)((hi & 0xFF) ^ 0x80);
        }
    }
    conkeys_burst_end();
    fileout_release(file);
    *ended = filled < n;
    if (filled < (uint32_t)buffer_bytes)
        fill_silence(buf, filled, (size_t)buffer_bytes, bits);
    return n;
}

/* Fills buf from converted data: as many whole input frames as the buffer
 * takes in output frames, a key poll before every output value. Sets
 * *ended when the file or the data ends within a frame. Returns the input
 * bytes used. */
uint32_t fill_converted(unsigned char *buf, int buffer_bytes, stream_source *src, bool *ended)
{
    wav_convert *c = src->convert;
    size_t out_frames = (size_t)buffer_bytes / wav_out_frame_bytes(c);
    size_t frames = src->remaining / c->frame_bytes;
    if (frames > out_frames)
        frames = out_frames;
    src->raw.resize(out_frames * c->frame_bytes);
    size_t got = fread(src->raw.data(), c->frame_bytes, frames, src->file);
    *ended = got < frames || frames == 0;
    size_t k = 0;
    conkeys_burst_begin();
    for (size_t i = 0; i < got; i++) {
        unsigned values[2];
        wav_convert_frame(c, src->raw.data() + i * c->frame_bytes, values);
        for (unsigned ch = 0; ch < c->out_channels; ch++) {
            poll_keys();
            k += wav_store_value(c, values[ch], buf + k);
        }
    }
    conkeys_burst_end();
    fill_silence(buf, k, (size_t)buffer_bytes, c->out_bits);
    return (uint32_t)(frames * c->frame_bytes);
}

/* One buffer from src; src->remaining drops to 0 at the end of data. */
void fill_next(unsigned char *buf, int buffer_bytes, stream_source *src)
{
    bool ended = false;
    uint32_t used =
        src->convert ? fill_converted(buf, buffer_bytes, src, &ended)
                     : fill_copied(buf, buffer_bytes, src->bits, src->remaining, src->file, &ended);
    src->remaining = ended ? 0 : src->remaining - used;
}

/* Sample frames in each buffer of the stream that plays. */
int stream_frames = STREAM_FRAMES;

/* The longest a wait for a free buffer sleeps: a buffer's playing time at
 * the present rate, within the bounds. */
int buffer_wait_ms(void)
{
    long ms = (long)stream_frames * 1000 / limited_hertz(cur_freq, INT_MAX);
    if (ms < WAIT_MIN_MS)
        ms = WAIT_MIN_MS;
    if (ms > WAIT_MAX_MS)
        ms = WAIT_MAX_MS;
    return (int)ms;
}

/* The fill loop's state between its steps. */
struct fill_pass {
    stream_source *src;
    int buffer_bytes;
    const stream_buffers *buffers;
    stall_watch watch;
    bool got;     /* this pass filled a buffer */
    bool stalled; /* no buffer came within the stream's patience */
};

/* The work of a pass: a buffer filled, when one is free, until the data
 * is used up. */
int fill_work(void *ctx)
{
    fill_pass *f = (fill_pass *)ctx;
    if (f->src->remaining == 0)
        return 0;
    unsigned char *buf = (unsigned char *)f->buffers->get(f->buffers->ctx);
    f->got = buf != nullptr;
    if (buf) {
        fill_next(buf, f->buffer_bytes, f->src);
        f->buffers->put(f->buffers->ctx);
        watch_start(&f->watch);
    }
    return 1;
}

/* After a filled buffer the next pass comes at once; without one the loop
 * waits for a key or a free buffer, or ends when the stream stalled. */
int fill_idle(void *ctx)
{
    fill_pass *f = (fill_pass *)ctx;
    if (f->got)
        return 0;
    if (watch_stalled(&f->watch, f->buffers)) {
        f->stalled = true;
        return KEYLOOP_END;
    }
    return buffer_wait_ms();
}

/* Fill loop: returns 0 when the stream stalled, 1 otherwise. After it,
 * last_key tells whether Escape ended it. */
int fill_all(stream_source *src, int buffer_bytes, const stream_buffers *buffers)
{
    fill_pass f;
    f.src = src;
    f.buffer_bytes = buffer_bytes;
    f.buffers = buffers;
    watch_start(&f.watch);
    f.got = false;
    f.stalled = false;
    key_loop loop = {fill_work, fill_idle, &f};
    run_key_loop(&loop);
    return f.stalled ? 0 : 1;
}

/* Two silent buffers after the data; no keys are read here. Returns 1
 * when both went out, 0 when the stream stalled or, after Escape
 * (cap_ms), was too slow to take them. */
int flush_two(unsigned bits, int buffer_bytes, const stream_buffers *buffers, long cap_ms)
{
    stall_watch watch;
    watch_start(&watch);
    for (int flushed = 0; flushed < 2;) {
        void *buf = buffers->get(buffers->ctx);
        if (buf) {
            fill_silence((unsigned char *)buf, 0, (size_t)buffer_bytes, bits);
            buffers->put(buffers->ctx);
            flushed++;
            watch_start(&watch);
            continue;
        }
        if (watch_stalled(&watch, buffers, cap_ms))
            return 0;
        /* Not the key wait: a key typed now stays unread, so that wait
         * would return at once and spin. */
        workwake_wait(buffer_wait_ms());
    }
    return 1;
}

/* The seam over Allegro's stream in cur_stream. */
void *allegro_get(void *)
{
    return get_audio_stream_buffer(cur_stream);
}

void allegro_put(void *)
{
    free_audio_stream_buffer(cur_stream);
}

/* The sound thread's watch: true when get_audio_stream_buffer would give
 * a buffer (the same test, without taking it), so that the fill loop
 * wakes as soon as there is one to fill. */
int allegro_buffer_free(void)
{
    const AUDIOSTREAM *s = cur_stream;
    if (!s)
        return 0;
    if (s->bufnum != s->active * s->bufcount)
        return 1;
    int half = s->len * s->bufcount;
    int pos = voice_get_position(s->voice);
    return s->active == 0 ? pos >= half : pos < half;
}

/* Both halves of the stream's sample at the voice's present rate. */
long allegro_patience(void *)
{
    long hz = limited_hertz(cur_freq, INT_MAX);
    return 2L * stream_frames * 1000 / hz + STALL_MARGIN_MS;
}

/* Bytes of data the file holds from offset on, at most stated: reading
 * on past the end would give all-ones filler. The file's position is left
 * anywhere. */
uint32_t data_in_file(FILE *file, long offset, uint32_t stated)
{
    if (fseek(file, 0, SEEK_END) != 0)
        return stated;
    long size = ftell(file);
    if (size < 0)
        return stated;
    if (size <= offset)
        return 0;
    if ((unsigned long)(size - offset) < stated)
        return (uint32_t)(size - offset);
    return stated;
}

/* Streams src (its file at offset), then flushes. */
int stream_source_data(stream_source *src, long offset, int buffer_bytes,
                       const stream_buffers *buffers)
{
    src->remaining = data_in_file(src->file, offset, src->remaining);
    if (src->convert) /* a frame cut short at the end is not played */
        src->remaining -= src->remaining % src->convert->frame_bytes;
    fseekm(src->file, offset, SEEK_SET); /* the sound data */
    if (!fill_all(src, buffer_bytes, buffers))
        return 0;
    long cap_ms = last_key == KEYCODE_ESCAPE ? ESCAPE_FLUSH_MS : LONG_MAX;
    unsigned bits = src->convert ? src->convert->out_bits : src->bits;
    return flush_two(bits, buffer_bytes, buffers, cap_ms);
}

[[noreturn]] void format_report(unsigned channels, unsigned bits)
{
    printf("error:\n");
    printf("(quib_sample) (channels != 1 && channels != 2) || (bits != 8 && bits != 16)\n");
    printf("channels : %u\n", channels);
    printf("bits : %u\n", bits);
    error_exit();
}

/* When the second flush buffer comes free the last data has only been
 * mixed: the driver still holds it, a period ahead of what it writes (a
 * capture lost about 23 ms when the stream stopped at once), and a card's
 * ring buffer, which the exit drops. Wait until all of that has sounded. */
void let_last_data_out(void)
{
    drvqueue_drain();
}

} // namespace

int stream_buffer_bytes(unsigned stereo, unsigned bits)
{
    int bytes = STREAM_FRAMES;
    if (stereo == 1)
        bytes = 2 * STREAM_FRAMES;
    if (bits == 16)
        bytes *= 2;
    return bytes;
}

uint32_t fill_stream_buffer(unsigned char *buf, int buffer_bytes, unsigned bits, uint32_t remaining,
                            FILE *file)
{
    bool ended;
    return fill_copied(buf, buffer_bytes, bits, remaining, file, &ended);
}

int stream_frames_for_rate(uint32_t rate)
{
    int frames = STREAM_FRAMES;
    while ((uint64_t)frames * 48000 < (uint64_t)rate * STREAM_FRAMES && frames < (1 << 20))
        frames *= 2;
    return frames;
}

int stream_data(FILE *file, unsigned bits, int buffer_bytes, uint32_t data_length,
                const stream_buffers *buffers)
{
    stream_source src;
    src.file = file;
    src.remaining = data_length;
    src.bits = bits;
    src.convert = nullptr;
    return stream_source_data(&src, 44, buffer_bytes, buffers);
}

int stream_converted(FILE *file, wav_convert *convert, long offset, int buffer_bytes,
                     uint32_t data_length, const stream_buffers *buffers)
{
    stream_source src;
    src.file = file;
    src.remaining = data_length;
    src.bits = convert->out_bits;
    src.convert = convert;
    return stream_source_data(&src, offset, buffer_bytes, buffers);
}

void stream_wav(const char *filename, uint32_t data_length)
{
    FILE *file = fopenm(filename, "rb");
    wav_info info;
    wav_walk(file, &info);
    unsigned channels, bits;
    if (info.found) {
        channels = info.channels;
        bits = info.bits;
    } else {
        /* No chunks to go by: the canonical header's places. */
        fseekm(file, 22, SEEK_SET);
        channels = (unsigned)read_u16_le(file); /* 1 mono, 2 stereo */
        fseekm(file, 34, SEEK_SET);
        bits = (unsigned)read_u16_le(file); /* bits per sample */
        info.data_offset = 44;
        info.tag = 1;
        info.channels = channels;
        info.bits = bits;
        info.block_align = channels * bits / 8;
        info.found = 1;
    }

    /* Plain PCM is copied as it is; every other encoding the conversion
     * knows is converted. Anything else (ADPCM and other codecs, 0 or more
     * than 8 channels) would play as loud noise. */
    wav_convert convert;
    bool plain = wav_plain_pcm(&info) != 0;
    if (!plain && !wav_convert_init(&convert, &info))
        format_report(channels, bits);
    unsigned out_bits = plain ? bits : convert.out_bits;
    unsigned stereo = plain ? channels - 1 : convert.out_channels - 1;

    /* A header rate of 0, or one above 2^31 - 1 that reads negative, is no
     * rate to play at: at the 1 Hz a voice takes at the least, the first
     * buffer alone would last over an hour, and nothing but Escape would
     * end it. */
    if (cur_freq < 1) {
        printf("error:\n");
        printf("(quib_sample) cur_freq < 1\n");
        printf("cur_freq : %i\n", cur_freq);
        error_exit();
    }

    /* The sound thread mixes up to half its ring (35 ms) at a time, and
     * above 48 kHz that would run through most of a buffer of 4096 frames
     * before the loop could refill it: bigger buffers keep the stream
     * ahead, also after the rate keys raise it by a third. */
    stream_frames = stream_frames_for_rate((uint32_t)cur_freq);
    int buffer_bytes = stream_buffer_bytes(stereo, out_bits) * (stream_frames / STREAM_FRAMES);
    cur_stream = play_audio_stream(stream_frames, (int)out_bits, (int)stereo,
                                   limited_hertz(cur_freq, 2 * stream_frames), 255, 128);
    if (cur_stream == nullptr) {
        printf("error:\n");
        printf("(quib_sample) cur_stream == NULL\n");
        printf("bits : %u\n", out_bits);
        printf("stereo : %u\n", stereo);
        printf("cur_freq : %i\n", cur_freq);
        error_exit();
    }

    use_key_table(sample_keys);

    stream_buffers buffers = {allegro_get, allegro_put, allegro_patience, nullptr};
    stream_source src;
    src.file = file;
    src.remaining = data_length;
    src.bits = out_bits;
    src.convert = plain ? nullptr : &convert;
    workwake_watch(allegro_buffer_free);
    if (stream_source_data(&src, info.data_offset, buffer_bytes, &buffers))
        let_last_data_out();
    workwake_watch(nullptr);
    stop_audio_stream(cur_stream);
    fclose(file);
}
