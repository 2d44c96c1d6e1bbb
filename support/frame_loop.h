/*
 * frame_loop: runs a program described by a loop_desc, one pass at a time,
 * with the keyboard tied to it through the descriptor's key table.
 *
 * The restart hook of key_commands ('A' or 'a') restarts the loop that is
 * running its passes, with the shutdown and init it started with. Loops may
 * nest (a run_loop called from another loop's operations): while the inner
 * one runs, 'A' restarts it; when it returns, current_loop holds the outer
 * loop's copy again and 'A' restarts the outer one. While a loop is in its
 * first init, in its final shutdown or in the middle of a restart, and
 * after the outermost loop has returned, 'A' restarts nothing (the key's
 * command still runs). current_loop still holds the copy of the last
 * outermost loop after it returns.
 */
#ifndef QUIB_SUPPORT_FRAME_LOOP_H
#define QUIB_SUPPORT_FRAME_LOOP_H

#include "support/key_commands.h"

/* run_loop:
 *  Copies *desc into current_loop, calls init, then runs passes of update
 *  (with data), installing keys as current_key_table, poll_keys and done,
 *  until done gives nonzero; then calls shutdown and returns. Every field
 *  is read from *desc when it is used, so the program may change its own
 *  descriptor: a new keys, update or done counts from the next pass, a new
 *  shutdown is the one called at the end. init, update, done and shutdown
 *  must be set and keys must point to a (possibly empty) table; nothing is
 *  checked. No pacing: a pass lasts as long as its calls. */
void run_loop(loop_desc *desc);

#endif /* QUIB_SUPPORT_FRAME_LOOP_H */
