/*
 * console_keys: the console keyboard on a Linux terminal or a pipe.
 *
 * Standard input is read with poll() and read(), so a terminal, a pipe and a
 * file all work; bytes go through the key decoder and the codes it queues
 * are handed out one getch at a time. Only a terminal has its settings
 * changed, and only that needs the exit and signal hooks that put them back.
 */
#include "platform/console_keys.h"
#include "platform/key_decoder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const int IN_FD = 0;

/* Signals that end the process: the terminal goes back first. SIGPIPE
 * comes when standard output is a pipe that closed (quib | head -0). */
const int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

/* Faults: the terminal goes back, then the fault happens again with the
 * handler that was there before (the default's core dump, or a
 * sanitizer's report with the real fault address). */
const int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

bool started;
bool at_eof;             /* standard input has ended for good */
long long last_empty_ns; /* when the last look at stdin found nothing */

/* kbhit's clock reads, thinned out for callers that call it in a tight
 * loop: the clock is read on every stride-th call only, and stride adapts
 * so that stride calls take between about 0.1 and 0.25 ms. A slow caller
 * keeps stride 1. */
const int MAX_STRIDE = 16;
long long last_clock_ns; /* the last clock read of kbhit */
int stride = 1;
int calls_to_skip;
conkeys_decoder decoder;

/* Read by the signal handlers: written before any handler is installed. */
struct termios saved_mode; /* the settings found at start */
struct termios key_mode;   /* the settings while keys are read */
volatile sig_atomic_t have_tty;
volatile sig_atomic_t want_key_mode; /* cleared for good by conkeys_restore */
struct sigaction previous[NSIG];

long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

long long now_ms(void)
{
    return now_ns() / 1000000;
}

bool in_foreground(void)
{
    return tcgetpgrp(IN_FD) == getpgrp();
}

/* Puts the terminal back without giving up key mode for later (stop). */
void leave_key_mode(void)
{
    if (have_tty)
        tcsetattr(IN_FD, TCSANOW, &saved_mode);
}

void enter_key_mode(void)
{
    if (have_tty && want_key_mode)
        tcsetattr(IN_FD, TCSANOW, &key_mode);
}

void restore_at_exit(void)
{
    conkeys_restore();
}

/* INT, TERM, HUP, QUIT: restore the terminal, put back the handler we found
 * and send the signal again; it is blocked until we return, and then ends
 * the process as it would have without us (a shell reports 130 for Ctrl-C).
 * Allegro's own handlers, installed later, hand the signal on to this one
 * the same way after shutting Allegro down. */
void on_fatal_signal(int sig)
{
    int saved_errno = errno;
    leave_key_mode();
    sigaction(sig, &previous[sig], nullptr);
    raise(sig);
    errno = saved_errno;
}

/* A real fault comes back when the faulting instruction runs again, and
 * abort() raises SIGABRT again itself: returning is enough. A fault
 * signal sent by kill() or raise() (si_code SI_USER, SI_TKILL) would not
 * come back, so it is sent again. */
void on_fault_signal(int sig, siginfo_t *info, void *)
{
    int saved_errno = errno;
    leave_key_mode();
    sigaction(sig, &previous[sig], nullptr);
    if (sig == SIGABRT || info->si_code <= 0)
        raise(sig);
    errno = saved_errno;
}

/* Ctrl-Z: the shell gets its terminal back while we are stopped. */
void on_stop_signal(int sig)
{
    int saved_errno = errno;
    struct sigaction ours;
    sigset_t unblock;

    leave_key_mode();
    sigaction(sig, &previous[sig], &ours);
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr); /* stops here */
    sigprocmask(SIG_BLOCK, &unblock, nullptr);
    sigaction(sig, &ours, nullptr);
    /* An orphaned process group is not stopped, and no SIGCONT follows. */
    if (in_foreground())
        enter_key_mode();
    errno = saved_errno;
}

/* Continued (after a stop, or fg): back to key mode, but only in the
 * foreground; a background tcsetattr would stop us again with SIGTTOU. */
void on_continue_signal(int sig)
{
    int saved_errno = errno;
    if (in_foreground())
        enter_key_mode();
    const struct sigaction &prev = previous[sig];
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN)
        prev.sa_handler(sig);
    errno = saved_errno;
}

/* Installs handler for sig unless the signal is ignored: a program started
 * with SIGINT ignored (nohup, a background job of some shells) keeps it so. */
void catch_signal(int sig, void (*handler)(int))
{
    struct sigaction sa;

    if (sigaction(sig, nullptr, &previous[sig]) != 0)
        return;
    if (!(previous[sig].sa_flags & SA_SIGINFO) && previous[sig].sa_handler == SIG_IGN)
        return;
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

void catch_fault(int sig)
{
    struct sigaction sa;

    if (sigaction(sig, nullptr, &previous[sig]) != 0)
        return;
    sa.sa_sigaction = on_fault_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sigaction(sig, &sa, nullptr);
}

void take_terminal(void)
{
    if (!isatty(IN_FD) || tcgetattr(IN_FD, &saved_mode) != 0)
        return;
    key_mode = saved_mode;
    key_mode.c_lflag &= ~(ICANON | ECHO); /* ISIG stays: Ctrl-C, Ctrl-Z */
    key_mode.c_iflag &= ~ICRNL;           /* Enter reads as 13 */
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    have_tty = 1;
    want_key_mode = 1;

    atexit(restore_at_exit);
    for (int sig : fatal_signals)
        catch_signal(sig, on_fatal_signal);
    for (int sig : fault_signals)
        catch_fault(sig);
    catch_signal(SIGTSTP, on_stop_signal);
    catch_signal(SIGCONT, on_continue_signal);
    /* TCSANOW, not TCSAFLUSH: keys typed before start are kept. */
    enter_key_mode();
}

/* Reads what standard input holds (poll said it would not block) and
 * decodes it. End of input and read errors other than EINTR end input for
 * good; the decoder then hands out what it still held back. */
void read_input(void)
{
    unsigned char bytes[CONKEYS_FEED_MAX];
    ssize_t n;

    do {
        n = read(IN_FD, bytes, sizeof(bytes));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        at_eof = true;
        conkeys_decoder_finish(&decoder);
        return;
    }
    conkeys_decoder_feed(&decoder, bytes, (int)n, now_ms());
}

/* Waits up to timeout_ms (-1: for ever) for input and reads it. Returns
 * false when the time ran out with nothing to read. */
bool wait_input(int timeout_ms)
{
    struct pollfd pfd = {IN_FD, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r < 0)
        return errno == EINTR;
    if (r == 0)
        return false;
    read_input();
    return true;
}

/* Doubles kbhit's stride while stride calls take under 0.1 ms, halves it
 * when they take over 0.25 ms and drops it to 1 after a gap of over 1 ms.
 * In a tight loop a key thus waits at most about 0.25 ms. A caller that
 * slows down at once, without the idle wait (which resets the stride),
 * sees a key at most MAX_STRIDE - 1 calls late, once. */
void adapt_stride(long long now)
{
    long long gap = now - last_clock_ns;
    last_clock_ns = now;
    if (gap < 100000 && stride < MAX_STRIDE)
        stride *= 2;
    else if (gap > 250000)
        stride = gap > 1000000 ? 1 : (stride > 1 ? stride / 2 : 1);
}

/* Milliseconds until a pending ESC stops waiting, or -1 for none. */
int ms_to_deadline(void)
{
    long long deadline = conkeys_decoder_deadline(&decoder);
    if (deadline < 0)
        return -1;
    long long left = deadline - now_ms();
    return left > 0 ? (int)left : 0;
}

} // namespace

void conkeys_start(void)
{
    if (started)
        return;
    started = true;
    conkeys_decoder_init(&decoder);
    take_terminal();
}

void conkeys_restore(void)
{
    want_key_mode = 0;
    leave_key_mode();
    have_tty = 0;
}

int conkeys_kbhit(void)
{
    conkeys_start();
    if (conkeys_decoder_pending(&decoder) > 0)
        return 1;
    if (at_eof)
        return 0;

    /* Called for every sample value while streaming: a poll is a system
     * call, so a look that found nothing holds for a millisecond, and even
     * the clock is read on every stride-th call only. A pending ESC waiting
     * to be told from a sequence is checked on every call. */
    bool esc_waits = conkeys_decoder_deadline(&decoder) >= 0;
    if (calls_to_skip > 0 && !esc_waits) {
        calls_to_skip--;
        return 0;
    }
    long long now = now_ns();
    adapt_stride(now);
    int to_deadline = ms_to_deadline();
    if (to_deadline != 0 && now - last_empty_ns < 1000000) {
        calls_to_skip = stride - 1;
        return 0;
    }
    if (!wait_input(0))
        last_empty_ns = now;
    if (ms_to_deadline() == 0)
        conkeys_decoder_tick(&decoder, now_ms());
    return conkeys_decoder_pending(&decoder) > 0;
}

int conkeys_getch(void)
{
    conkeys_start();
    for (;;) {
        if (conkeys_decoder_pending(&decoder) > 0)
            return conkeys_decoder_take(&decoder);
        if (at_eof)
            return 27;
        if (!wait_input(ms_to_deadline()))
            conkeys_decoder_tick(&decoder, now_ms());
    }
}

void conkeys_idle_wait(int ms)
{
    conkeys_start();
    if (ms < 0)
        ms = 0;
    if (ms > 10)
        ms = 10;
    if (conkeys_decoder_pending(&decoder) > 0)
        return;
    if (at_eof) {
        /* poll() would report the end of input at once, every time. */
        struct timespec ts = {0, ms * 1000000L};
        nanosleep(&ts, nullptr);
        return;
    }
    /* A caller that waits is not calling kbhit in a tight loop. */
    stride = 1;
    calls_to_skip = 0;
    int to_deadline = ms_to_deadline();
    if (to_deadline >= 0 && to_deadline < ms)
        ms = to_deadline;
    if (!wait_input(ms))
        last_empty_ns = now_ns();
    if (ms_to_deadline() == 0)
        conkeys_decoder_tick(&decoder, now_ms());
}

int conkeys_eof(void)
{
    conkeys_start();
    return at_eof && conkeys_decoder_pending(&decoder) == 0;
}
