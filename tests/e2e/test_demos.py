"""The demos that the build writes beside the player (build/demo/: a MIDI
tune, a module and a looping sound) and that `./setup.sh play` plays: each
is the kind of file it claims to be, and each plays through the player into
the capture with sound in it and ends as it should: the tune and the sound
on a key, the module by itself.

The captures are unpaced (ALSA's null device, about twice real time), so a
whole run of the 19-second module takes about ten seconds.
"""

import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, keys, paths  # noqa: E402
from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
from quibtest.samples import capture_seconds, wait_capture  # noqa: E402

# The longest WAV data that the player still loads whole (and loops).
MEMORY_LIMIT = 1499999

# The module: five positions of 3.84 s.
MODULE_SECONDS = 5 * 3.84

# The sound loops every this many seconds.
SOUND_SECONDS = 4.0

# Audio a key may still let through: the player's device buffer, the wait
# for a lone Escape, and the null device running ahead of real time.
STOP_SLACK = 1.5


def demo_path(name):
    """A demo in the build: build/demo/NAME beside build/bin/quib."""
    return os.path.join(os.path.dirname(os.path.dirname(paths.quib())),
                        "demo", name)


def read(name):
    with open(demo_path(name), "rb") as f:
        return f.read()


class DemoFilesTest(QuibTestCase):

    def test_each_demo_is_the_kind_of_file_it_claims_to_be(self):
        mid, mod, wav = (read(n) for n in ("demo.mid", "demo.mod", "demo.wav"))
        self.assertEqual(mid[:4], b"MThd")
        # 31 sample slots, then the song: 5 positions, then the signature.
        self.assertEqual(mod[1080:1084], b"M.K.")
        self.assertEqual(mod[950], 5)
        self.assertEqual(wav[:4] + wav[8:16], b"RIFFWAVEfmt ")
        channels, rate = struct.unpack("<HI", wav[22:28])
        bits, = struct.unpack("<H", wav[34:36])
        stated, = struct.unpack("<I", wav[40:44])
        self.assertEqual((channels, rate, bits), (2, 44100, 16))
        self.assertEqual(stated, len(wav) - 44)
        self.assertLessEqual(stated, MEMORY_LIMIT, "would be streamed")

    def test_sound_loops_without_a_click(self):
        # At the seam the wave goes on as it does anywhere else: the step
        # from the last frame to the first stays as small as the steps of
        # the sound itself.
        data = np.frombuffer(read("demo.wav")[44:], dtype="<i2")
        frames = data.reshape(-1, 2).astype(np.float64)
        steps = np.abs(np.diff(frames, axis=0)).max(axis=0)
        seam = np.abs(frames[0] - frames[-1])
        for channel in (0, 1):
            self.assertLessEqual(seam[channel], steps[channel],
                                 "channel %d jumps at the seam" % channel)
        # Either channel has a part of its own, for the pan keys.
        self.assertGreater(np.abs(frames[:, 0] - frames[:, 1]).mean(), 1000)


class DemoPlaybackTest(QuibTestCase):

    def play(self, name, key=None, after=0.0):
        """Plays demo name into an unpaced capture; with key, types it once
        the capture holds after seconds of audio.  Returns (samples, the
        capture's length when the key was typed)."""
        home = self.sound_home()
        child = self.start_quib(demo_path(name), home=home)
        self.assertTrue(child.wait_key_mode(END_TIMEOUT),
                        "terminal never switched to key mode")
        mark = None
        if key is not None:
            self.assertTrue(wait_capture(home, after, END_TIMEOUT, child),
                            "only %.2f s of audio, player %s" % (
                                capture_seconds(home),
                                "running" if child.running()
                                else child.wait(1)))
            mark = capture_seconds(home)
            child.type(key)
        self.assert_exit(child, 0, timeout=MODULE_SECONDS + END_TIMEOUT)
        self.assertEqual(child.output, b"")
        return home.samples(), mark

    def assert_sound(self, samples, start, end, what):
        self.assertFalse(analysis.is_silent(samples, start, end - start),
                         "%s: silent from %.1f s to %.1f s of %.1f s" % (
                             what, start, end, analysis.duration(samples)))

    def test_keys_stop_the_tune_the_module_and_the_sound(self):
        # (demo, key, seconds of audio before it, sound heard from): the
        # sound gets its key in its second time round, heard there too.
        cases = [("demo.mid", keys.SPACE, 3.0, 0.3),
                 ("demo.mod", keys.ESC, 2.0, 0.3),
                 ("demo.wav", keys.ESC, SOUND_SECONDS + 2.0,
                  SOUND_SECONDS + 0.5)]
        for name, key, after, heard in cases:
            with self.subTest(demo=name):
                samples, mark = self.play(name, key, after)
                self.assert_sound(samples, heard, mark, name)
                self.assertLess(analysis.duration(samples), mark + STOP_SLACK,
                                "%s played on after the key" % name)

    def test_module_plays_to_its_end_and_ends_by_itself(self):
        samples, _ = self.play("demo.mod")
        # The null device may take a buffer twice when the player is late,
        # so the capture can be longer than the song, never shorter.
        length = analysis.duration(samples)
        self.assertGreater(length, MODULE_SECONDS - 0.5)
        self.assertLess(length, 1.5 * MODULE_SECONDS)
        self.assert_sound(samples, 0.3, length - 2.0, "song")
        # The last chord still rings in the song's last two seconds.
        self.assert_sound(samples, length - 2.0, length - 0.5, "last chord")


if __name__ == "__main__":
    main()
