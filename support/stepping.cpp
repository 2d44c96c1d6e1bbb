/*
 * stepping: bounded stepping of int and float values, and random_upto.
 */
#include "support/stepping.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/random_gen.h"

namespace {

/* The exact sum a + b of two floats as sum + err: sum is the double
 * nearest to it and err the exact rest (Knuth's TwoSum). Two floats never
 * overflow a double; when an operand is infinite or not a number, sum
 * carries it and err is 0. */
void exact_sum(double a, double b, double *sum, double *err)
{
    double s = a + b;
    *sum = s;
    *err = 0.0;
    if (std::isfinite(s)) {
        double bb = s - a;
        *err = (a - (s - bb)) + (b - bb);
    }
}

} // namespace

/* Stores the bound that the step passed (clamp), the other one (wrap), or
 * nothing (hold). */
template <typename T> static void out_of_range(T *value, T passed, T other, int mode)
{
    if (mode == 0)
        *value = passed;
    else if (mode == 1)
        *value = other;
}

void step_int(int *value, int min, int max, int step, int direction, int mode)
{
    int64_t candidate;

    if (direction == 0)
        candidate = (int64_t)*value - step;
    else if (direction == 1)
        candidate = (int64_t)*value + step;
    else
        return;

    /* Beyond an int's limits is beyond the bound on that side, whichever
     * direction the step went. */
    if (candidate < INT_MIN)
        out_of_range(value, min, max, mode);
    else if (candidate > INT_MAX)
        out_of_range(value, max, min, mode);
    else if (direction == 0 && candidate < min)
        out_of_range(value, min, max, mode);
    else if (direction == 1 && candidate > max)
        out_of_range(value, max, min, mode);
    else
        *value = (int)candidate;
}

void step_float(float *value, float min, float max, float step, int direction, int mode)
{
    double sum, err;

    if (direction == 0)
        exact_sum(*value, -(double)step, &sum, &err);
    else if (direction == 1)
        exact_sum(*value, step, &sum, &err);
    else
        return;

    /* sum rounds the candidate to a double, and rounding never reorders:
     * only when sum lands on the bound does err tell which side the
     * candidate is on. NaN fails every comparison, as the forms need. */
    if (direction == 0) {
        bool below = sum < min || (sum == min && err < 0);
        if (below)
            out_of_range(value, min, max, mode);
        else
            *value = (float)sum;
    } else {
        bool inside = sum < max || (sum == max && err <= 0);
        if (inside)
            *value = (float)sum;
        else
            out_of_range(value, max, min, mode);
    }
}

int random_scale(int n, int r)
{
    return (int)((int64_t)n * r / 2147483647);
}

int random_upto(int n)
{
    return random_scale(n, rndgen_next());
}
