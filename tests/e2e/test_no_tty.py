"""The player without a terminal: standard input from /dev/null or a pipe,
as in scripts, cron and CI.  The usage text and the error reports never
wait (nobody could answer them): they end at once with status 1.  At end
of input no key can come, so every file plays once through and ends
with 0: a MIDI tune is not looped, a sound in memory plays once, a
module and a stream as always.  Keys written into a pipe work like typed
ones.  Output is a pipe here, so lines end in a bare "\\n".
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis  # noqa: E402
from quibtest.case import (  # noqa: E402
    INSTALL_SOUND_REPORT, QuibTestCase, main, WAIT_PROOF)
import midi_writer  # noqa: E402  (on sys.path through quibtest)
import module_writer  # noqa: E402
import wav_writer  # noqa: E402

USAGE_TAIL = (b"usage : quib filename.[MID|MOD|S3M|VOC|WAV|XM]\n"
              b"or to extract samples from filename.[MOD|S3M|XM]\n"
              b"usage : quib filename.[MOD|S3M|XM] -extract\n")
MISSING = b"error:\n(main) !exists(argv[1]\nargv[1] : gone.mod\n"
INSTALL = INSTALL_SOUND_REPORT.encode()
TUNE = [analysis.midi_hz(n) for _, _, n, _ in midi_writer.TEST_TUNE]

# Ending "at once": no key wait, only start-up (slow under sanitizers).
PROMPT = 10.0


class ReportTest(QuibTestCase):

    def setUp(self):
        super().setUp()
        midi_writer.write_notes(self.path("tune.mid"), midi_writer.TEST_TUNE)

    def test_reports_never_wait_without_a_terminal(self):
        # stdin at its end, or a pipe that stays open with nothing in it.
        cases = [
            ("usage", [], "capture", None),
            ("missing", ["gone.mod"], "capture", MISSING),
            ("install", ["tune.mid"], "missing", INSTALL),
        ]
        for label, args, device, expected in cases:
            for stdin in (None, "pipe"):
                with self.subTest(case=label, stdin=stdin or "/dev/null"):
                    child = self.start_quib(*args, tty=False, stdin=stdin,
                                            home=self.sound_home(device))
                    self.assert_exit(child, 1, timeout=PROMPT)
                    if expected is None:
                        self.assertTrue(child.output.startswith(b"\nQUIB v0.80"))
                        self.assertTrue(child.output.endswith(USAGE_TAIL))
                        self.assertEqual(child.output.count(b"\n"), 5)
                    else:
                        self.assertEqual(child.output, expected)


class EndOfInputTest(QuibTestCase):
    """stdin /dev/null: each kind of file plays once through, status 0."""

    def test_midi_tune_plays_once_through(self):
        midi_writer.write_notes(self.path("tune.mid"), midi_writer.TEST_TUNE)
        home = self.sound_home(paced=True)
        child = self.start_quib("tune.mid", tty=False, home=home)
        self.assert_exit(child, 0)
        home.finish()
        self.assertEqual(child.output, b"")
        notes = analysis.note_sequence(home.samples())
        heard = [i for n in notes for i, hz in enumerate(TUNE)
                 if analysis.matches_pitch(n.freq, hz)]
        self.assertEqual(heard, [0, 1, 2, 3], notes)

    def test_sound_in_memory_plays_once(self):
        rate = 22050
        wav_writer.write(self.path("tone.wav"), wav_writer.canonical(
            wav_writer.pcm(wav_writer.tone(440, 0.5, rate), 16), rate, 1, 16))
        home = self.sound_home()
        child = self.start_quib("tone.wav", tty=False, home=home)
        self.assert_exit(child, 0)
        capture = home.samples()
        start, end = analysis.sound_start(capture), analysis.sound_end(capture)
        self.assertIsNotNone(start, "nothing heard")
        self.assertAlmostEqual(end - start, 0.5, delta=0.05)
        self.assertTrue(analysis.matches_pitch(
            analysis.dominant_frequency(capture, start, 0.4), 440))

    def test_module_plays_to_its_end(self):
        module_writer.write_mod31(self.path("song.mod"))
        home = self.sound_home()
        child = self.start_quib("song.mod", tty=False, home=home)
        self.assert_exit(child, 0)
        self.assertIsNotNone(analysis.sound_start(home.samples()), "nothing heard")


class PipeTest(QuibTestCase):

    def setUp(self):
        super().setUp()
        midi_writer.write_notes(self.path("tune.mid"), midi_writer.TEST_TUNE)

    def test_key_from_pipe_ends_midi(self):
        child = self.start_quib("tune.mid", tty=False, stdin="pipe")
        if not child.alive_after(WAIT_PROOF):
            self.fail("did not wait for a key: %s" % (child.wait(1),))
        child.type(b"x")
        self.assert_exit(child, 0, timeout=PROMPT)

    def test_pipe_closed_while_midi_plays(self):
        # The round of the tune in progress is the last: the player ends
        # by itself with 0, within a round (2 s) and the start-up.
        child = self.start_quib("tune.mid", tty=False, stdin="pipe")
        if not child.alive_after(WAIT_PROOF):
            self.fail("did not wait for a key: %s" % (child.wait(1),))
        child.close_stdin()
        self.assert_exit(child, 0, timeout=PROMPT)
        self.assertEqual(child.output, b"")


if __name__ == "__main__":
    main()
