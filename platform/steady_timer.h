/*
 * steady_timer: Allegro's timer driver for the terminal, a thread that
 * keeps time by the monotonic clock and callbacks that keep their time
 * when they re-arm themselves.
 *
 * Allegro's MIDI player sets the time to its next event from inside its
 * own timer callback (install_int_ex). Allegro's generic timer code then
 * counts the new period from the moment of the call, dropping however late
 * the timer thread woke for this one: each event starts the next one's
 * clock a little late, and a song drifts slower and slower behind its
 * score (about a millisecond an event on a busy machine). This driver
 * counts a changed period from when the running period was due instead,
 * so lateness is made up at the next event rather than kept; and it tells
 * a callback when it was due, so sound can be placed at that time rather
 * than at the late moment the callback ran.
 */
#ifndef QUIB_PLATFORM_STEADY_TIMER_H
#define QUIB_PLATFORM_STEADY_TIMER_H

#include <allegro.h>

#define TIMERDRV_STEADY AL_ID('S', 'T', 'M', 'R')

extern TIMER_DRIVER steady_timer_driver;

/* steadytimer_install_int:
 *  Installs proc to be called every speed timer ticks; when it is
 *  installed already, its next call comes speed ticks after its last one
 *  was due. Returns 0, or -1 when every timer slot is taken. */
int steadytimer_install_int(void (*proc)(void), long speed);

/* steadytimer_set_slack_ms:
 *  Lets callbacks come up to ms milliseconds late, so that those due
 *  close together run in one wakeup. For callbacks that place their work
 *  by steadytimer_due_time() rather than by when they run. 0: on time. */
void steadytimer_set_slack_ms(int ms);

/* steadytimer_due_time:
 *  Called from a timer callback: the monotonic time (seconds, as
 *  clock_gettime(CLOCK_MONOTONIC) gives it) at which the call was due.
 *  Elsewhere, or when the callback shares its tick with another, a
 *  negative number. */
double steadytimer_due_time(void);

#endif /* QUIB_PLATFORM_STEADY_TIMER_H */
