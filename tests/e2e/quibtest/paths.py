"""Where the programs under test and the fixture writers are.

CTest passes the built programs through the environment:
QUIB_BIN (the player) and QUIB_KEYECHO_BIN (the key-echo tool).
Run by hand the same way, for example
    QUIB_BIN=build/bin/quib /usr/bin/python3 tests/e2e/test_usage.py
"""

import os
import shutil
import sys

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES_DIR = os.path.join(os.path.dirname(E2E_DIR), "fixtures")

if FIXTURES_DIR not in sys.path:
    sys.path.insert(0, FIXTURES_DIR)

# Where the player keeps drive C:'s data folder (extracted samples go
# there): DATA_DIR below $XDG_DATA_HOME, HOME_DATA_DIR below $HOME when
# that is unset.
DATA_DIR = os.path.join("quib", "drive_c", "tovik", "contrib", "yusk", "data")
HOME_DATA_DIR = os.path.join(".local", "share", DATA_DIR)


def program(var):
    """The path in environment variable var; fails loudly when unset."""
    path = os.environ.get(var)
    if not path:
        raise RuntimeError("%s is not set: point it at the built program" % var)
    if not os.access(path, os.X_OK):
        raise RuntimeError("%s=%s is not an executable file" % (var, path))
    return os.path.abspath(path)


def quib():
    """The player binary under test."""
    return program("QUIB_BIN")


def keyecho():
    """The key-echo tool built from the real console key layer."""
    return program("QUIB_KEYECHO_BIN")


def quib_with_soundfont(bindir, soundfont):
    """A copy of the player in bindir (made here) beside an allegro.cfg of
    its own, which Allegro reads before any other: it names the build's
    DIGMID patches and soundfont (a file that is not there leaves MIDI to
    DIGMID). Gives the copy's path."""
    os.makedirs(bindir)
    copy = shutil.copy(quib(), bindir)
    with open(os.path.join(bindir, "allegro.cfg"), "w") as f:
        f.write("[sound]\npatches = %s\nsoundfont = %s\n" % (
            os.path.join(os.path.dirname(quib()), "digmid", "default.cfg"), soundfont))
    return copy
