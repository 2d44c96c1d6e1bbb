/*
 * terminal_system: an Allegro system driver for terminals without X.
 *
 * Built the way Allegro's own X-Windows driver is, minus the display: Unix
 * OS detection, a background manager, a timer, and the driver lists that
 * Allegro's modules (ALSA digital and MIDI) register into. The background
 * manager, the timer and the ALSA digital driver are our own, made to
 * sleep until there is work (Allegro's wake on a fixed clock); the MIDI
 * list gains FluidSynth. Graphics, keyboard, mouse and joystick lists are
 * empty.
 */
#include "platform/terminal_system.h"

#include "platform/alsa_digi.h"
#include "platform/fluid_midi.h"
#include "platform/paced_bg.h"
#include "platform/steady_timer.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <alsa/asoundlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

/* Where an installed quib keeps its data (share/quib under the prefix),
 * relative to the directory of the installed executable. The build sets
 * it from its install directories. */
#ifndef QUIB_DATA_FROM_BIN
#define QUIB_DATA_FROM_BIN "../share/quib"
#endif

_DRIVER_INFO no_drivers[] = {{0, nullptr, 0}};

_DRIVER_INFO timer_drivers[] = {
    {TIMERDRV_STEADY, &steady_timer_driver, TRUE},
    {0, nullptr, 0},
};

/* Signals that end the process: shut Allegro down first so the sound
 * device is closed properly, then let the signal do what it did before. */
const int fatal_signals[] = {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT, SIGQUIT, SIGHUP};

const int fatal_count = sizeof(fatal_signals) / sizeof(fatal_signals[0]);
struct sigaction old_actions[fatal_count];
bool installed[fatal_count];

void restore_signals()
{
    for (int i = 0; i < fatal_count; i++) {
        if (installed[i])
            sigaction(fatal_signals[i], &old_actions[i], nullptr);
        installed[i] = false;
    }
}

void signal_handler(int num)
{
    /* Inside Allegro's critical sections a clean shutdown could deadlock:
     * then leave at once, as Allegro's X driver does. */
    if (!_unix_bg_man->interrupts_disabled())
        allegro_exit();
    restore_signals();
    raise(num); /* delivered when this handler returns */
}

void install_signals()
{
    for (int i = 0; i < fatal_count; i++) {
        struct sigaction sa = {};
        sigaction(fatal_signals[i], nullptr, &old_actions[i]);
        if (old_actions[i].sa_handler == SIG_IGN)
            continue; /* an ignored signal stays ignored */
        sa.sa_handler = signal_handler;
        sigemptyset(&sa.sa_mask);
        sigaction(fatal_signals[i], &sa, nullptr);
        installed[i] = true;
    }
}

void sysdrv_exit(void);

int sysdrv_init(void)
{
    _unix_read_os_type();
    install_signals();
    _unix_driver_lists_init();
    _unix_load_modules(SYSTEM_TERMINAL);
    _unix_bg_man = &pacedbg_manager;
    if (_unix_bg_man->init()) {
        sysdrv_exit();
        return -1;
    }
    return 0;
}

void sysdrv_exit(void)
{
    _unix_bg_man->exit();
    _unix_unload_modules();
    _unix_driver_lists_shutdown();
    restore_signals();
}

/* Copies into dest (size bytes) the path of tail beside the executable,
 * or under QUIB_DATA_FROM_BIN from there when installed; false when the
 * file is in neither place. */
bool own_file(char *dest, const char *tail, size_t size)
{
    const char *places[] = {"", QUIB_DATA_FROM_BIN "/"};
    char path[1024];
    get_executable_name(path, sizeof(path));
    char *slash = strrchr(path, '/');
    if (!slash)
        return false;
    size_t dir_len = (size_t)(slash + 1 - path);
    for (const char *place : places) {
        if (dir_len + strlen(place) + strlen(tail) >= sizeof(path))
            continue;
        strcpy(path + dir_len, place);
        strcat(path, tail);
        struct stat st;
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && strlen(path) < size) {
            strcpy(dest, path);
            return true;
        }
    }
    return false;
}

/* Allegro asks the system driver for a resource after looking beside the
 * executable and in $ALLEGRO. For its configuration file the Unix search
 * goes on with ~/allegro.cfg, ~/.allegrorc, /etc/allegro.cfg and
 * /etc/allegrorc; when none of those exists, an installed quib takes the
 * allegro.cfg installed with it, which points DIGMID at the patch index.
 * So a configuration of the user's or the machine's own still wins, as
 * Allegro users expect. The path is found from the executable's own, so an
 * install under any prefix finds its files. */
int find_resource(char *dest, const char *resource, int size)
{
    if (_unix_find_resource(dest, resource, size) == 0)
        return 0;
    if (strcmp(resource, "allegro.cfg") != 0)
        return -1;
    char path[1024];
    if (!own_file(path, "allegro.cfg", sizeof(path)) || strlen(path) >= (size_t)size)
        return -1;
    strcpy(dest, path);
    return 0;
}

_DRIVER_INFO *gfx_drivers(void)
{
    return no_drivers;
}

/* Allegro's digital drivers with ours in the place of its ALSA driver
 * (first when the ALSA module is missing): the same ID, so a
 * configuration's digi_card = ALSA chooses ours. */
_DRIVER_INFO digi_list[32];

_DRIVER_INFO *digi_drivers(void)
{
    const int room = sizeof(digi_list) / sizeof(digi_list[0]) - 2;
    int n = 0;
    digi_list[n++] = _DRIVER_INFO{DIGI_ALSA, &alsadigi_driver, TRUE};
    for (_DRIVER_INFO *d = _unix_digi_driver_list; d && d->driver && n < room; d++)
        if (d->id != DIGI_ALSA)
            digi_list[n++] = *d;
    digi_list[n] = _DRIVER_INFO{0, nullptr, 0};
    return digi_list;
}

/* Allegro's MIDI drivers with FluidSynth's put in just before DIGMID: a
 * MIDI port of the user's (ALSA RawMIDI) still comes first, and DIGMID
 * plays when FluidSynth has no SoundFont. */
_DRIVER_INFO midi_list[32];

_DRIVER_INFO *midi_drivers(void)
{
    const int room = sizeof(midi_list) / sizeof(midi_list[0]) - 2;
    _DRIVER_INFO fluid = {MIDI_FLUIDSYNTH, &fluidmidi_driver, TRUE};
    int n = 0;
    bool placed = false;
    for (_DRIVER_INFO *d = _unix_midi_driver_list; d && d->driver && n < room; d++) {
        if (!placed && (d->id == MIDI_DIGMID || d->id == MIDI_NONE)) {
            midi_list[n++] = fluid;
            placed = true;
        }
        midi_list[n++] = *d;
    }
    if (!placed)
        midi_list[n++] = fluid;
    midi_list[n] = _DRIVER_INFO{0, nullptr, 0};
    return midi_list;
}

_DRIVER_INFO *input_drivers(void)
{
    return no_drivers;
}
_DRIVER_INFO *timers(void)
{
    return timer_drivers;
}

int desktop_color_depth(void)
{
    return 0;
}

SYSTEM_DRIVER system_terminal = {
    SYSTEM_TERMINAL,
    empty_string,
    empty_string,
    "Terminal",
    sysdrv_init,
    sysdrv_exit,
    _unix_get_executable_name,
    find_resource,
    nullptr, /* set_window_title */
    nullptr, /* set_close_button_callback */
    nullptr, /* message: Allegro then writes to stdout */
    nullptr, /* assert */
    nullptr, /* save_console_state */
    nullptr, /* restore_console_state */
    nullptr, /* create_bitmap */
    nullptr, /* created_bitmap */
    nullptr, /* create_sub_bitmap */
    nullptr, /* created_sub_bitmap */
    nullptr, /* destroy_bitmap */
    nullptr, /* read_hardware_palette */
    nullptr, /* set_palette_range */
    nullptr, /* get_vtable */
    nullptr, /* set_display_switch_mode */
    nullptr, /* display_switch_lock */
    desktop_color_depth,
    nullptr, /* get_desktop_resolution */
    nullptr, /* get_gfx_safe_mode */
    _unix_yield_timeslice,
    _unix_create_mutex,
    _unix_destroy_mutex,
    _unix_lock_mutex,
    _unix_unlock_mutex,
    gfx_drivers,
    digi_drivers,
    midi_drivers,
    input_drivers, /* keyboard */
    input_drivers, /* mouse */
    input_drivers, /* joystick */
    timers,
};

/* alsa-lib reports a missing card, mixer or MIDI port on stderr; Allegro
 * copes with all of them, so the messages only clutter the terminal. */
void alsa_quiet(const char *, int, const char *, int, const char *, ...) {}

} // namespace

void termsys_use_own_patches(void)
{
    const char *named = get_config_string("sound", "patches", nullptr);
    if (named && named[0])
        return;
    char index[1024];
    if (!own_file(index, "digmid/default.cfg", sizeof(index)))
        return;
    char data[1100];
    int n = snprintf(data, sizeof(data), "[sound]\npatches = %s\n", index);
    if (n > 0 && n < (int)sizeof(data))
        override_config_data(data, n);
}

void termsys_install(int prefer_terminal)
{
    /* Allegro's file functions store errors through allegro_errno, which
     * is null until allegro_init(); exists() before that would crash. */
    if (!allegro_errno)
        allegro_errno = &errno;
    snd_lib_error_set_handler(alsa_quiet);

    /* The list has room for two drivers: X-Windows and "none". */
    _DRIVER_INFO *xwin = nullptr;
    for (_DRIVER_INFO *d = _system_driver_list; d->driver; d++)
        if (d->id == SYSTEM_XWINDOWS)
            xwin = d;
    _DRIVER_INFO x = xwin ? *xwin : _DRIVER_INFO{0, nullptr, 0};
    _DRIVER_INFO term = {SYSTEM_TERMINAL, &system_terminal, TRUE};
    _DRIVER_INFO *slot = _system_driver_list;
    if (x.driver && !prefer_terminal)
        *slot++ = x;
    *slot++ = term;
    if (x.driver && prefer_terminal)
        *slot++ = x;
    *slot = _DRIVER_INFO{0, nullptr, 0};
}
