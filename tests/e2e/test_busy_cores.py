"""Sound stays continuous while two busy loops (one a core) compete with
the player: a streamed WAV, a module and a looping sound, each a steady
tone recorded at real time, keep their tone with no gap, no repeated,
skipped or stale block and no phase break, and the paced sink (standing
in for the sound card) never waits for audio.

The tone is chosen so that replaying or skipping any block of 1024 * 2^k
frames shifts its phase by a third of a cycle (or two), so a stale buffer
shows; AnalysisTest in test_harness.py checks that the detector finds a
cut-in silence, an inserted period, a stale and a skipped block.
"""

import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis  # noqa: E402
from quibtest.case import main, END_TIMEOUT  # noqa: E402
from quibtest.samples import SoundTestCase, capture_seconds, wait_capture  # noqa: E402
import module_writer as mw  # noqa: E402  (on sys.path through quibtest)
import wav_writer as ww  # noqa: E402

RATE = 44100
TONE = RATE * (10 + 1 / 3.0) / 1024   # 445.02 Hz: 10 1/3 cycles in 1024 frames

# Audio heard before the busy window starts (start-up, the first
# buffers), and the window itself.
LEAD = 0.5
SECONDS = 6.0

# The longest the sink may go without audio.  The paced sink is stricter
# than a card: the player's device ring lies inside the process, in front
# of the pipe, so a sound thread that stalls for s seconds leaves the sink
# waiting s minus the pipe's 23 ms, where a card would play on from its
# ring.  A wait this long is a stall of about 0.11 s, longer than the
# whole ring (about 70 ms by default): a card would have played a gap.
# Healthy runs waited 17-36 ms at most in both builds (the pacer polls
# every 10 ms while the writer refills), 63 ms with two sanitizer-built
# MIDI tests beside it; CTest runs it alone.
MAX_WAIT = 0.09


def steady_xm(path):
    """An XM whose one channel holds one note for two patterns (15 s): a
    16-bit sample of 29 sine cycles in 545 frames, looped whole, which at
    C-4 (8363 Hz) sounds at 445.0 Hz."""
    frames, cycles = 545, 29
    values = [int(round(20000 * np.sin(2 * np.pi * cycles * i / frames)))
              for i in range(frames)]
    sample = mw.Sample(16, values, "forward", 0, frames)
    patterns = [mw.xm_pattern(64, 1, {(0, 0): (mw.xm_note(0), 1)}),
                mw.xm_pattern(64, 1, {})]
    with open(path, "wb") as f:
        f.write(mw.xm_bytes("quib steady", 1, [0, 1], patterns,
                            [mw.xm_instrument([sample])]))


class BusyCoresTest(SoundTestCase):

    def busy_loops(self, count=2):
        """Starts count busy loops; they are killed when the test ends."""
        loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                 for _ in range(count)]

        def stop():
            for loop in loops:
                loop.kill()
                loop.wait()
        self.addCleanup(stop)
        return stop

    def assert_continuous(self, name):
        """Plays name with both cores busy for SECONDS of audio; the tone
        heard meanwhile is unbroken and the sink never waited."""
        stop = self.busy_loops()
        home = self.sound_home(paced=True)
        child = self.start_playing(name, home)
        if not wait_capture(home, LEAD, END_TIMEOUT, child):
            self.fail("no audio: %s" % child.wait(1))
        begin = time.monotonic()
        start = capture_seconds(home)
        if not wait_capture(home, start + SECONDS, SECONDS * 3, child):
            self.fail("only %.2f s of audio in %.0f s with both cores busy"
                      % (capture_seconds(home) - start, SECONDS * 3))
        end = time.monotonic()
        stop()
        self.end_with_escape(child)
        home.finish()
        waited = home.pacer.longest_wait(begin, end)
        s = home.samples()
        freq = analysis.dominant_frequency(s, start, SECONDS, channel=0)
        breaks = analysis.tone_breaks(s, freq, start, SECONDS)
        sys.stderr.write("\n%s: %.2f Hz; over %.1f s the sink waited %.0f ms at "
                         "most, and fell %.0f ms behind\n" % (
                             name, freq, end - begin, waited * 1000,
                             (end - begin - SECONDS) * 1000))
        self.assertTrue(analysis.matches_pitch(freq, TONE, 10), freq)
        self.assertEqual(breaks, [], "the tone broke (capture seconds)")
        self.assertLess(waited, MAX_WAIT, "the sink went without audio")

    def test_streamed_wav(self):
        tone = ww.tone(TONE, 10.0, RATE)   # 1.76 MB of data: streamed
        self.assert_continuous(self.write("stream.wav", ww.canonical(
            ww.pcm([tone, tone], 16), RATE, 2, 16)))

    def test_module(self):
        steady_xm(self.path("steady.xm"))
        self.assert_continuous("steady.xm")

    def test_looping_sound(self):
        # 496 whole cycles: the loop point continues the sine.
        tone = ww.tone(TONE, 3 * 16384 / float(RATE), RATE)
        self.assert_continuous(self.write("loop.wav", ww.canonical(
            ww.pcm(tone, 16), RATE, 1, 16)))


if __name__ == "__main__":
    main()
