"""Helpers of the module playback tests: which song positions a capture
holds, keys typed at chosen moments of a song, damaged copies of the
module fixtures, and libxmp's and the xmp player's own renders of a
module to compare with.

The fixtures (tests/fixtures/module_writer.py) play one tone per song
position (order), so the tones of a capture, mapped back to orders, tell
where playback went.  Times on a capture are capture seconds; song times
count from the first sound of the song.
"""

import collections
import ctypes
import math
import os
import random
import subprocess

import numpy as np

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


def level_xm(channels, used=4, rows=24):
    """An XM file (bytes) of channels channels whose first used channels
    play a new note every fourth row for rows rows, all the others silent:
    the same sound from a module of any width from used channels on."""
    mw = module_writer
    events = {}
    for row in range(0, rows, 4):
        for ch in range(used):
            semis = (row // 4 * 3 + ch * 7) % 24 - 12
            events[(row, ch)] = (mw.xm_note(semis), 1)
    tone = mw.looped_sine(8, 0, 32, 0)
    return mw.xm_bytes("quib level", channels, [0],
                       [mw.xm_pattern(rows, channels, events)],
                       [mw.xm_instrument([tone])])


# libxmp's player parameters (xmp.h) as the player's module layer sets
# them: channels of formats without panning of their own at 50%, cubic
# spline interpolation.
XMP_PLAYER_INTERP = 2
XMP_PLAYER_DEFPAN = 10
XMP_INTERP_SPLINE = 2
LAYER_DEFPAN = 50


def libxmp_render(path, rate=analysis.RATE):
    """libxmp's own render of the module at path, once through with the
    settings the player's module layer gives it, as floats (frames x 2).
    Loads libxmp itself, through ctypes."""
    lib = ctypes.CDLL("libxmp.so.4")
    lib.xmp_create_context.restype = ctypes.c_void_p
    for name, args in (("xmp_load_module", [ctypes.c_void_p, ctypes.c_char_p]),
                       ("xmp_set_player", [ctypes.c_void_p, ctypes.c_int,
                                           ctypes.c_int]),
                       ("xmp_start_player", [ctypes.c_void_p, ctypes.c_int,
                                             ctypes.c_int]),
                       ("xmp_play_buffer", [ctypes.c_void_p, ctypes.c_void_p,
                                            ctypes.c_int, ctypes.c_int]),
                       ("xmp_end_player", [ctypes.c_void_p]),
                       ("xmp_release_module", [ctypes.c_void_p]),
                       ("xmp_free_context", [ctypes.c_void_p])):
        getattr(lib, name).argtypes = args
    ctx = lib.xmp_create_context()
    chunks = []
    try:
        lib.xmp_set_player(ctx, XMP_PLAYER_DEFPAN, LAYER_DEFPAN)
        if lib.xmp_load_module(ctx, path.encode()) != 0:
            raise ValueError("libxmp cannot load %s" % path)
        if lib.xmp_start_player(ctx, rate, 0) == 0:
            lib.xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE)
            buf = ctypes.create_string_buffer(4096)
            while lib.xmp_play_buffer(ctx, buf, len(buf), 1) == 0:
                chunks.append(buf.raw)
            lib.xmp_end_player(ctx)
        lib.xmp_release_module(ctx)
    finally:
        lib.xmp_free_context(ctx)
    data = np.frombuffer(b"".join(chunks), dtype="<i2")
    return data.reshape(-1, 2).astype(np.float64) / 32768.0


def xmp_render(path, workdir, *options):
    """The xmp player's render of the module at path with options (none:
    its defaults), as floats (frames x 2)."""
    out = os.path.join(workdir, os.path.basename(path) + ".xmp.raw")
    subprocess.run(["xmp", "--quiet", "-o", out] + list(options) + [path],
                   check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    data = np.fromfile(out, dtype="<i2")
    return data.reshape(-1, 2).astype(np.float64) / 32768.0


def side_to_mid_db(samples):
    """How much weaker the difference of the channels is than their sum,
    in dB: 0 for channels with nothing in common, -6 for half-way
    panning of independent channels, -inf for mono."""
    mid = samples[:, 0] + samples[:, 1]
    side = samples[:, 0] - samples[:, 1]
    return 10 * math.log10(energy(side) / energy(mid))


def high_band_db(samples, cutoff=12500.0, rate=analysis.RATE):
    """The share of the left channel's energy above cutoff hertz, in dB:
    the fizz that interpolation lets through."""
    power = np.square(np.abs(np.fft.rfft(samples[:, 0])))
    freqs = np.fft.rfftfreq(len(samples), 1.0 / rate)
    return 10 * math.log10(float(np.sum(power[freqs > cutoff])) /
                           float(np.sum(power)))


def first_sound(samples):
    """The capture from its first frame that is not silence on."""
    loud = np.flatnonzero(np.any(samples != 0, axis=1))
    return samples[loud[0]:] if len(loud) else samples[:0]


def energy(samples):
    """The sum of squares of a capture: silence before and after the sound
    adds nothing, so captures of different lengths compare."""
    return float(np.sum(np.square(samples)))


def level_db(samples, reference):
    """How much louder samples are than reference, in dB of energy."""
    return 10 * math.log10(energy(samples) / energy(reference))
