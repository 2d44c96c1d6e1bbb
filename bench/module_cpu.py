#!/usr/bin/env python3
"""Prints the CPU that module playback costs: CPU seconds (user plus
system) per second of audio played, for quib and for Debian's xmp player
(package xmp) on the same modules, one after the other in the same run.

Two modules, written here with the fixture writer: a 4-channel MOD and a
32-channel XM, every channel sounding all the time.  Both players play
into the same sink: a private ALSA default device recorded through the
end-to-end harness's pacer, which takes audio at real time as a sound
card would.  The audio seconds are those the pacer took while the CPU
was measured.  The main thread's share is printed beside the total: in
quib it only polls keys, while rendering and mixing run on Allegro's
sound thread.  So are the wakeups per second (context switches of all
threads): on a virtual machine each costs tens of microseconds, which
with a module of a few channels is more than the rendering.  /proc
counts CPU in 10 ms ticks: measure for long enough (15 s by default).

usage: QUIB_BIN=build/bin/quib /usr/bin/python3 -B bench/module_cpu.py [SECONDS]
"""
import os
import shutil
import sys
import tempfile
import time

from cpu import TICKS, context_switches, measure, paced_player  # also puts the end-to-end harness on sys.path
from quibtest import paths  # noqa: E402
import module_writer  # noqa: E402  (tests/fixtures, put on sys.path by paths)

# Audio played before measuring: the device open and the first buffers.
SETTLE = 1.0


def thread_cpu_seconds(pid, tid):
    """User plus system time of one thread of pid so far, in seconds."""
    with open("/proc/%d/task/%d/stat" % (pid, tid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def play_and_measure(argv, module, home_root, seconds, tty):
    """Starts argv on module into a fresh paced sink, lets it settle and
    measures; returns (CPU seconds, main thread's CPU seconds, wakeups
    per second, audio seconds)."""
    with paced_player(argv, module, home_root, tty, SETTLE) as (child, home):
        audio_before = home.pacer.total
        main_before = thread_cpu_seconds(child.pid, child.pid)
        switches_before = context_switches(child.pid)
        used, wall = measure(child.pid, seconds)
        main = thread_cpu_seconds(child.pid, child.pid) - main_before
        wakeups = (context_switches(child.pid) - switches_before) / wall
        audio = (home.pacer.total - audio_before) / home.pacer.rate
    return used, main, wakeups, audio


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 15.0
    xmp = shutil.which("xmp")
    if not xmp:
        sys.exit("xmp is not installed (Debian package xmp)")
    song = SETTLE + seconds + 5.0
    work = tempfile.mkdtemp(prefix="quib-bench-")
    try:
        rows = []
        for label, channels in (("4-channel MOD", 4), ("32-channel XM", 32)):
            module = os.path.join(work, "busy%d.%s" % (
                channels, "mod" if channels == 4 else "xm"))
            module_writer.write_busy(module, channels, song)
            players = (("quib", [paths.quib()], True),
                       ("xmp", [xmp, "--nocmd", "-q", "-d", "alsa"], False))
            for name, argv, tty in players:
                root = os.path.join(work, "%s-%d" % (name, channels))
                rows.append((label, name) + play_and_measure(
                    argv, module, root, seconds, tty))
                time.sleep(0.5)
        print("CPU seconds per second of audio (paced capture, %.0f s each):"
              % seconds)
        for label, name, used, main, wakeups, audio in rows:
            print("  %-14s %-5s %.4f  (%.2f s CPU, main thread %.2f s, "
                  "%.0f wakeups/s, for %.2f s of audio)" % (
                      label, name, used / audio if audio else float("nan"),
                      used, main, wakeups, audio))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
