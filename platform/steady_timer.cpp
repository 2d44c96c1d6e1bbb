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

#include <allegro/internal/aintern.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <pthread.h>

static pthread_t thread;
static std::atomic<bool> alive{false};
static double tick_time;   /* when the running tick began */
static int firing = -1;    /* the one slot it runs, or -1 */

static double now_seconds(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Allegro's timer thread counts each slot's counter down by the time that
 * passed and calls the procedure when it reaches zero, adding the period
 * back first: so while it runs, counter - speed is how far (at or below
 * zero) the call it is in was due before the tick; outside a call it is
 * when the last call was due. */
int steadytimer_install_int(void (*proc)(void), long speed)
{
    for (int i = 0; i < MAX_TIMERS; i++) {
        TIMER_QUEUE *t = &_timer_queue[i];
        if (t->proc == proc) {
            t->counter = t->speed > 0 ? t->counter - t->speed + speed : speed;
            t->speed = speed;
            return 0;
        }
    }
    for (int i = 0; i < MAX_TIMERS; i++) {
        TIMER_QUEUE *t = &_timer_queue[i];
        if (!t->proc && !t->param_proc) {
            t->counter = speed;
            t->proc = proc;
            t->speed = speed;
            return 0;
        }
    }
    return -1;
}

double steadytimer_due_time(void)
{
    if (!alive.load() || !pthread_equal(pthread_self(), thread) || firing < 0)
        return -1.0;
    const TIMER_QUEUE *t = &_timer_queue[firing];
    return tick_time - (double)(t->speed - t->counter) / TIMERS_PER_SECOND;
}

/* The slot that a tick of elapsed timer ticks will call, when it is the
 * only one. */
static int only_due(long elapsed)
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

static void *timer_thread(void *)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr); /* signals go to the program */

    double counted = now_seconds(); /* the time handed to Allegro so far */
    long interval = 0x8000;
    while (alive.load()) {
        timespec delay = {interval / TIMERS_PER_SECOND,
                          (long)((interval % TIMERS_PER_SECOND) * (1e9 / TIMERS_PER_SECOND))};
        nanosleep(&delay, nullptr);
        tick_time = now_seconds();
        long elapsed = (long)((tick_time - counted) * TIMERS_PER_SECOND);
        counted += (double)elapsed / TIMERS_PER_SECOND;
        firing = only_due(elapsed);
        interval = _handle_timer_tick(elapsed);
        firing = -1;
    }
    return nullptr;
}

static int steady_init(void)
{
    alive.store(true);
    if (pthread_create(&thread, nullptr, timer_thread, nullptr) != 0) {
        alive.store(false);
        return -1;
    }
    return 0;
}

static void steady_exit(void)
{
    if (!alive.load())
        return;
    alive.store(false);
    pthread_join(thread, nullptr);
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
    nullptr, /* install_param_int */
    nullptr, /* remove_param_int */
    nullptr, /* can_simulate_retrace */
    nullptr, /* simulate_retrace */
    nullptr, /* rest */
};
