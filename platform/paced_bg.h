/*
 * paced_bg: Allegro's Unix background manager, woken by the sound device.
 *
 * Allegro's own manager calls its functions (the sound driver's update,
 * the module and MIDI renderers) every 10 ms, whether or not the device
 * wants data: a hundred wakeups a second for nothing. This one calls them,
 * then sleeps in the sound driver's pacer until the device has room for
 * more; with no pacer it keeps Allegro's 10 ms tick, and with nothing
 * registered it sleeps until something is. After each pass it runs the
 * work_wake watch.
 */
#ifndef QUIB_PLATFORM_PACED_BG_H
#define QUIB_PLATFORM_PACED_BG_H

#include <allegro.h>
#include <allegro/platform/aintunix.h>

extern struct bg_manager pacedbg_manager;

/* pacedbg_set_pacer:
 *  Sets the sound driver's wait, called between passes: it returns when
 *  the device wants data or wake_fd becomes readable (the manager's own
 *  wake: stop, a new function, a new pacer). Null goes back to the 10 ms
 *  tick; on return the old pacer is not running. */
void pacedbg_set_pacer(void (*wait)(int wake_fd));

#endif /* QUIB_PLATFORM_PACED_BG_H */
