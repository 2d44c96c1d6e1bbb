/*
 * The interlaced slide (its blits, step by step) and the shake (its
 * frames, displacements, random numbers and memory bitmaps).
 */
#include "transitions/transitions.h"

#include "screen_recorder.h"

#include "platform/random_gen.h"
#include "support/stepping.h"

namespace {

/* A blit expected on the screen: from the screen itself ('S') or from the
 * bitmap ('B'). */
struct want_blit {
    char from;
    int sx, sy, dx, dy, w;
};

/* The blits recorded, checked against want (all one row high). */
void expect_blits(const BITMAP *bmp, const std::vector<want_blit> &want)
{
    ASSERT_EQ(rec.blits.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        const blit_event &b = rec.blits[i];
        const want_blit &e = want[i];
        SCOPED_TRACE(testing::Message() << "blit " << i);
        EXPECT_EQ(b.src, e.from == 'S' ? screen : bmp);
        EXPECT_EQ(b.sx, e.sx);
        EXPECT_EQ(b.sy, e.sy);
        EXPECT_EQ(b.dx, e.dx);
        EXPECT_EQ(b.dy, e.dy);
        EXPECT_EQ(b.w, e.w);
        EXPECT_EQ(b.h, 1);
    }
}

/* The numbers the shake should draw after rewinding: ox, oy per frame,
 * in place on the first and the last frame. Leaves the generator where
 * the shake should have left it. */
std::vector<std::pair<int, int>> shake_offsets(int radius, int frames)
{
    rndgen_rewind();
    std::vector<std::pair<int, int>> offsets;
    std::pair<int, int> next = {radius, radius};
    for (int f = 0; f < frames; f++) {
        offsets.push_back(f == frames - 1 ? std::make_pair(radius, radius) : next);
        next.first = random_upto(2 * radius - 1);
        next.second = random_upto(2 * radius - 1);
    }
    return offsets;
}

/* The generator has given exactly n numbers since it was rewound. */
void expect_numbers_used(int n)
{
    int now = rndgen_next();
    rndgen_rewind();
    for (int i = 0; i < n; i++)
        rndgen_next();
    EXPECT_EQ(now, rndgen_next()) << n << " numbers";
}

} // namespace

TEST_F(TransitionTest, SlideMovesRowsInFromBothSides)
{
    BITMAP *bmp = numbered_bitmap(4, 3);
    image before = screen_pixels();
    slide_rows_interlaced(5, 7, bmp, 2);
    /* Strips of 2, two steps; odd row 1 enters from the left, even row 0
     * and the unpaired bottom row 2 from the right. */
    expect_blits(bmp, {
                          /* step 1 */
                          {'S', 5, 8, 7, 8, 2},
                          {'B', 2, 1, 5, 8, 2},
                          {'S', 7, 7, 5, 7, 2},
                          {'B', 0, 0, 7, 7, 2},
                          {'S', 7, 9, 5, 9, 2},
                          {'B', 0, 2, 7, 9, 2},
                          /* step 2 */
                          {'S', 5, 8, 7, 8, 2},
                          {'B', 0, 1, 5, 8, 2},
                          {'S', 7, 7, 5, 7, 2},
                          {'B', 2, 0, 7, 7, 2},
                          {'S', 7, 9, 5, 9, 2},
                          {'B', 2, 2, 7, 9, 2},
                      });
    EXPECT_TRUE(rec.pauses.empty());
    EXPECT_EQ(screen_pixels(), expected_screen(before, bmp, 5, 7, 0));
    destroy_bitmap(bmp);
}

TEST_F(TransitionTest, SlideStepsByTheFittedStripWidth)
{
    static const struct {
        const char *name;
        int w, strip_width, s;
    } cases[] = {
        {"7 on 320: strips of 5", 320, 7, 5},
        {"strip width 0: strips of 1", 6, 0, 1},
        {"negative strip width: strips of 1", 6, -3, 1},
        {"strip as wide as the bitmap", 6, 6, 6},
        {"strip wider than the bitmap", 6, 50, 6},
    };
    use_screen(340, 10, BACKGROUND);
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        BITMAP *bmp = pattern_bitmap(t.w, 2);
        start_recording();
        slide_rows_interlaced(10, 3, bmp, t.strip_width);

        /* Per step: row 1 moves and takes a strip, then row 0; the moves
         * of a strip as wide as the bitmap are empty and Allegro drops
         * them. */
        std::vector<want_blit> want;
        int s = t.s;
        for (int k = 1; k <= t.w / s; k++) {
            if (s < t.w)
                want.push_back({'S', 10, 4, 10 + s, 4, t.w - s});
            want.push_back({'B', t.w - k * s, 1, 10, 4, s});
            if (s < t.w)
                want.push_back({'S', 10 + s, 3, 10, 3, t.w - s});
            want.push_back({'B', (k - 1) * s, 0, 10 + t.w - s, 3, s});
        }
        expect_blits(bmp, want);
        destroy_bitmap(bmp);
    }
}

TEST_F(TransitionTest, ShakeOfNoFramesOnlySavesTheBackground)
{
    BITMAP *bmp = pattern_bitmap(5, 4);
    pattern_screen();
    image before = screen_pixels();
    image saved = screen_area(8, 6, 9, 8);
    for (int masked = 0; masked < 2; masked++) {
        for (int frames : {0, -3}) {
            SCOPED_TRACE(testing::Message() << "masked " << masked << ", frames " << frames);
            rndgen_rewind();
            start_recording();
            shake_bitmap(10, 8, bmp, 2, frames, 5, masked);
            EXPECT_TRUE(rec.pauses.empty());
            EXPECT_TRUE(rec.blits.empty());
            EXPECT_EQ(screen_pixels(), before);
            expect_numbers_used(0);

            /* The background copy (and the composition bitmap) made and
             * freed; the copy held the screen around the bitmap. */
            ASSERT_EQ(rec.created.size(), 1u + masked);
            ASSERT_EQ(rec.destroyed.size(), 1u + masked);
            for (size_t i = 0; i < rec.created.size(); i++) {
                EXPECT_EQ(rec.created[i].w, 9);
                EXPECT_EQ(rec.created[i].h, 8);
                EXPECT_EQ(rec.destroyed[i].bmp, rec.created[i].bmp);
            }
            EXPECT_EQ(rec.destroyed[0].pixels, saved);
        }
    }
    destroy_bitmap(bmp);
}

/* Every frame shows the saved background with the bitmap at the frame's
 * offset, opaque or as a sprite; the first and the last in place; two
 * numbers drawn after every frame. */
TEST_F(TransitionTest, ShakeFramesShowTheBitmapAtItsOffsets)
{
    static const struct {
        int x, y, radius, frames, masked;
    } cases[] = {
        {10, 8, 3, 1, 0},
        {10, 8, 3, 2, 0},
        {10, 8, 3, 1, 1},
        {10, 8, 3, 2, 1},
        {10, 8, 3, 40, 0},
        {10, 8, 2, 12, 1},
        /* The saved area reaches beyond the screen's edges. */
        {-1, -2, 3, 12, 0},
        {33, 25, 4, 12, 1},
    };
    BITMAP *bmp = pattern_bitmap(7, 5);
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "at " << t.x << "," << t.y << " radius " << t.radius
                                        << ", " << t.frames << " frames, masked " << t.masked);
        use_screen(40, 30, BACKGROUND);
        pattern_screen();
        image before = screen_pixels();

        rndgen_rewind();
        start_recording(true);
        shake_bitmap(t.x, t.y, bmp, t.radius, t.frames, 6, t.masked);
        int after = rndgen_next();
        std::vector<std::pair<int, int>> offsets = shake_offsets(t.radius, t.frames);
        EXPECT_EQ(after, rndgen_next());

        expect_pauses(t.frames, 6);
        bool moved = false;
        for (size_t f = 0; f < rec.pauses.size(); f++) {
            int ox = offsets[f].first, oy = offsets[f].second;
            EXPECT_TRUE(ox >= 0 && ox <= 2 * t.radius - 1 && oy >= 0 && oy <= 2 * t.radius - 1);
            moved = moved || ox != t.radius || oy != t.radius;
            EXPECT_EQ(rec.pauses[f].screen, expected_screen(before, bmp, t.x - t.radius + ox,
                                                            t.y - t.radius + oy, t.masked))
                << "frame " << f;
        }
        EXPECT_EQ(offsets.front(), std::make_pair(t.radius, t.radius));
        EXPECT_EQ(offsets.back(), std::make_pair(t.radius, t.radius));
        if (t.frames > 10) {
            EXPECT_TRUE(moved);
        }
        /* Masked: one copy to the screen per frame; opaque: two. */
        EXPECT_EQ(rec.blits.size(), (size_t)t.frames * (t.masked ? 1 : 2));
    }
    destroy_bitmap(bmp);
}

/* Opaque frames: the background copy, then the bitmap at the offset the
 * numbers gave. */
TEST_F(TransitionTest, ShakeCopiesBackgroundThenBitmap)
{
    BITMAP *bmp = pattern_bitmap(7, 5);
    rndgen_rewind();
    shake_bitmap(10, 8, bmp, 3, 6, 1, 0);
    std::vector<std::pair<int, int>> offsets = shake_offsets(3, 6);
    ASSERT_EQ(rec.blits.size(), 12u);
    for (int f = 0; f < 6; f++) {
        const blit_event &back = rec.blits[2 * f], &front = rec.blits[2 * f + 1];
        EXPECT_NE(back.src, bmp);
        EXPECT_EQ(back.w * 100 + back.h, 13 * 100 + 11);
        EXPECT_EQ(back.dx * 100 + back.dy, 7 * 100 + 5);
        EXPECT_EQ(front.src, bmp);
        EXPECT_EQ(front.dx, 7 + offsets[f].first);
        EXPECT_EQ(front.dy, 5 + offsets[f].second);
    }
    destroy_bitmap(bmp);
}

/* With a radius below 1 there is nowhere to move: every frame in place
 * over a saved area the size of the bitmap, and no numbers drawn. */
TEST_F(TransitionTest, ShakeWithoutRadiusStaysInPlace)
{
    BITMAP *bmp = pattern_bitmap(7, 5);
    for (int radius : {0, -2}) {
        for (int masked = 0; masked < 2; masked++) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << ", masked " << masked);
            use_screen(40, 30, BACKGROUND);
            pattern_screen();
            image before = screen_pixels();
            rndgen_rewind();
            start_recording(true);
            shake_bitmap(10, 8, bmp, radius, 4, 2, masked);
            expect_numbers_used(0);
            expect_pauses(4, 2);
            for (const pause_event &p : rec.pauses)
                EXPECT_EQ(p.screen, expected_screen(before, bmp, 10, 8, masked));
            ASSERT_FALSE(rec.created.empty());
            EXPECT_EQ(rec.created[0].w, 7);
            EXPECT_EQ(rec.created[0].h, 5);
        }
    }
    destroy_bitmap(bmp);
}
