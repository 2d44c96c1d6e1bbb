#!/usr/bin/env python3
"""Prints quib's peak memory (VmHWM, the resident high-water mark) while
it streams a 1 GB WAV file, beside its memory once the stream has started:
streaming must not grow with the file.

The file is sparse: a canonical header stating 1 GB of 16-bit stereo
44.1 kHz data, and a hole for the data (it reads as zeros, silence), so it
takes no disk space.  It is made in a temporary directory and deleted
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


def write_sparse_wav(path, data_bytes):
    """A canonical 16-bit stereo 44.1 kHz header, then a hole."""
    with open(path, "wb") as f:
        f.write(wav_writer.canonical(b"", 44100, 2, 16, stated=data_bytes))
        f.truncate(44 + data_bytes)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    with tempfile.TemporaryDirectory(prefix="quib-bench-") as work:
        wav = os.path.join(work, "huge.wav")
        write_sparse_wav(wav, GIGABYTE - 44)
        with playing(work, wav, settle=0.5) as (child, home):
            rss_start, _ = memory_kib(child.pid)
            audio_start = capture_seconds(home)
            time.sleep(seconds)
            rss_end, peak = memory_kib(child.pid)
            audio = capture_seconds(home) - audio_start
            running = child.running()
    if not running:
        sys.exit("quib ended before the measurement was over")
    print("quib streaming a 1 GB WAV file (%.1f s of it, %.0f MB read):"
          % (audio, audio * 176400 / 1e6))
    print("  resident at the start %.1f MB, after %.0f s %.1f MB; "
          "peak (VmHWM) %.1f MB" % (rss_start / 1024.0, seconds,
                                    rss_end / 1024.0, peak / 1024.0))


if __name__ == "__main__":
    main()
