/*
 * random_gen: the program's own pseudo-random generator.
 *
 * SplitMix64 (Steele, Lea and Flood; Vigna's reference splitmix64.c) started
 * from the state 0 and never seeded from the system: every run on every
 * machine draws the same sequence. Each number is the top 31 bits of one
 * 64-bit output. SplitMix64 passes every value of its 2^64-long period
 * exactly once, so over the period each of 0..2147483647 comes up equally
 * often (2^33 times). The first numbers are 1896895516, 926699317, 56766092.
 *
 * The state is one plain global: call from one thread only.
 */
#ifndef QUIB_PLATFORM_RANDOM_GEN_H
#define QUIB_PLATFORM_RANDOM_GEN_H

/* rndgen_next:
 *  The next number of the sequence, 0..2147483647 (both included). */
int rndgen_next(void);

/* rndgen_rewind:
 *  Starts the sequence again from its first number, as at process start.
 *  For callers (and tests) that want a run replayed; nothing else seeds. */
void rndgen_rewind(void);

#endif /* QUIB_PLATFORM_RANDOM_GEN_H */
