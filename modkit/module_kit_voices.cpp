/*
 * module_kit_voices: the digital voices install_mod takes from Allegro for
 * the module player, and the kit's exit hook.
 *
 * libxmp mixes every channel of a module into one stream, which plays on
 * one of the voices taken; the others are held idle, so that the voices a
 * caller reserved for the module are really the module's.
 */
#include "modkit/module_kit_internal.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

namespace {

/* Held voices have a silent sample and are never started, so the mixer
 * skips them. */
unsigned short hold_data[2] = {0x8000, 0x8000};

SAMPLE hold_sample = {16, 0, 44100, MODKIT_VOICE_PRIORITY, 1, 0, 1, 0, hold_data};
int held_voice[32];
int held_count;
int exit_func_added;

void release_voices(void)
{
    while (held_count > 0)
        deallocate_voice(held_voice[--held_count]);
}

int free_voices(void)
{
    int count = 0;
    for (int c = 0; digi_driver && c < digi_driver->voices && c < DIGI_VOICES; c++)
        count += _phys_voice[c].num < 0;
    return count;
}

/* Allegro's exit runs this before it removes the sound driver and timer. */
void modkit_exit(void)
{
    modkit_stop();
    release_voices();
    _remove_exit_func(modkit_exit);
    exit_func_added = 0;
}

} // namespace

/* Only a free physical voice is taken: Allegro would otherwise steal one
 * from a playing sound, and it gives every voice to the first free slot, so
 * counting first is enough. */
int install_mod(int chn)
{
    if (chn < 1 || chn > 32)
        return -1;
    modkit_stop();
    release_voices();
    if (free_voices() < chn)
        return -1;
    for (held_count = 0; held_count < chn; held_count++) {
        held_voice[held_count] = allocate_voice(&hold_sample);
        if (held_voice[held_count] < 0) {
            release_voices();
            return -1;
        }
    }
    if (!exit_func_added) {
        _add_exit_func(modkit_exit, "modkit_exit");
        exit_func_added = 1;
    }
    return 0;
}

int modkit_lend_voice(void)
{
    if (held_count < 1)
        return -1;
    deallocate_voice(held_voice[--held_count]);
    return 0;
}

void modkit_take_back_voice(void)
{
    int voice = allocate_voice(&hold_sample);
    if (voice >= 0)
        held_voice[held_count++] = voice;
}
