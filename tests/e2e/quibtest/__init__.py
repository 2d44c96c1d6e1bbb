"""quibtest: the end-to-end test harness of the player.

Modules:
  process     run a program under a fresh pty (keys typed, termios read
              before and after, signals, timeouts) or with no terminal
  keys        the bytes terminals send for named keys, and their key codes
  sound_home  a private HOME whose ALSA default device records what is
              played (or does not exist)
  pacer       real-time draining of a capture FIFO, for timed tests
  analysis    pitch, level, onset and note sequence of a capture (numpy)
  case        QuibTestCase: work directory, program bookkeeping, assertions
  paths       the programs under test (QUIB_BIN, QUIB_KEYECHO_BIN) and the
              fixture writers (tests/fixtures, put on sys.path)

See tests/e2e/README.md for how to write a test.
"""

from . import paths  # noqa: F401  (puts tests/fixtures on sys.path)
