#!/usr/bin/env python3
"""Makes the README's screenshots of transitions in progress.

Runs the transitions demo on a private X display (Xvfb), stopping it at
every other pause (--snap 2), captures the window (xwd) at each stop
during the transitions listed in SHOTS, and writes the frame at the given
fraction of each as OUT/<name>.png (320x200, palette PNG written with
zlib).  The demo's random numbers are its own and never seeded, so every
run gives the same frames.  Each stop costs the demo a vsync (about 30 ms),
hence not every pause.

    scripts/transition_screenshots.py [--demo build/bin/quib_transitions_demo]
                                      [--out docs/screenshots]

Needs Debian's python3 with numpy, Xvfb and xwd (setup.sh installs them).
"""

import argparse
import os
import struct
import subprocess
import sys
import zlib

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from quibtest import xdisplay  # noqa: E402

WINDOW = "quib transitions demo"
SNAP_EVERY = 2

# (occurrence in the show, file name, fraction of the transition's pauses)
# The demo's second shake is the masked one.
SHOTS = [
    (("sweep_columns_out", 1), "sweep_columns_out", 0.55),
    (("sweep_columns_interlaced", 1), "sweep_columns_interlaced", 0.5),
    (("spiral_cells_in", 1), "spiral_cells_in", 0.45),
    (("drip_strips", 1), "drip_strips", 0.5),
    (("shake_bitmap", 2), "shake_bitmap", 0.5),
]


def png_chunk(kind, data):
    body = kind + data
    return (struct.pack(">I", len(data)) + body
            + struct.pack(">I", zlib.crc32(body) & 0xffffffff))


def write_png(path, rgb):
    """Writes an (h, w, 3) uint8 array of at most 256 colours as a palette
    PNG (colour type 3, 8 bits per index)."""
    height, width, _ = rgb.shape
    flat = rgb.reshape(-1, 3)
    colours, indices = np.unique(flat, axis=0, return_inverse=True)
    if len(colours) > 256:
        raise ValueError("%d colours do not fit a palette" % len(colours))
    rows = indices.astype("uint8").reshape(height, width)
    raw = b"".join(b"\0" + row.tobytes() for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height,
                                               8, 3, 0, 0, 0)))
        f.write(png_chunk(b"PLTE", colours.astype("uint8").tobytes()))
        f.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(png_chunk(b"IEND", b""))


def run_demo(demo, x):
    """Runs the show, capturing the window at every stop of the wanted
    transitions; returns {occurrence: [frames]}."""
    frames = {occurrence: [] for occurrence, _, _ in SHOTS}
    seen = {}
    current = None
    env = dict(os.environ, **x.env())
    proc = subprocess.Popen([demo, "--delay", "0", "--hold", "0",
                             "--snap", str(SNAP_EVERY)], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    for line in proc.stdout:
        words = line.split()
        if words[0] == "transition":
            seen[words[1]] = seen.get(words[1], 0) + 1
            current = (words[1], seen[words[1]])
        elif words[0] == "snap":
            if current in frames and words[2] != "end":
                frames[current].append(x.capture(WINDOW))
            proc.stdin.write("\n")
            proc.stdin.flush()
    proc.stdin.close()
    if proc.wait() != 0:
        raise RuntimeError("the demo ended with status %d" % proc.returncode)
    return frames


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--demo", default=os.path.join(
        ROOT, "build", "bin", "quib_transitions_demo"))
    parser.add_argument("--out", default=os.path.join(
        ROOT, "docs", "screenshots"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with xdisplay.Xvfb() as x:
        frames = run_demo(args.demo, x)
    for occurrence, name, fraction in SHOTS:
        shots = frames[occurrence]
        if not shots:
            raise RuntimeError("%s %d never paused" % occurrence)
        index = min(len(shots) - 1, int(fraction * len(shots)))
        path = os.path.join(args.out, name + ".png")
        write_png(path, shots[index])
        print("%s: stop %d of %d" % (path, index + 1, len(shots)))

if __name__ == "__main__":
    main()
