/*
 * driver_queue: the sound Allegro's digital driver holds queued.
 */
#include "platform/driver_queue.h"

#include "platform/alsa_digi.h"

#include <allegro.h>

namespace {

/* Periods queued by drivers whose ring we cannot ask about. */
const int OTHER_DRIVER_PERIODS = 2;

/* Margin for the device's own transfer and a late wakeup. */
const int MARGIN_MS = 10;

} // namespace

int drvqueue_ms(void)
{
    int queued = alsadigi_queued_ms();
    if (queued >= 0)
        return queued + MARGIN_MS;
    int mix_freq = get_mixer_frequency();
    int period = get_mixer_buffer_length();
    if (mix_freq <= 0 || period <= 0)
        return 0;                            /* no mixer: nothing is queued */
    long periods = OTHER_DRIVER_PERIODS + 1; /* the ring and the one being mixed */
    return (int)(periods * period * 1000 / mix_freq) + MARGIN_MS;
}

void drvqueue_drain(void)
{
    int ms = drvqueue_ms();
    if (ms > 0)
        rest((unsigned)ms);
}
