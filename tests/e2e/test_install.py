"""The install: `cmake --install` of the build under test, and its manual page.

The build is installed twice into the work directory: under a prefix of
its own (`--prefix`), where the installed player runs as it would under
/usr/local, and under DESTDIR with the prefix /usr, the layout of the
Debian package. The installed player has no allegro.cfg beside it, and its
HOME holds nothing but the test's sound device: it plays MIDI only if it
finds the configuration installed with it. A configuration in HOME wins
over that one, but one that names no patch set still gets quib's own. The manual page must be clean for groff and
mandoc. scripts/check_package.sh covers the package itself.
"""

import gzip
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, paths  # noqa: E402
from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
import midi_writer  # noqa: E402  (on sys.path through quibtest)

SOURCE_DIR = os.path.dirname(os.path.dirname(paths.E2E_DIR))
MANUAL = os.path.join(SOURCE_DIR, "docs", "quib.1")
TUNE = [analysis.midi_hz(n) for _, _, n, _ in midi_writer.TEST_TUNE]


def build_dir():
    """The build tree of the player under test (its bin/ holds QUIB_BIN)."""
    build = os.path.dirname(os.path.dirname(paths.quib()))
    if not os.path.isfile(os.path.join(build, "cmake_install.cmake")):
        raise RuntimeError("%s is not a CMake build tree" % build)
    return build


def run(argv, env=None):
    """Runs argv to its end; fails with its output unless status 0."""
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env, timeout=120)
    if result.returncode != 0:
        raise AssertionError("%s: status %d\n%s" % (
            " ".join(argv), result.returncode, result.stdout.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


def installed_index_entries(index):
    """The patch file names that a DIGMID index lists."""
    with open(index) as f:
        return [line.split()[1] for line in f
                if line[0].isdigit() and "begin_multipatch" not in line]


def patches_line(cfg):
    """The value of `patches` in an Allegro configuration file."""
    with open(cfg) as f:
        for line in f:
            key, _, value = line.partition("=")
            if key.strip() == "patches":
                return value.strip()
    return None


class ManualPageTest(QuibTestCase):

    def test_groff_and_mandoc_find_nothing_to_warn_about(self):
        for argv in (["groff", "-ww", "-man", "-Tutf8", MANUAL],
                     ["mandoc", "-T", "lint", "-W", "style", MANUAL]):
            with self.subTest(tool=argv[0]):
                result = subprocess.run(argv, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
                if argv[0] == "mandoc":
                    self.assertEqual(result.stdout, b"")


class InstallTest(QuibTestCase):

    def install(self, prefix, destdir=None):
        """Installs the build under prefix (inside destdir when given) and
        returns the root the files landed in."""
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        if destdir:
            env["DESTDIR"] = destdir
        run(["cmake", "--install", build_dir(), "--prefix", prefix], env=env)
        return (destdir or "") + prefix

    def assert_layout(self, root, prefix):
        """The player, the manual page, the configuration and the patch
        index are where they belong, and the configuration names the index
        where the install puts it (without DESTDIR)."""
        self.assertTrue(os.access(os.path.join(root, "bin", "quib"), os.X_OK))
        with gzip.open(os.path.join(root, "share", "man", "man1", "quib.1.gz")) as f, \
                open(MANUAL, "rb") as source:
            self.assertEqual(f.read(), source.read())
        cfg = os.path.join(root, "share", "quib", "allegro.cfg")
        self.assertEqual(patches_line(cfg),
                         os.path.join(prefix, "share", "quib", "digmid", "default.cfg"))
        index = os.path.join(root, "share", "quib", "digmid", "default.cfg")
        names = installed_index_entries(index)
        self.assertGreaterEqual(len(names), 128 + 40)
        for name in names:
            self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(index), name)),
                            name)

    def test_layout_under_a_prefix_and_under_destdir(self):
        prefix = self.path("prefix")
        self.assert_layout(self.install(prefix), prefix)
        destdir = self.path("destdir")
        self.assert_layout(self.install("/usr", destdir), "/usr")

    def play_tune(self, quib, home, heard=True):
        """Plays the test tune with quib (2 s) from its first sound, or for
        as long when none is expected; returns the capture."""
        midi_writer.write_notes(self.path("tune.mid"), midi_writer.TEST_TUNE, bpm=120)
        child = self.start([quib, "tune.mid"], home=home)
        self.assertTrue(child.wait_key_mode(END_TIMEOUT), "never read keys")
        if heard:
            self.wait_heard(home)
        if not child.alive_after(2.5):
            self.fail("ended before any key: %s" % child.wait(1))
        child.type(b"q")
        self.assert_exit(child, 0)
        self.assertEqual(child.output, b"")
        return home.samples()

    def assert_tune(self, capture):
        notes = analysis.note_sequence(capture)
        self.assertGreaterEqual(len(notes), len(TUNE), notes)
        for note, hz in zip(notes, TUNE):
            self.assertTrue(analysis.matches_pitch(note.freq, hz), notes)

    def test_installed_player_finds_its_patches_unless_home_configures_allegro(self):
        quib = os.path.join(self.install(self.path("prefix")), "bin", "quib")
        index = os.path.join(self.path("prefix"), "share", "quib", "digmid",
                             "default.cfg")
        empty_set = self.write_file("empty/default.cfg", "# no patches\n")
        gone = self.path("missing.sf2")  # no SoundFont: DIGMID plays
        # (file in HOME, its text, whether the tune is heard)
        cases = [
            (None, None, True),
            # Allegro reads the user's file and no other: FluidSynth needs
            # nothing from it.
            ("allegro.cfg", "[sound]\n", True),
            # Without a SoundFont, DIGMID plays; a file that names no
            # patch set gets quib's own.
            ("allegro.cfg", "[graphics]\n[sound]\nsoundfont = %s\n" % gone, True),
            ("allegro.cfg", "[sound]\ndigi_card = -1\nsoundfont = %s\n" % gone, True),
            (".allegrorc", "[sound]\npatches = %s\nsoundfont = %s\n" % (index, gone), True),
            # A patch set the user names wins, even one that plays nothing.
            ("allegro.cfg", "[sound]\npatches = %s\nsoundfont = %s\n" % (empty_set, gone),
             False),
        ]
        for name, text, heard in cases:
            with self.subTest(config=name, text=text):
                # Paced: the tune's notes are timed in wall seconds.
                home = self.sound_home(paced=True)
                if name:
                    with open(os.path.join(home.home, name), "w") as f:
                        f.write(text)
                capture = self.play_tune(quib, home, heard)
                self.assertGreater(analysis.duration(capture), 1.0,
                                   "the sound device was not played")
                if heard:
                    self.assert_tune(capture)
                else:
                    self.assertTrue(analysis.is_silent(capture))
                # quib wrote nothing into HOME, nor into the user's file.
                self.assertEqual(sorted(os.listdir(home.home)),
                                 sorted([".asoundrc"] + ([name] if name else [])))
                if name:
                    with open(os.path.join(home.home, name)) as f:
                        self.assertEqual(f.read(), text)


if __name__ == "__main__":
    main()
