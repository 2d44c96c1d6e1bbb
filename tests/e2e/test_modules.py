"""Module playback heard through the capture: every format played once
through to its own end, at libxmp's own level whatever the module's
width, the keys that move through the song ('+', '-') and stop it
(Escape), keys that do nothing, the reports for files no format accepts
and for voices that cannot be had, and damaged modules.

The fixtures (tests/fixtures/module_writer.py) play one tone per song
position (order), about half a second each; the capture's tones, mapped
back to orders, show where playback went.  Timed checks record through
the real-time pacer.
"""

import math
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, keys  # noqa: E402
from quibtest import modules  # noqa: E402
from quibtest.modules import run_length, describe  # noqa: E402
from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
from quibtest.process import sanitizer_reported  # noqa: E402
import module_writer as mw  # noqa: E402  (on sys.path through quibtest)

LOAD_REPORT = "error:\n(quib_mod) pjgmod == NULL\n"
INSTALL_REPORT = "error:\n(quib_mod) install_mod(chn_reserved) < 0\n"

# How closely a heard order's length must match: the analysis windows
# are 50 ms, and a run may lose one at either end.
LENGTH_SLACK = 0.12

# How long after a key the capture may still carry sound: the device
# buffer (about 0.12 s), the pipe and the pacer's own lag.
STOP_LATENCY = 0.4

# Keys bound to nothing during module playback, as a terminal sends them:
# letters, '=' and '_' (beside '+' and '-'), Space, Enter, arrows, PgUp.
UNBOUND_KEYS = [b"x", b"a", b"A", b"=", b"_", keys.SPACE, keys.ENTER,
                keys.key("Up"), keys.key("Left"), keys.key("PgUp")]


class ModuleTestCase(QuibTestCase):

    def setUp(self):
        super().setUp()
        self.infos = mw.write_all(self.workdir)

    def start_playing(self, name, home):
        """Starts the player on name and waits until it reads keys."""
        child = self.start_quib(name, home=home)
        self.assertTrue(child.wait_key_mode(END_TIMEOUT),
                        "terminal never switched to key mode")
        return child

    def wait_song(self, home, song_time, timeout=END_TIMEOUT):
        """Waits until a key typed now acts at song_time."""
        if not home.pacer.wait_audio(modules.pacer_time(song_time), timeout):
            self.fail("only %.2f s of audio after %.0f s" % (
                home.pacer.total / home.pacer.rate, timeout))

    def wait_more(self, home, since, seconds, timeout=END_TIMEOUT):
        """Waits until the pacer has taken seconds more audio than it had
        at the wall time since; returns the time."""
        target = home.pacer.audio_at(since) + seconds
        if not home.pacer.wait_audio(target, timeout):
            self.fail("audio stopped at %.2f s, waiting for %.2f s" % (
                home.pacer.total / home.pacer.rate, target))
        return time.monotonic()

    def assert_ended_cleanly(self, child, code=0, timeout=END_TIMEOUT):
        self.assert_exit(child, code, timeout=timeout)
        self.assertEqual(child.output, b"")
        self.assert_terminal_restored(child)
        self.assertEqual(child.leftover_input(), b"")

    def assert_orders(self, runs, orders):
        self.assertEqual([r.order for r in runs], orders,
                         "orders heard: %s" % describe(runs))

    def assert_length(self, run, seconds, what):
        self.assertAlmostEqual(run_length(run), seconds, delta=LENGTH_SLACK,
                               msg="%s: order %s lasted %.2f s, not %.2f" % (
                                   what, run.order, run_length(run), seconds))


class PlaythroughTest(ModuleTestCase):

    def test_each_format_plays_once_through_and_ends_by_itself(self):
        # The last row names a file whose content decides, not its name.
        with open(self.path("inst.xm"), "rb") as f:
            self.write_file("xm_inside.mod", f.read())
        cases = [("mod31.mod", "mod31.mod"), ("mod15.mod", "mod15.mod"),
                 ("s3m16.s3m", "s3m16.s3m"), ("inst.xm", "inst.xm"),
                 ("wide.xm", "wide.xm"), ("xm_inside.mod", "inst.xm")]
        for name, fixture in cases:
            with self.subTest(file=name):
                info = self.infos[fixture]
                song = mw.song_seconds(info)
                home = self.sound_home(paced=True)
                child = self.start_quib(name, home=home)
                self.assert_ended_cleanly(child, 0,
                                          timeout=song + END_TIMEOUT)
                home.finish()
                s = home.samples()
                runs = modules.orders_heard(s, info)
                self.assert_orders(runs, list(range(info.positions)))
                for run in runs:
                    self.assert_length(run, info.order_seconds[run.order],
                                       name)
                # Ended when the song did: no looping, no lingering.
                self.assertLess(child.ended - home.pacer.first_time,
                                song + 1.0, "ended late")
                self.assertLess(analysis.duration(s) - runs[-1].end, 0.6,
                                "silence after the song: %.2f s captured" %
                                analysis.duration(s))


class LevelTest(ModuleTestCase):

    def test_modules_sound_at_libxmps_level_whatever_their_width(self):
        # The same notes in a 4- and a 32-channel XM: the player reserves 4
        # and 32 voices, and libxmp's mix must come out as libxmp gives it,
        # not scaled down by Allegro nor boosted into clipping.
        energies = []
        for channels in (4, 32):
            with self.subTest(channels=channels):
                name = "level%d.xm" % channels
                self.write_file(name, modules.level_xm(channels))
                home = self.sound_home()
                child = self.start_quib(name, home=home)
                self.assert_ended_cleanly(child, 0)
                heard = home.samples()
                own = modules.libxmp_render(self.path(name))
                self.assertAlmostEqual(modules.level_db(heard, own), 0.0,
                                       delta=0.5)
                self.assertLessEqual(abs(heard).max(), abs(own).max())
                energies.append(modules.energy(heard))
        if len(energies) == 2:
            self.assertAlmostEqual(10 * math.log10(energies[0] / energies[1]),
                                   0.0, delta=1.0)


class SoundTest(ModuleTestCase):
    """How a module sounds, next to the xmp player on the same file."""

    def setUp(self):
        super().setUp()
        # Four channels sounding all the time, panned L R R L by the format.
        self.mod = self.path("busy.mod")
        mw.write_busy(self.mod, 4, 4)
        home = self.sound_home()
        child = self.start_quib("busy.mod", home=home)
        self.assert_ended_cleanly(child, 0)
        self.heard = modules.first_sound(home.samples())

    def test_stereo_width_and_high_band_are_xmps(self):
        xmp_default = modules.xmp_render(self.mod, self.workdir)
        self.assertAlmostEqual(modules.side_to_mid_db(self.heard),
                               modules.side_to_mid_db(xmp_default), delta=1.0)
        spline = modules.xmp_render(self.mod, self.workdir, "-i", "spline")
        self.assertAlmostEqual(modules.high_band_db(self.heard),
                               modules.high_band_db(spline), delta=2.0)

    def test_both_channels_pass_through_allegro_within_one_step(self):
        # Allegro mixes the stream at its own rate, so every value must
        # come out as libxmp rendered it, on the left as on the right.
        own = modules.first_sound(modules.libxmp_render(self.mod))
        frames = min(len(own), len(self.heard))
        self.assertGreater(frames, 3 * analysis.RATE)
        step = np.abs(self.heard[:frames] - own[:frames]).max(axis=0) * 32768
        self.assertLessEqual(step[0], 1.0, "left channel off by %d" % step[0])
        self.assertLessEqual(step[1], 1.0, "right channel off by %d" % step[1])


class PositionKeysTest(ModuleTestCase):

    def test_plus_steps_one_order_each_and_ends_the_song_at_the_last(self):
        info = self.infos["mod31.mod"]
        home = self.sound_home(paced=True)
        child = self.start_playing("mod31.mod", home)
        self.wait_song(home, 0.3)
        pressed = child.type(b"+")
        # One '+' every 0.3 s of song: each order is heard 0.3 s, and the
        # seventh '+' comes during the last order.
        for _ in range(info.positions - 1):
            pressed = self.wait_more(home, pressed, 0.3)
            child.type(b"+")
        self.assert_ended_cleanly(child, 0)
        home.finish()
        runs = modules.orders_heard(home.samples(), info)
        self.assert_orders(runs, list(range(info.positions)))
        for run in runs[1:]:
            self.assert_length(run, 0.3, "a '+' every 0.3 s")
        # The last order would have played 1.2 s; the song ended early.
        self.assertLess(child.ended - home.pacer.first_time,
                        mw.song_seconds(info) - 1.5, "ended late")

    def test_plus_skips_other_keys_do_nothing_minus_at_five_goes_to_four(self):
        info = self.infos["mod31.mod"]
        home = self.sound_home(paced=True)
        child = self.start_playing("mod31.mod", home)
        self.wait_song(home, mw.order_start(info, 1) + 0.3)
        plus = child.type(b"+")                  # order 1 -> 2
        self.wait_more(home, plus, 0.15)
        child.type_slowly(UNBOUND_KEYS, gap=0.06)
        # Order 2 began when '+' acted; order 5 begins 1.8 s later.
        self.wait_more(home, plus, 3 * 0.6 + 0.3)
        child.type(b"-")                         # order 5 -> 4
        self.assert_ended_cleanly(child, 0, timeout=mw.song_seconds(info) +
                                  END_TIMEOUT)
        home.finish()
        runs = modules.orders_heard(home.samples(), info)
        self.assert_orders(runs, [0, 1, 2, 3, 4, 5, 4, 5, 6])
        self.assertLess(run_length(runs[1]), info.order_seconds[1] - 0.3,
                        "order 1 was not cut short: %s" % describe(runs))
        self.assertLess(run_length(runs[5]), info.order_seconds[5] - 0.15,
                        "order 5 was not cut short: %s" % describe(runs))
        for run in runs[2:5] + runs[6:]:
            self.assert_length(run, info.order_seconds[run.order],
                               "after the keys")

    def test_minus_at_the_first_two_orders_restarts_and_escape_stops(self):
        info = self.infos["mod31.mod"]
        home = self.sound_home(paced=True)
        child = self.start_playing("mod31.mod", home)
        self.wait_song(home, 0.3)
        first = child.type(b"-")                 # order 0: restart
        # Order 1 starts 0.6 s after the restart; '-' in its middle.
        second = self.wait_more(home, first, 0.6 + 0.45)
        child.type(b"-")                         # order 1: restart
        self.wait_more(home, second, 0.6 + 0.9 + 0.3)
        stop = child.type(keys.ESC)              # during order 2
        self.assert_ended_cleanly(child, 0)
        home.finish()
        s = home.samples()
        runs = modules.orders_heard(s, info)
        self.assert_orders(runs, [0, 1, 0, 1, 2])
        # Order 0 went on past its 0.6 s: it started again.
        self.assertGreater(run_length(runs[0]), info.order_seconds[0] + 0.15,
                           describe(runs))
        # The restart brings back the initial speed: order 0 takes 0.6 s
        # again, not the 0.9 s of order 1's speed.
        self.assert_length(runs[2], info.order_seconds[0], "restarted")
        self.assert_length(runs[3], info.order_seconds[1], "restarted")
        at_key = home.pacer.audio_at(stop)
        self.assertTrue(analysis.is_silent(s, at_key + STOP_LATENCY),
                        "sound %.2f s after Escape" % (
                            (analysis.sound_end(s) or 0) - at_key))


class ModuleFailureTest(ModuleTestCase):

    def test_files_no_format_accepts_give_the_load_report(self):
        self.write_file("notes.xm", "Extended notes, not a module\n")
        self.write_file("empty.s3m", b"")
        for name in ("text.mod", "it.mod", "notes.xm", "empty.s3m"):
            with self.subTest(file=name):
                home = self.sound_home()
                child = self.start_quib(name, home=home)
                self.assert_waits_then_key_ends(child, b" ", code=1)
                self.assert_output(child, LOAD_REPORT)
                self.assert_terminal_restored(child)
                self.assertEqual(analysis.duration(home.samples()), 0,
                                 "sound device opened")

    def test_no_sound_device_gives_the_install_report(self):
        for name in ("mod31.mod", "wide.xm"):
            with self.subTest(file=name):
                home = self.sound_home(device="missing")
                child = self.start_quib(name, home=home)
                self.assert_waits_then_key_ends(child, b"\r", code=1)
                self.assert_output(child, INSTALL_REPORT)
                self.assert_terminal_restored(child)

    def test_damaged_modules_play_or_report_but_never_crash_or_hang(self):
        cases = []
        for name, cuts in (
                ("mod31.mod", [20, 600, 1083, 1084, 1084 + 2 * 1024 + 9,
                               -200]),
                ("mod15.mod", [599, 600 + 1024 + 1]),
                ("s3m16.s3m", [0x62, 0x70, 0xC0, -90]),
                ("inst.xm", [59, 80, 336 + 20, -9000, -300]),
                ("wide.xm", [400, -500])):
            with open(self.path(name), "rb") as f:
                data = f.read()
            cases += modules.truncated_copies(name, data, cuts)
            # Headers hold most of what a loader trusts: flip bits there,
            # and a few anywhere.
            cases += modules.flipped_copies(name, data, 2, seed=len(cases),
                                            span=1100)
            cases += modules.flipped_copies(name, data, 1, seed=99 + len(cases))
        for name, data in cases:
            self.write_file(name, data)
        # A few at a time: each plays a moment, then gets Escape (which
        # also answers a report's key wait).
        for first in range(0, len(cases), 4):
            batch = []
            for name, _ in cases[first:first + 4]:
                batch.append((name, self.start_quib(name, home=self.sound_home())))
            time.sleep(0.6)
            for name, child in batch:
                # Typed before key mode, Escape would be echoed.
                if child.wait_key_mode(END_TIMEOUT) and child.running():
                    child.type(keys.ESC)
            for name, child in batch:
                with self.subTest(file=name):
                    status = child.wait(END_TIMEOUT)
                    self.assertIsNone(status.signal, "%s: %s" % (name, status))
                    expected = {0: b"", 1: LOAD_REPORT}.get(status.code)
                    self.assertIsNotNone(expected, "%s: %s" % (name, status))
                    self.assert_output(child, expected)
                    self.assertFalse(sanitizer_reported(child.stderr),
                                     child.stderr[-1500:])
                    self.assert_terminal_restored(child)


if __name__ == "__main__":
    main()
