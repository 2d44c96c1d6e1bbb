/*
 * module_kit_playback: plays one module at a time, rendered by libxmp into
 * an Allegro audio stream, and the song position requests of key handlers.
 *
 * The renderer is a callback of Allegro's background manager, the thread on
 * which the sound driver mixes: each time round, the driver mixes a period
 * and the renderer refills what the mixer has freed. So the stream cannot
 * run dry waiting for another thread, and playing a module wakes the
 * process no more often than the sound driver does anyway (a timer callback
 * woke a thread 100 times a second more, which on a virtual machine cost
 * more CPU than libxmp's rendering of a small module). The end of the song
 * raises the work wake, on which the player's loop sleeps. The renderer is the
 * only code that touches the playing libxmp context; key handlers on the
 * main thread post position requests that it takes up, one per rendered
 * buffer.
 */
#include "modkit/module_kit_internal.h"

#include "platform/alsa_digi.h"
#include "platform/driver_queue.h"
#include "platform/mono_clock.h"
#include "platform/work_wake.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>

#include <atomic>
#include <cstdint>

namespace {

/* How long the silence after the end may take to sound before the stream
 * is taken as one that never moves (a silent driver). */
const double DRAIN_SECONDS_LIMIT = 1.0;

enum play_state { STATE_STOPPED, STATE_PLAYING, STATE_DRAINING };
enum request { REQUEST_PREV = 1, REQUEST_NEXT };

MODKIT_MODULE *playing;
AUDIOSTREAM *stream;
int play_loop;     /* xmp_play_buffer's loop limit: 1 once, 0 for ever */
int drain_buffers; /* silent buffers still to hand over after the end */
double drain_start;
std::atomic<int> state{STATE_STOPPED};
std::atomic<int> rendered_position{-1};

/* Position requests: written by the main thread, read by the renderer. */
const unsigned REQUEST_SLOTS = 16;

unsigned char request_slot[REQUEST_SLOTS];
std::atomic<unsigned> request_head{0};
std::atomic<unsigned> request_tail{0};

/* True when every order from..to (inclusive) is an S3M marker ("+++"),
 * which libxmp skips while it moves to a position. */
bool only_markers(const xmp_module *m, int from, int to)
{
    for (int pos = from; pos <= to; pos++) {
        if (pos < 0 || pos >= m->len || m->xxo[pos] != S3M_MARKER)
            return false;
    }
    return true;
}

void apply_request(void)
{
    unsigned tail = request_tail.load(std::memory_order_relaxed);
    if (tail == request_head.load(std::memory_order_acquire))
        return;
    int req = request_slot[tail % REQUEST_SLOTS];
    request_tail.store(tail + 1, std::memory_order_release);
    modkit_jump(playing, req == REQUEST_NEXT, play_loop);
}

void drop_requests(void)
{
    request_tail.store(request_head.load(std::memory_order_acquire), std::memory_order_release);
}

void fill_silence(void *buf, long frames)
{
    uint16_t *w = (uint16_t *)buf;
    for (long i = 0; i < frames * 2; i++)
        w[i] = 0x8000;
}

/* Once rendering has ended, the buffers already handed over still have to
 * sound: the stream gives its halves back in turn, so two halves of silence
 * more mean the last rendered one has been mixed, and a third that the
 * driver has taken what it mixed (a half is at least a driver period, and
 * the driver writes a period out as it mixes the next). Then the whole
 * stream is silenced, for a mixer that ran round it more than once
 * meanwhile. */
int drain(void *buf)
{
    fill_silence(buf, ALSADIGI_PERIOD_FRAMES);
    if (--drain_buffers > 0)
        return STATE_DRAINING;
    fill_silence(stream->samp->data, stream->samp->len);
    return STATE_STOPPED;
}

/* The end is not heard until the driver has played out what it holds
 * queued (its exit drops that): buffers' worth of it, which the drain
 * covers with silence. */
int queued_buffers(void)
{
    long rate = stream->samp->freq;
    return (int)(((long)drvqueue_ms() * rate / 1000 + ALSADIGI_PERIOD_FRAMES - 1) /
                 ALSADIGI_PERIOD_FRAMES);
}

/* One buffer of the module, in Allegro's unsigned form; false at the end. */
bool render_buffer(xmp_context ctx, void *buf)
{
    apply_request();
    if (xmp_play_buffer(ctx, buf, ALSADIGI_PERIOD_FRAMES * 4, play_loop) != 0)
        return false;
    uint16_t *w = (uint16_t *)buf;
    for (int i = 0; i < ALSADIGI_PERIOD_FRAMES * 2; i++)
        w[i] ^= 0x8000;
    xmp_frame_info fi;
    xmp_get_frame_info(ctx, &fi);
    if (!play_loop || fi.loop_count < play_loop)
        rendered_position.store(fi.pos); /* not the wrap at the end */
    return true;
}

/* The background manager's callback: fills every buffer the stream has
 * free. A stream that never moves ends by the clock. */
void render(int threaded)
{
    (void)threaded;
    int now = state.load();
    if (now == STATE_STOPPED)
        return;
    xmp_context ctx = playing->priv->ctx;
    void *buf;
    while (now != STATE_STOPPED && (buf = get_audio_stream_buffer(stream)) != nullptr) {
        if (now == STATE_PLAYING && !render_buffer(ctx, buf)) {
            now = STATE_DRAINING;
            drain_buffers = 3 * stream->bufcount + queued_buffers();
            drain_start = now_seconds();
        }
        if (now == STATE_DRAINING)
            now = drain(buf);
        free_audio_stream_buffer(stream);
    }
    if (now == STATE_DRAINING && now_seconds() - drain_start > DRAIN_SECONDS_LIMIT) {
        fill_silence(stream->samp->data, stream->samp->len);
        now = STATE_STOPPED;
    }
    if (now != STATE_PLAYING)
        drop_requests();
    if (state.exchange(now) != STATE_STOPPED && now == STATE_STOPPED)
        workwake_post(); /* the player's loop sleeps until told */
}

void post_request(int req)
{
    if (state.load() != STATE_PLAYING)
        return;
    unsigned head = request_head.load(std::memory_order_relaxed);
    if (head - request_tail.load(std::memory_order_acquire) >= REQUEST_SLOTS)
        return; /* a burst far beyond what a key can type */
    request_slot[head % REQUEST_SLOTS] = (unsigned char)req;
    request_head.store(head + 1, std::memory_order_release);
}

} // namespace

void modkit_jump(const MODKIT_MODULE *mod, bool next, int loop_limit)
{
    xmp_context ctx = mod->priv->ctx;
    xmp_module_info info;
    xmp_frame_info fi;
    xmp_get_module_info(ctx, &info);
    xmp_get_frame_info(ctx, &fi);
    bool s3m = mod->priv->family == FAMILY_S3M;
    if (!next) {
        /* libxmp 4.5.0 steps back over markers and never stops when they
         * reach back to the sequence's first order. */
        int start = info.seq_data[fi.sequence].entry_point;
        if (s3m && fi.pos > start && only_markers(info.mod, start, fi.pos - 1))
            xmp_restart_module(ctx);
        else
            xmp_prev_position(ctx);
        return;
    }
    /* Forward it walks over markers past the song's end; only markers
     * ahead means this is the last playable position. */
    bool last = s3m && only_markers(info.mod, fi.pos + 1, info.mod->len - 1);
    if (!last && xmp_next_position(ctx) != fi.pos)
        return;
    /* libxmp stays put at the last playable position. The song goes on as
     * it would at its natural end: it stops, or when looped starts again
     * from its restart position. */
    if (loop_limit) {
        xmp_stop_module(ctx);
    } else {
        xmp_set_position(ctx, info.mod->rst);
    }
}

/* The stream carries libxmp's whole mix on one voice, so it plays at full
 * scale: with a volume per voice of 0, Allegro passes a centred voice at
 * volume 255 through unchanged (its default halves every voice, to leave
 * headroom for several sounds, which a premixed stream does not need). */
void modkit_play(MODKIT_MODULE *mod, int loop)
{
    modkit_stop();
    if (!mod || !_unix_bg_man || modkit_lend_voice() != 0)
        return;
    int rate = get_mixer_frequency();
    if (rate < XMP_MIN_SRATE || rate > XMP_MAX_SRATE)
        rate = 44100; /* Allegro's mixer converts */
    xmp_context ctx = mod->priv->ctx;
    if (xmp_start_player(ctx, rate, 0) != 0) {
        modkit_take_back_voice();
        return;
    }
    /* Spline (cubic) interpolation, as the xmp player uses: libxmp's
     * linear default lets through aliasing well above 12 kHz. */
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    set_volume_per_voice(0);
    stream = play_audio_stream(ALSADIGI_PERIOD_FRAMES, 16, TRUE, rate, 255, 128);
    if (!stream) {
        modkit_take_back_voice();
        xmp_end_player(ctx);
        return;
    }
    /* Allegro's pan law gives a centred voice at 255 only 254/255 on the
     * left and full scale on the right. Just above 255 both sides reach
     * full scale, where its mixer clamps them, so neither gains. */
    voice_set_volume(stream->voice, 257);
    voice_set_priority(stream->voice, MODKIT_VOICE_PRIORITY);
    playing = mod;
    play_loop = loop ? 0 : 1;
    rendered_position.store(0);
    drop_requests();
    state.store(STATE_PLAYING);
    if (_unix_bg_man->register_func(render) != 0)
        modkit_stop();
}

int modkit_is_playing(void)
{
    return state.load() == STATE_STOPPED ? 0 : -1;
}

int modkit_position(void)
{
    return state.load() == STATE_PLAYING ? rendered_position.load() : -1;
}

void modkit_prev_position(void)
{
    post_request(REQUEST_PREV);
}

void modkit_next_position(void)
{
    post_request(REQUEST_NEXT);
}

/* The background manager calls its callbacks under its lock, which
 * unregistering takes: once it returns, nothing renders. */
void modkit_stop(void)
{
    if (!stream) {
        state.store(STATE_STOPPED);
        return;
    }
    _unix_bg_man->unregister_func(render);
    stop_audio_stream(stream);
    stream = nullptr;
    xmp_end_player(playing->priv->ctx);
    playing = nullptr;
    state.store(STATE_STOPPED);
    rendered_position.store(-1);
    drop_requests();
    modkit_take_back_voice();
}

void modkit_stop_module(const MODKIT_MODULE *mod)
{
    if (mod && mod == playing)
        modkit_stop();
}
