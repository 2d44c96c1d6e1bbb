/*
 * fluid_midi: an Allegro MIDI driver that plays through FluidSynth with a
 * General MIDI SoundFont, into Allegro's digital sound.
 *
 * Allegro's MIDI player goes on reading and timing the file; this driver
 * takes its raw MIDI messages and renders them, sample-accurately, into an
 * audio stream. It is detected when a digital driver plays and a SoundFont
 * is found: the file named by the [sound] soundfont key of Allegro's
 * configuration or, without that key, the General MIDI SoundFont Debian
 * installs. A key naming a file that is not there leaves the driver out.
 */
#ifndef QUIB_PLATFORM_FLUID_MIDI_H
#define QUIB_PLATFORM_FLUID_MIDI_H

#include <allegro.h>

#define MIDI_FLUIDSYNTH AL_ID('F', 'L', 'U', 'I')

extern MIDI_DRIVER fluidmidi_driver;

/* fluidmidi_soundfont:
 *  Stores in dest (size bytes) the path of the SoundFont the driver would
 *  load and returns 0, or returns -1 when there is none. Reads Allegro's
 *  configuration. */
int fluidmidi_soundfont(char *dest, int size);

/* fluidmidi_cc7:
 *  The channel volume a file gave, from the one Allegro's MIDI player
 *  passes on: Allegro scales it by its MIDI volume (0..255, or -1 for none),
 *  which this driver applies as its gain instead. */
int fluidmidi_cc7(int passed, int midi_volume);

#endif /* QUIB_PLATFORM_FLUID_MIDI_H */
