"""The base test case of the end-to-end tests.

Every test gets its own working directory (self.workdir), removed after a
passing test and kept after a failing one (its path is printed) so its
captures and fixtures can be inspected; QUIB_E2E_KEEP=1 keeps them all.
Programs started through the case are killed and their descriptors closed
at the end of the test whatever happened.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

from . import analysis, paths
from .process import start_pty, start_piped, tty_text, describe_termios
from .sound_home import SoundHome

# Time a program gets to show that it waits (for a key, or plays on).
WAIT_PROOF = 0.5

# Time a program gets to end once it should: generous, for sanitizer
# builds on a loaded two-core machine.
END_TIMEOUT = 15.0

# The report of install_soundm(-1, -1, NULL) that fails: what the MIDI and
# sample players print without a sound device.
INSTALL_SOUND_REPORT = ("error:\n"
                        "(install_soundm) install_sound(digi_card, midi_card, "
                        "cfg_path) != 0\n"
                        "digi_card : -1\n"
                        "midi_card : -1\n"
                        "cfg_path : (null)\n")


class QuibTestCase(unittest.TestCase):
    """A test case with a private work directory and process bookkeeping."""

    def setUp(self):
        name = self.id().rsplit(".", 1)[-1]
        self.workdir = tempfile.mkdtemp(prefix="quib-e2e-%s-" % name)
        self._children = []
        self._homes = []

    def tearDown(self):
        for child in self._children:
            child.close()
        for home in self._homes:
            home.finish()
        if os.environ.get("QUIB_E2E_KEEP") or self._failed():
            sys.stderr.write("\nkept %s\n" % self.workdir)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def _failed(self):
        # unittest records a failure in the result before tearDown runs.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        for test, _ in list(result.failures) + list(result.errors):
            if getattr(test, "test_case", test) is self:
                return True
        return False

    # -- files ---------------------------------------------------------

    def path(self, *parts):
        """A path inside the work directory."""
        return os.path.join(self.workdir, *parts)

    def write_file(self, name, data=b""):
        """Writes bytes (or text) to a file in the work directory."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return path

    # -- sound ---------------------------------------------------------

    def sound_home(self, device="capture", fmt="raw", paced=False):
        """A started SoundHome in its own folder of the work directory."""
        root = self.path("sound%d" % len(self._homes))
        os.makedirs(root)
        home = SoundHome(root, device, fmt, paced).start()
        self._homes.append(home)
        return home

    # -- programs ------------------------------------------------------

    def start(self, argv, home=None, cwd=None, env=None, tty=True,
              stdin=None, **kwargs):
        """Starts argv under a pty (tty=True) or piped; returns the Child.

        home: a SoundHome whose environment the program gets (by default
        a private HOME with a recording device).  cwd defaults to the work
        directory.  stdin applies to piped runs (see start_piped).
        """
        if home is None:
            home = self.sound_home()
        full_env = dict(home.env())
        full_env.update(env or {})
        cwd = self.workdir if cwd is None else cwd
        if tty:
            child = start_pty(argv, cwd=cwd, env=full_env, **kwargs)
        else:
            child = start_piped(argv, cwd=cwd, env=full_env, stdin=stdin)
        self._children.append(child)
        return child

    def start_quib(self, *args, **kwargs):
        """Starts the player with args; see start()."""
        return self.start([paths.quib()] + list(args), **kwargs)

    # -- assertions ----------------------------------------------------

    def assert_exit(self, child, code=None, signal=None, timeout=END_TIMEOUT):
        """Waits for the end and checks the status (or the signal)."""
        status = child.wait(timeout)
        expected = "signal %s" % signal if signal else "status %s" % code
        detail = "%s: expected %s, got %s\nstdout: %r\nstderr: %r" % (
            " ".join(child.argv[1:]), expected, status, child.output,
            child.stderr[-2000:])
        self.assertEqual((status.code, status.signal), (code, signal), detail)
        return status

    def assert_output(self, child, text):
        """Checks stdout byte for byte; text is what the program printed.

        Under a pty (with ONLCR) each "\\n" is expected as "\\r\\n".
        """
        expected = tty_text(text) if child.master is not None else (
            text.encode() if isinstance(text, str) else text)
        self.assertEqual(child.output, expected)

    def assert_terminal_restored(self, child):
        """The pty's settings now equal those it had before the start."""
        after = child.termios()
        self.assertEqual(
            after, child.termios_before,
            "terminal not restored:\nbefore %s\nafter  %s" % (
                describe_termios(child.termios_before),
                describe_termios(after)))

    def wait_heard(self, home, timeout=END_TIMEOUT):
        """Waits until the capture of home holds sound: MIDI's synthesiser
        loads its SoundFont first (a second or so in a sanitizer build)."""
        deadline = time.monotonic() + timeout
        # A whole block above silence, as sound_start() looks for it: a
        # capture read just as its first samples come could hold sound
        # only in a block not yet complete.
        while analysis.sound_start(home.samples(), threshold=analysis.SILENCE) is None:
            if time.monotonic() > deadline:
                self.fail("nothing heard after %.0f s" % timeout)
            time.sleep(0.05)

    def assert_waits_then_key_ends(self, child, keys=b"x", code=1):
        """The program waits for a key, and the key ends it with code.

        Waits until the terminal is in key mode (so the key is neither
        echoed nor held for a line), checks that the program is still
        running WAIT_PROOF seconds later, types keys and checks the exit.
        """
        self.assertTrue(child.wait_key_mode(END_TIMEOUT),
                        "terminal never switched to key mode: %s" %
                        describe_termios(child.termios()))
        if not child.alive_after(WAIT_PROOF):
            self.fail("ended without waiting for a key: %s, stdout %r" % (
                child.wait(1), child.output))
        child.type(keys)
        return self.assert_exit(child, code)


def main():
    """Runs the tests of the calling module, verbosely."""
    unittest.main(module="__main__", verbosity=2)
