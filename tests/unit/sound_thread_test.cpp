/*
 * The sound thread's pacing pieces: the work wake and its watch, the
 * background manager that sleeps between passes, and the timer's rest().
 */
#include "platform/paced_bg.h"

#include "platform/steady_timer.h"
#include "platform/work_wake.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <poll.h>
#include <thread>

namespace {

using std::chrono::milliseconds;

bool wake_raised(void)
{
    struct pollfd pfd = {workwake_fd(), POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
}

std::atomic<int> watch_calls{0};
std::atomic<int> watch_answer{0};
std::atomic<bool> watch_running{false};
std::atomic<int> watch_nap_ms{0};

int counting_watch(void)
{
    watch_running = true;
    std::this_thread::sleep_for(milliseconds(watch_nap_ms.load()));
    watch_calls++;
    watch_running = false;
    return watch_answer.load();
}

/* Polls cond every millisecond for up to a few seconds (a loaded machine
 * is slow, but a thread that never runs never gets there). */
template <class F> bool eventually(F cond)
{
    for (int i = 0; i < 5000; i++) {
        if (cond())
            return true;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return cond();
}

std::atomic<int> runs{0};
void count_run(int)
{
    runs++;
}

/* A pacer that lets one pass through per permit. */
std::atomic<int> permits{0};

std::atomic<bool> in_pacer{false};

void permit_pacer(int wake_fd)
{
    in_pacer = true;
    while (permits.load() == 0) {
        struct pollfd pfd = {wake_fd, POLLIN, 0};
        if (poll(&pfd, 1, 5) > 0)
            break; /* the manager wants the thread back */
    }
    if (permits.load() > 0)
        permits--;
    in_pacer = false;
}

/* rest() sleeps: Allegro's own fallback would run a 1 ms timer and yield
 * in a loop, a whole core for the time. */
void rest_and_measure(void)
{
    if (steady_timer_driver.init() != 0)
        exit(2);
    clock_t cpu = clock();
    auto start = std::chrono::steady_clock::now();
    steady_timer_driver.rest(200, nullptr);
    auto slept = std::chrono::steady_clock::now() - start;
    double used = (double)(clock() - cpu) / CLOCKS_PER_SEC;
    steady_timer_driver.exit();
    if (slept < milliseconds(200))
        exit(3);
    exit(used < 0.05 ? 0 : 4);
}

} // namespace

TEST(WorkWake, RaisedByPostOrByAWatchThatSaysReady)
{
    workwake_take();
    EXPECT_FALSE(wake_raised());
    workwake_post();
    workwake_post();
    EXPECT_TRUE(wake_raised());
    workwake_take(); /* both posts taken at once */
    EXPECT_FALSE(wake_raised());

    watch_nap_ms = 0;
    watch_answer = 0;
    workwake_watch(counting_watch);
    workwake_check();
    EXPECT_FALSE(wake_raised());
    watch_answer = 1;
    workwake_check();
    EXPECT_TRUE(wake_raised());
    workwake_wait(0);
    EXPECT_FALSE(wake_raised());
    workwake_watch(nullptr);
    int calls = watch_calls;
    workwake_check();
    EXPECT_EQ(watch_calls, calls);
    EXPECT_FALSE(wake_raised());
}

/* The watch reads state its owner frees once the watch is removed: removing
 * it must wait for a run in progress on the sound thread. */
TEST(WorkWake, RemovingTheWatchWaitsForARunInProgress)
{
    watch_nap_ms = 100;
    watch_answer = 0;
    workwake_watch(counting_watch);
    std::thread sound(workwake_check);
    ASSERT_TRUE(eventually([] { return watch_running.load(); }));
    workwake_watch(nullptr);
    EXPECT_FALSE(watch_running);
    sound.join();
    watch_nap_ms = 0;
}

TEST(WorkWake, WaitEndsWhenPostedFromAnotherThread)
{
    workwake_take();
    std::thread poster([] {
        std::this_thread::sleep_for(milliseconds(20));
        workwake_post();
    });
    auto start = std::chrono::steady_clock::now();
    workwake_wait(60000);
    auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_LT(waited, std::chrono::seconds(30)); /* not the minute */
    EXPECT_FALSE(wake_raised());
}

TEST(PacedBackground, PacerGatesThePassesAndLetsGo)
{
    ASSERT_EQ(pacedbg_manager.init(), 0);
    pacedbg_set_pacer(permit_pacer);
    runs = 0;
    ASSERT_EQ(pacedbg_manager.register_func(count_run), 0);
    ASSERT_TRUE(eventually([] { return runs.load() >= 1 && in_pacer.load(); }));
    int before = runs;
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(runs, before) << "a pass ran without the pacer's leave";
    permits = 3;
    EXPECT_TRUE(eventually([&] { return runs.load() >= before + 3; }));

    /* Taking the pacer away waits for it and brings back the tick. */
    pacedbg_set_pacer(nullptr);
    EXPECT_FALSE(in_pacer);
    int now = runs;
    EXPECT_TRUE(eventually([&] { return runs.load() > now + 2; }));

    /* Held off while interrupts are disabled, gone once unregistered. */
    pacedbg_manager.disable_interrupts();
    int held = runs;
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(runs, held);
    pacedbg_manager.enable_interrupts();
    EXPECT_TRUE(eventually([&] { return runs.load() > held; }));
    ASSERT_EQ(pacedbg_manager.unregister_func(count_run), 0);
    int last = runs;
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(runs, last);
    pacedbg_manager.exit();
}

/* With nothing registered the thread sleeps: the watch, run after every
 * pass, is not called again until a function is registered. */
TEST(PacedBackground, SleepsWithNothingToRun)
{
    watch_nap_ms = 0;
    watch_answer = 0;
    workwake_watch(counting_watch);
    int before = watch_calls;
    ASSERT_EQ(pacedbg_manager.init(), 0);
    ASSERT_TRUE(eventually([&] { return watch_calls.load() > before; }));
    int passes = watch_calls;
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(watch_calls, passes);
    runs = 0;
    ASSERT_EQ(pacedbg_manager.register_func(count_run), 0);
    EXPECT_TRUE(eventually([] { return runs.load() > 0; }));
    pacedbg_manager.unregister_func(count_run);
    pacedbg_manager.exit();
    workwake_watch(nullptr);
}

TEST(SteadyTimerDeathTest, RestSleepsForTheWholeTimeWithoutSpinning)
{
    EXPECT_EXIT(rest_and_measure(), ::testing::ExitedWithCode(0), "");
}
