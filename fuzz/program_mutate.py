"""Mutations of the whole-program fuzzer.

mutate(rng, data, ext, other) returns a changed copy of data, an input for
the playback path of ext (".mid", ".wav", ...).  The operators are the
damage real files suffer and the lies a hostile header tells: flipped bits
and bytes, interesting values in the header fields each format's readers
trust, truncation, extension, splicing with another input of the same
kind, and edits of chunk lengths found by their tags.  Big inputs (the
streamed WAVs) are only changed in their first few kilobytes and cut, so
a mutation never copies megabytes about.
"""

import struct

# Values that sit on the edges of the ranges readers check.
INTERESTING_8 = (0x00, 0x01, 0x7F, 0x80, 0xFF, 0x10, 0x20, 0x40)
INTERESTING_16 = (0x0000, 0x0001, 0x0002, 0x0008, 0x0010, 0x00FF, 0x0100,
                  0x7FFF, 0x8000, 0xFFFF, 0x0009, 0x0020, 0x0021)
INTERESTING_32 = (0x00000000, 0x00000001, 0x00000002, 0x0000FFFF,
                  0x00010000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                  0xFFFFFFFE, 1499999, 1500000, 0x00FFFFFF, 44100, 524288,
                  600000000, 0x40000000)

# Byte offsets of header fields each reader trusts.
HEADER_FIELDS = {
    # RIFF size, fmt size, format tag, channels, rate, byte rate, block
    # align, bits, data size (canonical layout).
    ".wav": [(4, 4), (16, 4), (20, 2), (22, 2), (24, 4), (28, 4), (32, 2),
             (34, 2), (40, 4)],
    # Header length, version, check word, first block's type, size,
    # rate byte / type 9 rate, bits, channels, codec.
    ".voc": [(20, 2), (22, 2), (24, 2), (26, 1), (27, 2), (29, 1), (30, 1),
             (31, 4), (35, 1), (36, 1), (37, 2)],
    # Header length, format, tracks, division, first track's length.
    ".mid": [(4, 4), (8, 2), (10, 2), (12, 2), (18, 4)],
    # Sample 0's length, volume, loop start and length; song length,
    # restart, first orders, signature.
    ".mod": [(42, 2), (45, 1), (46, 2), (48, 2), (72, 2), (950, 1),
             (951, 1), (952, 1), (953, 1), (1080, 4), (470, 1), (471, 1)],
    # Orders, instruments, patterns, flags, version, format, globals,
    # speed, tempo, master, channel settings.
    ".s3m": [(0x20, 2), (0x22, 2), (0x24, 2), (0x26, 2), (0x28, 2),
             (0x2A, 2), (0x30, 1), (0x31, 1), (0x32, 1), (0x33, 1),
             (0x40, 1), (0x41, 1), (0x60, 1)],
    # Header size, song length, restart, channels, patterns,
    # instruments, flags, tempo, BPM, first pattern header.
    ".xm": [(60, 4), (64, 2), (66, 2), (68, 2), (70, 2), (72, 2), (74, 2),
            (76, 2), (78, 2), (336, 4), (340, 1), (341, 2), (343, 2)],
}

# Chunk tags followed by a length: (tag, big-endian length).
CHUNK_TAGS = ((b"RIFF", False), (b"fmt ", False), (b"data", False),
              (b"LIST", False), (b"fact", False), (b"MThd", True),
              (b"MTrk", True), (b"SCRM", False), (b"IMPM", False))

# Only this many leading bytes of an input are changed in place.
EDIT_SPAN = 8192

# Inputs are never extended past this size.
MAX_GROWN = 1 << 20


def _pack(value, width, big):
    fmt = {1: "B", 2: "H", 4: "I"}[width]
    return struct.pack((">" if big else "<") + fmt,
                       value & ((1 << (8 * width)) - 1))


def _interesting(rng, width):
    table = {1: INTERESTING_8, 2: INTERESTING_16, 4: INTERESTING_32}[width]
    value = rng.choice(table)
    if rng.random() < 0.25:
        value += rng.choice((-1, 1))
    return value


def _put(data, at, raw):
    if at + len(raw) <= len(data):
        data[at:at + len(raw)] = raw


def _span(data):
    return max(1, min(len(data), EDIT_SPAN))


def flip_bits(rng, data, ext, other):
    for _ in range(rng.randint(1, 6)):
        at = rng.randrange(_span(data))
        data[at] ^= 1 << rng.randrange(8)
    return data


def set_bytes(rng, data, ext, other):
    for _ in range(rng.randint(1, 4)):
        data[rng.randrange(_span(data))] = rng.randrange(256)
    return data


def header_field(rng, data, ext, other):
    fields = HEADER_FIELDS.get(ext, [])
    if fields and rng.random() < 0.8:
        at, width = rng.choice(fields)
    else:
        width = rng.choice((1, 2, 4))
        at = rng.randrange(_span(data))
    big = ext == ".mid" or (ext == ".mod" and rng.random() < 0.7)
    _put(data, at, _pack(_interesting(rng, width), width, big))
    return data


def chunk_length(rng, data, ext, other):
    found = []
    head = bytes(data[:EDIT_SPAN])
    for tag, big in CHUNK_TAGS:
        start = head.find(tag)
        while start >= 0:
            found.append((start + 4, big))
            start = head.find(tag, start + 1)
    if not found:
        return header_field(rng, data, ext, other)
    at, big = rng.choice(found)
    old = data[at:at + 4]
    if len(old) < 4:
        return data
    value = struct.unpack(">I" if big else "<I", bytes(old))[0]
    choice = rng.random()
    if choice < 0.5:
        value = _interesting(rng, 4)
    elif choice < 0.8:
        value += rng.choice((-3, -2, -1, 1, 2, 3, 16, -16))
    else:
        value *= 2
    _put(data, at, _pack(value, 4, big))
    return data


def truncate(rng, data, ext, other):
    if len(data) <= 1:
        return data
    if rng.random() < 0.5:
        cut = rng.randrange(min(len(data), 2048))
    else:
        cut = rng.randrange(len(data))
    return data[:cut]


def extend(rng, data, ext, other):
    if len(data) >= MAX_GROWN:
        return data
    n = rng.choice((1, 2, 3, 4, 16, 100, 1000))
    if rng.random() < 0.5:
        tail = bytes(rng.randrange(256) for _ in range(n))
    else:
        tail = bytes([rng.choice((0, 0xFF))]) * n
    return data + tail


def insert_delete(rng, data, ext, other):
    if not data:
        return bytearray(b"\0")
    at = rng.randrange(_span(data))
    if rng.random() < 0.5:
        del data[at:at + rng.randint(1, 16)]
    elif len(data) < MAX_GROWN:
        data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
    return data


def splice(rng, data, ext, other):
    if not other or len(other) > MAX_GROWN or not data:
        return flip_bits(rng, data, ext, other)
    cut = rng.randrange(min(len(data), EDIT_SPAN) + 1)
    start = rng.randrange(len(other))
    return data[:cut] + other[start:start + rng.randint(1, 4096)]


def copy_block(rng, data, ext, other):
    if len(data) < 8:
        return set_bytes(rng, data, ext, other)
    span = _span(data)
    size = rng.randint(1, min(64, span))
    src = rng.randrange(span - size + 1)
    dst = rng.randrange(span - size + 1)
    data[dst:dst + size] = data[src:src + size]
    return data


OPERATORS = (flip_bits, set_bytes, header_field, header_field, chunk_length,
             truncate, extend, insert_delete, splice, copy_block)


def mutate(rng, data, ext, other=None):
    """A mutated copy (bytes) of data, an input for extension ext; other
    is another input of the same kind to splice from (or None)."""
    out = bytearray(data)
    for _ in range(rng.choice((1, 1, 1, 2, 2, 3, 4))):
        op = rng.choice(OPERATORS) if out else extend
        out = bytearray(op(rng, out, ext, other))
    return bytes(out)
