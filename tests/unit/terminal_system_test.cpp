/*
 * The terminal system driver: where it stands in Allegro's driver list, and
 * that plain allegro_init() then starts timers and sound without X.
 */
#include "platform/terminal_system.h"

#include "platform/fluid_midi.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

/* In a child process each: Allegro's state is global. */
void start_and_play_silence(int prefer_terminal, const char *display)
{
    if (display)
        setenv("DISPLAY", display, 1);
    else
        unsetenv("DISPLAY");
    termsys_install(prefer_terminal);
    if (allegro_init() != 0 || system_driver->id != SYSTEM_TERMINAL)
        exit(2);
    if (install_timer() != 0)
        exit(3);
    rest(5);
    if (install_sound(DIGI_NONE, MIDI_NONE, nullptr) != 0)
        exit(4);
    allegro_exit();
    exit(0);
}

/* MIDI drivers: a user's ALSA RawMIDI port first, where Allegro has the
 * driver, then FluidSynth, then DIGMID. */
void check_midi_order(void)
{
    unsetenv("DISPLAY");
    termsys_install(1);
    if (allegro_init() != 0)
        exit(2);
    int alsa = -1, fluid = -1, digmid = -1;
    _DRIVER_INFO *list = system_driver->midi_drivers();
    for (int i = 0; list[i].driver; i++) {
        if (list[i].id == MIDI_ALSA)
            alsa = i;
        if (list[i].id == MIDI_FLUIDSYNTH && list[i].autodetect)
            fluid = i;
        if (list[i].id == MIDI_DIGMID)
            digmid = i;
    }
    exit(fluid >= 0 && digmid == fluid + 1 && alsa < fluid ? 0 : 3);
}

} // namespace

TEST(TerminalSystem, DriverOrder)
{
    termsys_install(1);
    EXPECT_EQ(_system_driver_list[0].id, SYSTEM_TERMINAL);
    EXPECT_TRUE(_system_driver_list[0].autodetect);
    EXPECT_EQ(_system_driver_list[1].id, SYSTEM_XWINDOWS);
    EXPECT_EQ(_system_driver_list[2].driver, nullptr);

    termsys_install(0);
    EXPECT_EQ(_system_driver_list[0].id, SYSTEM_XWINDOWS);
    EXPECT_EQ(_system_driver_list[1].id, SYSTEM_TERMINAL);
    EXPECT_EQ(_system_driver_list[2].driver, nullptr);
}

/* Allegro's exists() stores errors through allegro_errno, which is null
 * until allegro_init(): the install makes it safe to call before. */
TEST(TerminalSystem, AllegroExistsBeforeInit)
{
    termsys_install(1);
    EXPECT_EQ(exists("/nonexistent/file"), 0);
}

TEST(TerminalSystemDeathTest, StartsWithoutDisplay)
{
    static const struct {
        int prefer_terminal;
        const char *display;
    } cases[] = {
        {1, nullptr},
        {0, nullptr}, /* no display at all */
        {1, ":97"},
        {0, ":97"}, /* a display that does not answer */
    };
    for (const auto &c : cases)
        EXPECT_EXIT(start_and_play_silence(c.prefer_terminal, c.display),
                    ::testing::ExitedWithCode(0), "")
            << "prefer_terminal " << c.prefer_terminal << ", DISPLAY "
            << (c.display ? c.display : "unset");
}

TEST(TerminalSystemDeathTest, FluidSynthComesBeforeDigmid)
{
    EXPECT_EXIT(check_midi_order(), ::testing::ExitedWithCode(0), "");
}
