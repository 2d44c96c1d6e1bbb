/*
 * Bounded stepping of ints and floats, and random_upto with the program's
 * own generator.
 */
#include "support/stepping.h"

#include "platform/random_gen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Direction values; the tables also pass 2, -1 and INT_MAX, and each such row expects the value
// left unchanged in any mode.
enum { DOWN = 0, UP = 1 };
// CLAMP stores the bound the candidate passed, WRAP the opposite bound, and HOLD keeps the old
// value, as the rows with modes -1, 7 and -3 expect of any mode but 0 and 1.
enum { CLAMP = 0, WRAP = 1, HOLD = 2 };

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();
// 0x1p-23f is 2^-23, the gap between floats in [1, 2), so steps from ONE_UP a hair larger or
// smaller than that gap land just either side of 1.0.
const float ONE_UP = 1.0f + 0x1p-23f; /* the float after 1.0 */

// NaN == NaN is false, so EXPECT_EQ cannot pass a NaN want; same counts two NaNs as equal and
// otherwise compares with ==.
bool same(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

// Worked row: 2 down by 3 in [0, 10] gives candidate -1, below min, so CLAMP stores 0, WRAP 10 and
// HOLD keeps 2; a candidate on a bound, like 8 + 2 = 10, is inside. Down steps test only min and
// up steps only max, so 8 down by -5 stores 13 and -20 up by 1 stores -19.
TEST(SteppingInt, Table)
{
    static const struct {
        int value, min, max, step, direction, mode;
        int want;
    } cases[] = {
        {5, 0, 10, 3, DOWN, CLAMP, 2},
        {5, 0, 10, 3, DOWN, WRAP, 2},
        {5, 0, 10, 3, DOWN, HOLD, 2},
        {2, 0, 10, 3, DOWN, CLAMP, 0}, /* candidate -1 */
        {2, 0, 10, 3, DOWN, WRAP, 10},
        {2, 0, 10, 3, DOWN, HOLD, 2},
        {2, 0, 10, 3, DOWN, -1, 2}, /* any mode but 0 and 1 holds */
        {2, 0, 10, 3, DOWN, 7, 2},
        {3, 0, 10, 3, DOWN, WRAP, 0}, /* min itself is inside */
        {8, 0, 10, 2, UP, CLAMP, 10},
        {8, 0, 10, 2, UP, WRAP, 10}, /* max itself is inside */
        {8, 0, 10, 2, UP, HOLD, 10},
        {10, 0, 10, 2, UP, CLAMP, 10},
        {10, 0, 10, 2, UP, WRAP, 0},
        {10, 0, 10, 2, UP, HOLD, 10},
        {10, 0, 10, 2, UP, -1, 10},
        {9, 0, 10, 5, UP, WRAP, 0}, /* the overshoot is dropped */
        {1, 0, 10, 5, DOWN, WRAP, 10},
        {5, 0, 10, 3, 2, CLAMP, 5}, /* other directions do nothing */
        {5, 0, 10, 30, 2, WRAP, 5},
        {5, 0, 10, 3, -1, CLAMP, 5},
        {5, 0, 10, 30, -1, WRAP, 5},
        {5, 0, 10, 3, INT_MAX, CLAMP, 5},
        {8, 0, 10, -5, DOWN, CLAMP, 13}, /* each direction tests its own bound */
        {3, 0, 10, -5, UP, CLAMP, -2},
        {-20, 0, 10, 1, UP, CLAMP, -19},
        {15, 0, 10, 1, DOWN, CLAMP, 14},
        {-20, 0, 10, 1, DOWN, WRAP, 10},
        {5, 0, 10, 0, UP, WRAP, 5},
        /* At an int's limits the candidate is exact, never wrapped round. */
        {INT_MIN, INT_MIN, INT_MAX, 1, DOWN, CLAMP, INT_MIN},
        {INT_MIN, INT_MIN, INT_MAX, 1, DOWN, WRAP, INT_MAX},
        {INT_MIN, INT_MIN, INT_MAX, 1, DOWN, HOLD, INT_MIN},
        {INT_MAX, INT_MIN, INT_MAX, 1, UP, CLAMP, INT_MAX},
        {INT_MAX, INT_MIN, INT_MAX, 1, UP, WRAP, INT_MIN},
        {INT_MAX, INT_MIN, INT_MAX, 1, UP, HOLD, INT_MAX},
        {-5, INT_MIN, 0, INT_MAX, DOWN, WRAP, 0}, /* INT_MIN - 4 */
        {INT_MAX - 1, 0, INT_MAX, INT_MAX, UP, WRAP, 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MIN, DOWN, CLAMP, 0}, /* -INT_MIN */
        {0, INT_MIN, 0, INT_MIN, UP, CLAMP, INT_MIN},
        {INT_MAX, INT_MIN, INT_MAX, INT_MAX, DOWN, CLAMP, 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MIN, UP, WRAP, INT_MAX}, /* below INT_MIN */
        /* A negative step past an int's limit, on the side its direction
         * does not test, counts as beyond that side's bound. */
        {INT_MAX, 0, 10, -1, DOWN, CLAMP, 10},
        {INT_MAX, 0, 10, -1, DOWN, WRAP, 0},
        {INT_MAX, 0, 10, -1, DOWN, HOLD, INT_MAX},
        {100, 0, 10, INT_MIN, DOWN, CLAMP, 10},
        {INT_MAX - 1, 0, 10, -1, DOWN, CLAMP, INT_MAX}, /* still fits: stored */
        {INT_MIN, 0, 10, -1, UP, CLAMP, 0},
        {INT_MIN, 0, 10, -1, UP, WRAP, 10},
        {INT_MIN, 0, 10, -1, UP, HOLD, INT_MIN},
        {INT_MIN + 1, 0, 10, -1, UP, WRAP, INT_MIN},
    };
    for (const auto &c : cases) {
        int v = c.value;
        // The limit rows expect the candidate compared as a true integer: INT_MIN down by 1 is
        // below min, so WRAP gives INT_MAX; -5 down by INT_MAX is INT_MIN - 4, so WRAP gives max
        // 0; INT_MAX down by -1 would be INT_MAX + 1, counted as above max 10, so CLAMP gives 10
        // and WRAP 0.
        step_int(&v, c.min, c.max, c.step, c.direction, c.mode);
        EXPECT_EQ(v, c.want) << c.value << " [" << c.min << "," << c.max << "] step " << c.step
                             << " direction " << c.direction << " mode " << c.mode;
    }
}

// From 1 the step overshoots 0 by 2 yet lands on 10, not 9: a wrap goes to the opposite bound and
// drops the overshoot.
TEST(SteppingInt, RepeatedSteps)
{
    /* 5 down by 3 in a wrapping range: 2, then below 0 to 10, then 7. */
    int v = 5;
    const int want[] = {2, 10, 7, 4, 1, 10};
    for (int w : want) {
        step_int(&v, 0, 10, 3, DOWN, WRAP);
        EXPECT_EQ(v, w);
    }
}

// The NaN rows agree with a down step storing unless the candidate is below min and an up step
// storing only if it is at most max: NaN fails both comparisons, so it is stored going down and
// counts as above max going up.
TEST(SteppingFloat, Table)
{
    static const struct {
        const char *name;
        // Past FLT_MAX: the exact sum 6e38 is at most an infinite max, so it is stored and rounds
        // to infinity, but it is above a finite max of 3.4e38, so WRAP gives 0.
        float value, min, max, step;
        // 1 + 2^-24 lies halfway between 1.0 and ONE_UP, so ties to even stores 1.0; adding 2^-47
        // passes the halfway point and stores ONE_UP.
        int direction, mode;
        float want;
    } cases[] = {
        {"down", 0.5f, 0.0f, 1.0f, 0.25f, DOWN, CLAMP, 0.25f},
        {"down to min", 0.25f, 0.0f, 1.0f, 0.25f, DOWN, WRAP, 0.0f},
        {"below min, clamp", 0.0f, 0.0f, 1.0f, 0.25f, DOWN, CLAMP, 0.0f},
        {"below min, wrap", 0.0f, 0.0f, 1.0f, 0.25f, DOWN, WRAP, 1.0f},
        {"below min, hold", 0.1f, 0.0f, 1.0f, 0.25f, DOWN, HOLD, 0.1f},
        {"up to max", 0.75f, 0.0f, 1.0f, 0.25f, UP, WRAP, 1.0f},
        {"above max, clamp", 0.9f, 0.0f, 1.0f, 0.25f, UP, CLAMP, 1.0f},
        {"above max, wrap", 0.9f, 0.0f, 1.0f, 0.25f, UP, WRAP, 0.0f},
        {"above max, hold", 0.9f, 0.0f, 1.0f, 0.25f, UP, -3, 0.9f},
        {"direction 2", 0.5f, 0.0f, 1.0f, 0.25f, 2, CLAMP, 0.5f},
        {"direction -1", 0.0f, 0.0f, 1.0f, 0.25f, -1, WRAP, 0.0f},
        {"negative step down", 0.8f, 0.0f, 1.0f, -0.5f, DOWN, CLAMP, 0.8f + 0.5f},
        {"below min stepped up", -20.0f, 0.0f, 10.0f, 1.0f, UP, CLAMP, -19.0f},
        /* Not a number: stored stepping down, above max stepping up. */
        {"NaN step down, clamp", 5.0f, 0.0f, 10.0f, NaN, DOWN, CLAMP, NaN},
        {"NaN step down, wrap", 5.0f, 0.0f, 10.0f, NaN, DOWN, WRAP, NaN},
        {"NaN step down, hold", 5.0f, 0.0f, 10.0f, NaN, DOWN, HOLD, NaN},
        {"NaN value down", NaN, 0.0f, 10.0f, 1.0f, DOWN, WRAP, NaN},
        {"NaN step up, clamp", 5.0f, 0.0f, 10.0f, NaN, UP, CLAMP, 10.0f},
        {"NaN step up, wrap", 5.0f, 0.0f, 10.0f, NaN, UP, WRAP, 0.0f},
        {"NaN step up, hold", 5.0f, 0.0f, 10.0f, NaN, UP, HOLD, 5.0f},
        {"NaN value up, clamp", NaN, 0.0f, 10.0f, 1.0f, UP, CLAMP, 10.0f},
        {"NaN min: nothing is below it", 5.0f, NaN, 10.0f, 100.0f, DOWN, WRAP, -95.0f},
        {"NaN max: nothing is at most it", 5.0f, 0.0f, NaN, 1.0f, UP, WRAP, 0.0f},
        {"inf - inf down", INF, 0.0f, 10.0f, INF, DOWN, WRAP, NaN},
        {"infinite max is reachable", INF, 0.0f, INF, 1.0f, UP, WRAP, INF},
        {"infinite min is reachable", -INF, -INF, 0.0f, 1.0f, DOWN, WRAP, -INF},
        {"past FLT_MAX to inf", 3e38f, 0.0f, INF, 3e38f, UP, WRAP, INF},
        {"past FLT_MAX, finite max", 3e38f, 0.0f, 3.4e38f, 3e38f, UP, WRAP, 0.0f},
        /* The candidate is compared exactly, before rounding to a float:
         * 1+2^-23 - (2^-23 + 2^-40) is 1 - 2^-40, below min though it
         * rounds to min as a float. */
        {"just below min, wrap", ONE_UP, 1.0f, 2.0f, 0x1p-23f + 0x1p-40f, DOWN, WRAP, 2.0f},
        {"just below min, clamp", ONE_UP, 1.0f, 2.0f, 0x1p-23f + 0x1p-40f, DOWN, CLAMP, 1.0f},
        {"just below min, hold", ONE_UP, 1.0f, 2.0f, 0x1p-23f + 0x1p-40f, DOWN, HOLD, ONE_UP},
        {"just above min, stored rounded", ONE_UP, 1.0f, 2.0f, 0x1p-23f - 0x1p-40f, DOWN, WRAP,
         1.0f},
        /* ... even where a double would round it onto the bound. */
        {"2^-60 below min", 1.0f, 1.0f, 2.0f, 0x1p-60f, DOWN, WRAP, 2.0f},
        {"1e-30 below min", 1.0f, 1.0f, 2.0f, 1e-30f, DOWN, WRAP, 2.0f},
        {"2^-60 above max", 2.0f, 1.0f, 2.0f, 0x1p-60f, UP, WRAP, 1.0f},
        {"2^-60 short of max", 2.0f - 0x1p-23f, 1.0f, 2.0f, 0x1p-60f, UP, WRAP, 2.0f - 0x1p-23f},
        {"just above max", 2.0f - 0x1p-22f, 1.0f, 2.0f, 0x1p-22f + 0x1p-45f, UP, WRAP, 1.0f},
        {"just below max, stored rounded", 2.0f - 0x1p-22f, 1.0f, 2.0f, 0x1p-22f - 0x1p-46f, UP,
         WRAP, 2.0f},
        {"stored to nearest, ties to even", 1.0f, 0.0f, 2.0f, 0x1p-24f, UP, WRAP, 1.0f},
        {"stored to nearest, above the tie", 1.0f, 0.0f, 2.0f, 0x1p-24f + 0x1p-47f, UP, WRAP,
         ONE_UP},
        {"0.1 steps", 0.2f, 0.0f, 1.0f, 0.1f, UP, WRAP, 0.2f + 0.1f},
    };
    for (const auto &c : cases) {
        float v = c.value;
        step_float(&v, c.min, c.max, c.step, c.direction, c.mode);
        EXPECT_TRUE(same(v, c.want)) << c.name << ": got " << v << ", want " << c.want;
    }
}

// Quarters are exact in binary, so EXPECT_EQ compares directly; 0 down by 0.25 is below min and
// wraps to 1.0.
TEST(SteppingFloat, RepeatedSteps)
{
    float v = 0.5f;
    const float want[] = {0.25f, 0.0f, 1.0f, 0.75f};
    for (float w : want) {
        step_float(&v, 0.0f, 1.0f, 0.25f, DOWN, WRAP);
        EXPECT_EQ(v, w);
    }
}

// The rows agree with n * r / (2^31 - 1) taken in 64 bits and truncated toward zero: 10 *
// 1073741823 / 2147483647 is 4.99..., giving 4, and only r = 2147483647 gives n itself. The last
// row scales the first golden draw, 1896895516, to 1000, giving 883.
TEST(RandomScale, Table)
{
    static const struct {
        int n, r, want;
    } cases[] = {
        {0, 0, 0},
        {0, 2147483647, 0},
        {1, 0, 0},
        {1, 2147483646, 0},
        {1, 2147483647, 1}, /* n only for the top r */
        {-1, 2147483646, 0},
        {-1, 2147483647, -1},
        {10, 1073741823, 4},   /* 4.99999... */
        {-10, 1073741823, -4}, /* truncated toward zero */
        {10, 2147483647, 10},
        {10, 2147483646, 9},
        {INT_MAX, 2147483647, INT_MAX},    /* the product needs 62 bits */
        {INT_MAX, 2147483646, 2147483646}, /* divisor 2^31 - 1, not 2^31 */
        {INT_MAX, 1, 1},
        {INT_MIN, 2147483647, INT_MIN},
        {INT_MIN, 2147483646, -2147483646},
        {INT_MIN, 1, -1},
        {1000, 1896895516, 883},
    };
    for (const auto &c : cases)
        EXPECT_EQ(random_scale(c.n, c.r), c.want) << "n " << c.n << " r " << c.r;
}

/* The first numbers of SplitMix64 from state 0 (Vigna's splitmix64.c:
 * 0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f, ...), each
 * shifted right by 33. The same on every run and every machine. */
TEST(RandomGenerator, GoldenSequence)
{
    static const int want[] = {1896895516, 926699317, 56766092, 2084953172, 228377781, 702926726};
    rndgen_rewind();
    for (int w : want)
        EXPECT_EQ(rndgen_next(), w);

    // Rewinding makes random_upto draw the same numbers, and each want_upto_1000 entry matches its
    // want entry scaled by the same formula: 926699317 * 1000 / 2147483647 is 431.5..., giving
    // 431.
    rndgen_rewind();
    static const int want_upto_1000[] = {883, 431, 26, 970, 106, 327};
    for (int w : want_upto_1000)
        EXPECT_EQ(random_upto(1000), w);
}

// Over 200000 draws a fair bit is set about 100000 times with standard deviation near 224, so the
// bounds of 98000 and 102000 lie about nine deviations either side; every draw must be
// non-negative, so only 31 bits are counted.
TEST(RandomGenerator, EveryBitTakesBothValues)
{
    const int draws = 200000;
    int ones[31] = {0};
    rndgen_rewind();
    for (int i = 0; i < draws; i++) {
        int r = rndgen_next();
        ASSERT_GE(r, 0);
        for (int b = 0; b < 31; b++)
            ones[b] += (r >> b) & 1;
    }
    for (int b = 0; b < 31; b++) {
        EXPECT_GT(ones[b], draws * 49 / 100) << "bit " << b;
        EXPECT_LT(ones[b], draws * 51 / 100) << "bit " << b;
    }
}

TEST(RandomUpto, NeverBeyondN)
{
    // Each n, including 0 and both int limits, must give results between 0 and n inclusive on
    // whichever side of 0 it lies, so n = 0 may give only 0.
    static const int ns[] = {0, 1, 2, 7, 1000, INT_MAX, -1, -7, INT_MIN};
    rndgen_rewind();
    for (int n : ns) {
        int lo = n < 0 ? n : 0;
        int hi = n < 0 ? 0 : n;
        for (int i = 0; i < 20000; i++) {
            int v = random_upto(n);
            ASSERT_GE(v, lo) << "n " << n;
            ASSERT_LE(v, hi) << "n " << n;
        }
    }
}

TEST(RandomUpto, RoughlyUniform)
{
    const int n = 10, draws = 100000;
    // count has n + 1 slots so a result equal to n lands in count[n], which must stay zero, rather
    // than past the end.
    std::vector<int> count(n + 1, 0);
    rndgen_rewind();
    for (int i = 0; i < draws; i++)
        count[random_upto(n)]++;
    /* About 10000 each, standard deviation about 95; n itself never. */
    for (int v = 0; v < n; v++) {
        EXPECT_GT(count[v], 9500) << v;
        EXPECT_LT(count[v], 10500) << v;
    }
    EXPECT_EQ(count[n], 0);

    /* Negative n mirrors it. */
    std::vector<int> neg(n + 1, 0);
    // No rewind here, so these draws continue the sequence; negating maps results of
    // random_upto(-10) onto indices 0 to 10.
    for (int i = 0; i < draws; i++)
        neg[-random_upto(-n)]++;
    for (int v = 0; v < n; v++) {
        EXPECT_GT(neg[v], 9500) << -v;
        EXPECT_LT(neg[v], 10500) << -v;
    }
}
