/*
 * key_loop: the loop a player runs while its sound plays by itself.
 *
 * Each pass does the loop's work, polls the keys and, unless Escape was
 * read, sleeps until a key comes, the playback side raises the work wake
 * or a time passes, so that the loop wakes when there is something to do
 * and never spins a core.
 */
#ifndef QUIB_SUPPORT_KEY_LOOP_H
#define QUIB_SUPPORT_KEY_LOOP_H

/* What the idle step answers to end the loop. */
#define KEYLOOP_END (-1)

struct key_loop {
    /* Before the keys are polled: nonzero to go on, 0 ends the loop. Null
     * for none. */
    int (*work)(void *ctx);
    /* After the keys, unless Escape was read: the milliseconds to wait for
     * a key or work (conkeys_wait_work) before the next pass, 0 for no
     * wait at all, or KEYLOOP_END. */
    int (*idle)(void *ctx);
    void *ctx;
};

/* run_key_loop:
 *  Runs passes of loop with the key table in force until last_key is
 *  Escape after a poll (returns 1) or a step ends the loop (returns 0). */
int run_key_loop(const key_loop *loop);

#endif /* QUIB_SUPPORT_KEY_LOOP_H */
