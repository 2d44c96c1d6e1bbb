/*
 * module_player: plays a MOD, S3M or XM module once through. '-' and '+'
 * step back and on through its song positions; Escape stops it.
 */
#include "platform/console_keys.h"
#include "modkit/module_kit.h"
#include "player/play_paths.h"
#include "support/key_commands.h"
#include "support/must_succeed.h"

#include <allegro.h>

#include <cstdio>

static MODKIT_MODULE *pjgmod;
static int chn_reserved;

/* The loop sleeps until a key comes or the song ends (the module kit
 * raises the work wake); this is only a safety net. */
static const int WAIT_MS = 1000;

static key_command prev_position_key = {45, modkit_prev_position}; /* '-' */
static key_command next_position_key = {43, modkit_next_position}; /* '+' */

key_command *module_keys[] = {&prev_position_key, &next_position_key, nullptr};

void quib_mod(char **argv)
{
    /* Harmless before allegro_init (the no-sound driver takes it); then
     * install_sound takes the digital volume from Allegro's configuration,
     * full when that sets none. */
    set_volume(255, -1);
    modkit_s3m_header_channels = 0;
    modkit_mod15 = -1;
    allegro_init();
    install_timer();

    pjgmod = modkit_load(argv[1]);
    if (pjgmod == NULL) {
        printf("error:\n");
        printf("(quib_mod) pjgmod == NULL\n");
        error_exit();
    }

    chn_reserved = pjgmod->channels;
    if (chn_reserved > 32)
        chn_reserved = 32;
    reserve_voices(chn_reserved, -1);
    /* Not tested: a failure shows as too few voices for install_mod. */
    install_sound(DIGI_AUTODETECT, MIDI_NONE, NULL);
    if (install_mod(chn_reserved) < 0) {
        printf("error:\n");
        printf("(quib_mod) install_mod(chn_reserved) < 0\n");
        error_exit();
    }

    modkit_play(pjgmod, 0);
    last_key = 0;
    current_key_table = module_keys;
    for (;;) {
        if (modkit_is_playing() != -1)
            break;
        poll_keys();
        if (last_key == 27)
            break;
        /* Playback runs on Allegro's threads: the loop sleeps until there
         * is something to do, so it never spins a core. */
        conkeys_wait_work(WAIT_MS);
    }

    modkit_stop();
    modkit_destroy(pjgmod);
}
