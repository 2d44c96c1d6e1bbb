#!/usr/bin/env python3
"""Writes quib's demo sound, an original four-second loop in A minor:
a soft pad (Am9, then Fmaj7) on the left and a plucked arpeggio of the
same chords in sixteenths on the right, each with a little of it in the
other channel, so the pan keys move between two distinct parts.

16-bit stereo at 44.1 kHz, 706 KB: well under the size that quib streams,
so it plays from memory and loops.  The loop has no seam: every pad tone
has a whole number of cycles in the four seconds, the chord crossfades
are periodic, and the tails of the last plucks are folded back onto the
start, exactly where they would sound on the next time round.

usage: make_demo_sound.py OUT.wav
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "fixtures"))
import wav_writer  # noqa: E402

RATE = 44100
SECONDS = 4                       # two bars at 120 beats a minute
FRAMES = RATE * SECONDS
BAR = SECONDS / 2.0

# The two chords (MIDI notes): the pad's voicing and the arpeggio's
# sixteen notes a bar.
PAD = [(57, 60, 64, 71), (53, 57, 60, 64)]
ARPEGGIO = [(69, 72, 76, 79, 83, 79, 76, 72, 69, 72, 76, 79, 84, 79, 76, 72),
            (65, 69, 72, 76, 77, 76, 72, 69, 65, 69, 72, 76, 81, 76, 72, 69)]

CROSSFADE = 0.3                   # seconds between the pad's chords
CROSSFEED = 0.25                  # each part's level in the other channel
PEAK = 0.7                        # of full scale


def loop_hz(midi):
    """The equal-tempered pitch of midi, moved to the nearest frequency
    with a whole number of cycles in the loop (at most 0.125 Hz off)."""
    hz = 440.0 * 2 ** ((midi - 69) / 12.0)
    return round(hz * SECONDS) / SECONDS


def chord_gain(t, first):
    """0..1 level of the chord that starts at first seconds: on for a bar,
    off for a bar, with raised-cosine crossfades; periodic over the loop."""
    x = (t - first + CROSSFADE / 2) % SECONDS       # 0 at the fade-in
    rise = np.clip(x / CROSSFADE, 0, 1)
    fall = np.clip((BAR + CROSSFADE - x) / CROSSFADE, 0, 1)
    return 0.5 - 0.5 * np.cos(math.pi * np.minimum(rise, fall))


def pad():
    """The pad: each chord tone a pair of slightly detuned sines."""
    t = np.arange(FRAMES) / float(RATE)
    out = np.zeros(FRAMES)
    for i, chord in enumerate(PAD):
        gain = chord_gain(t, i * BAR)
        for midi in chord:
            hz = loop_hz(midi)
            voice = (np.sin(2 * math.pi * hz * t) +
                     0.6 * np.sin(2 * math.pi * (hz + 0.5) * t) +
                     0.15 * np.sin(2 * math.pi * 2 * hz * t))
            out += gain * voice
    return out


def pluck(midi, seconds=1.2):
    """A plucked note: a few harmonics, the higher ones dying sooner."""
    t = np.arange(int(seconds * RATE)) / float(RATE)
    hz = loop_hz(midi)
    attack = np.minimum(1.0, t / 0.003)
    wave = sum(level * np.sin(2 * math.pi * hz * k * t) * np.exp(-t * k / 0.3)
               for k, level in ((1, 1.0), (2, 0.45), (3, 0.2), (4, 0.1)))
    return wave * attack * np.linspace(1.0, 0.0, len(t))


def arpeggio():
    """The arpeggio, each note's tail folded round the end of the loop."""
    out = np.zeros(FRAMES)
    step = BAR / 16
    for bar, notes in enumerate(ARPEGGIO):
        for i, midi in enumerate(notes):
            note = pluck(midi) * (1.0 if i % 4 == 0 else 0.75)
            start = int(round((bar * BAR + i * step) * RATE))
            where = (start + np.arange(len(note))) % FRAMES
            np.add.at(out, where, note)
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    left_part, right_part = pad(), arpeggio()
    left_part /= np.max(np.abs(left_part))
    right_part /= np.max(np.abs(right_part))
    left = left_part + CROSSFEED * right_part
    right = right_part + CROSSFEED * left_part
    scale = PEAK / max(np.max(np.abs(left)), np.max(np.abs(right)))
    data = wav_writer.pcm([left * scale, right * scale], 16)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    wav_writer.write(sys.argv[1], wav_writer.canonical(data, RATE, 2, 16))


if __name__ == "__main__":
    main()
