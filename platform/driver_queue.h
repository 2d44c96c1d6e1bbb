/*
 * driver_queue: how long mixed sound takes to leave Allegro's digital
 * driver for the speakers.
 *
 * Allegro's ALSA driver keeps the device's ring buffer full (alsa_numfrags
 * periods, 5 by default, about 116 ms) and mixes one period more ahead of
 * it; when the program ends, the driver closes the device without draining
 * it, which drops whatever the ring still holds. A player that stops the
 * moment its last sound has been mixed would lose up to a tenth of a second
 * of it on a real card. (A capture through ALSA's file plugin records data
 * as it is written, so it never shows the loss.)
 */
#ifndef QUIB_PLATFORM_DRIVER_QUEUE_H
#define QUIB_PLATFORM_DRIVER_QUEUE_H

/* drvqueue_ms:
 *  Milliseconds from the moment a sound is mixed until the driver has
 *  played it out: the periods the driver holds queued, the one it mixes,
 *  and a little margin. 0 without a mixing digital driver. Call it from
 *  the main thread (it reads Allegro's configuration). */
int drvqueue_ms(void);

/* drvqueue_drain:
 *  Sleeps drvqueue_ms(): for a player whose last sound has just been
 *  mixed, until it has been heard. */
void drvqueue_drain(void);

#endif /* QUIB_PLATFORM_DRIVER_QUEUE_H */
