/*
 * key_loop: work, keys, then a wait for keys or work (see key_loop.h).
 */
#include "support/key_loop.h"

#include "platform/console_keys.h"
#include "support/key_commands.h"

int run_key_loop(const key_loop *loop)
{
    for (;;) {
        if (loop->work && !loop->work(loop->ctx))
            return 0;
        poll_keys();
        if (last_key == KEYCODE_ESCAPE)
            return 1;
        int ms = loop->idle(loop->ctx);
        if (ms == KEYLOOP_END)
            return 0;
        if (ms > 0)
            conkeys_wait_work(ms);
    }
}
