/*
 * The strip drip: strip widths, the rows each strip draws in each pass,
 * the random numbers it takes, and skip_zero's effect on the passes.
 */
#include "transitions/transitions.h"

#include "screen_recorder.h"

#include "platform/random_gen.h"
#include "support/stepping.h"

#include <algorithm>

namespace {

typedef std::vector<std::vector<std::pair<int, int>>> passes;

/* The pixels each pass should put, (column, row) in order, for strips of
 * s: every strip, the rightmost first, grows by 1 + random_upto(10) rows
 * (cut at the bottom), drawing its lowest row so far again and then the
 * new ones, each from the right; the number comes from the generator's
 * sequence from its start. */
passes drip_model(int w, int h, int s)
{
    rndgen_rewind();
    int n = w / s;
    std::vector<int> rows(n, 1);
    passes want;
    bool finished;
    do {
        finished = true;
        want.emplace_back();
        for (int i = n - 1; i >= 0; i--) {
            int g = std::min(1 + random_upto(10), h - rows[i]);
            for (int r = rows[i] - 1; r < rows[i] + g; r++)
                for (int c = i * s + s - 1; c >= i * s; c--)
                    want.back().push_back({c, r});
            rows[i] += g;
            finished = finished && rows[i] >= h;
        }
    } while (!finished);
    return want;
}

/* What the recorded drip put, pass by pass. */
passes recorded_passes(const BITMAP *bmp, int x, int y)
{
    passes got;
    for (size_t k = 0; k < rec.pauses.size(); k++) {
        std::pair<size_t, size_t> range = step_range(k);
        got.push_back(puts_as_pixels(bmp, x, y, range.first, range.second));
    }
    return got;
}

} // namespace

TEST_F(TransitionTest, DripGrowsEachStripByItsRandomNumber)
{
    static const struct {
        const char *name;
        int w, h, strip_width, s;
        size_t passes; /* 0: as many as the numbers make */
    } cases[] = {
        {"7 on 320: 64 strips of 5", 320, 3, 7, 5, 0},
        {"strip width 0: strips of 1", 6, 30, 0, 1, 0},
        {"negative strip width: strips of 1", 6, 30, -4, 1, 0},
        {"4 on 6: strips of 3", 6, 30, 4, 3, 0},
        {"wider than the bitmap: one strip", 6, 30, 10, 6, 0},
        {"height 1: one pass", 6, 1, 2, 2, 1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        BITMAP *bmp = pattern_bitmap(t.w, t.h);
        rndgen_rewind();
        start_recording();
        drip_strips(5, 4, bmp, 8, t.strip_width, 0);
        int after_drip = rndgen_next();

        passes want = drip_model(t.w, t.h, t.s);
        /* One number per strip per pass, and not one more. */
        EXPECT_EQ(after_drip, rndgen_next());
        expect_pauses(want.size(), 8);
        if (t.passes) {
            EXPECT_EQ(want.size(), t.passes);
        }
        EXPECT_EQ(recorded_passes(bmp, 5, 4), want);
        destroy_bitmap(bmp);
    }
}

TEST_F(TransitionTest, DripOfNoRowsMakesOnePassAndDrawsNothing)
{
    BITMAP *parent = create_bitmap(6, 1);
    BITMAP *bmp = create_sub_bitmap(parent, 0, 0, 6, 0);
    ASSERT_EQ(bmp->h, 0);
    rndgen_rewind();
    drip_strips(5, 4, bmp, 8, 2, 0);
    expect_pauses(1, 8);
    EXPECT_TRUE(rec.puts.empty());
    /* Still a number for each of the three strips. */
    int after_drip = rndgen_next();
    rndgen_rewind();
    for (int i = 0; i < 3; i++)
        rndgen_next();
    EXPECT_EQ(after_drip, rndgen_next());
    destroy_bitmap(bmp);
    destroy_bitmap(parent);
}

TEST_F(TransitionTest, DripReplaysForTheSameGeneratorState)
{
    BITMAP *bmp = pattern_bitmap(12, 40);
    passes runs[3];
    for (int run = 0; run < 3; run++) {
        /* The third run goes on from where the second left the sequence. */
        if (run < 2)
            rndgen_rewind();
        start_recording();
        drip_strips(0, 0, bmp, 1, 1, 0);
        runs[run] = recorded_passes(bmp, 0, 0);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[1], runs[2]);
    destroy_bitmap(bmp);
}

/* Zero pixels are left out, but the strips grow and pause alike. */
TEST_F(TransitionTest, DripSkippingZerosKeepsItsPasses)
{
    BITMAP *bmp = pattern_bitmap(10, 50);
    passes with_zeros, without;
    for (int skip_zero = 0; skip_zero < 2; skip_zero++) {
        rndgen_rewind();
        start_recording();
        drip_strips(0, 0, bmp, 2, 3, skip_zero);
        (skip_zero ? without : with_zeros) = recorded_passes(bmp, 0, 0);
    }
    ASSERT_GT(with_zeros.size(), 1u);
    for (std::vector<std::pair<int, int>> &pass : with_zeros)
        pass.erase(std::remove_if(pass.begin(), pass.end(),
                                  [&](const std::pair<int, int> &p) {
                                      return pixel(bmp, p.first, p.second) == 0;
                                  }),
                   pass.end());
    EXPECT_EQ(without, with_zeros);
    destroy_bitmap(bmp);
}
