/*
 * must_succeed: wrappers that never hand a failure back.
 *
 * Each wrapper takes the arguments of the call it wraps, returns that call's
 * result when it succeeded, and otherwise prints the error report on standard
 * output ("error:", a condition line, one line per argument), waits for one
 * key and ends the process through exit(1). Callers test nothing.
 */
#ifndef QUIB_SUPPORT_MUST_SUCCEED_H
#define QUIB_SUPPORT_MUST_SUCCEED_H

#include <cstdio>

struct BITMAP;
struct SAMPLE;
struct RGB;

/* wait_report_key:
 *  After the usage text or an error report: flushes standard output, then
 *  reads one key (blocking, no echo) when someone can see the text and
 *  answer it, that is when standard input and output are both terminals
 *  and the job is in the foreground. Otherwise returns at once. */
void wait_report_key(void);

/* error_exit:
 *  Ends an error report whose lines the caller has printed: the key wait
 *  of wait_report_key, then exit with 1. */
[[noreturn]] void error_exit(void);

/* file_error_exit:
 *  The whole report of a failed file operation: "error:", the condition
 *  line, "label : value", "strerror(errno) : " and the system's text for
 *  err, then the end of error_exit. */
[[noreturn]] void file_error_exit(const char *condition, const char *label, const char *value,
                                  int err);

BITMAP *create_bitmapm(int width, int height);
BITMAP *load_bitmapm(const char *filename, RGB *pal);
SAMPLE *load_samplem(const char *filename);
int install_soundm(int digi, int midi, const char *cfg_path);
int set_gfx_modem(int card, int w, int h, int v_w, int v_h);
void *callocm(long nitems, long size);
FILE *fopenm(const char *filename, const char *mode);
long freadm(void *ptr, long size, long n, FILE *stream);
int fseekm(FILE *stream, long offset, int whence);
void *mallocm(long size);

/* destroy_bitmap_safe: destroy_bitmap for a bitmap that may be null. */
void destroy_bitmap_safe(BITMAP *bmp);

#endif /* QUIB_SUPPORT_MUST_SUCCEED_H */
