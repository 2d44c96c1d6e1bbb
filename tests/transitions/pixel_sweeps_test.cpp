/*
 * The nine pixel sweeps: which lines each step draws, the pixel order
 * inside a line, and the step counts of narrow and empty bitmaps.
 */
#include "transitions/transitions.h"

#include "screen_recorder.h"

#include <cstdio>
#include <string>

namespace {

typedef void (*sweep_fn)(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);

/* The bitmap positions that a step description stands for: "C2" is
 * column 2 from the bottom up, "R1" row 1 from the right, "P3,0" one
 * pixel; several are separated by blanks. */
std::vector<std::pair<int, int>> expand(const std::string &step, int w, int h)
{
    std::vector<std::pair<int, int>> pixels;
    size_t at = 0;
    while (at < step.size()) {
        char kind = step[at];
        int a = 0, b = 0, used = 0;
        sscanf(step.c_str() + at + 1, "%d%n,%d%n", &a, &used, &b, &used);
        if (kind == 'C')
            for (int r = h - 1; r >= 0; r--)
                pixels.push_back({a, r});
        else if (kind == 'R')
            for (int c = w - 1; c >= 0; c--)
                pixels.push_back({c, a});
        else
            pixels.push_back({a, b});
        at += 1 + used;
        while (at < step.size() && step[at] == ' ')
            at++;
    }
    return pixels;
}

struct sweep_case {
    const char *name;
    sweep_fn sweep;
    int w, h;
    std::vector<std::string> steps;
};

const sweep_case sweep_cases[] = {
    {"rows_down", sweep_rows_down, 5, 3, {"R0", "R1", "R2"}},
    {"rows_up", sweep_rows_up, 5, 3, {"R2", "R1", "R0"}},
    {"columns_right", sweep_columns_right, 5, 3, {"C0", "C1", "C2", "C3", "C4"}},
    {"columns_left", sweep_columns_left, 5, 3, {"C4", "C3", "C2", "C1", "C0"}},
    {"columns_out", sweep_columns_out, 5, 3, {"C2", "C1 C3", "C0 C4"}},
    {"columns_in", sweep_columns_in, 5, 3, {"C0 C4", "C1 C3", "C2"}},
    {"columns_out even", sweep_columns_out, 4, 3, {"C1 C2", "C0 C3"}},
    {"columns_in even", sweep_columns_in, 4, 3, {"C0 C3", "C1 C2"}},
    {"columns_out width 1", sweep_columns_out, 1, 3, {"C0"}},
    {"columns_in width 1", sweep_columns_in, 1, 3, {"C0"}},
    {"columns_out width 2", sweep_columns_out, 2, 3, {"C0 C1"}},
    {"columns_in width 2", sweep_columns_in, 2, 3, {"C0 C1"}},
    {"rows_out", sweep_rows_out, 5, 3, {"R1", "R0 R2"}},
    {"rows_in", sweep_rows_in, 5, 3, {"R0 R2", "R1"}},
    {"rows_out even", sweep_rows_out, 3, 4, {"R1 R2", "R0 R3"}},
    {"rows_in even", sweep_rows_in, 3, 4, {"R0 R3", "R1 R2"}},
    {"columns_interlaced",
     sweep_columns_interlaced,
     5,
     3,
     {"P0,2 P4,1 P0,0", "P1,2 P3,1 P1,0", "P2,2 P2,1 P2,0", "P3,2 P1,1 P3,0", "P4,2 P0,1 P4,0"}},
    {"columns_interlaced even height",
     sweep_columns_interlaced,
     3,
     4,
     {"P2,3 P0,2 P2,1 P0,0", "P1,3 P1,2 P1,1 P1,0", "P0,3 P2,2 P0,1 P2,0"}},
};

} // namespace

TEST_F(TransitionTest, SweepsDrawTheirLinesStepByStep)
{
    for (const sweep_case &t : sweep_cases) {
        SCOPED_TRACE(t.name);
        BITMAP *bmp = numbered_bitmap(t.w, t.h);
        start_recording();
        t.sweep(4, 6, bmp, 9, 0);

        expect_pauses(t.steps.size(), 9);
        for (size_t k = 0; k < t.steps.size() && k < rec.pauses.size(); k++) {
            std::pair<size_t, size_t> range = step_range(k);
            EXPECT_EQ(puts_as_pixels(bmp, 4, 6, range.first, range.second),
                      expand(t.steps[k], t.w, t.h))
                << "step " << k;
        }
        destroy_bitmap(bmp);
    }
}

/* A bitmap of no rows still takes a step (and a pause) per column in
 * the column sweeps; the row sweeps have nothing to step through. */
TEST_F(TransitionTest, SweepsOfAnEmptyBitmapStillPausePerColumn)
{
    static const struct {
        const char *name;
        sweep_fn sweep;
        size_t steps;
    } cases[] = {
        {"rows_down", sweep_rows_down, 0},
        {"rows_up", sweep_rows_up, 0},
        {"columns_right", sweep_columns_right, 4},
        {"columns_left", sweep_columns_left, 4},
        {"columns_out", sweep_columns_out, 2},
        {"columns_in", sweep_columns_in, 2},
        {"rows_out", sweep_rows_out, 0},
        {"rows_in", sweep_rows_in, 0},
        {"columns_interlaced", sweep_columns_interlaced, 4},
    };
    /* Allegro cannot create a bitmap of height 0 cleanly; a sub-bitmap of
     * no rows is one. */
    BITMAP *parent = create_bitmap(4, 1);
    BITMAP *bmp = create_sub_bitmap(parent, 0, 0, 4, 0);
    ASSERT_EQ(bmp->w, 4);
    ASSERT_EQ(bmp->h, 0);
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        start_recording();
        t.sweep(4, 6, bmp, 3, 1);
        expect_pauses(t.steps, 3);
        EXPECT_TRUE(rec.puts.empty());
    }
    destroy_bitmap(bmp);
    destroy_bitmap(parent);
}

/* delay_ms 0 is handed on as it is (a wait of nothing), in the same
 * steps as any other delay. */
TEST_F(TransitionTest, SweepWithoutDelayStillStepsInOrder)
{
    BITMAP *bmp = numbered_bitmap(5, 3);
    sweep_columns_out(0, 0, bmp, 0, 0);
    expect_pauses(3, 0);
    EXPECT_EQ(puts_as_pixels(bmp, 0, 0, 0, rec.puts.size()), expand("C2 C1 C3 C0 C4", 5, 3));
    destroy_bitmap(bmp);
}

/* Each step's snapshot shows exactly the lines drawn so far. */
TEST_F(TransitionTest, SweepRevealsTheScreenLineByLine)
{
    BITMAP *bmp = pattern_bitmap(6, 4);
    image before = screen_pixels();
    start_recording(true);
    sweep_rows_in(10, 12, bmp, 1, 0);
    ASSERT_EQ(rec.pauses.size(), 2u);

    /* After the first step rows 0 and 3 are in, rows 1 and 2 still show
     * the background. */
    image want = before;
    for (int r : {0, 3})
        for (int c = 0; c < 6; c++)
            want[(12 + r) * 40 + 10 + c] = (unsigned char)pixel(bmp, c, r);
    EXPECT_EQ(rec.pauses[0].screen, want);
    EXPECT_EQ(rec.pauses[1].screen, expected_screen(before, bmp, 10, 12, 0));
    destroy_bitmap(bmp);
}
