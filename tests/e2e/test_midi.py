"""MIDI playback heard through the capture: pitches, order, tempo, the
loop back to the start, the key that stops it, the report for files that
cannot be played, and the report when no sound device can be installed.

The tune is four piano notes of distinct pitch, one a beat at 120 bpm
(A4 C#5 E5 G5, no note an octave of another, so a strong harmonic cannot
pass for a wrong note).  Timed checks record through the real-time pacer.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, keys, paths  # noqa: E402
from quibtest.case import (  # noqa: E402
    INSTALL_SOUND_REPORT as INSTALL_REPORT, QuibTestCase, main, END_TIMEOUT)
import midi_writer  # noqa: E402  (on sys.path through quibtest)

REGRESSIONS_DIR = os.path.join(os.path.dirname(paths.E2E_DIR), "regressions")
BEAT = 0.5                                  # seconds at 120 bpm
PITCHES = [analysis.midi_hz(n) for _, _, n, _ in midi_writer.TEST_TUNE]

# How long after a key the capture may still carry sound: the device
# buffer (about 0.12 s), the pipe and the pacer's own lag.
STOP_LATENCY = 0.4



class MidiTestCase(QuibTestCase):

    def write_tune(self, name="tune.mid"):
        path = self.path(name)
        midi_writer.write_notes(path, midi_writer.TEST_TUNE, bpm=120)
        return name

    def start_playing(self, name, home, *more):
        """Starts the player on name (and further arguments) and waits
        until it reads keys."""
        child = self.start_quib(name, *more, home=home)
        self.assertTrue(child.wait_key_mode(END_TIMEOUT),
                        "terminal never switched to key mode")
        return child

    def wait_for_audio(self, home, seconds, timeout=END_TIMEOUT):
        """Waits until the pacer has taken seconds of audio."""
        if not home.pacer.wait_audio(seconds, timeout):
            self.fail("only %.2f s of audio after %.0f s" % (
                home.pacer.total / home.pacer.rate, timeout))


def note_index(freq):
    """Which note of the tune freq is (0..3), or None."""
    for i, hz in enumerate(PITCHES):
        if analysis.matches_pitch(freq, hz):
            return i
    return None


class MidiPlaybackTest(MidiTestCase):

    def test_tune_plays_in_order_repeats_and_stops_on_arrow_key(self):
        home = self.sound_home(paced=True)
        child = self.start_playing(self.write_tune(), home)
        # Two and a half rounds of the two-second tune.
        self.wait_for_audio(home, 5.2)
        pressed = child.type(keys.key("Up"))
        self.assert_exit(child, 0)
        home.finish()
        self.assertEqual(child.output, b"")
        self.assert_terminal_restored(child)
        self.assertEqual(child.leftover_input(), b"")

        sys.stderr.write("\npacer with the player: %.3fx real time\n" %
                         home.pacer.ratio())
        s = home.samples()
        notes = analysis.note_sequence(s)
        heard = [note_index(n.freq) for n in notes]
        self.assertGreaterEqual(len(notes), 9, notes)
        self.assertEqual(heard[:9], [0, 1, 2, 3, 0, 1, 2, 3, 0],
                         "notes heard: %s" % notes)
        # Real-time tempo: a beat apart, and the tune comes round again
        # two seconds after it began.
        starts = [n.start for n in notes[:9]]
        for a, b in zip(starts, starts[1:]):
            self.assertAlmostEqual(b - a, BEAT, delta=0.15, msg=notes)
        self.assertAlmostEqual(starts[4] - starts[0], 4 * BEAT, delta=0.15)

        # Playing right up to the key, then nothing.
        at_key = home.pacer.audio_at(pressed)
        self.assertFalse(analysis.is_silent(s, at_key - 0.6, 0.4),
                         "no sound before the key")
        self.assertTrue(analysis.is_silent(s, at_key + STOP_LATENCY),
                        "sound %.2f s after the key (capture %.2f s)" % (
                            (analysis.sound_end(s) or 0) - at_key,
                            analysis.duration(s)))

    def test_any_key_ends_playback(self):
        name = self.write_tune()
        for typed in (b"q", keys.SPACE, keys.ENTER, keys.ESC,
                      keys.key("PgDn"), keys.key("Home", "application")):
            with self.subTest(key=typed):
                home = self.sound_home()
                # The allegro.cfg beside the binary decides, not one in
                # HOME: this one would select no sound and no patches.
                for cfg in ("allegro.cfg", ".allegrorc"):
                    with open(os.path.join(home.home, cfg), "w") as f:
                        f.write("[sound]\ndigi_card = 0\nmidi_card = 0\n"
                                "patches = /nonexistent/default.cfg\n")
                child = self.start_playing(name, home)
                self.wait_heard(home)
                if not child.alive_after(0.5):
                    self.fail("ended before any key: %s" % child.wait(1))
                child.type(typed)
                self.assert_exit(child, 0)
                self.assertEqual(child.output, b"")
                self.assert_terminal_restored(child)
                self.assertEqual(child.leftover_input(), b"")

    def test_drums_and_programs_missing_from_freepats_are_heard(self):
        # Program 3 (honky-tonk piano) has no freepats patch and borrows one
        # of its family; channel 10 plays the drum kit by note number.
        # Each sounds alone, one after the other, with silence between.
        track = [(0, midi_writer.tempo(120)),
                 (0, midi_writer.program_change(0, 3))]
        track += midi_writer.note_events([(0, 1, 69, 110)], channel=0)
        track += midi_writer.note_events([(4, 0.5, 36, 127)], channel=9)
        track += midi_writer.note_events([(8, 0.5, 0, 1)], channel=0)
        midi_writer.write_midi(self.path("parts.mid"), [track], fmt=0)
        home = self.sound_home(paced=True)
        child = self.start_playing("parts.mid", home)
        self.wait_for_audio(home, 3.6)
        child.type(b"q")
        self.assert_exit(child, 0)
        home.finish()
        s = home.samples()
        start = analysis.sound_start(s)
        self.assertIsNotNone(start, "nothing heard")
        self.assertTrue(analysis.matches_pitch(
            analysis.dominant_frequency(s, start + 0.1, 0.3), 440.0))
        self.assertFalse(analysis.is_silent(s, start + 2.0, 0.25),
                         "no drum two beats after the piano")

    def test_only_an_exact_second_argument_asks_for_extraction(self):
        name = self.write_tune()
        # -EXTRACT, and -extract in third place, leave the file to its player.
        for more in (["-EXTRACT"], ["x", "-extract"]):
            with self.subTest(args=more):
                home = self.sound_home()
                child = self.start_playing(name, home, *more)
                self.wait_heard(home)
                self.assertTrue(child.alive_after(0.5), "ended without a key")
                child.type(b" ")
                self.assert_exit(child, 0)
                self.assertFalse(analysis.is_silent(home.samples()))
        # -extract second: the extractor, which never plays the file.
        home = self.sound_home()
        child = self.start_quib(name, "-extract", "x", home=home)
        if child.alive_after(0.5):
            child.type(b" ")  # a report waiting for its key
        child.wait(END_TIMEOUT)
        self.assertEqual(analysis.duration(home.samples()), 0)


class MidiFailureTest(MidiTestCase):

    def test_files_that_cannot_be_played_are_reported(self):
        # Not MIDI at all, empty, cut inside the header, and one that
        # Allegro would load but our check refuses (division 0, which
        # crashed its player): the report, the key wait, status 1, and
        # nothing played.
        refused = os.path.join(REGRESSIONS_DIR, "program-division-zero.mid")
        with open(refused, "rb") as f:
            division_zero = f.read()
        cases = [
            ("text.mid", b"this is not a standard MIDI file\n" * 8),
            ("empty.mid", b""),
            ("cut.mid", b"MThd\x00\x00\x00\x06\x00"),
            ("zero.mid", division_zero),
        ]
        for name, data in cases:
            with self.subTest(file=name):
                self.write_file(name, data)
                home = self.sound_home()
                child = self.start_quib(name, home=home)
                self.assert_waits_then_key_ends(child, b"k", code=1)
                self.assert_output(child, "error:\n(quib_midi) pmidi == NULL\n"
                                          "filename : %s\n" % name)
                self.assert_terminal_restored(child)
                self.assertTrue(analysis.is_silent(home.samples()))

    def test_no_sound_device_gives_the_install_report(self):
        home = self.sound_home(device="missing")
        child = self.start_quib(self.write_tune(), home=home)
        self.assert_waits_then_key_ends(child, b"\r", code=1)
        self.assert_output(child, INSTALL_REPORT)
        self.assert_terminal_restored(child)


if __name__ == "__main__":
    main()
