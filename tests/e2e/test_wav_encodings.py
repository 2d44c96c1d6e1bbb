"""WAV files as today's tools write them, heard through the capture: every
PCM depth, floats, A-law and mu-law, the extensible form and 1 to 8
channels, in memory and streamed, at rates from 8 kHz to 384 kHz.  Each
channel of a file carries a tone of its own, so the capture shows where
every channel went and at what level (the documented downmix weights,
against the file's own level, which is what aplay plays).  The keys work
on a converted sound in memory and on a hi-res stream; a sound at the
centre or panned hard keeps its level and nothing clips.  A 1 GB file
with a LIST chunk before its data streams in little memory and plays
once; truncated and shrinking files end where their data ends.
"""

import os
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, keys, paths  # noqa: E402
from quibtest.case import main, END_TIMEOUT  # noqa: E402
from quibtest.process import sanitizer_built  # noqa: E402
from quibtest.samples import (  # noqa: E402
    KeyRun, SoundTestCase, capture_seconds, eleven_key_steps,
    mixer_pitch, purity, tone_spans, wait_capture)
import wav_writer as ww  # noqa: E402  (on sys.path through quibtest)

THRESHOLD = 1499999
STREAMED = 1600000           # data bytes of a streamed row, at least
AMP = 0.3                    # each channel's tone, full scale 1.0
TONES = (350.0, 450.0, 550.0, 650.0, 750.0, 850.0, 950.0, 1050.0)
END_SLACK = 20.0

# The downmix weights README documents: each speaker's share of the left
# and the right side, each side then divided by the sum of its weights.
C = 0.70710678
SPEAKERS = {"FL": (1, 0), "FR": (0, 1), "FC": (C, C), "LFE": (0, 0),
            "BL": (C, 0), "BR": (0, C), "SL": (C, 0), "SR": (0, C),
            "BC": (C, C)}
LAYOUTS = {3: "FL FR FC", 4: "FL FR BL BR", 5: "FL FR FC BL BR",
           6: "FL FR FC LFE BL BR", 7: "FL FR FC LFE BC SL SR",
           8: "FL FR FC LFE BL BR SL SR"}


def weights(channels):
    """[(left, right)] of each input channel in the output."""
    if channels == 1:
        return [(1.0, 1.0)]
    if channels == 2:
        return [(1.0, 0.0), (0.0, 1.0)]
    raw = [SPEAKERS[s] for s in LAYOUTS[channels].split()]
    sums = [sum(w[side] for w in raw) for side in (0, 1)]
    return [(l / sums[0], r / sums[1]) for l, r in raw]


def tone_level(s, start, length, channel, hz):
    """Amplitude (full scale 1.0) of the tone near hz in a window: the
    energy within 3% of hz of a Hann-windowed spectrum."""
    x = analysis.segment(s, start, length, channel)
    w = np.hanning(len(x))
    spectrum = np.abs(np.fft.rfft(x * w)) ** 2
    f = np.fft.rfftfreq(len(x), 1.0 / analysis.RATE)
    band = (f >= hz * 0.97) & (f <= hz * 1.03)
    return float(np.sqrt(4 * spectrum[band].sum() / (len(x) * (w ** 2).sum())))


def db(a, b):
    return 20 * np.log10(max(a, 1e-9) / b)


def sox_encode(src, dst, *args):
    subprocess.run(["sox", src] + list(args) + [dst], check=True,
                   stderr=subprocess.DEVNULL)


class EncodingTestCase(SoundTestCase):

    def make(self, name, encoding, channels, rate, seconds):
        """Writes a file of encoding with one tone per channel; returns
        its name.  Encodings: pcm8/16/24/32 (plain fmt chunk, extensible
        when more than two channels, as sox writes them), ext16/ext24
        (extensible with a LIST chunk first), float32 (18-byte fmt and a
        fact chunk), float64 (extensible), alaw/mulaw (written by sox)."""
        signal = [ww.tone(TONES[c], seconds, rate, AMP)
                  for c in range(channels)]
        frames = len(signal[0])
        if encoding.startswith("pcm"):
            bits = int(encoding[3:])
            fmt = (ww.fmt_body(channels, rate, bits) if channels <= 2
                   else ww.extensible_fmt(channels, rate, bits))
            blob = ww.wav(ww.pcm(signal, bits), fmt)
        elif encoding.startswith("ext"):
            bits = int(encoding[3:])
            blob = ww.wav(ww.pcm(signal, bits),
                          ww.extensible_fmt(channels, rate, bits),
                          [ww.list_chunk()])
        elif encoding == "float32":
            blob = ww.wav(ww.floats(signal, 32),
                          ww.fmt_body(channels, rate, 32, ww.IEEE_FLOAT, b""),
                          [ww.fact_chunk(frames)])
        elif encoding == "float64":
            blob = ww.wav(ww.floats(signal, 64),
                          ww.extensible_fmt(channels, rate, 64, ww.IEEE_FLOAT))
        else:
            src = self.write("src-" + name, ww.wav(
                ww.floats(signal, 32),
                ww.fmt_body(channels, rate, 32, ww.IEEE_FLOAT, b"")))
            sox_encode(self.path(src), self.path(name), "-e",
                       {"alaw": "a-law", "mulaw": "u-law"}[encoding])
            return name
        return self.write(name, blob)

    def play_row(self, name, streamed):
        """Plays name for 2.5 s of capture, then Escape; the samples."""
        home = self.sound_home()
        child = self.start_playing(name, home)
        ok = wait_capture(home, 2.5, END_TIMEOUT * 2, child)
        self.assertTrue(ok and child.running(), "%s stopped early: %s" % (
            name, "" if child.running() else child.wait(1)))
        self.end_with_escape(child)
        return home.samples()

    def assert_levels(self, s, start, length, channels, rate, what):
        """Every channel's tone is in each side at its weight's level
        (within 0.5 dB), and absent (40 dB down) where its weight is 0."""
        for c, (wl, wr) in enumerate(weights(channels)):
            if channels > 2 and wl == wr == 0:
                continue   # LFE: not heard, and its tone may sit near another's
            hz = mixer_pitch(TONES[c], rate, rate)
            for side, w in ((0, wl), (1, wr)):
                got = tone_level(s, start, length, side, hz)
                msg = "%s: channel %d (%.0f Hz) in side %d: %.4f, want %.4f" % (
                    what, c, hz, side, got, AMP * w)
                if w:
                    self.assertLess(abs(db(got, AMP * w)), 0.5, msg)
                else:
                    self.assertLess(got, AMP * 0.01, msg)


class EncodingTableTest(EncodingTestCase):
    """The table: encodings x {in memory, streamed} x channels and rates."""

    # name, encoding, channels, rate, streamed
    ROWS = [
        ("m-pcm24-1-48k.wav", "pcm24", 1, 48000, False),
        ("m-pcm32-2-22k.wav", "pcm32", 2, 22050, False),
        ("m-float32-2-44k.wav", "float32", 2, 44100, False),
        ("m-float64-1-8k.wav", "float64", 1, 8000, False),
        ("m-ext24-2-96k.wav", "ext24", 2, 96000, False),
        ("m-ext16-2-16k.wav", "ext16", 2, 16000, False),
        ("m-alaw-1-8k.wav", "alaw", 1, 8000, False),
        ("m-mulaw-2-8k.wav", "mulaw", 2, 8000, False),
        ("m-pcm16-4-22k.wav", "pcm16", 4, 22050, False),
        ("m-pcm8-6-11k.wav", "pcm8", 6, 11025, False),
        ("m-float32-8-22k.wav", "float32", 8, 22050, False),
        ("s-pcm24-2-384k.wav", "pcm24", 2, 384000, True),
        ("s-float32-2-352k.wav", "float32", 2, 352800, True),
        ("s-float64-1-192k.wav", "float64", 1, 192000, True),
        ("s-pcm32-6-48k.wav", "pcm32", 6, 48000, True),
        ("s-ext24-5-96k.wav", "ext24", 5, 96000, True),
        ("s-pcm8-3-22k.wav", "pcm8", 3, 22050, True),
        ("s-alaw-2-8k.wav", "alaw", 2, 8000, True),
        ("s-mulaw-1-8k.wav", "mulaw", 1, 8000, True),
        ("s-float32-7-44k.wav", "float32", 7, 44100, True),
    ]

    def test_each_row_plays_its_tones_at_their_levels(self):
        for name, encoding, channels, rate, streamed in self.ROWS:
            with self.subTest(file=name):
                value_bytes = {"pcm8": 1, "alaw": 1, "mulaw": 1,
                               "pcm16": 2, "ext16": 2, "pcm24": 3,
                               "ext24": 3, "float64": 8}.get(encoding, 4)
                byte_rate = rate * channels * value_bytes
                seconds = (max(3.0, STREAMED / float(byte_rate) + 0.1)
                           if streamed
                           else min(2.0, THRESHOLD / float(byte_rate)))
                self.assertGreaterEqual(seconds, 1.4)
                self.make(name, encoding, channels, rate, seconds)
                size = os.path.getsize(self.path(name))
                self.assertEqual(size > STREAMED, streamed, size)
                s = self.play_row(name, streamed)
                start = analysis.sound_start(s) + 0.2
                self.assert_levels(s, start, 1.0, channels, rate, name)
                if channels <= 2:
                    for side in range(2):
                        hz = mixer_pitch(TONES[side if channels == 2 else 0],
                                         rate, rate)
                        self.assert_pitch(s, start, start + 1.0, hz, name, side)
                        clean = purity(s, hz, start, start + 1.0, side)
                        self.assertGreater(clean, 0.97,
                                           "%s: purity %.3f" % (name, clean))

    def test_sixteen_bit_reference_matches_aplay(self):
        # The same stereo tones, canonical 16-bit, from quib and from aplay.
        rate = 44100
        signal = [ww.tone(TONES[c], 2.0, rate, AMP) for c in range(2)]
        name = self.write("ref.wav", ww.canonical(ww.pcm(signal, 16), rate, 2, 16))
        s = self.play_row(name, False)
        home = self.sound_home()
        env = dict(os.environ, **home.env())
        subprocess.run(["aplay", "-q", self.path(name)], env=env, check=True,
                       stderr=subprocess.DEVNULL, timeout=END_TIMEOUT)
        a = home.samples()
        qs, as_ = analysis.sound_start(s) + 0.2, analysis.sound_start(a) + 0.2
        for side in range(2):
            ours = tone_level(s, qs, 1.0, side, TONES[side])
            theirs = tone_level(a, as_, 1.0, side, TONES[side])
            self.assertLess(abs(db(ours, theirs)), 0.5, (side, ours, theirs))
            self.assertLess(abs(db(theirs, AMP)), 0.1, theirs)


class ConvertedKeysTest(EncodingTestCase):
    """The eleven keys on a converted sound: pitch, pan and level."""

    def run_keys(self, name, tone, rate, streamed):
        home = self.sound_home()
        child = self.start_playing(name, home)
        run = KeyRun(self, child, home)
        base = rate if streamed else 1000
        steps = eleven_key_steps(base, 8, 8)
        state = run.press_steps(steps, (128, base))
        self.end_with_escape(child)
        s = home.samples()
        for (label, start, end), (pan, freq) in zip(run.steps(s), state):
            hz = freq if streamed else rate * freq // 1000
            hz = min(hz, 500000)   # the highest a voice is given
            pitch = mixer_pitch(tone, rate, hz)
            self.assert_pitch(s, start, end, pitch, "%s: %s" % (name, label))
            levels = [tone_level(s, start, end - start, side, pitch)
                      for side in range(2)]
            # The louder side at the file's level; the other at Allegro's
            # share (255 - pan) : pan, silent at the ends.
            louder = levels[0] if pan <= 128 else levels[1]
            msg = "%s %s: levels %s at pan %d" % (name, label, levels, pan)
            self.assertLess(abs(db(louder, AMP)), 0.5, msg)
            if pan in (0, 255):
                self.assertLess(min(levels), AMP * 0.01, msg)
            else:
                self.assertAlmostEqual(levels[0] / levels[1],
                                       (256.0 - pan) / pan,
                                       delta=0.1 * (256.0 - pan) / pan, msg=msg)

    def test_keys_on_a_float_sound_in_memory(self):
        name = self.make("keys.wav", "float32", 1, 48000, 2.0)
        self.run_keys(name, TONES[0], 48000, False)

    def test_keys_on_a_hi_res_stream(self):
        rate = 384000
        name = self.make("keys-hires.wav", "ext24", 1, rate,
                         STREAMED / (rate * 3.0) * 12)
        self.run_keys(name, TONES[0], rate, True)


class LevelTest(EncodingTestCase):

    def test_full_scale_never_clips_centred_or_panned(self):
        # A tone at 0.999 of full scale: its peaks reach the 16-bit limit
        # but pass it neither at the centre nor panned hard.
        rate = 44100
        t = ww.tone(441.0, 2.0, rate, 0.999)
        name = self.write("loud.wav", ww.wav(
            ww.floats(t, 32), ww.fmt_body(1, rate, 32, ww.IEEE_FLOAT, b"")))
        home = self.sound_home()
        child = self.start_playing(name, home)
        run = KeyRun(self, child, home)
        run.press("Del", keys.key("Del"))
        run.press("PgDn", keys.key("PgDn"))
        self.end_with_escape(child)
        s = home.samples()
        for (label, start, end), sides in zip(run.steps(s),
                                              ((0, 1), (0,), (1,))):
            for side in sides:
                x = analysis.segment(s, start, end - start, side)
                level = tone_level(s, start, end - start, side, 441.0)
                self.assertLess(abs(db(level, 0.999)), 0.5, (label, side, level))
                self.assertGreater(purity(s, 441.0, start, end, side), 0.999,
                                   (label, side))
                # Peaks at the file's own (0.999 of full scale; Allegro
                # gives the left side of the centre 127/128): neither
                # raised nor flattened at the limit.
                peak = np.abs(x).max()
                self.assertTrue(0.999 * 0.995 <= peak <= 0.9992,
                                (label, side, peak))


def vm_hwm_kib(pid):
    """The resident high-water mark of pid, in KiB (0 once it is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class LongFilesTest(EncodingTestCase):

    def stream_once(self, name, seconds):
        """Plays name to its end with no key; returns (samples, the
        player's peak resident memory in KiB)."""
        home = self.sound_home()
        child = self.start_playing(name, home)
        peak = [0]

        def watch():
            while child.running():
                peak[0] = max(peak[0], vm_hwm_kib(child.pid))
                time.sleep(0.05)
        watcher = threading.Thread(target=watch)
        watcher.start()
        self.assert_exit(child, 0, timeout=seconds + END_SLACK)
        watcher.join()
        self.assertEqual(child.output, b"")
        return home.samples(), peak[0]

    def test_gigabyte_list_chunk_streams_once_in_little_memory(self):
        # ffmpeg's layout: fmt, LIST, data; here the LIST chunk holds a
        # gigabyte (a hole in a sparse file) and the data 4 s of 24-bit
        # stereo at 96 kHz.  The same data behind a canonical header is
        # the yardstick for memory.
        rate, seconds = 96000, 4.0
        t = ww.tone(TONES[0], seconds, rate, AMP)
        data = ww.pcm([t, t], 24)
        self.assertGreater(len(data), THRESHOLD)
        fmt = ww.fmt_body(2, rate, 24)
        huge = self.path("huge.wav")
        gigabyte = 1 << 30
        with open(huge, "wb") as f:
            head = ww.wav(b"", fmt)[:36]         # RIFF, WAVE, fmt chunk
            riff_size = len(head) - 8 + 8 + gigabyte + 8 + len(data)
            f.write(head[:4] + ww.u32(riff_size) + head[8:])
            f.write(b"LIST" + ww.u32(gigabyte))
            f.seek(gigabyte, os.SEEK_CUR)
            f.write(b"data" + ww.u32(len(data)) + data)
        self.assertGreater(os.path.getsize(huge), gigabyte)
        small = self.write("small.wav", ww.canonical(data, rate, 2, 24))
        s, peak = self.stream_once("huge.wav", seconds)
        _, small_peak = self.stream_once(small, seconds)
        spans = tone_spans(s, TONES[0])
        self.assertEqual(len(spans), 1, spans)
        self.assertAlmostEqual(spans[0][1] - spans[0][0], seconds, delta=0.01)
        # Reading the LIST chunk, or holding the file, would add up to a
        # gigabyte; the sanitizer's own bookkeeping moves a few MB.
        self.assertLess(peak - small_peak, 8192, (peak, small_peak))
        # AddressSanitizer's shadow memory makes resident sizes no
        # measure of quib's own.
        if not sanitizer_built(paths.quib()):
            self.assertLess(peak, 16 * 1024, "peak %d KiB" % peak)

    def test_truncated_and_shrinking_files_end_where_their_data_ends(self):
        rate = 48000
        t = ww.tone(TONES[0], 10.0, rate, AMP)
        data = ww.pcm([t, t], 24)
        # Truncated: the header states 10 s, the file holds 3 s.
        cut = ww.wav(data, ww.extensible_fmt(2, rate, 24),
                     [ww.list_chunk()])
        data_at = len(cut) - len(data)
        self.write("cut.wav", cut[:data_at + 3 * rate * 6])
        s, _ = self.stream_once("cut.wav", 3.0)
        spans = tone_spans(s, TONES[0])
        self.assertEqual(len(spans), 1, spans)
        self.assertAlmostEqual(spans[0][1] - spans[0][0], 3.0, delta=0.01)
        self.assertTrue(analysis.is_silent(s, spans[0][1] + 0.005))

        # Shrinking: cut to 3 s while the first second plays; whatever the
        # player had read by then plays, then silence and the end.
        name = self.write("shrink.wav", cut)
        home = self.sound_home()
        child = self.start_playing(name, home)
        self.assertTrue(wait_capture(home, 0.3, END_TIMEOUT, child))
        played = capture_seconds(home)
        os.truncate(self.path(name), data_at + 3 * rate * 6)
        self.assert_exit(child, 0, timeout=3.0 + END_SLACK)
        s = home.samples()
        spans = tone_spans(s, TONES[0])
        self.assertEqual(len(spans), 1, spans)
        length = spans[0][1] - spans[0][0]
        # The player had read well under 3 s when the file shrank.
        self.assertLess(played, 1.0)
        self.assertAlmostEqual(length, 3.0, delta=0.02, msg=(played, length))
        self.assertTrue(analysis.is_silent(s, spans[0][1] + 0.005))
        self.assertLess(analysis.duration(s), spans[0][1] + 1.0)


if __name__ == "__main__":
    main()
