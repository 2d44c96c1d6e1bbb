/*
 * stepping: a value moved one step down or up inside a range, and random
 * numbers scaled to a range. The edge cases are in stepping_test.cpp.
 */
#ifndef QUIB_SUPPORT_STEPPING_H
#define QUIB_SUPPORT_STEPPING_H

/* step_int:
 *  Moves *value by step, down for direction 0, up for 1 (else nothing).
 *  Past the bound of its direction, mode 0 clamps, 1 wraps to the other
 *  bound, any other holds. The candidate is computed in 64 bits. */
void step_int(int *value, int min, int max, int step, int direction, int mode);

/* step_float:
 *  The same for a float: the candidate is compared exactly and rounded
 *  only when stored. */
void step_float(float *value, float min, float max, float step, int direction, int mode);

/* random_upto:
 *  A repeatable pseudo-random number from 0 to n (n < 0: n to 0), ends
 *  included; n itself comes up once in 2^31 draws. */
int random_upto(int n);

/* random_scale:
 *  n * r / 2147483647 in 64 bits, truncated; r is a generator number. */
int random_scale(int n, int r);

#endif /* QUIB_SUPPORT_STEPPING_H */
