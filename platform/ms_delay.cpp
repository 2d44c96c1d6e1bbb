/*
 * ms_delay: nanosleep, resumed after signals until the whole time passed.
 */
#include "platform/ms_delay.h"

#include <cerrno>
#include <ctime>

static void (*wait_hook)(int ms);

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
    if (ms <= 0)
        return;
    timespec left;
    left.tv_sec = ms / 1000;
    left.tv_nsec = (long)(ms % 1000) * 1000000L;
    /* A signal handler that returns (SIGWINCH, say) must not cut a
     * transition's pause short. */
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
        ;
}
