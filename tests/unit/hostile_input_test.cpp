/*
 * Regression tests for inputs found by fuzzing: each file in
 * tests/regressions/ named after the fuzz target that found it, what it
 * did to the program, and that it no longer does.
 *
 * Playback runs in a child process with Allegro's sound on a capture
 * device (Allegro's state is global), under an alarm: a hang fails the
 * test instead of stopping the suite.
 */
#include "modkit/module_kit.h"

#include "modkit/module_kit_internal.h"
#include "platform/terminal_system.h"
#include "player/sample_keys.h"
#include "player/wav_probe.h"
#include "player/wav_stream.h"
#include "support/byte_order.h"
#include "tests/unit/captured_sound.h"
#include "tests/unit/death_report.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string regression(const char *name)
{
    return std::string(MODKIT_TEST_SOURCE_DIR "/tests/regressions/") + name;
}

/* A directory of the test process's own, removed at its end. */
const temp_dir scratch;

/* Plays a regression module as the player does, once through; when
 * back_at is 0 or more, asks for the previous position ('-') once that
 * position plays. Exits 0 once it has ended and been destroyed. */
void play_module(const char *name, int back_at)
{
    alarm(20); /* a hang ends the child with SIGALRM */
    start_captured_sound(scratch / (std::string(name) + ".raw"), 4);
    modkit_s3m_header_channels = 0;
    modkit_mod15 = -1;
    MODKIT_MODULE *mod = modkit_load(regression(name).c_str());
    if (!mod || install_mod(4) < 0)
        fail(2, "no module or no voices");
    modkit_play(mod, 0);
    for (int ms = 0; modkit_is_playing() != 0; ms++) {
        if (ms > 10000)
            fail(3, "the module did not end");
        if (back_at >= 0 && modkit_position() == back_at) {
            modkit_prev_position();
            back_at = -1;
        }
        rest(1);
    }
    if (back_at >= 0)
        fail(4, "the position to step back from never played");
    modkit_destroy(mod);
    allegro_exit();
    exit(0);
}

} // namespace

/* fuzz_module-med-title-length.mod: an OctaMED (MMD0) file whose title
 * length reads as -1. libxmp 4.5.0's MED format test, which runs for any
 * file no earlier format takes, copied the rest of the file over its
 * stack: the player crashed before it could refuse the file. */
TEST(HostileInputDeathTest, MedTitleLengthIsRefusedUnread)
{
    EXPECT_EXIT(
        {
            modkit_mod15 = -1;
            MODKIT_MODULE *mod =
                modkit_load(regression("fuzz_module-med-title-length.mod").c_str());
            exit(mod == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/* fuzz_module-mod-invert-loop-no-data.mod: a MOD cut short before the data
 * of its looped sample, which row 0 plays with funk repeat (EF8). libxmp
 * kept the loop of the sample it had no data for, and the effect wrote
 * at its loop start through a null pointer: a crash while playing. */
TEST(HostileInputDeathTest, InvertLoopOnMissingSampleData)
{
    EXPECT_EXIT(play_module("fuzz_module-mod-invert-loop-no-data.mod", -1),
                ::testing::ExitedWithCode(0), "");
}

/* fuzz_module-s3m-marker-first.s3m: an S3M whose order list starts with a
 * marker ("+++"), so playback starts at position 1. '-' there made
 * libxmp 4.5.0 step back over the marker for ever: the sound thread hung,
 * and with it Escape. Now it restarts the module, as '-' does near the
 * start, and the song plays on to its end. */
TEST(HostileInputDeathTest, BackOverALeadingMarkerRestarts)
{
    EXPECT_EXIT(play_module("fuzz_module-s3m-marker-first.s3m", 1), ::testing::ExitedWithCode(0),
                "");
}

/* fuzz_module-xm-envpos-before-instrument.xm: an XM whose first row sets
 * the envelope position (Lxx) on a channel that has had no instrument yet.
 * libxmp 4.5.0 looks the instrument up as number -1, reading before its
 * instrument array (a crash when that array starts a mapping). The kit
 * puts an empty instrument there, and the module plays. */
TEST(HostileInputDeathTest, EnvelopePositionBeforeAnyInstrument)
{
    const char *name = "fuzz_module-xm-envpos-before-instrument.xm";
    MODKIT_MODULE *mod = modkit_load(regression(name).c_str());
    ASSERT_NE(mod, nullptr);
    xmp_module_info info;
    xmp_get_module_info(mod->priv->ctx, &info);
    const xmp_instrument *none = &info.mod->xxi[-1];
    static const xmp_instrument empty = {};
    EXPECT_EQ(memcmp(none, &empty, sizeof(empty)), 0);
    modkit_destroy(mod);
    EXPECT_EXIT(play_module(name, -1), ::testing::ExitedWithCode(0), "");
}

/* A streamed WAV whose header states 0 Hz (or a rate above 2^31 - 1, read
 * as negative): it was streamed at 1 Hz, the least a voice takes, so its
 * first buffer alone played for over an hour of silence, until Escape. It
 * is reported like the formats the stream cannot play. */
TEST(HostileInputDeathTest, StreamedRateBelowOneHertzIsReported)
{
    for (uint32_t rate : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        std::string path = scratch / "rate.wav";
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("RIFF", f);
        write_u32_le(36 + 2000000, f);
        fputs("WAVEfmt ", f);
        write_u32_le(16, f);
        write_u16_le(1, f);    /* PCM */
        write_u16_le(1, f);    /* offset 22: mono */
        write_u32_le(rate, f); /* offset 24 */
        write_u32_le(rate, f);
        write_u16_le(1, f);
        write_u16_le(8, f); /* offset 34: 8 bits */
        fputs("data", f);
        write_u32_le(2000000, f); /* offset 40 */
        for (int i = 0; i < 5000; i++)
            fputc(128 + i % 7, f);
        fclose(f);
        ASSERT_EQ(wav_sample_rate(path.c_str()), rate);
        EXPECT_EXIT(
            {
                report_to_stderr();
                cur_freq = base_freq = (int)wav_sample_rate(path.c_str());
                streaming = 1;
                stream_wav(path.c_str(), wav_data_length(path.c_str()));
                exit(7);
            },
            ::testing::ExitedWithCode(1),
            exactly("error:\n(quib_sample) cur_freq < 1\ncur_freq : " + std::to_string((int)rate) +
                    "\n"))
            << rate << " Hz";
    }
}
