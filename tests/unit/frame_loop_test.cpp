/*
 * Frame-loop harness: the order of its calls, the descriptor read at each
 * use, restarts by 'A' and 'a' typed through the real console layer (a pipe
 * on standard input), and which loop a restart reaches when loops nest or
 * have ended.
 */
#include "support/frame_loop.h"

#include "platform/console_keys.h"
#include "tests/unit/stdin_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string calls; /* what ran, in order, comma-separated */

void note(const std::string &what)
{
    if (!calls.empty())
        calls += ",";
    calls += what;
}

/* Types bytes and waits until the console layer sees a key, so that the
 * next poll_keys finds it. */
void press(const char *bytes)
{
    stdin_keys_type(&StdinKeysSuite::keys_in, bytes);
    ASSERT_TRUE(stdin_keys_wait_pending()) << "key never arrived";
}

/* The program under the harness: passes are counted from 1 by update,
 * keys[n] is typed during the update of pass n, and done gives nonzero
 * at pass last_pass. */
loop_desc prog;

int data_word;
int pass;
int last_pass;
const char *keys[8];

/* An update under the harness: counts the pass, notes name (other_data
 * when it is not given data_word) and types the pass's key. */
void update_pass(void *data, const char *name, const char *other_data)
{
    pass++;
    note(data == &data_word ? name : other_data);
    if (pass < 8 && keys[pass])
        press(keys[pass]);
}

/* A done test under the harness: notes name, nonzero at last_pass. */
int done_at_last_pass(const char *name)
{
    note(name);
    return pass >= last_pass;
}

void prog_init()
{
    note("init");
}

void prog_shutdown()
{
    note("shutdown");
}

void prog_update(void *data)
{
    update_pass(data, "update", "update(wrong data)");
}

int prog_done()
{
    return done_at_last_pass("done");
}

void on_key(const char *name)
{
    std::string what = name;
    if (current_key_table != prog.keys)
        what += "(wrong table)";
    note(what);
}

void on_A()
{
    on_key("A");
}

void on_a()
{
    on_key("a");
}

void on_x()
{
    on_key("x");
}

void on_any()
{
    on_key("any");
}

key_command cmd_A = {'A', on_A};
key_command cmd_a = {'a', on_a};
key_command cmd_x = {'x', on_x};
key_command cmd_any = {-1, on_any};
key_command *letters[] = {&cmd_A, &cmd_a, &cmd_x, nullptr};
key_command *any_key[] = {&cmd_any, nullptr};
key_command *no_keys[] = {nullptr};

void reset_state()
{
    calls.clear();
    pass = 0;
    last_pass = 1;
    for (auto &k : keys)
        k = nullptr;
    prog = {prog_init, prog_update, prog_done, prog_shutdown, letters, &data_word};
    last_key = 0;
    current_key_table = nullptr;
    current_loop = loop_desc();
    current_loop_running = 0;
}

/* Standard input is a pipe whose write end stays open for the whole suite:
 * the console layer's end of input is for good once seen. */
class FrameLoop : public StdinKeysSuite
{
  protected:
    void SetUp() override
    {
        reset_state();
        flush_keys();
    }

    void TearDown() override
    {
        EXPECT_EQ(conkeys_kbhit(), 0) << "a typed key was not taken";
        flush_keys();
        reset_state();
    }
};

/* A program that changes its own descriptor from inside the loop. */
void later_init()
{
    note("later_init");
}

void later_shutdown()
{
    note("later_shutdown");
}

void later_update(void *data)
{
    update_pass(data, "later_update", "later_update(other data)");
}

int later_done()
{
    return done_at_last_pass("later_done");
}

void on_other_y()
{
    note("other_y");
}

void on_y()
{
    on_key("y");
}

key_command cmd_other_y = {'y', on_other_y};
key_command cmd_y = {'y', on_y};
key_command *other_table[] = {&cmd_other_y, nullptr};
key_command *y_table[] = {&cmd_y, nullptr};
int other_data;

int done_changing_everything()
{
    note("done");
    prog.init = later_init;
    prog.update = later_update;
    prog.done = later_done;
    prog.shutdown = later_shutdown;
    prog.keys = y_table;
    prog.data = &other_data;
    return 0;
}

void on_x_installs_other_table()
{
    note("x");
    current_key_table = other_table;
}

key_command cmd_x_installs = {'x', on_x_installs_other_table};
key_command *installs_table[] = {&cmd_x_installs, &cmd_y, nullptr};

void update_swapping_keys(void *)
{
    pass++;
    note("update");
    prog.keys = y_table;
    press("y");
}

/* 'A' polled where the program is starting, restarting or ending for good
 * restarts nothing. */
const char *poll_A_in; /* "init", "shutdown": which call polls, once */

int polls_left;

void poll_A_if(const char *where)
{
    note(where);
    if (polls_left > 0 && std::string(poll_A_in) == where) {
        polls_left--;
        press("A");
        poll_keys();
    }
}

void init_polling()
{
    poll_A_if("init");
}

void shutdown_polling()
{
    poll_A_if("shutdown");
}

/* An outer loop whose first pass runs an inner loop (from update or from
 * init); 'A' typed in the inner loop's pass restarts the inner loop, 'a'
 * typed in the outer loop's second pass restarts the outer one. */
loop_desc inner;

int inner_pass;
const char *inner_from;
bool inner_ran;

void inner_init()
{
    note("inner_init");
}

void inner_shutdown()
{
    note("inner_shutdown");
}

void inner_update(void *)
{
    inner_pass++;
    note("inner_update");
    if (inner_pass == 1)
        press("A");
}

int inner_done()
{
    note("inner_done");
    return inner_pass >= 2;
}

void run_inner_once(const char *from)
{
    if (inner_ran || std::string(inner_from) != from)
        return;
    inner_ran = true;
    inner = {inner_init, inner_update, inner_done, inner_shutdown, letters, nullptr};
    inner_pass = 0;
    run_loop(&inner);
    /* The outer loop is current again. */
    if (current_loop.init != prog.init || current_loop.shutdown != prog.shutdown)
        note("(outer not restored)");
}

void outer_init()
{
    note("init");
    run_inner_once("init");
}

void outer_update(void *data)
{
    prog_update(data);
    run_inner_once("update");
}

/* A program that runs a burst of fast passes, then paces itself at 60 Hz;
 * a key is typed during one slow pass's update. */
const int FAST_PASSES = 50000;

const int KEY_PASS = FAST_PASSES + 3;
int paced_pass;
int key_read_in_pass;

void paced_update(void *)
{
    paced_pass++;
    if (paced_pass > FAST_PASSES)
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    if (paced_pass == KEY_PASS)
        stdin_keys_type(&StdinKeysSuite::keys_in, "x");
}

int paced_done()
{
    return paced_pass >= KEY_PASS + 3;
}

void paced_key()
{
    key_read_in_pass = paced_pass;
}

void paced_nothing() {}

} // namespace

TEST_F(FrameLoop, DoneAtFirstCall)
{
    /* The key waits before the loop starts, so the one poll takes it. */
    prog.keys = any_key;
    press("x");
    run_loop(&prog);
    EXPECT_EQ(calls, "init,update,any,done,shutdown");
    EXPECT_EQ(last_key, 'x');

    reset_state();
    run_loop(&prog);
    EXPECT_EQ(calls, "init,update,done,shutdown");
}

TEST_F(FrameLoop, PassesUntilDone)
{
    last_pass = 3;
    keys[2] = "x";
    run_loop(&prog);
    EXPECT_EQ(calls, "init,update,done,update,x,done,update,done,shutdown");
    EXPECT_EQ(current_key_table, letters);
}

/* Keys after the letter show that the loop goes on, and data reaches every
 * update after the restart too. */
TEST_F(FrameLoop, RestartByLetter)
{
    static const struct {
        const char *letter;
        key_command **table;
        const char *want;
    } cases[] = {
        {"A", letters,
         "init,update,done,update,shutdown,init,A,done,update,x,done,update,done,shutdown"},
        {"a", letters,
         "init,update,done,update,shutdown,init,a,done,update,x,done,update,done,shutdown"},
        {"A", no_keys,
         "init,update,done,update,shutdown,init,done,update,done,update,done,shutdown"},
    };
    for (const auto &c : cases) {
        reset_state();
        prog.keys = c.table;
        last_pass = 4;
        keys[2] = c.letter;
        keys[3] = "x";
        run_loop(&prog);
        EXPECT_EQ(calls, c.want) << c.letter;
    }
}

/* A restart calls the shutdown and init the loop started with; the next
 * pass takes the new update, data, keys and done; the end takes the new
 * shutdown. */
TEST_F(FrameLoop, DescriptorChangesCountAtNextUse)
{
    prog.done = done_changing_everything;
    last_pass = 3;
    keys[2] = "A";
    keys[3] = "y";
    run_loop(&prog);
    EXPECT_EQ(calls, "init,update,done,"
                     "later_update(other data),shutdown,init,later_done,"
                     "later_update(other data),y,later_done,later_shutdown");
    /* current_loop kept the descriptor as it was at the start. */
    EXPECT_EQ(current_loop.init, prog_init);
    EXPECT_EQ(current_loop.shutdown, prog_shutdown);
    EXPECT_EQ(current_loop.update, prog_update);
    EXPECT_EQ(current_loop.done, done_changing_everything);
    EXPECT_EQ(current_loop.keys, letters);
    EXPECT_EQ(current_loop.data, &data_word);
}

/* keys is read after update: a table swapped in by update counts in the
 * same pass's poll. */
TEST_F(FrameLoop, KeysReadAfterUpdate)
{
    prog.update = update_swapping_keys;
    run_loop(&prog);
    EXPECT_EQ(calls, "init,update,y,done,shutdown");
}

TEST_F(FrameLoop, HandlerTableReplacedBeforeNextPoll)
{
    prog.keys = installs_table;
    last_pass = 2;
    keys[1] = "x";
    keys[2] = "y";
    run_loop(&prog);
    EXPECT_EQ(calls, "init,update,x,done,update,y,done,shutdown");
}

/* After the loop has returned, current_loop still holds its copy, but 'A'
 * shuts nothing down and starts nothing: the program is gone for good. */
TEST_F(FrameLoop, NoRestartAfterReturn)
{
    run_loop(&prog);
    calls.clear();
    EXPECT_EQ(current_loop.init, prog_init);
    EXPECT_EQ(current_loop.shutdown, prog_shutdown);
    EXPECT_EQ(current_loop_running, 0);

    current_key_table = letters;
    press("A");
    poll_keys();
    EXPECT_EQ(calls, "A");
    EXPECT_EQ(last_key, 'A');

    calls.clear();
    last_key = 'a';
    dispatch_key();
    EXPECT_EQ(calls, "a");
}

TEST_F(FrameLoop, NoRestartWhileStartingOrEnding)
{
    static const struct {
        const char *what;
        const char *poll_in;
        int typed_in_pass;
        const char *want;
    } cases[] = {
        {"in the first init", "init", 0, "init,A,update,done,shutdown"},
        {"in the final shutdown", "shutdown", 0, "init,update,done,shutdown,A"},
        /* The restart's shutdown polls a second 'A': one restart only. */
        {"in a restart's shutdown", "shutdown", 1, "init,update,shutdown,A,init,A,done,shutdown"},
    };
    for (const auto &c : cases) {
        reset_state();
        prog.init = init_polling;
        prog.shutdown = shutdown_polling;
        current_key_table = letters; /* in force before the loop starts */
        poll_A_in = c.poll_in;
        polls_left = 1;
        if (c.typed_in_pass)
            keys[c.typed_in_pass] = "A";
        run_loop(&prog);
        EXPECT_EQ(calls, c.want) << c.what;
        EXPECT_EQ(current_loop_running, 0) << c.what;
    }
}

TEST_F(FrameLoop, NestedLoopsRestartTheInnermost)
{
    static const struct {
        const char *from;
        const char *want;
    } cases[] = {
        {"update", "init,update,"
                   "inner_init,inner_update,inner_shutdown,inner_init,A,inner_done,"
                   "inner_update,inner_done,inner_shutdown,"
                   "done,update,shutdown,init,a,done,shutdown"},
        {"init", "init,"
                 "inner_init,inner_update,inner_shutdown,inner_init,A,inner_done,"
                 "inner_update,inner_done,inner_shutdown,"
                 "update,done,update,shutdown,init,a,done,shutdown"},
    };
    for (const auto &c : cases) {
        reset_state();
        inner_from = c.from;
        inner_ran = false;
        prog.init = outer_init;
        prog.update = outer_update;
        last_pass = 2;
        keys[2] = "a";
        run_loop(&prog);
        EXPECT_EQ(calls, c.want) << "inner loop run from " << c.from;
        /* The outermost loop's copy stays, but nothing restarts any more. */
        EXPECT_EQ(current_loop.init, outer_init) << c.from;
        EXPECT_EQ(current_loop_running, 0) << c.from;
    }
}

/* The pending test must not be thinned out by counting calls: after the
 * fast burst a 60 Hz pass reads the key that waits when it polls, in that
 * very pass (once it came 13 passes late). */
TEST_F(FrameLoop, PacedPassReadsTheKeyWaitingWhenItPolls)
{
    key_command cmd = {'x', paced_key};
    key_command *table[] = {&cmd, nullptr};
    loop_desc paced = {paced_nothing, paced_update, paced_done, paced_nothing, table, nullptr};
    paced_pass = 0;
    key_read_in_pass = 0;
    run_loop(&paced);
    EXPECT_EQ(key_read_in_pass, KEY_PASS);
}
