/*
 * stepping: a value moved one step down or up inside a range, and random
 * numbers scaled to a range.
 *
 * Stepping: direction 0 subtracts step, 1 adds it, any other direction does
 * nothing. Stepping down tests only min and stepping up only max; a
 * candidate equal to a bound is inside. When the step would leave the range
 * the mode decides: 0 clamps (stores the bound passed), 1 wraps (stores the
 * other bound; the overshoot is dropped), anything else holds (stores
 * nothing). A negative step moves the other way but still tests only the
 * bound of its direction, so it can carry the value beyond the other bound.
 *
 * Both forms compare the exact candidate, not a rounded one:
 *  - step_int computes it in 64 bits, so it never overflows. A candidate
 *    an int cannot hold counts as beyond the bound on its own side: below
 *    INT_MIN it is below min, above INT_MAX above max, and the mode applies
 *    for that bound (clamp stores it, wrap stores the other, hold nothing).
 *    With a step of 0 or more this is the plain rule without overflow;
 *    it adds a test only when a negative step would push the value past an
 *    int's limit, on the side its direction does not test.
 *  - step_float compares value - step or value + step as the real number
 *    it is, before any rounding, and stores it rounded to the nearest
 *    float. So a step from a bound always counts, however small against the
 *    value (1.0 stepped down by 1e-30 with min 1.0 is below min), and the
 *    result is the same on every machine. The tests keep their forms:
 *    stepping down is out of range only when the candidate is less than
 *    min, stepping up is inside only when it is at most max. A candidate
 *    that is not a number is therefore stored when stepping down and
 *    counts as above max when stepping up.
 */
#ifndef QUIB_SUPPORT_STEPPING_H
#define QUIB_SUPPORT_STEPPING_H

/* step_int:
 *  Steps *value by step: down for direction 0, up for direction 1; mode 0
 *  clamps, 1 wraps, any other holds, as described above. */
void step_int(int *value, int min, int max, int step, int direction, int mode);

/* step_float:
 *  The same for a float, compared exactly and rounded only when stored. */
void step_float(float *value, float min, float max, float step, int direction, int mode);

/* random_upto:
 *  A pseudo-random number from 0 to n (n < 0: from n to 0), both ends
 *  included: random_scale of n and the next number of the program's own
 *  generator. Every value but n itself is about equally likely; n comes
 *  up once in 2^31 draws. Deterministic: every run draws the same
 *  sequence. */
int random_upto(int n);

/* random_scale:
 *  n * r / 2147483647, with the product in 64 bits and the quotient
 *  truncated toward zero; r is a generator number, 0..2147483647. Gives n
 *  only for r = 2147483647. The arithmetic of random_upto, open to tests. */
int random_scale(int n, int r);

#endif /* QUIB_SUPPORT_STEPPING_H */
