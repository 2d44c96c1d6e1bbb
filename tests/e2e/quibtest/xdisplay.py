"""A private X display (Xvfb) and the pictures read from it.

Xvfb picks a free display number itself (-displayfd) and writes it to a
pipe, so parallel runs never collide.  Captures are taken with xwd and
decoded here into RGB arrays; the pictures a program saved with Allegro's
save_bitmap (8-bit BMP) are decoded into colour indices and a palette.

Allegro keeps palettes in 6 bits per component; on a true-colour display
it shows a component v as (v << 2) | (v >> 4), so 63 is 255 (measured on
Xvfb at depth 24 for all 64 values: see to_display_rgb).
"""

import os
import select
import struct
import subprocess
import tempfile
import time

import numpy as np

XVFB = "Xvfb"
XWD = "xwd"
START_TIMEOUT = 15.0


class Xvfb:
    """A running Xvfb server; use as a context manager or call stop()."""

    def __init__(self, width=640, height=480, depth=24):
        # Xvfb writes the number it chose to write_end once it listens.
        read_end, write_end = os.pipe()
        self._log = tempfile.TemporaryFile()
        self.proc = None
        try:
            self.proc = subprocess.Popen(
                [XVFB, "-displayfd", str(write_end), "-screen", "0",
                 "%dx%dx%d" % (width, height, depth), "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=self._log,
                start_new_session=True)
            os.close(write_end)
            write_end = None
            self.display = ":%d" % self._read_number(read_end)
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def _read_number(self, fd):
        data = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            chunk = os.read(fd, 64) if ready else b""
            if not chunk:
                self._log.seek(0)
                raise RuntimeError("Xvfb gave no display number: %r"
                                   % self._log.read()[-2000:])
            data += chunk
        return int(data)

    def env(self):
        """The variables a program needs to open this display."""
        return {"DISPLAY": self.display}

    def capture(self, window_name):
        """The named window's content as an (h, w, 3) uint8 RGB array."""
        result = subprocess.run(
            [XWD, "-silent", "-display", self.display, "-name", window_name],
            capture_output=True, timeout=30)
        if result.returncode != 0:
            raise RuntimeError("xwd failed: %r" % result.stderr)
        return read_xwd(result.stdout)

    def stop(self):
        """Ends the server (only the one this object started)."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


_XWD_FIELDS = ("header_size file_version pixmap_format pixmap_depth "
               "pixmap_width pixmap_height xoffset byte_order bitmap_unit "
               "bitmap_bit_order bitmap_pad bits_per_pixel bytes_per_line "
               "visual_class red_mask green_mask blue_mask bits_per_rgb "
               "colormap_entries ncolors").split()
_ZPIXMAP = 2


def read_xwd(data):
    """Decodes an xwd dump of a true-colour window into (h, w, 3) RGB.

    The header is 25 big-endian 32-bit words (the first 20 named above),
    then the window name up to header_size, then ncolors 12-byte colour
    entries, then the rows, bytes_per_line apart.
    """
    head = dict(zip(_XWD_FIELDS, struct.unpack(">20I", data[:80])))
    if head["file_version"] != 7 or head["pixmap_format"] != _ZPIXMAP:
        raise ValueError("not a ZPixmap xwd dump: %r" % head)
    width, height = head["pixmap_width"], head["pixmap_height"]
    size = head["bits_per_pixel"] // 8
    if size not in (3, 4):
        raise ValueError("%d bits per pixel" % head["bits_per_pixel"])
    start = head["header_size"] + 12 * head["ncolors"]
    pitch = head["bytes_per_line"]
    rows = np.frombuffer(data, np.uint8, pitch * height, start)
    pixels = rows.reshape(height, pitch)[:, :width * size]
    pixels = pixels.reshape(height, width, size).astype(np.uint32)
    order = range(size) if head["byte_order"] == 0 else reversed(range(size))
    value = sum(pixels[:, :, i] << (8 * n) for n, i in enumerate(order))
    channels = []
    for mask in (head["red_mask"], head["green_mask"], head["blue_mask"]):
        shift = (mask & -mask).bit_length() - 1
        channels.append((value & mask) >> shift)
    return np.stack(channels, axis=2).astype(np.uint8)


def read_bmp8(path):
    """An uncompressed 8-bit BMP: (indices (h, w) uint8, palette (n, 3)).

    The palette holds the file's 8-bit components as red, green, blue.
    """
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError("%s is not a BMP file" % path)
    offset, = struct.unpack_from("<I", data, 10)
    info_size, width, height, _, bits, compression = struct.unpack_from(
        "<IiiHHI", data, 14)
    used, = struct.unpack_from("<I", data, 46)
    if bits != 8 or compression != 0:
        raise ValueError("%s: %d bits, compression %d" % (path, bits,
                                                          compression))
    count = used or 256
    table = np.frombuffer(data, np.uint8, 4 * count, 14 + info_size)
    palette = table.reshape(count, 4)[:, 2::-1]
    pitch = (width + 3) & ~3
    rows = np.frombuffer(data, np.uint8, pitch * abs(height), offset)
    indices = rows.reshape(abs(height), pitch)[:, :width]
    if height > 0:          # stored bottom row first
        indices = indices[::-1]
    return indices.copy(), palette.copy()


def to_display_rgb(palette6):
    """What an X display at depth 24 shows for 6-bit palette components."""
    v = np.asarray(palette6, dtype=np.uint16)
    return ((v << 2) | (v >> 4)).astype(np.uint8)
