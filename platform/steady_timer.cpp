/*
 * steady_timer: Allegro's timer driver for the terminal (see
 * steady_timer.h).
 *
 * The thread does what Allegro's pthread timer thread does: sleeps until
 * the next callback is due, then hands Allegro's tick handler the time
 * that passed, which calls the callbacks whose counters ran out. It reads
 * the monotonic clock (the wall clock may jump), carries the fraction of
 * a timer tick over to the next tick, and notes when each tick began and
 * which single callback it is about to run.
 */
#include "platform/steady_timer.h"

#include "platform/mono_clock.h"

#include <allegro/internal/aintern.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

pthread_t thread;
std::atomic<bool> alive{false};
double tick_time;           /* when the running tick began */
int firing = -1;            /* the one slot it runs, or -1 */
int wake_fd = -1;           /* raised when a timer is installed */
std::atomic<long> slack{0}; /* timer ticks a call may come late */

/* Up to when the time has been handed to Allegro's tick handler. */
std::atomic<double> counted{0.0};

/* Allegro's timer thread counts each slot's counter down by the time that
 * passed and calls the procedure when it reaches zero, adding the period
 * back first: so while it runs, counter - speed is how far (at or below
 * zero) the call it is in was due before the tick; outside a call it is
 * when the last call was due. */
/* The thread sleeps until the next callback is due, or for good when none
 * is installed: a new or changed timer wakes it to look again. A call from
 * the timer thread itself needs no wake (it looks after the tick). */
void wake_thread(void)
{
    if (wake_fd < 0 || (alive.load() && pthread_equal(pthread_self(), thread)))
        return;
    uint64_t one = 1;
    ssize_t r = write(wake_fd, &one, sizeof(one));
    (void)r;
}

/* Timer ticks that have passed and not yet been handed to Allegro. */
long untold_ticks(void)
{
    if (!alive.load() || pthread_equal(pthread_self(), thread))
        return 0;
    double ahead = now_seconds() - counted.load();
    return ahead > 0 ? (long)(ahead * TIMERS_PER_SECOND) : 0;
}

/* Puts proc (or param_proc with param) into the queue, as Allegro's own
 * code does, except for the due time of a changed period (above). */
int install_slot(void (*proc)(void), void (*param_proc)(void *), void *param, long speed)
{
    for (int i = 0; i < MAX_TIMERS; i++) {
        TIMER_QUEUE *t = &_timer_queue[i];
        bool same = proc ? t->proc == proc : t->param_proc == param_proc && t->param == param;
        if (same) {
            t->counter = t->speed > 0 ? t->counter - t->speed + speed : speed;
            t->speed = speed;
            wake_thread();
            return 0;
        }
    }
    for (int i = 0; i < MAX_TIMERS; i++) {
        TIMER_QUEUE *t = &_timer_queue[i];
        if (!t->proc && !t->param_proc) {
            /* The next tick hands over all the time since the last one,
             * which the thread may have slept through with no timer:
             * counted from now, as the caller means. */
            t->counter = speed + untold_ticks();
            t->param = param;
            t->param_proc = param_proc;
            t->proc = proc;
            t->speed = speed;
            wake_thread();
            return 0;
        }
    }
    return -1;
}

int steady_install_param_int(void (*proc)(void *), void *param, long speed)
{
    return install_slot(nullptr, proc, param, speed);
}

/* Timer ticks until the next callback is due, or -1 when none is
 * installed. */
long next_due(void)
{
    long next = -1;
    for (int i = 0; i < MAX_TIMERS; i++) {
        const TIMER_QUEUE *t = &_timer_queue[i];
        if ((t->proc || t->param_proc) && t->speed > 0) {
            long c = t->counter > 0 ? t->counter : 0;
            if (next < 0 || c < next)
                next = c;
        }
    }
    return next;
}

/* Sleeps ticks timer ticks (-1: until woken), or until a timer is
 * installed. */
void sleep_ticks(long ticks)
{
    struct pollfd pfd = {wake_fd, POLLIN, 0};
    timespec delay = {ticks / TIMERS_PER_SECOND,
                      (long)((ticks % TIMERS_PER_SECOND) * (1e9 / TIMERS_PER_SECOND))};
    if (ppoll(&pfd, 1, ticks < 0 ? nullptr : &delay, nullptr) > 0) {
        uint64_t count;
        ssize_t r = read(wake_fd, &count, sizeof(count));
        (void)r;
    }
}

/* The slot that a tick of elapsed timer ticks will call, when it is the
 * only one. */
int only_due(long elapsed)
{
    int found = -1;
    for (int i = 0; i < MAX_TIMERS; i++) {
        const TIMER_QUEUE *t = &_timer_queue[i];
        if ((t->proc || t->param_proc) && t->speed > 0 && t->counter - elapsed <= 0) {
            if (found >= 0)
                return -1;
            found = i;
        }
    }
    return found;
}

void *timer_thread(void *)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr); /* signals go to the program */

    while (alive.load()) {
        long due = next_due();
        sleep_ticks(due < 0 ? -1 : due + slack.load());
        if (!alive.load())
            break; /* woken to stop */
        tick_time = now_seconds();
        long elapsed = (long)((tick_time - counted.load()) * TIMERS_PER_SECOND);
        counted.store(counted.load() + (double)elapsed / TIMERS_PER_SECOND);
        firing = only_due(elapsed);
        _handle_timer_tick(elapsed);
        firing = -1;
    }
    return nullptr;
}

int steady_init(void)
{
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0)
        return -1;
    counted.store(now_seconds());
    alive.store(true);
    if (pthread_create(&thread, nullptr, timer_thread, nullptr) != 0) {
        alive.store(false);
        close(wake_fd);
        wake_fd = -1;
        return -1;
    }
    return 0;
}

void steady_exit(void)
{
    if (!alive.load())
        return;
    alive.store(false);
    uint64_t one = 1;
    ssize_t r = write(wake_fd, &one, sizeof(one));
    (void)r;
    pthread_join(thread, nullptr);
    close(wake_fd);
    wake_fd = -1;
}

/* rest(): a sleep on the monotonic clock. Without it Allegro would run a
 * 1 ms timer and yield in a loop until the time is up, keeping a core
 * busy. With a callback, the callback runs about every millisecond. */
void steady_rest(unsigned int ms, void (*callback)(void))
{
    if (!callback) {
        sleep_ms((long)ms);
        return;
    }
    double end = now_seconds() + ms / 1000.0;
    for (;;) {
        callback();
        if (now_seconds() >= end)
            return;
        nap_ms(1);
    }
}

} // namespace

int steadytimer_install_int(void (*proc)(void), long speed)
{
    return install_slot(proc, nullptr, nullptr, speed);
}

void steadytimer_set_slack_ms(int ms)
{
    slack.store(ms > 0 ? (long)ms * TIMERS_PER_SECOND / 1000 : 0);
}

double steadytimer_due_time(void)
{
    if (!alive.load() || !pthread_equal(pthread_self(), thread) || firing < 0)
        return -1.0;
    const TIMER_QUEUE *t = &_timer_queue[firing];
    return tick_time - (double)(t->speed - t->counter) / TIMERS_PER_SECOND;
}

TIMER_DRIVER steady_timer_driver = {
    TIMERDRV_STEADY,
    empty_string,
    empty_string,
    "Steady monotonic timers",
    steady_init,
    steady_exit,
    steadytimer_install_int,
    nullptr, /* remove_int: Allegro's own */
    steady_install_param_int,
    nullptr, /* remove_param_int: Allegro's own */
    nullptr, /* can_simulate_retrace */
    nullptr, /* simulate_retrace */
    steady_rest,
};
