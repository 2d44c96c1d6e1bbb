"""The player without a terminal: standard input from /dev/null or a pipe,
as in scripts and CI.  At end of input a key wait must not hang: the
usage text and the error reports end at once with status 1 and MIDI
playback ends at once with 0.  Keys written into a pipe work like typed
ones.  Output is a pipe here, so lines end in a bare "\\n".
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest.case import (  # noqa: E402
    INSTALL_SOUND_REPORT, QuibTestCase, main, WAIT_PROOF)
import midi_writer  # noqa: E402  (on sys.path through quibtest)

USAGE_TAIL = (b"usage : quib filename.[MID|MOD|S3M|VOC|WAV|XM]\n"
              b"or to extract samples from filename.[MOD|S3M|XM]\n"
              b"usage : quib filename.[MOD|S3M|XM] -extract\n")
MISSING = b"error:\n(main) !exists(argv[1]\nargv[1] : gone.mod\n"
INSTALL = INSTALL_SOUND_REPORT.encode()

# Ending "at once": no key wait, only start-up (slow under sanitizers).
PROMPT = 10.0


class DevNullTest(QuibTestCase):

    def setUp(self):
        super().setUp()
        midi_writer.write_notes(self.path("tune.mid"), midi_writer.TEST_TUNE)

    def test_reports_and_playback_end_at_end_of_input(self):
        cases = [
            ("usage", [], "capture", 1, None),
            ("missing", ["gone.mod"], "capture", 1, MISSING),
            ("install", ["tune.mid"], "missing", 1, INSTALL),
            ("midi", ["tune.mid"], "capture", 0, b""),
        ]
        for label, args, device, code, expected in cases:
            with self.subTest(case=label):
                child = self.start_quib(*args, tty=False,
                                        home=self.sound_home(device))
                self.assert_exit(child, code, timeout=PROMPT)
                if expected is None:
                    self.assertTrue(child.output.startswith(b"\nQUIB v0.80"))
                    self.assertTrue(child.output.endswith(USAGE_TAIL))
                    self.assertEqual(child.output.count(b"\n"), 5)
                else:
                    self.assertEqual(child.output, expected)


class PipeTest(QuibTestCase):

    def setUp(self):
        super().setUp()
        midi_writer.write_notes(self.path("tune.mid"), midi_writer.TEST_TUNE)

    def test_key_from_pipe_ends_the_wait(self):
        for args, code in (([], 1), (["tune.mid"], 0)):
            with self.subTest(args=args):
                child = self.start_quib(*args, tty=False, stdin="pipe")
                if not child.alive_after(WAIT_PROOF):
                    self.fail("did not wait for a key: %s" % child.wait(1))
                child.type(b"x")
                self.assert_exit(child, code, timeout=PROMPT)

    def test_pipe_closed_while_midi_plays(self):
        child = self.start_quib("tune.mid", tty=False, stdin="pipe")
        if not child.alive_after(WAIT_PROOF):
            self.fail("did not wait for a key: %s" % child.wait(1))
        child.close_stdin()
        self.assert_exit(child, 0, timeout=PROMPT)
        self.assertEqual(child.output, b"")


if __name__ == "__main__":
    main()
