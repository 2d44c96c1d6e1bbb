"""Running a program under a fresh pseudo-terminal, or with no terminal.

start_pty() runs the program as the session leader of a new session whose
controlling terminal is a fresh pty: its stdin and stdout are the pty's
slave side, its stderr a separate pipe by default (so stdout can be
compared byte for byte while alsa-lib chatters on stderr).  The test holds
the master side: it types keys into it and reads what the program prints.
The parent keeps its own slave descriptor open, so the pty outlives the
program and its settings (termios) can be read before the start and after
the exit and compared, like `stty -g` before and after.

Output translation: the pty starts in the settings of a freshly opened
interactive terminal (cooked_termios), where OPOST and ONLCR are on, so a
"\\n" the program prints arrives as "\\r\\n", as on a real terminal.  We
keep it that way on purpose: a program that switched output processing off
would print a staircase on a real terminal, and tests would not see it.
Compare with tty_text("...\\n"), which makes the expected bytes; start
with settings=lambda fd: cooked_termios(fd, onlcr=False) to receive the
bytes untranslated.

Input: bytes typed into the master are processed by the line discipline
with the settings in force when they arrive.  Typing before the program
has switched the terminal into its key mode would echo the bytes and hold
them until Enter, so a test waits for that first (wait_key_mode).

start_piped() runs the program in a new session without a terminal, with
stdin from /dev/null (stdin=None) or from a pipe the test writes to.

run_escaped() runs a program to its end with no terminal: Escape on a
pipe after a delay, then the end of input, its output into files (a long
report never blocks it); for many short runs on inputs that may hang it.

Every wait has a timeout.  A program still running when it expires is
killed (its whole process group, which is its own) and the test fails
with ProgramHung: the suite never hangs.
"""

import collections
import fcntl
import os
import resource
import select
import signal
import struct
import subprocess
import termios
import threading
import time

# The cooked-terminal flags every test terminal starts from.
_LFLAG_COOKED = termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN
_IFLAG_COOKED = termios.ICRNL | termios.IXON
_OFLAG_COOKED = termios.OPOST | termios.ONLCR

# Variables that would let the developer's desktop leak into a test run:
# an X display (the player must work without one), another Allegro or
# ALSA configuration, data directories that must follow HOME.
_DROPPED_ENV = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "ALLEGRO",
                "ALSA_CONFIG_PATH", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                "XDG_RUNTIME_DIR", "PULSE_SERVER")

DEFAULT_TIMEOUT = 20.0

# Leak reports of sanitizer builds that belong to the libraries, not to
# the programs under test (see the file).  Used unless LSAN_OPTIONS
# already names suppressions.
LSAN_SUPPRESSIONS = os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lsan.supp")


# What marks a sanitizer's report (AddressSanitizer, LeakSanitizer, UBSan)
# or warning on a program's stderr.
SANITIZER_MARKS = (b"Sanitizer", b"runtime error:")


def sanitizer_reported(stderr):
    """True when stderr (bytes) holds a sanitizer's report or warning."""
    return any(mark in stderr for mark in SANITIZER_MARKS)


def sanitizer_built(program):
    """True when the program at path program carries AddressSanitizer."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


class ProgramHung(AssertionError):
    """A program did not end within its timeout (it has been killed)."""


class Exit(collections.namedtuple("Exit", "code signal")):
    """How a process ended: exit status code, or the signal that killed it."""

    @property
    def shell_status(self):
        """The status a shell reports ($?): 128 + signal for a signal."""
        return 128 + self.signal if self.signal else self.code

    def __str__(self):
        if self.signal:
            return "killed by %s" % signal.Signals(self.signal).name
        return "exit status %d" % self.code


def exit_of(returncode):
    """An Exit from a subprocess returncode (negative for a signal)."""
    if returncode < 0:
        return Exit(None, -returncode)
    return Exit(returncode, None)


def tty_text(text):
    """The bytes a terminal with ONLCR delivers for text ("\\n" -> "\\r\\n")."""
    if isinstance(text, str):
        text = text.encode()
    return text.replace(b"\n", b"\r\n")


def child_env(extra=None, tty=False):
    """The environment for a program under test.

    The test's own environment without the variables in _DROPPED_ENV, with
    the leak suppressions of lsan.supp, TERM=xterm under a pty, and extra
    (a dict; a value of None removes the variable) on top.
    """
    env = {k: v for k, v in os.environ.items() if k not in _DROPPED_ENV}
    lsan = env.get("LSAN_OPTIONS", "")
    if "suppressions=" not in lsan:
        env["LSAN_OPTIONS"] = ":".join(filter(None, [
            lsan, "suppressions=" + LSAN_SUPPRESSIONS, "print_suppressions=0",
            "fast_unwind_on_malloc=0"]))
    if tty:
        env["TERM"] = "xterm"
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def cooked_termios(fd, onlcr=True):
    """Settings of an interactive terminal at a shell prompt, from fd's.

    Canonical input with echo and signals, CR read as NL, NL written as
    CR NL (unless onlcr is False).  Returns a tcgetattr-style list.
    """
    attrs = termios.tcgetattr(fd)
    attrs[0] |= _IFLAG_COOKED
    attrs[1] |= _OFLAG_COOKED
    if not onlcr:
        attrs[1] &= ~termios.ONLCR
    attrs[3] |= _LFLAG_COOKED
    return attrs


def in_key_mode(attrs):
    """True when settings attrs read keys one by one without echo."""
    return not attrs[3] & (termios.ICANON | termios.ECHO)


def describe_termios(attrs):
    """A short readable form of settings, for failure messages."""
    names = [("ICANON", 3, termios.ICANON), ("ECHO", 3, termios.ECHO),
             ("ISIG", 3, termios.ISIG), ("ICRNL", 0, termios.ICRNL),
             ("IXON", 0, termios.IXON), ("OPOST", 1, termios.OPOST),
             ("ONLCR", 1, termios.ONLCR)]
    flags = " ".join(("" if attrs[i] & bit else "-") + name
                     for name, i, bit in names)
    return "%s iflag=%#x oflag=%#x cflag=%#x lflag=%#x" % (
        flags, attrs[0], attrs[1], attrs[2], attrs[3])


def _no_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def _take_controlling_tty():
    # Runs in the child after setsid(): the slave on fd 0 becomes the
    # controlling terminal, and the child's group its foreground group,
    # so typed Ctrl-C reaches it as SIGINT.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    _no_core_dumps()


class _Reader(threading.Thread):
    """Collects everything readable from one descriptor."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.data = bytearray()
        self.cond = threading.Condition()
        self.idle_passes = 0    # select() rounds that found nothing
        self.closed = False
        self._halt = False

    def run(self):
        while not self._halt:
            ready, _, _ = select.select([self.fd], [], [], 0.02)
            chunk = b""
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:   # EIO: no slave left open
                    chunk = b""
                if not chunk:
                    with self.cond:
                        self.closed = True
                        self.cond.notify_all()
                    return
            with self.cond:
                if chunk:
                    self.data += chunk
                else:
                    self.idle_passes += 1
                self.cond.notify_all()

    def wait_for(self, predicate, timeout):
        """Waits until predicate(data) holds; returns whether it did."""
        with self.cond:
            return self.cond.wait_for(lambda: predicate(bytes(self.data)),
                                      timeout)

    def drain(self, timeout=2.0):
        """Waits until the descriptor has been found empty (or closed)."""
        with self.cond:
            seen = self.idle_passes
            self.cond.wait_for(lambda: self.closed or self.idle_passes > seen,
                               timeout)

    def stop(self):
        self._halt = True
        self.join(1.0)


class Child:
    """A running program under test; see start_pty() and start_piped()."""

    def __init__(self, argv, popen, out_reader, err_reader, master=None,
                 slave=None, termios_before=None, stdin_pipe=None):
        self.argv = argv
        self.popen = popen
        self.pid = popen.pid
        self.started = time.monotonic()
        self._out = out_reader
        self._err = err_reader
        self.master = master
        self.slave = slave
        self.termios_before = termios_before
        self._stdin = stdin_pipe
        self.exit = None
        self.ended = None

    # -- output --------------------------------------------------------

    @property
    def output(self):
        """Everything the program has printed on stdout so far (bytes)."""
        with self._out.cond:
            return bytes(self._out.data)

    @property
    def stderr(self):
        """Everything printed on the separate stderr pipe so far (bytes)."""
        if self._err is None:
            return b""
        with self._err.cond:
            return bytes(self._err.data)

    def wait_output(self, expected, timeout=DEFAULT_TIMEOUT):
        """Waits until stdout contains expected (bytes); returns whether."""
        return self._out.wait_for(lambda data: expected in data, timeout)

    def wait_output_until(self, predicate, timeout=DEFAULT_TIMEOUT):
        """Waits until predicate(stdout bytes) holds; returns whether."""
        return self._out.wait_for(predicate, timeout)

    def wait_output_length(self, length, timeout=DEFAULT_TIMEOUT):
        """Waits until stdout holds at least length bytes."""
        return self._out.wait_for(lambda data: len(data) >= length, timeout)

    # -- input ---------------------------------------------------------

    def type(self, data):
        """Sends data as typed keys (bytes); returns the time it was sent."""
        fd = self.master if self.master is not None else self._stdin.fileno()
        view = memoryview(data)
        while view:
            n = os.write(fd, view)
            view = view[n:]
        if self._stdin is not None:
            self._stdin.flush()
        return time.monotonic()

    def type_slowly(self, chunks, gap=0.1):
        """Sends each chunk as a separate key press, gap seconds apart."""
        times = []
        for chunk in chunks:
            times.append(self.type(chunk))
            time.sleep(gap)
        return times

    def close_stdin(self):
        """Ends the input of a piped program (end of file)."""
        if self._stdin is not None:
            self._stdin.close()
            self._stdin = None

    # -- terminal ------------------------------------------------------

    def termios(self):
        """The pty's current settings (tcgetattr on the slave side)."""
        return termios.tcgetattr(self.slave)

    def wait_termios(self, predicate, timeout=DEFAULT_TIMEOUT):
        """Waits until predicate(settings) holds; returns whether it did."""
        deadline = time.monotonic() + timeout
        while True:
            if predicate(self.termios()):
                return True
            if time.monotonic() >= deadline or self.popen.poll() is not None:
                return predicate(self.termios())
            time.sleep(0.005)

    def wait_key_mode(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the program reads keys without canon or echo."""
        return self.wait_termios(in_key_mode, timeout)

    def leftover_input(self):
        """Bytes typed but never read by the program (call after its end).

        A shell taking over the terminal would read these as its own
        input.  Briefly switches the pty to non-canonical reads (so an
        unfinished line counts too) and puts the settings back.
        """
        saved = termios.tcgetattr(self.slave)
        raw = termios.tcgetattr(self.slave)
        raw[3] &= ~termios.ICANON
        raw[6][termios.VMIN] = 0
        raw[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        try:
            return os.read(self.slave, 4096)
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, saved)

    # -- life ----------------------------------------------------------

    def running(self):
        """True while the program has not ended."""
        return self.popen.poll() is None

    def alive_after(self, seconds):
        """Sleeps seconds; True if the program is still running then."""
        time.sleep(seconds)
        return self.running()

    def send_signal(self, sig):
        """Sends signal sig to the program (not to its process group)."""
        os.kill(self.pid, sig)
        return time.monotonic()

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the end; returns an Exit, or kills and raises ProgramHung."""
        try:
            returncode = self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise ProgramHung("%s still running after %.1f s; killed.\n"
                              "stdout so far: %r\nstderr: %r" % (
                                  " ".join(self.argv), timeout, self.output,
                                  self.stderr[-2000:]))
        self.ended = time.monotonic()
        self._out.drain()
        if self._err is not None:
            self._err.drain()
        self.exit = exit_of(returncode)
        return self.exit

    def kill(self):
        """Kills the program's whole process group, if it still runs."""
        if self.popen.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.popen.wait(5)

    def close(self):
        """Kills the program if needed and releases every descriptor."""
        self.kill()
        self._out.stop()
        if self._err is not None:
            self._err.stop()
        self.close_stdin()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None
        if self.popen.stdout:
            self.popen.stdout.close()
        if self.popen.stderr:
            self.popen.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def start_pty(argv, cwd=None, env=None, settings=None, stderr="pipe",
              columns=80, rows=24, stdout=None):
    """Starts argv under a fresh pty; returns a Child.

    env: extra variables over child_env().  settings: the terminal
    settings to start from (a tcgetattr list, or a function taking the
    slave fd and returning one); cooked_termios by default; they become
    child.termios_before.  stderr: "pipe" (separate) or "pty" (mixed
    into the output).  stdout: a descriptor to use instead of the pty
    (the terminal then stays stdin and the controlling terminal).
    """
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ,
                struct.pack("HHHH", rows, columns, 0, 0))
    if settings is None:
        settings = cooked_termios
    if callable(settings):
        settings = settings(slave)
    termios.tcsetattr(slave, termios.TCSANOW, settings)
    before = termios.tcgetattr(slave)
    err = subprocess.PIPE if stderr == "pipe" else slave
    popen = subprocess.Popen(
        argv, cwd=cwd, env=child_env(env, tty=True), stdin=slave,
        stdout=slave if stdout is None else stdout, stderr=err, close_fds=True, start_new_session=True,
        preexec_fn=_take_controlling_tty)
    out_reader = _Reader(master)
    out_reader.start()
    err_reader = None
    if popen.stderr is not None:
        err_reader = _Reader(popen.stderr.fileno())
        err_reader.start()
    return Child(argv, popen, out_reader, err_reader, master=master,
                 slave=slave, termios_before=before)


def start_piped(argv, cwd=None, env=None, stdin=None):
    """Starts argv with no terminal at all; returns a Child.

    stdin: None for /dev/null, "pipe" for a pipe the test writes with
    child.type() and ends with child.close_stdin(), or bytes to feed
    at once and then close.  stdout and stderr are separate pipes.
    """
    if stdin is None:
        stdin_arg = subprocess.DEVNULL
    else:
        stdin_arg = subprocess.PIPE
    popen = subprocess.Popen(
        argv, cwd=cwd, env=child_env(env), stdin=stdin_arg,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, close_fds=True,
        start_new_session=True, preexec_fn=_no_core_dumps)
    out_reader = _Reader(popen.stdout.fileno())
    out_reader.start()
    err_reader = _Reader(popen.stderr.fileno())
    err_reader.start()
    child = Child(argv, popen, out_reader, err_reader,
                  stdin_pipe=popen.stdin)
    if isinstance(stdin, (bytes, bytearray)):
        try:
            child.type(bytes(stdin))
        except BrokenPipeError:
            pass
        child.close_stdin()
    return child


class Escaped(collections.namedtuple(
        "Escaped", "argv exit hung stdout stderr seconds")):
    """A run_escaped() run: its Exit (SIGKILL when it hung and was killed),
    whether it hung, its output (bytes) and how long it took."""


def run_escaped(argv, cwd, env=None, escape_after=0.1, timeout=DEFAULT_TIMEOUT,
                preexec=None, log_dir=None):
    """Runs argv to its end with stdin a pipe: Escape after escape_after
    seconds (sooner if it ended), then the end of input; returns Escaped.

    env: extra variables over child_env().  A run still going timeout
    seconds after Escape hangs: its process group is killed.  preexec runs
    in the child after core dumps are switched off.  stdout and stderr go
    to files in log_dir (cwd by default).
    """
    log_dir = log_dir or cwd

    def start_up():
        _no_core_dumps()
        if preexec:
            preexec()

    started = time.monotonic()
    out_path = os.path.join(log_dir, "stdout")
    err_path = os.path.join(log_dir, "stderr")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen(argv, cwd=cwd, env=child_env(env),
                                stdin=subprocess.PIPE, stdout=out, stderr=err,
                                start_new_session=True, preexec_fn=start_up)
    hung = False
    try:
        try:
            proc.wait(escape_after)
        except subprocess.TimeoutExpired:
            pass
        for step in (lambda: proc.stdin.write(b"\x1b"), proc.stdin.flush,
                     proc.stdin.close):
            try:
                step()
            except (BrokenPipeError, OSError):
                pass
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            hung = True
    finally:
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
    seconds = time.monotonic() - started
    with open(out_path, "rb") as f:
        stdout = f.read()
    with open(err_path, "rb") as f:
        stderr = f.read()
    return Escaped(argv, exit_of(proc.returncode), hung,
                   stdout, stderr, seconds)
