/*
 * screen_recorder: Allegro's screen as a memory bitmap that records what
 * the transitions do to it, for the transitions' tests.
 *
 * The screen bitmap gets a copy of its vtable whose putpixel and blit
 * hooks note every call (with Allegro's arguments: a put before clipping,
 * a blit after it) and then draw as usual. The pause seam notes every
 * pause and, when asked, the screen's image at that moment. Allegro's
 * system driver hooks note the bitmaps created and destroyed.
 */
#ifndef QUIB_TESTS_TRANSITIONS_SCREEN_RECORDER_H
#define QUIB_TESTS_TRANSITIONS_SCREEN_RECORDER_H

#include <allegro.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

/* The colour the screen is filled with; the test bitmaps never hold it. */
enum { BACKGROUND = 222 };

typedef std::vector<unsigned char> image;

struct put_event {
    int x, y, colour;
};

struct blit_event {
    const BITMAP *src;
    int sx, sy, dx, dy, w, h;
};

struct pause_event {
    int ms;
    size_t puts, blits; /* how many had been made when the pause came */
    image screen;       /* only when snapshots are on */
};

struct bitmap_event {
    const BITMAP *bmp;
    int w, h;
    image pixels; /* the content when destroyed */
};

struct screen_record {
    std::vector<put_event> puts;
    std::vector<blit_event> blits;
    std::vector<pause_event> pauses;
    std::vector<bitmap_event> created, destroyed;
    bool snapshots;
};

extern screen_record rec;

/* Starts Allegro (once per process), puts a 40x30 screen filled with
 * BACKGROUND in place and records on it; TearDown puts everything back. */
class TransitionTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
};

/* use_screen: replaces the screen by a w x h one filled with fill. */
void use_screen(int w, int h, int fill);

/* pattern_screen: fills the screen with a pattern of 201..250, so that a
 *  piece of it copied from the wrong place shows. */
void pattern_screen();

/* start_recording: forgets what was recorded; snapshots on or off. */
void start_recording(bool snapshots = false);

/* numbered_bitmap: w x h (w * h < 256) with pixel (c, r) = 1 + c + r * w,
 *  so each pixel tells where it came from. */
BITMAP *numbered_bitmap(int w, int h);

/* pattern_bitmap: w x h, about a third of the pixels 0, the others 1..200. */
BITMAP *pattern_bitmap(int w, int h);

/* pixel: the value of bitmap pixel (c, r). */
int pixel(const BITMAP *bmp, int c, int r);

/* bitmap_pixels: the pixels of bmp, row by row. */
image bitmap_pixels(const BITMAP *bmp);

/* screen_pixels: the screen's pixels, row by row. */
image screen_pixels();

/* screen_area: the pixels of the w x h screen area at (x, y), row by row
 *  (which must lie on the screen). */
image screen_area(int x, int y, int w, int h);

/* puts_as_pixels: the recorded puts from index first to last (excluded)
 *  as bitmap positions (column, row) for a bitmap drawn at (x, y); fails
 *  the test when a put's colour is not that bitmap pixel's value. */
std::vector<std::pair<int, int>> puts_as_pixels(const BITMAP *bmp, int x, int y, size_t first,
                                                size_t last);

/* step_range: the indices into rec.puts of the puts of step k (the puts
 *  before pause k and after pause k - 1). */
std::pair<size_t, size_t> step_range(size_t k);

/* expect_pauses: n pauses were recorded, each of ms. */
void expect_pauses(size_t n, int ms);

/* expected_screen: before, with bitmap pixel (c, r) put at (x + c, y + r)
 *  where that is on the screen, except zero pixels when skip_zero is
 *  set. */
image expected_screen(const image &before, const BITMAP *bmp, int x, int y, int skip_zero);

#endif /* QUIB_TESTS_TRANSITIONS_SCREEN_RECORDER_H */
