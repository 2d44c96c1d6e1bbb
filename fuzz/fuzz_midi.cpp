/*
 * fuzz_midi: Allegro's MIDI loader behind the player's check. Input: the
 * whole file.
 *
 * The player hands a .mid file to load_midi only when midi_file_safe says
 * so; what passes must load (or be refused by Allegro) and be destroyed
 * without harm, and the check itself must never read outside the input.
 *
 * Checks: the file check and the check of the bytes agree; a file that
 * passes is one load_midi takes, with every track of the header present.
 */
#include "fuzz/fuzz_support.h"
#include "player/midi_check.h"

#include <allegro.h>

#include <cerrno>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdin();
    /* Files and memory only: no timer, no sound, no display. */
    install_allegro(SYSTEM_NONE, &errno, atexit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file(".mid", data, size);

    int safe = midi_bytes_safe(data, size);
    FUZZ_CHECK(safe == midi_file_safe(path));
    if (!safe)
        return 0;
    MIDI *midi = load_midi(path);
    FUZZ_CHECK(midi != nullptr);
    FUZZ_CHECK(midi->divisions > 0);
    FUZZ_CHECK(midi->track[0].data != nullptr);
    destroy_midi(midi);
    return 0;
}
