/*
 * ms_delay: the blocking millisecond wait, with a seam for tests.
 *
 * Code that paces itself by wall time (the screen transitions) waits here,
 * so a test can count the waits and their order without sleeping.
 */
#ifndef QUIB_PLATFORM_MS_DELAY_H
#define QUIB_PLATFORM_MS_DELAY_H

/* msdelay_wait:
 *  Blocks the calling thread for ms milliseconds; 0 or less returns at
 *  once. With a hook set, calls the hook with ms instead (also for 0 and
 *  less), and does not wait. */
void msdelay_wait(int ms);

/* msdelay_set_hook:
 *  Replaces the wait with hook; null puts the real wait back. For tests:
 *  the hook is a plain global, not meant to change while another thread
 *  waits. */
void msdelay_set_hook(void (*hook)(int ms));

#endif /* QUIB_PLATFORM_MS_DELAY_H */
