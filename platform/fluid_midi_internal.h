/*
 * fluid_midi_internal: between the FluidSynth MIDI driver's Allegro side
 * (fluid_midi_driver.cpp) and its synthesiser (fluid_midi_synth.cpp).
 */
#ifndef QUIB_PLATFORM_FLUID_MIDI_INTERNAL_H
#define QUIB_PLATFORM_FLUID_MIDI_INTERNAL_H

/* fluidsyn_open:
 *  Creates the synthesiser at the mixer's rate and loads the SoundFont at
 *  path. Returns 0, or -1 when the SoundFont cannot be loaded. */
int fluidsyn_open(const char *path);

/* fluidsyn_close:
 *  Stops the stream, if it plays, and frees the synthesiser. */
void fluidsyn_close(void);

/* fluidsyn_start:
 *  Starts the audio stream that the synthesiser renders into on Allegro's
 *  mixing thread, unless it plays already. Main thread only. */
void fluidsyn_start(void);

/* fluidsyn_post:
 *  Queues one channel message for the monotonic time stamp (seconds); the
 *  synthesiser plays it at that time's own sample, a fixed time later.
 *  Any thread. */
void fluidsyn_post(double stamp, int status, int data1, int data2);

/* fluidsyn_set_level:
 *  The MIDI volume, 0 (silent) to 255 (the synthesiser's full level). */
void fluidsyn_set_level(int level);

#endif /* QUIB_PLATFORM_FLUID_MIDI_INTERNAL_H */
