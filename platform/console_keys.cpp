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
#include "platform/mono_clock.h"
#include "platform/work_wake.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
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

/* A loop that may not read the terminal (its job is in the background)
 * looks this often whether it has been brought to the foreground. */
const int BACKGROUND_NAP_MS = 50;

bool started;
bool at_eof; /* standard input has ended for good */
conkeys_decoder decoder;

/* kbhit looks at standard input itself once per tick of the coarse clock
 * (1 to 4 ms, read in a few nanoseconds), whatever the caller's pace: a
 * slow loop looks on every pass. Between ticks the watcher thread's flag
 * says whether input has come. */
long long last_look_tick = -1;

/* Set by kbhit when its look left nothing held back, no ESC waiting and
 * input not at its end; any input read clears it. */
bool quiet;

/* The watcher thread sleeps in poll() on standard input and raises
 * input_seen when something can be read; kbhit reads it, clears the flag
 * and posts rearm, and only then does the watcher look again. */
std::atomic<int> input_seen{0};

bool watching;

/* Inside a run of back-to-back kbhit calls: see conkeys_burst_begin. */
bool in_burst;

pthread_t watcher;
sem_t rearm;
int wake_pipe[2]; /* written at exit: the watcher stops */
std::atomic<bool> stopping{false};

/* Read by the signal handlers. */
struct termios saved_mode; /* the settings found when key mode began */

struct termios key_mode; /* the settings while keys are read */
volatile sig_atomic_t have_tty;
volatile sig_atomic_t want_key_mode; /* cleared for good by conkeys_restore */
std::atomic<int> key_mode_on{0};     /* the terminal is in key mode now */
std::atomic_flag switching = ATOMIC_FLAG_INIT;

/* Set once the job has been in the background or stopped: from then on
 * it may be brought to the foreground without a signal (fg of a running
 * job), so blocking waits look at that every BACKGROUND_NAP_MS. */
std::atomic<int> moved_by_shell{0};

struct sigaction previous[NSIG];

/* True unless standard input is our controlling terminal and another
 * process group (the shell, or another job) has it: a background job
 * that read it would get SIGTTIN, and one that set its modes SIGTTOU.
 * A pipe, a file or a terminal that is not ours has no such rule. */
bool in_foreground(void)
{
    pid_t owner = tcgetpgrp(IN_FD);
    if (owner < 0 || owner == getpgrp())
        return true;
    moved_by_shell = 1;
    return false;
}

/* Puts the settings back when key mode is on. Blocking SIGTTOU lets this
 * succeed even if the job was moved to the background meanwhile, so that
 * an exit never leaves the terminal in key mode nor stops on the way out. */
void leave_key_mode(void)
{
    if (!key_mode_on.exchange(0))
        return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(IN_FD, TCSANOW, &saved_mode);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

/* Key mode, taken only in the foreground: the settings to restore are
 * read afresh each time, so that a `stty` run while the job was stopped
 * is what it gets back. Safe from any thread and from the handlers;
 * whoever comes second while one switches leaves it to the first. */
void enter_key_mode(void)
{
    if (!have_tty || !want_key_mode || key_mode_on.load())
        return;
    if (switching.test_and_set())
        return;
    struct termios now;
    if (!key_mode_on.load() && want_key_mode && in_foreground() && tcgetattr(IN_FD, &now) == 0) {
        saved_mode = now;
        key_mode = now;
        key_mode.c_lflag &= ~(ICANON | ECHO); /* ISIG stays: Ctrl-C, Ctrl-Z */
        key_mode.c_iflag &= ~ICRNL;           /* Enter reads as 13 */
        key_mode.c_cc[VMIN] = 1;
        key_mode.c_cc[VTIME] = 0;
        key_mode_on.store(1);
        /* TCSANOW, not TCSAFLUSH: keys typed before start are kept. */
        if (tcsetattr(IN_FD, TCSANOW, &key_mode) != 0)
            key_mode_on.store(0);
    }
    switching.clear();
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

    moved_by_shell = 1;
    leave_key_mode();
    sigaction(sig, &previous[sig], &ours);
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr); /* stops here */
    sigprocmask(SIG_BLOCK, &unblock, nullptr);
    sigaction(sig, &ours, nullptr);
    /* Continued by fg, or by bg (then the terminal stays the shell's); an
     * orphaned process group is not stopped at all. */
    enter_key_mode();
    errno = saved_errno;
}

/* Continued (after a stop, or fg): back to key mode, but only in the
 * foreground. */
void on_continue_signal(int sig)
{
    int saved_errno = errno;
    moved_by_shell = 1;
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

/* The handlers are installed in the background too: the job may be
 * brought to the foreground later. */
void take_terminal(void)
{
    if (!isatty(IN_FD))
        return;
    have_tty = 1;
    want_key_mode = 1;

    atexit(restore_at_exit);
    for (int sig : fatal_signals)
        catch_signal(sig, on_fatal_signal);
    for (int sig : fault_signals)
        catch_fault(sig);
    catch_signal(SIGTSTP, on_stop_signal);
    catch_signal(SIGCONT, on_continue_signal);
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
    quiet = false;
    if (n <= 0) {
        at_eof = true;
        conkeys_decoder_finish(&decoder);
        return;
    }
    conkeys_decoder_feed(&decoder, bytes, (int)n, now_ms());
}

/* Waits up to timeout_ms (-1: for ever) for input and reads it, if the
 * terminal is still ours. Returns false when nothing was read. */
bool wait_input(int timeout_ms)
{
    struct pollfd pfd = {IN_FD, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r < 0)
        return errno == EINTR;
    if (r == 0 || !in_foreground())
        return false;
    read_input();
    return true;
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

/* Reads what has come, without waiting; in the background, nothing. */
void look_now(void)
{
    if (in_foreground())
        wait_input(0);
    if (ms_to_deadline() == 0)
        conkeys_decoder_tick(&decoder, now_ms());
}

/* Waits up to timeout_ms (-1: for ever) for the watcher's stop, and in
 * the foreground for input too. True when input can be read. */
bool watcher_wait(int timeout_ms, bool foreground)
{
    struct pollfd pfd[2] = {{wake_pipe[0], POLLIN, 0}, {IN_FD, POLLIN, 0}};
    int r = poll(pfd, foreground ? 2 : 1, timeout_ms);
    if (r < 0 && errno != EINTR)
        poll(pfd, 1, BACKGROUND_NAP_MS); /* no busy loop on a poll() error */
    return r > 0 && foreground && pfd[1].revents != 0;
}

void *watch_input(void *)
{
    for (;;) {
        while (sem_wait(&rearm) != 0) {
        }
        for (;;) {
            if (stopping.load())
                return nullptr;
            bool foreground = in_foreground();
            if (watcher_wait(foreground ? -1 : BACKGROUND_NAP_MS, foreground) && in_foreground())
                break;
        }
        input_seen.store(1, std::memory_order_release);
    }
}

/* A forked child has no watcher: its kbhit relies on the clock alone. */
void forget_watcher(void)
{
    watching = false;
}

/* At exit the watcher is woken, told to stop and joined, so that it is
 * gone (and done starting) before the process's own exit work. */
void stop_watcher(void)
{
    if (!watching)
        return;
    watching = false;
    stopping.store(true);
    ssize_t r = write(wake_pipe[1], "", 1);
    (void)r;
    sem_post(&rearm);
    pthread_join(watcher, nullptr);
}

/* Started by the first kbhit that looks, so that a run that never polls
 * (a report, MIDI, an option) has no thread. It runs with every signal
 * blocked, so that no handler runs on it and no signal cuts its poll
 * short. */
void start_watcher(void)
{
    static bool tried;
    if (tried)
        return;
    tried = true;
    if (sem_init(&rearm, 0, 1) != 0 || pipe2(wake_pipe, O_CLOEXEC) != 0)
        return;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    watching = pthread_create(&watcher, nullptr, watch_input, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (watching) {
        atexit(stop_watcher);
        pthread_atfork(nullptr, nullptr, forget_watcher);
    }
}

/* kbhit's own look: reads what has come when the watcher saw input or
 * the coarse clock has ticked since the last look, and turns a lone ESC
 * whose wait is over into Escape. */
int look_for_key(void)
{
    conkeys_start();
    start_watcher();
    if (conkeys_decoder_pending(&decoder) > 0)
        return 1;
    if (at_eof)
        return 0;
    bool seen = watching && input_seen.load(std::memory_order_acquire);
    long long tick = coarse_now_ns();
    bool esc_due = conkeys_decoder_deadline(&decoder) >= 0 && ms_to_deadline() == 0;
    if (seen || tick != last_look_tick || esc_due) {
        last_look_tick = tick;
        if (seen)
            input_seen.store(0, std::memory_order_relaxed);
        look_now();
        if (seen && !at_eof)
            sem_post(&rearm);
    }
    int pending = conkeys_decoder_pending(&decoder);
    quiet = pending == 0 && !at_eof && conkeys_decoder_deadline(&decoder) < 0;
    return pending > 0;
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
    /* The usual answer costs a flag or two and a coarse clock read: nothing
     * was held at the last look, the watcher has seen no input since, and
     * the clock has not ticked. The clock is what catches a key the
     * watcher thread has not been scheduled to see yet. Inside a burst
     * (called for every sample value of a stream) the flags alone do. */
    if (quiet && !input_seen.load(std::memory_order_relaxed) &&
        ((in_burst && watching) || coarse_now_ns() == last_look_tick))
        return 0;
    return look_for_key();
}

void conkeys_burst_begin(void)
{
    in_burst = true;
    quiet = false; /* the burst's first call looks */
    last_look_tick = -1;
}

void conkeys_burst_end(void)
{
    in_burst = false;
}

int conkeys_wait_key(void)
{
    conkeys_start();
    for (;;) {
        if (conkeys_decoder_pending(&decoder) > 0)
            return 1;
        if (at_eof)
            return 0;
        if (!in_foreground()) {
            nap_ms(BACKGROUND_NAP_MS);
            continue;
        }
        enter_key_mode(); /* brought to the foreground without a stop */
        int timeout = ms_to_deadline();
        if (moved_by_shell && (timeout < 0 || timeout > BACKGROUND_NAP_MS))
            timeout = BACKGROUND_NAP_MS;
        if (!wait_input(timeout))
            conkeys_decoder_tick(&decoder, now_ms());
    }
}

int conkeys_getch(void)
{
    return conkeys_wait_key() ? conkeys_decoder_take(&decoder) : 27;
}

void conkeys_wait_work(int ms)
{
    conkeys_start();
    if (ms < 0)
        ms = 0;
    if (conkeys_decoder_pending(&decoder) > 0)
        return;
    /* At the end of input poll() would report it at once, every time, and
     * in the background every key typed to the shell would wake us: then
     * only the work wake counts, and the background job looks every
     * BACKGROUND_NAP_MS whether it has been brought to the foreground. */
    bool read_keys = !at_eof && in_foreground();
    if (!read_keys && !at_eof && ms > BACKGROUND_NAP_MS)
        ms = BACKGROUND_NAP_MS;
    if (read_keys) {
        enter_key_mode();
        int to_deadline = ms_to_deadline();
        if (to_deadline >= 0 && to_deadline < ms)
            ms = to_deadline;
    }
    struct pollfd pfd[2] = {{workwake_fd(), POLLIN, 0}, {IN_FD, POLLIN, 0}};
    int r = poll(pfd, read_keys ? 2 : 1, ms);
    if (r > 0 && pfd[0].revents)
        workwake_take();
    if (r > 0 && read_keys && pfd[1].revents && in_foreground())
        read_input();
    if (ms_to_deadline() == 0)
        conkeys_decoder_tick(&decoder, now_ms());
}

int conkeys_eof(void)
{
    conkeys_start();
    if (!at_eof && conkeys_decoder_pending(&decoder) == 0)
        look_now();
    return at_eof && conkeys_decoder_pending(&decoder) == 0;
}

int conkeys_can_prompt(void)
{
    return isatty(IN_FD) && isatty(1) && in_foreground();
}
