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
 * taken. Of a bitmap placed partly off the screen the visible part
 * arrives, in the same steps and pauses (the slide excepted, see there). Pixels are read one byte
 * each from bmp->line[r][c]: bitmaps of other depths are not for these.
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
 *  row_offset) of every whole cell_size square cell of the bitmap, cell
 *  columns left to right and within each the cells top to bottom, then
 *  pauses once. cell_size is used as given: with a bitmap narrower or
 *  lower than one cell, or a cell_size below 1, it draws nothing and
 *  still pauses once. */
void draw_cell_phase(int row_offset, int column_offset, int x, int y, BITMAP *bmp, int cell_size,
                     int delay_ms, int skip_zero);

/* spiral_cells_in, spiral_cells_out:
 *  Divide the bitmap into square cells of the largest size c not above
 *  cell_size that divides both its width and its height, and reveal every
 *  cell at once along a clockwise spiral, one draw_cell_phase per step:
 *  ring by ring from the border to the centre, or from the centre to the
 *  border, each ring from its top-left corner, every corner drawn in two
 *  steps. A ring r takes 4 (c - 2r) steps going in, one fewer going out
 *  (whose rings do not start on their top-left corner).
 *  An odd c has a centre pixel that no ring reaches: spiral_cells_in
 *  draws it in one more step after the innermost ring, spiral_cells_out
 *  in its first step, before the innermost ring.
 *  With cells of 1 (cell_size 1 or below, or no common divisor above 1)
 *  the bitmap is blitted whole with no pause, zero pixels included; so
 *  is a bitmap of 0 x 0, which has no cells to fit. */
void spiral_cells_in(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero);
void spiral_cells_out(int x, int y, BITMAP *bmp, int cell_size, int delay_ms, int skip_zero);

/* drip_strips:
 *  Reveals the bitmap from the top down in vertical strips of the largest
 *  width not above strip_width (0 or less is taken as 1) that divides the
 *  bitmap's width. Every pass each strip, the rightmost first, grows by
 *  1 + random_upto(10) rows, cut at the bottom, drawing its lowest row so
 *  far once more and then the new rows; then the pass pauses once. One
 *  number is drawn per strip per pass, finished strips included, so the
 *  same generator state gives the same drip. Passes go on until every
 *  strip has reached the bottom: a bitmap of height 0 or 1 takes one.
 *  Its counters come from mallocm; behind it stands an assertion whose
 *  report ("Assertion failed at dep line 150: counter" on standard error,
 *  then abort) cannot come. */
void drip_strips(int x, int y, BITMAP *bmp, int delay_ms, int strip_width, int skip_zero);

/* slide_rows_interlaced:
 *  Slides the bitmap in sideways, a strip of the largest width not above
 *  strip_width (below 1 is taken as 1) that divides its width per step:
 *  odd rows enter from the left, rightmost strip first, even rows from the
 *  right, leftmost strip first, pushing out what the screen showed there.
 *  The bottom row of an odd height has no odd partner: it comes in with
 *  the even rows in every step, so a bitmap one pixel high arrives too.
 *  Touches nothing outside the bitmap's columns. Uses blit only; never
 *  pauses. Pieces travel along the screen, so when the bitmap's columns
 *  lie partly off the screen's clipping rectangle, what passes through the
 *  part off it is lost on the way: the slide then ends with one blit of
 *  the whole bitmap in place, and the visible part arrives whole. */
void slide_rows_interlaced(int x, int y, BITMAP *bmp, int strip_width);

/* shake_bitmap:
 *  Shows the bitmap frames times over a copy of the screen area around
 *  it (radius pixels wider on every side, saved when the call begins),
 *  each frame displaced by a random amount from -radius to radius - 1 in
 *  each direction, then at rest in its place: the first and the last
 *  frames are in place. After every frame, the last one included, it
 *  pauses delay_ms and draws two numbers, random_upto(2 radius - 1) for x
 *  and then for y. masked nonzero draws the bitmap as a sprite, colour 0
 *  showing the background; each frame then reaches the screen in one
 *  copy. A radius below 1 is taken as 0: every frame in place, and no
 *  numbers drawn, as there is nowhere to move to. frames 0 or less draws
 *  nothing (the background is still saved, into a bitmap made and freed
 *  within the call). */
void shake_bitmap(int x, int y, BITMAP *bmp, int radius, int frames, int delay_ms, int masked);

#endif /* QUIB_TRANSITIONS_TRANSITIONS_H */
