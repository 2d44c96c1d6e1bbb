#!/usr/bin/env python3
"""Prints how fast quib extracts samples to WAV files, in MB/s (10^6 bytes
a second of WAV files written), next to cp copying the same files.

The module is an XM of large 16-bit samples that module_writer builds.
quib runs with a private HOME whose mapped drive C: directory receives
the files, on the file system of the temporary directory, which cp then
copies within.  Three runs each, the fastest counts.

A run with the output directory missing ends at the first file, after
the module has been loaded and its samples converted: that time, taken
from the whole, leaves the writing alone.

usage: QUIB_BIN=build/bin/quib /usr/bin/python3 -B bench/extract_speed.py [MB]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import cpu  # noqa: F401  (puts the end-to-end harness on sys.path)
from quibtest import paths  # noqa: E402
from quibtest.process import child_env  # noqa: E402
import module_writer  # noqa: E402  (tests/fixtures, put on sys.path by paths)

RUNS = 3
SAMPLES = 8


def best_time(argv, cwd, env=None, expect=0, before=None):
    """The fastest wall time of RUNS runs of argv (before() runs first
    each time, untimed)."""
    best = None
    for _ in range(RUNS):
        if before:
            before()
        start = time.monotonic()
        run = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             capture_output=True)
        took = time.monotonic() - start
        if run.returncode != expect:
            sys.exit("%s ended with %d, not %d: %r" % (
                " ".join(argv), run.returncode, expect, run.stdout))
        best = took if best is None else min(best, took)
    return best


def main():
    megabytes = float(sys.argv[1]) if len(sys.argv) > 1 else 32.0
    frames = int(megabytes * 1e6 / SAMPLES / 2) // module_writer.CYCLE * module_writer.CYCLE
    with tempfile.TemporaryDirectory(prefix="quib-bench-") as work:
        module = os.path.join(work, "big.xm")
        data_bytes = module_writer.write_big_xm(module, SAMPLES, frames)
        home = os.path.join(work, "home")
        out = os.path.join(home, paths.HOME_DATA_DIR)
        copy = os.path.join(work, "copy")
        env = child_env({"HOME": home})
        quib = [paths.quib(), "big.xm", "-extract"]

        os.makedirs(home)
        load_only = best_time(quib, work, env, expect=1)
        os.makedirs(out)
        whole = best_time(quib, work, env)
        written = sorted(os.path.join(out, f) for f in os.listdir(out))
        size = sum(os.path.getsize(f) for f in written)

        def fresh_copy():
            shutil.rmtree(copy, ignore_errors=True)
            os.makedirs(copy)

        cp = best_time(["cp"] + written + [copy], work, before=fresh_copy)

    mb = size / 1e6
    print("quib -extract of %d 16-bit samples, %.1f MB of sample data "
          "(%.1f MB of WAV files):" % (len(written), data_bytes / 1e6, mb))
    print("  whole run:                %6.3f s  %7.1f MB/s" % (whole, mb / whole))
    print("  load and convert only:    %6.3f s  (no output directory)" % load_only)
    writing = whole - load_only
    print("  writing the files:        %6.3f s  %7.1f MB/s" % (
        writing, mb / writing if writing > 0 else float("inf")))
    print("  cp of the same files:     %6.3f s  %7.1f MB/s" % (cp, mb / cp))


if __name__ == "__main__":
    main()
