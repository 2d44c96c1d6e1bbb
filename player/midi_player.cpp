/*
 * midi_player: plays a standard MIDI file in a loop until any key.
 *
 * Allegro's MIDI player runs on its timer thread; this path only starts it
 * and then sleeps in the key wait. When no key can ever come (standard
 * input at its end), the song plays once through instead.
 */
#include "platform/console_keys.h"

#include "platform/driver_queue.h"
#include "platform/terminal_system.h"
#include "platform/work_wake.h"
#include "player/midi_check.h"
#include "player/play_paths.h"
#include "support/must_succeed.h"

#include <allegro.h>

#include <cstdio>

namespace {

/* The end of the song is looked for when the sound thread's watch sees
 * it, and at the latest this often. */
const int SONG_END_POLL_MS = 200;

/* The watch's own record of the position, kept by the sound thread. */
long watched_pos;

/* True once the song has stopped, or has gone back to its start: after
 * the last event the looping player begins again at position 0. */
bool song_over(long *last_pos)
{
    long pos = midi_pos;
    bool over = pos < 0 || pos < *last_pos;
    *last_pos = pos;
    return over;
}

int song_turned(void)
{
    return song_over(&watched_pos);
}

/* Waits until the song now playing ends (or, looping, comes round to its
 * start), then until its last notes have left the sound driver. */
void finish_song(void)
{
    long last_pos = midi_pos;
    watched_pos = last_pos;
    workwake_watch(song_turned);
    while (!song_over(&last_pos))
        workwake_wait(SONG_END_POLL_MS);
    workwake_watch(nullptr);
    stop_midi();
    drvqueue_drain();
}

} // namespace

void quib_midi(char **argv)
{
    allegro_init();
    install_timer();
    /* A file Allegro's loader or player would trip over is refused like
     * one it cannot load. */
    MIDI *pmidi = midi_file_safe(argv[1]) ? load_midi(argv[1]) : nullptr;
    if (pmidi == nullptr) {
        printf("error:\n");
        printf("(quib_midi) pmidi == NULL\n");
        printf("filename : %s\n", argv[1]);
        error_exit();
    }
    termsys_use_own_patches();
    install_soundm(-1, -1, nullptr);
    set_volume(255, 255);

    /* With no key to come the song plays once; when input ends while it
     * loops, the round in progress is the last. */
    bool once = conkeys_eof();
    play_midi(pmidi, once ? FALSE : TRUE);
    if (!once && conkeys_wait_key())
        conkeys_getch();
    else
        finish_song();
    destroy_midi(pmidi);
}
