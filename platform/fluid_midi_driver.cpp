/*
 * fluid_midi_driver: the Allegro side of the FluidSynth MIDI driver.
 *
 * A raw MIDI driver (as for a hardware port): Allegro's MIDI player hands
 * over bytes, which are gathered into messages for the synthesiser
 * (fluid_midi_synth.cpp). Three things Allegro does for hardware synths are
 * undone on the way, so files sound as their authors heard them:
 *  - Allegro spreads channels left and right when it (re)starts a file
 *    (pan 68, 104, 24, ... by channel number); those pans become centre,
 *    as General MIDI has it. A file's own pan messages pass unchanged.
 *  - A file's "reset all controllers" reaches hardware as a pan message;
 *    the synthesiser gets the reset itself, which leaves pan alone.
 *  - Aftertouch and drum kit changes, which Allegro drops, are taken from
 *    the player's message hook and passed on.
 * The hook also tells the driver which pan messages are the file's: it
 * sees each file message just before Allegro passes it on.
 */
#include "platform/fluid_midi.h"

#include "platform/fluid_midi_internal.h"
#include "platform/mono_clock.h"
#include "platform/steady_timer.h"

#include <allegro/internal/aintern.h>

#include <cstring>
#include <sys/stat.h>

namespace {

/* The SoundFonts looked for when the configuration names none, best first:
 * Debian's fluid-soundfont-gm, then whichever General MIDI SoundFont the
 * system's alternatives choose. */
const char *const default_soundfonts[] = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
    nullptr,
};

/* Allegro's MIDI player, controller numbers it treats itself. */
const int CC_VOLUME = 7;

const int CC_PAN = 10;
const int CC_RESET_CONTROLLERS = 121;
const int PAN_CENTRE = 64;
const int DRUM_CHANNEL = 9;

unsigned char message[3]; /* the message being gathered */
int gathered, needed;

void (*chained_hook)(int, int, int);
bool hook_installed;

/* How late the MIDI player's timer calls may come: well inside the
 * synthesiser's latency (fluid_midi_synth.cpp), which absorbs it. */
const int TIMER_SLACK_MS = 10;

int file_status = -1, file_data1 = -1; /* the file's last message */

/* When the message is due: when the MIDI player's timer call was due, or
 * now for messages sent outside it (starting and stopping). */
double stamp(void)
{
    double due = steadytimer_due_time();
    if (due >= 0)
        return due;
    return now_seconds();
}

void post(int status, int data1, int data2)
{
    fluidsyn_post(stamp(), status, data1, data2);
}

bool regular_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

/* Allegro's message hook: notes the file's message, passes on what
 * Allegro would drop, and calls a hook that was there before. */
void file_message(int status, int data1, int data2)
{
    file_status = status;
    file_data1 = data1;
    int kind = status & 0xF0;
    if (kind == 0xA0 || kind == 0xD0 || status == (0xC0 | DRUM_CHANNEL))
        post(status, data1, kind == 0xA0 ? data2 : 0);
    if (chained_hook)
        chained_hook(status, data1, data2);
}

/* A pan message from Allegro: the file's own, Allegro's answer to a reset
 * of the file's, or its spread at the start of a play-through. */
void pan_message(int channel, int value, int said_status, int said_data1)
{
    int status = 0xB0 | channel;
    bool hooked = midi_msg_callback == file_message;
    if (!hooked || (said_status == status && said_data1 == CC_PAN)) {
        post(status, CC_PAN, value);
    } else if (said_status == status && said_data1 == CC_RESET_CONTROLLERS) {
        post(status, CC_RESET_CONTROLLERS, 0);
    } else {
        /* The file starts again: its channels as General MIDI starts them. */
        post(status, CC_RESET_CONTROLLERS, 0);
        post(status, CC_PAN, PAN_CENTRE);
        if (channel == DRUM_CHANNEL)
            post(0xC0 | channel, 0, 0);
    }
}

void send_message(void)
{
    fluidsyn_set_level(_midi_volume < 0 ? 255 : _midi_volume);
    int status = message[0];
    int said_status = file_status, said_data1 = file_data1;
    file_status = file_data1 = -1; /* a file message gives one at most */
    if ((status & 0xF0) == 0xB0 && message[1] == CC_PAN) {
        pan_message(status & 0x0F, message[2], said_status, said_data1);
    } else if ((status & 0xF0) == 0xB0 && message[1] == CC_VOLUME) {
        post(status, CC_VOLUME, fluidmidi_cc7(message[2], _midi_volume));
    } else {
        post(status, message[1], message[2]);
    }
}

/* Allegro's MIDI player sends whole messages, each with its status byte. */
void raw_midi(int data)
{
    data &= 0xFF;
    if (data & 0x80) {
        int kind = data & 0xF0;
        gathered = 0;
        needed = kind == 0xF0 ? 0 : (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
        message[1] = message[2] = 0;
    }
    if (gathered >= needed)
        return; /* system messages, or data without a status */
    message[gathered++] = (unsigned char)data;
    if (gathered == needed)
        send_message();
}

int detect(int input)
{
    char path[1024];
    if (input || !digi_driver || digi_driver->id == DIGI_NONE)
        return FALSE;
    return fluidmidi_soundfont(path, sizeof(path)) == 0;
}

char soundfont[1024]; /* found when the driver was installed */
bool opened;

int init(int input, int voices)
{
    (void)voices;
    if (input || fluidmidi_soundfont(soundfont, sizeof(soundfont)) != 0)
        return -1;
    opened = false;
    gathered = needed = 0;
    chained_hook = midi_msg_callback;
    midi_msg_callback = file_message;
    hook_installed = true;
    /* Messages are placed by when the player's call was due, with room
     * to spare (fluidsyn's latency): calls that come a little late, the
     * file's events gathered into fewer timer wakeups, sound the same. */
    steadytimer_set_slack_ms(TIMER_SLACK_MS);
    return 0;
}

void driver_exit(int input)
{
    (void)input;
    if (hook_installed && midi_msg_callback == file_message)
        midi_msg_callback = chained_hook;
    hook_installed = false;
    chained_hook = nullptr;
    steadytimer_set_slack_ms(0);
    fluidsyn_close();
    opened = false;
}

/* Allegro asks for the patches a file uses just before it plays: this is
 * when the SoundFont is loaded (not when the driver is installed, which
 * every path of the player does, MIDI or not) and the stream starts. A
 * SoundFont that cannot be loaded plays nothing. */
int load_patches(const char *patches, const char *drums)
{
    (void)patches;
    (void)drums;
    if (!opened) {
        if (fluidsyn_open(soundfont) != 0)
            return -1;
        opened = true;
    }
    fluidsyn_start();
    return 0;
}

} // namespace

int fluidmidi_soundfont(char *dest, int size)
{
    const char *named = get_config_string("sound", "soundfont", nullptr);
    const char *const *candidates = default_soundfonts;
    const char *only[] = {named, nullptr};
    if (named)
        candidates = only;
    for (; *candidates; candidates++) {
        if (regular_file(*candidates) && (int)strlen(*candidates) < size) {
            strcpy(dest, *candidates);
            return 0;
        }
    }
    return -1;
}

int fluidmidi_cc7(int passed, int midi_volume)
{
    if (midi_volume <= 0)
        return passed;
    /* Allegro passes file_value * midi_volume / 256, rounded down: the
     * least value that gives it back is the file's. */
    int value = (passed * 256 + midi_volume - 1) / midi_volume;
    return value > 127 ? 127 : value;
}

MIDI_DRIVER fluidmidi_driver = {
    MIDI_FLUIDSYNTH,
    empty_string,
    empty_string,
    "FluidSynth",
    0,      /* voices: its own, not Allegro's */
    0,      /* basevoice */
    0xFFFF, /* max_voices */
    0,      /* def_voices */
    -1,     /* xmin */
    -1,     /* xmax */
    detect,
    init,
    driver_exit,
    nullptr, /* set_mixer_volume */
    nullptr, /* get_mixer_volume */
    raw_midi,
    load_patches,
    _dummy_adjust_patches,
    _dummy_key_on,
    _dummy_noop1,
    _dummy_noop2,
    _dummy_noop3,
    _dummy_noop2,
    _dummy_noop2,
};
