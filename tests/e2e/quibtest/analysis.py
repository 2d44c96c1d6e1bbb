"""Analysis of captured sound: pitch, level, onsets and note sequences.

A capture is a float array of frames x channels, full scale +-1.0, at
RATE (44.1 kHz), as load_capture() gives it.  Time arguments are seconds
from the start of the capture; channel is 0 (left), 1 (right) or None
for the mean of all channels.
"""

import collections
import math
import struct

import numpy as np

RATE = 44100
CHANNELS = 2

# RMS below this (-60 dBFS) counts as silence; the mixer's own output
# with nothing playing is exact zero, dithering-free.
SILENCE = 1e-3

# RMS above this (-40 dBFS) counts as sound when looking for onsets.
SOUND = 1e-2

Note = collections.namedtuple("Note", "start end freq")


def empty(channels=CHANNELS):
    """A capture with no frames."""
    return np.zeros((0, channels))


def load_raw(path, channels=CHANNELS):
    """Raw S16_LE interleaved frames from path, as floats."""
    data = np.fromfile(path, dtype="<i2")
    data = data[:len(data) - len(data) % channels]
    return data.reshape(-1, channels).astype(np.float64) / 32768.0


def load_wav(path):
    """A 16-bit PCM WAV file as (floats, rate).

    A header whose data size was never filled in (the writer was killed)
    is read as data up to the end of the file.
    """
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError("%s is not a RIFF WAVE file" % path)
    pos, channels, rate, bits = 12, None, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = pos + 8
        if tag == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack(
                "<HHIIHH", blob[body:body + 16])
        elif tag == b"data":
            if bits != 16:
                raise ValueError("%s: %s-bit data, not 16" % (path, bits))
            end = len(blob) if size == 0 or body + size > len(blob) else body + size
            data = np.frombuffer(blob[body:end], dtype="<i2")
            data = data[:len(data) - len(data) % channels]
            return data.reshape(-1, channels).astype(np.float64) / 32768.0, rate
        pos = body + size + (size & 1)
    raise ValueError("%s has no data chunk" % path)


def load_capture(path):
    """A capture file, WAV or raw S16_LE stereo at RATE, as floats."""
    with open(path, "rb") as f:
        magic = f.read(4)
    if magic == b"RIFF":
        samples, rate = load_wav(path)
        if rate != RATE:
            raise ValueError("%s is at %d Hz, not %d" % (path, rate, RATE))
        return samples
    return load_raw(path)


def duration(samples, rate=RATE):
    """Length of a capture in seconds."""
    return len(samples) / rate


def segment(samples, start=0.0, length=None, channel=None, rate=RATE):
    """One channel (or the channel mean) over [start, start + length)."""
    i0 = max(0, int(round(start * rate)))
    i1 = len(samples) if length is None else i0 + int(round(length * rate))
    part = samples[i0:i1]
    if part.ndim == 1:
        return part
    if channel is None:
        return part.mean(axis=1)
    return part[:, channel]


def rms(samples, start=0.0, length=None, channel=None, rate=RATE):
    """Root mean square level over a window (0.0 for an empty window)."""
    x = segment(samples, start, length, channel, rate)
    return float(np.sqrt(np.mean(x * x))) if len(x) else 0.0


def is_silent(samples, start=0.0, length=None, channel=None, rate=RATE,
              threshold=SILENCE):
    """True when the window's level is below threshold (or it is empty)."""
    return rms(samples, start, length, channel, rate) < threshold


def dominant_frequency(samples, start=0.0, length=None, channel=None,
                       rate=RATE, fmin=20.0, fmax=None):
    """The strongest frequency (Hz) in a window, or None for silence.

    Hann window, zero padding to at least 4x, and a parabola through the
    log magnitudes around the peak: within about 0.1 Hz for a steady tone
    over 0.5 s, within a few Hz over 50 ms.
    """
    x = segment(samples, start, length, channel, rate)
    if len(x) < 32:
        return None
    x = x - x.mean()
    if np.sqrt(np.mean(x * x)) < SILENCE:
        return None
    n_fft = 1 << int(math.ceil(math.log2(len(x) * 4)))
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), n_fft))
    lo = max(1, int(fmin * n_fft / rate))
    hi = len(spectrum) - 1 if fmax is None else min(len(spectrum) - 1,
                                                   int(fmax * n_fft / rate) + 1)
    k = lo + int(np.argmax(spectrum[lo:hi]))
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    denom = a - 2 * b + c
    delta = 0.5 * (a - c) / denom if denom != 0 else 0.0
    return (k + delta) * rate / n_fft


def _block_levels(samples, block, channel, rate):
    x = segment(samples, channel=channel, rate=rate)
    n = max(1, int(block * rate))
    count = len(x) // n
    if count == 0:
        return np.zeros(0), n
    blocks = x[:count * n].reshape(count, n)
    return np.sqrt(np.mean(blocks * blocks, axis=1)), n


def sound_start(samples, threshold=SOUND, block=0.005, channel=None,
                rate=RATE):
    """Time (s) of the first block louder than threshold, or None."""
    levels, n = _block_levels(samples, block, channel, rate)
    loud = np.nonzero(levels >= threshold)[0]
    return float(loud[0] * n / rate) if len(loud) else None


def sound_end(samples, threshold=SILENCE, block=0.005, channel=None,
              rate=RATE):
    """Time (s) at which the last block at or above threshold ends, or None."""
    levels, n = _block_levels(samples, block, channel, rate)
    loud = np.nonzero(levels >= threshold)[0]
    return float((loud[-1] + 1) * n / rate) if len(loud) else None


def pitch_track(samples, window=0.05, hop=None, channel=None, rate=RATE,
                threshold=SOUND, fmin=50.0, fmax=5000.0):
    """Dominant frequency in consecutive windows: a list of (time, Hz).

    Hz is None for windows quieter than threshold.  hop defaults to the
    window length (windows side by side).
    """
    hop = window if hop is None else hop
    track = []
    t = 0.0
    total = duration(samples, rate)
    while t + window <= total:
        if rms(samples, t, window, channel, rate) < threshold:
            track.append((t, None))
        else:
            track.append((t, dominant_frequency(samples, t, window, channel,
                                                rate, fmin, fmax)))
        t += hop
    return track


def cents(f, ref):
    """Interval from ref to f in cents (1/100 semitone)."""
    return 1200.0 * math.log2(f / ref)


def midi_hz(note):
    """Equal-tempered frequency of a MIDI note number (A4 = 69 = 440 Hz)."""
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def note_sequence(samples, window=0.05, channel=None, rate=RATE,
                  tolerance_cents=50.0, min_length=0.1, threshold=SOUND):
    """The notes heard, in order: a list of Note(start, end, freq).

    Consecutive windows whose dominant frequencies stay within
    tolerance_cents of the run's first one form a note; silent windows
    and changes of pitch end it.  Runs shorter than min_length (attacks,
    release tails, windows that straddle two notes) are dropped.  freq is
    the median over the run.
    """
    notes = []
    run = []

    def close_run():
        if run and run[-1][0] + window - run[0][0] >= min_length - 1e-9:
            freqs = [f for _, f in run]
            notes.append(Note(run[0][0], run[-1][0] + window,
                              float(np.median(freqs))))

    for t, f in pitch_track(samples, window, None, channel, rate, threshold):
        if f is None or (run and abs(cents(f, run[0][1])) > tolerance_cents):
            close_run()
            run = [] if f is None else [(t, f)]
        else:
            run.append((t, f))
    close_run()
    return notes


def matches_pitch(freq, expected, tolerance_cents=35.0):
    """True when freq is within tolerance_cents of expected Hz."""
    return freq is not None and abs(cents(freq, expected)) <= tolerance_cents


def analytic(x):
    """The analytic signal of x (x plus i times its Hilbert transform),
    through the FFT: a real tone A cos(wt + p) becomes A e^(i(wt + p))."""
    n = len(x)
    weights = np.zeros(n)
    weights[0] = 1.0
    if n % 2 == 0:
        weights[n // 2] = 1.0
        weights[1:n // 2] = 2.0
    else:
        weights[1:(n + 1) // 2] = 2.0
    return np.fft.ifft(np.fft.fft(x) * weights)


# A break in a steady tone: where (seconds) and what ("gap": the level
# fell, "phase": the waveform jumped).
Break = collections.namedtuple("Break", "time kind")


def tone_breaks(samples, freq, start=0.0, length=None, channel=0, rate=RATE,
                block=0.001, level=0.5, jump=0.3, edge=0.01):
    """Where a steady tone of freq Hz is not continuous in a window: a
    list of Break, empty for a clean tone.

    The window is turned into the tone's complex envelope (its analytic
    signal shifted down by freq) and averaged over blocks of block
    seconds.  A block whose level is below level times the median is a
    gap: a run of silence, a dropout.  A step of the envelope's phase
    between neighbouring blocks that differs from the median step (a
    constant drift when freq is a little off) by more than jump radians
    is a phase break: audio skipped, repeated or stale.  A repeated
    stretch whose length is a whole number of the tone's cycles leaves
    no break; choose the tone so that no likely buffer size is one.
    The first and last edge seconds are left out (the transform wraps
    round).  Neighbouring blocks of one kind make one Break.
    """
    x = segment(samples, start, length, channel, rate)
    n = max(1, int(round(block * rate)))
    count = len(x) // n
    skip = int(math.ceil(edge * rate / n))
    if count <= 2 * skip + 2:
        return []
    x = x[:count * n] - x[:count * n].mean()
    envelope = analytic(x) * np.exp(-2j * np.pi * freq * np.arange(len(x)) / rate)
    blocks = envelope.reshape(count, n).mean(axis=1)[skip:count - skip]
    low = np.abs(blocks) < level * np.median(np.abs(blocks))
    steps = np.diff(np.unwrap(np.angle(blocks)))
    jumps = np.abs(steps - np.median(steps)) > jump
    found = []
    for kind, where in (("gap", low), ("phase", jumps)):
        last = -2
        for i in np.flatnonzero(where):
            if i > last + 1:
                found.append(Break(start + (skip + i + 1) * n / float(rate), kind))
            last = i
    return sorted(found)
