/*
 * strip_drip: the bitmap revealed from the top down in vertical strips
 * that each grow by a random number of rows per pass.
 */
#include "transitions/transitions.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ms_delay.h"
#include "support/must_succeed.h"
#include "support/stepping.h"
#include "transitions/transition_pixel.h"

void drip_strips(int x, int y, BITMAP *bmp, int delay_ms, int strip_width, int skip_zero)
{
    int w = bmp->w;
    int h = bmp->h;

    /* One counter per column, and at least one, so that a bitmap without
     * columns still gets a block. */
    int *counter = (int *)mallocm((long)sizeof(int) * (w > 0 ? w : 1));
    if (!counter) {
        fprintf(stderr, "Assertion failed at %s line %d: %s\n", "dep", 150, "counter");
        abort();
    }

    int s = trans_fit_size(strip_width, w, w);
    int n = w / s;
    for (int i = 0; i < n; i++)
        counter[i] = 1;

    int finished;
    do {
        finished = 1;
        for (int i = n - 1; i >= 0; i--) {
            /* Drawn for every strip, finished or not, so that the
             * sequence of numbers consumed depends only on the passes. */
            int g = 1 + random_upto(10);
            if (counter[i] + g > h)
                g = h - counter[i];
            /* The lowest row drawn so far, once more, then g new rows. */
            for (int r = counter[i] - 1; r <= counter[i] + g - 1; r++)
                trans_row_span(x, y, bmp, r, i * s + s - 1, i * s, skip_zero);
            counter[i] += g;
            if (counter[i] < h)
                finished = 0;
        }
        msdelay_wait(delay_ms);
    } while (!finished);

    free(counter);
}
