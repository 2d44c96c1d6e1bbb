/*
 * work_wake: how the playback side tells the main thread that it has
 * something to do.
 *
 * The player's loops sleep in the key wait until a key comes or this
 * descriptor is raised: by the module kit when a song ends, or by a watch
 * that the sound thread looks at after every mixing pass (a stream buffer
 * came free, a sample stopped). A loop thus wakes when there is work, not
 * on a clock.
 */
#ifndef QUIB_PLATFORM_WORK_WAKE_H
#define QUIB_PLATFORM_WORK_WAKE_H

/* workwake_post:
 *  Raises the wake descriptor. From any thread. */
void workwake_post(void);

/* workwake_fd:
 *  The descriptor to poll for reading: readable once raised, until
 *  workwake_take(). -1 when none could be made (then waits only time out). */
int workwake_fd(void);

/* workwake_take:
 *  Lowers the descriptor; a post that came before is taken with it. */
void workwake_take(void);

/* workwake_wait:
 *  Sleeps until the descriptor is raised or ms milliseconds pass, then
 *  lowers it; for waits that take no keys. */
void workwake_wait(int ms);

/* workwake_watch:
 *  Sets the watch that the sound thread calls after each mixing pass:
 *  when it returns nonzero, the descriptor is raised. Null removes it;
 *  on return the old watch is not running. The watch only reads state
 *  and must not block. */
void workwake_watch(int (*ready)(void));

/* workwake_check:
 *  Called by the sound thread after each pass: runs the watch. */
void workwake_check(void);

#endif /* QUIB_PLATFORM_WORK_WAKE_H */
