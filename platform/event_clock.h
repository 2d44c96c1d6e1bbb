/*
 * event_clock: places timed events on the sample frames of a rendered
 * stream.
 *
 * Events are stamped with the monotonic clock as they arrive; the renderer
 * works ahead of the speakers in bursts, whenever the mixer frees a buffer.
 * The clock learns how far ahead from the renders themselves: a stretch of
 * frames ending before frame f is never rendered earlier than
 * (f / rate + anchor) seconds, where the anchor is the least
 * (render time - end frame / rate) seen lately. An event stamped t then
 * belongs on frame (t + latency - anchor) * rate, which is always still to
 * be rendered when it arrives, and every event reaches the speakers the
 * same time after its stamp: no jitter from the burst size.
 *
 * The anchor follows the least offset of a sliding window, so it also
 * follows a sound card whose clock runs a little slow against the system's,
 * in steps of at most MAX_STEP_SECONDS.
 */
#ifndef QUIB_PLATFORM_EVENT_CLOCK_H
#define QUIB_PLATFORM_EVENT_CLOCK_H

#include <cstdint>

struct event_clock {
    double rate;       /* frames a second */
    double latency;    /* seconds added to every stamp */
    double anchor;     /* seconds: frame f is rendered no earlier than f / rate + anchor */
    double window_min; /* least offset of the current window */
    double window_start;
    bool started;
};

/* Seconds of each window over which the least offset is taken, and the
 * most the anchor moves later at the end of one. */
const double EVCLOCK_WINDOW_SECONDS = 4.0;
const double EVCLOCK_MAX_STEP_SECONDS = 0.0005;

/* evclock_init:
 *  A clock for a stream of rate frames a second; latency in seconds. */
void evclock_init(event_clock *clock, double rate, double latency);

/* evclock_rendering:
 *  Tells the clock that the frames before end are being rendered now
 *  (monotonic seconds). */
void evclock_rendering(event_clock *clock, int64_t end, double now);

/* evclock_frame:
 *  The frame on which an event stamped t takes effect. Before the first
 *  render, every event belongs on frame 0. */
int64_t evclock_frame(const event_clock *clock, double t);

#endif /* QUIB_PLATFORM_EVENT_CLOCK_H */
