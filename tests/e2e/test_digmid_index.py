"""The DIGMID patch index made from a Timidity configuration.

Allegro's DIGMID reads its own index format and cuts every patch path to
31 characters, relative to the index; so the index gets short links to the
real patch files. A program the patch set lacks borrows a patch of its
General MIDI family so that no part of a tune goes silent. Checked on a
small made-up patch set, and on the real one that the build indexed.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import paths  # noqa: E402
from quibtest.case import QuibTestCase, main  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(paths.E2E_DIR), "..", "scripts",
                      "make_digmid_index.py")

CFG = """\
# made-up patch set
dir %(root)s/patches
drumset 0
 35\tDrum_000/035_Kick_With_A_Rather_Long_Name.pat amp=100
 42\tDrum_000/042_Hi-Hat_Closed
drumset 1
 36\tDrum_001/036_Other_Kit.pat
bank 0
 0\tTone_000/000_Acoustic_Grand_Piano_With_A_Long_Name.pat amp=120 pan=center
 33\tTone_000/033_Finger_Bass.pat
 40\tTone_000/040_Missing_File.pat
bank 1
 1\tTone_001/001_Other_Bank.pat
"""


class IndexTest(QuibTestCase):

    def make_patch_set(self):
        root = self.workdir
        for name in ("Drum_000/035_Kick_With_A_Rather_Long_Name.pat",
                     "Drum_000/042_Hi-Hat_Closed.pat",
                     "Drum_001/036_Other_Kit.pat",
                     "Tone_000/000_Acoustic_Grand_Piano_With_A_Long_Name.pat",
                     "Tone_000/033_Finger_Bass.pat",
                     "Tone_001/001_Other_Bank.pat"):
            self.write_file(os.path.join("patches", name), name)
        return self.write_file("freepats.cfg", CFG % {"root": root})

    def index(self, cfg, out):
        subprocess.run([sys.executable, "-B", SCRIPT, cfg, out], check=True)
        with open(os.path.join(out, "default.cfg")) as f:
            lines = [l.split() for l in f if not l.startswith("#")]
        return lines

    def test_index_of_a_made_up_patch_set(self):
        out = self.path("digmid")
        lines = self.index(self.make_patch_set(), out)
        begin = lines.index(["129", "begin_multipatch"])
        melodic, drums = lines[:begin], lines[begin + 1:-1]
        self.assertEqual(lines[-1], ["end_multipatch"])

        def target(name):
            return os.path.realpath(os.path.join(out, name))

        def patch(name):
            return os.path.realpath(self.path("patches", name))

        # Programs 1-based, all 128 present; each path short and linked.
        self.assertEqual([int(n) for n, _ in melodic], list(range(1, 129)))
        for _, name in melodic + drums:
            self.assertLessEqual(len(name), 31, name)
        piano = patch("Tone_000/000_Acoustic_Grand_Piano_With_A_Long_Name.pat")
        bass = patch("Tone_000/033_Finger_Bass.pat")
        self.assertEqual(target(melodic[0][1]), piano)
        self.assertEqual(target(melodic[33][1]), bass)
        # Stand-ins: the bass family (32-39) borrows its bass; the strings
        # family (40-47), whose only patch file is missing, and every other
        # family without patches fall back to the piano.
        for program in (32, 34, 39):
            self.assertEqual(target(melodic[program][1]), bass, program)
        for program in (1, 8, 40, 41, 127):
            self.assertEqual(target(melodic[program][1]), piano, program)
        # Drum set 0 only, by note number; ".pat" found when left out.
        self.assertEqual(
            [(int(n), target(name)) for n, name in drums],
            [(35, patch("Drum_000/035_Kick_With_A_Rather_Long_Name.pat")),
             (42, patch("Drum_000/042_Hi-Hat_Closed.pat"))])

    def test_rerun_replaces_the_index(self):
        cfg = self.make_patch_set()
        out = self.path("digmid")
        first = self.index(cfg, out)
        self.assertEqual(self.index(cfg, out), first)

    def test_the_built_index_reaches_real_patches(self):
        index = os.path.join(os.path.dirname(paths.quib()), "digmid",
                             "default.cfg")
        with open(index) as f:
            names = [l.split()[1] for l in f
                     if l[0].isdigit() and "begin_multipatch" not in l]
        self.assertGreaterEqual(len(names), 128 + 40)
        for name in names:
            self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(index), name)),
                            name)


if __name__ == "__main__":
    main()
