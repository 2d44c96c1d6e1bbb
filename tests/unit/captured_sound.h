/*
 * captured_sound: Allegro started as the player starts it, with its sound
 * going to a capture file instead of a sound card, for tests that play in
 * a child process.
 */
#ifndef QUIB_TESTS_UNIT_CAPTURED_SOUND_H
#define QUIB_TESTS_UNIT_CAPTURED_SOUND_H

#include "platform/terminal_system.h"

#include <allegro.h>

#include <sys/stat.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

/* start_captured_sound:
 *  Makes HOME a fresh directory beside capture whose ALSA default device
 *  writes whatever is played, raw S16_LE stereo 44.1 kHz, into capture
 *  (faster than real time), then starts Allegro on the terminal driver
 *  with voices voices reserved. Exits 20 without Allegro, 21 without
 *  sound, saying which on stderr. */
inline void start_captured_sound(const std::string &capture, int voices)
{
    std::string home = capture + ".home";
    mkdir(home.c_str(), 0700);
    std::ofstream rc(home + "/.asoundrc");
    rc << "pcm.!default { type plug slave { pcm { type file slave.pcm \"null\" file \"" << capture
       << "\" format \"raw\" } format S16_LE rate 44100 channels 2 } }\n";
    rc.close();
    setenv("HOME", home.c_str(), 1);
    termsys_install(1);
    if (allegro_init() != 0 || install_timer() != 0) {
        fprintf(stderr, "no Allegro\n");
        exit(20);
    }
    reserve_voices(voices, -1);
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable(); /* Allegro's ALSA driver never frees what it starts with */
#endif
    int failed = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
    if (failed) {
        fprintf(stderr, "no sound\n");
        exit(21);
    }
}

#endif /* QUIB_TESTS_UNIT_CAPTURED_SOUND_H */
