#!/usr/bin/python3
"""Whole-program fuzzer: quib FILE, built with AddressSanitizer and UBSan.

    program_fuzz.py --seconds N --work DIR [--jobs J] [--seed S]
    program_fuzz.py --replay PATH... --work DIR

Builds its own quib in DIR/build (clang, sanitizers, SanitizerCoverage
trace-pc-guard so that every run dumps the program counters it reached),
seeds a corpus from the test fixture writers (MIDI, MOD, 15-sample MOD,
S3M, XM, WAV of many layouts including two streamed ones, VOC), then
loops for N seconds: pick an input, mutate it, run quib on it in a private
HOME with Escape typed after 0-300 ms (see program_run.py), keep inputs
that reach program counters no run reached before, and save every crash,
sanitizer report, hang, unexpected status or false success under
DIR/findings/ (input, argv, stdout and stderr; one folder per distinct
finding).  J runs go in parallel.

Modules also run as "quib FILE -extract" now and then, and names vary
(upper-case extensions, extra arguments), as a user would type them.

The last line printed is JSON:
    {"target": "program", "execs": N, "coverage": N, "findings": N,
     "findings_dir": PATH}
coverage counts the distinct program counters reached; findings counts
distinct findings (by kind and the top of the stack).

--replay runs each file given (or each input of a findings folder) once
and prints its verdict: the check that a fix holds.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import program_mutate  # noqa: E402
import program_run  # noqa: E402
import program_seeds  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

COVERAGE_FLAGS = "-fsanitize-coverage=trace-pc-guard"

EXTENSIONS = (".mid", ".mod", ".s3m", ".voc", ".wav", ".xm")
MODULES = (".mod", ".s3m", ".xm")

# Saved examples per distinct finding.
KEEP_PER_FINDING = 3


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def build(work):
    """Configures (once) and builds the sanitizer quib; returns its path."""
    build_dir = os.path.join(work, "build")
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(
            ["cmake", "-S", SOURCE_DIR, "-B", build_dir,
             "-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++",
             "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DQUIB_SANITIZE=ON",
             "-DQUIB_TESTS=OFF", "-DCMAKE_C_FLAGS=" + COVERAGE_FLAGS,
             "-DCMAKE_CXX_FLAGS=" + COVERAGE_FLAGS],
            check=True, stdout=subprocess.DEVNULL)
    for target in ("quib", "digmid_index"):
        done = subprocess.run(["cmake", "--build", build_dir, "-j2",
                               "--target", target],
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        # The patch index needs Debian's freepats; MIDI is silent without.
        if done.returncode != 0 and target == "quib":
            sys.stderr.write(done.stderr.decode(errors="replace"))
            raise SystemExit("building quib failed")
    return os.path.join(build_dir, "bin", "quib")


def extension_of(name):
    return os.path.splitext(name)[1].lower()


def file_name(rng, ext):
    """The name the input is saved under: mostly plain, sometimes in
    upper case or with inner dots, as users name files."""
    roll = rng.random()
    if roll < 0.15:
        return "SONG" + ext.upper()
    if roll < 0.2:
        return "a.b" + ext
    return "in" + ext


def arguments(rng, ext):
    """Extra command-line arguments: -extract for a module now and then
    (and rarely for other files), words quib must ignore otherwise."""
    roll = rng.random()
    if ext in MODULES and roll < 0.3:
        return ["-extract"]
    if roll < 0.03:
        return ["-extract"]
    if roll < 0.06:
        return [rng.choice(["-EXTRACT", "x", "-extract2"])] + (
            ["-extract"] if rng.random() < 0.5 else [])
    return []


class Corpus:
    """Inputs by extension, with the coverage reached so far."""

    def __init__(self, directory):
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        self.entries = []           # (ext, bytes)
        self.by_ext = {}
        self.pcs = set()
        self.lock = threading.Lock()

    def add(self, ext, data, save=True):
        with self.lock:
            self.entries.append((ext, data))
            self.by_ext.setdefault(ext, []).append(data)
        if save:
            digest = hashlib.sha1(data).hexdigest()[:16]
            with open(os.path.join(self.directory, digest + ext), "wb") as f:
                f.write(data)

    def pick(self, rng):
        with self.lock:
            # Each kind equally often, whatever its number of entries.
            ext = rng.choice(sorted(self.by_ext))
            data = rng.choice(self.by_ext[ext])
            others = self.by_ext[ext]
            other = rng.choice(others) if len(others) > 1 else None
        return ext, data, other

    def merge(self, pcs):
        """Adds pcs; returns how many were new."""
        with self.lock:
            before = len(self.pcs)
            self.pcs |= pcs
            return len(self.pcs) - before


class Findings:
    """Distinct findings, each saved under findings/<kind>-<hash>/."""

    def __init__(self, directory):
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        self.seen = {}
        self.lock = threading.Lock()

    def record(self, verdict, name, data):
        signature = "%s %s" % (verdict.kind, verdict.detail)
        if verdict.kind == "hang":
            # Hangs have no stack: group them by the path they took.
            signature += " " + extension_of(name) + " " + " ".join(
                verdict.argv[2:3])
        key = hashlib.sha1(signature.encode()).hexdigest()[:10]
        with self.lock:
            count = self.seen.get(key, 0)
            self.seen[key] = count + 1
            if count == 0:
                log("finding: %s (%s)" % (signature, name))
        if count >= KEEP_PER_FINDING:
            return
        folder = os.path.join(self.directory, "%s-%s" % (verdict.kind, key),
                              str(count))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, "argv.txt"), "w") as f:
            f.write(" ".join(["quib", name] + verdict.argv[2:]) + "\n")
            f.write(signature + "\n")
        for part, blob in (("stdout.txt", verdict.stdout),
                           ("stderr.txt", verdict.stderr)):
            with open(os.path.join(folder, part), "wb") as f:
                f.write(blob)

    def count(self):
        with self.lock:
            return len(self.seen)


def fuzz(args):
    quib = build(args.work)
    corpus = Corpus(os.path.join(args.work, "corpus"))
    findings = Findings(os.path.join(args.work, "findings"))
    slots = [program_run.Slot(os.path.join(args.work, "slot%d" % i), quib)
             for i in range(args.jobs)]
    master = random.Random(args.seed)
    state = {"execs": 0}
    lock = threading.Lock()

    def one(slot, rng, ext, data, other, seed):
        if seed:
            name, mutated, extra = "in" + ext, data, []
        else:
            mutated = program_mutate.mutate(rng, data, ext, other)
            name, extra = file_name(rng, ext), arguments(rng, ext)
        verdict = slot.run(name, mutated, extra,
                           escape_after=rng.uniform(0.0, 0.3),
                           timeout=args.timeout)
        new = corpus.merge(slot.coverage())
        with lock:
            state["execs"] += 1
        if verdict.kind != "ok":
            findings.record(verdict, name, mutated)
        elif new and not seed:
            corpus.add(ext, mutated)
        return new

    deadline = time.monotonic() + args.seconds
    seeds = program_seeds.all_seeds()
    # Resume from inputs kept by an earlier run in the same DIR.
    for entry in sorted(os.listdir(corpus.directory)):
        ext = extension_of(entry)
        if ext in EXTENSIONS:
            with open(os.path.join(corpus.directory, entry), "rb") as f:
                seeds.append((entry, f.read()))
    free = list(slots)
    free_lock = threading.Lock()

    def job(work):
        with free_lock:
            slot = free.pop()
        try:
            return one(slot, *work)
        except Exception as exc:  # a fault of the fuzzer, not of quib
            log("fuzzer error: %r" % exc)
            return 0
        finally:
            with free_lock:
                free.append(slot)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        # Seeds first: each runs once as it is and enters the corpus.
        for name, data in seeds:
            corpus.add(extension_of(name), data, save=False)
        pending = set()
        queue = [(random.Random(master.random()), extension_of(n), d, None,
                  True) for n, d in seeds]
        last_report = time.monotonic()
        while time.monotonic() < deadline or pending:
            while len(pending) < args.jobs and time.monotonic() < deadline:
                if queue:
                    work = queue.pop(0)
                else:
                    rng = random.Random(master.random())
                    ext, data, other = corpus.pick(rng)
                    work = (rng, ext, data, other, False)
                pending.add(pool.submit(job, work))
            done, pending = concurrent.futures.wait(
                pending, timeout=1.0,
                return_when=concurrent.futures.FIRST_COMPLETED)
            for fut in done:
                fut.result()
            if time.monotonic() - last_report > 30:
                last_report = time.monotonic()
                log("%d execs, coverage %d, corpus %d, findings %d" % (
                    state["execs"], len(corpus.pcs), len(corpus.entries),
                    findings.count()))
    result = {"target": "program", "execs": state["execs"],
              "coverage": len(corpus.pcs), "findings": findings.count(),
              "findings_dir": os.path.abspath(findings.directory)}
    print(json.dumps(result))
    return 0


def replay_inputs(paths):
    """(path, extra args) for each file, or each saved finding input."""
    out = []
    for path in paths:
        if os.path.isdir(path):
            for root, _, files in sorted(os.walk(path)):
                inputs = [f for f in files if extension_of(f) in EXTENSIONS]
                extra = []
                if "argv.txt" in files:
                    with open(os.path.join(root, "argv.txt")) as f:
                        extra = f.readline().split()[2:]
                out += [(os.path.join(root, f), extra) for f in sorted(inputs)]
        else:
            out.append((path, []))
    return out


def replay(args):
    quib = build(args.work)
    slot = program_run.Slot(os.path.join(args.work, "replay"), quib)
    bad = 0
    for path, extra in replay_inputs(args.replay):
        with open(path, "rb") as f:
            data = f.read()
        name = os.path.basename(path)
        verdict = slot.run(name, data, extra, escape_after=0.2,
                           timeout=args.timeout, coverage=False)
        bad += verdict.kind != "ok"
        print("%-9s %s %s  %s (status %s, %.1f s)" % (
            verdict.kind, path, " ".join(extra), verdict.detail,
            verdict.code if verdict.signal is None else
            "signal %d" % verdict.signal, verdict.seconds))
    return 1 if bad else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--timeout", type=float, default=15.0,
                        help="seconds a run may take after Escape")
    parser.add_argument("--replay", nargs="+", metavar="PATH")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    if args.replay:
        return replay(args)
    return fuzz(args)


if __name__ == "__main__":
    sys.exit(main())
