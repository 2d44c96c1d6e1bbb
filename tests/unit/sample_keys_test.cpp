/*
 * Sample keys: what each key command does to the pan and frequency state,
 * from memory and streamed, at the edges and bounds; what the playing voice
 * is then given, on Allegro's real mixer, with frequencies it would crash
 * on limited; and the limits themselves.
 *
 * Allegro runs in a child process per test (its state is global and its
 * sound driver starts threads); checks there print what failed on stderr
 * and set the exit status.
 */
#include "player/sample_keys.h"

#include "tests/unit/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

/* Checks inside a child: a failure is printed and counted, and the child's
 * exit status tells the parent. */
int child_failures;

void check_eq(long actual, long want, const std::string &what)
{
    if (actual != want) {
        fprintf(stderr, "%s: got %ld, want %ld\n", what.c_str(), actual, want);
        child_failures++;
    }
}

/* _exit, not exit: Allegro's ALSA driver leaks its output attachment at
 * exit, which a sanitizer build would report as the child's failure. */
[[noreturn]] void end_child()
{
    fflush(stderr);
    _exit(child_failures ? 1 : 0);
}

/* A looped 16-bit mono sample of frames frames, playing: a square wave, so
 * the mixer has real data to step through. */
SAMPLE *playing_sample(int rate, int frames)
{
    SAMPLE *spl = create_sample(16, 0, rate, frames);
    for (int i = 0; i < frames; i++)
        ((unsigned short *)spl->data)[i] = (i & 8) ? 0xC000 : 0x4000;
    play_sample(spl, 255, 128, 1000, 1);
    return spl;
}

/* The virtual voice playing spl, or -1. */
int voice_of(const SAMPLE *spl)
{
    for (int v = 0; v < 256; v++)
        if (voice_check(v) == spl)
            return v;
    return -1;
}

void press(int code)
{
    last_key = code;
    current_key_table = sample_keys;
    dispatch_key();
}

/* Presses key with voice v set to something else first, so that only the
 * key can have set it; checks the hertz and pan v plays with then. */
void check_voice_after(int v, const char *what, int key, int want_hz, int want_pan)
{
    voice_set_frequency(v, 12345);
    voice_set_pan(v, 77);
    press(key);
    check_eq(voice_get_frequency(v), want_hz, std::string(what) + ": voice hertz");
    check_eq(voice_get_pan(v), want_pan, std::string(what) + ": voice pan");
}

/* Every row from given states, in memory (base 1000) and streamed (base
 * 22050 or a header's odd rate): 32-bit arithmetic, product before the
 * division, truncation toward zero, the bounds of the arrows, and the keys
 * that ignore them. Streamed rates from a broken header wrap as 32-bit
 * arithmetic does. */
void child_every_row_from_given_states()
{
    start_child_allegro(SOUND_NONE);
    cur_sample = create_sample(16, 0, 22050, 1000);
    cur_stream = play_audio_stream(4096, 16, 0, 22050, 255, 128);
    static const struct {
        const char *what;
        int streaming, base_freq, freq, pan; /* before */
        int key;
        int want_freq, want_pan; /* after */
    } cases[] = {
        {"Down", 0, 1000, 1000, 128, 208, 997, 128},
        {"Up", 0, 1000, 1000, 128, 200, 1002, 128},
        {"Insert", 0, 1000, 1002, 128, 210, 667, 128},
        {"Page Up", 0, 1000, 997, 128, 201, 1333, 128},
        {"Home", 0, 1000, 1333, 40, 199, 1000, 40},
        {"Down to the lowest", 0, 1000, 65, 128, 208, 63, 128},
        {"Down at 64", 0, 1000, 64, 128, 208, 64, 128},
        {"Down below 64", 0, 1000, 63, 128, 208, 63, 128},
        {"Up to the highest", 0, 1000, 132299, 128, 200, 132558, 128},
        {"Up above 132299", 0, 1000, 132300, 128, 200, 132300, 128},
        {"Up at the highest", 0, 1000, 132558, 128, 200, 132558, 128},
        {"Insert ignores the bounds", 0, 1000, 50, 128, 210, 667, 128},
        {"Page Up ignores the bounds", 0, 1000, 200000, 128, 201, 1333, 128},
        {"Delete", 0, 1000, 1000, 128, 211, 1000, 0},
        {"Page Down", 0, 1000, 1000, 128, 209, 1000, 255},
        {"End", 0, 1000, 1333, 255, 207, 1333, 128},
        {"Left", 0, 1000, 1000, 128, 203, 1000, 127},
        {"Left at 0", 0, 1000, 1000, 0, 203, 1000, 0},
        {"Right", 0, 1000, 1000, 254, 205, 1000, 255},
        {"Right at 255", 0, 1000, 1000, 255, 205, 1000, 255},
        {"Space", 0, 1000, 667, 0, 32, 1000, 128},
        {"Escape is no row", 0, 1000, 997, 3, 27, 997, 3},
        {"nor is 'x'", 0, 1000, 997, 3, 'x', 997, 3},
        {"streamed Down", 1, 22050, 22050, 128, 208, 22005, 128},
        {"streamed Up", 1, 22050, 22050, 128, 200, 22094, 128},
        {"streamed Insert", 1, 22050, 22050, 128, 210, 14700, 128},
        {"streamed Page Up", 1, 22050, 22050, 128, 201, 29400, 128},
        {"streamed Home", 1, 22050, 29400, 9, 199, 22050, 9},
        {"streamed Space", 1, 22050, 14700, 255, 32, 22050, 128},
        {"streamed Page Up past the Up bound", 1, 200000, 1, 128, 201, 266666, 128},
        {"rate 0: Insert", 1, 0, 5, 128, 210, 0, 128},
        {"rate 0: Up", 1, 0, 0, 128, 200, 1, 128},
        {"rate -1: Up truncates toward zero", 1, -1, -1, 128, 200, 0, 128},
        {"Down wraps at 32 bits", 1, INT_MAX, INT_MAX, 128, 208, 4194302, 128},
        {"Up wraps at 32 bits", 1, INT_MIN, INT_MIN, 128, 200, -4194303, 128},
        {"Page Up wraps at 32 bits", 1, INT_MAX, 0, 128, 201, -1431655767, 128},
        {"Insert at the lowest rate", 1, INT_MIN, 0, 128, 210, -1431655766, 128},
    };
    for (const auto &c : cases) {
        streaming = c.streaming;
        base_freq = c.base_freq;
        base_pan = 128;
        cur_freq = c.freq;
        cur_pan = c.pan;
        press(c.key);
        check_eq(cur_freq, c.want_freq, std::string(c.what) + ": cur_freq");
        check_eq(cur_pan, c.want_pan, std::string(c.what) + ": cur_pan");
        check_eq(base_freq, c.base_freq, std::string(c.what) + ": base_freq");
        check_eq(base_pan, 128, std::string(c.what) + ": base_pan");
        check_eq(last_key, c.key, std::string(c.what) + ": last_key");
    }
    end_child();
}

/* Each row ends in the 2 ms pause: eleven keys cannot take less than
 * 22 ms. */
void child_every_row_pauses()
{
    start_child_allegro(SOUND_NONE);
    cur_sample = create_sample(8, 0, 11025, 100);
    streaming = 0;
    base_freq = cur_freq = 1000;
    base_pan = cur_pan = 128;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; sample_keys[i]; i++)
        press(sample_keys[i]->key);
    auto took = std::chrono::steady_clock::now() - start;
    check_eq(took >= std::chrono::milliseconds(22), 1, "eleven keys took 22 ms or more");
    end_child();
}

/* In memory, on the real mixer: every key hands the playing voice the
 * state (adjust_sample), also when a bound stopped the change; frequencies
 * the mixer would crash on are limited, and the sound goes on playing.
 * Without the limit, Up to 132558 on a 22,050 Hz sample asks Allegro for
 * 2.9 GHz, which overflows and kills the process. */
void child_in_memory_voice_follows_the_keys()
{
    start_child_allegro(SOUND_NULL);
    streaming = 0;
    base_freq = cur_freq = 1000;
    base_pan = cur_pan = 128;
    cur_sample = playing_sample(22050, 22050);
    int v = voice_of(cur_sample);
    check_eq(v >= 0, 1, "the sample plays");

    static const struct {
        const char *what;
        int freq, pan; /* state before */
        int key;
        int want_hz, want_pan; /* what the voice plays after */
    } cases[] = {
        {"Page Up", 1000, 128, 201, 22050 * 1333 / 1000, 128},
        {"Insert", 1000, 128, 210, 22050 * 667 / 1000, 128},
        {"Home", 667, 128, 199, 22050, 128},
        {"Down at its bound", 64, 128, 208, 22050 * 64 / 1000, 128},
        {"Delete", 1000, 128, 211, 22050, 0},
        {"Left at 0", 1000, 0, 203, 22050, 0},
        {"Page Down", 1000, 0, 209, 22050, 255},
        {"Right at 255", 1000, 255, 205, 22050, 255},
        {"End", 1000, 255, 207, 22050, 128},
        /* 500000 Hz at most: 22675 thousandths of 22,050 Hz. */
        {"Up to 132558, limited", 132299, 128, 200, 22050 * 22675 / 1000, 128},
        {"Up above its bound, limited", 132558, 128, 200, 22050 * 22675 / 1000, 128},
        {"Space", 132558, 0, 32, 22050, 128},
    };
    for (const auto &c : cases) {
        cur_freq = c.freq;
        cur_pan = c.pan;
        check_voice_after(v, c.what, c.key, c.want_hz, c.want_pan);
        check_eq(voice_check(v) == cur_sample, 1, std::string(c.what) + ": still looping");
    }
    cur_freq = 132299;
    press(200);
    rest(300); /* let the mixer play at the highest rate */
    check_eq(voice_check(v) == cur_sample, 1, "plays on at the highest rate");
    end_child();
}

/* A short loop: the mixer wraps it once per output frame, so a voice that
 * steps past the whole loop at once reads outside the sample. An 8-frame
 * sample at 44.1 kHz output may not go above 352,800 Hz (measured: it
 * crashed at 524,287). */
void child_short_loop_limited_by_its_length()
{
    start_child_allegro(SOUND_NULL);
    int mix = get_mixer_frequency();
    streaming = 0;
    base_freq = cur_freq = 1000;
    base_pan = cur_pan = 128;
    cur_sample = playing_sample(22050, 8);
    int v = voice_of(cur_sample);
    cur_freq = 132299;
    press(200);
    long want_hz = 22050L * ((long)mix * 8 * 1000 / 22050) / 1000;
    check_eq(voice_get_frequency(v), want_hz, "Up on an 8-frame sample: voice hertz");
    check_eq(voice_get_frequency(v) <= mix * 8, 1, "within the loop's reach");
    rest(300);
    check_eq(voice_check(v) == cur_sample, 1, "plays on");
    end_child();
}

/* Streamed, on the real mixer: the stream's voice gets hertz and the pan
 * (voice_set_frequency, voice_set_pan); a header rate above what the mixer
 * can play is limited, also at the start of the stream. */
void child_stream_voice_follows_the_keys()
{
    start_child_allegro(SOUND_NULL);
    streaming = 1;
    base_pan = cur_pan = 128;
    base_freq = cur_freq = 22050;
    cur_stream = play_audio_stream(4096, 16, 0, 22050, 255, 128);
    int v = cur_stream->voice;
    static const struct {
        const char *what;
        int base_freq, freq, pan; /* state before */
        int key;
        int want_hz, want_pan;
    } cases[] = {
        {"Page Up", 22050, 22050, 128, 201, 29400, 128},
        {"Home", 22050, 29400, 128, 199, 22050, 128},
        {"Insert", 22050, 22050, 128, 210, 14700, 128},
        {"Up to the highest", 22050, 132299, 128, 200, 132558, 128},
        {"Down", 22050, 22050, 128, 208, 22005, 128},
        {"Delete", 22050, 22050, 128, 211, 22050, 0},
        {"Left at 0", 22050, 22050, 0, 203, 22050, 0},
        {"Page Down", 22050, 22050, 0, 209, 22050, 255},
        {"Space", 22050, 14700, 255, 32, 22050, 128},
        {"Home to a header rate of 600000", 600000, 22050, 128, 199, VOICE_HZ_MAX, 128},
        {"Page Up from it", 600000, 600000, 128, 201, VOICE_HZ_MAX, 128},
        {"Home to a header rate of 0", 0, 22050, 128, 199, 1, 128},
    };
    for (const auto &c : cases) {
        base_freq = c.base_freq;
        cur_freq = c.freq;
        cur_pan = c.pan;
        check_voice_after(v, c.what, c.key, c.want_hz, c.want_pan);
    }
    stop_audio_stream(cur_stream);
    end_child();
}

} // namespace

TEST(SampleKeysTable, ElevenRowsInOrder)
{
    static const int keys[] = {211, 208, 207, 199, 210, 203, 209, 201, 205, 32, 200};
    for (int i = 0; i < 11; i++) {
        ASSERT_NE(sample_keys[i], nullptr) << "row " << i + 1;
        EXPECT_EQ(sample_keys[i]->key, keys[i]) << "row " << i + 1;
        EXPECT_NE(sample_keys[i]->handler, nullptr) << "row " << i + 1;
    }
    EXPECT_EQ(sample_keys[11], nullptr);
}

TEST(SampleKeysStateDeathTest, EveryRowFromGivenStates)
{
    EXPECT_EXIT(child_every_row_from_given_states(), ::testing::ExitedWithCode(0), "");
}

TEST(SampleKeysStateDeathTest, EveryRowPauses)
{
    EXPECT_EXIT(child_every_row_pauses(), ::testing::ExitedWithCode(0), "");
}

TEST(SampleKeysVoiceDeathTest, InMemoryVoiceFollowsTheKeys)
{
    EXPECT_EXIT(child_in_memory_voice_follows_the_keys(), ::testing::ExitedWithCode(0), "");
}

TEST(SampleKeysVoiceDeathTest, ShortLoopLimitedByItsLength)
{
    EXPECT_EXIT(child_short_loop_limited_by_its_length(), ::testing::ExitedWithCode(0), "");
}

TEST(SampleKeysVoiceDeathTest, StreamVoiceFollowsTheKeys)
{
    EXPECT_EXIT(child_stream_voice_follows_the_keys(), ::testing::ExitedWithCode(0), "");
}

/* The limits without a mixer (no sound installed): only the fixed ceiling
 * and the floor of 1 Hz. */
TEST(SampleKeysLimits, HertzAndThousandths)
{
    static const struct {
        int hz, len, want;
    } hertz[] = {
        {22050, 8192, 22050},
        {VOICE_HZ_MAX, 8192, VOICE_HZ_MAX},
        {VOICE_HZ_MAX + 1, 8192, VOICE_HZ_MAX},
        {INT_MAX, 8192, VOICE_HZ_MAX},
        {0, 8192, 1},
        {-5, 8192, 1},
        {400000, 1, 400000}, /* no mixer: no loop limit */
    };
    for (const auto &c : hertz)
        EXPECT_EQ(limited_hertz(c.hz, c.len), c.want) << c.hz << " Hz, " << c.len << " frames";

    static const struct {
        int rate, freq, want;
    } thousandths[] = {
        {22050, 1000, 1000},    /* its own rate */
        {22050, 22675, 22675},  /* 499,983 Hz */
        {22050, 22676, 22675},  /* would be 500,005 Hz */
        {22050, 132558, 22675}, /* the highest Up gives */
        {44100, 132558, 11337}, /* the same on a faster sample */
        {8000, 62500, 62500},   /* exactly 500,000 Hz */
        {600000, 1000, 833},    /* the rate itself is too high */
        {INT_MAX, 1000, 1},     /* nothing lower than 1 */
        {22050, 0, 1},          /* nor below it */
        {0, 5000, 5000},        /* no frequency helps: left alone */
        {-8000, 5000, 5000},    /* nor here */
    };
    for (const auto &c : thousandths) {
        SAMPLE spl = {};
        spl.bits = 16;
        spl.freq = c.rate;
        spl.len = spl.loop_end = 100000;
        EXPECT_EQ(limited_thousandths(c.freq, &spl), c.want) << c.rate << " Hz at " << c.freq;
    }
}
