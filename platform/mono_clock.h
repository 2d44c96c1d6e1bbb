/*
 * mono_clock: the monotonic clock, which the wall clock's jumps leave
 * alone, and sleeping on it. Every clock read and every plain sleep of the
 * program comes here; waits that end on keys or on the playback side's
 * work are conkeys_wait_work and workwake_wait.
 */
#ifndef QUIB_PLATFORM_MONO_CLOCK_H
#define QUIB_PLATFORM_MONO_CLOCK_H

/* now_seconds: the monotonic time in seconds, as CLOCK_MONOTONIC gives it. */
double now_seconds(void);

/* now_ms: the same time in whole milliseconds. */
long long now_ms(void);

/* coarse_now_ns:
 *  The coarse monotonic clock in nanoseconds: it moves in ticks of 1 to
 *  4 ms and costs a few nanoseconds to read. */
long long coarse_now_ns(void);

/* sleep_ms:
 *  Sleeps ms milliseconds, the whole time also when signal handlers run
 *  meanwhile; 0 or less returns at once. */
void sleep_ms(long ms);

/* nap_ms:
 *  Sleeps up to ms milliseconds; a signal handler that runs (the job
 *  continued, say) ends the nap early. */
void nap_ms(int ms);

#endif /* QUIB_PLATFORM_MONO_CLOCK_H */
