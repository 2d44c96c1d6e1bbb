/*
 * screen_recorder: the recording screen, the pause seam and the bitmap
 * makers shared by the transitions' tests.
 */
#include "screen_recorder.h"

#include <cerrno>
#include <cstdlib>

#include "platform/ms_delay.h"
#include "tests/unit/test_support.h"

namespace {

// The vtable that Allegro gave the screen bitmap. The note hooks draw through it, and drop_screen
// puts it back before destroying the bitmap.
const GFX_VTABLE *plain;
// A copy of plain with four hooks replaced. It lives for the whole run because the screen bitmap
// points at it.
GFX_VTABLE recording;
BITMAP *fake_screen;
BITMAP *saved_screen;
// The system driver's hooks as they were before SetUp replaced them; TearDown stores them back.
void (*saved_created)(BITMAP *bmp);
int (*saved_destroy)(BITMAP *bmp);

void note_put(BITMAP *bmp, int x, int y, int colour)
{
    rec.puts.push_back({x, y, colour});
    // The put is noted before drawing, with the coordinates as passed, so a put that clipping
    // drops still appears in rec.puts.
    plain->putpixel(bmp, x, y, colour);
}

void note_blit(BITMAP *src, int sx, int sy, int dx, int dy, int w, int h)
{
    // Only records. The three callers below do the drawing themselves.
    rec.blits.push_back({src, sx, sy, dx, dy, w, h});
}

void note_blit_to_self(BITMAP *src, BITMAP *dest, int sx, int sy, int dx, int dy, int w, int h)
{
    note_blit(src, sx, sy, dx, dy, w, h);
    plain->blit_to_self(src, dest, sx, sy, dx, dy, w, h);
}

void note_blit_forward(BITMAP *src, BITMAP *dest, int sx, int sy, int dx, int dy, int w, int h)
{
    note_blit(src, sx, sy, dx, dy, w, h);
    plain->blit_to_self_forward(src, dest, sx, sy, dx, dy, w, h);
}

void note_blit_backward(BITMAP *src, BITMAP *dest, int sx, int sy, int dx, int dy, int w, int h)
{
    note_blit(src, sx, sy, dx, dy, w, h);
    plain->blit_to_self_backward(src, dest, sx, sy, dx, dy, w, h);
}

void note_pause(int ms)
{
    // Stores how many puts and blits came before this pause; step_range splits the puts into steps
    // by these counts.
    rec.pauses.push_back({ms, rec.puts.size(), rec.blits.size(), {}});
    if (rec.snapshots)
        rec.pauses.back().screen = screen_pixels();
}

void note_created(BITMAP *bmp)
{
    rec.created.push_back({bmp, bmp->w, bmp->h, {}});
}

/* Lets Allegro go on and free it (0). */
int note_destroyed(BITMAP *bmp)
{
    // The pixels are copied now, while the bitmap still holds them.
    rec.destroyed.push_back({bmp, bmp->w, bmp->h, bitmap_pixels(bmp)});
    return 0;
}

void start_allegro()
{
    // Allegro is started once per process. If the ASSERT fails it returns early and leaves started
    // false, so the next test tries again.
    static bool started = false;
    if (started)
        return;
    ASSERT_EQ(start_bare_allegro(), 0);
    set_color_depth(8);
    started = true;
}

void drop_screen()
{
    if (!fake_screen)
        return;
    // The plain vtable goes back first, so that destroy_bitmap runs with Allegro's own hooks.
    fake_screen->vtable = const_cast<GFX_VTABLE *>(plain);
    destroy_bitmap(fake_screen);
    fake_screen = nullptr;
}

} // namespace

screen_record rec;

void use_screen(int w, int h, int fill)
{
    drop_screen();
    fake_screen = create_bitmap(w, h);
    ASSERT_NE(fake_screen, nullptr);
    clear_to_color(fake_screen, fill);
    // plain must be read from the fresh bitmap before its vtable pointer is replaced below.
    plain = fake_screen->vtable;
    recording = *plain;
    recording.putpixel = note_put;
    recording.blit_to_self = note_blit_to_self;
    recording.blit_to_self_forward = note_blit_forward;
    recording.blit_to_self_backward = note_blit_backward;
    fake_screen->vtable = &recording;
    screen = fake_screen;
}

void TransitionTest::SetUp()
{
    start_allegro();
    // Saved before use_screen replaces the global screen, so TearDown can restore it.
    saved_screen = screen;
    use_screen(40, 30, BACKGROUND);
    msdelay_set_hook(note_pause);
    saved_created = system_driver->created_bitmap;
    saved_destroy = system_driver->destroy_bitmap;
    system_driver->created_bitmap = note_created;
    system_driver->destroy_bitmap = note_destroyed;
    start_recording();
}

void TransitionTest::TearDown()
{
    system_driver->created_bitmap = saved_created;
    system_driver->destroy_bitmap = saved_destroy;
    msdelay_set_hook(nullptr);
    drop_screen();
    screen = saved_screen;
    // Clears the record so nothing carries over into the next test.
    rec = screen_record();
}

void pattern_screen()
{
    for (int r = 0; r < screen->h; r++)
        for (int c = 0; c < screen->w; c++)
            screen->line[r][c] = (unsigned char)(201 + (c + 3 * r) % 50);
}

void start_recording(bool snapshots)
{
    rec = screen_record();
    rec.snapshots = snapshots;
}

BITMAP *numbered_bitmap(int w, int h)
{
    BITMAP *bmp = create_bitmap(w, h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            bmp->line[r][c] = (unsigned char)(1 + c + r * w);
    return bmp;
}

BITMAP *pattern_bitmap(int w, int h)
{
    BITMAP *bmp = create_bitmap(w, h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            // Roughly a third of the pixels land on 0, which the skip_zero cases need. The others
            // come out as 1 to 200, never BACKGROUND.
            bool zero = (c * 3 + r * 5) % 7 < 2 || (c + r) % 5 == 0;
            bmp->line[r][c] = zero ? 0 : (unsigned char)(1 + (c * 7 + r * 13 + c * r * 3) % 200);
        }
    return bmp;
}

int pixel(const BITMAP *bmp, int c, int r)
{
    return bmp->line[r][c];
}

image bitmap_pixels(const BITMAP *bmp)
{
    image pixels;
    for (int r = 0; r < bmp->h; r++)
        pixels.insert(pixels.end(), bmp->line[r], bmp->line[r] + bmp->w);
    return pixels;
}

image screen_pixels()
{
    return bitmap_pixels(screen);
}

image screen_area(int x, int y, int w, int h)
{
    image pixels;
    for (int r = y; r < y + h; r++)
        pixels.insert(pixels.end(), screen->line[r] + x, screen->line[r] + x + w);
    return pixels;
}

std::vector<std::pair<int, int>> puts_as_pixels(const BITMAP *bmp, int x, int y, size_t first,
                                                size_t last)
{
    std::vector<std::pair<int, int>> pixels;
    for (size_t i = first; i < last; i++) {
        const put_event &p = rec.puts[i];
        int c = p.x - x, r = p.y - y;
        // A put off the bitmap counts as a failure and is left out of the result, so later
        // positions still line up.
        if (c < 0 || c >= bmp->w || r < 0 || r >= bmp->h) {
            ADD_FAILURE() << "put " << i << " at (" << p.x << ", " << p.y << ") is off the bitmap";
            continue;
        }
        EXPECT_EQ(p.colour, pixel(bmp, c, r))
            << "put " << i << " of pixel (" << c << ", " << r << ")";
        pixels.push_back({c, r});
    }
    return pixels;
}

std::pair<size_t, size_t> step_range(size_t k)
{
    // For example, with pauses recorded after 3 and 7 puts, step 1 is [3, 7).
    size_t first = k == 0 ? 0 : rec.pauses.at(k - 1).puts;
    return {first, rec.pauses.at(k).puts};
}

void expect_pauses(size_t n, int ms)
{
    EXPECT_EQ(rec.pauses.size(), n);
    for (const pause_event &p : rec.pauses)
        EXPECT_EQ(p.ms, ms);
}

image expected_screen(const image &before, const BITMAP *bmp, int x, int y, int skip_zero)
{
    image want = before;
    for (int r = 0; r < bmp->h; r++)
        for (int c = 0; c < bmp->w; c++) {
            int sx = x + c, sy = y + r;
            // Pixels off the screen are skipped, just as clipping drops them from the real
            // drawing.
            if (sx < 0 || sx >= screen->w || sy < 0 || sy >= screen->h)
                continue;
            if (pixel(bmp, c, r) != 0 || !skip_zero)
                want[sy * screen->w + sx] = (unsigned char)pixel(bmp, c, r);
        }
    return want;
}
