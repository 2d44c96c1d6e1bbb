/*
 * fluid_midi_synth: FluidSynth rendering MIDI messages into an Allegro
 * audio stream.
 *
 * Messages arrive from Allegro's MIDI player on its timer thread, stamped
 * with the time the player's call was due, and wait in a queue. The renderer is a
 * callback of Allegro's background manager, the thread on which the sound
 * driver mixes (as for modules): each time the mixer frees a stream buffer
 * it renders the next one, and plays every message due in it at the
 * message's own sample (event_clock), so notes keep the file's timing
 * rather than the buffer's. Only the renderer touches the synthesiser once
 * the stream plays.
 */
#include "platform/alsa_digi.h"

#include "platform/event_clock.h"
#include "platform/fluid_midi_internal.h"
#include "platform/mono_clock.h"
#include "platform/peak_limiter.h"
#include "platform/program_fallback.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <fluidsynth.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

/* Added to every message's stamp, which is when the MIDI player's timer
 * was due: room for the timer thread to wake late (a few milliseconds on a
 * busy machine) before the message's sample is rendered. */
const double LATENCY_SECONDS = 0.02;

/* The synthesiser's gain at MIDI volume 255. FluidSynth's own default,
 * 0.2, leaves a dense General MIDI song with drums 7 to 9 dB quieter
 * than timidity; this is within 3 dB of timidity without its effects,
 * with the song's peaks still about 1 dB below full scale. Louder
 * passages meet the limiter. */
const float FULL_GAIN = 0.4f;

/* The limiter's ceiling: just below full scale, so no sample clips. */
const float CEILING = 0.97f;

/* Voices sounding at once; FluidSynth kills the quietest beyond it. */
const int POLYPHONY = 256;

struct midi_message {
    double time;
    unsigned char status, data1, data2;
};

/* Messages waiting to be rendered: a burst of thousands fits. */
const unsigned QUEUE_SIZE = 8192;

midi_message queue[QUEUE_SIZE];
unsigned queue_head, queue_tail;
std::mutex queue_lock;

fluid_settings_t *settings;
fluid_synth_t *synth;
fluid_sfont_t *sfont;
int sfont_id = -1;
int bank[16]; /* bank select (controller 0) of each channel */

AUDIOSTREAM *stream;
float mix[ALSADIGI_PERIOD_FRAMES * 2]; /* the synthesiser's output */
peak_limiter limiter;
event_clock timing;
int64_t rendered_frames;
std::atomic<int> level{255};
int applied_level = -1;

/* FluidSynth reports through its log; quib's output is its own. */
void quiet_log(int, const char *, void *) {}

void quiet_fluidsynth(void)
{
    for (int lvl = FLUID_PANIC; lvl < LAST_LOG_LEVEL; lvl++)
        fluid_set_log_function(lvl, quiet_log, nullptr);
}

bool has_preset(void *soundfont, int b, int program)
{
    return fluid_sfont_get_preset((fluid_sfont_t *)soundfont, b, program) != nullptr;
}

void select_program(int channel, int program)
{
    int b, p;
    bool drums = channel == 9;
    if (sfont && progfb_choose(has_preset, sfont, bank[channel], program, drums, &b, &p))
        fluid_synth_program_select(synth, channel, sfont_id, b, p);
}

void play(const midi_message &m)
{
    int channel = m.status & 0x0F;
    switch (m.status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth, channel, m.data1);
        break;
    case 0x90:
        if (m.data2)
            fluid_synth_noteon(synth, channel, m.data1, m.data2);
        else
            fluid_synth_noteoff(synth, channel, m.data1);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, m.data1, m.data2);
        break;
    case 0xB0:
        if (m.data1 == 0)
            bank[channel] = m.data2;
        fluid_synth_cc(synth, channel, m.data1, m.data2);
        break;
    case 0xC0:
        select_program(channel, m.data1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, m.data1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth, channel, m.data1 | (m.data2 << 7));
        break;
    }
}

/* The next message due before frame end, taken off the queue. */
bool next_due(int64_t end, midi_message *m, int64_t *frame)
{
    std::lock_guard<std::mutex> hold(queue_lock);
    if (queue_tail == queue_head)
        return false;
    const midi_message &first = queue[queue_tail % QUEUE_SIZE];
    int64_t at = evclock_frame(&timing, first.time);
    if (at >= end)
        return false;
    *m = first;
    *frame = at;
    queue_tail++;
    return true;
}

void synthesise(int from, int to)
{
    if (to > from)
        fluid_synth_write_float(synth, to - from, mix, 2 * from, 2, mix, 2 * from + 1, 2);
}

/* One stream buffer: the synthesiser's output, with each due message
 * played at its sample, in Allegro's unsigned form. */
void render_buffer(uint16_t *out)
{
    int64_t end = rendered_frames + ALSADIGI_PERIOD_FRAMES;
    evclock_rendering(&timing, end, now_seconds());
    int want = level.load();
    if (want != applied_level) {
        fluid_synth_set_gain(synth, FULL_GAIN * want / 255.0f);
        applied_level = want;
    }
    int done = 0;
    midi_message m;
    int64_t frame;
    while (next_due(end, &m, &frame)) {
        int at = frame <= rendered_frames + done ? done : (int)(frame - rendered_frames);
        synthesise(done, at);
        done = at;
        play(m);
    }
    synthesise(done, ALSADIGI_PERIOD_FRAMES);
    limiter_run(&limiter, mix, (int16_t *)out, ALSADIGI_PERIOD_FRAMES);
    for (int i = 0; i < ALSADIGI_PERIOD_FRAMES * 2; i++)
        out[i] ^= 0x8000;
    rendered_frames = end;
}

/* The background manager's callback: fills every buffer the stream has
 * free. */
void render(int threaded)
{
    (void)threaded;
    void *buf;
    while ((buf = get_audio_stream_buffer(stream)) != nullptr) {
        render_buffer((uint16_t *)buf);
        free_audio_stream_buffer(stream);
    }
}

void stop_stream(void)
{
    if (!stream)
        return;
    _remove_exit_func(stop_stream);
    _unix_bg_man->unregister_func(render);
    stop_audio_stream(stream);
    stream = nullptr;
}

} // namespace

int fluidsyn_open(const char *path)
{
    quiet_fluidsynth();
    settings = new_fluid_settings();
    if (!settings)
        return -1;
    int rate = get_mixer_frequency() > 0 ? get_mixer_frequency() : 44100;
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setnum(settings, "synth.gain", FULL_GAIN);
    fluid_settings_setint(settings, "synth.polyphony", POLYPHONY);
    /* Sample data is read in for the presets a file selects, when it
     * selects them: a tenth of the start-up and of the memory of loading
     * all of a large SoundFont. */
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    /* Only the renderer calls the synthesiser while it plays. */
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    synth = new_fluid_synth(settings);
    if (synth)
        sfont_id = fluid_synth_sfload(synth, path, 1);
    if (!synth || sfont_id == FLUID_FAILED) {
        fluidsyn_close();
        return -1;
    }
    sfont = fluid_synth_get_sfont_by_id(synth, sfont_id);
    for (int &b : bank)
        b = 0;
    evclock_init(&timing, rate, LATENCY_SECONDS);
    return 0;
}

void fluidsyn_post(double stamp, int status, int data1, int data2)
{
    midi_message m{stamp, (unsigned char)status, (unsigned char)data1, (unsigned char)data2};
    std::lock_guard<std::mutex> hold(queue_lock);
    if (queue_head - queue_tail >= QUEUE_SIZE)
        return; /* far more than any file sends in the latency */
    queue[queue_head++ % QUEUE_SIZE] = m;
}

/* The stream carries the synthesiser's whole mix on one voice, so it plays
 * at full scale, as the module player's does. It is stopped before
 * Allegro's sound system goes (an exit function registered after it), so
 * the renderer never meets a voice that is gone. */
void fluidsyn_start(void)
{
    if (stream || !synth || !_unix_bg_man)
        return;
    int rate = get_mixer_frequency() > 0 ? get_mixer_frequency() : 44100;
    set_volume_per_voice(0);
    stream = play_audio_stream(ALSADIGI_PERIOD_FRAMES, 16, TRUE, rate, 255, 128);
    if (!stream)
        return;
    /* Allegro's pan law gives a centred voice at 255 only 254/255 on the
     * left; just above 255 both sides reach full scale (its mixer clamps
     * them there), so both channels carry the synthesiser's mix as it is. */
    voice_set_volume(stream->voice, 257);
    rendered_frames = 0;
    evclock_init(&timing, rate, LATENCY_SECONDS);
    limiter_init(&limiter, rate, CEILING);
    _add_exit_func(stop_stream, "fluidsyn stream");
    if (_unix_bg_man->register_func(render) != 0)
        stop_stream();
}

void fluidsyn_set_level(int new_level)
{
    level.store(new_level < 0 ? 0 : new_level > 255 ? 255 : new_level);
}

void fluidsyn_close(void)
{
    stop_stream();
    if (synth)
        delete_fluid_synth(synth);
    if (settings)
        delete_fluid_settings(settings);
    synth = nullptr;
    settings = nullptr;
    sfont = nullptr;
    sfont_id = -1;
    std::lock_guard<std::mutex> hold(queue_lock);
    queue_tail = queue_head;
}
