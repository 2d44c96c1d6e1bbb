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
import sys

# The end-to-end tests' process runner and paths, and the WAV fixture
# writer (put on sys.path by quibtest).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))), "tests", "e2e"))
from quibtest.paths import HOME_DATA_DIR  # noqa: E402
from quibtest.process import (LSAN_SUPPRESSIONS, run_escaped,  # noqa: E402
                              sanitizer_reported)
import wav_writer  # noqa: E402

SANITIZER_EXIT = 86        # ASan and LSan reports
UBSAN_EXIT = 87            # UBSan reports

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

Verdict = collections.namedtuple(
    "Verdict", "kind detail argv code signal stdout stderr seconds")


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


class Slot:
    """A private HOME and working folder for one run at a time."""

    def __init__(self, root, quib):
        self.root = root
        self.quib = quib
        self.home = os.path.join(root, "home")
        self.out = os.path.join(self.home, HOME_DATA_DIR)
        self.cov = os.path.join(root, "cov")
        self.files = os.path.join(root, "files")
        for d in (self.home, self.cov, self.files):
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(ASOUNDRC)

    def env(self, coverage=True):
        """The variables set over the runner's environment (the caller's
        without its display, desktop sound and sanitizer settings)."""
        env = {"HOME": self.home}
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
        ran = run_escaped([self.quib, name] + list(args), self.files,
                          self.env(coverage), escape_after, timeout,
                          preexec=preexec, log_dir=self.root)
        kind, detail = self._judge(ran, args, timeout)
        return Verdict(kind, detail, ran.argv, ran.exit.code, ran.exit.signal,
                       ran.stdout, ran.stderr, ran.seconds)

    def _judge(self, ran, args, timeout):
        code, sig = ran.exit
        if ran.hung:
            return "hang", "still running %.0f s after Escape" % timeout
        if sanitizer_reported(ran.stderr):
            return "sanitizer", report_signature(ran.stderr)
        if sig:
            return "crash", "signal %s" % signal.Signals(sig).name
        if code not in (0, 1):
            return "status", "exit status %d" % code
        if code == 0 and "-extract" in args[:1]:
            for wav in sorted(glob.glob(os.path.join(self.out, "*"))):
                with open(wav, "rb") as f:
                    whole = wav_writer.is_whole(f.read())
                if not whole:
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
