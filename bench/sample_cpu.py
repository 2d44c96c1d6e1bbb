#!/usr/bin/env python3
"""Prints how much CPU quib uses while a sound plays and no key is
pressed, as a percentage of one core: a short sample looping from memory,
and a long WAV file streamed from disk.

The sound goes to a private ALSA capture drained at real time (the
end-to-end harness's pacer), so the mixer and the stream's fill work
exactly as hard as they would on a sound card.

usage: QUIB_BIN=build/bin/quib /usr/bin/python3 -B bench/sample_cpu.py [SECONDS]
"""
import os
import sys
import tempfile

from cpu import measure, playing  # also puts the end-to-end harness on sys.path
import wav_writer  # noqa: E402  (tests/fixtures, put on sys.path by paths)


def looped_sample(path):
    """One second of 16-bit mono at 22050 Hz: played from memory."""
    tone = wav_writer.tone(441.0, 1.0, 22050)
    wav_writer.write(path, wav_writer.canonical(
        wav_writer.pcm(tone, 16), 22050, 1, 16))


def streamed_file(path, seconds):
    """seconds of 16-bit stereo at 44.1 kHz: far above what is loaded."""
    one = wav_writer.pcm([wav_writer.tone(441.0, 1.0, 44100),
                          wav_writer.tone(662.0, 1.0, 44100)], 16)
    data = wav_writer.repeat_to(one, int(seconds) * 176400)
    wav_writer.write(path, wav_writer.canonical(data, 44100, 2, 16))


def percent(work, name, seconds):
    """CPU share of quib playing name, with no key, over seconds."""
    with playing(work, name, "sound-" + name, paced=True) as (child, _):
        used, wall = measure(child.pid, seconds)
        running = child.running()
    if not running:
        sys.exit("quib ended before the measurement of %s was over" % name)
    return 100.0 * used / wall, used, wall


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    with tempfile.TemporaryDirectory(prefix="quib-bench-") as work:
        looped_sample(os.path.join(work, "loop.wav"))
        streamed_file(os.path.join(work, "stream.wav"), seconds + 10)
        for name, what in (("loop.wav", "sample looping from memory"),
                           ("stream.wav", "WAV streamed, 16-bit stereo 44.1 kHz")):
            share, used, wall = percent(work, name, seconds)
            print("quib, %s, no key pressed: %.1f%% of one core "
                  "(%.2f s CPU in %.1f s)" % (what, share, used, wall))


if __name__ == "__main__":
    main()
