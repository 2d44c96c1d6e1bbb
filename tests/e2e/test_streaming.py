"""WAV files streamed from disk, heard through the capture: a stated data
length above 1,499,999 bytes streams once and ends by itself with its
last sound whole; the four PCM layouts come out at the right pitch, level
and channel; the keys act on the stream's voice; and the streams that
real files make (truncated downloads, an 18-byte fmt chunk, a header
shorter than 44 bytes, codecs the stream cannot play, no sound device,
rates the mixer cannot take) end or report instead of running for hours,
playing noise or crashing.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, keys, paths  # noqa: E402
from quibtest.case import main, END_TIMEOUT  # noqa: E402
from quibtest.samples import (  # noqa: E402
    UNBOUND_KEYS, KeyRun, SoundTestCase, balance, eleven_key_steps,
    mixer_pitch, purity, tone_spans, wait_capture)
import wav_writer as ww  # noqa: E402  (on sys.path through quibtest)

THRESHOLD = 1499999
STREAM_LENGTH = 1600000   # a data length that streams

# How long a stream that ends by itself may take beyond its sound, in
# wall seconds: start-up, two buffers of flush, slow sanitizer builds.
END_SLACK = 20.0


def format_report(channels, bits):
    """The report of a header whose format the stream cannot play."""
    return ("error:\n"
            "(quib_sample) (channels != 1 && channels != 2) || "
            "(bits != 8 && bits != 16)\n"
            "channels : %d\n"
            "bits : %d\n" % (channels, bits))


class StreamTestCase(SoundTestCase):

    def assert_ends_by_itself(self, child, audio_seconds):
        """Ends with status 0, no key typed, nothing printed."""
        self.assert_exit(child, 0, timeout=audio_seconds + END_SLACK)
        self.assertEqual(child.output, b"")
        self.assert_terminal_restored(child)


class StreamOnceTest(StreamTestCase):
    """A stream plays its data once, to the end, and ends by itself."""

    A, B, C = 600.0, 420.0, 900.0

    def marked(self, rate, length):
        """length bytes of 16-bit stereo at rate: tone A 0.4 s, tone B,
        0.2 s of silence, then tone C for exactly the last 0.1 s."""
        frames = length // 4
        a, gap, c = int(0.4 * rate), int(0.2 * rate), int(0.1 * rate)
        signal = ww.tones([(self.A, a / float(rate)),
                           (self.B, (frames - a - gap - c) / float(rate)),
                           (None, gap / float(rate)), (self.C, c / float(rate))],
                          rate)
        data = ww.pcm([signal, signal], 16)
        self.assertEqual(len(data), length)
        return ww.canonical(data, rate, 2, 16)

    def assert_heard_once_to_the_end(self, s, seconds):
        # A, B, and no A again (C, 0.1 s, may be too short for a note).
        notes = analysis.note_sequence(s)
        heard = [(round(n.freq), round(n.start, 2)) for n in notes]
        self.assertIn(len(notes), (2, 3), "once, A B C: %s" % heard)
        for note, hz in zip(notes, (self.A, self.B, self.C)):
            self.assertTrue(analysis.matches_pitch(note.freq, hz), heard)
        # The last 0.1 s is all there, and silence follows it: the flush
        # is silent, not the lowest level (a click).
        spans = tone_spans(s, self.C)
        self.assertEqual(len(spans), 1, spans)
        start, end = spans[0]
        self.assertAlmostEqual(end - start, 0.1, delta=0.002,
                               msg="last tone %.4f s long" % (end - start))
        self.assertTrue(analysis.is_silent(s, end + 0.005))
        # No more than the data, the flush and the device's start and end.
        self.assertLess(analysis.duration(s), seconds + 1.0)

    def test_data_length_of_1500000_streams_once_and_ends_by_itself(self):
        rate = 44100
        home = self.sound_home()
        child = self.start_playing(
            self.write("edge.wav", self.marked(rate, 1500000)), home)
        self.assert_ends_by_itself(child, 1500000 / 4.0 / rate)
        self.assertEqual(child.leftover_input(), b"")
        self.assert_heard_once_to_the_end(home.samples(), 1500000 / 4.0 / rate)

    def test_last_buffer_is_heard_whole(self):
        # Recorded in real time, as a sound card plays: stopping the
        # stream as soon as the flush is handed over loses up to the last
        # output period (23 ms) there, how much depends on the moment.
        # Each file's data fills its last buffer to the end (a whole
        # number of 16384-byte buffers, the header stating more), so no
        # zero bytes after it hide a loss; six runs at 96 kHz.
        rate = 96000
        for buffers in range(24, 30):
            with self.subTest(buffers=buffers):
                length = buffers * 16384
                blob = self.marked(rate, length)
                blob = blob[:40] + ww.u32(STREAM_LENGTH) + blob[44:]
                home = self.sound_home(paced=True)
                child = self.start_playing(
                    self.write("whole%d.wav" % buffers, blob), home)
                self.assert_ends_by_itself(child, length / 4.0 / rate)
                home.finish()
                self.assert_heard_once_to_the_end(home.samples(),
                                                  length / 4.0 / rate)


class StreamFormatsTest(StreamTestCase):

    def test_each_pcm_layout_streams_at_its_pitch_level_and_channel(self):
        cases = [  # bits, channels, rate
            (8, 1, 22050), (8, 2, 22050), (16, 1, 22050), (16, 2, 44100)]
        levels = {}
        for bits, channels, rate in cases:
            with self.subTest(bits=bits, channels=channels):
                seconds = STREAM_LENGTH / float(rate * channels * bits // 8)
                tones = (441.0, 441.0) if channels == 1 else (441.0, 662.0)
                signal = [ww.tone(hz, seconds, rate) for hz in tones[:channels]]
                blob = ww.canonical(ww.pcm(signal, bits), rate, channels, bits)
                self.assertEqual(ww.u32_at(blob, 40), STREAM_LENGTH)
                home = self.sound_home()
                name = "s%d_%d.wav" % (bits, channels)
                child = self.start_playing(self.write(name, blob), home)
                self.assertTrue(wait_capture(home, 2.5, END_TIMEOUT, child))
                self.end_with_escape(child)
                s = home.samples()
                start = analysis.sound_start(s) + 0.2
                end = start + 1.5
                for channel, hz in enumerate(tones):
                    what = "%s channel %d" % (name, channel)
                    self.assert_pitch(s, start, end, mixer_pitch(hz, rate, rate),
                                      what, channel)
                    clean = purity(s, hz, start, end, channel)
                    self.assertGreater(clean, 0.97, "%s: purity %.3f" % (what, clean))
                    levels[(name, channel)] = analysis.rms(s, start, 1.5, channel)
        # Every layout and channel at the same loudness.
        self.assertEqual(len(levels), 8)
        self.assertLess(max(levels.values()), 1.05 * min(levels.values()),
                        levels)


class StreamKeysTest(StreamTestCase):
    """The keys act on the stream's voice, in hertz: a 441 Hz tone of
    8-bit mono at 22050 Hz."""

    RATE, TONE = 22050, 441.0

    def start_stream(self, home):
        seconds = STREAM_LENGTH / float(self.RATE)
        blob = ww.canonical(ww.pcm(ww.tone(self.TONE, seconds, self.RATE), 8),
                            self.RATE, 1, 8)
        return self.start_playing(self.write("long.wav", blob), home)

    def test_keys_change_the_streams_pitch_and_pan(self):
        home = self.sound_home()
        child = self.start_stream(home)
        run = KeyRun(self, child, home)
        r = self.RATE
        steps = eleven_key_steps(r, 40, 80, left_mode="application") + [
            ("unbound", b"".join(UNBOUND_KEYS), (160, r))]
        state = run.press_steps(steps, (128, r))
        self.assertTrue(child.running(), "an unbound key ended streaming")
        escape = run.press("Escape", keys.ESC, settle=0)
        self.assert_exit(child, 0)
        self.assertEqual(child.output, b"")
        self.assert_terminal_restored(child)
        s = home.samples()
        for (label, start, end), (pan, hz) in zip(run.steps(s), state):
            self.assert_pitch(s, start, end, mixer_pitch(self.TONE, r, hz), label)
            got = balance(s, start, end)
            msg = "%s: left/right %.3f over %.2f-%.2f s" % (label, got, start, end)
            if pan in (0, 255):
                quiet = 1 if pan == 0 else 0
                self.assertTrue(analysis.is_silent(s, start, end - start, quiet), msg)
            else:
                self.assertAlmostEqual(got, (256.0 - pan) / pan,
                                       delta=0.1 * (256.0 - pan) / pan, msg=msg)
        # Escape: the buffer being filled and the two queued play out, no more.
        last_tone_end = tone_spans(s, self.TONE)[-1][1]
        self.assertLess(last_tone_end - escape, 0.6)

    def test_high_rates_do_not_crash_the_mixer(self):
        # A header rate of 393,216 Hz: Page Up asks for 524,288 Hz, where
        # the mixer fails; a header rate of 600,000 Hz asks for more at
        # the start.  Both play on, and end with Escape or by themselves.
        # (Past about 350 kHz the voice runs through both stream buffers
        # within one mixer period, so the pitch is only roughly right.)
        rate = 393216
        blob = ww.canonical(ww.pcm(ww.tone(2000.0, STREAM_LENGTH / float(rate),
                                           rate), 8), rate, 1, 8)
        home = self.sound_home()
        child = self.start_playing(self.write("fast.wav", blob), home)
        run = KeyRun(self, child, home, settle=0.5)
        self.assertEqual(rate + rate // 3, 1 << 19)
        run.press("PgUp Up x20", keys.key("PgUp") + keys.key("Up") * 20)
        run.press("Home", keys.key("Home"))
        self.end_with_escape(child)
        s = home.samples()
        steps = run.steps(s)
        pitches = []
        for label, start, end in steps:
            self.assertFalse(analysis.is_silent(s, start, end - start), label)
            pitches.append(analysis.dominant_frequency(s, start, end - start))
        self.assertTrue(analysis.matches_pitch(pitches[0], 2000.0, 50), pitches)
        self.assertGreater(pitches[1], pitches[0] * 1.15, pitches)
        self.assertTrue(analysis.matches_pitch(pitches[2], pitches[0], 25), pitches)

        rate = 600000
        seconds = STREAM_LENGTH / float(rate)
        blob = ww.canonical(ww.pcm(ww.tone(3000.0, seconds, rate), 8), rate, 1, 8)
        home = self.sound_home()
        child = self.start_playing(self.write("faster.wav", blob), home)
        self.assert_ends_by_itself(child, seconds * 2)
        self.assertFalse(analysis.is_silent(home.samples()))


class StreamEndOfFileTest(StreamTestCase):
    """Streams whose header states more data than the file holds end at
    the file's end, and what was there is heard."""

    def test_streams_stop_where_the_data_ends(self):
        r = 22050
        tone16 = ww.pcm(ww.tone(441.0, 1.0, r), 16)
        tone8 = ww.pcm(ww.tone(441.0, 1.0, r), 8)
        cases = [
            # name, bytes, seconds of sound in it
            ("truncated.wav", ww.canonical(tone8, r, 1, 8, stated=10 ** 7), 1.0),
            ("truncated16.wav", ww.canonical(tone16, r, 1, 16, stated=10 ** 7),
             1.0),
            # The chunk walk finds the data after an 18-byte fmt chunk.
            ("fmt18.wav", ww.wav(tone16, ww.fmt_body(1, r, 16, extra=b""),
                                 data_size=10 ** 7), 1.0),
            ("header40.wav", ww.short_header(40, r, 1, 8), 0.0),
        ]
        for name, blob, seconds in cases:
            with self.subTest(file=name):
                home = self.sound_home()
                child = self.start_playing(self.write(name, blob), home)
                self.assert_ends_by_itself(child, seconds)
                s = home.samples()
                # No more than the data, two flush buffers and the
                # device's start and end.
                self.assertLess(analysis.duration(s), seconds + 1.0)
                if not seconds:
                    self.assertTrue(analysis.is_silent(s))
                    continue
                spans = tone_spans(s, 441.0)
                self.assertEqual(len(spans), 1, spans)
                start, end = spans[0]
                self.assertAlmostEqual(end - start, seconds, delta=0.002)
                self.assert_pitch(s, start + 0.1, end - 0.1, 441.0, name)
                self.assertTrue(analysis.is_silent(s, end + 0.005),
                                "%s: sound after the data" % name)

class StreamTroubleTest(StreamTestCase):

    def test_formats_the_stream_cannot_play_are_reported(self):
        r = 22050
        subprocess.run(["sox", "-n", "-e", "ms-adpcm", "-c", "1", "-r", str(r),
                        self.path("adpcm.wav"), "synth", "1", "sine", "441"],
                       check=True, stderr=subprocess.DEVNULL)
        with open(self.path("adpcm.wav"), "rb") as f:
            sox_adpcm = bytearray(f.read())
        # A download cut short: the data chunk states more than is there.
        at = sox_adpcm.index(b"data") + 4
        sox_adpcm[at:at + 4] = ww.u32(STREAM_LENGTH)
        tone16 = ww.pcm(ww.tone(441.0, 0.5, r), 16)
        cases = [
            # name, bytes, channels and bits of the fmt chunk
            ("adpcm.wav", bytes(sox_adpcm), 1, 4),
            ("adpcm2.wav", ww.wav(bytes(1024 * 8), ww.adpcm_fmt(2, r, 1024),
                                  [ww.fact_chunk(8 * 1012)],
                                  data_size=STREAM_LENGTH), 2, 4),
            ("nine.wav", ww.canonical(tone16 * 9, r, 9, 16,
                                      stated=STREAM_LENGTH), 9, 16),
            # Offset 34 is past the end: the bits read as all ones.
            ("header30.wav", ww.short_header(30, r, 1, 16), 1, 65535),
        ]
        for name, blob, channels, bits in cases:
            with self.subTest(file=name):
                home = self.sound_home()
                child = self.start_quib(self.write(name, blob), home=home)
                self.assert_waits_then_key_ends(child, b"\r", code=1)
                self.assert_output(child, format_report(channels, bits))
                self.assert_terminal_restored(child)
                self.assertTrue(analysis.is_silent(home.samples()))

    def test_without_a_sound_device_streaming_ends_by_itself(self):
        # No ALSA device and no patches to find: Allegro installs its
        # silent driver, whose stream hands out two buffers and no more.
        # A copy of the player with an allegro.cfg of its own, naming no
        # patches, gets there.
        bindir = self.path("bin")
        os.makedirs(bindir)
        quib = shutil.copy(paths.quib(), bindir)
        with open(os.path.join(bindir, "allegro.cfg"), "w") as f:
            f.write("[sound]\n")
        r = 22050
        seconds = STREAM_LENGTH / float(r)
        stream = self.write("long.wav", ww.canonical(
            ww.pcm(ww.tone(441.0, seconds, r), 8), r, 1, 8))
        home = self.sound_home(device="missing")
        child = self.start([quib, stream], home=home)
        self.assertTrue(child.wait_key_mode(END_TIMEOUT))
        self.assert_exit(child, 0, timeout=END_SLACK)
        self.assertEqual(child.output, b"")
        self.assert_terminal_restored(child)
        self.assertLess(child.ended - child.started, seconds / 4,
                        "waited as long as the sound would play")
        # From memory it loops silently until Escape, as with a device.
        memory = self.write("short.wav", ww.canonical(
            ww.pcm(ww.tone(441.0, 0.5, r), 8), r, 1, 8))
        child = self.start([quib, memory], home=home)
        self.assertTrue(child.wait_key_mode(END_TIMEOUT))
        self.assertTrue(child.alive_after(1.0), "ended without a key")
        self.end_with_escape(child)


if __name__ == "__main__":
    main()
