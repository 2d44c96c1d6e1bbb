/*
 * midi_check: whether Allegro may be handed a MIDI file.
 *
 * Allegro's MIDI loader and player trust the file: a RIFF wrapper whose
 * chunk length is negative makes load_midi loop for ever, a division of 0
 * divides by zero, a track without an end-of-track event is read past its
 * end, a note or program number above 127 indexes past Allegro's tables,
 * and a song that takes no time at all loops without end inside the timer.
 * The check walks the file as Allegro will, and says no to all of that.
 */
#ifndef QUIB_PLAYER_MIDI_CHECK_H
#define QUIB_PLAYER_MIDI_CHECK_H

#include <cstddef>

/* midi_bytes_safe:
 *  Nonzero when the size bytes at data, read as a MIDI file, can go to
 *  load_midi and the file Allegro makes of them to play_midi (looped) and
 *  destroy_midi without harm. Zero for anything load_midi would refuse,
 *  too: such a file has nothing to play either. */
int midi_bytes_safe(const unsigned char *data, size_t size);

/* midi_file_safe:
 *  midi_bytes_safe on the whole file; zero when it cannot be read or is
 *  larger than any MIDI file (64 MB). */
int midi_file_safe(const char *filename);

#endif /* QUIB_PLAYER_MIDI_CHECK_H */
