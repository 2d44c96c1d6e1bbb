/*
 * driver_queue: the sound Allegro's digital driver holds queued.
 */
#include "platform/driver_queue.h"

#include <allegro.h>

/* Periods queued by drivers whose ring we cannot ask about. */
static const int OTHER_DRIVER_PERIODS = 2;

/* The driver's ring, as Allegro's ALSA driver asks ALSA for it (ALSA may
 * round the count: the bound keeps a wild setting from stalling the end). */
static int queued_periods(void)
{
    if (!digi_driver || digi_driver->id != DIGI_ALSA)
        return OTHER_DRIVER_PERIODS;
    int periods = get_config_int("sound", "alsa_numfrags", 5);
    if (periods < 1)
        periods = 1;
    if (periods > 16)
        periods = 16;
    return periods;
}

int drvqueue_ms(void)
{
    int mix_freq = get_mixer_frequency();
    int period = get_mixer_buffer_length();
    if (mix_freq <= 0 || period <= 0)
        return 0; /* no mixer: nothing is queued */
    long periods = queued_periods() + 1; /* the ring and the one being mixed */
    return (int)(periods * period * 1000 / mix_freq) + 10;
}

void drvqueue_drain(void)
{
    int ms = drvqueue_ms();
    if (ms > 0)
        rest((unsigned)ms);
}
