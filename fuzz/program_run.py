"""One run of the sanitizer-built quib on one input, and its verdict.

A Slot is a private place to run in: a HOME whose ALSA default device is a
plug over the null sink (no sound card needed; nothing is recorded), the
mapped drive C: directory the extractor writes to, and a folder where the
sanitizer runtime drops coverage (.sancov) files.  Slot.run() writes the
input under the name it is given, starts quib with standard input a pipe,
writes Escape after a delay and closes the pipe, and judges the end:

  crash     killed by a signal
  sanitizer AddressSanitizer, UBSan or LeakSanitizer reported on stderr
  hang      still running a timeout after Escape (killed)
  status    ended with a status other than 0 and 1
  lie       -extract ended with 0 although a written WAV file is not whole
  ok        anything else

Coverage files are read and removed by Slot.coverage().
"""

import collections
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import time

SANITIZER_EXIT = 86        # ASan and LSan reports
UBSAN_EXIT = 87            # UBSan reports

# Lines that mark a sanitizer report on stderr.
REPORT_PATTERNS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer",
                   b"runtime error:", b"SUMMARY: UndefinedBehaviorSanitizer",
                   b"ERROR: UndefinedBehaviorSanitizer")

ASOUNDRC = """\
# Fuzzing sound device: plays into nothing, needs no card.
pcm.!default {
    type plug
    slave {
        pcm "null"
        format S16_LE
        rate 44100
        channels 2
    }
}
"""

DATA_DIR = os.path.join(".local", "share", "quib", "drive_c", "tovik",
                        "contrib", "yusk", "data")

# Variables of the caller's session that must not reach the player.
DROPPED_ENV = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "ALLEGRO",
               "ALSA_CONFIG_PATH", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
               "XDG_RUNTIME_DIR", "PULSE_SERVER", "ASAN_OPTIONS",
               "UBSAN_OPTIONS", "LSAN_OPTIONS")

LSAN_SUPPRESSIONS = os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
    "tests", "e2e", "lsan.supp")

Verdict = collections.namedtuple(
    "Verdict", "kind detail argv code signal stdout stderr seconds")


def _no_core_dumps():
    import resource
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def sanitizer_env(coverage_dir=None):
    """ASAN/UBSAN/LSAN options: halt at the first report with a status of
    its own, leaks of Allegro's ALSA driver suppressed, coverage files
    into coverage_dir when given."""
    asan = ["halt_on_error=1", "exitcode=%d" % SANITIZER_EXIT,
            "detect_leaks=1", "abort_on_error=0", "symbolize=1",
            "handle_segv=1", "handle_abort=1", "detect_stack_use_after_return=0"]
    if coverage_dir:
        asan += ["coverage=1", "coverage_dir=" + coverage_dir]
    return {
        "ASAN_OPTIONS": ":".join(asan),
        "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:exitcode=%d"
                         % UBSAN_EXIT,
        "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0:"
                        "fast_unwind_on_malloc=0" % LSAN_SUPPRESSIONS,
    }


def wav_is_whole(path):
    """True when path is a WAV file as the extractor writes it: 44-byte
    header whose data and RIFF sizes match the bytes that follow."""
    with open(path, "rb") as f:
        blob = f.read()
    if len(blob) < 44 or blob[0:4] != b"RIFF" or blob[36:40] != b"data":
        return False
    riff, = struct.unpack("<I", blob[4:8])
    data, = struct.unpack("<I", blob[40:44])
    return len(blob) == 44 + data and riff == data + 36


class Slot:
    """A private HOME and working folder for one run at a time."""

    def __init__(self, root, quib):
        self.root = root
        self.quib = quib
        self.home = os.path.join(root, "home")
        self.out = os.path.join(self.home, DATA_DIR)
        self.cov = os.path.join(root, "cov")
        self.files = os.path.join(root, "files")
        for d in (self.home, self.cov, self.files):
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(ASOUNDRC)

    def env(self, coverage=True):
        env = {k: v for k, v in os.environ.items() if k not in DROPPED_ENV}
        env["HOME"] = self.home
        env.update(sanitizer_env(self.cov if coverage else None))
        return env

    def _fresh(self):
        shutil.rmtree(self.files, ignore_errors=True)
        os.makedirs(self.files)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)

    def run(self, name, data, args=(), escape_after=0.1, timeout=15.0,
            coverage=True, preexec=None):
        """Runs quib on data saved as name (inside the slot), with extra
        command-line args; returns a Verdict."""
        self._fresh()
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(data)
        argv = [self.quib, name] + list(args)

        def start_up():
            _no_core_dumps()
            if preexec:
                preexec()

        started = time.monotonic()
        out_path = os.path.join(self.root, "stdout")
        err_path = os.path.join(self.root, "stderr")
        # Files, not pipes: a long report must never block the program.
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = subprocess.Popen(argv, cwd=self.files,
                                    env=self.env(coverage),
                                    stdin=subprocess.PIPE, stdout=out,
                                    stderr=err, start_new_session=True,
                                    preexec_fn=start_up)
        hung = False
        try:
            try:
                proc.wait(escape_after)
            except subprocess.TimeoutExpired:
                pass
            try:
                proc.stdin.write(b"\x1b")
                proc.stdin.flush()
            except (BrokenPipeError, OSError):
                pass
            try:
                proc.stdin.close()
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
        with open(out_path, "rb") as f:
            stdout = f.read()
        with open(err_path, "rb") as f:
            stderr = f.read()
        seconds = time.monotonic() - started
        code = proc.returncode
        sig = -code if code is not None and code < 0 else None
        kind, detail = self._judge(hung, code, sig, stderr, args, timeout)
        return Verdict(kind, detail, argv, None if sig else code, sig,
                       stdout, stderr, seconds)

    def _judge(self, hung, code, sig, stderr, args, timeout):
        if hung:
            return "hang", "still running %.0f s after Escape" % timeout
        if any(p in stderr for p in REPORT_PATTERNS):
            return "sanitizer", report_signature(stderr)
        if sig:
            return "crash", "signal %s" % signal.Signals(sig).name
        if code not in (0, 1):
            return "status", "exit status %d" % code
        if code == 0 and "-extract" in args[:1]:
            for wav in sorted(glob.glob(os.path.join(self.out, "*"))):
                if not wav_is_whole(wav):
                    return "lie", "status 0 with %s not whole" % (
                        os.path.basename(wav))
        return "ok", ""

    def coverage(self):
        """The program counters in the coverage files written since the
        last call (a set of ints); the files are removed."""
        pcs = set()
        for path in glob.glob(os.path.join(self.cov, "*.sancov")):
            try:
                with open(path, "rb") as f:
                    blob = f.read()
            finally:
                os.remove(path)
            # 8-byte magic, then 64-bit program counters.
            body = blob[8:len(blob) - (len(blob) - 8) % 8]
            pcs.update(struct.unpack("<%dQ" % (len(body) // 8), body))
        return pcs


_FRAME = re.compile(rb"#\d+ 0x[0-9a-f]+ in (\S+)")
_UBSAN = re.compile(rb"([^\s:]+:\d+):\d+: runtime error: ([^\n]*)")
_KIND = re.compile(rb"(?:ERROR: \w+Sanitizer|SUMMARY: \w+Sanitizer): ([\w-]+)")


def report_signature(stderr):
    """A short text naming a sanitizer report: its kind and the first
    frames of its stack, for grouping findings."""
    ub = _UBSAN.search(stderr)
    if ub:
        where = ub.group(1).decode(errors="replace").rsplit("/", 1)[-1]
        return "ubsan %s %s" % (where, ub.group(2).decode(
            errors="replace")[:60])
    kind = _KIND.search(stderr)
    frames = [f.decode(errors="replace") for f in _FRAME.findall(stderr)]
    frames = [f for f in frames if not f.startswith(("__interceptor", "__asan",
                                                     "__sanitizer"))]
    return "%s %s" % (kind.group(1).decode() if kind else "report",
                      " < ".join(frames[:3]))
