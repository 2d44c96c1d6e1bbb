/*
 * event_clock: places timed events on the sample frames of a rendered
 * stream (see event_clock.h).
 */
#include "platform/event_clock.h"

#include <cmath>

void evclock_init(event_clock *clock, double rate, double latency)
{
    *clock = event_clock{rate, latency, 0.0, 0.0, 0.0, false};
}

void evclock_rendering(event_clock *clock, int64_t end, double now)
{
    double offset = now - end / clock->rate;
    if (!clock->started) {
        clock->anchor = clock->window_min = offset;
        clock->window_start = now;
        clock->started = true;
        return;
    }
    if (offset < clock->window_min)
        clock->window_min = offset;
    /* Earlier at once: an event must never land on a frame already
     * rendered. Later only window by window and a little at a time, so the
     * delay heard never jumps. */
    if (offset < clock->anchor)
        clock->anchor = offset;
    if (now - clock->window_start >= EVCLOCK_WINDOW_SECONDS) {
        if (clock->window_min > clock->anchor)
            clock->anchor += std::fmin(clock->window_min - clock->anchor, EVCLOCK_MAX_STEP_SECONDS);
        clock->window_min = offset;
        clock->window_start = now;
    }
}

int64_t evclock_frame(const event_clock *clock, double t)
{
    if (!clock->started)
        return 0;
    double frame = std::floor((t + clock->latency - clock->anchor) * clock->rate);
    return frame < 0 ? 0 : (int64_t)frame;
}
