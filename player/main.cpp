/*
 * main: quib's command line.
 *
 *   quib <file>                  plays a MIDI file, a module or a sound
 *   quib <module file> -extract  writes the module's samples to WAV files
 */
#include "extract/extract_samples.h"
#include "platform/console_keys.h"
#include "platform/dos_names.h"
#include "platform/terminal_system.h"
#include "player/dispatch.h"

#include <cstdio>
#include <cstring>

/* Blocking key read after the usage text or a report; the key is dropped. */
static void wait_key(void)
{
    fflush(stdout);
    conkeys_getch();
}

int main(int argc, char **argv)
{
    conkeys_start();
    termsys_install(1);

    if (argc <= 1) {
        printf("\nQUIB v0.80 - plays MIDI files, tracker modules and digitised sound\n");
        printf("usage : quib filename.[MID|MOD|S3M|VOC|WAV|XM]\n");
        printf("or to extract samples from filename.[MOD|S3M|XM]\n");
        printf("usage : quib filename.[MOD|S3M|XM] -extract\n");
        wait_key();
        return 1;
    }

    if (!dosname_file_exists(argv[1])) {
        printf("error:\n");
        printf("(main) !exists(argv[1]\n");
        printf("argv[1] : %s\n", argv[1]);
        wait_key();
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
