"""MIDI through FluidSynth heard through the capture: note timing, many
notes at once, releases, every program and the drum kit, level without
clipping, tuning, centred channels, and DIGMID when no SoundFont is found.

Fixtures turn reverb and chorus off (controllers 91 and 93) where a tail
would blur what is measured.  Timed checks record through the pacer.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

from quibtest import analysis, paths  # noqa: E402
from quibtest.case import main  # noqa: E402
from test_midi import MidiTestCase  # noqa: E402
import midi_writer as mw  # noqa: E402  (on sys.path through quibtest)
import soundfont_writer  # noqa: E402

# Irregular onsets in beats (0.5 s each at 120 bpm), none closer than
# 0.37 beat; the file ends a beat after the last.
# Half a beat of lead-in: an event at the very start of a song shares its
# moment with playback starting up (seen up to 17 ms late in a sanitizer
# build), which is start-up time (bench/midi_cpu.py), not event timing.
ONSET_BEATS = [0.5, 0.87, 1.6, 2.03, 2.5, 3.21, 3.8, 4.45, 4.9, 5.57, 6.1,
               6.83, 7.5, 7.91]
CLAVES = 75


def dry(channel):
    """Reverb and chorus sends off for channel."""
    return [(0, mw.control_change(channel, 91, 0)),
            (0, mw.control_change(channel, 93, 0))]


def onsets(s, rate=analysis.RATE):
    """Times of sharp attacks: the first sample above a tenth of the
    loudest, in a millisecond block reaching 30% after 27 ms below 15%."""
    x = np.concatenate([np.zeros(4410), np.abs(s).max(axis=1)])
    blk = rate // 1000
    n = len(x) // blk
    env = x[:n * blk].reshape(n, blk).max(axis=1)
    top = env.max()
    found, i = [], 30
    while i < n:
        if env[i] > top * 0.3 and env[i - 30:i - 3].max() < top * 0.15:
            j = i - 3
            while j < i and env[j] < top * 0.1:
                j += 1
            k = int(np.argmax(x[j * blk:(j + 1) * blk] > top * 0.1))
            found.append((j * blk + k) / rate - 0.1)
            i += 60
        else:
            i += 1
    return np.array(found)


def level_db(s, start, length, channel=None):
    return 20 * np.log10(analysis.rms(s, start, length, channel) + 1e-12)


class CaptureCase(MidiTestCase):

    def capture(self, name, tracks, seconds, paced=True, quib=None):
        """Plays tracks (written to name) for seconds of captured audio
        (paced) or of wall time (not paced) from the first sound, then a
        key; gives the capture."""
        mw.write_midi(self.path(name), tracks, fmt=0 if len(tracks) == 1 else 1)
        home = self.sound_home(paced=paced)
        if quib:
            child = self.start([quib, name], home=home)
            self.assertTrue(child.wait_key_mode(30))
        else:
            child = self.start_playing(name, home)
        # seconds of the file from its first sound, however long the
        # SoundFont took to load.
        self.wait_heard(home)
        if paced:
            first = analysis.sound_start(home.samples(), threshold=analysis.SILENCE)
            self.wait_for_audio(home, first + seconds, timeout=seconds + 15)
        elif not child.alive_after(seconds):
            self.fail("ended before any key")
        child.type(b" ")
        self.assert_exit(child, 0)
        home.finish()
        self.assertEqual(child.output, b"")
        self.assertEqual(child.stderr, b"")
        return home.samples()


class FluidSynthTest(CaptureCase):

    def test_onsets_keep_the_file_times(self):
        track = [(0, mw.tempo(120))] + dry(9)
        track += mw.note_events([(b, 0.05, CLAVES, 120) for b in ONSET_BEATS]
                                + [(8, 0.05, 0, 1)], channel=9)
        s = self.capture("onsets.mid", [track], 9.0)
        heard = onsets(s)
        n = len(ONSET_BEATS)
        self.assertGreaterEqual(len(heard), 2 * n, heard)
        # Each round against the file's times; the offset of a round is
        # the output latency, the spread around it the jitter.
        jitter = []
        for r in range(2):
            got = heard[r * n:(r + 1) * n]
            d = got - np.array(ONSET_BEATS) * 0.5
            self.assertLess(np.ptp(d), 0.02, "round %d: %s" % (r, d))
            jitter += list(d - d.mean())
        sd = float(np.std(jitter)) * 1000
        sys.stderr.write("\nonset jitter sd %.2f ms\n" % sd)
        self.assertLessEqual(sd, 3.0)

    def test_64_held_notes_all_sound_and_a_release_rings(self):
        # Organ notes 36..99, one every 30 ms, lowest (oldest) first, held
        # three seconds: a synthesiser short of voices drops the oldest.
        # Then a harp note, whose release rings long after its note-off.
        organ = [(i * 0.06, 6 - i * 0.06, 36 + i, 90) for i in range(64)]
        track = [(0, mw.tempo(120)), (0, mw.program_change(0, 16)),
                 (0, mw.program_change(1, 46))] + dry(0) + dry(1)
        track += mw.note_events(organ, channel=0)
        track += mw.note_events([(8, 1, 60, 110), (12, 0.05, 0, 1)], channel=1)
        s = self.capture("held.mid", [track], 5.8)
        start = analysis.sound_start(s)
        self.assertIsNotNone(start, "nothing heard")
        # The eight oldest notes: their fundamentals lie below every other
        # note's, so no harmonic stands in for one that stopped.
        x = analysis.segment(s, start + 2.2, 0.6)
        spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), 1 << 17))
        hz = np.fft.rfftfreq(1 << 17, 1 / analysis.RATE)
        floor = np.median(spectrum[(hz > 40) & (hz < 2000)])
        for note in range(36, 44):
            f = analysis.midi_hz(note)
            band = spectrum[(hz > f * 0.985) & (hz < f * 1.015)]
            self.assertGreater(band.max(), 10 * floor, "note %d silent" % note)
        # Harp: note-off one second after its start (beat 10 of the file).
        harp_on = start + 4.0
        self.assertFalse(analysis.is_silent(s, harp_on + 0.2, 0.2), "no harp")
        before = level_db(s, harp_on + 0.8, 0.15)
        after = level_db(s, harp_on + 1.3, 0.1)
        self.assertGreater(after, before - 15,
                           "release cut: %.1f dB, then %.1f dB" % (before, after))

    def test_every_program_and_the_drum_kit_sound(self):
        # Programs 0..127 on channel 0, then the drum notes 35..81 on
        # channel 10, one a quarter beat at 240 bpm; each sound is cut by
        # an all-sound-off so no tail reaches into the next slot.
        slot = 0.125
        track = [(0, mw.tempo(240))] + dry(0) + dry(9)
        parts = [(0, p, 60) for p in range(128)] + [(9, 0, d) for d in range(35, 82)]
        for i, (channel, program, note) in enumerate(parts):
            tick = i * 240
            if channel == 0:
                track.append((tick, mw.program_change(0, program)))
            track += [(tick, mw.note_on(channel, note, 120)),
                      (tick + 160, mw.note_off(channel, note)),
                      (tick + 220, mw.control_change(channel, 120, 0))]
        track.append((len(parts) * 240 + 480, mw.note_off(0, 0)))
        s = self.capture("programs.mid", [track], len(parts) * slot + 0.8)
        start = analysis.sound_start(s)
        self.assertIsNotNone(start, "nothing heard")
        quiet = [("program %d" % (p + 1) if c == 0 else "drum note %d" % n)
                 for i, (c, p, n) in enumerate(parts)
                 if analysis.is_silent(s, start + i * slot + 0.01, 0.07)]
        self.assertEqual(quiet, [])

    def test_dense_chord_at_full_velocity_never_clips(self):
        # Sixteen channels at full volume, each a four-note chord (the drum
        # channel six drums) at velocity 127, with reverb and chorus.
        track = [(0, mw.tempo(120))]
        for ch in range(16):
            notes = ((36, 38, 42, 49, 51, 57) if ch == 9 else
                     (48 + ch % 4, 55 + ch % 3, 60 + ch % 5, 64 + ch % 2))
            track.append((0, mw.control_change(ch, 7, 127)))
            track += mw.note_events([(0, 2, n, 127) for n in notes], channel=ch)
        track += mw.note_events([(3, 0.05, 0, 1)])
        s = self.capture("chord.mid", [track], 2.5, paced=False)
        peak = float(np.abs(s).max())
        clipped = int((np.abs(s) >= 32767 / 32768).sum())
        self.assertEqual(clipped, 0)
        self.assertGreater(peak, 0.7, "turned down too far: peak %.2f" % peak)

    def test_band_song_level_and_scale_tuning(self):
        # A dense song with drums: loud, not clipped; then a piano scale
        # whose pitches are within 5 cents.
        scale = [60, 62, 64, 65, 67, 69, 71, 72]
        song = mw.band_song(bars=2)
        track = song + dry(5) + [(0, mw.program_change(5, 0))]
        track += mw.note_events([(10 + i, 0.9, n, 100) for i, n in enumerate(scale)],
                                channel=5)
        s = self.capture("band.mid", [track], 9.5)
        start = analysis.sound_start(s)
        self.assertIsNotNone(start)
        song_db = level_db(s, start, 4.0)
        self.assertEqual(int((np.abs(s) >= 32767 / 32768).sum()), 0)
        self.assertGreater(song_db, -24, "song %.1f dBFS" % song_db)
        for i, note in enumerate(scale):
            f = analysis.dominant_frequency(s, start + (10 + i) * 0.5 + 0.1, 0.3)
            self.assertIsNotNone(f, "note %d silent" % note)
            self.assertLess(abs(analysis.cents(f, analysis.midi_hz(note))), 5.0,
                            "note %d at %.2f Hz" % (note, f))


class SoundFontChoiceTest(CaptureCase):
    """Channels without pan messages play where the SoundFont puts their
    notes through FluidSynth, whatever the channel; DIGMID, which Allegro
    spreads by channel number, moves channel 2 right of channel 1. So the
    balance tells the two synthesisers apart."""

    def balance_shift(self, s):
        """How much further right (dB) the second note is than the first."""
        start = analysis.sound_start(s)
        self.assertIsNotNone(start, "nothing heard")
        balance = [level_db(s, at, 0.6, 1) - level_db(s, at, 0.6, 0)
                   for at in (start + 0.05, start + 1.05)]
        return balance[1] - balance[0]

    def same_note_on_channels_1_and_2(self):
        track = [(0, mw.tempo(120))]
        track += mw.note_events([(0, 1.6, 69, 110)], channel=0)
        track += mw.note_events([(2, 1.6, 69, 110), (4, 0.05, 0, 1)], channel=1)
        return [track]

    def test_channels_without_pan_play_alike(self):
        s = self.capture("centre.mid", self.same_note_on_channels_1_and_2(), 2.0)
        self.assertLess(abs(self.balance_shift(s)), 1.0)

    def quib_with(self, soundfont):
        """A copy of quib whose own allegro.cfg names soundfont."""
        return paths.quib_with_soundfont(self.path("bin"), soundfont)

    def test_without_a_soundfont_digmid_plays(self):
        quib = self.quib_with(self.path("missing.sf2"))
        s = self.capture("right.mid", self.same_note_on_channels_1_and_2(), 2.0,
                         quib=quib)
        self.assertTrue(analysis.matches_pitch(
            analysis.dominant_frequency(s, analysis.sound_start(s) + 0.1, 0.4), 440.0))
        self.assertGreater(self.balance_shift(s), 3.0)

    def test_both_channels_carry_the_synthesiser_mix_unchanged(self):
        # A dry centred sine: FluidSynth gives both sides the same samples,
        # and so must Allegro's mixer (its pan law would take 1/255 off the
        # left).
        sf2 = self.path("sine.sf2")
        soundfont_writer.write_soundfont(sf2, [(0, 0, 69)])
        track = [(0, mw.tempo(120))] + dry(0)
        track += mw.note_events([(0, 2, 69, 127), (3, 0.05, 0, 1)])
        s = self.capture("sine.mid", [track], 1.0, paced=False,
                         quib=self.quib_with(sf2))
        start = analysis.sound_start(s)
        x = s[int((start + 0.1) * analysis.RATE):int((start + 0.6) * analysis.RATE)]
        self.assertGreater(np.abs(x).max(), 0.1)
        self.assertLessEqual(np.abs(x[:, 0] - x[:, 1]).max(), 1.5 / 32768)

    def test_the_configured_soundfont_stands_in_for_what_it_lacks(self):
        # A SoundFont of sine presets, each at its own root key, so the
        # pitch of A4 tells which preset played: program 1 at A4 itself,
        # program 41 an octave up; drum kits 1 (A4 at 220 Hz) and 17
        # (110 Hz).
        sf2 = self.path("sines.sf2")
        soundfont_writer.write_soundfont(
            sf2, [(0, 0, 69), (0, 40, 57), (128, 0, 81), (128, 16, 93)])
        a4 = 69
        track = [(0, mw.tempo(120))] + dry(0) + dry(1) + dry(9)
        track += [(0, mw.program_change(0, 43)),          # missing: family
                  (0, mw.control_change(1, 0, 8)),        # missing bank
                  (0, mw.program_change(1, 0)),
                  (960, mw.program_change(9, 16)),        # a drum kit there
                  (2400, mw.program_change(9, 5))]        # a kit missing
        track += mw.note_events([(0, 1, a4, 100)], channel=0)
        track += mw.note_events([(2, 1, a4, 100)], channel=1)
        track += mw.note_events([(4, 1, a4, 100), (6, 1, a4, 100),
                                 (8, 0.05, 0, 1)], channel=9)
        s = self.capture("standins.mid", [track], 4.5, paced=False,
                         quib=self.quib_with(sf2))
        heard = [n.freq for n in analysis.note_sequence(s)][:4]
        want = [880.0, 440.0, 110.0, 220.0]
        self.assertEqual(len(heard), 4, heard)
        for got, hz in zip(heard, want):
            self.assertTrue(analysis.matches_pitch(got, hz, 10), (heard, want))


if __name__ == "__main__":
    main()
