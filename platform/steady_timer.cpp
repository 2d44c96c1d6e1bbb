/*
 * steady_timer: Allegro's pthread timer driver with callbacks that keep
 * their time when they re-arm themselves (see steady_timer.h).
 */
#include "platform/steady_timer.h"

#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>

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

static int steady_init(void)
{
    return timerdrv_unix_pthreads.init();
}

static void steady_exit(void)
{
    timerdrv_unix_pthreads.exit();
}

TIMER_DRIVER steady_timer_driver = {
    TIMERDRV_STEADY,
    empty_string,
    empty_string,
    "Unix pthreads timers, steady",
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
