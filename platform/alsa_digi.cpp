/*
 * alsa_digi: Allegro's mixer played through ALSA (see alsa_digi.h).
 *
 * The device is opened non-blocking. Its update runs on the background
 * manager's thread: while the device has room for a period, it mixes one
 * and writes it; between updates the manager sleeps in this driver's
 * pacer, which polls the device until its software wake-up point (half
 * the ring free) or the manager's own wake. Allegro's renderers (modules,
 * MIDI) run in the same passes, so a stream buffer freed by one mix is
 * filled again before the next.
 */
#include "platform/alsa_digi.h"

#include "platform/mono_clock.h"
#include "platform/paced_bg.h"

#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <vector>

namespace {

/* The defaults: a period of about 12 ms and a ring of six (70 ms at
 * 44.1 kHz). The sound thread wakes when half the ring is free, about 29
 * times a second, and then still has 35 ms of sound queued: room for a
 * busy machine to be late. A key's change is mixed into the next period
 * and heard after the ring, well within a tenth of a second or so. */
const int DEFAULT_PERIOD_MS = 12;

const int DEFAULT_PERIODS = 6;

/* The pacer's poll gives up after this long, so a device that stops
 * raising its descriptors cannot hold the thread. */
const int PACER_TIMEOUT_MS = 250;

snd_pcm_t *pcm;
snd_pcm_uframes_t period; /* frames mixed and written at a time */
snd_pcm_uframes_t ring;   /* frames the device buffers */
int rate;
int frame_bytes;
bool is_signed;
std::vector<unsigned char> mixed; /* one period */
snd_pcm_uframes_t unwritten;      /* frames of mixed still to write */
std::vector<struct pollfd> fds;
char description[256];

/* A device that never makes us wait (ALSA's null device, a file) would
 * have the thread mix flat out. So the driver also keeps to the clock:
 * it never runs more than a ring ahead of the time since it was last
 * anchored, and re-anchors whenever the device itself made it wait, so a
 * real card, whose clock drifts from ours, paces it alone. */
double anchor; /* seconds: when written frames would have started */

uint64_t written; /* frames written since the anchor */

/* Frames written ahead of the clock. */
double lead_frames(void)
{
    return (double)written - (now_seconds() - anchor) * rate;
}

/* The device made us wait with fill frames queued: that is the lead. */
void reanchor(snd_pcm_uframes_t fill)
{
    written = fill;
    anchor = now_seconds();
}

/* Allegro's own period choice when alsa_fragsize is not set: a power of
 * two near the wanted time. */
snd_pcm_uframes_t default_period(int hz)
{
    snd_pcm_uframes_t want = (snd_pcm_uframes_t)hz * DEFAULT_PERIOD_MS / 1000;
    snd_pcm_uframes_t frames = 1;
    while (frames * 2 <= want)
        frames *= 2;
    return frames;
}

int open_device(void)
{
    const char *device = get_config_string("sound", "alsa_device", "default");
    return snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
}

/* Format, rate, period and ring; 16-bit signed when the device takes it
 * (every card does), else unsigned as Allegro's mixer makes it. */
int set_hardware(int bits, int channels)
{
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
        return -1;
    is_signed = false;
    if (bits == 16) {
        is_signed = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) == 0;
        if (!is_signed && snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_U16) < 0)
            return -1;
    } else if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_U8) < 0) {
        return -1;
    }
    unsigned hz = (unsigned)rate;
    if (snd_pcm_hw_params_set_channels(pcm, hw, (unsigned)channels) < 0 ||
        snd_pcm_hw_params_set_rate_near(pcm, hw, &hz, nullptr) < 0)
        return -1;
    rate = (int)hz;
    int fragsize = get_config_int("sound", "alsa_fragsize", -1);
    snd_pcm_uframes_t frames = fragsize > 0 ? (snd_pcm_uframes_t)fragsize : default_period(rate);
    unsigned periods = (unsigned)get_config_int("sound", "alsa_numfrags", DEFAULT_PERIODS);
    if (periods < 2)
        periods = 2;
    if (snd_pcm_hw_params_set_period_size_near(pcm, hw, &frames, nullptr) < 0 ||
        snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr) < 0 ||
        snd_pcm_hw_params(pcm, hw) < 0)
        return -1;
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &ring);
    return period > 0 && ring >= period ? 0 : -1;
}

/* Starts at the first period written; wakes when half the ring is free
 * (a whole number of periods, at least one). */
int set_software(void)
{
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t wake = ring / 2 / period * period;
    if (wake < period)
        wake = period;
    if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm, sw, period) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm, sw, wake) < 0 || snd_pcm_sw_params(pcm, sw) < 0)
        return -1;
    return 0;
}

/* An underrun or a suspend: prepare again and go on. */
void recover(int err)
{
    if (snd_pcm_recover(pcm, err, 1) < 0)
        snd_pcm_prepare(pcm);
}

/* Writes what is left of the mixed period; false when the device took
 * not all of it. */
bool write_mixed(void)
{
    const unsigned char *from = mixed.data() + (period - unwritten) * frame_bytes;
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, from, unwritten);
    if (n == -EAGAIN)
        return false;
    if (n < 0) {
        recover((int)n);
        return false;
    }
    unwritten -= (snd_pcm_uframes_t)n;
    written += (uint64_t)n;
    return unwritten == 0;
}

/* One period per call, when the device has room for it: the manager
 * calls again at once while the pacer finds room, with the renderers'
 * turn in between. */
void update(int)
{
    if (unwritten > 0 && !write_mixed())
        return;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
        recover((int)avail);
        return;
    }
    if ((snd_pcm_uframes_t)avail < period)
        return;
    _mix_some_samples((uintptr_t)mixed.data(), 0, is_signed);
    unwritten = period;
    write_mixed();
}

/* Returns at once while the device has room for a period; otherwise
 * sleeps until it wakes (half the ring free), an error shows, or the
 * manager is woken. */
void pacer(int wake_fd)
{
    size_t n = fds.size() - 1; /* the device's; the last is the wake */
    fds[n] = {wake_fd, POLLIN, 0};
    for (;;) {
        snd_pcm_state_t state = snd_pcm_state(pcm);
        /* Not started yet, or an underrun or suspend to recover from:
         * the update has work. A device that is gone (unplugged) is
         * looked at again only after the timeout. */
        if (state == SND_PCM_STATE_PREPARED || state == SND_PCM_STATE_XRUN ||
            state == SND_PCM_STATE_SUSPENDED)
            return;
        if (state != SND_PCM_STATE_RUNNING) {
            poll(&fds[n], 1, PACER_TIMEOUT_MS);
            return;
        }
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0)
            return;
        if ((snd_pcm_uframes_t)avail >= period) {
            double lead = lead_frames();
            if (lead + (double)period <= (double)ring)
                return;
            /* Ahead of the clock on a device that takes everything: sleep
             * until half the ring has had time to play, as a card would
             * wake us. */
            int ms = (int)((lead - (double)ring / 2) * 1000 / rate) + 1;
            if (poll(&fds[n], 1, ms) > 0)
                return;
            continue;
        }
        int r = poll(fds.data(), n + 1, PACER_TIMEOUT_MS);
        if (r <= 0 || fds[n].revents)
            return;
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm, fds.data(), (unsigned)n, &revents);
        if (revents & (POLLOUT | POLLERR)) {
            avail = snd_pcm_avail_update(pcm);
            if (avail >= 0 && (snd_pcm_uframes_t)avail <= ring)
                reanchor(ring - (snd_pcm_uframes_t)avail);
            return;
        }
    }
}

int alsa_detect(int input)
{
    if (input || open_device() < 0)
        return FALSE;
    snd_pcm_close(pcm);
    pcm = nullptr;
    return TRUE;
}

void close_device(void)
{
    if (pcm)
        snd_pcm_close(pcm);
    pcm = nullptr;
}

int fail(const char *why)
{
    close_device();
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text(why));
    return -1;
}

int alsa_init(int input, int voices)
{
    if (input)
        return fail("Input is not supported");
    if (open_device() < 0)
        return fail("Can not open card/pcm device");
    int bits = _sound_bits == 8 ? 8 : 16;
    int channels = _sound_stereo ? 2 : 1;
    rate = _sound_freq > 0 ? _sound_freq : 44100;
    if (set_hardware(bits, channels) < 0 || set_software() < 0)
        return fail("Can not set up the sound device");
    frame_bytes = bits / 8 * channels;
    mixed.assign(period * frame_bytes, 0);
    unwritten = 0;
    alsadigi_driver.voices = voices;
    if (_mixer_init((int)period * channels, rate, channels == 2, bits == 16,
                    &alsadigi_driver.voices) != 0)
        return fail("Can not init software mixer");
    int count = snd_pcm_poll_descriptors_count(pcm);
    if (count <= 0) {
        _mixer_exit();
        return fail("Invalid poll descriptors count");
    }
    fds.assign((size_t)count + 1, pollfd{});
    snd_pcm_poll_descriptors(pcm, fds.data(), (unsigned)count);
    snd_pcm_prepare(pcm);
    reanchor(0);
    _unix_bg_man->register_func(update);
    if (_unix_bg_man == &pacedbg_manager)
        pacedbg_set_pacer(pacer);
    uszprintf(description, sizeof(description),
              get_config_text("ALSA: %d bits, %s, %d Hz, %s, period %d of %d frames"), bits,
              is_signed ? "signed" : "unsigned", rate, channels == 2 ? "stereo" : "mono",
              (int)period, (int)ring);
    alsadigi_driver.desc = description;
    return 0;
}

void alsa_exit(int input)
{
    if (input)
        return;
    if (_unix_bg_man == &pacedbg_manager)
        pacedbg_set_pacer(nullptr);
    _unix_bg_man->unregister_func(update);
    _mixer_exit();
    close_device();
    mixed.clear();
    fds.clear();
}

int alsa_buffer_size(void)
{
    return (int)period;
}

} // namespace

int alsadigi_queued_ms(void)
{
    if (!pcm || digi_driver != &alsadigi_driver || rate <= 0)
        return -1;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0)
        delay = 0;
    return (int)((delay + (snd_pcm_sframes_t)unwritten) * 1000 / rate);
}

DIGI_DRIVER alsadigi_driver = {
    DIGI_ALSA,
    empty_string,
    empty_string,
    "ALSA",
    0,             /* voices */
    0,             /* basevoice */
    MIXER_MAX_SFX, /* max_voices */
    MIXER_DEF_SFX, /* def_voices */
    alsa_detect,
    alsa_init,
    alsa_exit,
    nullptr, /* set_mixer_volume: the user's mixer is left alone */
    nullptr, /* get_mixer_volume */
    nullptr, /* lock_voice */
    nullptr, /* unlock_voice */
    alsa_buffer_size,
    _mixer_init_voice,
    _mixer_release_voice,
    _mixer_start_voice,
    _mixer_stop_voice,
    _mixer_loop_voice,
    _mixer_get_position,
    _mixer_set_position,
    _mixer_get_volume,
    _mixer_set_volume,
    _mixer_ramp_volume,
    _mixer_stop_volume_ramp,
    _mixer_get_frequency,
    _mixer_set_frequency,
    _mixer_sweep_frequency,
    _mixer_stop_frequency_sweep,
    _mixer_get_pan,
    _mixer_set_pan,
    _mixer_sweep_pan,
    _mixer_stop_pan_sweep,
    _mixer_set_echo,
    _mixer_set_tremolo,
    _mixer_set_vibrato,
    0, /* rec_cap_bits */
    0, /* rec_cap_stereo */
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
