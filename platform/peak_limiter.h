/*
 * peak_limiter: keeps a stereo float signal inside full scale without
 * clipping, and leaves it untouched while it stays there.
 *
 * The synthesiser's gain is set so that ordinary songs keep their peaks
 * below full scale; a passage that would go over (sixteen channels of
 * chords at full velocity, say) is turned down just before its peak, over
 * a short look-ahead, and brought back up over RELEASE_SECONDS. The output
 * runs LOOKAHEAD_FRAMES behind the input.
 */
#ifndef QUIB_PLATFORM_PEAK_LIMITER_H
#define QUIB_PLATFORM_PEAK_LIMITER_H

#include <cstdint>

const int LIMITER_LOOKAHEAD_FRAMES = 64;

struct peak_limiter {
    float ceiling; /* largest magnitude let out */
    float release; /* per frame: how much of the way back to 1 the gain goes */
    float gain;    /* applied now */
    float delay[LIMITER_LOOKAHEAD_FRAMES][2];
    float need[LIMITER_LOOKAHEAD_FRAMES]; /* the gain each delayed frame needs */
    int pos;
};

/* limiter_init:
 *  A limiter for rate frames a second letting out at most ceiling. */
void limiter_init(peak_limiter *lim, double rate, float ceiling);

/* limiter_run:
 *  Limits frames stereo frames of in (interleaved) into out as signed
 *  16-bit values, full scale 1.0 = 32767. in and out may not overlap. */
void limiter_run(peak_limiter *lim, const float *in, int16_t *out, int frames);

#endif /* QUIB_PLATFORM_PEAK_LIMITER_H */
