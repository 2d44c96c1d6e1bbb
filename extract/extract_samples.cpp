/*
 * extract_samples: a module's first 100 samples, each to a WAV file of its
 * own in a fixed directory, named after the module.
 */
#include "extract/extract_samples.h"

#include "extract/write_wav.h"
#include "platform/dos_names.h"
#include "platform/file_output.h"
#include "platform/module_kit.h"
#include "support/must_succeed.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

/* Where the samples go: a DOS path, whose drive is mapped to a folder of
 * the user's data directory. */
static const char OUTPUT_DIR[] = "c:\\tovik\\contrib\\yusk\\data\\";

/* At most this many characters of the module's base name begin each file
 * name, so that prefix and number fit DOS's eight characters. */
#define PREFIX_MAX 6

char *extracted_names[EXTRACTED_NAMES];

/* What a cleared entry points at; never freed. */
static char no_name[] = "";

void clear_extracted_names(void)
{
    for (int n = 0; n < EXTRACTED_NAMES; n++) {
        if (extracted_names[n] != no_name)
            free(extracted_names[n]);
        extracted_names[n] = no_name;
    }
}

/* The start of the module's base name: up to its first '.', and at most
 * PREFIX_MAX characters, letters in their own case. The extension's dot
 * is a dot too, so the base name needs no cutting of its own. */
static void name_prefix(const char *module_file, char *prefix)
{
    const char *base = dosname_final(module_file);
    int i = 0;
    while (i < PREFIX_MAX && base[i] && base[i] != '.') {
        prefix[i] = base[i];
        i++;
    }
    prefix[i] = '\0';
}

/* The output directory as a Linux path, or an error report. */
static char *output_directory(void)
{
    char *dir;
    if ((dir = dosname_host_path(OUTPUT_DIR)) == NULL) {
        printf("error:\n");
        printf("(extract_samples) (dir = dosname_host_path(OUTPUT_DIR)) == NULL\n");
        printf("OUTPUT_DIR : %s\n", OUTPUT_DIR);
        error_exit();
    }
    return dir;
}

/* Writes sample n to its file, recording the name in extracted_names. */
static void extract_one(const SAMPLE *s, const char *dir, const char *prefix, int n)
{
    long size = (long)(strlen(dir) + strlen(prefix) + sizeof("99.wav"));
    char *name = (char *)mallocm(size);
    snprintf(name, size, "%s%s%d%s", dir, prefix, n, ".wav");
    extracted_names[n] = name;
    write_wav(s, extracted_names[n]);
}

void extract_samples(char **argv)
{
    set_volume(255, -1);
    modkit_s3m_header_channels = 0;
    modkit_mod15 = -1;
    allegro_init();
    install_timer();
    /* -1 without a display, which is fine: the key wait of an error
     * report reads the console itself. */
    install_keyboard();
    fileout_size_limit_as_error();

    char prefix[PREFIX_MAX + 1];
    name_prefix(argv[1], prefix);
    clear_extracted_names();

    MODKIT_MODULE *pjgmod = modkit_load(argv[1]);
    if (pjgmod == NULL) {
        printf("error:\n");
        printf("(main) pjgmod == NULL\n");
        error_exit();
    }

    char *dir = output_directory();
    for (int n = 0; n < EXTRACTED_NAMES; n++) {
        const SAMPLE *s = modkit_sample(pjgmod, n);
        if (s == NULL || s->len == 0)
            continue;
        extract_one(s, dir, prefix, n);
    }
    free(dir);
    modkit_destroy(pjgmod);
}
