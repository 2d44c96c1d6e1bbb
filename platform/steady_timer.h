/*
 * steady_timer: Allegro's pthread timer driver with callbacks that keep
 * their time when they re-arm themselves.
 *
 * Allegro's MIDI player sets the time to its next event from inside its
 * own timer callback (install_int_ex). Allegro's generic timer code then
 * counts the new period from the moment of the call, dropping however late
 * the timer thread woke for this one: each event starts the next one's
 * clock a little late, and a song drifts slower and slower behind its
 * score (about a millisecond an event on a busy machine). This driver
 * counts a changed period from when the running period was due instead,
 * so lateness is made up at the next event rather than kept.
 */
#ifndef QUIB_PLATFORM_STEADY_TIMER_H
#define QUIB_PLATFORM_STEADY_TIMER_H

#include <allegro.h>

#define TIMERDRV_STEADY AL_ID('S', 'T', 'M', 'R')

/* The driver: Allegro's pthread timer thread and this install_int. */
extern TIMER_DRIVER steady_timer_driver;

/* steadytimer_install_int:
 *  Installs proc to be called every speed timer ticks; when it is
 *  installed already, its next call comes speed ticks after its last one
 *  was due. Returns 0, or -1 when every timer slot is taken. */
int steadytimer_install_int(void (*proc)(void), long speed);

#endif /* QUIB_PLATFORM_STEADY_TIMER_H */
