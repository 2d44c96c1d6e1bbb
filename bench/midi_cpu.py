#!/usr/bin/env python3
"""Prints how much CPU quib uses while a MIDI tune plays and no key is
pressed: user and system time of the process over a stretch of wall time,
as a percentage of one core.

The sound goes to a private ALSA capture drained at real time (the
end-to-end harness's pacer), so the mixer works exactly as hard as it
would on a sound card.

usage: QUIB_BIN=build/bin/quib /usr/bin/python3 -B bench/midi_cpu.py [SECONDS]
"""
import os
import sys
import tempfile
import time

from cpu import measure  # also puts the end-to-end harness on sys.path
from quibtest import paths  # noqa: E402
from quibtest.process import start_pty  # noqa: E402
from quibtest.sound_home import SoundHome  # noqa: E402
import midi_writer  # noqa: E402  (tests/fixtures, put on sys.path by paths)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    with tempfile.TemporaryDirectory(prefix="quib-bench-") as work:
        tune = os.path.join(work, "tune.mid")
        # Two bars of eighth notes over a held chord: several voices busy.
        notes = [(b / 2, 0.5, 60 + (b * 5) % 12, 90) for b in range(16)]
        notes += [(0, 8, n, 70) for n in (48, 55, 64)]
        midi_writer.write_notes(tune, notes, bpm=120)
        home = SoundHome(os.path.join(work, "sound"), paced=True).start()
        child = start_pty([paths.quib(), tune], cwd=work, env=home.env())
        try:
            child.wait_key_mode()
            time.sleep(1.0)  # patches loaded, playback steady
            used, wall = measure(child.pid, seconds)
            child.type(b" ")
            child.wait()
        finally:
            child.close()
            home.finish()
    print("quib MIDI playback, no key pressed: %.1f%% of one core "
          "(%.2f s CPU in %.1f s)" % (100.0 * used / wall, used, wall))


if __name__ == "__main__":
    main()
