#!/usr/bin/python3
"""Real media files, whole and damaged, through the sanitizer-built quib.

    program_wild.py --work DIR [--jobs J] [--seed S] PATH...

A manual check beside the fuzzer, for files from the wild (say, the
modules and sounds of Debian's game data packages, unpacked under /tmp;
such files never go into the tree).  Every .mid, .mod, .s3m, .xm, .voc
and .wav file under the PATHs is played whole, then cut at a tenth, at a
half and one byte short, and three times with bits flipped (two within
its first 1100 bytes, where the headers are, one anywhere); modules are
also extracted, whole and damaged.  Runs are judged as the fuzzer judges
them (program_run.py).  Prints every run that is not ok, then one line of
figures per kind and the JSON total:
    {"files": N, "runs": N, "not_ok": N}
"""

import argparse
import collections
import concurrent.futures
import json
import os
import random
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import program_fuzz  # noqa: E402
import program_run  # noqa: E402

HEADER_SPAN = 1100


def media_files(paths):
    out = []
    for path in paths:
        if os.path.isfile(path):
            out.append(path)
            continue
        for root, _, files in os.walk(path):
            out += [os.path.join(root, f) for f in files
                    if program_fuzz.extension_of(f) in program_fuzz.EXTENSIONS]
    return sorted(out)


def variants(rng, data):
    """(label, bytes): whole, three cuts, three flipped copies."""
    out = [("whole", data)]
    for label, cut in (("cut10", len(data) // 10), ("cut50", len(data) // 2),
                       ("cut-1", len(data) - 1)):
        out.append((label, data[:cut]))
    for i, span in enumerate((HEADER_SPAN, HEADER_SPAN, len(data))):
        copy = bytearray(data)
        for _ in range(4):
            at = rng.randrange(max(1, min(span, len(copy))))
            if copy:
                copy[at] ^= 1 << rng.randrange(8)
        out.append(("flip%d" % i, bytes(copy)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=15.0)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    quib = program_fuzz.build(work)
    rng = random.Random(args.seed)

    jobs = []
    files = media_files(args.paths)
    for path in files:
        ext = program_fuzz.extension_of(path)
        with open(path, "rb") as f:
            data = f.read()
        for label, blob in variants(rng, data):
            jobs.append((path, label, ext, blob, []))
            if ext in program_fuzz.MODULES:
                jobs.append((path, label, ext, blob, ["-extract"]))

    slots = [program_run.Slot(os.path.join(work, "wild%d" % i), quib)
             for i in range(args.jobs)]
    free = list(slots)
    lock = threading.Lock()
    figures = collections.Counter()

    def run(job):
        path, label, ext, blob, extra = job
        with lock:
            slot = free.pop()
        try:
            verdict = slot.run("in" + ext, blob, extra,
                               escape_after=rng.uniform(0.05, 0.3),
                               timeout=args.timeout, coverage=False)
        finally:
            with lock:
                free.append(slot)
        with lock:
            figures[(ext, verdict.kind)] += 1
            if verdict.kind != "ok":
                print("%-9s %s [%s] %s  %s" % (verdict.kind, path, label,
                                              " ".join(extra), verdict.detail),
                      flush=True)
        return verdict.kind

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        kinds = list(pool.map(run, jobs))
    for ext in sorted({e for e, _ in figures}):
        print("%-5s %s" % (ext, ", ".join("%s %d" % (k, n) for (e, k), n in
                                           sorted(figures.items()) if e == ext)))
    print(json.dumps({"files": len(files), "runs": len(kinds),
                      "not_ok": sum(k != "ok" for k in kinds)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
