"""When a change that a key asked for was heard in a paced capture.

A key typed at wall time t can only change audio that had not reached
the pacer by then: the capture from pacer.audio_at(t) on.  Each function
here finds where the change appears after that point (in capture
seconds, or None when it never did within a second); the pacer's log
turns that back into the wall time at which a sound card would have
played it (cpu.wall_time_at).
"""
import cpu  # noqa: F401  (puts the end-to-end harness on sys.path)
from quibtest import analysis  # noqa: E402
from quibtest.samples import tone_spans  # noqa: E402

# How long after the key the change is looked for, and where the new
# sound is surely steady (to learn its pitch).
LOOK = 1.0
SETTLED = (0.45, 0.3)


def _window(samples, at):
    return samples[int(at * analysis.RATE):int((at + LOOK) * analysis.RATE)]


def new_tone(samples, at, fmin=50.0, fmax=5000.0, periods=8):
    """Where a new steady pitch (between fmin and fmax Hz) starts after
    capture second at: the pitch heard once it has settled, then the
    first stretch of that pitch (its level averaged over periods of it:
    eight tell apart tones a third of their pitch apart); None when the
    pitch did not change."""
    before = analysis.dominant_frequency(samples, at - 0.25, 0.25, fmin=fmin, fmax=fmax)
    after = analysis.dominant_frequency(samples, at + SETTLED[0], SETTLED[1],
                                        fmin=fmin, fmax=fmax)
    if after is None or (before and abs(analysis.cents(after, before)) < 50):
        return None
    spans = tone_spans(_window(samples, at), after, periods=periods)
    return at + spans[0][0] if spans else None


def channel_change(samples, at, hz, channel, goes_silent):
    """Where channel stops (goes_silent) or starts sounding the hz tone
    after capture second at."""
    spans = tone_spans(_window(samples, at), hz, channel=channel)
    if goes_silent:
        return at + spans[0][1] if spans and spans[0][0] < 0.01 else None
    started = [a for a, _ in spans if a > 0.0]
    return at + started[0] if started else None


def silence_from(samples, at):
    """Where the capture goes silent for good (or ends) after capture
    second at."""
    end = analysis.sound_end(samples[int(at * analysis.RATE):])
    return at + (end or 0.0)
