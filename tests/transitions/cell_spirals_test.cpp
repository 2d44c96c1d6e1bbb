/*
 * The cell spirals and draw_cell_phase: the offsets visited step by step,
 * the cell size fitted to the bitmap, and the single copy for cells of
 * one pixel.
 */
#include "transitions/transitions.h"

#include "screen_recorder.h"

#include <string>

namespace {

typedef void (*spiral_fn)(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero);

/* The offsets of every step as "rc rc ...", (row, column) in one digit
 * each. Every step must put one pixel per cell, all at one offset. */
std::string step_offsets(const BITMAP *bmp, int x, int y, int c)
{
    std::string offsets;
    for (size_t k = 0; k < rec.pauses.size(); k++) {
        std::pair<size_t, size_t> range = step_range(k);
        std::vector<std::pair<int, int>> pixels =
            puts_as_pixels(bmp, x, y, range.first, range.second);
        EXPECT_EQ(pixels.size(), (size_t)(bmp->w / c) * (bmp->h / c)) << "step " << k;
        if (pixels.empty())
            continue;
        int a = pixels[0].second % c, b = pixels[0].first % c;
        for (const std::pair<int, int> &p : pixels)
            EXPECT_TRUE(p.second % c == a && p.first % c == b) << "step " << k;
        if (!offsets.empty())
            offsets += ' ';
        offsets += (char)('0' + a);
        offsets += (char)('0' + b);
    }
    return offsets;
}

} // namespace

TEST_F(TransitionTest, SpiralsVisitTheOffsetsInTheirOrder)
{
    static const struct {
        const char *name;
        spiral_fn spiral;
        int w, h, cell_size, c;
        const char *offsets;
    } cases[] = {
        {"in, cells of 2", spiral_cells_in, 4, 4, 2, 2, "00 01 01 11 11 10 10 00"},
        {"out, cells of 2", spiral_cells_out, 4, 4, 2, 2, "01 01 11 11 10 10 00"},
        /* 6 and 5 divide neither 8 nor 12: cells of 4. */
        {"in, cells of 4", spiral_cells_in, 8, 12, 6, 4,
         "00 01 02 03 03 13 23 33 33 32 31 30 30 20 10 00 "
         "11 12 12 22 22 21 21 11"},
        {"out, cells of 4", spiral_cells_out, 8, 12, 6, 4,
         "12 12 22 22 21 21 11 "
         "01 02 03 03 13 23 33 33 32 31 30 30 20 10 00"},
        /* An odd cell's centre: after the rings going in, before them
         * going out. */
        {"in, cells of 3", spiral_cells_in, 9, 6, 5, 3, "00 01 02 02 12 22 22 21 20 20 10 00 11"},
        {"out, cells of 3", spiral_cells_out, 9, 6, 5, 3, "11 01 02 02 12 22 22 21 20 20 10 00"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        BITMAP *bmp = numbered_bitmap(t.w, t.h);
        start_recording();
        t.spiral(3, 2, bmp, t.cell_size, 5, 0);
        EXPECT_EQ(step_offsets(bmp, 3, 2, t.c), t.offsets);
        for (const pause_event &p : rec.pauses)
            EXPECT_EQ(p.ms, 5);
        EXPECT_TRUE(rec.blits.empty());
        destroy_bitmap(bmp);
    }
}

TEST_F(TransitionTest, SpiralsOnAFullScreenPicture)
{
    static const struct {
        spiral_fn spiral;
        int cell_size;
        size_t steps;
        size_t cells;
    } cases[] = {
        {spiral_cells_in, 8, 80, 40 * 25},
        {spiral_cells_out, 8, 76, 40 * 25},
        /* 1000 fits neither side: 40 is the largest common divisor. */
        {spiral_cells_in, 1000, 1680, 8 * 5},
        {spiral_cells_out, 1000, 1660, 8 * 5},
    };
    BITMAP *bmp = create_bitmap(320, 200);
    clear_to_color(bmp, 9);
    for (const auto &t : cases) {
        SCOPED_TRACE(t.cell_size);
        start_recording();
        t.spiral(0, 0, bmp, t.cell_size, 1, 0);
        EXPECT_EQ(rec.pauses.size(), t.steps);
        EXPECT_EQ(rec.puts.size(), t.steps * t.cells);
    }
    /* Cells of 40: the first step going in puts the top-left pixel of
     * each, cell columns outside, cell rows inside. */
    start_recording();
    spiral_cells_in(0, 0, bmp, 1000, 1, 0);
    ASSERT_GE(rec.pauses.size(), 1u);
    ASSERT_EQ(rec.pauses[0].puts, 40u);
    for (size_t n = 0; n < 40; n++) {
        EXPECT_EQ(rec.puts[n].x, (int)(n / 5) * 40);
        EXPECT_EQ(rec.puts[n].y, (int)(n % 5) * 40);
    }
    destroy_bitmap(bmp);
}

/* Cells of one pixel, asked for or forced by sizes with no common
 * divisor, or a cell_size below 1: one blit of the whole bitmap, no pause,
 * its zero pixels drawn even with skip_zero set. */
TEST_F(TransitionTest, SpiralsWithCellsOfOnePixelCopyTheBitmapAtOnce)
{
    static const struct {
        int w, h, cell_size;
    } cases[] = {{3, 2, 8}, {4, 4, 1}, {4, 4, 0}, {4, 4, -3}};
    for (spiral_fn spiral : {spiral_cells_in, spiral_cells_out}) {
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << t.w << "x" << t.h << " cell " << t.cell_size);
            use_screen(40, 30, BACKGROUND);
            BITMAP *bmp = pattern_bitmap(t.w, t.h);
            bmp->line[0][0] = 0;
            image before = screen_pixels();
            start_recording();
            spiral(6, 7, bmp, t.cell_size, 5, 1);
            EXPECT_TRUE(rec.pauses.empty());
            EXPECT_TRUE(rec.puts.empty());
            ASSERT_EQ(rec.blits.size(), 1u);
            const blit_event &b = rec.blits[0];
            EXPECT_EQ(b.src, bmp);
            EXPECT_EQ(b.sx, 0);
            EXPECT_EQ(b.sy, 0);
            EXPECT_EQ(b.dx, 6);
            EXPECT_EQ(b.dy, 7);
            EXPECT_EQ(b.w, t.w);
            EXPECT_EQ(b.h, t.h);
            EXPECT_EQ(screen_pixels(), expected_screen(before, bmp, 6, 7, 0));
            destroy_bitmap(bmp);
        }
    }
}

/* A bitmap without pixels: every cell size divides 0 x 0, and fitting
 * one would mean a million empty steps for a cell_size of 1000; it gets
 * the one-pixel copy instead. */
TEST_F(TransitionTest, SpiralsOnAnEmptyBitmapMakeNoSteps)
{
    BITMAP *parent = create_bitmap(1, 1);
    BITMAP *bmp = create_sub_bitmap(parent, 0, 0, 0, 0);
    for (spiral_fn spiral : {spiral_cells_in, spiral_cells_out}) {
        start_recording();
        spiral(6, 7, bmp, 1000, 5, 0);
        EXPECT_TRUE(rec.pauses.empty());
        EXPECT_TRUE(rec.puts.empty());
    }
    destroy_bitmap(bmp);
    destroy_bitmap(parent);
}

TEST_F(TransitionTest, CellPhaseDrawsOnePixelPerWholeCellThenPausesOnce)
{
    static const struct {
        const char *name;
        int w, h, row_offset, column_offset, cell_size;
        std::vector<std::pair<int, int>> pixels; /* (column, row) in order */
    } cases[] = {
        /* Cell columns outside, cell rows inside; the part-cells of the
         * odd width and height are left out. */
        {"cells of 2", 5, 5, 1, 0, 2, {{0, 1}, {0, 3}, {2, 1}, {2, 3}}},
        {"cells of 3", 6, 3, 2, 1, 3, {{1, 2}, {4, 2}}},
        {"narrower than a cell", 3, 5, 0, 0, 4, {}},
        {"lower than a cell", 5, 3, 0, 0, 4, {}},
        {"cell size 0", 4, 4, 0, 0, 0, {}},
        {"negative cell size", 4, 4, 0, 0, -2, {}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        BITMAP *bmp = numbered_bitmap(t.w, t.h);
        start_recording();
        draw_cell_phase(t.row_offset, t.column_offset, 2, 1, bmp, t.cell_size, 4, 0);
        expect_pauses(1, 4);
        EXPECT_EQ(puts_as_pixels(bmp, 2, 1, 0, rec.puts.size()), t.pixels);
        destroy_bitmap(bmp);
    }
}
