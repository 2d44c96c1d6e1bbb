"""Sounds played from memory, heard through the capture: which files are
loaded whole and looped, what each key of the sample key table does to
the pitch and the stereo position, that no key drives the mixer into a
crash, and the reports for a file that cannot be loaded or a sound
device that is not there.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, keys  # noqa: E402
from quibtest.case import (  # noqa: E402
    INSTALL_SOUND_REPORT as INSTALL_REPORT, main, END_TIMEOUT)
from quibtest.samples import (  # noqa: E402
    UNBOUND_KEYS, KeyRun, SoundTestCase, balance,
    capture_seconds, down, load_report, mixer_pitch, up, wait_capture)
import wav_writer as ww  # noqa: E402  (on sys.path through quibtest)

THRESHOLD = 1499999      # the longest data length played from memory


def thousandths(rate, freq):
    """The voice rate Allegro derives from freq thousandths of rate."""
    return rate if freq == 1000 else rate * freq // 1000


class FixtureWriterTest(SoundTestCase):
    """The writer's files are the files sox writes and reads."""

    def sox(self, out, *args):
        """Runs sox in the work directory; returns the bytes of out."""
        subprocess.run(["sox"] + list(args), check=True, cwd=self.workdir,
                       stderr=subprocess.DEVNULL)
        with open(self.path(out), "rb") as f:
            return f.read()

    def test_headers_equal_sox(self):
        for bits, channels, rate in ((8, 1, 11025), (8, 2, 22050),
                                     (16, 1, 22050), (16, 2, 44100)):
            with self.subTest(bits=bits, channels=channels):
                blob = self.sox("s.wav", "-n", "-b", str(bits),
                                "-c", str(channels), "-r", str(rate),
                                "s.wav", "synth", "0.01", "sine", "441")
                self.assertEqual(ww.canonical(blob[44:], rate, channels, bits),
                                 blob)
        blob = self.sox("a.wav", "-n", "-e", "ms-adpcm", "-c", "1",
                        "-r", "22050", "a.wav", "synth", "0.1", "sine", "441")
        self.assertEqual(ww.adpcm_fmt(1, 22050, 512), blob[20:70])
        blob = self.sox("v.voc", "-n", "-b", "8", "-c", "1", "-r", "22050",
                        "v.voc", "synth", "0.01", "sine", "441")
        self.assertEqual(ww.voc([ww.voc_block_8bit(blob[32:-1], 22050)]),
                         blob)

    def test_sox_hears_the_tones_written(self):
        rate = 22050
        left, right = ww.tone(441, 0.5, rate), ww.tone(662, 0.5, rate)
        files = {
            "fmt18.wav": ww.wav(ww.pcm([left, right], 16),
                                ww.fmt_body(2, rate, 16, extra=b"")),
            "list.wav": ww.wav(ww.pcm([left, right], 8),
                               ww.fmt_body(2, rate, 8), [ww.list_chunk()]),
            "pcm24.wav": ww.canonical(ww.pcm([left, right], 24), rate, 2, 24),
            "b9.voc": ww.voc([ww.voc_block(ww.pcm(left, 16), rate, 16)]),
        }
        for name, blob in files.items():
            with self.subTest(name=name):
                self.write(name, blob)
                self.sox("out.raw", name, "-t", "raw", "-e", "signed",
                         "-b", "16", "-c", "2", "-r", "44100", "out.raw")
                s = analysis.load_raw(self.path("out.raw"))
                self.assertAlmostEqual(analysis.duration(s), 0.5, delta=0.01)
                want = (441, 441) if name.endswith(".voc") else (441, 662)
                for channel, hz in enumerate(want):
                    self.assertTrue(analysis.matches_pitch(
                        analysis.dominant_frequency(s, channel=channel), hz))


class MemoryDecisionTest(SoundTestCase):
    """Files at or under the threshold, and every VOC file, loop in memory."""

    A, B = 600.0, 420.0

    def marked(self, rate, seconds, channels):
        """A tone A for 0.4 s, then B: where a loop starts shows."""
        signal = ww.tones([(self.A, 0.4), (self.B, seconds - 0.4)], rate)
        return signal if channels == 1 else [signal] * channels

    def assert_loops(self, child, home, period):
        """Plays past period seconds of sound, then Escape: A B A heard,
        the second A one period after the first."""
        ok = wait_capture(home, period + 1.6, END_TIMEOUT * 2, child)
        self.assertTrue(ok and child.running(),
                        "stopped after %.2f s of audio: %s" % (
                            capture_seconds(home),
                            "" if child.running() else child.wait(1)))
        self.end_with_escape(child)
        s = home.samples()
        notes = analysis.note_sequence(s)
        heard = [(n.freq, n.start) for n in notes]
        self.assertGreaterEqual(len(notes), 3, heard)
        for note, hz in zip(notes, (self.A, self.B, self.A)):
            self.assertTrue(analysis.matches_pitch(note.freq, hz, 20), heard)
        self.assertAlmostEqual(notes[2].start - notes[0].start, period,
                               delta=0.06, msg=heard)

    def test_data_length_of_1499999_plays_from_memory_and_loops(self):
        # 16-bit stereo at 44.1 kHz, the odd last byte followed by its pad.
        rate = 44100
        data = ww.pcm(self.marked(rate, 8.6, 2), 16)[:THRESHOLD]
        blob = ww.canonical(data, rate, 2, 16)
        self.assertEqual((ww.u32_at(blob, 40), len(blob)),
                         (THRESHOLD, 44 + THRESHOLD + 1))
        home = self.sound_home()
        child = self.start_playing(self.write("edge.wav", blob), home)
        # Allegro counts 375,000 frames: the odd byte and its pad make one.
        self.assert_loops(child, home, 375000 / float(rate))

    def test_long_voc_plays_from_memory_and_loops(self):
        # 1.6 MB of 16-bit data at 64 kHz, whose bytes at offset 40 read
        # as a length far above the threshold: a VOC is never streamed.
        rate = 64000
        signal = self.marked(rate, 12.5, 1) + 0.1   # first value not 0
        blob = ww.voc([ww.voc_block(ww.pcm(signal, 16), rate, 16)], 0x0114)
        self.assertGreater(ww.u32_at(blob, 40), THRESHOLD)
        self.assertGreater(len(blob), 1600000)
        home = self.sound_home()
        child = self.start_playing(self.write("long.voc", blob), home)
        self.assert_loops(child, home, 12.5)


class MemoryKeysTest(SoundTestCase):
    """Each key of the sample key table, heard on a looping sample: a
    441 Hz tone, 1 s of 16-bit mono at 22050 Hz."""

    RATE, TONE = 22050, 441.0

    def start_tone(self, home):
        blob = ww.canonical(ww.pcm(ww.tone(self.TONE, 1.0, self.RATE), 16),
                            self.RATE, 1, 16)
        return self.start_playing(self.write("tone.wav", blob), home)

    def pitch_of(self, freq):
        return mixer_pitch(self.TONE, self.RATE,
                           thousandths(self.RATE, freq))

    def test_frequency_keys_change_the_pitch(self):
        home = self.sound_home()
        child = self.start_tone(home)
        run = KeyRun(self, child, home)
        expected = {"start": 1000}
        steps = [("Ins", keys.key("Ins"), 667), ("PgUp", keys.key("PgUp"), 1333),
                 ("Home", keys.key("Home"), 1000),
                 ("Down x40", keys.key("Down") * 40, down(1000, 40)),
                 ("Up x80", keys.key("Up", "application") * 80,
                  up(down(1000, 40), 80)),
                 ("PgDn", keys.key("PgDn"), up(down(1000, 40), 80)),
                 ("Space", keys.SPACE, 1000),
                 ("unbound", b"".join(UNBOUND_KEYS), 1000)]
        for label, data, freq in steps:
            run.press(label, data)
            expected[label] = freq
        self.assertEqual((expected["Down x40"], expected["Up x80"]), (880, 1048))
        self.assertTrue(child.running(), "an unbound key ended playback")
        self.end_with_escape(child)
        s = home.samples()
        for label, start, end in run.steps(s):
            self.assert_pitch(s, start, end, self.pitch_of(expected[label]),
                              label)

    def test_pan_keys_move_the_sound_between_channels(self):
        home = self.sound_home()
        child = self.start_tone(home)
        run = KeyRun(self, child, home)
        # label, keys, (pan, frequency) after them
        steps = [("Del", keys.key("Del"), (0, 1000)),
                 ("PgDn", keys.key("PgDn"), (255, 1000)),
                 ("End", keys.key("End"), (128, 1000)),
                 ("Left x32", keys.key("Left") * 32, (96, 1000)),
                 ("Right x64", keys.key("Right") * 64, (160, 1000)),
                 ("Del Left x3", keys.key("Del") + keys.key("Left") * 3, (0, 1000)),
                 ("PgDn Right x3", keys.key("PgDn") + keys.key("Right") * 3,
                  (255, 1000)),
                 # The frequency keys leave the pan alone and the pan keys
                 # the frequency; Space restores both.
                 ("Ins", keys.key("Ins"), (255, 667)),
                 ("Del", keys.key("Del"), (0, 667)),
                 ("Home", keys.key("Home"), (0, 1000)),
                 ("PgUp End", keys.key("PgUp") + keys.key("End"), (128, 1333)),
                 ("Del Space", keys.key("Del") + keys.SPACE, (128, 1000))]
        state = run.press_steps(steps, (128, 1000))
        self.end_with_escape(child)
        s = home.samples()
        for (label, start, end), (pan, freq) in zip(run.steps(s), state):
            got = balance(s, start, end)
            msg = "%s: left/right %.3f over %.2f-%.2f s" % (label, got, start, end)
            length = end - start
            if pan in (0, 255):
                quiet = 1 if pan == 0 else 0
                self.assertTrue(analysis.is_silent(s, start, length, quiet), msg)
                self.assertFalse(analysis.is_silent(s, start, length, 1 - quiet),
                                 msg)
            else:
                self.assertAlmostEqual(got, (256.0 - pan) / pan,
                                       delta=0.1 * (256.0 - pan) / pan, msg=msg)
            self.assert_pitch(s, start, end, self.pitch_of(freq), label)

    def test_high_rates_keep_playing(self):
        # Page Up, then Up until the bound: the state reaches 132558
        # thousandths, 2.9 MHz for this sample; the mixer fails from
        # 524,288 Hz.  Playing goes on, and Home brings the tone back.
        home = self.sound_home()
        child = self.start_tone(home)
        run = KeyRun(self, child, home)
        presses = 2400
        self.assertGreater(up(1333, presses), 132299)   # at the bound
        self.assertGreaterEqual(up(1333, 1400) * self.RATE // 1000, 1 << 19)
        run.press("up to the bound", keys.key("PgUp") + keys.key("Up") * presses)
        run.press("Down", keys.key("Down"))
        run.press("Home", keys.key("Home"))
        self.end_with_escape(child)
        s = home.samples()
        steps = run.steps(s)
        for label, start, end in steps[1:3]:
            self.assertFalse(analysis.is_silent(s, start, end - start),
                             "%s: silence over %.2f-%.2f s" % (label, start, end))
        label, start, end = steps[3]
        self.assert_pitch(s, start, end, self.TONE, label)


class MemoryFilesTest(SoundTestCase):
    """Real files of the kinds met in the wild, under the threshold."""

    def test_each_kind_plays_until_escape(self):
        r = 22050
        stereo = [ww.tone(441, 1.0, r), ww.tone(662, 1.0, r)]
        mono16 = ww.pcm(ww.tone(441, 1.0, r), 16)
        voc_rate = ww.voc_block_8bit_rate(r)
        cases = [
            # name, bytes, sample rate, (left Hz, right Hz) in the file
            ("canonical8.wav",
             ww.canonical(ww.pcm(ww.tone(441, 1.0, 11025), 8), 11025, 1, 8),
             11025, (441, 441)),
            ("stereo16.wav", ww.canonical(ww.pcm(stereo, 16), r, 2, 16),
             r, (441, 662)),
            ("stereo8.wav", ww.canonical(ww.pcm(stereo, 8), r, 2, 8),
             r, (441, 662)),
            ("list.wav", ww.wav(mono16, ww.fmt_body(1, r, 16),
                                [ww.list_chunk()]), r, (441, 441)),
            ("fact.wav", ww.wav(mono16, ww.fmt_body(1, r, 16),
                                [ww.fact_chunk(len(mono16) // 2)]),
             r, (441, 441)),
            ("block1.voc",
             ww.voc([ww.voc_block_8bit(ww.pcm(ww.tone(441, 1.0, voc_rate), 8), r)]),
             voc_rate, (441, 441)),
            # Allegro loads a VOC file's first block only.
            ("two_blocks.voc",
             ww.voc([ww.voc_block(mono16, r, 16),
                     ww.voc_block(ww.pcm(ww.tone(662, 1.0, r), 16), r, 16)],
                    0x0114), r, (441, 441)),
        ]
        for name, blob, rate, tones in cases:
            with self.subTest(file=name):
                if name.endswith(".wav"):
                    self.assertLessEqual(ww.u32_at(blob, 40), THRESHOLD)
                home = self.sound_home()
                child = self.start_playing(self.write(name, blob), home)
                ok = wait_capture(home, 2.5, END_TIMEOUT, child)
                self.assertTrue(ok and child.running(), "stopped early")
                self.end_with_escape(child)
                s = home.samples()
                start = (analysis.sound_start(s) or 0) + 0.1
                for channel, hz in enumerate(tones):
                    self.assert_pitch(s, start, start + 1.5,
                                      mixer_pitch(hz, rate, rate), name, channel)


class SampleReportTest(SoundTestCase):

    def test_no_sound_device_gives_the_install_report(self):
        blob = ww.canonical(ww.pcm(ww.tone(441, 0.5, 22050), 8), 22050, 1, 8)
        home = self.sound_home(device="missing")
        child = self.start_quib(self.write("x.wav", blob), home=home)
        self.assert_waits_then_key_ends(child, b" ", code=1)
        self.assert_output(child, INSTALL_REPORT)
        self.assert_terminal_restored(child)

    def test_file_that_cannot_be_loaded_gives_the_load_report(self):
        r = 22050
        tone8 = ww.pcm(ww.tone(441, 0.1, r), 8)
        subprocess.run(["sox", "-n", "-e", "ms-adpcm", "-c", "1", "-r", str(r),
                        self.path("adpcm.wav"), "synth", "0.1", "sine", "441"],
                       check=True, stderr=subprocess.DEVNULL)
        with open(self.path("adpcm.wav"), "rb") as f:
            adpcm = f.read()
        cases = [
            # Fewer data bytes than the header states.
            ("short.wav", ww.canonical(tone8[:500], r, 1, 8, stated=1000)),
            # A codec, and more channels than the conversion takes.
            ("adpcm.wav", adpcm),
            ("nine.wav", ww.canonical(ww.pcm([ww.tone(441, 0.1, r)] * 9, 16),
                                      r, 9, 16)),
            ("zeros.wav", bytes(64)),
            # A VOC file is never streamed, whatever offset 40 holds.
            ("words.voc", b"These words are not a Creative Voice File. " * 3),
            ("stereo.voc", ww.voc([ww.voc_block(tone8 * 2, r, 8, channels=2)])),
        ]
        for name, blob in cases:
            with self.subTest(file=name):
                if name.endswith(".wav"):
                    self.assertLessEqual(ww.data_length(blob), THRESHOLD)
                home = self.sound_home()
                child = self.start_quib(self.write(name, blob), home=home)
                self.assert_waits_then_key_ends(child, b"\r", code=1)
                self.assert_output(child, load_report(name))
                self.assert_terminal_restored(child)
                self.assertTrue(analysis.is_silent(home.samples()))


if __name__ == "__main__":
    main()
