#!/usr/bin/env python3
"""Prints how fast quib fills its audio stream, in multiples of real time.

First the fill alone: quib_fill_bench (built beside quib) streams a long
file into buffers in memory that are always free, under a pseudo-terminal
so the key polls see a terminal as in real use.

Then the fill inside the real player:
seconds of 16-bit stereo 44.1 kHz sound streamed per second of CPU that
the fill spends on them, key polls included (one before every sample
value, no key typed).

The player runs for real, streaming a long WAV file into the unpaced
capture of the end-to-end harness (ALSA's null device, which takes sound
about twice as fast as a card would).  Timing the whole run would
measure that device's pace, and the process's CPU time includes Allegro's
mixer thread; so the figure counts only the CPU of the main thread, which
fills the buffers and polls the keys, from the kernel's per-thread run
time (nanoseconds, /proc/PID/task/PID/schedstat).  That thread also
spends its idle passes there (a key wait of a few milliseconds while no
buffer is free), so the figure is a lower bound for the fill alone.

usage: QUIB_BIN=build/bin/quib /usr/bin/python3 -B bench/stream_fill.py [SECONDS]
"""
import os
import sys
import tempfile

from cpu import measure, playing  # also puts the end-to-end harness on sys.path
from quibtest import paths  # noqa: E402
from quibtest.process import start_pty  # noqa: E402
from quibtest.samples import capture_seconds  # noqa: E402
import wav_writer  # noqa: E402  (tests/fixtures, put on sys.path by paths)

RATE, CHANNELS, BITS = 44100, 2, 16
BYTES_PER_SECOND = RATE * CHANNELS * BITS // 8


def thread_run_seconds(pid, tid):
    """CPU time of one thread so far, in seconds (nanosecond counter)."""
    with open("/proc/%d/task/%d/schedstat" % (pid, tid)) as f:
        return int(f.read().split()[0]) / 1e9


def write_stream(path, seconds):
    """A 16-bit stereo 44.1 kHz WAV file of seconds of two tones."""
    one = wav_writer.pcm([wav_writer.tone(441.0, 1.0, RATE),
                          wav_writer.tone(662.0, 1.0, RATE)], BITS)
    data = wav_writer.repeat_to(one, int(seconds) * BYTES_PER_SECOND)
    wav_writer.write(path, wav_writer.canonical(data, RATE, CHANNELS, BITS))


def fill_alone():
    """Runs quib_fill_bench under a pty and prints what it says."""
    bench = os.path.join(os.path.dirname(paths.quib()), "quib_fill_bench")
    if not os.path.exists(bench):
        print("(no %s: build the tree first)" % bench)
        return
    child = start_pty([bench, "120"])
    try:
        child.wait(timeout=120)
    finally:
        child.close()
    print(child.output.decode(errors="replace").replace("\r\n", "\n"), end="")


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    fill_alone()
    with tempfile.TemporaryDirectory(prefix="quib-bench-") as work:
        wav = os.path.join(work, "long.wav")
        # Enough sound for the run at the null device's pace, and more.
        write_stream(wav, seconds * 4 + 20)
        with playing(work, wav) as (child, home):
            audio0 = capture_seconds(home)
            fill0 = thread_run_seconds(child.pid, child.pid)
            used, wall = measure(child.pid, seconds)
            fill = thread_run_seconds(child.pid, child.pid) - fill0
            audio = capture_seconds(home) - audio0
            running = child.running()
    if not running:
        sys.exit("quib ended before the measurement was over")
    print("quib streaming 16-bit stereo 44.1 kHz, no key pressed:")
    print("  %.1f s of sound in %.1f s (the null device's pace: %.2fx)"
          % (audio, wall, audio / wall))
    print("  fill and key polls (main thread): %.3f s CPU, %.0fx real time"
          % (fill, audio / fill if fill > 0 else float("inf")))
    print("  whole process, mixer included: %.2f s CPU, %.0fx real time"
          % (used, audio / used if used > 0 else float("inf")))


if __name__ == "__main__":
    main()
