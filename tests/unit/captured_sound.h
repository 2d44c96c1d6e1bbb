/*
 * captured_sound: Allegro started as the player starts it, with its sound
 * going to a capture file instead of a sound card, for tests that play in
 * a child process.
 */
#ifndef QUIB_TESTS_UNIT_CAPTURED_SOUND_H
#define QUIB_TESTS_UNIT_CAPTURED_SOUND_H

#include "tests/unit/test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

/* start_captured_sound:
 *  Makes HOME a fresh directory beside capture whose ALSA default device
 *  writes whatever is played, raw S16_LE stereo 44.1 kHz, into capture
 *  (faster than real time), then starts Allegro on the terminal driver
 *  with voices voices reserved (see start_child_allegro). */
inline void start_captured_sound(const std::string &capture, int voices)
{
    std::string home = capture + ".home";
    mkdir(home.c_str(), 0700);
    std::ofstream rc(home + "/.asoundrc");
    rc << "pcm.!default { type plug slave { pcm { type file slave.pcm \"null\" file \"" << capture
       << "\" format \"raw\" } format S16_LE rate 44100 channels 2 } }\n";
    rc.close();
    setenv("HOME", home.c_str(), 1);
    start_child_allegro(SOUND_DEFAULT, voices);
}

#endif /* QUIB_TESTS_UNIT_CAPTURED_SOUND_H */
