/*
 * The players' key loop: the order of work, key poll and idle step, what
 * ends it, and that the idle step's time goes to the wait for keys or
 * work. Keys come from a pipe on standard input.
 */
#include "support/key_loop.h"

#include "platform/work_wake.h"
#include "support/key_commands.h"
#include "tests/unit/stdin_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

/* What a loop did, one letter a step: W work, K a key handler, I idle. */
std::string steps;

int works_left;      /* work ends the loop after this many passes */
int idle_answers[4]; /* what the idle step answers, pass by pass */
int idle_calls;
bool escape_during_work; /* work reads Escape itself (as a stream fill) */

int counted_work(void *)
{
    steps += 'W';
    if (escape_during_work)
        last_key = KEYCODE_ESCAPE;
    return works_left-- > 0;
}

int scripted_idle(void *)
{
    steps += 'I';
    int answer = idle_answers[idle_calls < 3 ? idle_calls : 3];
    idle_calls++;
    return answer;
}

void on_key()
{
    steps += 'K';
}

key_command any_key = {-1, on_key};
key_command *any_table[] = {&any_key, nullptr};

struct KeyLoop : public StdinKeysSuite {
    void SetUp() override
    {
        steps.clear();
        works_left = 1000;
        idle_calls = 0;
        escape_during_work = false;
        for (int &a : idle_answers)
            a = 0;
        use_key_table(any_table);
    }
};

TEST_F(KeyLoop, EndsByWorkIdleOrEscape)
{
    struct row {
        const char *name;
        int works;          /* passes work lets through */
        int idle_end_after; /* idle answers KEYLOOP_END from this call on */
        bool escape;        /* work reads Escape */
        int want_result;
        const char *want_steps;
    };
    const row rows[] = {
        {"work ends it", 2, 99, false, 0, "WIWIW"},
        {"idle ends it", 99, 1, false, 0, "WIWI"},
        {"Escape read in work", 99, 99, true, 1, "W"},
    };
    for (const row &r : rows) {
        SetUp();
        works_left = r.works;
        escape_during_work = r.escape;
        for (int i = 0; i < 4; i++)
            idle_answers[i] = i >= r.idle_end_after ? KEYLOOP_END : 0;
        key_loop loop = {counted_work, scripted_idle, nullptr};
        EXPECT_EQ(run_key_loop(&loop), r.want_result) << r.name;
        EXPECT_EQ(steps, r.want_steps) << r.name;
    }
}

/* A key is read and dispatched between the work and the idle step; Escape
 * ends the pass before its idle step. */
TEST_F(KeyLoop, KeysComeBetweenWorkAndIdleAndEscapeEndsThePass)
{
    stdin_keys_type(&keys_in, "x\x1b");
    ASSERT_TRUE(stdin_keys_wait_pending());
    /* A lone Escape counts once the layer's short wait for more bytes has
     * passed, which the idle waits let it see. */
    for (int &a : idle_answers)
        a = 5;
    key_loop loop = {counted_work, scripted_idle, nullptr};
    EXPECT_EQ(run_key_loop(&loop), 1);
    EXPECT_EQ(last_key, KEYCODE_ESCAPE);
    ASSERT_GE(steps.size(), 5u) << steps;
    EXPECT_EQ(steps.substr(0, 3), "WKI") << steps;
    EXPECT_EQ(steps.substr(steps.size() - 2), "WK") << steps; /* no idle after Escape */
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 'K'), 2) << steps;
}

/* Without work the loop starts with the keys; the idle step's time is a
 * wait that the work wake ends. */
TEST_F(KeyLoop, IdleTimeIsAWaitThatTheWorkWakeEnds)
{
    workwake_take();
    idle_answers[0] = 60000;
    idle_answers[1] = KEYLOOP_END;
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        workwake_post();
    });
    key_loop loop = {nullptr, scripted_idle, nullptr};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_key_loop(&loop), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_EQ(steps, "II");
    EXPECT_LT(waited, std::chrono::seconds(30)); /* not the minute */
}

} // namespace
