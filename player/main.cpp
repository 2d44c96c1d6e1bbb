/*
 * main: quib's command line.
 *
 *   quib <file>                  plays a MIDI file, a module or a sound
 *   quib <module file> -extract  writes the module's samples to WAV files
 *   quib -h | --help | --version
 */
#include "extract/extract_samples.h"

#include "platform/console_keys.h"
#include "platform/dos_names.h"
#include "platform/terminal_system.h"
#include "player/dispatch.h"
#include "support/must_succeed.h"

#include <cstdio>
#include <cstring>

namespace {

void print_usage(void)
{
    printf("\nQUIB v0.80 - plays MIDI files, tracker modules and digitised sound\n");
    printf("usage : quib filename.[MID|MOD|S3M|VOC|WAV|XM]\n");
    printf("or to extract samples from filename.[MOD|S3M|XM]\n");
    printf("usage : quib filename.[MOD|S3M|XM] -extract\n");
}

/* The options every command-line tool answers: only these exact words,
 * so that any other argument, ./--help included, names a file. They touch
 * neither the terminal nor the sound system. -1 when argv[1] is none. */
int answer_option(const char *arg)
{
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
        print_usage();
        return 0;
    }
    if (strcmp(arg, "--version") == 0) {
        printf("quib 0.80\n");
        return 0;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        int status = answer_option(argv[1]);
        if (status >= 0)
            return fflush(stdout) == 0 ? status : 1;
    }

    conkeys_start();
    termsys_install(1);

    if (argc <= 1) {
        print_usage();
        wait_report_key();
        return 1;
    }

    if (!dosname_file_exists(argv[1])) {
        printf("error:\n");
        printf("(main) !exists(argv[1]\n");
        printf("argv[1] : %s\n", argv[1]);
        wait_report_key();
        return 1;
    }

    if (argc > 2 && strcmp(argv[2], "-extract") == 0) {
        extract_samples(argv);
        return 0;
    }

    play_path path = find_play_path(argv[1]);
    if (path)
        path(argv);
    return 0;
}
