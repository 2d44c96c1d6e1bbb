"""The terminal is given back exactly as it was found, on every way out.

The pty starts cooked with echo on but with settings no default would
give (erase is ^H, no XON/XOFF, no visual erase, kill is ^K), so putting
back some standard "sane" state instead of the saved one shows up.
Every exit path of the player is taken: usage, missing file, a name that
plays nothing, MIDI ended by a key, the install failure, and the signals
that end a playing MIDI file (Ctrl-C typed, TERM, HUP and QUIT sent),
after which the process must die of that very signal; also SIGPIPE
when standard output is a closed pipe.
"""

import os
import signal
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import keys  # noqa: E402
from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
from quibtest.process import cooked_termios  # noqa: E402
import midi_writer  # noqa: E402  (on sys.path through quibtest)


def unusual_cooked(fd):
    attrs = cooked_termios(fd)
    attrs[0] &= ~termios.IXON
    attrs[3] &= ~termios.ECHOE
    attrs[6][termios.VERASE] = b"\x08"
    attrs[6][termios.VKILL] = b"\x0b"
    return attrs


class RestoreTest(QuibTestCase):

    def setUp(self):
        super().setUp()
        midi_writer.write_notes(self.path("tune.mid"), midi_writer.TEST_TUNE)
        self.write_file("notes.txt", "plays nothing\n")

    def start_unusual(self, *args, **kwargs):
        child = self.start_quib(*args, settings=unusual_cooked, **kwargs)
        self.assertEqual(child.termios_before[6][termios.VERASE], b"\x08")
        return child

    def test_paths_ended_by_a_key(self):
        cases = [
            ("usage", [], "capture", 1),
            ("missing file", ["gone.mid"], "capture", 1),
            ("midi", ["tune.mid"], "capture", 0),
            ("install failure", ["tune.mid"], "missing", 1),
        ]
        for label, args, device, code in cases:
            with self.subTest(path=label):
                child = self.start_unusual(*args,
                                           home=self.sound_home(device))
                self.assert_waits_then_key_ends(child, b"y", code)
                self.assert_terminal_restored(child)

    def test_name_that_plays_nothing(self):
        child = self.start_unusual("notes.txt")
        self.assert_exit(child, 0)
        self.assertEqual(child.output, b"")
        self.assert_terminal_restored(child)

    def test_signals_while_midi_plays(self):
        cases = [
            ("Ctrl-C", signal.SIGINT),
            (None, signal.SIGTERM),
            (None, signal.SIGHUP),
            (None, signal.SIGQUIT),
            # A fault signal sent from outside is not repeated by the
            # faulting instruction: it must still end the process.
            (None, signal.SIGSEGV),
            (None, signal.SIGABRT),
        ]
        home = self.sound_home()
        for typed, sig in cases:
            with self.subTest(signal=sig.name, typed=typed):
                # A sanitizer build would report the SIGSEGV and exit 1.
                child = self.start_unusual(
                    "tune.mid", home=home,
                    env={"ASAN_OPTIONS": "handle_segv=0"})
                self.assertTrue(child.wait_key_mode(END_TIMEOUT))
                if not child.alive_after(0.5):
                    self.fail("ended before the signal: %s" % child.wait(1))
                if typed:
                    child.type(keys.CTRL_C)
                else:
                    child.send_signal(sig)
                status = self.assert_exit(child, signal=sig)
                self.assertEqual(status.shell_status, 128 + sig)
                self.assert_terminal_restored(child)

    def test_stdout_closed_while_waiting(self):
        # quib | head -c 0 from a terminal: the usage text meets a closed
        # pipe and SIGPIPE ends the process; the keyboard is still ours.
        r, w = os.pipe()
        os.close(r)
        try:
            child = self.start_unusual(stdout=w)
        finally:
            os.close(w)
        self.assert_exit(child, signal=signal.SIGPIPE)
        self.assert_terminal_restored(child)


if __name__ == "__main__":
    main()
