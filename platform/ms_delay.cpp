/*
 * ms_delay: the monotonic clock's sleep, or the test hook in its place.
 */
#include "platform/ms_delay.h"

#include "platform/mono_clock.h"

namespace {

void (*wait_hook)(int ms);

} // namespace

void msdelay_set_hook(void (*hook)(int ms))
{
    wait_hook = hook;
}

void msdelay_wait(int ms)
{
    if (wait_hook) {
        wait_hook(ms);
        return;
    }
    /* A signal handler that returns (SIGWINCH, say) must not cut a
     * transition's pause short: sleep_ms sleeps the whole time. */
    sleep_ms(ms);
}
