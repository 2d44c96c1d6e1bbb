/*
 * transitions: bring an 8-bit bitmap onto the screen piece by piece.
 *
 * Every transition draws the source bitmap bmp (8 bits per pixel, only
 * read) onto Allegro's screen with its top-left pixel at (x, y), so bitmap
 * pixel (c, r) lands on (x + c, y + r). Allegro clips whatever falls off
 * the screen. Most transitions pause delay_ms milliseconds after every
 * step, the last one included (msdelay_wait), so n steps take at least n
 * pauses; 0 means no pause. They run on the caller's thread, read no keys
 * and cannot be cut short.
 *
 * The pixel rule of the pixel-by-pixel transitions: a pixel of value 0 is
 * not drawn when skip_zero is nonzero (the screen keeps what it showed
 * there); every other pixel is put with putpixel.
 *
 * Every transition leaves the whole bitmap on the screen, and none hangs,
 * whatever the sizes it is given; the notes below say how odd sizes are
 * taken.
 */
#ifndef QUIB_TRANSITIONS_TRANSITIONS_H
#define QUIB_TRANSITIONS_TRANSITIONS_H

struct BITMAP;

/* Pixel sweeps: one row or column per step.
 *  sweep_rows_down, sweep_rows_up: row 0 first, or row h - 1 first.
 *  sweep_columns_right, sweep_columns_left: column 0 first, or w - 1 first.
 *  sweep_columns_out, sweep_rows_out: from the middle line (or the two
 *   middle lines) outwards, two mirror lines per step, the left or upper
 *   one first; sweep_columns_in, sweep_rows_in: from the edges inwards.
 *  sweep_columns_interlaced: step k draws column k in even rows and column
 *   w - 1 - k in odd rows.
 *  A column is drawn from its bottom pixel up, a row from its rightmost
 *  pixel leftwards. */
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
 *  One step of the cell spirals: draws the pixel at (column_offset,
 *  row_offset) of every cell_size square cell of the bitmap, cell columns
 *  left to right and within each cell rows top to bottom, then pauses once.
 *  cell_size is used as given (a cell_size below 1 draws nothing). */
void draw_cell_phase(int row_offset, int column_offset, int x, int y, BITMAP *bmp,
                     int cell_size, int delay_ms, int skip_zero);

/* spiral_cells_in, spiral_cells_out:
 *  Divide the bitmap into square cells of the largest size not above
 *  cell_size that divides both its width and its height, and reveal every
 *  cell at once along a clockwise spiral: from the border to the centre,
 *  or from the centre to the border. With cells of 1 (cell_size 1 or
 *  below, or no common divisor) the bitmap is blitted whole with no pause,
 *  zero pixels included. */
void spiral_cells_in(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero);
void spiral_cells_out(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero);

/* drip_strips:
 *  Reveals the bitmap from the top down in vertical strips of the largest
 *  width not above strip_width (at least 1) that divides the bitmap's
 *  width; every pass each strip grows by 1 + random_upto(10) rows, the
 *  rightmost strip drawing first, and pauses once. */
void drip_strips(int x, int y, BITMAP *bmp, int delay_ms, int strip_width, int skip_zero);

/* slide_rows_interlaced:
 *  Slides the bitmap in sideways, a strip of the largest width not above
 *  strip_width (at least 1) that divides its width per step: odd rows
 *  enter from the left, even rows from the right, pushing out what the
 *  screen showed. Uses blit only; never pauses. */
void slide_rows_interlaced(int x, int y, BITMAP *bmp, int strip_width);

/* shake_bitmap:
 *  Shows the bitmap frames times, each frame displaced by a random amount
 *  from -radius to radius - 1 in each direction over a copy of the screen
 *  behind it, then at rest in its place (the first and the last frames
 *  are in place). masked nonzero draws it as a sprite, colour 0 showing
 *  the background. Pauses delay_ms after every frame. */
void shake_bitmap(int x, int y, BITMAP *bmp, int radius, int frames, int delay_ms, int masked);

#endif /* QUIB_TRANSITIONS_TRANSITIONS_H */
