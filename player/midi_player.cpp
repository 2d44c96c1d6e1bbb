/*
 * midi_player: plays a standard MIDI file in a loop until any key.
 *
 * Allegro's MIDI player runs on its timer thread; this path only starts it
 * and then sleeps in the blocking key read.
 */
#include "platform/console_keys.h"
#include "player/midi_check.h"
#include "player/play_paths.h"
#include "support/must_succeed.h"

#include <allegro.h>

void quib_midi(char **argv)
{
    allegro_init();
    install_timer();
    /* Not tested: a file that is no MIDI file plays as silence. So does
     * one that Allegro's loader or player would trip over. */
    MIDI *pmidi = midi_file_safe(argv[1]) ? load_midi(argv[1]) : NULL;
    install_soundm(-1, -1, nullptr);
    set_volume(255, 255);
    play_midi(pmidi, TRUE);
    conkeys_getch();
    destroy_midi(pmidi);
}
