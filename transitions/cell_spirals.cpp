/*
 * cell_spirals: the bitmap cut into square cells, every cell revealed at
 * once along a clockwise spiral, one pixel position per step.
 */
#include "transitions/transitions.h"

#include "platform/ms_delay.h"
#include "transitions/transition_pixel.h"

namespace {

/* A spiral's arguments, with the cell size already fitted. */
struct spiral_call {
    int x, y;
    BITMAP *bmp;
    int c, delay_ms, skip_zero;
};

void phase(const spiral_call &s, int a, int b)
{
    draw_cell_phase(a, b, s.x, s.y, s.bmp, s.c, s.delay_ms, s.skip_zero);
}

/* Ring r clockwise from its top-left corner: top edge from column
 * first_b, right edge down, bottom edge leftwards, left edge up to the
 * top-left corner. Each corner is drawn twice, ending one edge and
 * starting the next. */
void draw_ring(const spiral_call &s, int r, int first_b)
{
    int e = s.c - 1 - r;
    for (int b = first_b; b <= e; b++)
        phase(s, r, b);
    for (int a = r; a <= e; a++)
        phase(s, a, e);
    for (int b = e; b >= r; b--)
        phase(s, e, b);
    for (int a = e; a >= r; a--)
        phase(s, a, r);
}

/* Fits the cell size; with cells of one pixel there is no spiral to show,
 * so the bitmap is copied whole at once, zero pixels included. Gives
 * false when that copy was made. */
bool start_spiral(spiral_call &s, int cell_size)
{
    s.c = trans_fit_size(cell_size, s.bmp->w, s.bmp->h);
    if (s.c != 1)
        return true;
    blit(s.bmp, screen, 0, 0, s.x, s.y, s.bmp->w, s.bmp->h);
    return false;
}

} // namespace

void draw_cell_phase(int row_offset, int column_offset, int x, int y, BITMAP *bmp, int cell_size,
                     int delay_ms, int skip_zero)
{
    if (cell_size >= 1) {
        for (int i = 0; i < bmp->w / cell_size; i++) {
            for (int j = 0; j < bmp->h / cell_size; j++)
                trans_pixel(x, y, bmp, column_offset + i * cell_size, row_offset + j * cell_size,
                            skip_zero);
        }
    }
    msdelay_wait(delay_ms);
}

void spiral_cells_in(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero)
{
    spiral_call s = {x, y, bmp, 0, delay_ms, skip_zero};
    if (!start_spiral(s, cell_size))
        return;
    for (int r = 0; r < s.c / 2; r++)
        draw_ring(s, r, r);
    /* The rings miss the centre of an odd cell: it comes last. */
    if (s.c & 1)
        phase(s, s.c / 2, s.c / 2);
}

void spiral_cells_out(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero)
{
    spiral_call s = {x, y, bmp, 0, delay_ms, skip_zero};
    if (!start_spiral(s, cell_size))
        return;
    /* The centre of an odd cell, which no ring reaches, comes first. */
    if (s.c & 1)
        phase(s, s.c / 2, s.c / 2);
    for (int r = s.c / 2 - 1; r >= 0; r--)
        draw_ring(s, r, r + 1);
}
