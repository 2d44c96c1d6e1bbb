#!/usr/bin/env python3
"""Prints the CPU that a key-polling loop uses while no key comes: the
keyecho tool (poll_keys, then conkeys_wait_work(250) when nothing came, as
the playback loops do) under a pseudo-terminal and on a pipe that stays
open without data. A busy poll would show a whole core.

usage: QUIB_KEYECHO_BIN=build/bin/keyecho /usr/bin/python3 -B bench/idle_cpu.py [SECONDS]
"""
import os
import subprocess
import sys

from cpu import measure  # also puts the end-to-end harness on sys.path
from quibtest import paths  # noqa: E402
from quibtest.process import start_pty  # noqa: E402

def percent(pid, seconds):
    used, wall = measure(pid, seconds)
    return 100.0 * used / wall


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    child = start_pty([paths.keyecho()])
    try:
        child.wait_key_mode()
        print("key loop, terminal, no key: %.1f%% of one core" % percent(child.pid, seconds))
        child.type(b"\x04")
        child.wait()
    finally:
        child.close()

    r, w = os.pipe()
    proc = subprocess.Popen([paths.keyecho()], stdin=r, stdout=subprocess.DEVNULL)
    os.close(r)
    try:
        print("key loop, open pipe, no data: %.1f%% of one core" % percent(proc.pid, seconds))
    finally:
        os.close(w)  # end of input ends keyecho
        proc.wait(10)


if __name__ == "__main__":
    main()
