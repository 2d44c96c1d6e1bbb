#!/usr/bin/env python3
"""Prints quib's peak memory (VmHWM, the resident high-water mark) while
it streams a 1 GB WAV file, beside its memory once the stream has started:
streaming must not grow with the file.

Two files: a canonical header stating 1 GB of 16-bit stereo 44.1 kHz
data, and 1 GB of 24-bit stereo 96 kHz data behind a LIST chunk (as
ffmpeg writes), converted while it streams.  Both are sparse: a hole for
the data (it reads as zeros, silence), so they take no disk space.  It is made in a temporary directory and deleted
afterwards.  The sound goes to the harness's unpaced capture, about twice
real time.

usage: QUIB_BIN=build/bin/quib /usr/bin/python3 -B bench/stream_memory.py [SECONDS]
"""
import os
import sys
import tempfile
import time

from cpu import playing  # also puts the end-to-end harness on sys.path
from quibtest.samples import capture_seconds  # noqa: E402
import wav_writer  # noqa: E402  (tests/fixtures, put on sys.path by paths)

GIGABYTE = 1 << 30


def memory_kib(pid):
    """(VmRSS, VmHWM) of pid in KiB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


def write_sparse_wav(path, data_bytes, deep=False):
    """A canonical 16-bit stereo 44.1 kHz header (deep: fmt, LIST and
    data chunks of 24-bit stereo 96 kHz), then a hole."""
    if deep:
        head = wav_writer.wav(b"", wav_writer.fmt_body(2, 96000, 24),
                              [wav_writer.list_chunk()], data_size=data_bytes)
    else:
        head = wav_writer.canonical(b"", 44100, 2, 16, stated=data_bytes)
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(len(head) + data_bytes)


def measure(work, seconds, deep):
    wav = os.path.join(work, "huge-deep.wav" if deep else "huge.wav")
    write_sparse_wav(wav, GIGABYTE - 44 - (36 if deep else 0), deep)
    with playing(work, wav, settle=0.5) as (child, home):
        rss_start, _ = memory_kib(child.pid)
        audio_start = capture_seconds(home)
        time.sleep(seconds)
        rss_end, peak = memory_kib(child.pid)
        audio = capture_seconds(home) - audio_start
        running = child.running()
    os.unlink(wav)
    if not running:
        sys.exit("quib ended before the measurement was over")
    print("quib streaming a 1 GB WAV file, %s (%.1f s of it):"
          % ("24-bit stereo 96 kHz behind a LIST chunk" if deep
             else "canonical 16-bit stereo 44.1 kHz", audio))
    print("  resident at the start %.1f MB, after %.0f s %.1f MB; "
          "peak (VmHWM) %.1f MB" % (rss_start / 1024.0, seconds,
                                    rss_end / 1024.0, peak / 1024.0))


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    with tempfile.TemporaryDirectory(prefix="quib-bench-") as work:
        measure(work, seconds, False)
        measure(work, seconds, True)


if __name__ == "__main__":
    main()
