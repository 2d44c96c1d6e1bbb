/*
 * driver_queue: how long mixed sound takes to leave Allegro's digital
 * driver for the speakers.
 *
 * The ALSA driver keeps up to a ring of sound (70 ms by default) in the
 * device; when the program ends, the device is closed without draining,
 * which drops whatever the ring still holds. A player that stops the moment
 * its last sound has been mixed would lose that much of it on a real card.
 * Other drivers are assumed to hold two periods.
 */
#ifndef QUIB_PLATFORM_DRIVER_QUEUE_H
#define QUIB_PLATFORM_DRIVER_QUEUE_H

/* drvqueue_ms:
 *  Milliseconds from the moment a sound is mixed until the driver has
 *  surely played it out: all it can hold queued, and a little margin.
 *  0 without a mixing digital driver. */
int drvqueue_ms(void);

/* drvqueue_drain:
 *  Sleeps drvqueue_ms(): for a player whose last sound has just been
 *  mixed, until it has been heard. */
void drvqueue_drain(void);

#endif /* QUIB_PLATFORM_DRIVER_QUEUE_H */
