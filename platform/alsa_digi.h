/*
 * alsa_digi: Allegro's ALSA digital sound driver, written for few wakeups.
 *
 * It plays Allegro's software mixer through ALSA as Allegro's own driver
 * does, reads the same [sound] settings (alsa_device, alsa_fragsize,
 * alsa_numfrags, sound_freq) and has the same ID, so `digi_card = ALSA`
 * chooses it. What differs is the pacing: the sound thread sleeps in
 * poll() on the device until half of its ring buffer is free, then mixes
 * and writes period after period until the ring is full again; each period
 * is mixed just before it is written, so nothing waits mixed in between.
 */
#ifndef QUIB_PLATFORM_ALSA_DIGI_H
#define QUIB_PLATFORM_ALSA_DIGI_H

#include <allegro.h>

extern DIGI_DRIVER alsadigi_driver;

/* Sample frames in the driver's default period at 44.1 kHz (12 ms). The
 * module and MIDI renderers fill their streams this many frames at a time:
 * the driver mixes a period at a time, so one buffer comes free at a time. */
#define ALSADIGI_PERIOD_FRAMES 512

/* alsadigi_queued_ms:
 *  While the driver plays: milliseconds of sound written to the device
 *  and not yet heard, as ALSA counts them (on a desktop including the
 *  sound server's own buffer); else -1. */
int alsadigi_queued_ms(void);

#endif /* QUIB_PLATFORM_ALSA_DIGI_H */
