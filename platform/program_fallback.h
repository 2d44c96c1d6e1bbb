/*
 * program_fallback: which preset of a SoundFont plays a program it lacks.
 *
 * General MIDI files ask for 128 melodic programs and the drum kits, often
 * in banks of variations (GS, XG) that a SoundFont may not have. A program
 * that is missing sounds with the nearest stand-in rather than not at all:
 * the same program in the main bank, then the nearest program of its
 * family of eight (strings for strings, brass for brass), then the first
 * program the main bank has. A missing drum kit falls back to the standard
 * kit, then to any kit.
 */
#ifndef QUIB_PLATFORM_PROGRAM_FALLBACK_H
#define QUIB_PLATFORM_PROGRAM_FALLBACK_H

/* The bank that holds the drum kits in a SoundFont. */
const int PROGFB_DRUM_BANK = 128;

/* Whether the SoundFont has a preset at bank, program. */
typedef bool (*progfb_has_preset)(void *sfont, int bank, int program);

/* progfb_choose:
 *  The preset to play for program (0..127) in bank on a melodic channel,
 *  or in the drum bank when drums is set. Stores it in *out_bank and
 *  *out_program and returns true, or returns false when the SoundFont has
 *  nothing that can stand in. */
bool progfb_choose(progfb_has_preset has, void *sfont, int bank, int program, bool drums,
                   int *out_bank, int *out_program);

#endif /* QUIB_PLATFORM_PROGRAM_FALLBACK_H */
