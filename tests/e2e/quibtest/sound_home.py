"""A private HOME whose ALSA default device records what is played.

Allegro's ALSA driver plays into ALSA's "default" device.  In the private
HOME, ~/.asoundrc makes that a `plug` (converting to S16_LE, 44100 Hz,
stereo) over a `file` plugin over `null`: everything played is written to
a capture file and otherwise thrown away.  The file name comes from the
environment variable QUIBTEST_CAPTURE (`@func getenv`), so tests running
in parallel each record into their own file.

Devices:
  "capture"  the recording default device described above;
  "missing"  a default device that names a sound card that is not there,
             as on a machine without sound hardware: opening it fails.

Paced capture (paced=True): the capture variable names a FIFO drained by
a Pacer at real-time speed into the capture file; see pacer.py.

The player's DIGMID patches come from the allegro.cfg beside the binary,
which the build writes; nothing here affects that.
"""

import os

from . import analysis
from .pacer import Pacer

CAPTURE_VAR = "QUIBTEST_CAPTURE"

_ASOUNDRC_CAPTURE = """\
# Test sound device: whatever is played is written to $%(var)s.
pcm.!default {
    type plug
    slave {
        pcm {
            type file
            slave.pcm "null"
            file {
                @func getenv
                vars [ %(var)s ]
                default "/dev/null"
            }
            format "%(fmt)s"
        }
        format S16_LE
        rate 44100
        channels 2
    }
}
"""

# Card 31 is never present in the test machines (ALSA allows 0..31).
_ASOUNDRC_MISSING = """\
# Test sound device that does not exist.
pcm.!default {
    type hw
    card 31
}
ctl.!default {
    type hw
    card 31
}
"""


class SoundHome:
    """A private HOME with a recording (or a missing) default device.

    root: an empty working directory; the HOME is root/home.
    device: "capture" or "missing".  fmt: "raw" or "wav" for a capture.
    paced: record through a FIFO and a real-time Pacer (raw only).
    """

    def __init__(self, root, device="capture", fmt="raw", paced=False):
        if device not in ("capture", "missing"):
            raise ValueError("unknown device %r" % device)
        if paced and fmt != "raw":
            raise ValueError("a paced capture is raw: a FIFO cannot seek")
        self.root = root
        self.home = os.path.join(root, "home")
        self.device = device
        self.fmt = fmt
        self.capture = os.path.join(root, "capture." + fmt)
        self.pacer = None
        self._target = self.capture
        os.makedirs(self.home, exist_ok=True)
        if device == "capture":
            text = _ASOUNDRC_CAPTURE % {"var": CAPTURE_VAR, "fmt": fmt}
        else:
            text = _ASOUNDRC_MISSING
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(text)
        if paced:
            self._target = os.path.join(root, "capture.fifo")
            self.pacer = Pacer(self._target, self.capture)

    def env(self):
        """Variables a program needs to use this HOME and its device."""
        return {"HOME": self.home, CAPTURE_VAR: self._target}

    def start(self):
        """Opens the pacer's FIFO reader; call before starting the program."""
        if self.pacer is not None:
            self.pacer.start()
        return self

    def finish(self):
        """Stops the pacer after the program has ended (no-op unpaced)."""
        if self.pacer is not None:
            self.pacer.stop()

    def samples(self):
        """The capture as a float array (frames x 2); empty if none."""
        if not os.path.exists(self.capture):
            return analysis.empty()
        return analysis.load_capture(self.capture)
