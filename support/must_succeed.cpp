/*
 * must_succeed: the error report and the wrappers that end in it.
 *
 * Every wrapper is the same three steps: make the call, test its result, and
 * on failure print the report and leave through error_exit(). Condition lines
 * are the failed test as source text, kept as one literal each so that they
 * can be found verbatim.
 */
#include "support/must_succeed.h"

#include <cstdlib>
#include <cstring>

#include <allegro.h>

#include "platform/console_keys.h"

namespace {

/* printf("%s", NULL) is undefined; the report promises "(null)". */
const char *shown(const char *s)
{
    return s ? s : "(null)";
}

} // namespace

void wait_report_key(void)
{
    /* Flush first: the text must be on the screen while the key is awaited. */
    fflush(stdout);
    if (conkeys_can_prompt())
        conkeys_getch();
}

[[noreturn]] void error_exit(void)
{
    wait_report_key();
    exit(1);
}

[[noreturn]] void file_error_exit(const char *condition, const char *label, const char *value,
                                  int err)
{
    printf("error:\n");
    printf("%s\n", condition);
    printf("%s : %s\n", label, value);
    printf("strerror(errno) : %s\n", strerror(err));
    error_exit();
}

BITMAP *create_bitmapm(int width, int height)
{
    BITMAP *apbmp;
    if (!(apbmp = create_bitmap(width, height))) {
        printf("error:\n");
        printf("(create_bitmapm) !(apbmp = create_bitmap(width, height))\n");
        printf("width : %i\n", width);
        printf("height : %i\n", height);
        error_exit();
    }
    return apbmp;
}

BITMAP *load_bitmapm(const char *filename, RGB *pal)
{
    BITMAP *apbmp;
    if (!(apbmp = load_bitmap(filename, pal))) {
        printf("error:\n");
        printf("(load_bitmapm) !(apbmp = load_bitmap(filename, pal))\n");
        printf("filename : %s\n", shown(filename));
        error_exit();
    }
    return apbmp;
}

SAMPLE *load_samplem(const char *filename)
{
    SAMPLE *psample = load_sample(filename);
    if (psample == nullptr) {
        printf("error:\n");
        printf("(load_samplem) psample == NULL\n");
        printf("filename : %s\n", shown(filename));
        error_exit();
    }
    return psample;
}

/* The report names the arguments digi_card and midi_card, as install_sound
 * calls them; here those are Allegro's globals of the drivers in use. */
int install_soundm(int digi, int midi, const char *cfg_path)
{
    if (install_sound(digi, midi, cfg_path) != 0) {
        printf("error:\n");
        printf("(install_soundm) install_sound(digi_card, midi_card, cfg_path) != 0\n");
        printf("digi_card : %i\n", digi);
        printf("midi_card : %i\n", midi);
        printf("cfg_path : %s\n", shown(cfg_path));
        error_exit();
    }
    return 0;
}

int set_gfx_modem(int card, int w, int h, int v_w, int v_h)
{
    /* Only -1 is a failure; any other result is taken as success. */
    if (set_gfx_mode(card, w, h, v_w, v_h) == -1) {
        printf("error:\n");
        printf("(set_gfx_modem) set_gfx_mode(card, w, h, v_w, v_h) == -1\n");
        printf("card : %i\n", card);
        printf("w : %i\n", w);
        printf("h : %i\n", h);
        printf("v_w : %i\n", v_w);
        printf("v_h : %i\n", v_h);
        error_exit();
    }
    return 0;
}

void *callocm(long nitems, long size)
{
    void *d = calloc((size_t)nitems, (size_t)size);
    if (d == nullptr) {
        printf("error:\n");
        printf("(callocm) d == NULL\n");
        printf("nitems : %li\n", nitems);
        printf("size : %li\n", size);
        error_exit();
    }
    return d;
}

FILE *fopenm(const char *filename, const char *mode)
{
    FILE *fp = fopen(filename, mode);
    if (!fp) {
        printf("error:\n");
        printf("(fopenm) !fp\n");
        printf("filename : %s\n", shown(filename));
        printf("mode : %s\n", shown(mode));
        error_exit();
    }
    return fp;
}

long freadm(void *ptr, long size, long n, FILE *stream)
{
    long i = (long)fread(ptr, (size_t)size, (size_t)n, stream);
    if (i != n) {
        printf("error:\n");
        printf("(freadm) i != n\n");
        printf("i : %i\n", (int)i);
        printf("ptr : %p\n", ptr);
        printf("size : %li\n", size);
        printf("n : %li\n", n);
        printf("stream : %p\n", (void *)stream);
        /* The one resource a wrapper releases itself: the stream it read. */
        fclose(stream);
        error_exit();
    }
    return i;
}

int fseekm(FILE *stream, long offset, int whence)
{
    if (fseek(stream, offset, whence) != 0) {
        printf("error:\n");
        printf("(fseekm) fseek(stream, offset, whence) != 0\n");
        printf("stream : %p\n", (void *)stream);
        printf("offset : %li\n", offset);
        printf("whence : %i\n", whence);
        error_exit();
    }
    return 0;
}

void *mallocm(long size)
{
    void *d = malloc((size_t)size);
    if (d == nullptr) {
        printf("error:\n");
        printf("(mallocm) d == NULL\n");
        printf("size : %li\n", size);
        error_exit();
    }
    return d;
}

void destroy_bitmap_safe(BITMAP *bmp)
{
    if (bmp)
        destroy_bitmap(bmp);
}
