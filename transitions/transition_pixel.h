/*
 * transition_pixel: what the transitions' files share: the pixel rule and
 * the count-down that fits a cell or strip size to the bitmap.
 */
#ifndef QUIB_TRANSITIONS_TRANSITION_PIXEL_H
#define QUIB_TRANSITIONS_TRANSITION_PIXEL_H

#include <allegro.h>

/* trans_pixel:
 *  Puts bitmap pixel (c, r) on the screen at (x + c, y + r), unless it is 0
 *  and skip_zero is set. The pixel is one byte (8-bit bitmaps only);
 *  Allegro's putpixel clips points off the screen. */
inline void trans_pixel(int x, int y, BITMAP *bmp, int c, int r, int skip_zero)
{
    int v = bmp->line[r][c];
    if (v == 0 && skip_zero)
        return;
    putpixel(screen, x + c, y + r, v);
}

/* trans_row_span:
 *  Draws columns right down to left of bitmap row r with trans_pixel,
 *  the rightmost pixel first. */
inline void trans_row_span(int x, int y, BITMAP *bmp, int r, int right, int left, int skip_zero)
{
    for (int c = right; c >= left; c--)
        trans_pixel(x, y, bmp, c, r, skip_zero);
}

/* trans_fit_size:
 *  The largest size not above size (taken as 1 when below 1) that divides
 *  both a and b, counting down one at a time; 1 when both are 0. */
inline int trans_fit_size(int size, int a, int b)
{
    int s = size < 1 ? 1 : size;
    /* Nothing above a positive side divides it: start there rather than
     * count down from a huge request. */
    if (a > 0 && s > a)
        s = a;
    if (b > 0 && s > b)
        s = b;
    /* Every size divides an empty bitmap; fitting a spiral's cells to it
     * would only make empty steps by the million. */
    if (a == 0 && b == 0)
        s = 1;
    while (a % s != 0 || b % s != 0)
        s--;
    return s;
}

#endif /* QUIB_TRANSITIONS_TRANSITION_PIXEL_H */
