"""Shared by the benchmarks: the end-to-end harness on sys.path, the CPU
time and the wakeups of a running process, the moment a process ends,
the wall time at which a paced capture held some audio, and quib (or a
peer) playing a file while a benchmark measures it."""
import bisect
import contextlib
import os
import select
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


def process_cpu_seconds(pid):
    """CPU time of all threads of pid so far (those that ended too), to
    the nanosecond: the process's CPU clock, clock id ~pid << 3 | 2
    (CPUCLOCK_SCHED), which clock_getcpuclockid would give."""
    return time.clock_gettime((~pid << 3) | 2)


def context_switches(pid):
    """Context switches of all threads of pid so far, voluntary and not:
    each one is a wakeup (a thread that ended meanwhile is not counted)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if "ctxt_switches:" in line:
                        total += int(line.split()[-1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def wall_time_at(pacer, seconds):
    """Wall time at which the pacer had taken seconds of audio (the
    last read's time when it never did)."""
    i = bisect.bisect_left(pacer.log_totals, seconds * pacer.rate)
    return pacer.log_times[min(i, len(pacer.log_times) - 1)]


def exit_time(pid, timeout):
    """Waits until pid (a child not yet reaped) ends; returns the wall
    time of the end, or None after timeout seconds."""
    fd = os.pidfd_open(pid)
    try:
        poller = select.poll()
        poller.register(fd, select.POLLIN)
        if not poller.poll(int(timeout * 1000)):
            return None
        return time.monotonic()
    finally:
        os.close(fd)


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
    it still plays; home.end_time is when) and closes the child and the
    capture whatever happened; the pacer takes the last of the pipe at
    its own pace, so its log says when the last audio would be heard."""
    home = SoundHome(root, paced=True).start()
    start = start_pty if tty else start_piped
    child = start(argv + [path], cwd=os.path.dirname(path), env=home.env())
    try:
        if not home.pacer.wait_audio(settle, 30):
            raise RuntimeError("%s played no audio: %r" % (argv[0], child.stderr[-500:]))
        yield child, home
        if not child.running():
            raise RuntimeError("%s ended during the measurement" % argv[0])
        home.end_time = time.monotonic()
        if tty:
            child.type(key)
        else:
            child.send_signal(signal.SIGTERM)
        child.wait(20)
        time.sleep(0.1)
    finally:
        child.close()
        home.finish()
