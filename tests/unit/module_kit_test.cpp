/*
 * The module kit on modules that the fixture writer makes at test time:
 * which files it takes, the channel counts it gives, samples byte for byte
 * as the files store them, damaged files, and real playback through
 * Allegro into a captured ALSA device, compared with libxmp's own render
 * (in child processes: Allegro's state is global).
 */
#include "modkit/module_kit.h"

#include "platform/terminal_system.h"
#include "tests/unit/captured_sound.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>
#include <xmp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;
typedef std::map<std::string, std::string> info_map;

/* The fixtures, written once per test process and removed at its end. */
const temp_dir fixture_home;

std::string fixture_dir; /* fixture_home once they are written */

class FixtureFiles : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        if (!fixture_home.path.empty() && write_module_fixtures(fixture_home.path))
            fixture_dir = fixture_home.path;
    }
};

::testing::Environment *const fixture_env = ::testing::AddGlobalTestEnvironment(new FixtureFiles);

std::string path_of(const std::string &name)
{
    return fixture_dir + "/" + name;
}

bytes read_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &path, const bytes &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char *)data.data(), data.size());
}

info_map read_info(const std::string &name)
{
    info_map info;
    std::ifstream f(path_of(name + ".info"));
    std::string key, value;
    while (f >> key >> value)
        info[key] = value;
    return info;
}

int info_int(const info_map &info, const std::string &key)
{
    auto it = info.find(key);
    return it == info.end() ? -1 : std::atoi(it->second.c_str());
}

/* Loads with the options given, restoring the defaults afterwards. */
MODKIT_MODULE *load(const std::string &path, int mod15, int s3m_header_channels = 0)
{
    modkit_mod15 = mod15;
    modkit_s3m_header_channels = s3m_header_channels;
    MODKIT_MODULE *mod = modkit_load(path.c_str());
    modkit_mod15 = 0;
    modkit_s3m_header_channels = 0;
    return mod;
}

const char *const playable[] = {"mod31.mod", "mod15.mod", "s3m16.s3m", "inst.xm", "wide.xm"};

/* ---- playback, each in a child process --------------------------------- */

int free_voices()
{
    int count = 0;
    for (int c = 0; c < digi_driver->voices; c++)
        count += _phys_voice[c].num < 0;
    return count;
}

void reserves_what_it_promises(const std::string &capture)
{
    start_captured_sound(capture, 8);
    if (digi_driver->voices != 8)
        fail(2, "Allegro gave another voice count than reserved");
    for (int chn : {0, -1, 33, 9})
        if (install_mod(chn) >= 0)
            fail(3, "install_mod took an impossible count");
    if (install_mod(8) < 0 || free_voices() != 0)
        fail(4, "install_mod(8) did not take all 8 voices");
    /* Taken voices are not stolen by a sound played later. */
    SAMPLE *s = create_sample(8, 0, 22050, 100);
    int v = play_sample(s, 255, 128, 1000, 1);
    if (v >= 0 && voice_get_position(v) >= 0)
        fail(5, "a later sound took one of the module's voices");
    stop_sample(s);
    /* The stream plays on one of them; they come back when it stops. */
    MODKIT_MODULE *mod = modkit_load(path_of("mod31.mod").c_str());
    modkit_play(mod, 0);
    if (modkit_is_playing() != -1 || free_voices() != 0)
        fail(6, "playback did not start on the module's voices");
    modkit_stop();
    if (modkit_is_playing() != 0 || free_voices() != 0)
        fail(7, "stop gave the voices away");
    /* Re-installing takes the count anew; voices in use elsewhere count. */
    if (install_mod(3) < 0 || free_voices() != 5)
        fail(8, "install_mod(3) did not leave 5 voices free");
    int other = allocate_voice(s);
    if (install_mod(8) >= 0 || install_mod(7) < 0)
        fail(9, "a voice in use elsewhere was counted as free");
    deallocate_voice(other);
    modkit_destroy(mod);
    destroy_sample(s);
    allegro_exit();
    exit(0);
}

/* The positions that play for a while (at least 60 ms of wall time; a
 * position passed over by a request renders one 23 ms buffer), in order. */
std::string sustained_positions(void)
{
    std::string seen;
    int last = -1, polls = 0;
    for (int ms = 0; modkit_is_playing() != 0; ms++) {
        if (ms > 30000)
            fail(9, "the module did not end");
        int pos = modkit_position();
        polls = pos == last ? polls + 1 : 0;
        last = pos;
        if (polls == 60 && pos >= 0)
            seen += (char)('0' + pos);
        rest(1);
    }
    return seen;
}

/* Plays mod31 once (loop 0) with the position requests ("+" next, "-"
 * previous) posted at once, and checks the positions that play and the
 * is-playing answers, which must be exactly -1 and 0. */
void play_with_requests(const std::string &capture, const char *requests, const char *expected)
{
    start_captured_sound(capture, 4);
    MODKIT_MODULE *mod = modkit_load(path_of("mod31.mod").c_str());
    if (!mod || install_mod(4) < 0)
        fail(2, "no module or no voices");
    modkit_play(mod, 0);
    if (modkit_is_playing() != -1)
        fail(3, "is_playing is not -1 while playing");
    for (const char *r = requests; *r; r++)
        *r == '+' ? modkit_next_position() : modkit_prev_position();
    std::string seen = sustained_positions();
    if (seen != expected) {
        fprintf(stderr, "positions played: \"%s\"\n", seen.c_str());
        exit(4);
    }
    if (modkit_is_playing() != 0 || modkit_position() != -1)
        fail(5, "is_playing is not 0 after the end");
    /* After the end a request does not restart it. */
    modkit_prev_position();
    rest(100);
    if (modkit_is_playing() != 0)
        fail(6, "a request after the end restarted playback");
    modkit_stop();
    modkit_destroy(mod);
    allegro_exit();
    exit(0);
}

/* Stops in the middle; a request after the stop does nothing, and the
 * module can be played again and destroyed while it plays. */
void stop_and_replay(const std::string &capture)
{
    start_captured_sound(capture, 4);
    MODKIT_MODULE *mod = modkit_load(path_of("s3m16.s3m").c_str());
    if (!mod || install_mod(4) < 0)
        fail(2, "no module or no voices");
    modkit_play(mod, 0);
    rest(200);
    modkit_stop();
    if (modkit_is_playing() != 0 || modkit_position() != -1)
        fail(3, "is_playing is not 0 after a stop");
    modkit_next_position();
    rest(100);
    if (modkit_is_playing() != 0)
        fail(4, "a request after a stop restarted playback");
    modkit_play(mod, 0);
    rest(50);
    if (modkit_is_playing() != -1 || modkit_position() != 0)
        fail(5, "the module did not play again from its start");
    modkit_destroy(mod);
    if (modkit_is_playing() != 0)
        fail(6, "destroying the playing module did not stop it");
    allegro_exit();
    exit(0);
}

/* Plays a fixture once through on a sound system with voices reserved and
 * taken by install_mod, as a player does for a module of that many
 * channels. */
void play_through(const std::string &capture, const char *name, int voices)
{
    start_captured_sound(capture, voices);
    MODKIT_MODULE *mod = modkit_load(path_of(name).c_str());
    if (!mod || install_mod(voices) < 0)
        fail(2, "no module or no voices");
    modkit_play(mod, 0);
    for (int ms = 0; modkit_is_playing() != 0; ms++) {
        if (ms > 30000)
            fail(3, "the module did not end");
        rest(1);
    }
    modkit_destroy(mod);
    allegro_exit();
    exit(0);
}

/* What a stretch of 16-bit stereo sound holds: its energy (sum of squares,
 * full scale 1), its peak, and the frames from its first sound to its last
 * (above -50 dB, so that silence before and after does not count, nor
 * values near 0 that a gain just under 1 rounds to 0). */
struct sound_level {
    double energy;
    int peak;
    long frames;
};

sound_level level_of(const short *v, long values)
{
    sound_level l = {0, 0, 0};
    long first = -1, last = -1;
    for (long i = 0; i < values; i++) {
        l.energy += (double)v[i] * v[i] / (32768.0 * 32768.0);
        l.peak = std::max(l.peak, std::abs(v[i]));
        if (std::abs(v[i]) > 100) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    l.frames = first < 0 ? 0 : last / 2 - first / 2 + 1;
    return l;
}

/* libxmp's own render of a module, with its default settings at 44.1 kHz,
 * played once through. */
sound_level libxmp_level(const std::string &path)
{
    std::vector<short> all;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, path.c_str()) == 0) {
        short buf[2048];
        if (xmp_start_player(ctx, 44100, 0) == 0) {
            while (xmp_play_buffer(ctx, buf, sizeof buf, 1) == 0)
                all.insert(all.end(), buf, buf + 2048);
            xmp_end_player(ctx);
        }
        xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
    return level_of(all.data(), all.size());
}

sound_level capture_level(const std::string &capture)
{
    bytes raw = read_bytes(capture);
    return level_of((const short *)raw.data(), raw.size() / 2);
}

/* The mean level of a capture: a stream played unsigned as signed would
 * sit far off 0; and how much of it sounds. */
void measure_capture(const std::string &capture, double *mean, double *sounding)
{
    bytes raw = read_bytes(capture);
    const short *v = (const short *)raw.data();
    long n = raw.size() / 2, loud = 0;
    double sum = 0;
    for (long i = 0; i < n; i++) {
        sum += v[i];
        loud += std::abs(v[i]) > 1000;
    }
    *mean = n ? sum / n : 0;
    *sounding = n ? (double)loud / n : 0;
}

} // namespace

TEST(ModuleKit, FixturesWritten)
{
    ASSERT_FALSE(fixture_dir.empty()) << "module_writer.py failed";
}

/* Formats by content: XM, S3M and 31-sample MOD always, the signatureless
 * 15-sample MOD only with its option; everything else never. */
TEST(ModuleKit, AcceptsOnlyItsFormats)
{
    static const struct {
        const char *name;
        int mod15;
        bool loads;
    } cases[] = {
        {"mod31.mod", 0, true},     {"mod31.mod", -1, true}, {"mod15.mod", -1, true},
        {"mod15.mod", 0, false},    {"s3m16.s3m", 0, true},  {"inst.xm", 0, true},
        {"wide.xm", 0, true},       {"it.mod", -1, false},   {"text.mod", -1, false},
        {"missing.mod", -1, false},
    };
    for (const auto &c : cases) {
        MODKIT_MODULE *mod = load(path_of(c.name), c.mod15);
        EXPECT_EQ(mod != nullptr, c.loads) << c.name << ", 15-sample option " << c.mod15;
        modkit_destroy(mod);
    }

    /* The name plays no part: an XM named .mod is an XM, and neither a
     * directory nor an empty file is a module. */
    write_bytes(path_of("xm_named.mod"), read_bytes(path_of("inst.xm")));
    MODKIT_MODULE *mod = load(path_of("xm_named.mod"), -1);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->samples, 3);
    modkit_destroy(mod);
    write_bytes(path_of("empty.mod"), bytes());
    EXPECT_EQ(load(path_of("empty.mod"), -1), nullptr);
    EXPECT_EQ(load(fixture_dir, -1), nullptr);
    EXPECT_EQ(modkit_load(nullptr), nullptr);
}

/* Off, an S3M has the channels its patterns use; on, those its header
 * enables. Other formats have their header's count either way. */
TEST(ModuleKit, ChannelCountsFollowTheS3mOption)
{
    static const struct {
        const char *name;
        int option;
        const char *info_key;
    } cases[] = {
        {"s3m16.s3m", 0, "channels"},        {"s3m16.s3m", -1, "header_channels"},
        {"inst.xm", 0, "header_channels"},   {"wide.xm", 0, "header_channels"},
        {"wide.xm", -1, "header_channels"},  {"mod31.mod", 0, "header_channels"},
        {"mod15.mod", 0, "header_channels"},
    };
    for (const auto &c : cases) {
        info_map info = read_info(c.name);
        MODKIT_MODULE *mod = load(path_of(c.name), -1, c.option);
        ASSERT_NE(mod, nullptr) << c.name;
        EXPECT_EQ(mod->channels, info_int(info, c.info_key)) << c.name << ", option " << c.option;
        EXPECT_EQ(mod->positions, info_int(info, "positions")) << c.name;
        modkit_destroy(mod);
    }
    info_map s3m = read_info("s3m16.s3m");
    EXPECT_EQ(info_int(s3m, "channels"), 4);
    EXPECT_EQ(info_int(s3m, "header_channels"), 16);
}

/* Every sample as the file stores it, in Allegro's unsigned form. The
 * fixtures hold looped samples with data after the loop end and a
 * ping-pong loop, both of which libxmp rewrites when it loads for play. */
TEST(ModuleKit, SamplesHoldTheFilesOwnData)
{
    for (const char *name : playable) {
        info_map info = read_info(name);
        MODKIT_MODULE *mod = load(path_of(name), -1);
        ASSERT_NE(mod, nullptr) << name;
        ASSERT_EQ(mod->samples, info_int(info, "samples")) << name;
        for (int n = 0; n < mod->samples; n++) {
            std::string stem = "sample" + std::to_string(n);
            SCOPED_TRACE(std::string(name) + " " + stem);
            SAMPLE *s = modkit_sample(mod, n);
            ASSERT_NE(s, nullptr);
            bytes raw = read_bytes(path_of(std::string(name) + "." + stem + ".raw"));
            int width = s->bits == 16 ? 2 : 1;
            EXPECT_EQ(s->bits, info_int(info, stem + "_bits"));
            EXPECT_EQ(s->stereo, 0);
            EXPECT_EQ((long)s->len, info_int(info, stem + "_frames"));
            ASSERT_EQ(s->len * width, raw.size());
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), (const unsigned char *)s->data));
            EXPECT_GE(s->freq, 1000);
            EXPECT_LE(s->freq, 100000);
        }
        modkit_destroy(mod);
    }
}

TEST(ModuleKit, SampleNumbersOutsideTheModuleGiveNull)
{
    MODKIT_MODULE *mod = load(path_of("mod31.mod"), -1);
    ASSERT_NE(mod, nullptr);
    ASSERT_EQ(mod->samples, 31);
    for (int n : {-1, INT_MIN, 31, 32, INT_MAX})
        EXPECT_EQ(modkit_sample(mod, n), nullptr) << n;
    EXPECT_NE(modkit_sample(mod, 30), nullptr);
    EXPECT_EQ(modkit_sample(nullptr, 0), nullptr);
    modkit_destroy(mod);
}

/* The records belong to the module: the same each time, freed with it. */
TEST(ModuleKit, SampleRecordsLastUntilDestroy)
{
    MODKIT_MODULE *mod = load(path_of("inst.xm"), 0);
    ASSERT_NE(mod, nullptr);
    SAMPLE *first = modkit_sample(mod, 2);
    EXPECT_EQ(modkit_sample(mod, 2), first);
    EXPECT_EQ(modkit_sample(mod, 0)->len, 584u);
    modkit_destroy(mod);
    modkit_destroy(nullptr);
}

/* Truncated and bit-flipped fixtures load or fail, and whatever loads gives
 * sane counts and readable samples (the sanitizer build checks the reads). */
TEST(ModuleKit, DamagedModulesNeverCrash)
{
    unsigned seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    std::string damaged = path_of("damaged.bin");
    int loaded = 0, tried = 0;
    for (const char *name : playable) {
        bytes good = read_bytes(path_of(name));
        std::vector<bytes> variants;
        for (size_t cut : {0, 1, 17, 20, 60, 80, 96, 600, 1080, 1084, 1085})
            if (cut < good.size())
                variants.push_back(bytes(good.begin(), good.begin() + cut));
        for (size_t cut = good.size() / 8; cut < good.size(); cut += good.size() / 8)
            variants.push_back(bytes(good.begin(), good.begin() + cut));
        for (int v = 0; v < 150; v++) {
            bytes b = good;
            for (int flips = 1 + next() % 6; flips > 0; flips--)
                b[next() % b.size()] ^= 1 + next() % 255;
            variants.push_back(b);
        }
        for (const bytes &b : variants) {
            write_bytes(damaged, b);
            MODKIT_MODULE *mod = load(damaged, -1, tried % 2 ? -1 : 0);
            tried++;
            if (!mod)
                continue;
            loaded++;
            EXPECT_GE(mod->channels, 0);
            EXPECT_LE(mod->channels, 64);
            EXPECT_GE(mod->positions, 0);
            EXPECT_LE(mod->positions, 256);
            for (int n = 0; n < mod->samples; n++) {
                SAMPLE *s = modkit_sample(mod, n);
                if (!s)
                    continue;
                EXPECT_TRUE(s->bits == 8 || s->bits == 16);
                unsigned long sum = 0;
                const unsigned char *d = (const unsigned char *)s->data;
                for (unsigned long i = 0; i < s->len * (s->bits / 8); i++)
                    sum += d[i];
                (void)sum;
            }
            modkit_destroy(mod);
        }
    }
    /* Most flips land in sample data, which loads as it is. */
    EXPECT_GT(loaded, tried / 4);
}

/* With no sound installed Allegro has no voice to give. */
TEST(ModuleKit, InstallModWithoutSoundFails)
{
    for (int chn : {-1, 0, 1, 4, 32, 33})
        EXPECT_LT(install_mod(chn), 0) << chn;
    EXPECT_EQ(modkit_is_playing(), 0);
    modkit_next_position(); /* nothing plays: ignored */
    modkit_stop();
    EXPECT_EQ(modkit_is_playing(), 0);
    EXPECT_EQ(modkit_position(), -1);
}

TEST(ModuleKitDeathTest, InstallModReservesWhatItPromises)
{
    ASSERT_FALSE(fixture_dir.empty());
    EXPECT_EXIT(reserves_what_it_promises(path_of("reserve.raw")), ::testing::ExitedWithCode(0),
                "");
}

/* Requests are applied one per rendered buffer, so a burst of them moves
 * through the song at once; the positions then played show where it went. */
TEST(ModuleKitDeathTest, PositionRequestsMoveThroughTheSong)
{
    ASSERT_FALSE(fixture_dir.empty());
    ASSERT_EQ(info_int(read_info("mod31.mod"), "positions"), 7);
    static const struct {
        const char *requests;
        const char *positions;
    } cases[] = {
        {"", "0123456"},   /* once through */
        {"+++", "3456"},   /* on three */
        {"+++-", "23456"}, /* on three, back one */
        {"+-", "0123456"}, /* back from 1 restarts */
        {"-", "0123456"},  /* back from 0 restarts */
        {"++++++", "6"},   /* on to the last position */
        {"+++++++", ""},   /* on from the last one ends the song */
    };
    int k = 0;
    for (const auto &c : cases) {
        std::string capture = path_of("requests" + std::to_string(k++) + ".raw");
        EXPECT_EXIT(play_with_requests(capture, c.requests, c.positions),
                    ::testing::ExitedWithCode(0), "")
            << "requests \"" << c.requests << "\"";
        double mean, sounding;
        measure_capture(capture, &mean, &sounding);
        EXPECT_LT(std::fabs(mean), 500) << "requests \"" << c.requests << "\"";
        if (*c.positions) {
            EXPECT_GT(sounding, 0.3) << "requests \"" << c.requests << "\"";
        }
    }
}

TEST(ModuleKitDeathTest, StopSilencesAndForgetsRequests)
{
    ASSERT_FALSE(fixture_dir.empty());
    EXPECT_EXIT(stop_and_replay(path_of("stop.raw")), ::testing::ExitedWithCode(0), "");
}

/* The stream carries libxmp's whole mix on one voice, so it must sound at
 * libxmp's own level, whatever number of voices was reserved for the
 * module: Allegro's default volume per voice halved it. No louder than
 * libxmp's render (a boost would clip what libxmp does not), and as long:
 * no buffer rendered twice, none lost at the end. */
TEST(ModuleKitDeathTest, PlaysAtLibxmpsOwnLevelWhateverTheVoices)
{
    ASSERT_FALSE(fixture_dir.empty());
    const char *name = "s3m16.s3m";
    sound_level own = libxmp_level(path_of(name));
    ASSERT_GT(own.energy, 0);
    double db[2];
    int k = 0;
    for (int voices : {4, 32}) {
        SCOPED_TRACE(std::to_string(voices) + " voices");
        std::string capture = path_of("level" + std::to_string(voices) + ".raw");
        EXPECT_EXIT(play_through(capture, name, voices), ::testing::ExitedWithCode(0), "");
        sound_level heard = capture_level(capture);
        db[k] = 10 * std::log10(heard.energy / own.energy);
        EXPECT_NEAR(db[k], 0.0, 0.2);
        EXPECT_LE(heard.peak, own.peak);
        EXPECT_NEAR(heard.frames, own.frames, 64);
        k++;
    }
    EXPECT_NEAR(db[0], db[1], 0.1);
}
