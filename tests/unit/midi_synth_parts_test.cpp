// The pure parts of the FluidSynth MIDI driver: where timed events land in
// a rendered stream, which preset stands in for a missing program, the
// peak limiter, the channel volume given back from Allegro's scaling, and
// the timer that keeps its phase when a callback re-arms itself.
#include "platform/event_clock.h"

#include "platform/fluid_midi.h"
#include "platform/peak_limiter.h"
#include "platform/program_fallback.h"
#include "platform/steady_timer.h"

#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

const double RATE = 44100.0;

TEST(EventClock, EventsLandAFixedTimeAfterTheirStampWhateverTheBursts)
{
    event_clock c;
    evclock_init(&c, RATE, 0.005);
    EXPECT_EQ(evclock_frame(&c, 5.0), 0); // before any render
    // Four 1024-frame buffers at once at t = 10 s, then one a period
    // later, woken up to 9 ms late.
    for (int b = 1; b <= 4; b++)
        evclock_rendering(&c, b * 1024, 10.0);
    const double late[] = {0.004, 0.009, 0.0, 0.006, 0.002};
    for (int b = 5; b < 10; b++)
        evclock_rendering(&c, b * 1024, 10.0 + (b - 4) * 1024 / RATE + late[b - 5]);
    // Events 10 ms apart stay 441 frames apart, and each lands after
    // everything rendered before it arrived.
    int64_t first = evclock_frame(&c, 10.2);
    for (int k = 1; k < 5; k++)
        EXPECT_NEAR(evclock_frame(&c, 10.2 + k * 0.01) - first, k * 441, 1);
    EXPECT_GE(evclock_frame(&c, 10.0 + 5 * 1024 / RATE + 0.003), 9 * 1024);
}

TEST(EventClock, FollowsASlowCardInSmallSteps)
{
    event_clock c;
    evclock_init(&c, RATE, 0.0);
    // The card consumes 0.1% slower than the system clock for a minute.
    double anchor0 = 0;
    for (int b = 1; b < 2600; b++) {
        evclock_rendering(&c, b * 1024, b * 1024 / RATE * 1.001);
        if (b == 1)
            anchor0 = c.anchor;
        double step = c.anchor - anchor0;
        ASSERT_LE(step, (b * 1024 / RATE / EVCLOCK_WINDOW_SECONDS + 1) * EVCLOCK_MAX_STEP_SECONDS);
    }
    EXPECT_GT(c.anchor - anchor0, 0.005); // it did follow
}

// A SoundFont with holes: melodic bank 0 lacks 41 (viola) and all of
// 24..31 (guitars) but 28; bank 8 has only 4; drum kits 0 and 16.
bool has(void *, int bank, int program)
{
    if (bank == 0)
        return program != 41 && (program < 24 || program > 31 || program == 28);
    if (bank == 8)
        return program == 4;
    if (bank == PROGFB_DRUM_BANK)
        return program == 0 || program == 16;
    return false;
}

bool empty(void *, int, int)
{
    return false;
}

TEST(ProgramFallback, MissingProgramsFindTheNearestStandIn)
{
    struct {
        int bank, program;
        bool drums;
        int want_bank, want_program;
    } cases[] = {
        {0, 40, false, 0, 40}, // there
        {8, 4, false, 8, 4},   // a variation that is there
        {8, 5, false, 0, 5},   // variation missing: main bank
        {0, 41, false, 0, 40}, // nearest in family, lower first
        {0, 25, false, 0, 28}, // only 28 left of the guitars
        {0, 31, false, 0, 28},
        {0, 16, true, PROGFB_DRUM_BANK, 16}, // a kit that is there
        {0, 25, true, PROGFB_DRUM_BANK, 0},  // missing kit: standard kit
        {127, 0, false, 0, 0},
    };
    for (const auto &c : cases) {
        int b = -1, p = -1;
        ASSERT_TRUE(progfb_choose(has, nullptr, c.bank, c.program, c.drums, &b, &p));
        EXPECT_EQ(b, c.want_bank) << c.bank << ":" << c.program;
        EXPECT_EQ(p, c.want_program) << c.bank << ":" << c.program;
    }
    int b, p;
    EXPECT_FALSE(progfb_choose(empty, nullptr, 0, 0, false, &b, &p));
}

TEST(PeakLimiter, QuietSignalPassesUnchangedAndLoudOneNeverClips)
{
    peak_limiter lim;
    limiter_init(&lim, RATE, 0.97f);
    const int n = 4410;
    std::vector<float> in(2 * n);
    std::vector<int16_t> out(2 * n);
    for (int i = 0; i < n; i++)
        in[2 * i] = in[2 * i + 1] = 0.5f * std::sin(i * 0.0627f);
    limiter_run(&lim, in.data(), out.data(), n);
    for (int i = LIMITER_LOOKAHEAD_FRAMES; i < n; i++)
        ASSERT_NEAR(out[2 * i], std::lrint(in[2 * (i - LIMITER_LOOKAHEAD_FRAMES)] * 32767), 1);

    // A burst at eight times full scale: held under the ceiling, and the
    // quiet signal after it comes back up.
    for (int i = 0; i < n; i++) {
        float amp = i < 1000 ? 8.0f : 0.5f;
        in[2 * i] = in[2 * i + 1] = amp * std::sin(i * 0.0627f);
    }
    int peak = 0;
    for (int round = 0; round < 8; round++) {
        limiter_run(&lim, in.data(), out.data(), round ? n - 1000 : n);
        for (int16_t v : out)
            peak = std::max(peak, std::abs((int)v));
        if (round == 0) // then the quiet part only, 0.6 s of it
            std::copy(in.begin() + 2000, in.end(), in.begin());
    }
    EXPECT_LE(peak, (int)(0.97f * 32767) + 1);
    EXPECT_GT(peak, 30000);
    EXPECT_GT(lim.gain, 0.99f);
}

TEST(FluidMidi, ChannelVolumeComesBackFromAllegrosScaling)
{
    for (int volume : {255, 200, 128, 1}) {
        for (int value = 0; value <= 127; value++) {
            int passed = value * volume / 256;
            int back = fluidmidi_cc7(passed, volume);
            // Exact where the scaling kept the value apart from the next.
            EXPECT_EQ(back * volume / 256, passed) << volume << " " << value;
            if (volume == 255 && value > 1) { // 1 and 0 both pass as 0
                EXPECT_EQ(back, value);
            }
        }
    }
    EXPECT_EQ(fluidmidi_cc7(90, -1), 90);
}

void clear_timers(void)
{
    for (int i = 0; i < MAX_TIMERS; i++)
        _timer_queue[i] = TIMER_QUEUE{};
}

void tick_a(void) {}
void tick_b(void) {}

TEST(SteadyTimer, ReArmingKeepsThePhaseOfTheRunningPeriod)
{
    clear_timers();
    ASSERT_EQ(steadytimer_install_int(tick_a, 1000), 0);
    ASSERT_EQ(steadytimer_install_int(tick_b, 500), 0);
    // Allegro's tick: the call came 120 ticks late, and the period was
    // added back before the callback ran, which now asks for 3000.
    TIMER_QUEUE *a = &_timer_queue[0];
    ASSERT_EQ(a->proc, tick_a);
    a->counter = -120 + 1000;
    ASSERT_EQ(steadytimer_install_int(tick_a, 3000), 0);
    EXPECT_EQ(a->speed, 3000);
    EXPECT_EQ(a->counter, 3000 - 120); // lateness made up at the next call
    EXPECT_EQ(_timer_queue[1].counter, 500);
    for (int i = 0; i < MAX_TIMERS - 2; i++)
        _timer_queue[2 + i].proc = tick_b; // occupied
    EXPECT_EQ(steadytimer_install_int([] {}, 10), -1);
    clear_timers();
}

} // namespace
