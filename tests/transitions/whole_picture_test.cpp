/*
 * Every transition, over bitmaps of several shapes: the whole picture
 * arrives, zero pixels keep the background when they are to be skipped,
 * nothing outside the bitmap's place changes, and a bitmap partly off the
 * screen takes the same steps and shows its visible part.
 */
#include "transitions/transitions.h"

#include "screen_recorder.h"

#include "platform/random_gen.h"

namespace {

/* A transition with the arguments of the pixel sweeps; the others get
 * fixed sizes. */
typedef void (*run_fn)(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);

struct transition {
    const char *name;
    run_fn run;
    bool skips_zero; /* whether skip_zero (or masked) leaves zeros out */
    bool moves_rows; /* carries pieces sideways along the screen */
};

const transition transitions[] = {
    {"sweep_rows_down", sweep_rows_down, true, false},
    {"sweep_rows_up", sweep_rows_up, true, false},
    {"sweep_columns_right", sweep_columns_right, true, false},
    {"sweep_columns_left", sweep_columns_left, true, false},
    {"sweep_columns_out", sweep_columns_out, true, false},
    {"sweep_columns_in", sweep_columns_in, true, false},
    {"sweep_rows_out", sweep_rows_out, true, false},
    {"sweep_rows_in", sweep_rows_in, true, false},
    {"sweep_columns_interlaced", sweep_columns_interlaced, true, false},
    {"spiral_cells_in",
     [](int x, int y, BITMAP *bmp, int delay_ms, int skip_zero) {
         spiral_cells_in(x, y, bmp, 8, delay_ms, skip_zero);
     },
     true, false},
    {"spiral_cells_out",
     [](int x, int y, BITMAP *bmp, int delay_ms, int skip_zero) {
         spiral_cells_out(x, y, bmp, 8, delay_ms, skip_zero);
     },
     true, false},
    {"drip_strips",
     [](int x, int y, BITMAP *bmp, int delay_ms, int skip_zero) {
         drip_strips(x, y, bmp, delay_ms, 3, skip_zero);
     },
     true, false},
    {"slide_rows_interlaced",
     [](int x, int y, BITMAP *bmp, int, int) { slide_rows_interlaced(x, y, bmp, 4); }, false, true},
    /* masked is the shake's skip_zero. */
    {"shake_bitmap",
     [](int x, int y, BITMAP *bmp, int delay_ms, int skip_zero) {
         shake_bitmap(x, y, bmp, 2, 5, delay_ms, skip_zero);
     },
     true, false},
};

/* Runs t with the generator rewound; gives the screen before the call. */
image run(const transition &t, int x, int y, BITMAP *bmp, int skip_zero)
{
    image before = screen_pixels();
    rndgen_rewind();
    start_recording();
    t.run(x, y, bmp, 7, skip_zero);
    return before;
}

/* Every transition (with skip_zero set, those that skip zeros) on a
 * pattern bitmap of w x h at (3, 5): the screen shows the bitmap there,
 * with the background where zeros are skipped, and nothing else changed;
 * every pause is the delay given. */
void expect_whole_pictures(int w, int h, int skip_zero)
{
    BITMAP *bmp = pattern_bitmap(w, h);
    for (const transition &t : transitions) {
        if (skip_zero && !t.skips_zero)
            continue;
        SCOPED_TRACE(testing::Message() << t.name << " on " << w << "x" << h);
        use_screen(40, 30, BACKGROUND);
        image before = run(t, 3, 5, bmp, skip_zero);
        EXPECT_EQ(screen_pixels(), expected_screen(before, bmp, 3, 5, skip_zero));
        for (const pause_event &p : rec.pauses)
            EXPECT_EQ(p.ms, 7);
        for (const put_event &p : rec.puts)
            EXPECT_TRUE(p.colour != 0 || !skip_zero);
    }
    destroy_bitmap(bmp);
}

} // namespace

/* 15x9 has cells of 3 (an odd centre) and an odd height for the slide;
 * 7x5 and 5x1 have cells of 1; 5x1 is one row high. */
TEST_F(TransitionTest, EveryTransitionBringsTheWholePicture)
{
    static const int sizes[][2] = {{24, 16}, {15, 9}, {7, 5}, {5, 1}, {1, 1}};
    for (const int *size : sizes)
        expect_whole_pictures(size[0], size[1], 0);
}

/* Sizes whose spiral cells are above one pixel. */
TEST_F(TransitionTest, SkippedZerosKeepTheBackground)
{
    expect_whole_pictures(24, 16, 1);
    expect_whole_pictures(15, 9, 1);
}

/* Off the top-left and off the bottom-right corner: Allegro clips, the
 * steps and pauses stay those of the bitmap in full view. The slide is
 * left out: rows that travel through the part off the screen lose what
 * they carry there. */
TEST_F(TransitionTest, BitmapPartlyOffTheScreenTakesTheSameSteps)
{
    static const int places[][2] = {{-10, -6}, {30, 20}};
    BITMAP *bmp = pattern_bitmap(24, 16);
    for (const transition &t : transitions) {
        if (t.moves_rows)
            continue;
        use_screen(40, 30, BACKGROUND);
        run(t, 3, 5, bmp, 0);
        size_t steps = rec.pauses.size();
        size_t puts = rec.puts.size();
        for (const int *at : places) {
            SCOPED_TRACE(testing::Message() << t.name << " at " << at[0] << "," << at[1]);
            use_screen(40, 30, BACKGROUND);
            pattern_screen();
            image before = run(t, at[0], at[1], bmp, 0);
            EXPECT_EQ(rec.pauses.size(), steps);
            EXPECT_EQ(rec.puts.size(), puts);
            EXPECT_EQ(screen_pixels(), expected_screen(before, bmp, at[0], at[1], 0));
        }
    }
    destroy_bitmap(bmp);
}

/* The slide with its columns partly off the screen: what travels through
 * the part off it is lost on the way, so the slide ends with the picture
 * blitted in place, and the visible part is whole; nothing outside the
 * bitmap's columns changes. In full view the slide makes no such blit. */
TEST_F(TransitionTest, SlidePartlyOffTheScreenEndsWhole)
{
    static const int places[][2] = {{-5, 2}, {33, 2}, {-5, -2}};
    BITMAP *bmp = pattern_bitmap(12, 6);
    for (const int *at : places) {
        SCOPED_TRACE(testing::Message() << "at " << at[0] << "," << at[1]);
        use_screen(40, 30, BACKGROUND);
        pattern_screen();
        image before = screen_pixels();
        slide_rows_interlaced(at[0], at[1], bmp, 3);
        EXPECT_EQ(screen_pixels(), expected_screen(before, bmp, at[0], at[1], 0));
    }
    destroy_bitmap(bmp);
}
