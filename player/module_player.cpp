/*
 * module_player: plays a MOD, S3M or XM module once through. '-' and '+'
 * step back and on through its song positions; Escape stops it.
 */
#include "modkit/module_start.h"

#include "modkit/module_kit.h"
#include "player/play_paths.h"
#include "support/key_commands.h"
#include "support/key_loop.h"
#include "support/must_succeed.h"

#include <allegro.h>

#include <cstdio>

namespace {

MODKIT_MODULE *pjgmod;
int chn_reserved;

/* The loop sleeps until a key comes or the song ends (the module kit
 * raises the work wake); this is only a safety net. */
const int WAIT_MS = 1000;

key_command prev_position_key = {KEYCODE_MINUS, modkit_prev_position};
key_command next_position_key = {KEYCODE_PLUS, modkit_next_position};

int still_playing(void *)
{
    return modkit_is_playing() == -1;
}

int wait_ms(void *)
{
    return WAIT_MS;
}

} // namespace

key_command *module_keys[] = {&prev_position_key, &next_position_key, nullptr};

void quib_mod(char **argv)
{
    module_start_allegro();

    pjgmod = modkit_load(argv[1]);
    if (pjgmod == nullptr) {
        printf("error:\n");
        printf("(quib_mod) pjgmod == NULL\n");
        error_exit();
    }

    chn_reserved = pjgmod->channels;
    if (chn_reserved > 32)
        chn_reserved = 32;
    reserve_voices(chn_reserved, -1);
    /* Not tested: a failure shows as too few voices for install_mod. */
    install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
    if (install_mod(chn_reserved) < 0) {
        printf("error:\n");
        printf("(quib_mod) install_mod(chn_reserved) < 0\n");
        error_exit();
    }

    modkit_play(pjgmod, 0);
    use_key_table(module_keys);
    /* Playback runs on Allegro's threads: the loop only takes keys. */
    key_loop loop = {still_playing, wait_ms, nullptr};
    run_key_loop(&loop);

    modkit_stop();
    modkit_destroy(pjgmod);
}
