/*
 * wav_stream: the streaming branch of the sample player.
 *
 * Data is read value by value through the buffered FILE, with a key poll
 * before every value, so keys act within a buffer. Three guards: streaming
 * stops where the file's data stops (a stated length past the end would
 * play all-ones filler for hours), formats the conversion cannot handle
 * and header rates below 1 Hz are reported instead of played as noise or
 * as hours of silence, and a stream whose buffers stop coming free
 * (Allegro's silent driver hands out two, then none) ends instead of
 * hanging.
 */
#include "player/wav_stream.h"

#include "platform/console_keys.h"
#include "platform/driver_queue.h"
#include "player/sample_keys.h"
#include "support/byte_order.h"
#include "support/key_commands.h"
#include "support/must_succeed.h"

#include <chrono>
#include <climits>
#include <thread>

#include <allegro.h>

namespace
{

const int KEY_ESCAPE = 27;

/* The stream's silence in bytes from..to-1 of a buffer. Its samples are
 * unsigned: zero bytes would be the lowest level, a full-scale step and a
 * loud click after every stream, so silence is 0x80 (8-bit) and the bytes
 * 00 80 of 32768 (16-bit, little-endian; byte parity follows the buffer). */
void fill_silence(unsigned char *buf, size_t from, size_t to, unsigned bits)
{
    for (size_t i = from; i < to; i++)
        buf[i] = (bits == 8 || (i & 1)) ? 0x80 : 0x00;
}

/* A fill pass with no free buffer waits this long for a key (a key ends
 * the wait at once); a buffer plays for 93 ms or more at 44.1 kHz, and
 * even at the highest rate a key can set, 500 kHz, for 8 ms: the fill,
 * a few milliseconds, stays well ahead. */
const int IDLE_WAIT_MS = 5;

/* Added to the time the queued buffers take before a stream counts as
 * stalled: a loaded machine may be late, a dead device never comes. */
const long STALL_MARGIN_MS = 2000;

/* After Escape the flush waits no longer than this for each silent buffer:
 * at rates down to 4096 Hz a buffer plays within it, so the silence goes
 * out as usual; a slower stream (a header saying 100 Hz plays a buffer for
 * 41 s) stops at once instead of holding Escape up for a minute. */
const long ESCAPE_FLUSH_MS = 1000;

typedef std::chrono::steady_clock stall_clock;

/* Watches for a stream that stops handing out buffers. */
struct stall_watch {
    stall_clock::time_point since; /* the last buffer that came */
    long patience_ms;              /* the most patience asked for since */
};

void watch_start(stall_watch *w)
{
    w->since = stall_clock::now();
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
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(stall_clock::now() - w->since);
    return waited.count() > w->patience_ms;
}

/* Fill loop: returns 0 when the stream stalled, 1 otherwise. After it,
 * last_key tells whether Escape ended it. */
int fill_all(FILE *file, unsigned bits, int buffer_bytes, uint32_t remaining,
             const stream_buffers *buffers)
{
    stall_watch watch;
    watch_start(&watch);
    while (remaining != 0) {
        unsigned char *buf = (unsigned char *)buffers->get(buffers->ctx);
        if (buf) {
            remaining -= fill_stream_buffer(buf, buffer_bytes, bits, remaining, file);
            buffers->put(buffers->ctx);
            watch_start(&watch);
        }
        poll_keys();
        if (last_key == KEY_ESCAPE)
            break;
        if (!buf) {
            if (watch_stalled(&watch, buffers))
                return 0;
            conkeys_idle_wait(IDLE_WAIT_MS);
        }
    }
    return 1;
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
        std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_WAIT_MS));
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

/* Both halves of the stream's sample at the voice's present rate. */
long allegro_patience(void *)
{
    long hz = limited_hertz(cur_freq, INT_MAX);
    return 2L * STREAM_FRAMES * 1000 / hz + STALL_MARGIN_MS;
}

/* Bytes of data the file holds after the header, at most stated: reading
 * on past the end would give all-ones filler. The file's position is left
 * anywhere. */
uint32_t data_in_file(FILE *file, uint32_t stated)
{
    if (fseek(file, 0, SEEK_END) != 0)
        return stated;
    long size = ftell(file);
    if (size < 0)
        return stated;
    if (size <= 44)
        return 0;
    if ((unsigned long)(size - 44) < stated)
        return (uint32_t)(size - 44);
    return stated;
}

/* When the second flush buffer comes free the last data has only been
 * mixed: the driver still holds it, a period ahead of what it writes (a
 * capture lost about 23 ms when the stream stopped at once), and a card's
 * ring buffer, which the exit drops. Wait until all of that has sounded. */
void let_last_data_out(void)
{
    int ms = drvqueue_ms();
    if (ms > 0)
        rest((unsigned)ms);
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
    uint32_t n = remaining < (uint32_t)buffer_bytes ? remaining : (uint32_t)buffer_bytes;
    /* Holding the stream's lock makes each byte read's own locking nearly
     * free: with Allegro's threads running, stdio locks every fgetc. */
    flockfile(file);
    if (bits == 8) {
        for (uint32_t i = 0; i < n; i++) {
            poll_keys();
            buf[i] = (unsigned char)read_u8(file);
        }
    } else {
        /* With an odd n the last value's high byte lands on buf[n], which
         * the silence below overwrites; n is odd only below buffer_bytes. */
        for (uint32_t i = 0; i < n; i += 2) {
            poll_keys();
            int value = read_s16_le(file);
            buf[i] = (unsigned char)(value & 0xFF);
            buf[i + 1] = (unsigned char)(((value >> 8) & 0xFF) ^ 0x80);
        }
    }
    funlockfile(file);
    if (n < (uint32_t)buffer_bytes)
        fill_silence(buf, n, (size_t)buffer_bytes, bits);
    return n;
}

int stream_data(FILE *file, unsigned bits, int buffer_bytes, uint32_t data_length,
                const stream_buffers *buffers)
{
    uint32_t remaining = data_in_file(file, data_length);
    fseekm(file, 44, SEEK_SET); /* the sound data */
    if (!fill_all(file, bits, buffer_bytes, remaining, buffers))
        return 0;
    long cap_ms = last_key == KEY_ESCAPE ? ESCAPE_FLUSH_MS : LONG_MAX;
    return flush_two(bits, buffer_bytes, buffers, cap_ms);
}

void stream_wav(const char *filename, uint32_t data_length)
{
    FILE *file = fopenm(filename, "rb");
    fseekm(file, 22, SEEK_SET);
    unsigned channels = (unsigned)read_u16_le(file); /* 1 mono, 2 stereo */
    unsigned stereo = (uint16_t)(channels - 1);
    fseekm(file, 34, SEEK_SET);
    unsigned bits = (unsigned)read_u16_le(file); /* bits per sample */

    /* The buffer size and the conversion know only these; anything else
     * (ADPCM's 4 bits, 24-bit, 6 channels) would play as loud noise. */
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) {
        printf("error:\n");
        printf("(quib_sample) (channels != 1 && channels != 2) || (bits != 8 && bits != 16)\n");
        printf("channels : %u\n", channels);
        printf("bits : %u\n", bits);
        error_exit();
    }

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

    int buffer_bytes = stream_buffer_bytes(stereo, bits);
    cur_stream = play_audio_stream(STREAM_FRAMES, (int)bits, (int)stereo,
                                   limited_hertz(cur_freq, 2 * STREAM_FRAMES), 255, 128);
    if (cur_stream == NULL) {
        printf("error:\n");
        printf("(quib_sample) cur_stream == NULL\n");
        printf("bits : %u\n", bits);
        printf("stereo : %u\n", stereo);
        printf("cur_freq : %i\n", cur_freq);
        error_exit();
    }

    last_key = 0;
    current_key_table = sample_keys;

    stream_buffers buffers = {allegro_get, allegro_put, allegro_patience, nullptr};
    if (stream_data(file, bits, buffer_bytes, data_length, &buffers))
        let_last_data_out();
    stop_audio_stream(cur_stream);
    fclose(file);
}
