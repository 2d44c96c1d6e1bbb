/*
 * module_kit: XM, S3M and MOD modules over libxmp, played into an Allegro
 * audio stream from Allegro's timer thread and taken apart into SAMPLEs.
 *
 * libxmp loads from a copy of the file held in memory (so compressed files
 * and ProTracker "song" files that pull in other files are never opened)
 * and mixes the whole module into one 16-bit stereo stream. The timer
 * callback is the only code that touches the playing libxmp context; key
 * handlers on the main thread post position requests that the callback
 * takes up, one per rendered buffer.
 */
#include "platform/module_kit.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <xmp.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int modkit_s3m_header_channels = 0;
int modkit_mod15 = 0;

enum module_family { FAMILY_XM = 1, FAMILY_S3M, FAMILY_MOD31, FAMILY_MOD15 };

/* libxmp's loader names, as xmp_test_module reports them. libxmp tries its
 * loaders in its own order (XM, MOD, Startrekker, Soundtracker, IT, S3M,
 * ...), not in ours; the one difference, Soundtracker before S3M, only
 * matters for a file that is both, which their headers rule out in practice.
 * Startrekker's FLT4/FLT8 files are 31-sample MODs with another signature. */
static const struct {
    const char *loader;
    module_family family;
} accepted_formats[] = {
    {"Fast Tracker II", FAMILY_XM},
    {"Scream Tracker 3", FAMILY_S3M},
    {"Amiga Protracker/Compatible", FAMILY_MOD31},
    {"Startrekker", FAMILY_MOD31},
    {"Soundtracker", FAMILY_MOD15},
    {nullptr, FAMILY_XM},
};

/* Larger files are refused rather than read whole into memory. */
static const long MAX_FILE_BYTES = 128L << 20;

/* Middle C of every tracker format: the rate of an untransposed sample. */
static const double C4_RATE = 8363.0;

struct modkit_private {
    xmp_context ctx;     /* loaded, and playing while this module plays */
    unsigned char *file; /* the file's bytes, for the samples' own load */
    long size;
    module_family family;
    SAMPLE **sample; /* mod->samples records, made on first request */
};

/* Playback: one module at a time, its stream and its timer callback. */
static const int STREAM_FRAMES = 1024;   /* 23 ms at 44.1 kHz: keys act soon */
static const int TICKS_PER_SECOND = 100; /* callback period well below that */
static const int DRAIN_TICK_LIMIT = TICKS_PER_SECOND / 2;

enum play_state { STATE_STOPPED, STATE_PLAYING, STATE_DRAINING };
enum request { REQUEST_PREV = 1, REQUEST_NEXT };

static MODKIT_MODULE *playing;
static AUDIOSTREAM *stream;
static int play_loop;     /* xmp_play_buffer's loop limit: 1 once, 0 for ever */
static int drain_buffers; /* silent buffers still to hand over after the end */
static int drain_ticks;
static std::atomic<int> state{STATE_STOPPED};
static std::atomic<int> rendered_position{-1};

/* Position requests: written by the main thread, read by the callback. */
static const unsigned REQUEST_SLOTS = 16;
static unsigned char request_slot[REQUEST_SLOTS];
static std::atomic<unsigned> request_head{0};
static std::atomic<unsigned> request_tail{0};

/* Voices taken by install_mod and not lent to the stream. They hold a silent
 * sample and are never started, so the mixer skips them; at the highest
 * priority Allegro never hands them to another sound. */
static const int MODULE_PRIORITY = 255;
static unsigned short hold_data[2] = {0x8000, 0x8000};
static SAMPLE hold_sample = {16, 0, 44100, MODULE_PRIORITY, 1, 0, 1, 0, hold_data};
static int held_voice[32];
static int held_count;
static int exit_func_added;

/* ---- loading ---------------------------------------------------------- */

/* The whole file, or null when it cannot be read or is too large. */
static unsigned char *read_file(const char *filename, long *size)
{
    FILE *f = fopen(filename, "rb");
    if (!f)
        return nullptr;
    long cap = 1 << 16, used = 0;
    unsigned char *buf = (unsigned char *)malloc(cap);
    while (buf) {
        used += (long)fread(buf + used, 1, cap - used, f);
        if (used < cap || cap >= MAX_FILE_BYTES)
            break;
        unsigned char *grown = (unsigned char *)realloc(buf, cap * 2);
        if (!grown) {
            free(buf);
            buf = nullptr;
            break;
        }
        buf = grown;
        cap *= 2;
    }
    bool bad = ferror(f) || (buf && used == cap); /* read error, or too large */
    fclose(f);
    if (bad || used == 0) {
        free(buf);
        return nullptr;
    }
    *size = used;
    return buf;
}

/* The accepted family libxmp recognises in data, or 0; a 15-sample MOD
 * only when mod15 is set. */
static int detect_family(const unsigned char *data, long size, bool mod15)
{
    xmp_test_info info;
    if (xmp_test_module_from_memory(data, size, &info) != 0)
        return 0;
    for (int i = 0; accepted_formats[i].loader; i++) {
        if (strcmp(info.type, accepted_formats[i].loader) == 0) {
            if (accepted_formats[i].family == FAMILY_MOD15 && !mod15)
                return 0;
            return accepted_formats[i].family;
        }
    }
    return 0;
}

static bool event_is_empty(const xmp_event *e)
{
    return !(e->note | e->ins | e->vol | e->fxt | e->fxp | e->f2t | e->f2p);
}

/* Channels that carry at least one event in any stored pattern. */
static int channels_with_events(const xmp_module *m)
{
    bool used[XMP_MAX_CHANNELS] = {};
    int chn = m->chn < XMP_MAX_CHANNELS ? m->chn : XMP_MAX_CHANNELS;
    for (int p = 0; p < m->pat; p++) {
        const xmp_pattern *pat = m->xxp[p];
        for (int c = 0; pat && c < chn; c++) {
            int t = pat->index[c];
            if (used[c] || t < 0 || t >= m->trk || !m->xxt[t])
                continue;
            const xmp_track *track = m->xxt[t];
            for (int r = 0; r < track->rows && !used[c]; r++)
                used[c] = !event_is_empty(&track->event[r]);
        }
    }
    int count = 0;
    for (int c = 0; c < chn; c++)
        count += used[c];
    return count;
}

MODKIT_MODULE *modkit_load(const char *filename)
{
    if (!filename)
        return nullptr;
    long size = 0;
    unsigned char *file = read_file(filename, &size);
    if (!file)
        return nullptr;
    int family = detect_family(file, size, modkit_mod15 != 0);
    xmp_context ctx = family ? xmp_create_context() : nullptr;
    if (!ctx || xmp_load_module_from_memory(ctx, file, size) != 0) {
        if (ctx)
            xmp_free_context(ctx);
        free(file);
        return nullptr;
    }

    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    const xmp_module *m = info.mod;
    MODKIT_MODULE *mod = (MODKIT_MODULE *)calloc(1, sizeof(MODKIT_MODULE));
    modkit_private *priv = (modkit_private *)calloc(1, sizeof(modkit_private));
    if (!mod || !priv) {
        free(mod);
        free(priv);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        free(file);
        return nullptr;
    }
    if (family == FAMILY_S3M && !modkit_s3m_header_channels)
        mod->channels = channels_with_events(m);
    else
        mod->channels = m->chn;
    mod->samples = m->smp;
    mod->positions = m->len;
    mod->priv = priv;
    priv->ctx = ctx;
    priv->file = file;
    priv->size = size;
    priv->family = (module_family)family;
    return mod;
}

/* ---- the file's own sample data -------------------------------------- */

/* libxmp overwrites sample data after a loop end (and unrolls ping-pong
 * loops over it) while loading. A second load, from a copy of the file whose
 * loop flags are cleared, keeps every byte as stored. The patches only clear
 * flags in headers they find within the file; anything they cannot follow
 * is left alone. */

static uint32_t read_le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

static unsigned read_le16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

/* MOD: 30-byte sample headers from offset 20; loop start at +26 and loop
 * length at +28, big-endian words. A one-word loop means none, and a zero
 * start keeps Soundtracker's loader from skipping the part before it. */
static void clear_mod_loops(unsigned char *d, long size, int count)
{
    for (long i = 0, at = 20; i < count && at + 30 <= size; i++, at += 30) {
        d[at + 26] = d[at + 27] = d[at + 28] = 0;
        d[at + 29] = 1;
    }
}

/* S3M: order count at 32, instrument count at 34, parapointers after the
 * orders at 0x60; a sample instrument (type 1) has its flags at +0x1f,
 * bit 0 the loop. */
static void clear_s3m_loops(unsigned char *d, long size)
{
    if (size < 0x60)
        return;
    long table = 0x60 + read_le16(d + 32);
    unsigned count = read_le16(d + 34);
    for (unsigned i = 0; i < count && table + 2 * i + 2 <= size; i++) {
        long at = 16L * read_le16(d + table + 2 * i);
        if (at + 0x20 <= size && d[at] == 1)
            d[at + 0x1f] &= ~1;
    }
}

/* XM 1.04: patterns from 60 + header size (each: header length, packed size
 * at +7, data), then instruments (size, sample count at +27), each followed
 * by 40-byte sample headers (type at +14, bits 0-1 the loop) and their data. */
static void clear_xm_loops(unsigned char *d, long size)
{
    if (size < 80 || read_le16(d + 58) < 0x0104)
        return;
    int64_t pos = 60 + (int64_t)read_le32(d + 60);
    for (unsigned p = read_le16(d + 70); p > 0; p--) {
        if (pos + 9 > size)
            return;
        pos += (int64_t)read_le32(d + pos) + read_le16(d + pos + 7);
    }
    for (unsigned i = read_le16(d + 72); i > 0; i--) {
        if (pos + 29 > size)
            return;
        uint32_t inst_size = read_le32(d + pos);
        unsigned nsamples = read_le16(d + pos + 27);
        if (inst_size < 29 || nsamples > 32)
            return;
        int64_t header = pos + inst_size, data_bytes = 0;
        for (unsigned j = 0; j < nsamples; j++, header += 40) {
            if (header + 40 > size)
                return;
            d[header + 14] &= ~3;
            uint32_t len = read_le32(d + header);
            data_bytes += d[header + 17] == 0xad ? 16 + (len + 1) / 2 : len; /* 0xad: ADPCM */
        }
        pos = header + data_bytes;
    }
}

/* A copy of the module loaded with its loops cleared, or null. */
static xmp_context load_unlooped(const MODKIT_MODULE *mod)
{
    const modkit_private *priv = mod->priv;
    unsigned char *copy = (unsigned char *)malloc(priv->size);
    if (!copy)
        return nullptr;
    memcpy(copy, priv->file, priv->size);
    switch (priv->family) {
    case FAMILY_XM:
        clear_xm_loops(copy, priv->size);
        break;
    case FAMILY_S3M:
        clear_s3m_loops(copy, priv->size);
        break;
    case FAMILY_MOD31:
        clear_mod_loops(copy, priv->size, 31);
        break;
    case FAMILY_MOD15:
        clear_mod_loops(copy, priv->size, 15);
        break;
    }
    xmp_context ctx = nullptr;
    if (detect_family(copy, priv->size, true) == priv->family) {
        ctx = xmp_create_context();
        if (ctx && xmp_load_module_from_memory(ctx, copy, priv->size) != 0) {
            xmp_free_context(ctx);
            ctx = nullptr;
        }
    }
    free(copy);
    if (ctx) {
        xmp_module_info info;
        xmp_get_module_info(ctx, &info);
        if (info.mod->smp != mod->samples) {
            xmp_release_module(ctx);
            xmp_free_context(ctx);
            ctx = nullptr;
        }
    }
    return ctx;
}

/* The rate at which sample n sounds middle C: its transpose and finetune
 * (1/128 semitone) in the first instrument that plays it. */
static int sample_rate(const xmp_module *m, int n)
{
    for (int i = 0; i < m->ins; i++) {
        for (int j = 0; j < m->xxi[i].nsm; j++) {
            const xmp_subinstrument *sub = &m->xxi[i].sub[j];
            if (sub->sid == n)
                return (int)lround(C4_RATE * pow(2.0, (sub->xpo + sub->fin / 128.0) / 12.0));
        }
    }
    return (int)C4_RATE;
}

/* libxmp's signed native-order data as a SAMPLE in Allegro's unsigned form.
 * A sample whose data is missing from the file (libxmp then loads none) is
 * empty. */
static SAMPLE *make_sample(const xmp_module *m, int n)
{
    const xmp_sample *xs = &m->xxs[n];
    bool wide = xs->flg & XMP_SAMPLE_16BIT;
    long len = xs->data && xs->len > 0 ? xs->len : 0;
    long bytes = len * (wide ? 2 : 1);
    SAMPLE *s = (SAMPLE *)calloc(1, sizeof(SAMPLE));
    unsigned char *data = (unsigned char *)malloc(bytes ? bytes : 1);
    if (!s || !data) {
        free(s);
        free(data);
        return nullptr;
    }
    if (bytes)
        memcpy(data, xs->data, bytes);
    if (wide) {
        uint16_t *w = (uint16_t *)data;
        for (long i = 0; i < len; i++)
            w[i] ^= 0x8000;
    } else {
        for (long i = 0; i < len; i++)
            data[i] ^= 0x80;
    }
    s->bits = wide ? 16 : 8;
    s->stereo = 0;
    s->freq = sample_rate(m, n);
    s->priority = 128;
    s->len = len;
    s->loop_start = 0;
    s->loop_end = len;
    s->data = data;
    return s;
}

static void make_samples(MODKIT_MODULE *mod)
{
    modkit_private *priv = mod->priv;
    priv->sample = (SAMPLE **)calloc(mod->samples > 0 ? mod->samples : 1, sizeof(SAMPLE *));
    if (!priv->sample)
        return;
    /* Should the copy not load alike, the played module's data is the best
     * there is: only bytes past loop ends can differ. */
    xmp_context unlooped = load_unlooped(mod);
    xmp_module_info info;
    xmp_get_module_info(unlooped ? unlooped : priv->ctx, &info);
    for (int n = 0; n < mod->samples; n++)
        priv->sample[n] = make_sample(info.mod, n);
    if (unlooped) {
        xmp_release_module(unlooped);
        xmp_free_context(unlooped);
    }
}

SAMPLE *modkit_sample(MODKIT_MODULE *mod, int n)
{
    if (!mod || n < 0 || n >= mod->samples)
        return nullptr;
    if (!mod->priv->sample)
        make_samples(mod);
    return mod->priv->sample ? mod->priv->sample[n] : nullptr;
}

void modkit_destroy(MODKIT_MODULE *mod)
{
    if (!mod)
        return;
    if (mod == playing)
        modkit_stop();
    modkit_private *priv = mod->priv;
    for (int n = 0; priv->sample && n < mod->samples; n++) {
        if (priv->sample[n])
            free(priv->sample[n]->data);
        free(priv->sample[n]);
    }
    free(priv->sample);
    xmp_release_module(priv->ctx);
    xmp_free_context(priv->ctx);
    free(priv->file);
    free(priv);
    free(mod);
}

/* ---- voices ------------------------------------------------------------ */

static void release_voices(void)
{
    while (held_count > 0)
        deallocate_voice(held_voice[--held_count]);
}

/* Takes back the voice the stream had. */
static void rehold_voice(void)
{
    int voice = allocate_voice(&hold_sample);
    if (voice >= 0)
        held_voice[held_count++] = voice;
}

static int free_voices(void)
{
    int count = 0;
    for (int c = 0; digi_driver && c < digi_driver->voices && c < DIGI_VOICES; c++)
        count += _phys_voice[c].num < 0;
    return count;
}

/* Allegro's exit runs this before it removes the sound driver and timer. */
static void modkit_exit(void)
{
    modkit_stop();
    release_voices();
    _remove_exit_func(modkit_exit);
    exit_func_added = 0;
}

/* Only a free physical voice is taken: Allegro would otherwise steal one
 * from a playing sound, and it gives every voice to the first free slot, so
 * counting first is enough. */
int install_mod(int chn)
{
    if (chn < 1 || chn > 32)
        return -1;
    modkit_stop();
    release_voices();
    if (free_voices() < chn)
        return -1;
    for (held_count = 0; held_count < chn; held_count++) {
        held_voice[held_count] = allocate_voice(&hold_sample);
        if (held_voice[held_count] < 0) {
            release_voices();
            return -1;
        }
    }
    if (!exit_func_added) {
        _add_exit_func(modkit_exit, "modkit_exit");
        exit_func_added = 1;
    }
    return 0;
}

/* ---- playback ---------------------------------------------------------- */

static void apply_request(xmp_context ctx)
{
    unsigned tail = request_tail.load(std::memory_order_relaxed);
    if (tail == request_head.load(std::memory_order_acquire))
        return;
    int req = request_slot[tail % REQUEST_SLOTS];
    request_tail.store(tail + 1, std::memory_order_release);
    if (req == REQUEST_PREV) {
        xmp_prev_position(ctx);
        return;
    }
    xmp_frame_info fi;
    xmp_get_frame_info(ctx, &fi);
    if (xmp_next_position(ctx) != fi.pos)
        return;
    /* libxmp stays put at the last playable position. The song goes on as
     * it would at its natural end: it stops, or when looped starts again
     * from its restart position. */
    if (play_loop) {
        xmp_stop_module(ctx);
    } else {
        xmp_module_info info;
        xmp_get_module_info(ctx, &info);
        xmp_set_position(ctx, info.mod->rst);
    }
}

static void drop_requests(void)
{
    request_tail.store(request_head.load(std::memory_order_acquire), std::memory_order_release);
}

static void fill_silence(void *buf, long frames)
{
    uint16_t *w = (uint16_t *)buf;
    for (long i = 0; i < frames * 2; i++)
        w[i] = 0x8000;
}

/* Once rendering has ended, the buffers already handed over still have to
 * sound: the stream gives its halves back in turn, so two halves of silence
 * more mean the last rendered one has been mixed. Then the whole stream is
 * silenced, for a mixer that ran round it more than once meanwhile. A stream
 * that never moves (a silent driver) ends by the clock instead. */
static int drain(void *buf)
{
    fill_silence(buf, STREAM_FRAMES);
    if (--drain_buffers > 0)
        return STATE_DRAINING;
    fill_silence(stream->samp->data, stream->samp->len);
    return STATE_STOPPED;
}

static void render_tick(void)
{
    int now = state.load();
    if (now == STATE_STOPPED)
        return;
    xmp_context ctx = playing->priv->ctx;
    void *buf;
    while (now != STATE_STOPPED && (buf = get_audio_stream_buffer(stream)) != nullptr) {
        if (now == STATE_PLAYING) {
            apply_request(ctx);
            if (xmp_play_buffer(ctx, buf, STREAM_FRAMES * 4, play_loop) == 0) {
                uint16_t *w = (uint16_t *)buf;
                for (int i = 0; i < STREAM_FRAMES * 2; i++)
                    w[i] ^= 0x8000;
                xmp_frame_info fi;
                xmp_get_frame_info(ctx, &fi);
                if (!play_loop || fi.loop_count < play_loop)
                    rendered_position.store(fi.pos); /* not the wrap at the end */
            } else {
                now = STATE_DRAINING;
                drain_buffers = 2 * stream->bufcount;
                drain_ticks = 0;
            }
        }
        if (now == STATE_DRAINING)
            now = drain(buf);
        free_audio_stream_buffer(stream);
    }
    if (now == STATE_DRAINING && ++drain_ticks > DRAIN_TICK_LIMIT) {
        fill_silence(stream->samp->data, stream->samp->len);
        now = STATE_STOPPED;
    }
    if (now != STATE_PLAYING)
        drop_requests();
    state.store(now);
}

void modkit_play(MODKIT_MODULE *mod, int loop)
{
    modkit_stop();
    if (!mod || held_count < 1)
        return;
    int rate = get_mixer_frequency();
    if (rate < XMP_MIN_SRATE || rate > XMP_MAX_SRATE)
        rate = 44100; /* Allegro's mixer converts */
    xmp_context ctx = mod->priv->ctx;
    if (xmp_start_player(ctx, rate, 0) != 0)
        return;
    /* The stream plays on one of the voices install_mod took. */
    deallocate_voice(held_voice[--held_count]);
    stream = play_audio_stream(STREAM_FRAMES, 16, TRUE, rate, 255, 128);
    if (!stream) {
        rehold_voice();
        xmp_end_player(ctx);
        return;
    }
    voice_set_priority(stream->voice, MODULE_PRIORITY);
    playing = mod;
    play_loop = loop ? 0 : 1;
    rendered_position.store(0);
    drop_requests();
    state.store(STATE_PLAYING);
    if (install_int_ex(render_tick, BPS_TO_TIMER(TICKS_PER_SECOND)) != 0)
        modkit_stop();
}

int modkit_is_playing(void)
{
    return state.load() == STATE_STOPPED ? 0 : -1;
}

int modkit_position(void)
{
    return state.load() == STATE_STOPPED ? -1 : rendered_position.load();
}

static void post_request(int req)
{
    if (state.load() != STATE_PLAYING)
        return;
    unsigned head = request_head.load(std::memory_order_relaxed);
    if (head - request_tail.load(std::memory_order_acquire) >= REQUEST_SLOTS)
        return; /* a burst far beyond what a key can type */
    request_slot[head % REQUEST_SLOTS] = (unsigned char)req;
    request_head.store(head + 1, std::memory_order_release);
}

void modkit_prev_position(void)
{
    post_request(REQUEST_PREV);
}

void modkit_next_position(void)
{
    post_request(REQUEST_NEXT);
}

/* remove_int waits for a callback that is running, so nothing renders once
 * it returns. */
void modkit_stop(void)
{
    if (!stream) {
        state.store(STATE_STOPPED);
        return;
    }
    remove_int(render_tick);
    stop_audio_stream(stream);
    stream = nullptr;
    xmp_end_player(playing->priv->ctx);
    playing = nullptr;
    state.store(STATE_STOPPED);
    rendered_position.store(-1);
    drop_requests();
    rehold_voice();
}
