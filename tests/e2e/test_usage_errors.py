"""The player's command line: usage text, missing-file report, names that
play nothing.  Each run is the real binary under a pty; the report is
matched byte for byte, the key wait and the status exactly, and the
terminal must be left as it was found.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
from quibtest.process import tty_text  # noqa: E402

USAGE_REST = (b"usage : quib filename.[MID|MOD|S3M|VOC|WAV|XM]\n"
              b"or to extract samples from filename.[MOD|S3M|XM]\n"
              b"usage : quib filename.[MOD|S3M|XM] -extract\n")


def missing_report(name):
    return "error:\n(main) !exists(argv[1]\nargv[1] : %s\n" % name


class UsageTest(QuibTestCase):

    def test_no_argument_prints_usage_and_waits_for_a_key(self):
        child = self.start_quib()
        self.assert_waits_then_key_ends(child, b"x", code=1)
        out = child.output
        self.assertTrue(out.startswith(tty_text(b"\nQUIB v0.80")), out)
        lines = out.split(b"\r\n")
        # "", banner, three usage lines, "" after the last line end.
        self.assertEqual(len(lines), 6, out)
        self.assertEqual(b"\r\n".join(lines[2:]), tty_text(USAGE_REST))
        self.assertNotIn(b"\r", lines[1])
        self.assert_terminal_restored(child)

    def test_extended_key_ends_the_wait(self):
        # An arrow key is one key press: the program must end on it and
        # leave none of its bytes behind in the terminal.
        child = self.start_quib()
        self.assert_waits_then_key_ends(child, b"\x1b[A", code=1)
        self.assert_terminal_restored(child)
        self.assertEqual(child.leftover_input(), b"")


class MissingFileTest(QuibTestCase):
    """Names that are not an ordinary visible file give the report."""

    def make(self, kind, name):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "file":
            self.write_file(name, b"MThd")
        elif kind == "dir":
            os.mkdir(path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "dangling":
            os.symlink(self.path("nowhere.mid"), path)

    # (what is on disk, name given, further arguments)
    CASES = [
        (None, "missing.mod", []),
        (None, "missing.mod", ["-extract"]),
        ("dir", "songs.mid", []),
        ("file", ".mod", []),
        ("file", "dir/.hidden.mid", []),
        ("fifo", "pipe.mid", []),
        ("dangling", "link.mid", []),
        # The file test answers for the exact name: no wildcards.
        ("file", "a.mid", []),
    ]

    def test_missing_file_report(self):
        self.make("file", "a.mid")
        for kind, name, more in self.CASES:
            given = "*.mid" if name == "a.mid" else name
            with self.subTest(name=given, args=more):
                if kind and name != "a.mid":
                    self.make(kind, name)
                child = self.start_quib(given, *more)
                self.assert_waits_then_key_ends(child, b" ", code=1)
                self.assert_output(child, missing_report(given))
                self.assert_terminal_restored(child)


class OptionsTest(QuibTestCase):
    """-h, --help and --version answer at once with status 0; any other
    word, ./--help included, is a file name."""

    def test_help_and_version(self):
        cases = [
            (["--help"], None),
            (["-h"], None),
            (["--version"], b"quib 0.80\n"),
            (["--help", "song.mod", "-extract"], None),  # only argv[1] counts
        ]
        for argv, expected in cases:
            with self.subTest(argv=argv):
                child = self.start_quib(*argv)
                self.assert_exit(child, 0, timeout=END_TIMEOUT)
                if expected is None:
                    self.assertTrue(child.output.startswith(tty_text("\nQUIB v0.80")))
                    self.assertTrue(child.output.endswith(tty_text(USAGE_REST)))
                    self.assertEqual(child.output.count(b"\n"), 5)
                else:
                    self.assert_output(child, expected)
                self.assert_terminal_restored(child)

    def test_option_lookalikes_are_file_names(self):
        self.write_file("--help", "plays nothing\n")
        child = self.start_quib("./--help")
        self.assert_exit(child, 0, timeout=END_TIMEOUT)
        self.assertEqual(child.output, b"")
        for name in ("--Help", "-help", "./--version"):
            with self.subTest(name=name):
                child = self.start_quib(name)
                self.assert_waits_then_key_ends(child, b" ", code=1)
                self.assert_output(child, missing_report(name))


class RedirectedReportTest(QuibTestCase):
    """With a terminal on stdin but stdout in a file or a pipe nobody sees
    the text on the terminal: it is written and the status is 1 at once."""

    def run_with_stdout(self, fd, *args):
        child = self.start_quib(*args, stdout=fd)
        os.close(fd)
        # No key is ever typed: waiting for one would hang here.
        self.assert_exit(child, 1, timeout=END_TIMEOUT)
        self.assert_terminal_restored(child)
        return child

    def test_report_to_a_file_and_to_a_pipe(self):
        expected = missing_report("missing.mod").encode()
        out = self.path("out.txt")
        self.run_with_stdout(os.open(out, os.O_WRONLY | os.O_CREAT, 0o644), "missing.mod")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), expected)

        r, w = os.pipe()
        try:
            self.run_with_stdout(w, "missing.mod")
            self.assertEqual(os.read(r, 4096), expected)
        finally:
            os.close(r)

    def test_usage_to_a_file(self):
        out = self.path("usage.txt")
        self.run_with_stdout(os.open(out, os.O_WRONLY | os.O_CREAT, 0o644))
        with open(out, "rb") as f:
            self.assertTrue(f.read().endswith(USAGE_REST))


class NoPathTest(QuibTestCase):
    """Existing files whose extension selects no path: silent, status 0."""

    NAMES = [
        ["song.midi"],
        ["song.XMM"],
        ["c:\\music.dir\\song"],
        ["README"],
        ["archive.tar.gz"],
        ["link.txt"],                 # a symlink to an ordinary file
        ["song.midi", "-EXTRACT"],    # only "-extract" itself extracts
        ["song.midi", "x", "-extract"],
    ]

    def test_names_that_play_nothing_end_at_once(self):
        target = self.write_file("target.mid", b"MThd")
        os.symlink(target, self.path("link.txt"))
        for argv in self.NAMES:
            with self.subTest(argv=argv):
                if not os.path.lexists(self.path(argv[0])):
                    self.write_file(argv[0], b"MThd\x00\x00\x00\x06")
                child = self.start_quib(*argv)
                # No key is ever typed: waiting for one would hang here.
                self.assert_exit(child, 0, timeout=END_TIMEOUT)
                self.assertEqual(child.output, b"")
                self.assert_terminal_restored(child)


if __name__ == "__main__":
    main()
