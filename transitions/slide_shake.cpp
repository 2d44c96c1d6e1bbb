/*
 * slide_shake: the two transitions that move whole pieces of the picture
 * with blit: the interlaced slide and the shake.
 */
#include "transitions/transitions.h"

#include "platform/ms_delay.h"
#include "support/must_succeed.h"
#include "support/stepping.h"
#include "transitions/transition_pixel.h"

namespace {

/* Screen row y + row moves s pixels right and s pixels of bitmap row row,
 * from column, enter at its left end. */
void enter_from_left(int x, int y, BITMAP *bmp, int row, int column, int s)
{
    blit(screen, screen, x, y + row, x + s, y + row, bmp->w - s, 1);
    blit(bmp, screen, column, row, x, y + row, s, 1);
}

/* Screen row y + row moves s pixels left and s pixels of bitmap row row,
 * from column, enter at its right end. */
void enter_from_right(int x, int y, BITMAP *bmp, int row, int column, int s)
{
    blit(screen, screen, x + s, y + row, x, y + row, bmp->w - s, 1);
    blit(bmp, screen, column, row, x + bmp->w - s, y + row, s, 1);
}

/* One frame of the shake: the saved background with the bitmap at
 * (ox, oy) inside it, put on the screen at (left, top). */
void shake_frame(BITMAP *bmp, BITMAP *back, BITMAP *comp, int left, int top, int ox, int oy)
{
    if (comp) {
        blit(back, comp, 0, 0, 0, 0, back->w, back->h);
        draw_sprite(comp, bmp, ox, oy);
        blit(comp, screen, 0, 0, left, top, comp->w, comp->h);
    } else {
        blit(back, screen, 0, 0, left, top, back->w, back->h);
        blit(bmp, screen, 0, 0, left + ox, top + oy, bmp->w, bmp->h);
    }
}

} // namespace

void slide_rows_interlaced(int x, int y, BITMAP *bmp, int strip_width)
{
    int w = bmp->w;
    int h = bmp->h;
    int s = trans_fit_size(strip_width, w, w);

    for (int k = 1; k <= w / s; k++) {
        for (int j = 1; j <= h / 2; j++)
            enter_from_left(x, y, bmp, 2 * j - 1, w - k * s, s);
        for (int j = 1; j <= h / 2; j++)
            enter_from_right(x, y, bmp, 2 * j - 2, (k - 1) * s, s);
        /* The bottom row of an odd height has no pair: it is even and
         * travels with the even rows. */
        if (h & 1)
            enter_from_right(x, y, bmp, h - 1, (k - 1) * s, s);
    }
    /* The strips travel along the screen itself, so what passed through
     * columns off the screen is gone. Put the picture in place once more
     * so that its visible part ends whole. */
    if (x < screen->cl || x + w > screen->cr)
        blit(bmp, screen, 0, 0, x, y, w, h);
}

void shake_bitmap(int x, int y, BITMAP *bmp, int radius, int frames, int delay_ms, int masked)
{
    int r = radius < 1 ? 0 : radius;
    int left = x - r;
    int top = y - r;

    BITMAP *back = create_bitmapm(bmp->w + 2 * r, bmp->h + 2 * r);
    blit(screen, back, left, top, 0, 0, back->w, back->h);
    BITMAP *comp = masked ? create_bitmapm(back->w, back->h) : nullptr;

    int ox = r;
    int oy = r;
    for (int f = 0; f < frames; f++) {
        if (f == frames - 1) {
            ox = r;
            oy = r;
        }
        shake_frame(bmp, back, comp, left, top, ox, oy);
        msdelay_wait(delay_ms);
        /* Without a radius there is nowhere to move to: no numbers. */
        if (r > 0) {
            ox = random_upto(2 * r - 1);
            oy = random_upto(2 * r - 1);
        }
    }

    destroy_bitmap_safe(back);
    destroy_bitmap_safe(comp);
}
