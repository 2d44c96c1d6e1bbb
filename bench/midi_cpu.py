#!/usr/bin/env python3
"""Prints what MIDI playback costs, side by side in one run: CPU seconds
(user plus system) per second of audio, start-up to first sound and peak
memory, for

  quib                  FluidSynth with the FluidR3 SoundFont (the default)
  quib, TimGM6mb        FluidSynth with Debian's 6 MB SoundFont instead
  quib, DIGMID          Allegro's synthesiser with freepats (no SoundFont)
  timidity              with freepats, its default effects
  fluidsynth            the command line, FluidR3, its defaults
  fluidsynth -R0 -C0    the same without reverb and chorus

on one song: a dense General MIDI arrangement with drums (the fixture
writer's band_song).  Every player plays into the same kind of sink: a
private ALSA default device recorded through the end-to-end harness's
pacer, which takes audio at real time as a sound card would.  Start-up is
from starting the program to the first sound reaching the pacer, so it
includes the device's buffering (about 0.1 s) for every player alike.
/proc counts CPU in 10 ms ticks: measure for long enough (15 s default).

usage: QUIB_BIN=build/bin/quib /usr/bin/python3 -B bench/midi_cpu.py [SECONDS]
"""
import os
import shutil
import sys
import tempfile
import time

from cpu import measure, paced_player, wall_time_at  # also puts the end-to-end harness on sys.path
from quibtest import analysis, paths  # noqa: E402
import midi_writer  # noqa: E402  (tests/fixtures, put on sys.path by paths)

SETTLE = 1.5  # audio played before measuring: start-up and first buffers
FLUID_R3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TIM_GM = "/usr/share/sounds/sf2/TimGM6mb.sf2"


def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def first_sound_wall(home):
    """Wall time at which the first sound reached the pacer."""
    start = analysis.sound_start(home.samples(), threshold=analysis.SILENCE)
    return None if start is None else wall_time_at(home.pacer, start)


def play_and_measure(argv, song, root, seconds, tty):
    """(CPU seconds, audio seconds, start-up seconds, peak memory KiB)."""
    started = time.monotonic()
    with paced_player(argv, song, root, tty, SETTLE, key=b" ") as (child, home):
        audio_before = home.pacer.total
        used, _ = measure(child.pid, seconds)
        audio = (home.pacer.total - audio_before) / home.pacer.rate
        memory = peak_memory_kb(child.pid)
    first = first_sound_wall(home)
    return used, audio, (first - started) if first else float("nan"), memory


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 15.0
    for tool in ("timidity", "fluidsynth"):
        if not shutil.which(tool):
            sys.exit("%s is not installed (./setup.sh bench installs it)" % tool)
    work = tempfile.mkdtemp(prefix="quib-bench-")
    try:
        song = os.path.join(work, "band.mid")
        bars = int((SETTLE + seconds + 10) / 2) + 1
        midi_writer.write_midi(song, [midi_writer.band_song(bars=bars)], fmt=0)
        fluid = ["fluidsynth", "-ni", "-q", "-a", "alsa", "-r", "44100"]
        players = [
            ("quib", [paths.quib()], True),
            ("quib, TimGM6mb",
             [paths.quib_with_soundfont(os.path.join(work, "tim"), TIM_GM)], True),
            ("quib, DIGMID", [paths.quib_with_soundfont(
                os.path.join(work, "digmid"), os.path.join(work, "none.sf2"))], True),
            ("timidity (freepats)", ["timidity", "-c", "/etc/timidity/freepats.cfg",
                                     "-Os", "-id"], False),
            ("fluidsynth", fluid + [FLUID_R3], False),
            ("fluidsynth -R0 -C0", fluid + ["-R", "0", "-C", "0", FLUID_R3], False),
        ]
        rows = []
        for i, (name, argv, tty) in enumerate(players):
            rows.append((name,) + play_and_measure(
                argv, song, os.path.join(work, "sink%d" % i), seconds, tty))
            time.sleep(0.5)
        print("MIDI playback of a dense General MIDI song, paced capture, "
              "%.0f s each:" % seconds)
        print("  %-20s %12s %10s %10s" % ("", "CPU s/audio s", "start-up", "memory"))
        for name, used, audio, startup, memory in rows:
            print("  %-20s %12.4f %9.2fs %7.0f MB" % (
                name, used / audio if audio else float("nan"), startup, memory / 1024))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
