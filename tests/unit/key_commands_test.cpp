/*
 * Key command tables: the table search, the restart hook for 'A' and 'a',
 * and key codes read through the real console layer from a pipe on
 * standard input.
 */
#include "support/key_commands.h"

#include "platform/console_keys.h"
#include "tests/unit/stdin_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Tests compare this string whole, so "" means nothing ran and "shutdown,init,A" means the restart
// hooks ran before the 'A' handler.
std::string calls; /* what ran, in order, comma-separated */
int key_seen;      /* last_key as the last handler saw it */

// A comma goes in only before the second and later entries, so one call gives "x" and two give
// "x,y".
void note(const char *what)
{
    if (!calls.empty())
        calls += ",";
    calls += what;
}

// The key is copied at the moment the handler runs, so a test can tell the key the handler saw
// apart from whatever last_key holds afterwards.
void handled(const char *what)
{
    note(what);
    key_seen = last_key;
}

/* True when the last thing that ran was a key handler. */
bool handler_ran_last()
{
    // Only the entry after the last comma counts; with no comma the whole string is that entry.
    // "shutdown,init,a" gives "a" and true, "shutdown,init" gives "init" and false, and "" gives
    // false.
    size_t comma = calls.rfind(',');
    std::string last = calls.substr(comma == std::string::npos ? 0 : comma + 1);
    return !last.empty() && last != "shutdown" && last != "init";
}

void on_x()
{
    handled("x");
}

void on_x2()
{
    handled("x2");
}

void on_y()
{
    handled("y");
}

void on_up()
{
    handled("up");
}

void on_any()
{
    handled("any");
}

void on_A()
{
    handled("A");
}

void on_a()
{
    handled("a");
}

void on_other()
{
    handled("other");
}

// In the cases below, a key of -1 matches every key, and a null handler stops the search when its
// key matches without running anything.
key_command cmd_x = {'x', on_x};
key_command cmd_x2 = {'x', on_x2};
key_command cmd_x_null = {'x', nullptr};
key_command cmd_y = {'y', on_y};
key_command cmd_up = {KEYCODE_UP, on_up};
key_command cmd_any = {-1, on_any};
key_command cmd_A = {'A', on_A};
key_command cmd_a = {'a', on_a};
key_command cmd_other_A = {'A', on_other};
key_command cmd_other_a = {'a', on_other};

// Every table ends with a null entry; the search stops there.
key_command *specific[] = {&cmd_x, &cmd_y, &cmd_up, nullptr};
key_command *any_first[] = {&cmd_any, &cmd_x, nullptr};
key_command *any_last[] = {&cmd_x, &cmd_any, nullptr};
key_command *twice[] = {&cmd_x, &cmd_x2, nullptr};
key_command *null_first[] = {&cmd_x_null, &cmd_any, nullptr};
// A table holding only its terminator, so no key finds a command.
key_command *empty[] = {nullptr};
key_command *letters[] = {&cmd_A, &cmd_a, nullptr};
key_command *other_letters[] = {&cmd_other_A, &cmd_other_a, nullptr};

// Clears every global that dispatch_key reads or writes. The tests call it before each case in a
// loop, so one case's table, loop or key cannot leak into the next.
void reset_state()
{
    calls.clear();
    key_seen = 0;
    last_key = 0;
    current_key_table = nullptr;
    // A value-initialized loop_desc leaves init and shutdown null, which the cases with no frame
    // loop rely on.
    current_loop = loop_desc();
    current_loop_running = 0;
}

class KeyCommandsDispatch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        reset_state();
    }
    void TearDown() override
    {
        reset_state();
    }
};

/* A frame loop whose init installs another table and clobbers last_key:
 * neither may change which handler the restarting key runs. */
void loop_shutdown()
{
    note("shutdown");
}

void loop_init()
{
    note("init");
    // Swapping the table and clearing last_key here checks that the dispatcher picks the handler
    // and the key before the restart. For 'A' with letters, the expected run is "shutdown,init,A",
    // and the table stays other_letters afterwards.
    current_key_table = other_letters;
    last_key = 0;
}

// Together with loop_init_turns_to_A, this rewrites the key across the restart. For 'A', shutdown
// sets 'a' and init sets 'A'. The expected "shutdown,init,A" shows a single restart, with the
// first key kept.
void loop_shutdown_turns_to_a()
{
    note("shutdown");
    last_key = 'a';
}

void loop_init_turns_to_A()
{
    note("init");
    last_key = 'A';
}

/* Keys through the console layer: standard input becomes a pipe whose write
 * end stays open for the whole suite, since the layer's end of input is for
 * good once seen. */
class KeyCommandsConsole : public StdinKeysSuite
{
  protected:
    void SetUp() override
    {
        reset_state();
        // Flushing on both sides of each test keeps bytes typed by one test from being read by the
        // next, because the pipe lasts for the whole suite.
        flush_keys();
    }

    void TearDown() override
    {
        flush_keys();
        reset_state();
    }

    static void type(const std::string &bytes)
    {
        stdin_keys_type(&keys_in, bytes.data(), bytes.size());
    }

    static bool wait_pending()
    {
        // False means no key is waiting; GetKeyCodes treats that as the '.' having been taken with
        // the key before it.
        return stdin_keys_wait_pending();
    }
};

} // namespace

TEST_F(KeyCommandsDispatch, SearchFindsFirstMatch)
{
    static const struct {
        const char *table_name;
        key_command **table;
        int key;
        const char *want;
    } cases[] = {
        {"specific", specific, 'x', "x"},
        {"specific", specific, 'y', "y"},
        {"specific", specific, KEYCODE_UP, "up"},
        {"specific", specific, 'X', ""}, /* case matters */
        {"specific", specific, 'z', ""},
        {"any_first", any_first, 'x', "any"}, /* shadows what follows */
        {"any_first", any_first, 27, "any"},
        {"any_last", any_last, 'x', "x"},
        {"any_last", any_last, 'z', "any"}, /* catches the rest only */
        {"twice", twice, 'x', "x"},
        {"null_first", null_first, 'x', ""}, /* ends the search, runs nothing */
        {"null_first", null_first, 'y', "any"},
        {"empty", empty, 'x', ""},
        {"no table", nullptr, 'x', ""},
    };
    // Each row starts from a clean state, so its expected call string covers only this one
    // dispatch.
    for (const auto &c : cases) {
        reset_state();
        current_key_table = c.table;
        last_key = c.key;
        dispatch_key();
        EXPECT_EQ(calls, c.want) << c.table_name << " key " << c.key;
        // Dispatch must leave last_key as it found it, even when no command matched.
        EXPECT_EQ(last_key, c.key) << c.table_name << " key " << c.key;
        // key_seen is checked only when a handler ran last; otherwise it still holds 0 from
        // reset_state.
        if (handler_ran_last()) {
            EXPECT_EQ(key_seen, c.key) << c.table_name << " key " << c.key;
        }
    }
}

TEST_F(KeyCommandsDispatch, RestartHook)
{
    static const struct {
        const char *what;
        void (*init)(void);
        void (*shutdown)(void);
        int running;
        key_command **table;
        int key;
        const char *want;
        key_command **table_after;
    } cases[] = {
        {"A restarts, then the old table's handler", loop_init, loop_shutdown, 1, letters, 'A',
         "shutdown,init,A", other_letters},
        {"a restarts, then the old table's handler", loop_init, loop_shutdown, 1, letters, 'a',
         "shutdown,init,a", other_letters},
        {"restart with no handler for the letter", loop_init, loop_shutdown, 1, specific, 'A',
         "shutdown,init", other_letters},
        {"restart with no table", loop_init, loop_shutdown, 1, nullptr, 'a', "shutdown,init",
         other_letters},
        {"one press, one restart: A turned into a", loop_init_turns_to_A, loop_shutdown_turns_to_a,
         1, letters, 'A', "shutdown,init,A", letters},
        {"one press, one restart: a turned into A", loop_init_turns_to_A, loop_shutdown_turns_to_a,
         1, letters, 'a', "shutdown,init,a", letters},
        {"only init set", loop_init, nullptr, 1, letters, 'A', "init,A", other_letters},
        {"only shutdown set", nullptr, loop_shutdown, 1, letters, 'a', "shutdown,a", letters},
        {"no frame loop: A is an ordinary key", nullptr, nullptr, 0, letters, 'A', "A", letters},
        {"no frame loop, no command: nothing", nullptr, nullptr, 0, specific, 'a', "", specific},
        {"a loop not running passes: A is an ordinary key", loop_init, loop_shutdown, 0, letters,
         'A', "A", letters},
        {"a loop not running passes, no command: nothing", loop_init, loop_shutdown, 0, specific,
         'a', "", specific},
        {"other letters do not restart", loop_init, loop_shutdown, 1, any_last, 'B', "any",
         any_last},
        {"nor does 128 + 'A'", loop_init, loop_shutdown, 1, any_last, 128 + 'A', "any", any_last},
    };
    // Each row sets the frame loop's hooks and running flag directly; current_loop_running 0 must
    // make 'A' and 'a' ordinary keys even when hooks are set.
    for (const auto &c : cases) {
        reset_state();
        current_loop.init = c.init;
        current_loop.shutdown = c.shutdown;
        current_loop_running = c.running;
        current_key_table = c.table;
        last_key = c.key;
        dispatch_key();
        EXPECT_EQ(calls, c.want) << c.what;
        EXPECT_EQ(last_key, c.key) << c.what;
        if (handler_ran_last()) { /* it saw the letter, written back */
            EXPECT_EQ(key_seen, c.key) << c.what;
        }
        // When init installs another table, that table must still be current after dispatch; the
        // handler only came from the old one.
        EXPECT_EQ(current_key_table, c.table_after) << c.what;
        // The restart must not change the running flag.
        EXPECT_EQ(current_loop_running, c.running) << c.what;
    }
}

TEST_F(KeyCommandsConsole, GetKeyCodes)
{
    static const struct {
        const char *name;
        const char *bytes;
        int want;
    } cases[] = {
        {"Up", "\x1b[A", 200},
        {"Down", "\x1b[B", 208},
        {"Left", "\x1b[D", 203},
        {"Right", "\x1bOC", 205},
        {"Home", "\x1b[H", 199},
        {"End", "\x1b[4~", 207},
        {"Page Up", "\x1b[5~", 201},
        {"Page Down", "\x1b[6~", 209},
        {"Insert", "\x1b[2~", 210},
        {"Delete", "\x1b[3~", 211},
        {"Space", " ", 32},
        {"minus", "-", 45},
        {"plus", "+", 43},
        {"A", "A", 65},
        {"a", "a", 97},
        {"Enter", "\r", 13},
        {"character 200", "\xc8", 200}, /* same code as Up */
        {"character 224", "\xe0", 224}, /* not an extended-key prefix */
        {"Escape", "\x1b", 27},
    };
    /* Each key is followed by '.', so a key read that takes one code too
     * many shows as a wrong code instead of blocking. */
    for (const auto &c : cases) {
        // Every key is followed by '.', so reading one code too many shows up as a wrong code
        // instead of a blocked read.
        type(std::string(c.bytes) + ".");
        EXPECT_EQ(get_key(), c.want) << c.name;
        // Skipping the second get_key here avoids blocking on a '.' that is already gone.
        if (!wait_pending()) {
            ADD_FAILURE() << c.name << ": the '.' after it was taken too";
            continue;
        }
        EXPECT_EQ(get_key(), '.') << c.name;
        // Nothing may remain queued, such as a second half of a two-part code.
        EXPECT_EQ(conkeys_kbhit(), 0) << c.name << ": a code was left over";
    }

    /* Escape alone counts once the layer's short wait has passed. */
    type("\x1b");
    // This read returns only after the layer's wait for further bytes has passed, since a lone
    // Escape byte could still start a sequence.
    EXPECT_EQ(get_key(), 27);
    EXPECT_EQ(conkeys_kbhit(), 0);
}

TEST_F(KeyCommandsConsole, PollWithoutKeyLeavesLastKey)
{
    // any_first catches every key, so an empty calls string proves nothing was dispatched.
    current_key_table = any_first;
    last_key = 77;
    // Repeated polls with no input must return without blocking and without touching last_key.
    for (int i = 0; i < 5; i++) {
        poll_keys();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(last_key, 77);
    EXPECT_EQ(calls, "");
}

TEST_F(KeyCommandsConsole, PollReadsOneKeyAndDispatchesIt)
{
    current_key_table = any_last;
    // Both keys arrive at once, but each poll must take and dispatch just one of them.
    type("\x1b[Dx");
    ASSERT_TRUE(wait_pending());

    poll_keys();
    EXPECT_EQ(last_key, KEYCODE_LEFT);
    EXPECT_EQ(calls, "any");
    EXPECT_EQ(key_seen, KEYCODE_LEFT); /* last_key is set before the handler */

    ASSERT_TRUE(wait_pending());
    poll_keys();
    EXPECT_EQ(last_key, 'x');
    EXPECT_EQ(calls, "any,x");
}

TEST_F(KeyCommandsConsole, PollRunsRestartHook)
{
    // A running loop with both hooks set, as in RestartHook, but the key comes through poll_keys.
    current_loop.init = loop_init;
    current_loop.shutdown = loop_shutdown;
    current_loop_running = 1;
    current_key_table = letters;
    type("a");
    ASSERT_TRUE(wait_pending());
    poll_keys();
    EXPECT_EQ(calls, "shutdown,init,a");
    EXPECT_EQ(last_key, 'a');
}

TEST_F(KeyCommandsConsole, FlushDiscardsEveryWaitingKey)
{
    // Plain letters mixed with escape sequences, so the flush has to drop whole sequences as well
    // as single bytes.
    type("ab\x1b[A\x1b[3~c");
    ASSERT_TRUE(wait_pending());
    flush_keys();
    EXPECT_EQ(conkeys_kbhit(), 0);
    /* Nothing half-read is left behind, such as the scan code of Delete. */
    type("z");
    // get_key only returns the code. Leaving last_key at 0 and calls empty shows that neither it
    // nor the flush dispatched anything.
    EXPECT_EQ(get_key(), 'z');
    EXPECT_EQ(last_key, 0);
    EXPECT_EQ(calls, "");
}
