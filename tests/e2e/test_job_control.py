"""The player as a job of an interactive shell with job control.

bash runs as the session leader of a fresh pty (without line editing, so
the terminal stays cooked while it waits for a command) and starts the
player with `&`.  In the background the player must play, leave the
terminal's settings as the shell has them and never be stopped for
touching the terminal (SIGTTOU, SIGTTIN: bash would print "Stopped
(tty output)").  Brought to the foreground it reads keys; Ctrl-Z and `bg`
give the terminal back and let it play on.  Both kinds of key wait are
taken: a sound in memory (a polling loop) and MIDI (a blocking read).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import analysis, keys, paths  # noqa: E402
from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
from quibtest.process import describe_termios, in_key_mode  # noqa: E402
import midi_writer  # noqa: E402  (on sys.path through quibtest)
import wav_writer  # noqa: E402

RATE = 22050


def process_state(pid):
    """The state letter of /proc/PID/stat: R, S, T (stopped), Z ..."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_gone(pid, timeout=END_TIMEOUT):
    """True once process pid has ended and been reaped."""
    deadline = time.monotonic() + timeout
    while os.path.exists("/proc/%d" % pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def wait_running(pid, timeout=END_TIMEOUT):
    """True once process pid is no longer stopped."""
    deadline = time.monotonic() + timeout
    while process_state(pid) == "T":
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class JobControlTest(QuibTestCase):

    def setUp(self):
        super().setUp()
        wav_writer.write(self.path("tone.wav"), wav_writer.canonical(
            wav_writer.pcm(wav_writer.tone(440, 0.5, RATE), 16), RATE, 1, 16))
        midi_writer.write_notes(self.path("tune.mid"), midi_writer.TEST_TUNE)

    def start_shell(self, home):
        shell = self.start(["bash", "--norc", "--noprofile", "--noediting", "-i"],
                           home=home, env={"PS1": "$ ", "PATH": os.environ["PATH"],
                                           "HISTFILE": "/dev/null"},
                           stderr="pty")  # where bash reports its jobs
        self.command(shell, 'echo RE""ADY', rb"READY\r")
        return shell

    def command(self, shell, line, answer=None):
        """Types line; waits for answer (a regex on the output) if given
        and returns its match."""
        seen = len(shell.output)
        shell.type(line.encode() + b"\n")
        if answer is None:
            return None
        pattern = re.compile(answer)
        self.assertTrue(shell.wait_output_until(
            lambda out: pattern.search(out, seen), END_TIMEOUT),
            "no %r after %r: %r" % (answer, line, shell.output[seen:]))
        return pattern.search(shell.output, seen)

    def assert_plays_on(self, shell, pid, home, cooked):
        """For a second: the player runs, unstopped, the terminal keeps the
        shell's settings, and the capture grows with sound."""
        before = len(home.samples())
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            self.assertNotEqual(process_state(pid), "T", "the job was stopped: %r" % shell.output)
            now = shell.termios()
            self.assertEqual(now, cooked, "terminal changed in the background: %s" %
                             describe_termios(now))
            time.sleep(0.05)
        capture = home.samples()
        self.assertGreater(len(capture), before + analysis.RATE // 4, "nothing played")
        self.assertFalse(analysis.is_silent(capture[before:]))

    def assert_foreground_keys(self, shell):
        self.assertTrue(shell.wait_termios(in_key_mode, END_TIMEOUT),
                        "no key mode in the foreground: %s" % describe_termios(shell.termios()))

    def test_background_fg_stop_bg_fg(self):
        cases = [
            ("tone.wav", keys.ESC),   # polling loop; Escape ends it
            ("tune.mid", b"q"),       # blocking key read; any key ends it
        ]
        for name, last_key in cases:
            with self.subTest(file=name):
                home = self.sound_home()
                shell = self.start_shell(home)
                cooked = shell.termios()
                self.assertFalse(in_key_mode(cooked))
                pid = int(self.command(shell, "%s %s & echo PID=$!" % (paths.quib(), name),
                                       rb"PID=(\d+)\r").group(1))
                self.assert_plays_on(shell, pid, home, cooked)

                self.command(shell, "fg")
                self.assert_foreground_keys(shell)

                shell.type(b"\x1a")  # Ctrl-Z
                self.assertTrue(shell.wait_output(b"Stopped", END_TIMEOUT))
                self.assertTrue(shell.wait_termios(lambda t: t == cooked, END_TIMEOUT),
                                "terminal not given back on Ctrl-Z: %s" %
                                describe_termios(shell.termios()))
                self.command(shell, "bg", rb"\[1\]\+ ")
                # bash prints the job line before it sends SIGCONT.
                self.assertTrue(wait_running(pid), "bg left the job stopped")
                self.assert_plays_on(shell, pid, home, cooked)

                self.command(shell, "fg")
                self.assert_foreground_keys(shell)
                shell.type(last_key)
                # Nothing more is typed until the shell has reaped the player.
                self.assertTrue(wait_gone(pid), "the key did not end the player")
                self.command(shell, "echo STATUS=$?", rb"STATUS=(\d+)\r")
                self.assertIn(b"STATUS=0\r", shell.output)
                self.assertEqual(shell.termios(), cooked)
                self.assertNotIn(b"tty output", shell.output)
                self.assertNotIn(b"tty input", shell.output)
                self.command(shell, "exit")
                self.assert_exit(shell, 0)

    def test_background_job_ends_alone_and_leaves_the_terminal(self):
        # A WAV file streamed from disk plays once through and ends in the
        # background, and a report ends at once there (nobody could answer
        # its key wait): neither exit touches the terminal.
        # 1.6 MB: 9 s of 16-bit stereo, over the streaming threshold.
        data = wav_writer.pcm(wav_writer.tone(440, 18.0, 44100), 16)
        wav_writer.write(self.path("long.wav"), wav_writer.canonical(data, 44100, 2, 16))
        cases = [("long.wav", 0, b""), ("gone.mod", 1, b"argv[1] : gone.mod\r\n")]
        for name, code, shown in cases:
            with self.subTest(file=name):
                home = self.sound_home()
                shell = self.start_shell(home)
                cooked = shell.termios()
                self.command(shell, "%s %s & echo START''ED" % (paths.quib(), name),
                             rb"STARTED\r")
                self.command(shell, "wait $!; echo STATUS=$?", rb"STATUS=(\d+)\r")
                self.assertIn(b"STATUS=%d\r" % code, shell.output)
                self.assertIn(shown, shell.output)
                self.assertEqual(shell.termios(), cooked)
                if code == 0:
                    self.assertGreater(analysis.duration(home.samples()), 8.9)
                self.command(shell, "exit")
                self.assert_exit(shell, 0)


if __name__ == "__main__":
    main()
