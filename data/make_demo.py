#!/usr/bin/env python3
"""Writes quib's demo tune, a short original piece in A minor: a
vibraphone-like melody (celesta), a finger bass and a light drum part,
eight bars at 108 beats a minute, made with the project's own MIDI writer.

usage: make_demo.py OUT.mid
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "fixtures"))
import midi_writer as mw  # noqa: E402

BPM = 108
MELODY, BASS, DRUMS = 0, 1, 9
KICK, SNARE, HAT = 36, 38, 42

# Chords, two bars each: Am, F, C, G.
ROOTS = [45, 41, 48, 43]
# The melody, one (beat, length, note) a step; four bars, then varied.
PHRASE = [(0, 1, 69), (1, 0.5, 72), (1.5, 0.5, 71), (2, 1, 69), (3, 1, 64),
          (4, 1.5, 65), (5.5, 0.5, 67), (6, 2, 69),
          (8, 1, 72), (9, 0.5, 71), (9.5, 0.5, 69), (10, 1, 67), (11, 1, 64),
          (12, 1, 67), (13, 1, 71), (14, 2, 69)]
ENDING = [(0, 1, 76), (1, 0.5, 74), (1.5, 0.5, 72), (2, 1, 71), (3, 1, 72),
          (4, 1, 69), (5, 1, 72), (6, 2, 76),
          (8, 1, 74), (9, 1, 72), (10, 1, 71), (11, 1, 67),
          (12, 1, 71), (13, 1, 68), (14, 2, 69)]


def melody():
    notes = [(b, l, n, 72) for b, l, n in PHRASE]
    notes += [(16 + b, l, n, 76) for b, l, n in ENDING]
    return notes


def bass():
    notes = []
    for bar in range(8):
        root = ROOTS[(bar // 2) % 4]
        start = bar * 4
        notes += [(start, 1.5, root, 64), (start + 1.5, 0.5, root, 52),
                  (start + 2, 1, root + 7, 58), (start + 3, 1, root + 12, 54)]
    return notes


def drums():
    notes = []
    for beat in range(32):
        notes.append((beat, 0.25, KICK if beat % 2 == 0 else SNARE, 56))
        notes.append((beat + 0.5, 0.25, HAT, 40))
    return notes


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    track = [(0, mw.tempo(BPM)),
             (0, mw.program_change(MELODY, 8)),
             (0, mw.program_change(BASS, 33))]
    track += mw.note_events(melody(), MELODY)
    track += mw.note_events(bass(), BASS)
    track += mw.note_events(drums(), DRUMS)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    mw.write_midi(sys.argv[1], [track], fmt=0)


if __name__ == "__main__":
    main()
