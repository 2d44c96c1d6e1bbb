/*
 * extract_samples: a module's first 100 samples, each to a WAV file of its
 * own in a fixed directory, named after the module.
 */
#include "extract/extract_samples.h"

#include "modkit/module_start.h"
#include "extract/write_wav.h"
#include "modkit/module_kit.h"
#include "platform/dos_names.h"
#include "platform/file_output.h"
#include "support/must_succeed.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* Where the samples go: a DOS path, whose drive is mapped to a folder of
 * the user's data directory. */
const char OUTPUT_DIR[] = "c:\\tovik\\contrib\\yusk\\data\\";

/* At most this many characters of the module's base name begin each file
 * name, so that prefix and number fit DOS's eight characters. */
#define PREFIX_MAX 6

/* What a cleared entry points at; never freed. */
char no_name[] = "";

/* Nonzero when s is well-formed UTF-8: no stray or missing continuation
 * bytes, no overlong forms, surrogates or values past U+10FFFF. */
int utf8_valid(const unsigned char *s)
{
    while (*s) {
        unsigned c = *s;
        int more;
        unsigned least;
        if (c < 0x80) {
            s++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, least = 0x80, c &= 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, least = 0x800, c &= 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, least = 0x10000, c &= 0x07;
        } else {
            return 0;
        }
        for (int i = 1; i <= more; i++) {
            if ((s[i] & 0xC0) != 0x80)
                return 0;
            c = (c << 6) | (s[i] & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
        s += more + 1;
    }
    return 1;
}

/* Bytes of the UTF-8 character that begins with lead, in a valid text. */
int utf8_bytes(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

/* The start of the module's base name: up to its first '.', and at most
 * PREFIX_MAX characters, letters in their own case. The extension's dot
 * is a dot too, so the base name needs no cutting of its own. A name in
 * UTF-8 is cut between characters, any other between bytes. */
void name_prefix(const char *module_file, char *prefix)
{
    const unsigned char *base = (const unsigned char *)dosname_final(module_file);
    int by_character = utf8_valid(base);
    int n = 0;
    for (int chars = 0; chars < PREFIX_MAX && base[n] && base[n] != '.'; chars++)
        n += by_character ? utf8_bytes(base[n]) : 1;
    memcpy(prefix, base, (size_t)n);
    prefix[n] = '\0';
}

/* The output directory as a Linux path, or an error report. It is made,
 * with its parents, when the first module is extracted. */
char *output_directory(void)
{
    char *dir;
    if ((dir = dosname_host_path(OUTPUT_DIR)) == nullptr) {
        printf("error:\n");
        printf("(extract_samples) (dir = dosname_host_path(OUTPUT_DIR)) == NULL\n");
        printf("OUTPUT_DIR : %s\n", OUTPUT_DIR);
        error_exit();
    }
    return dir;
}

/* Writes sample n to its file, recording the name in extracted_names. */
void extract_one(const SAMPLE *s, const char *dir, const char *prefix, int n)
{
    long size = (long)(strlen(dir) + strlen(prefix) + sizeof("99.wav"));
    char *name = (char *)mallocm(size);
    snprintf(name, size, "%s%s%d%s", dir, prefix, n, ".wav");
    extracted_names[n] = name;
    write_wav(s, extracted_names[n]);
}

} // namespace

char *extracted_names[EXTRACTED_NAMES];

void clear_extracted_names(void)
{
    for (int n = 0; n < EXTRACTED_NAMES; n++) {
        if (extracted_names[n] != no_name)
            free(extracted_names[n]);
        extracted_names[n] = no_name;
    }
}

void extract_samples(char **argv)
{
    module_start_allegro();
    /* -1 without a display, which is fine: the key wait of an error
     * report reads the console itself. */
    install_keyboard();
    fileout_size_limit_as_error();

    char prefix[4 * PREFIX_MAX + 1]; /* UTF-8: up to 4 bytes a character */
    name_prefix(argv[1], prefix);
    clear_extracted_names();

    MODKIT_MODULE *pjgmod = modkit_load(argv[1]);
    if (pjgmod == nullptr) {
        printf("error:\n");
        printf("(main) pjgmod == NULL\n");
        error_exit();
    }

    char *dir = output_directory();
    if (fileout_make_dirs(dir) != 0)
        file_error_exit("(extract_samples) fileout_make_dirs(dir) != 0", "dir", dir, errno);
    for (int n = 0; n < EXTRACTED_NAMES; n++) {
        const SAMPLE *s = modkit_sample(pjgmod, n);
        if (s == nullptr || s->len == 0)
            continue;
        extract_one(s, dir, prefix, n);
    }
    free(dir);
    modkit_destroy(pjgmod);
}
