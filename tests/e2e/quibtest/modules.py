"""Helpers of the module playback tests: which song positions a capture
holds, keys typed at chosen moments of a song, and damaged copies of the
module fixtures.

The fixtures (tests/fixtures/module_writer.py) play one tone per song
position (order), so the tones of a capture, mapped back to orders, tell
where playback went.  Times on a capture are capture seconds; song times
count from the first sound of the song.
"""

import collections
import random

from . import analysis
import module_writer  # noqa: E402  (tests/fixtures, on sys.path via paths)

# One stretch of a capture during which one order was heard.
Run = collections.namedtuple("Run", "order start end")

# Capture seconds before the song's first sound in a paced capture: the
# player opens the device, then starts its stream.  Measured with the
# player: 0.05-0.07 s.
START_LEAD = 0.05

# How far the player's rendering runs ahead of what the pacer has taken:
# the stream's buffers, the device's five periods (0.12 s) and the pipe.
# A key typed when the pacer has taken t seconds acts at about t + AHEAD.
# Measured with the player: 0.18-0.20 s.
AHEAD = 0.2


def run_length(run):
    """Seconds a Run lasted."""
    return run.end - run.start


def orders_heard(samples, info, window=0.05):
    """The orders a capture holds, in order: a list of Run.

    Consecutive notes of the same order are merged (a restart of the
    order playing leaves one longer run).  A tone that is no order's
    gives a Run whose order is None.
    """
    runs = []
    for note in analysis.note_sequence(samples, window=window):
        k = module_writer.nearest_order(info, note.freq)
        if runs and runs[-1].order == k and note.start - runs[-1].end < 0.15:
            runs[-1] = Run(k, runs[-1].start, note.end)
        else:
            runs.append(Run(k, note.start, note.end))
    return runs


def describe(runs):
    """Runs as text for failure messages: order@start+length."""
    return " ".join("%s@%.2f+%.2f" % (r.order, r.start, run_length(r))
                    for r in runs)


def pacer_time(song_time):
    """Audio the pacer must have taken for a key typed then to act at
    song_time (seconds into the song)."""
    return START_LEAD + song_time - AHEAD


def truncated_copies(name, data, cuts):
    """(file name, bytes) for data cut at each offset (negative: from
    the end); the file names keep name's extension."""
    stem, ext = name.rsplit(".", 1)
    out = []
    for cut in cuts:
        end = cut if cut >= 0 else len(data) + cut
        out.append(("%s-cut%d.%s" % (stem, end, ext), data[:end]))
    return out


def flipped_copies(name, data, count, seed, span=None, flips=4):
    """count copies of data, each with flips bits inverted at places
    drawn from a generator seeded with seed, within the first span bytes
    (all of data when span is None)."""
    rng = random.Random(seed)
    stem, ext = name.rsplit(".", 1)
    limit = len(data) if span is None else min(span, len(data))
    out = []
    for i in range(count):
        copy = bytearray(data)
        for _ in range(flips):
            at = rng.randrange(limit)
            copy[at] ^= 1 << rng.randrange(8)
        out.append(("%s-seed%d-flip%d.%s" % (stem, seed, i, ext),
                    bytes(copy)))
    return out
