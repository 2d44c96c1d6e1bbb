/*
 * driver_queue: how long mixed sound takes to leave Allegro's digital
 * driver for the speakers.
 *
 * The ALSA driver keeps up to a ring of sound (70 ms by default) in the
 * device; when the program ends, the device is closed without draining,
 * which drops whatever the ring still holds. A player that stops the moment
 * its last sound has been mixed would lose that much of it on a real card.
 */
#ifndef QUIB_PLATFORM_DRIVER_QUEUE_H
#define QUIB_PLATFORM_DRIVER_QUEUE_H

/* drvqueue_ms:
 *  Milliseconds until what the driver has been given so far has been
 *  heard, with a little margin: as ALSA counts it (on a desktop including
 *  the sound server's buffer), else two periods and the one being mixed.
 *  0 without a mixing digital driver. From any thread. */
int drvqueue_ms(void);

/* drvqueue_drain:
 *  Sleeps drvqueue_ms(): for a player whose last sound has just been
 *  mixed, until it has been heard. */
void drvqueue_drain(void);

#endif /* QUIB_PLATFORM_DRIVER_QUEUE_H */
