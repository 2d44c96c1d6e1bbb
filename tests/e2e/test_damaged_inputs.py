#!/usr/bin/env python3
"""Damaged inputs: truncated and bit-flipped copies of every kind of file
the fixture writers make, and the inputs the fuzzers found, played,
reported or extracted by the real binary.

Every run gets Escape on standard input (a pipe) after a short delay,
then the end of input, and must end within a timeout, not die of a
signal, print no sanitizer report and end with status 0 or 1.  Module
copies are also extracted, once as they are and once under a file-size
limit too small for their samples: an extraction that ends with status 0
has written every WAV file whole (data and RIFF sizes as the bytes that
follow).  Cases run a few at a time in a thread pool; the suite also runs
under AddressSanitizer.

The inputs in tests/regressions/ (program-*, fuzz_midi-*, fuzz_sample-*)
each once crashed, hung or tripped a sanitizer; each now ends as its row
in REGRESSIONS says.
"""

import concurrent.futures
import os
import random
import resource
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, modules, paths  # noqa: E402
from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
from quibtest.process import run_escaped, sanitizer_reported  # noqa: E402
from quibtest.sound_home import SoundHome  # noqa: E402
import midi_writer  # noqa: E402  (tests/fixtures)
import module_writer as mw  # noqa: E402
import wav_writer as ww  # noqa: E402

REGRESSIONS_DIR = os.path.join(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))), "regressions")

# Runs at a time: most of a run is waiting for Escape and Allegro's start.
WORKERS = 4

# File-size limit of the failing extractions: below every fixture sample.
FSIZE_LIMIT = 1200


def load_report(name):
    """The player's report for a sound it cannot load."""
    return ("error:\n(load_samplem) psample == NULL\nfilename : %s\n"
            % name).encode()


def midi_report(name):
    """The player's report for a MIDI file it cannot load or refuses."""
    return ("error:\n(quib_midi) pmidi == NULL\nfilename : %s\n"
            % name).encode()


# -- the fixtures ------------------------------------------------------------

def fixtures(tmp):
    """(name, bytes, header length) of every kind of file: MIDI, VOC
    (16-bit type 9 and 8-bit type 1 blocks), in-memory WAV, streamed WAV,
    MOD, 15-sample MOD, S3M, XM."""
    os.makedirs(tmp, exist_ok=True)
    rate = 11025
    tune = midi_writer.midi_bytes([[(0, midi_writer.tempo(240))] +
                                   midi_writer.note_events(
                                       midi_writer.TEST_TUNE)])
    mono8 = ww.pcm(ww.tone(441, 0.2, rate), 8)
    mono16 = ww.pcm(ww.tone(441, 0.2, rate), 16)
    stream = ww.repeat_to(ww.pcm(ww.tone(441, 0.1, 44100), 8), 1500100)
    out = [
        ("tune.mid", tune, 22),                               # MThd, MTrk
        ("sound.voc", ww.voc([ww.voc_block(mono16, rate, 16)], 0x0114), 42),
        ("sound.wav", ww.canonical(mono16, rate, 1, 16), 44),
        ("stream.wav", ww.canonical(stream, 44100, 1, 8), 44),
        ("old.voc", ww.voc([ww.voc_block_8bit(mono8, rate)]), 32),
    ]
    for name, header in (("mod31.mod", 1084), ("mod15.mod", 600),
                         ("s3m16.s3m", 0x60), ("inst.xm", 336)):
        path = os.path.join(tmp, name)
        mw.FIXTURES[name](path)
        with open(path, "rb") as f:
            out.append((name, f.read(), header))
    return out


def damaged_copies(name, data, header, seed):
    """Cut inside the header, at its end, in the middle and one byte
    short; four copies with bits flipped, two within the header."""
    cuts = [header // 2, header, len(data) // 2, len(data) - 1]
    copies = modules.truncated_copies(name, data, cuts)
    copies += modules.flipped_copies(name, data, 2, seed, span=header)
    copies += modules.flipped_copies(name, data, 2, seed + 1)
    return copies


# -- one run -----------------------------------------------------------------

class Run:
    """What a run of quib gave: its run_escaped() result and the files an
    extraction left."""

    def __init__(self, ran, written):
        self.ran = ran
        self.code = ran.exit.code
        self.stdout = ran.stdout
        self.written = written

    def problems(self):
        """What is wrong with the end of any run: a list of texts."""
        if self.ran.hung:
            return ["still running %.0f s after Escape" % END_TIMEOUT]
        out = []
        if self.code not in (0, 1):   # None: killed by a signal
            out.append(str(self.ran.exit))
        if sanitizer_reported(self.ran.stderr):
            out.append("sanitizer report: %r" % self.ran.stderr[-1500:])
        if self.code == 0 and "-extract" in self.ran.argv[2:3]:
            for wav, blob in sorted(self.written.items()):
                if not ww.is_whole(blob):
                    out.append("status 0 but %s is not whole (%d bytes)" % (
                        wav, len(blob)))
        return out

    def describe(self):
        return "quib %s: %s" % (" ".join(self.ran.argv[1:]), "; ".join(
            self.problems()) or "status %s" % self.code)


def run_quib(root, name, data, args=(), escape_after=0.1, fsize=None,
             home_device="capture"):
    """Runs quib on data saved as root/name, in a private HOME under root
    whose drive C: output directory exists; Escape after escape_after
    seconds, then the end of input."""
    os.makedirs(root, exist_ok=True)
    home = SoundHome(root, device=home_device)
    out_dir = os.path.join(home.home, paths.HOME_DATA_DIR)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(root, name), "wb") as f:
        f.write(data)

    def file_size_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))

    ran = run_escaped([paths.quib(), name] + list(args), root, home.env(),
                      escape_after, END_TIMEOUT,
                      preexec=None if fsize is None else file_size_limit)
    written = {}
    for wav in os.listdir(out_dir):
        with open(os.path.join(out_dir, wav), "rb") as f:
            written[wav] = f.read()
    return Run(ran, written), home


def run_all(jobs):
    """Runs (root, name, data, args, delay, fsize) jobs in a pool; returns
    the Runs in job order."""
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        futures = [pool.submit(run_quib, root, name, data, args, delay, fsize)
                   for root, name, data, args, delay, fsize in jobs]
        return [f.result()[0] for f in futures]


class DamagedFixturesTest(QuibTestCase):

    def setUp(self):
        super().setUp()
        self.cases = []
        for i, (name, data, header) in enumerate(fixtures(self.path("fx"))):
            self.cases += [(copy, blob, name) for copy, blob in
                           damaged_copies(name, data, header, seed=17 * i)]

    def jobs(self, cases, args, fsize=None, tag="play"):
        rng = random.Random(5)
        return [(self.path("%s%d" % (tag, i)), name, blob, args,
                 rng.uniform(0.05, 0.3), fsize)
                for i, (name, blob, _) in enumerate(cases)]

    def assert_no_problems(self, runs):
        bad = [run.describe() for run in runs if run.problems()]
        self.assertEqual(bad, [], "\n".join(bad))

    def test_every_damaged_copy_plays_or_reports(self):
        runs = run_all(self.jobs(self.cases, []))
        self.assertEqual(len(runs), 9 * 8)
        self.assert_no_problems(runs)
        # Each kind got through to its player at least once: a run that
        # played ends with 0 (or, for a sound or a MIDI file, a report on
        # stdout).
        played = {origin for (_, _, origin), run in zip(self.cases, runs)
                  if run.code == 0}
        self.assertTrue({"mod31.mod", "inst.xm", "stream.wav"} <= played, played)
        # A MIDI file ends playing, or with its report: never silently 1.
        for (copy, _, origin), run in zip(self.cases, runs):
            if origin == "tune.mid" and run.code != 0:
                self.assertEqual(run.stdout, midi_report(copy), run.describe())

    def test_damaged_modules_extract_whole_files_or_fail(self):
        cases = [c for c in self.cases if c[2].endswith((".mod", ".s3m",
                                                         ".xm"))]
        self.assertEqual(len(cases), 4 * 8)
        runs = run_all(self.jobs(cases, ["-extract"], tag="x"))
        self.assert_no_problems(runs)
        self.assertTrue(any(run.code == 0 and run.written for run in runs),
                        "no damaged copy extracted at all")

        # Too small a file-size limit: some write fails, and the
        # extraction must not claim success for a short file.
        limited = run_all(self.jobs(cases, ["-extract"], FSIZE_LIMIT,
                                    tag="f"))
        self.assert_no_problems(limited)
        for run in limited:
            if run.code == 0:
                self.assertTrue(all(len(b) <= FSIZE_LIMIT
                                    for b in run.written.values()),
                                run.describe())
        self.assertTrue(any(run.code == 1 and b"(write_wav)" in run.stdout
                            for run in limited),
                        "no extraction ran into the file-size limit")


# Each regression input: the arguments after its name, the status and
# stdout it must end with (None: not compared; "load" and "midi": the
# report of a sound or a MIDI file that is refused), and whether nothing
# may be heard.
REGRESSIONS = {
    # A 600 MHz rate: even 1/1000 of it overflowed Allegro's mixer
    # (SIGSEGV); now refused as a sound Allegro cannot load.
    "program-huge-rate.wav": ([], 1, "load", True),
    # -100 MHz: the mixer stepped out of the sample (SIGSEGV).
    "program-negative-rate.wav": ([], 1, "load", True),
    # A VOC block of size 0 asked Allegro for 2^64 - 2 bytes (an
    # AddressSanitizer report; without it, the load failed).
    "program-voc-negative-length.voc": ([], 1, "load", True),
    # A data chunk of 0xFFFFFFF0 bytes behind a LIST chunk: the same in
    # Allegro's loader. The chunk walk finds that length, so the file
    # streams, plays the few bytes there are and ends by itself.
    "program-wav-negative-data.wav": ([], 0, b"", False),
    # Two data chunks: Allegro kept the second and leaked the first.
    "program-wav-two-data.wav": ([], 1, "load", True),
    # A RIFF chunk whose length steps back onto itself: load_midi
    # looped for ever.
    "program-riff-negative-skip.mid": ([], 1, "midi", True),
    # A song of no length, looped: the MIDI timer restarted it for ever
    # and the key never ended it.
    "program-zero-length-song.mid": ([], 1, "midi", True),
    # Division 0: SIGFPE in Allegro's player.
    "program-division-zero.mid": ([], 1, "midi", True),
    # A track without an end-of-track event: Allegro's player read on
    # past the track's end (valgrind: invalid reads in the timer thread).
    "program-no-end-of-track.mid": ([], 1, "midi", True),
    # A program change cut short after the end of track: Allegro's patch
    # scan read past the track (valgrind: invalid read in play_midi).
    "program-junk-after-end.mid": ([], 1, "midi", True),
    # A RIFF header cut short: read past the end in the MIDI check.
    "fuzz_midi-riff-cut.mid": ([], 1, "midi", True),
}


class RegressionTest(QuibTestCase):

    def test_regression_inputs(self):
        names = sorted(n for n in os.listdir(REGRESSIONS_DIR)
                       if n.startswith(("program-", "fuzz_midi-",
                                        "fuzz_sample-")))
        self.assertEqual(names, sorted(REGRESSIONS),
                         "every regression input needs its row")
        jobs = []
        for i, name in enumerate(names):
            with open(os.path.join(REGRESSIONS_DIR, name), "rb") as f:
                jobs.append((self.path("r%d" % i), name, f.read(),
                             REGRESSIONS[name][0]))
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(
                lambda job: run_quib(*job, escape_after=1.0), jobs))
        for name, (run, home) in zip(names, results):
            args, code, stdout, silent = REGRESSIONS[name]
            with self.subTest(input=name):
                self.assertEqual(run.problems(), [], run.describe())
                self.assertEqual(run.code, code, run.describe())
                reports = {"load": load_report(name), "midi": midi_report(name)}
                expected = reports.get(stdout, stdout)
                self.assertEqual(run.stdout, expected)
                if silent:
                    self.assertTrue(analysis.is_silent(home.samples()),
                                    "%s was heard" % name)


if __name__ == "__main__":
    main()
