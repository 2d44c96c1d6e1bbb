/*
 * quib_transitions_demo: shows every screen transition in a 320x200 window.
 *
 * Not part of quib. Needs an X display: without one it prints a line on
 * standard error and ends with status 1. Two generated pictures take turns
 * (a sunset with rings and the word "quib", and a tiled backdrop), each
 * transition bringing one in over the other; the show ends with the
 * picture exactly on the screen, holds it, and ends with status 0.
 *
 *   quib_transitions_demo [--delay MS] [--hold MS] [--snap N]
 *                         [--save-pictures DIR] [--help]
 *
 *   --delay MS   pause MS milliseconds after every step (default: each
 *                transition's own pace, a second or two per transition)
 *   --hold MS    keep the last picture MS milliseconds (default 3000)
 *   --snap N     stop after every Nth pause of a transition (N = 0: never)
 *                and after every transition: flush the window to the X
 *                server, print "snap NAME STEP" or "snap NAME end" and wait
 *                for a line on standard input. For tests and screenshots.
 *   --save-pictures DIR
 *                write DIR/picture.bmp and DIR/backdrop.bmp (8-bit, with the
 *                palette) before the show
 *
 * Standard output gets "transition NAME PICTURE [skip_zero|masked]" as each
 * transition starts: the function, which picture it brings in, and whether
 * colour 0 of that picture lets the screen behind show through.
 *
 * Escape or the window's close button skips the rest: the transition under
 * way cannot be cut short, so it finishes without pauses, and no other
 * follows. During the hold any key ends the program.
 */
#include "platform/ms_delay.h"

#include "platform/terminal_system.h"
#include "transitions/transitions.h"

#include <allegro.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char PROGRAM[] = "quib_transitions_demo";
const int WIDTH = 320;
const int HEIGHT = 200;
const int SHAKE_FRAMES = 40;

/* Palette ranges: 0 black, 1-63 sky, 64-127 rings, 128-254 two backdrop
 * ramps of 63 and 64 entries, 255 white. */
const int SKY = 1;

const int RINGS = 64;
const int TILES_A = 128;
const int TILES_B = 191;
const int WHITE = 255;

struct demo_options {
    int delay_ms; /* below 0: each transition's own pace */
    int hold_ms;
    int snap_every; /* below 0: no snaps; 0: ends of transitions only */
    const char *save_dir;
};

typedef void (*sweep_fn)(int x, int y, BITMAP *bmp, int delay_ms, int skip_zero);
typedef void (*play_fn)(BITMAP *bmp, int delay_ms, int size, int see_through);

enum { PICTURE, BACKDROP };

/* One transition of the show. see_through is skip_zero, or masked for the
 * shake; size is the cell size, strip width or shake radius. */
struct show_step {
    const char *name;
    sweep_fn sweep;
    play_fn play;
    int which;
    int see_through;
    int pace_ms;
    int size;
};

void play_spiral_in(BITMAP *bmp, int delay_ms, int size, int see_through)
{
    spiral_cells_in(0, 0, bmp, size, delay_ms, see_through);
}

void play_spiral_out(BITMAP *bmp, int delay_ms, int size, int see_through)
{
    spiral_cells_out(0, 0, bmp, size, delay_ms, see_through);
}

void play_drip(BITMAP *bmp, int delay_ms, int size, int see_through)
{
    drip_strips(0, 0, bmp, delay_ms, size, see_through);
}

void play_slide(BITMAP *bmp, int, int size, int)
{
    slide_rows_interlaced(0, 0, bmp, size);
}

void play_shake(BITMAP *bmp, int delay_ms, int size, int see_through)
{
    shake_bitmap(0, 0, bmp, size, SHAKE_FRAMES, delay_ms, see_through);
}

/* Paces give each transition a second or two: 200 rows, 320 columns, half
 * as many two-sided steps, 80 spiral steps of 8-pixel cells, some 40 drip
 * passes. The slide never pauses; strips of 1 make it as slow as it gets.
 * The last step must bring the picture in whole (not see-through), so the
 * show ends on exactly the picture. */
const show_step SHOW[] = {
    {"sweep_rows_down", sweep_rows_down, nullptr, PICTURE, 0, 7, 0},
    {"sweep_rows_up", sweep_rows_up, nullptr, BACKDROP, 0, 7, 0},
    {"sweep_columns_right", sweep_columns_right, nullptr, PICTURE, 1, 5, 0},
    {"sweep_columns_left", sweep_columns_left, nullptr, BACKDROP, 0, 5, 0},
    {"sweep_columns_out", sweep_columns_out, nullptr, PICTURE, 0, 10, 0},
    {"sweep_columns_in", sweep_columns_in, nullptr, BACKDROP, 0, 10, 0},
    {"sweep_rows_out", sweep_rows_out, nullptr, PICTURE, 0, 15, 0},
    {"sweep_rows_in", sweep_rows_in, nullptr, BACKDROP, 0, 15, 0},
    {"sweep_columns_interlaced", sweep_columns_interlaced, nullptr, PICTURE, 0, 5, 0},
    {"spiral_cells_in", nullptr, play_spiral_in, BACKDROP, 0, 20, 8},
    {"spiral_cells_out", nullptr, play_spiral_out, PICTURE, 1, 20, 8},
    {"drip_strips", nullptr, play_drip, BACKDROP, 0, 40, 4},
    {"shake_bitmap", nullptr, play_shake, BACKDROP, 0, 40, 6},
    {"shake_bitmap", nullptr, play_shake, PICTURE, 1, 40, 6},
    {"slide_rows_interlaced", nullptr, play_slide, PICTURE, 0, 0, 1},
};

const int SHOW_LENGTH = sizeof(SHOW) / sizeof(SHOW[0]);

/* Set from Allegro's X event thread. */
std::atomic<bool> close_clicked(false);

/* The show's state as the pause hook sees it. */
bool skipping;

int snap_every = -1;
const char *step_name = "";
int step_pauses;

void on_close_button(void)
{
    close_clicked = true;
}

bool quit_asked(void)
{
    return close_clicked || key[KEY_ESC];
}

void fail(const char *reason, const char *detail)
{
    if (detail && *detail)
        fprintf(stderr, "%s: %s: %s\n", PROGRAM, reason, detail);
    else
        fprintf(stderr, "%s: %s\n", PROGRAM, reason);
    exit(1);
}

/* Lets the caller look at the window in a known state. The X driver sends
 * drawn lines to the server without waiting; vsync makes it wait until the
 * server has them, so a capture taken now shows them all. */
void snap(const char *step)
{
    vsync();
    printf("snap %s %s\n", step_name, step);
    fflush(stdout);
    char reply[64];
    if (!fgets(reply, sizeof reply, stdin))
        snap_every = -1; /* nobody answers: run on */
}

/* Stands in for the transitions' millisecond wait. */
void show_pause(int ms)
{
    step_pauses++;
    if (!skipping && quit_asked())
        skipping = true;
    if (skipping)
        return;
    if (snap_every > 0 && step_pauses % snap_every == 0) {
        char step[16];
        snprintf(step, sizeof step, "%d", step_pauses);
        snap(step);
    }
    if (ms > 0)
        rest(ms);
}

int parse_count(const char *option, const char *text)
{
    char *end;
    long value = text ? strtol(text, &end, 10) : -1;
    if (!text || *end || end == text || value < 0 || value > 1000000) {
        fprintf(stderr, "%s: %s needs a whole number from 0 to 1000000\n", PROGRAM, option);
        exit(2);
    }
    return (int)value;
}

void print_usage(FILE *to)
{
    fprintf(to,
            "usage: %s [--delay MS] [--hold MS] [--snap N] [--save-pictures DIR]\n"
            "Shows every screen transition in a 320x200 window (needs an X display).\n"
            "  --delay MS    pause after every step (default: a second or two per transition)\n"
            "  --hold MS     keep the last picture this long (default 3000); a key ends it\n"
            "  --snap N      after every Nth pause (0: none) and after every transition\n"
            "                print \"snap NAME STEP\" or \"snap NAME end\" and wait for a line\n"
            "  --save-pictures DIR  write DIR/picture.bmp and DIR/backdrop.bmp first\n"
            "Escape or closing the window skips the rest of the show.\n",
            PROGRAM);
}

void parse_options(int argc, char **argv, demo_options *opt)
{
    opt->delay_ms = -1;
    opt->hold_ms = 3000;
    opt->snap_every = -1;
    opt->save_dir = nullptr;
    /* Every option but --help takes a value: two arguments a step. */
    for (int i = 1; i < argc; i += 2) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--help") == 0) {
            print_usage(stdout);
            exit(0);
        } else if (strcmp(arg, "--delay") == 0) {
            opt->delay_ms = parse_count(arg, value);
        } else if (strcmp(arg, "--hold") == 0) {
            opt->hold_ms = parse_count(arg, value);
        } else if (strcmp(arg, "--snap") == 0) {
            opt->snap_every = parse_count(arg, value);
        } else if (strcmp(arg, "--save-pictures") == 0 && value) {
            opt->save_dir = value;
        } else {
            print_usage(stderr);
            exit(2);
        }
    }
}

/* X-Windows when a display answers, else our terminal driver, which has
 * no graphics: that is the one case to tell apart before touching more. */
void open_window(void)
{
    termsys_install(0);
    if (allegro_init() != 0)
        fail("cannot start Allegro", allegro_error);
    if (system_driver->id != SYSTEM_XWINDOWS)
        fail("no X display", nullptr);
    if (install_timer() != 0)
        fail("cannot install the timer", allegro_error);
    if (install_keyboard() != 0)
        fail("cannot install the keyboard", allegro_error);
    set_color_depth(8);
    set_window_title("quib transitions demo");
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WIDTH, HEIGHT, 0, 0) != 0)
        fail("cannot open a 320x200 window", allegro_error);
    set_close_button_callback(on_close_button);
}

/* Fills count entries from first with a straight ramp between two 6-bit
 * colours. */
void ramp(PALETTE pal, int first, int count, RGB from, RGB to)
{
    for (int i = 0; i < count; i++) {
        int d = count > 1 ? count - 1 : 1;
        pal[first + i].r = from.r + (to.r - from.r) * i / d;
        pal[first + i].g = from.g + (to.g - from.g) * i / d;
        pal[first + i].b = from.b + (to.b - from.b) * i / d;
    }
}

void make_palette(PALETTE pal)
{
    RGB black = {0, 0, 0, 0};
    RGB white = {63, 63, 63, 0};
    pal[0] = black;
    ramp(pal, SKY, RINGS - SKY, {4, 3, 20, 0}, {63, 38, 10, 0});
    ramp(pal, RINGS, TILES_A - RINGS, {8, 52, 56, 0}, {60, 16, 48, 0});
    ramp(pal, TILES_A, TILES_B - TILES_A, {4, 20, 8, 0}, {36, 60, 16, 0});
    ramp(pal, TILES_B, WHITE - TILES_B, {6, 12, 30, 0}, {20, 54, 60, 0});
    pal[WHITE] = white;
}

/* The word in the 8x8 font, each dot drawn as a scale x scale block, with a
 * shadow of colour 0 so that see-through transitions have a shape to show. */
void draw_big_word(BITMAP *bmp, const char *word, int x, int y, int scale)
{
    int w = text_length(font, word);
    int h = text_height(font);
    BITMAP *small = create_bitmap(w, h);
    if (!small)
        fail("out of memory", nullptr);
    clear_to_color(small, 0);
    textout_ex(small, font, word, 0, 0, 1, -1);
    const int shadow = scale / 2 + 1;
    for (int pass = 0; pass < 2; pass++) {
        int off = pass == 0 ? shadow : 0;
        int colour = pass == 0 ? 0 : WHITE;
        for (int py = 0; py < h * scale; py++)
            for (int px = 0; px < w * scale; px++)
                if (getpixel(small, px / scale, py / scale))
                    putpixel(bmp, x + px + off, y + py + off, colour);
    }
    destroy_bitmap(small);
}

/* A sunset, rings with black gaps around the middle, and the word "quib". */
void draw_picture(BITMAP *bmp)
{
    const int sky_colours = RINGS - SKY;
    const int ring_colours = TILES_A - RINGS;
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            int colour = SKY + y * sky_colours / HEIGHT;
            int d = (int)std::hypot(x - WIDTH / 2, y - HEIGHT / 2);
            if (d < 96)
                colour = d % 8 < 6 ? RINGS + d * ring_colours / 96 : 0;
            bmp->line[y][x] = (unsigned char)colour;
        }
    }
    draw_big_word(bmp, "quib", 32, 64, 8);
}

/* Tiles of 20 pixels with diagonal shading, in two alternating ramps,
 * divided by black grout. */
void draw_backdrop(BITMAP *bmp)
{
    const int tile = 20;
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            int tx = x % tile, ty = y % tile;
            int colour = 0;
            if (tx != 0 && ty != 0) {
                int base = (x / tile + y / tile) % 2 ? TILES_B : TILES_A;
                colour = base + (tx + ty) * 62 / (2 * tile - 2);
            }
            bmp->line[y][x] = (unsigned char)colour;
        }
    }
}

BITMAP *new_picture(void (*draw)(BITMAP *))
{
    BITMAP *bmp = create_bitmap(WIDTH, HEIGHT);
    if (!bmp)
        fail("out of memory", nullptr);
    draw(bmp);
    return bmp;
}

void save_picture(const char *dir, const char *name, BITMAP *bmp, PALETTE pal)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    if (save_bitmap(path, bmp, pal) != 0)
        fail("cannot write", path);
}

/* Runs the show; returns early when the viewer asked to quit. */
void run_show(BITMAP *pictures[2], int delay_ms)
{
    for (int i = 0; i < SHOW_LENGTH && !skipping; i++) {
        const show_step &s = SHOW[i];
        const char *mode = !s.see_through ? "" : s.play == play_shake ? " masked" : " skip_zero";
        printf("transition %s %s%s\n", s.name, s.which == PICTURE ? "picture" : "backdrop", mode);
        fflush(stdout);
        step_name = s.name;
        step_pauses = 0;
        int delay = delay_ms >= 0 ? delay_ms : s.pace_ms;
        BITMAP *bmp = pictures[s.which];
        if (s.sweep)
            s.sweep(0, 0, bmp, delay, s.see_through);
        else
            s.play(bmp, delay, s.size, s.see_through);
        if (!skipping && quit_asked())
            skipping = true;
        if (!skipping && snap_every >= 0)
            snap("end");
    }
}

void hold(int ms)
{
    clear_keybuf();
    for (int waited = 0; waited < ms && !skipping; waited += 10) {
        if (keypressed() || close_clicked)
            break;
        rest(10);
    }
}

} // namespace

int main(int argc, char **argv)
{
    demo_options opt;
    parse_options(argc, argv, &opt);
    open_window();

    PALETTE pal;
    make_palette(pal);
    BITMAP *pictures[2];
    pictures[PICTURE] = new_picture(draw_picture);
    pictures[BACKDROP] = new_picture(draw_backdrop);
    if (opt.save_dir) {
        save_picture(opt.save_dir, "picture.bmp", pictures[PICTURE], pal);
        save_picture(opt.save_dir, "backdrop.bmp", pictures[BACKDROP], pal);
    }

    set_palette(pal);
    clear_to_color(screen, 0);
    snap_every = opt.snap_every;
    msdelay_set_hook(show_pause);
    run_show(pictures, opt.delay_ms);
    msdelay_set_hook(nullptr);
    hold(opt.hold_ms);

    destroy_bitmap(pictures[PICTURE]);
    destroy_bitmap(pictures[BACKDROP]);
    return 0;
}
