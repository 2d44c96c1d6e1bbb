#!/usr/bin/env python3
"""Writes quib's demo module, a short original piece in A minor for a
4-channel ProTracker MOD ("M.K.", 31 sample slots): a plucked lead, a
round bass, a drum kit (kick, snare, hi-hat) and a soft broken-chord
arpeggio, every sample synthesised here.

Five song positions of two bars each at 125 beats a minute (speed 6, so
a row lasts 120 ms and a position 3.84 s): an intro without the lead,
three melody phrases, and a cadence whose last chord rings out.  Each
position ends on a pattern break, the last one included, so the song
never jumps back and ends by itself after about 19 s.

usage: make_demo_module.py OUT.mod
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "fixtures"))
import module_writer as mw  # noqa: E402

# The rate at which a sample plays at period 428 (C-2): the samples are
# synthesised at this rate (or twice it for drums played at C-3), so
# they sound as written at those notes.
C2_RATE = mw.AMIGA_CLOCK / 428

# Sample slots (MOD events number them from 1).
LEAD, BASS, ARP, KICK, SNARE, HAT = 1, 2, 3, 4, 5, 6

# Channels.
CH_LEAD, CH_BASS, CH_DRUMS, CH_ARP = 0, 1, 2, 3

ROWS = 32            # rows a position plays (two bars of four beats)
BEAT = 4             # rows a beat

# MIDI note of each tone sample at C-2: a pitched sample plays MIDI note
# n at PERIODS[n - base].
LEAD_BASE = 48       # lead and arpeggio hold C4 at C-2
BASS_BASE = 36       # bass holds C3 at C-2
DRUM_PERIOD = mw.PERIODS[24]   # drums play at C-3, twice C2_RATE

# Chords, one a bar: (bass root, three arpeggio notes), MIDI numbers.
AM = (45, (57, 60, 64))
F = (41, (53, 57, 60))
C = (48, (55, 60, 64))
G = (43, (55, 59, 62))

# The lead, (row, MIDI note) in each position; None: no lead.
PHRASE_1 = [(0, 69), (4, 72), (6, 76), (8, 74), (12, 72), (14, 71),
            (16, 69), (18, 72), (20, 77), (24, 76), (28, 72)]
PHRASE_2 = [(0, 76), (4, 79), (6, 76), (8, 74), (12, 72), (14, 74),
            (16, 71), (20, 74), (22, 67), (24, 71), (28, 74)]
PHRASE_3 = [(0, 81), (4, 79), (6, 76), (8, 72), (10, 74), (12, 76),
            (16, 77), (20, 76), (22, 74), (24, 72), (28, 69)]
CADENCE = [(0, 71), (2, 72), (4, 74), (8, 79), (12, 77), (14, 74),
           (16, 69)]

# The song: (chord of bar 1, chord of bar 2, lead, last).  The last
# position stops the groove at its second bar and lets one chord ring.
SONG = [(AM, F, None, False),
        (AM, F, PHRASE_1, False),
        (C, G, PHRASE_2, False),
        (AM, F, PHRASE_3, False),
        (G, AM, CADENCE, True)]


# -- samples ---------------------------------------------------------------


def envelope(frames, rate, decay, attack=0.004):
    """A short linear attack, then an exponential decay (time constant
    decay seconds), reaching exactly zero at the last frame."""
    t = np.arange(frames) / rate
    env = np.exp(-t / decay) * np.minimum(1.0, t / attack)
    return env * np.linspace(1.0, 0.0, frames) ** 0.25


def tone(hz, seconds, rate, harmonics, decay):
    """A decaying tone of hz with harmonics [(multiple, level), ...]."""
    frames = int(seconds * rate) & ~1          # MOD lengths are in words
    t = np.arange(frames) / rate
    wave = sum(level * np.sin(2 * math.pi * hz * k * t)
               for k, level in harmonics)
    return wave * envelope(frames, rate, decay)


def noise(frames, seed):
    """Deterministic white noise in -1..1 (our own generator, so every
    build writes the same bytes)."""
    out, x = np.empty(frames), seed
    for i in range(frames):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 8) / float(1 << 22) - 1.0
    return out


def kick(rate):
    """A sine that falls from 150 Hz to 45 Hz in a fifth of a second."""
    frames = int(0.24 * rate) & ~1
    t = np.arange(frames) / rate
    hz = 45 + 105 * np.exp(-t / 0.04)
    phase = 2 * math.pi * np.cumsum(hz) / rate
    return np.sin(phase) * envelope(frames, rate, 0.09, attack=0.001)


def snare(rate):
    """Noise over a short 185 Hz body."""
    frames = int(0.2 * rate) & ~1
    t = np.arange(frames) / rate
    body = np.sin(2 * math.pi * 185 * t) * np.exp(-t / 0.04)
    rattle = noise(frames, 7) * envelope(frames, rate, 0.06, attack=0.001)
    return 0.45 * body + 0.7 * rattle


def hat(rate):
    """Very short noise with its low end taken off (a first difference)."""
    frames = int(0.06 * rate) & ~1
    n = noise(frames + 1, 11)
    return np.diff(n) * 0.5 * envelope(frames, rate, 0.015, attack=0.0005)


def sample(signal, peak):
    """A MOD sample of signal scaled to peak (of 127): one-shot, 8-bit."""
    values = np.round(signal / np.max(np.abs(signal)) * peak)
    return mw.Sample(8, [int(v) for v in values], "none", 0, 0)


def slots():
    """The 31 sample slots: the six instruments, then empty ones."""
    c4 = 440.0 * 2 ** ((60 - 69) / 12.0)
    drum_rate = 2 * C2_RATE
    out = [mw.EMPTY] * 31
    out[LEAD - 1] = sample(tone(c4, 2.4, C2_RATE,
                                [(1, 1.0), (2, 0.35), (3, 0.12), (4, 0.05)],
                                0.9), 110)
    out[BASS - 1] = sample(tone(c4 / 2, 1.6, C2_RATE,
                                [(1, 1.0), (2, 0.5), (3, 0.25)], 0.5), 120)
    out[ARP - 1] = sample(tone(c4, 1.0, C2_RATE,
                               [(1, 1.0), (3, 0.11), (5, 0.04)], 0.3), 100)
    out[KICK - 1] = sample(kick(drum_rate), 124)
    out[SNARE - 1] = sample(snare(drum_rate), 100)
    out[HAT - 1] = sample(hat(drum_rate), 70)
    return out


# -- patterns --------------------------------------------------------------


def note(slot, midi, base, volume=None):
    """An event playing MIDI note midi on slot, optionally at a volume
    (0-64, effect Cxx)."""
    period = mw.PERIODS[midi - base]
    if volume is None:
        return mw.mod_event(slot, period)
    return mw.mod_event(slot, period, 0xC, volume)


def drum(slot, volume=None):
    """An event striking drum slot, optionally at a volume."""
    if volume is None:
        return mw.mod_event(slot, DRUM_PERIOD)
    return mw.mod_event(slot, DRUM_PERIOD, 0xC, volume)


def bass_bar(root, row):
    """A bar of bass: root, root again, its fifth and its octave."""
    return {(row, CH_BASS): note(BASS, root, BASS_BASE),
            (row + 6, CH_BASS): note(BASS, root, BASS_BASE, 40),
            (row + 8, CH_BASS): note(BASS, root + 7, BASS_BASE, 52),
            (row + 12, CH_BASS): note(BASS, root + 12, BASS_BASE, 44)}


def arp_bar(tones, row):
    """A bar of the chord broken in eighths, up and down."""
    order = [0, 1, 2, 1, 0, 1, 2, 1]
    return {(row + 2 * i, CH_ARP): note(ARP, tones[k], LEAD_BASE,
                                        24 if i % 2 else 30)
            for i, k in enumerate(order)}


def drum_bar(row):
    """A bar of drums: kick on 1 and 3, snare on 2 and 4, hats between."""
    ev = {}
    for beat in range(4):
        ev[(row + beat * BEAT, CH_DRUMS)] = drum(
            KICK if beat % 2 == 0 else SNARE)
        ev[(row + beat * BEAT + 2, CH_DRUMS)] = drum(
            HAT, 36 if beat % 2 else 28)
    return ev


def pattern(bar1, bar2, lead, last):
    """One position: two bars of groove (or one and a last chord), the
    lead on top and a break to the next position at its last row."""
    ev = {}
    ev.update(bass_bar(bar1[0], 0))
    ev.update(arp_bar(bar1[1], 0))
    ev.update(drum_bar(0))
    if last:
        root, tones = bar2
        ev[(16, CH_BASS)] = note(BASS, root, BASS_BASE)
        ev[(16, CH_ARP)] = note(ARP, tones[2], LEAD_BASE, 36)
        ev[(16, CH_DRUMS)] = drum(KICK)
    else:
        ev.update(bass_bar(bar2[0], 16))
        ev.update(arp_bar(bar2[1], 16))
        ev.update(drum_bar(16))
    for row, midi in lead or []:
        ev[(row, CH_LEAD)] = note(LEAD, midi, LEAD_BASE, 48)
    # The break sits on the drum channel's last row, which holds no note.
    ev[(ROWS - 1, CH_DRUMS)] = mw.mod_event(fx=0xD, param=0)
    return mw.mod_pattern(ev)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    patterns = [pattern(*position) for position in SONG]
    data = mw.mod_bytes("quib demo", slots(), list(range(len(patterns))),
                        patterns)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
