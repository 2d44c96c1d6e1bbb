"""Shared by the benchmarks: the end-to-end harness on sys.path, the CPU
time of a running process, and quib playing a file while a benchmark
measures it."""
import contextlib
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from quibtest import paths  # noqa: E402
from quibtest.process import start_pty, start_piped  # noqa: E402
from quibtest.sound_home import SoundHome  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system time of pid so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def measure(pid, seconds):
    """(CPU seconds, wall seconds) that pid uses over the next seconds."""
    start_cpu, start_wall = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return cpu_seconds(pid) - start_cpu, time.monotonic() - start_wall


@contextlib.contextmanager
def playing(work, name, sink="sound", paced=False, settle=1.0):
    """quib playing name (in the directory work) under a pseudo-terminal,
    into a private capture work/sink (paced: drained at real time), for
    the body of a with statement: gives (child, home) once quib reads keys
    and settle seconds have passed.  Leaving the body types Escape and
    waits for the end; the child and the capture are closed whatever
    happened."""
    home = SoundHome(os.path.join(work, sink), paced=paced).start()
    child = start_pty([paths.quib(), name], cwd=work, env=home.env())
    try:
        child.wait_key_mode()
        time.sleep(settle)
        yield child, home
        child.type(b"\x1b")
        child.wait()
    finally:
        child.close()
        home.finish()


@contextlib.contextmanager
def paced_player(argv, path, root, tty, settle, key=b"\x1b"):
    """argv followed by path (run in path's directory, under a
    pseudo-terminal when tty, else piped) playing into a fresh paced sink
    under root, for the body of a with statement: gives (child, home)
    once settle seconds of audio have come.  Leaving the body ends the
    player (key under a terminal, SIGTERM otherwise, after checking that
    it still plays) and closes the child and the capture whatever
    happened."""
    home = SoundHome(root, paced=True).start()
    start = start_pty if tty else start_piped
    child = start(argv + [path], cwd=os.path.dirname(path), env=home.env())
    try:
        if not home.pacer.wait_audio(settle, 30):
            raise RuntimeError("%s played no audio: %r" % (argv[0], child.stderr[-500:]))
        yield child, home
        if not child.running():
            raise RuntimeError("%s ended during the measurement" % argv[0])
        if tty:
            child.type(key)
        else:
            child.send_signal(signal.SIGTERM)
        child.wait(20)
    finally:
        child.close()
        home.finish()
