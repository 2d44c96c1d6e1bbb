"""The transitions demo, run on a private X display (Xvfb).

The demo stops after every transition (--snap 0) so that the window can be
captured in a known state.  After a transition that brings a picture in
whole, the window shows exactly that picture; after one that lets colour 0
show through (skip_zero, or the masked shake), it shows the picture over
what was there before.  Both pictures come from the demo itself
(--save-pictures, Allegro's 8-bit BMP), and the captured colours must be
the palette's, as Allegro shows 6-bit components on a 24-bit display.
Without a display the demo fails with one line and leaves the terminal as
it was.  Xvfb and xwd are required: without them the test fails.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import paths, xdisplay  # noqa: E402
from quibtest.case import QuibTestCase, main  # noqa: E402

WINDOW = "quib transitions demo"

SHOW = ["sweep_rows_down", "sweep_rows_up", "sweep_columns_right",
        "sweep_columns_left", "sweep_columns_out", "sweep_columns_in",
        "sweep_rows_out", "sweep_rows_in", "sweep_columns_interlaced",
        "spiral_cells_in", "spiral_cells_out", "drip_strips",
        "shake_bitmap", "shake_bitmap", "slide_rows_interlaced"]

# Generous for sanitizer builds: the whole show runs in about a second.
SNAP_TIMEOUT = 60.0


def demo():
    return paths.program("QUIB_TRANSITIONS_DEMO_BIN")


def parse_transition(line):
    """(name, "picture" or "backdrop", None or "skip_zero" or "masked")
    from a report line."""
    words = line.split()
    if words[0] != "transition" or len(words) not in (3, 4):
        raise AssertionError("not a transition line: %r" % line)
    mode = words[3] if len(words) == 4 else None
    if mode not in (None, "skip_zero", "masked"):
        raise AssertionError("unknown mode in %r" % line)
    return words[1], words[2], mode


class TransitionsDemoTest(QuibTestCase):

    def start_demo(self, *args, **kwargs):
        return self.start([demo()] + list(args), **kwargs)

    def test_every_transition_ends_on_its_picture(self):
        x = xdisplay.Xvfb()
        self.addCleanup(x.stop)
        child = self.start_demo("--delay", "0", "--hold", "0", "--snap", "0",
                                "--save-pictures", self.workdir,
                                env=x.env(), tty=False, stdin="pipe")
        captures = []
        for n in range(1, len(SHOW) + 1):
            got = child.wait_output_until(
                lambda out: out.count(b"snap ") >= n, SNAP_TIMEOUT)
            self.assertTrue(got, "no snap %d; stdout %r, stderr %r" % (
                n, child.output, child.stderr[-2000:]))
            captures.append(x.capture(WINDOW))
            child.type(b"\n")
        self.assert_exit(child, 0)
        self.assertEqual(child.stderr, b"")

        lines = child.output.decode().splitlines()
        reports = [parse_transition(l) for l in lines[0::2]]
        self.assertEqual([r[0] for r in reports], SHOW)
        self.assertEqual(lines[1::2], ["snap %s end" % n for n in SHOW])
        modes = {mode for _, _, mode in reports}
        self.assertEqual(modes, {None, "skip_zero", "masked"})
        self.assertEqual(reports[-1][1:], ("picture", None))

        pictures = {}
        for which in ("picture", "backdrop"):
            indices, palette = xdisplay.read_bmp8(self.path(which + ".bmp"))
            self.assertEqual(indices.shape, (200, 320))
            # The file holds Allegro's own 8-bit form of 6-bit components.
            np.testing.assert_array_equal(
                palette, xdisplay.to_display_rgb(palette >> 2))
            self.assertTrue((indices == 0).any(), which + " has no colour 0")
            pictures[which] = (indices, palette)

        # The demo clears the window to colour 0 before the show.
        screen = np.broadcast_to(pictures["picture"][1][0], (200, 320, 3))
        for (name, which, mode), shot in zip(reports, captures):
            indices, palette = pictures[which]
            shown = palette[indices]
            if mode:
                shown = np.where((indices == 0)[:, :, None], screen, shown)
            wrong = np.argwhere((shot != shown).any(axis=2))
            self.assertEqual(len(wrong), 0, "%s (%s): %d pixels differ, "
                             "first (row, column) %s: %s, expected %s" % (
                                 name, which, len(wrong), wrong[:1].tolist(),
                                 shot[tuple(wrong[0])] if len(wrong) else "",
                                 shown[tuple(wrong[0])] if len(wrong) else ""))
            screen = shown
        picture_rgb = pictures["picture"][1][pictures["picture"][0]]
        np.testing.assert_array_equal(captures[-1], picture_rgb)

    def test_without_a_display_fails_plainly(self):
        # No DISPLAY at all, and one that names a display nobody serves.
        for display in (None, ":9999"):
            with self.subTest(display=display):
                child = self.start_demo(env={"DISPLAY": display})
                self.assert_exit(child, 1)
                self.assertEqual(child.stderr,
                                 b"quib_transitions_demo: no X display\n")
                self.assertEqual(child.output, b"")
                self.assert_terminal_restored(child)


if __name__ == "__main__":
    main()
