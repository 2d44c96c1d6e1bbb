/*
 * mono_clock: clock_gettime and clock_nanosleep on CLOCK_MONOTONIC.
 */
#include "platform/mono_clock.h"

#include <cerrno>
#include <ctime>

namespace {

long long read_ns(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

} // namespace

double now_seconds(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

long long now_ms(void)
{
    return read_ns(CLOCK_MONOTONIC) / 1000000;
}

long long coarse_now_ns(void)
{
    return read_ns(CLOCK_MONOTONIC_COARSE);
}

void sleep_ms(long ms)
{
    if (ms <= 0)
        return;
    /* To a fixed end: a signal handler that returns (SIGWINCH, say) must
     * not cut the pause short, nor make it longer. */
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += ms / 1000;
    end.tv_nsec += (ms % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
        end.tv_sec++;
        end.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    }
}

void nap_ms(int ms)
{
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
