/*
 * frame_loop: the pass loop of run_loop and its hand-over of current_loop
 * between nested loops.
 */
#include "support/frame_loop.h"

namespace {

/* How many run_loop calls are in progress. */
int depth = 0;

} // namespace

void run_loop(loop_desc *desc)
{
    loop_desc outer = current_loop;
    int outer_running = current_loop_running;

    depth++;
    current_loop = *desc;
    current_loop_running = 0; /* not until init has returned */
    desc->init();
    current_loop_running = 1;

    do {
        desc->update(desc->data);
        current_key_table = desc->keys;
        poll_keys();
    } while (!desc->done());

    /* Shut down for good: no restart from here on. */
    current_loop_running = 0;
    desc->shutdown();

    depth--;
    if (depth > 0)
        current_loop = outer;
    current_loop_running = outer_running;
}
