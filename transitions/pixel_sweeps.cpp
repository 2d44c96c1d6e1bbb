/*
 * pixel_sweeps: the nine transitions that reveal a bitmap a row or a
 * column at a time.
 */
#include "transitions/transitions.h"

#include "platform/ms_delay.h"
#include "transitions/transition_pixel.h"

namespace {

/* What every sweep is given. */
struct sweep_call {
    int x, y;
    BITMAP *bmp;
    int delay_ms, skip_zero;
};

/* Draws one line (a row or a column) of the bitmap. */
typedef void (*line_fn)(const sweep_call &s, int index);

/* Column c, bottom pixel first. */
void draw_column(const sweep_call &s, int c)
{
    for (int r = s.bmp->h - 1; r >= 0; r--)
        trans_pixel(s.x, s.y, s.bmp, c, r, s.skip_zero);
}

/* Row r, rightmost pixel first. */
void draw_row(const sweep_call &s, int r)
{
    trans_row_span(s.x, s.y, s.bmp, r, s.bmp->w - 1, 0, s.skip_zero);
}

/* count lines, one per step: 0 upwards, or count - 1 downwards. */
void sweep_one_sided(const sweep_call &s, line_fn line, int count, bool backwards)
{
    for (int k = 0; k < count; k++) {
        line(s, backwards ? count - 1 - k : k);
        msdelay_wait(s.delay_ms);
    }
}

/* A line and its mirror per step, from the middle outwards or from the
 * edges inwards. An odd size has a middle line that is its own mirror:
 * drawn once, in the first outward or the last inward step. */
void sweep_two_sided(const sweep_call &s, line_fn line, int size, bool outwards)
{
    int m = size / 2 + (size & 1);
    for (int k = 0; k < m; k++) {
        int c = outwards ? m - 1 - k : k;
        line(s, c);
        if (size - 1 - c != c)
            line(s, size - 1 - c);
        msdelay_wait(s.delay_ms);
    }
}

} // namespace

void sweep_rows_down(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    sweep_one_sided({x, y, bmp, delay_ms, skip_zero}, draw_row, bmp->h, false);
}

void sweep_rows_up(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    sweep_one_sided({x, y, bmp, delay_ms, skip_zero}, draw_row, bmp->h, true);
}

void sweep_columns_right(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    sweep_one_sided({x, y, bmp, delay_ms, skip_zero}, draw_column, bmp->w, false);
}

void sweep_columns_left(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    sweep_one_sided({x, y, bmp, delay_ms, skip_zero}, draw_column, bmp->w, true);
}

void sweep_columns_out(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    sweep_two_sided({x, y, bmp, delay_ms, skip_zero}, draw_column, bmp->w, true);
}

void sweep_columns_in(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    sweep_two_sided({x, y, bmp, delay_ms, skip_zero}, draw_column, bmp->w, false);
}

void sweep_rows_out(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    sweep_two_sided({x, y, bmp, delay_ms, skip_zero}, draw_row, bmp->h, true);
}

void sweep_rows_in(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    sweep_two_sided({x, y, bmp, delay_ms, skip_zero}, draw_row, bmp->h, false);
}

void sweep_columns_interlaced(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero)
{
    int w = bmp->w;
    for (int k = 0; k < w; k++) {
        /* Even rows come in from the left edge, odd rows from the right. */
        for (int r = bmp->h - 1; r >= 0; r--)
            trans_pixel(x, y, bmp, (r & 1) ? w - 1 - k : k, r, skip_zero);
        msdelay_wait(delay_ms);
    }
}
