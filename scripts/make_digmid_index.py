#!/usr/bin/env python3
"""Builds a patch index for Allegro's DIGMID synthesiser from a Timidity
configuration (Debian's /etc/timidity/freepats.cfg).

DIGMID reads its own index format, not Timidity's: melodic programs are
1-based ("1 p000.pat"), drums sit between "129 begin_multipatch" and
"end_multipatch" as "NOTE d035.pat", and each path is taken relative to the
index and cut to 31 characters. So the index gets a directory of its own
with short symbolic links to the real patch files.

Programs that the patch set lacks borrow the first patch of their General
MIDI family (eight programs each), or else the piano, so that no part of a
tune goes silent.

usage: make_digmid_index.py TIMIDITY_CFG OUT_DIR
"""
import os
import sys


def parse_timidity(cfg_path):
    """Bank 0 and drum set 0 of a Timidity configuration, as
    ({program: path}, {note: path}) with absolute paths."""
    base = os.path.dirname(os.path.abspath(cfg_path))
    dirs = []
    melodic, drums = {}, {}
    current = None
    with open(cfg_path, encoding="latin-1") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "dir" and len(words) > 1:
                dirs.insert(0, words[1])
            elif words[0] == "bank" and len(words) > 1:
                current = melodic if words[1] == "0" else None
            elif words[0] == "drumset" and len(words) > 1:
                current = drums if words[1] == "0" else None
            elif words[0].isdigit() and len(words) > 1 and current is not None:
                number = int(words[0])
                path = find_patch(words[1], dirs + [base])
                if path and 0 <= number < 128:
                    current[number] = path
    return melodic, drums


def find_patch(name, dirs):
    candidates = [name] if os.path.isabs(name) else [os.path.join(d, name) for d in dirs]
    for c in candidates:
        for path in (c, c + ".pat"):
            if os.path.isfile(path):
                return path
    return None


def fill_gaps(melodic):
    filled = dict(melodic)
    for program in range(128):
        if program in filled:
            continue
        family = range(program - program % 8, program - program % 8 + 8)
        stand_in = next((p for p in family if p in melodic), None)
        if stand_in is None:
            stand_in = min(melodic) if melodic else None
        if stand_in is not None:
            filled[program] = melodic[stand_in]
    return filled


def link(out_dir, name, target):
    path = os.path.join(out_dir, name)
    if os.path.lexists(path):
        os.remove(path)
    os.symlink(target, path)
    return name


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cfg_path, out_dir = sys.argv[1], sys.argv[2]
    melodic, drums = parse_timidity(cfg_path)
    if not melodic:
        sys.exit(f"{cfg_path}: no melodic patches found in bank 0")
    os.makedirs(out_dir, exist_ok=True)
    lines = ["# DIGMID patch index, generated from " + cfg_path]
    for program, target in sorted(fill_gaps(melodic).items()):
        lines.append(f"{program + 1} " + link(out_dir, f"p{program:03d}.pat", target))
    lines.append("129 begin_multipatch")
    for note, target in sorted(drums.items()):
        lines.append(f"{note} " + link(out_dir, f"d{note:03d}.pat", target))
    lines.append("end_multipatch")
    tmp = os.path.join(out_dir, "default.cfg.tmp")
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, os.path.join(out_dir, "default.cfg"))


if __name__ == "__main__":
    main()
