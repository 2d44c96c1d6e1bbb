/*
 * transitions: bring an 8-bit bitmap onto the screen piece by piece.
 *
 * Each draws bmp (8 bits per pixel, only read) with its top-left pixel at
 * (x, y) and leaves the whole bitmap on the screen, whatever the sizes.
 * Most pause delay_ms after every step (0: no pause); none reads keys.
 * skip_zero nonzero leaves pixels of value 0 undrawn. The edge cases are in
 * tests/transitions/.
 */
#ifndef QUIB_TRANSITIONS_TRANSITIONS_H
#define QUIB_TRANSITIONS_TRANSITIONS_H

struct BITMAP;

/* Pixel sweeps: one row or column per step, down, up, right, left, from the
 *  middle out, from the edges in, or interlaced (column k in even rows and
 *  w - 1 - k in odd rows). */
void sweep_rows_down(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
void sweep_rows_up(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
void sweep_columns_right(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
void sweep_columns_left(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
void sweep_columns_out(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
void sweep_columns_in(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
void sweep_rows_out(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
void sweep_rows_in(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
void sweep_columns_interlaced(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);

/* draw_cell_phase:
 *  One step of the cell spirals: the pixel at (column_offset, row_offset)
 *  of every whole cell_size square cell, then one pause. */
void draw_cell_phase(int row_offset, int column_offset, int x, int y, BITMAP *bmp, int cell_size,
                     int delay_ms, int skip_zero);

/* spiral_cells_in, spiral_cells_out:
 *  Reveal every cell (the largest size up to cell_size that divides both
 *  sides) at once along a clockwise spiral, from the border in or from the
 *  centre out. Cells of 1 blit the bitmap whole with no pause. */
void spiral_cells_in(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero);
void spiral_cells_out(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero);

/* drip_strips:
 *  Reveals the bitmap top down in vertical strips, each growing by
 *  1 + random_upto(10) rows a pass, one pause a pass. */
void drip_strips(int x, int y, BITMAP *bmp, int delay_ms, int strip_width, int skip_zero);

/* slide_rows_interlaced:
 *  Slides the bitmap in sideways a strip per step, odd rows from the left
 *  and even rows from the right. Uses blit only; never pauses. */
void slide_rows_interlaced(int x, int y, BITMAP *bmp, int strip_width);

/* shake_bitmap:
 *  Shows the bitmap frames times, each displaced by up to radius pixels
 *  over the saved background, the first and last in place; masked draws
 *  it as a sprite. */
void shake_bitmap(int x, int y, BITMAP *bmp, int radius, int frames, int delay_ms, int masked);

#endif /* QUIB_TRANSITIONS_TRANSITIONS_H */
