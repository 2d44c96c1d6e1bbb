/*
 * stdin_keys: keys typed into the real console layer from a test.
 *
 * Standard input becomes a pipe for a whole test suite; the write end
 * stays open until the suite ends, because the console layer's end of
 * input is for good once seen.
 */
#ifndef QUIB_TESTS_STDIN_KEYS_H
#define QUIB_TESTS_STDIN_KEYS_H

#include "platform/console_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

struct stdin_keys {
    int saved = -1;     /* standard input before the suite */
    int write_end = -1; /* where the test types */
};

/* stdin_keys_open: puts a pipe on standard input (SetUpTestSuite). */
inline void stdin_keys_open(stdin_keys *k)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    k->saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    k->write_end = fds[1];
}

/* stdin_keys_close: gives standard input back (TearDownTestSuite). */
inline void stdin_keys_close(stdin_keys *k)
{
    dup2(k->saved, 0);
    close(k->saved);
    close(k->write_end);
    k->saved = k->write_end = -1;
}

/* stdin_keys_type: writes the bytes a terminal would send. */
inline void stdin_keys_type(const stdin_keys *k, const char *bytes, size_t len)
{
    ASSERT_EQ(write(k->write_end, bytes, len), (ssize_t)len);
}

inline void stdin_keys_type(const stdin_keys *k, const char *bytes)
{
    stdin_keys_type(k, bytes, strlen(bytes));
}

/* stdin_keys_wait_pending: true once the console layer reports a key
 * pending, false after two seconds without. A pipe write is not seen at
 * once by a pending test that found nothing a moment ago, and a lone
 * Escape only after the layer's short wait for more bytes. */
inline bool stdin_keys_wait_pending(void)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!conkeys_kbhit()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/* A test suite whose standard input is the pipe keys_in for its whole
 * run. */
struct StdinKeysSuite : public ::testing::Test {
    inline static stdin_keys keys_in;

    static void SetUpTestSuite()
    {
        stdin_keys_open(&keys_in);
    }

    static void TearDownTestSuite()
    {
        stdin_keys_close(&keys_in);
    }
};

#endif /* QUIB_TESTS_STDIN_KEYS_H */
