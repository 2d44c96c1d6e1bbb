/*
 * sample_keys: the state of the sound that plays (from memory or streamed)
 * and the eleven key commands that change its pan and frequency.
 *
 * The state keeps the program's own values and bounds; what reaches
 * Allegro is limited to frequencies its mixer can play (see
 * limited_hertz and limited_thousandths).
 */
#ifndef QUIB_PLAYER_SAMPLE_KEYS_H
#define QUIB_PLAYER_SAMPLE_KEYS_H

#include "support/key_commands.h"

struct SAMPLE;
struct AUDIOSTREAM;

extern int cur_pan;             /* 0 full left .. 255 full right; 128 centre */
extern int base_pan;            /* what End and Space return to: 128 */
extern int cur_freq;            /* thousandths of the sample's rate, or hertz streamed */
extern int base_freq;           /* 1000 in memory; the header's rate streamed */
extern int streaming;           /* 1 while a WAV file streams, 0 from memory */
extern SAMPLE *cur_sample;      /* the sample in memory (not streaming) */
extern AUDIOSTREAM *cur_stream; /* the stream (streaming only) */

/* The key commands, null-terminated: Delete, Down, End, Home, Insert, Left,
 * Page Down, Page Up, Right, Space, Up. Each changes the state above, then
 * hands pan and frequency to the playing voice and pauses 2 ms. */
extern key_command *sample_keys[];

/* Highest voice frequency, in hertz, ever handed to Allegro. Its voices
 * keep their rate as 20.12 fixed point in an int: from 524,288 Hz on the
 * rate wraps negative and the mixer reads outside the sample and crashes
 * (measured: 524,287 Hz plays, 524,288 crashes, at any output rate). */
#define VOICE_HZ_MAX 500000

/* limited_hertz:
 *  hz as a voice may play it: at least 1, at most VOICE_HZ_MAX, and at
 *  most the mixer's output rate times len_frames, the length of the looped
 *  sample (the mixer wraps a loop once per output frame, so a voice that
 *  steps further than the whole loop reads past its end). */
int limited_hertz(int hz, int len_frames);

/* pan_volume:
 *  The voice volume (0-255) for pan with one voice at full scale (a
 *  volume per voice of 0): Allegro then gives each side twice its linear
 *  share of the volume, capped at full level, which plays a centred voice
 *  at its own level but would hold both sides at full level from pan 64 to
 *  192. This volume keeps Allegro's left/right ratio, (255 - pan) to pan,
 *  with the louder side at full level: 255 at the centre, 128 at either
 *  end. */
int pan_volume(int pan);

/* limited_thousandths:
 *  A play_sample/adjust_sample frequency for spl (thousandths of its own
 *  rate) at most freq, and at least 1, that keeps the voice within
 *  limited_hertz. freq itself when it is within those limits, and always
 *  when spl's rate is not positive (no frequency helps then). */
int limited_thousandths(int freq, const SAMPLE *spl);

#endif /* QUIB_PLAYER_SAMPLE_KEYS_H */
