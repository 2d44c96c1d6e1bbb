"""A pacer: drains a FIFO at the rate a sound card would, into a file.

ALSA's `null` device takes audio as fast as the program makes it; the
player keeps to the system clock by itself, but how far ahead of the sound
it mixes is then its own choice, and other programs run flat out.  For
tests timed in wall seconds (MIDI tempo, module ticks, the moment of a key
press), and for measuring a player as a card would pace it, the
capture file of the private HOME is a FIFO with a 4 KiB pipe buffer, and
this pacer reads it at 176,400 bytes per second (44.1 kHz, 16-bit
stereo), writing what it reads to the real capture file.  The program's
writes block while the pipe is full, which paces its mixer to real time.

The reader must be open before the program starts: alsa-lib's file plugin
opens the FIFO for writing and would block (or fail) without one.

The pacer also logs when each byte arrived, so a test can ask how much
audio had been played at a wall-clock moment (audio_at), for example at
the moment it typed a key.  Audio reaches the pacer about 0.1-0.2 s after
the program mixed it (the program's own device buffer plus the pipe).
"""

import bisect
import fcntl
import os
import select
import threading
import time

BYTES_PER_SECOND = 176400
PIPE_SIZE = 4096
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
F_GETPIPE_SZ = getattr(fcntl, "F_GETPIPE_SZ", 1032)

# Largest burst the pacer takes after a pause: one pipe's worth.  A real
# card does not take back time it spent waiting for a late program.
_BURST = PIPE_SIZE


class Pacer:
    """Reads fifo_path at rate bytes a second and copies it to out_path."""

    def __init__(self, fifo_path, out_path, rate=BYTES_PER_SECOND):
        self.fifo_path = fifo_path
        self.out_path = out_path
        self.rate = rate
        self.total = 0          # bytes copied so far
        self.log_times = []     # (wall time, total) after each read
        self.log_totals = []
        # (wall time of the read that ended it, seconds) for each time the
        # pacer found the pipe empty and had to wait for the writer
        self.starved = []
        self._empty_since = None
        self._fd = None
        self._out = None
        self._thread = None
        self._halt = False
        self._draining = False
        self.pipe_size = None

    def start(self):
        """Makes the FIFO, opens its reading end and starts pacing."""
        if not os.path.exists(self.fifo_path):
            os.mkfifo(self.fifo_path, 0o600)
        # Non-blocking open succeeds without a writer; poll() reports no
        # hang-up on a FIFO that never had one.
        self._fd = os.open(self.fifo_path, os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(self._fd, F_SETPIPE_SZ, PIPE_SIZE)
        self.pipe_size = fcntl.fcntl(self._fd, F_GETPIPE_SZ)
        self._out = open(self.out_path, "wb")
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        return self

    def _read(self, limit):
        try:
            chunk = os.read(self._fd, limit)
        except BlockingIOError:
            return None
        if chunk:
            self._out.write(chunk)
            self.total += len(chunk)
            self.log_times.append(time.monotonic())
            self.log_totals.append(self.total)
        return chunk

    def _run(self):
        poller = select.poll()
        poller.register(self._fd, select.POLLIN)
        tokens = float(_BURST)
        last = time.monotonic()
        while not self._halt:
            now = time.monotonic()
            if self._draining:
                tokens = float(1 << 20)
            else:
                tokens = min(float(_BURST), tokens + (now - last) * self.rate)
            last = now
            if tokens < 1024 and not self._draining:
                time.sleep((1024 - tokens) / self.rate)
                continue
            events = poller.poll(10)
            if not events:
                if self._draining:
                    break
                if self._empty_since is None:
                    self._empty_since = time.monotonic()
                continue
            chunk = self._read(int(tokens))
            if chunk:
                tokens -= len(chunk)
                if self._empty_since is not None:
                    self.starved.append((self.log_times[-1],
                                         self.log_times[-1] - self._empty_since))
                    self._empty_since = None
            elif events[0][1] & select.POLLHUP:
                # The writer closed; a new one may come (a device reopened).
                if self._draining:
                    break
                time.sleep(0.005)
        self._out.flush()

    def stop(self, timeout=5.0):
        """Takes what is left in the pipe at once and closes everything.

        Call after the program has ended.  Returns the total bytes copied.
        """
        if self._thread is None:
            return self.total
        self._draining = True
        self._thread.join(timeout)
        self._halt = True
        self._thread.join(1.0)
        self._thread = None
        self._out.close()
        os.close(self._fd)
        return self.total

    # -- timing --------------------------------------------------------

    def wait_audio(self, seconds, timeout):
        """Waits until seconds of audio have come; returns whether they did."""
        deadline = time.monotonic() + timeout
        while self.total < seconds * self.rate:
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.02)
        return True

    @property
    def first_time(self):
        """Wall time of the first byte, or None when nothing came."""
        return self.log_times[0] if self.log_times else None

    def audio_at(self, wall_time):
        """Seconds of audio that had reached the pacer by wall_time."""
        i = bisect.bisect_right(self.log_times, wall_time)
        return (self.log_totals[i - 1] if i else 0) / self.rate

    def longest_wait(self, start, end):
        """The longest time (seconds), ending between wall times start and
        end, that the pacer found the pipe empty and waited for the writer:
        how long a card taking audio at the pacer's rate went without.  A
        writer that stalls for s seconds leaves it waiting s minus the
        pipe's 23 ms.  A pacer that is itself late (its thread not run on a
        busy machine) finds the audio waiting, which is no wait."""
        waits = [w for t, w in self.starved if start <= t <= end]
        return max(waits, default=0.0)

    def ratio(self, skip_seconds=0.25):
        """Audio seconds per wall second over the whole copy.

        The first skip_seconds of audio are left out: they fill the pipe
        and the program's buffer in one burst.
        """
        skip = skip_seconds * self.rate
        start = bisect.bisect_left(self.log_totals, skip)
        if start >= len(self.log_times) - 1:
            return None
        wall = self.log_times[-1] - self.log_times[start]
        audio = (self.log_totals[-1] - self.log_totals[start]) / self.rate
        return audio / wall if wall > 0 else None
