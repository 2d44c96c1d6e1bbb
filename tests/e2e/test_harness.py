"""Self-tests of the end-to-end harness, on programs other than the player.

The player's tests trust these pieces: a capture really records what an
ALSA program plays into "default" (aplay stands in for Allegro), the
missing device really fails, the pacer plays in real time, the analysis
finds the pitches and onsets it is given, the pty is a controlling
terminal that delivers Ctrl-C, a hung program is killed, and the MIDI
writer writes the bytes of the standard.
"""

import math
import os
import signal
import struct
import subprocess
import sys
import time
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, process  # noqa: E402
from quibtest.case import QuibTestCase, main  # noqa: E402
from quibtest.keys import CTRL_C  # noqa: E402
from quibtest.process import ProgramHung, child_env  # noqa: E402
import midi_writer  # noqa: E402  (on sys.path through quibtest)

APLAY = "/usr/bin/aplay"


def write_tone_wav(path, seconds, left_hz, right_hz=None, rate=44100,
                   amplitude=0.5, silence_before=0.0):
    """A 16-bit WAV: a sine per channel (mono when right_hz is None)."""
    channels = 1 if right_hz is None else 2
    n = int(seconds * rate)
    t = np.arange(n) / rate
    cols = [np.sin(2 * math.pi * left_hz * t)]
    if right_hz is not None:
        cols.append(np.sin(2 * math.pi * right_hz * t))
    data = np.stack(cols, axis=1) * amplitude
    lead = np.zeros((int(silence_before * rate), channels))
    data = np.concatenate([lead, data])
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((data * 32767).astype("<i2").tobytes())


class CaptureTest(QuibTestCase):
    """What an ALSA program plays into "default" lands in the capture."""

    def aplay(self, home, wav, timeout=30):
        env = child_env(home.env())
        return subprocess.run([APLAY, "-q", wav], env=env, timeout=timeout,
                              capture_output=True)

    def test_stereo_tone_is_captured_per_channel(self):
        wav = self.path("tone.wav")
        write_tone_wav(wav, 1.0, 440.0, 660.0, silence_before=0.25)
        for fmt in ("raw", "wav"):
            with self.subTest(fmt=fmt):
                home = self.sound_home(fmt=fmt)
                result = self.aplay(home, wav)
                self.assertEqual(result.returncode, 0, result.stderr)
                s = home.samples()
                self.assertGreaterEqual(analysis.duration(s), 1.25)
                self.assertAlmostEqual(
                    analysis.dominant_frequency(s, 0.5, 0.5, channel=0),
                    440.0, delta=1.0)
                self.assertAlmostEqual(
                    analysis.dominant_frequency(s, 0.5, 0.5, channel=1),
                    660.0, delta=1.0)
                self.assertAlmostEqual(analysis.rms(s, 0.5, 0.5, 0),
                                       0.5 / math.sqrt(2), delta=0.01)
                self.assertAlmostEqual(analysis.sound_start(s), 0.25,
                                       delta=0.01)

    def test_plug_converts_rate_and_channels(self):
        # Mono 22050 Hz in: the capture is still 44.1 kHz stereo.
        wav = self.path("mono.wav")
        write_tone_wav(wav, 1.0, 1000.0, rate=22050)
        home = self.sound_home()
        result = self.aplay(home, wav)
        self.assertEqual(result.returncode, 0, result.stderr)
        s = home.samples()
        # aplay pads its last period with silence.
        self.assertGreaterEqual(analysis.duration(s), 1.0)
        self.assertLess(analysis.duration(s), 1.3)
        for ch in (0, 1):
            self.assertAlmostEqual(
                analysis.dominant_frequency(s, 0.2, 0.5, channel=ch),
                1000.0, delta=1.0)

    def test_missing_device_fails_to_open(self):
        wav = self.path("tone.wav")
        write_tone_wav(wav, 0.2, 440.0)
        home = self.sound_home(device="missing")
        result = self.aplay(home, wav)
        self.assertNotEqual(result.returncode, 0)
        self.assertFalse(os.path.exists(home.capture))

    def test_pacer_plays_in_real_time(self):
        seconds = 2.0
        wav = self.path("tone.wav")
        write_tone_wav(wav, seconds, 440.0, 550.0)
        home = self.sound_home(paced=True)
        started = time.monotonic()
        result = self.aplay(home, wav)
        wall = time.monotonic() - started
        home.finish()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(home.pacer.pipe_size, 4096)
        ratio = home.pacer.ratio()
        sys.stderr.write("\npacer: %.3fx real time over %.2f s wall "
                         "(%.2f s audio)\n" % (ratio, wall,
                                               home.pacer.total / 176400))
        # The pacer only holds the producer back: it must never let audio
        # through faster than real time (unpaced, the null device runs at
        # about twice that). A producer starved of CPU on a loaded machine
        # may fall behind, so there is no lower bound beyond "it played".
        self.assertLessEqual(ratio, 1.03)
        self.assertGreater(wall, seconds * 0.97)
        s = home.samples()
        self.assertGreaterEqual(analysis.duration(s), seconds)
        self.assertAlmostEqual(
            analysis.dominant_frequency(s, 1.0, 0.5, channel=1), 550.0,
            delta=1.0)
        # The log maps wall time to audio: half-way, about half had come.
        mid = home.pacer.first_time + seconds / 2
        self.assertAlmostEqual(home.pacer.audio_at(mid), seconds / 2,
                               delta=0.15)


    def test_pacer_tells_how_long_a_writer_kept_it_waiting(self):
        # A writer that keeps the FIFO full, stops for 0.2 s, and goes on.
        home = self.sound_home(paced=True)
        second = bytes(176400)
        with open(home.env()["QUIBTEST_CAPTURE"], "wb", buffering=0) as fifo:
            fifo.write(second)
            paused = time.monotonic()
            time.sleep(0.2)
            fifo.write(second)
        done = time.monotonic()
        home.finish()
        self.assertLess(home.pacer.longest_wait(home.pacer.first_time, paused), 0.05)
        self.assertAlmostEqual(home.pacer.longest_wait(paused, done), 0.2 - 0.023,
                               delta=0.03)


class AnalysisTest(QuibTestCase):
    """The analysis finds what synthetic signals contain."""

    RATE = 44100

    def tone(self, hz, seconds, amplitude=0.3):
        t = np.arange(int(seconds * self.RATE)) / self.RATE
        x = amplitude * np.sin(2 * math.pi * hz * t)
        return np.stack([x, x], axis=1)

    def test_dominant_frequency_within_a_hertz_over_half_a_second(self):
        for hz in (55.0, 261.63, 440.0, 997.3, 4186.0):
            with self.subTest(hz=hz):
                f = analysis.dominant_frequency(self.tone(hz, 0.5))
                self.assertAlmostEqual(f, hz, delta=0.2)

    def test_silence_has_no_pitch_and_no_onset(self):
        quiet = np.zeros((self.RATE, 2))
        self.assertIsNone(analysis.dominant_frequency(quiet))
        self.assertTrue(analysis.is_silent(quiet))
        self.assertIsNone(analysis.sound_start(quiet))
        self.assertIsNone(analysis.sound_end(quiet))

    def test_note_sequence_and_onset(self):
        gap = np.zeros((int(0.3 * self.RATE), 2))
        hz = [440.0, 554.37, 659.26, 783.99]
        s = np.concatenate([gap] + [self.tone(f, 0.5) for f in hz] + [gap])
        self.assertAlmostEqual(analysis.sound_start(s), 0.3, delta=0.006)
        self.assertAlmostEqual(analysis.sound_end(s), 2.3, delta=0.006)
        notes = analysis.note_sequence(s)
        self.assertEqual(len(notes), 4, notes)
        for note, f in zip(notes, hz):
            self.assertTrue(analysis.matches_pitch(note.freq, f, 10), note)
        self.assertAlmostEqual(notes[0].start, 0.3, delta=0.05)
        self.assertAlmostEqual(notes[3].end, 2.3, delta=0.05)

    def test_tone_breaks_finds_each_kind_of_dropout(self):
        # A steady tone 10 1/3 cycles to 1024 frames, broken at 1 s the
        # ways an underrun breaks it; 8-bit steps and -40 dB of noise are
        # no break, nor is a stale block of whole cycles (3072 frames).
        hz = self.RATE * (10 + 1 / 3.0) / 1024
        x = self.tone(hz, 3.0, 0.5)[:, 0]
        at = self.RATE
        silenced = x.copy()
        silenced[at:at + 132] = 0.0
        noise = np.random.default_rng(1).normal(0.0, 0.01, len(x))
        cases = [
            ("clean", x, False),
            ("3 ms cut to silence", silenced, True),
            ("a silent period inserted", np.concatenate([x[:at], np.zeros(1024), x[at:]]), True),
            ("a stale buffer of 4096 frames", np.concatenate([x[:at], x[at - 4096:]]), True),
            ("a period skipped", np.concatenate([x[:at], x[at + 1024:]]), True),
            ("256 frames skipped", np.concatenate([x[:at], x[at + 256:]]), True),
            ("8-bit", np.round(x * 127) / 127, False),
            ("noise at -40 dB", x + noise, False),
            ("whole cycles repeated", np.concatenate([x[:at], x[at - 3072:]]), False),
        ]
        for label, signal, broken in cases:
            with self.subTest(label):
                found = analysis.tone_breaks(np.stack([signal, signal], axis=1), hz)
                self.assertEqual(bool(found), broken, found)
                for b in found:
                    self.assertAlmostEqual(b.time, 1.0, delta=0.003, msg=found)


class PtyTest(QuibTestCase):
    """The pty is the program's controlling terminal, in cooked mode."""

    def sh(self, script, **kwargs):
        return self.start(["/bin/sh", "-c", script], **kwargs)

    def test_controlling_terminal_and_onlcr(self):
        child = self.sh("test -t 0 && test -t 1 && exec 3</dev/tty && "
                        "echo ok; echo err >&2")
        self.assert_exit(child, 0)
        self.assertEqual(child.output, b"ok\r\n")
        self.assertEqual(child.stderr, b"err\n")
        self.assert_terminal_restored(child)

    def test_typed_line_and_ctrl_c(self):
        child = self.sh("read line; echo \"got $line\"; exec sleep 30")
        child.type(b"abc\r")
        self.assertTrue(child.wait_output(b"got abc\r\n", 5), child.output)
        child.type(CTRL_C)
        status = self.assert_exit(child, signal=signal.SIGINT)
        self.assertEqual(status.shell_status, 130)

    def test_changed_settings_are_seen(self):
        child = self.sh("stty raw -echo; echo done")
        self.assert_exit(child, 0)
        self.assertTrue(process.in_key_mode(child.termios()))
        self.assertNotEqual(child.termios(), child.termios_before)

    def test_hung_program_is_killed(self):
        child = self.sh("exec sleep 30")
        started = time.monotonic()
        with self.assertRaises(ProgramHung):
            child.wait(0.5)
        self.assertLess(time.monotonic() - started, 5)
        self.assertFalse(child.running())

    def test_piped_stdin_from_dev_null_and_pipe(self):
        child = self.start(["/bin/sh", "-c", "test -t 0 || cat; echo end"],
                           tty=False)
        self.assert_exit(child, 0)
        self.assertEqual(child.output, b"end\n")
        child = self.start(["/bin/cat"], tty=False, stdin="pipe")
        child.type(b"one\n")
        self.assertTrue(child.wait_output(b"one\n", 5))
        child.close_stdin()
        self.assert_exit(child, 0)


class MidiWriterTest(QuibTestCase):
    """The MIDI writer's bytes, checked against the standard by hand."""

    def test_one_note_file_bytes(self):
        path = self.path("one.mid")
        midi_writer.write_notes(path, [(0, 1, 60, 100)], bpm=120, program=5,
                                channel=2)
        track = bytes.fromhex(
            "00 FF 51 03 07 A1 20"      # tempo 500000 us a beat
            "00 C2 05"                  # program 5 on channel 2
            "00 92 3C 64"               # note on C4 velocity 100
            "83 60 82 3C 40"            # 480 ticks later: note off
            "00 FF 2F 00")              # end of track
        expected = (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) +
                    b"MTrk" + struct.pack(">I", len(track)) + track)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), expected)

    def test_variable_length_quantities(self):
        table = [(0, "00"), (0x7F, "7F"), (0x80, "81 00"), (0x2000, "C0 00"),
                 (0x3FFF, "FF 7F"), (0x200000, "81 80 80 00"),
                 (0x0FFFFFFF, "FF FF FF 7F")]
        for value, hexa in table:
            self.assertEqual(midi_writer.vlq(value), bytes.fromhex(hexa))

    def test_format_1_and_note_order(self):
        # Touching notes: the off of one comes before the on of the next.
        events = midi_writer.note_events([(0, 1, 60, 90), (1, 1, 62, 90)])
        self.assertEqual([e for _, e in events],
                         [bytes.fromhex(h) for h in
                          ("90 3C 5A", "80 3C 40", "90 3E 5A", "80 3E 40")])
        data = midi_writer.midi_bytes([[(0, midi_writer.tempo(100))], events])
        self.assertEqual(data[8:12], struct.pack(">HH", 1, 2))
        self.assertEqual(data.count(b"MTrk"), 2)


if __name__ == "__main__":
    main()
