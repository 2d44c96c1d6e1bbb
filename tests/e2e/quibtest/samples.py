"""Helpers of the sample and streaming tests.

Keys at known places of the capture: a KeyRun types each step's keys,
waits until the player has read them all (the pty's input queue is
empty) and notes how much audio the capture held then; after that it
waits until a set amount of further audio has been recorded.  Each step
thus owns a stretch of the capture, and the last WINDOW seconds of it
hold the sound the player made of that step.  This works unpaced too:
the capture grows as fast as the player mixes.  The wait after a step
grows with its number of keys, as the player may have read a burst of
keys at once and still be working through them (2 ms a key).

Measures on a capture: the left/right balance of a window, the purity of
a tone (how much of a window's energy lies at the expected pitch), and
where a tone of a given pitch is heard (to a millisecond, and blind to
other tones and to a constant level).  The key-command arithmetic of the
player (frequency steps of 513/512 and 511/512) is repeated here so the
tests can say which pitch a run of arrow keys must give.
"""

import fcntl
import os
import struct
import termios
import time

import numpy as np

from . import analysis, keys
from .case import QuibTestCase, END_TIMEOUT
from .keys import ESC

# Bytes a second in a capture: 44.1 kHz, 16-bit, stereo.
BYTES_PER_SECOND = 176400

# How far after a mark the new sound is surely in the capture: what the
# player had mixed but the device had not yet written (five periods of
# 1024 frames, about 0.12 s), with room to spare.
LAG = 0.25

# A step's window: at most this long, ending this much before the next mark.
WINDOW = 0.5
MARGIN = 0.05

# Audio seconds a step waits beyond its settle time for each byte typed.
SETTLE_PER_BYTE = 0.005


# Up still steps at or below UP_LIMIT, Down above DOWN_LIMIT.
UP_LIMIT = 132299
DOWN_LIMIT = 64

# Keys bound to nothing in the sample key table, as a terminal sends
# them: letters, '+' and '-', Enter, Tab, F1, F5, Shift-Tab.
UNBOUND_KEYS = [b"a", b"A", b"x", b"+", b"-", b"\r", b"\t", b"0",
                b"\x1bOP", b"\x1b[15~", b"\x1b[Z"]

# Allegro's mixer advances through a sample by a whole number of 1/256
# samples per output frame, so it plays a voice at a multiple of this
# (rounding down).
MIX_STEP = 44100 / 256.0


def load_report(name):
    """The report of a sound file that cannot be loaded."""
    return ("error:\n(load_samplem) psample == NULL\n"
            "filename : %s\n" % name)


def mixer_pitch(tone_hz, sample_rate, played_hz):
    """The pitch heard from a tone_hz tone of a sample_rate sample that
    the mixer plays at played_hz."""
    return tone_hz * (int(played_hz) * 256 // 44100) * MIX_STEP / sample_rate


def up(freq, times=1):
    """The frequency after times presses of Up."""
    for _ in range(times):
        if freq <= UP_LIMIT:
            freq = freq * 513 // 512 + 1
    return freq


def down(freq, times=1):
    """The frequency after times presses of Down."""
    for _ in range(times):
        if freq > DOWN_LIMIT:
            freq = freq * 511 // 512 - 1
    return freq


def eleven_key_steps(base, downs, ups, left_mode="normal"):
    """Steps through the eleven keys for KeyRun.press_steps, from pan 128
    at frequency base: (label, keys typed, (pan, frequency) after them).
    Page Up and Insert go a third up and down; Down is pressed downs
    times, then Up ups times; Left is sent in left_mode."""
    low = down(base, downs)
    back = up(low, ups)
    return [("PgUp", keys.key("PgUp"), (128, base + base // 3)),
            ("Ins", keys.key("Ins"), (128, base - base // 3)),
            ("Home", keys.key("Home"), (128, base)),
            ("Down x%d" % downs, keys.key("Down") * downs, (128, low)),
            ("Up x%d" % ups, keys.key("Up") * ups, (128, back)),
            ("Del", keys.key("Del"), (0, back)),
            ("Space", keys.SPACE, (128, base)),
            ("PgDn", keys.key("PgDn"), (255, base)),
            ("End", keys.key("End"), (128, base)),
            ("Left x32", keys.key("Left", left_mode) * 32, (96, base)),
            ("Right x64", keys.key("Right") * 64, (160, base))]


# -- capture position ------------------------------------------------

def capture_seconds(home):
    """Seconds of audio the capture of home holds so far."""
    if home.pacer is not None:
        return home.pacer.total / float(home.pacer.rate)
    try:
        return os.path.getsize(home.capture) / float(BYTES_PER_SECOND)
    except FileNotFoundError:
        return 0.0


def wait_capture(home, seconds, timeout, child=None):
    """Waits until the capture holds seconds of audio; returns whether it
    did.  Gives up early when child has ended."""
    deadline = time.monotonic() + timeout
    while capture_seconds(home) < seconds:
        if time.monotonic() >= deadline:
            return False
        if child is not None and not child.running():
            return capture_seconds(home) >= seconds
        time.sleep(0.01)
    return True


def pending_input(child):
    """Bytes typed into the pty that the program has not read yet."""
    raw = fcntl.ioctl(child.slave, termios.FIONREAD, struct.pack("i", 0))
    return struct.unpack("i", raw)[0]


def wait_input_read(child, timeout):
    """Waits until the program has read everything typed."""
    deadline = time.monotonic() + timeout
    while pending_input(child):
        if time.monotonic() >= deadline or not child.running():
            return False
        time.sleep(0.005)
    return True


class KeyRun:
    """Steps of keys typed into a playing program, each owning a stretch
    of the capture.

    The first stretch (label "start") is the sound before any key; it
    begins once audio is heard.  steps() gives the window of each, as
    (label, start, end) in capture seconds, for analysis after the
    program has ended.
    """

    def __init__(self, test, child, home, settle=0.8, timeout=60.0):
        self.test = test
        self.child = child
        self.home = home
        self.settle = settle
        self.timeout = timeout
        self.marks = [("start", 0.0)]
        self.settles = [settle]
        self._wait_audio(settle + 0.5)

    def _wait_audio(self, seconds):
        if not wait_capture(self.home, seconds, self.timeout, self.child):
            self.test.fail("only %.2f s of audio, wanted %.2f; player %s" % (
                capture_seconds(self.home), seconds,
                "running" if self.child.running() else self.child.wait(1)))

    def press(self, label, data, settle=None):
        """Types data, waits until it is read, and lets settle seconds of
        audio pass (by default the run's settle time and SETTLE_PER_BYTE
        for each byte; 0: no wait, for a last key that ends playback)."""
        self.child.type(data)
        if not wait_input_read(self.child, self.timeout):
            self.test.fail("%s: %d bytes never read; player %s" % (
                label, pending_input(self.child),
                "running" if self.child.running() else self.child.wait(1)))
        mark = capture_seconds(self.home)
        self.marks.append((label, mark))
        if settle is None:
            settle = self.settle + SETTLE_PER_BYTE * len(data)
        self.settles.append(settle)
        if settle:
            self._wait_audio(mark + settle)
        return mark

    def press_steps(self, steps, initial):
        """Presses each (label, data, after) of steps in turn; returns the
        state expected in each window of steps(): initial, then each
        step's after."""
        state = [initial]
        for label, data, after in steps:
            self.press(label, data)
            state.append(after)
        return state

    def steps(self, samples):
        """(label, start, end): the window of each step in samples."""
        first = analysis.sound_start(samples) or 0.0
        out = []
        for i, (label, mark) in enumerate(self.marks):
            if i + 1 < len(self.marks):
                end = self.marks[i + 1][1] - MARGIN
            else:
                end = mark + self.settles[i] - MARGIN
            start = max(mark + LAG, end - WINDOW)
            if i == 0:
                start = max(start, first + 0.05)
            out.append((label, start, end))
        return out


# -- measures ----------------------------------------------------------

def balance(samples, start, end):
    """Left level over right level in [start, end) (inf when the right
    channel is silent and the left is not)."""
    left = analysis.rms(samples, start, end - start, channel=0)
    right = analysis.rms(samples, start, end - start, channel=1)
    if right < analysis.SILENCE:
        return float("inf") if left >= analysis.SILENCE else float("nan")
    return left / right


def purity(samples, freq, start, end, channel=None, width=0.03):
    """Share of the energy in [start, end) that lies within width (a
    fraction) of freq: near 1 for a clean tone, well below for a tone
    with its sign or byte order wrong."""
    x = analysis.segment(samples, start, end - start, channel)
    if len(x) < 64:
        return 0.0
    x = x - x.mean()
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
    hz = np.fft.rfftfreq(len(x), 1.0 / analysis.RATE)
    band = (hz >= freq * (1 - width)) & (hz <= freq * (1 + width))
    total = spectrum.sum()
    return float(spectrum[band].sum() / total) if total > 0 else 0.0


def tone_spans(samples, freq, channel=None, periods=4, level=0.5):
    """Where a tone of freq Hz sounds: (start, end) in seconds of each
    stretch whose level at freq is at least level times the loudest (and
    not quiet).

    The level is the signal shifted down by freq and averaged over
    periods periods of it, which cancels a constant level and keeps
    other tones well below half (for tones 300 Hz or more apart at four
    periods).  A tone switched on and off gives a trapezoid whose
    half-level points are its edges, to within a sample or two.  Stretches
    shorter than the averaging (the ring of a step in the level) are
    left out.
    """
    x = analysis.segment(samples, channel=channel)
    if not len(x):
        return []
    n = max(1, int(round(periods * analysis.RATE / float(freq))))
    t = np.arange(len(x))
    shifted = x * np.exp(-2j * np.pi * freq * t / analysis.RATE)
    envelope = np.abs(np.convolve(shifted, np.ones(n) / n, mode="same"))
    loud = envelope >= max(level * envelope.max(), analysis.SOUND)
    edges = np.flatnonzero(np.diff(loud.astype(np.int8)))
    bounds = np.concatenate([[0] if loud[0] else [], edges + 1,
                             [len(x)] if loud[-1] else []])
    return [(a / float(analysis.RATE), b / float(analysis.RATE))
            for a, b in zip(bounds[0::2], bounds[1::2]) if b - a >= n]


class SoundTestCase(QuibTestCase):
    """A test case that plays sound files and listens to the capture."""

    def write(self, name, blob):
        """Writes blob to name in the work directory; returns name."""
        self.write_file(name, blob)
        return name

    def start_playing(self, name, home):
        """Starts the player on name; returns once it reads keys."""
        child = self.start_quib(name, home=home)
        self.assertTrue(child.wait_key_mode(END_TIMEOUT),
                        "terminal never switched to key mode: %s" % (
                            child.wait(1) if not child.running() else ""))
        return child

    def end_with_escape(self, child):
        """Escape ends playing: status 0, nothing printed, the terminal
        as it was, no key left unread."""
        child.type(ESC)
        self.assert_exit(child, 0)
        self.assertEqual(child.output, b"")
        self.assert_terminal_restored(child)
        self.assertEqual(child.leftover_input(), b"")

    def assert_pitch(self, s, start, end, expected, what, channel=None,
                     tolerance_cents=8.0):
        """The strongest pitch in [start, end) is expected Hz."""
        got = analysis.dominant_frequency(s, start, end - start, channel)
        self.assertTrue(analysis.matches_pitch(got, expected, tolerance_cents),
                        "%s: heard %s Hz over %.2f-%.2f s, expected %.1f Hz"
                        % (what, got, start, end, expected))
