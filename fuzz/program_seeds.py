"""Seed inputs of the whole-program fuzzer, made by the test fixture writers.

Every seed is (name, bytes): name carries the extension that picks quib's
playback path.  MIDI tunes come from midi_writer, modules from
module_writer (MOD, 15-sample MOD, S3M, XM, and the IT and text files that
quib must refuse), WAV files of every layout wav_writer knows, and VOC
files of both block types.  Streamed WAVs (data over 1,499,999 bytes) are
big, so there are only two: one just over the threshold, one whose header
states more than the file holds.
"""

import os
import sys
import tempfile

FIXTURES_DIR = os.path.join(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))), "tests", "fixtures")
if FIXTURES_DIR not in sys.path:
    sys.path.insert(0, FIXTURES_DIR)

import midi_writer  # noqa: E402
import module_writer  # noqa: E402
import wav_writer  # noqa: E402

# Data length above which quib streams a WAV file.
STREAM_THRESHOLD = 1499999


def midi_seeds():
    """A one-track tune, a two-track format 1 file, and one with running
    status, sysex and a tempo change the tune does not have."""
    mw = midi_writer
    tune = mw.midi_bytes([[(0, mw.tempo(140)), (0, mw.program_change(0, 0))] +
                          mw.note_events(mw.TEST_TUNE)])
    drums = [(i * 240, mw.note_on(9, 36 + i % 3, 100)) for i in range(8)]
    two = mw.midi_bytes([[(0, mw.tempo(120))], mw.note_events(
        [(0, 1, 60, 90), (1, 2, 64, 90)], channel=1) + drums], fmt=1)
    # Running status: one note-on status byte, then bare data pairs.
    body = (b"\x00\xc0\x05" + b"\x00\x90\x3c\x40" + b"\x60\x3e\x40" +
            b"\x60\x40\x40" + b"\x00\xf0\x03\x7e\x00\xf7" +
            b"\x00\xff\x51\x03\x07\xa1\x20" + b"\x60\xe0\x00\x50" +
            b"\x60\xb0\x07\x64" + b"\x00\x80\x3c\x00\x00\xff\x2f\x00")
    running = (b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") +
               (1).to_bytes(2, "big") + (96).to_bytes(2, "big") +
               b"MTrk" + len(body).to_bytes(4, "big") + body)
    return [("tune.mid", tune), ("two.mid", two), ("running.mid", running)]


def module_seeds():
    """Every module fixture, under its own extension."""
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, writer in module_writer.FIXTURES.items():
            path = os.path.join(tmp, name)
            writer(path)
            with open(path, "rb") as f:
                out.append((name, f.read()))
    return out


def mono_tones(encode, rate):
    """A tenth of a second of 441 Hz at rate, as 8- and 16-bit samples in
    encode's layout (wav_writer.pcm or voc_pcm)."""
    tone = wav_writer.tone(441, 0.1, rate)
    return encode(tone, 8), encode(tone, 16)


def wav_seeds():
    """Short in-memory WAVs of each layout, and two streamed ones."""
    ww = wav_writer
    rate = 11025
    mono8, mono16 = mono_tones(ww.pcm, rate)
    stereo8 = ww.pcm([ww.tone(441, 0.1, rate), ww.tone(662, 0.1, rate)], 8)
    stereo16 = ww.pcm([ww.tone(441, 0.1, rate), ww.tone(662, 0.1, rate)], 16)
    seeds = [
        ("m8.wav", ww.canonical(mono8, rate, 1, 8)),
        ("m16.wav", ww.canonical(mono16, rate, 1, 16)),
        ("s8.wav", ww.canonical(stereo8, rate, 2, 8)),
        ("s16.wav", ww.canonical(stereo16, rate, 2, 16)),
        ("list.wav", ww.wav(mono16, ww.fmt_body(1, rate, 16),
                            [ww.list_chunk()])),
        ("fact.wav", ww.wav(mono8, ww.fmt_body(1, rate, 8),
                            [ww.fact_chunk(len(mono8))])),
        ("fmt18.wav", ww.wav(mono16, ww.fmt_body(1, rate, 16, extra=b""))),
        ("adpcm.wav", ww.wav(bytes(256 * 2), ww.adpcm_fmt(1, rate),
                             [ww.fact_chunk(1000)])),
        ("pcm24.wav", ww.canonical(ww.pcm(ww.tone(441, 0.05, rate), 24),
                                   rate, 1, 24)),
        ("short40.wav", ww.short_header(40)),
        ("empty.wav", ww.canonical(b"", rate, 1, 8)),
    ]
    # Streamed: 8-bit mono just over the threshold, and a 16-bit stereo
    # header stating ten megabytes over a few kilobytes of data.
    over = ww.repeat_to(mono8, STREAM_THRESHOLD + 1 + 4096)
    seeds.append(("stream.wav", ww.canonical(over, 44100, 1, 8)))
    seeds.append(("stated.wav", ww.canonical(stereo16, rate, 2, 16,
                                             stated=10 ** 7)))
    return seeds


def voc_seeds():
    """VOC files: an 8-bit type 1 block, 8- and 16-bit type 9 blocks."""
    ww = wav_writer
    rate = 11025
    mono8, mono16 = mono_tones(ww.voc_pcm, rate)
    return [
        ("one.voc", ww.voc([ww.voc_block_8bit(mono8, rate)])),
        ("nine8.voc", ww.voc([ww.voc_block(mono8, rate, 8)], 0x0114)),
        ("nine16.voc", ww.voc([ww.voc_block(mono16, rate, 16),
                               ww.voc_block(mono16, rate, 16)], 0x0114)),
    ]


def all_seeds():
    """Every seed, as (name, bytes)."""
    return midi_seeds() + module_seeds() + wav_seeds() + voc_seeds()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: program_seeds.py OUTDIR")
    os.makedirs(sys.argv[1], exist_ok=True)
    for seed_name, data in all_seeds():
        with open(os.path.join(sys.argv[1], seed_name), "wb") as out_file:
            out_file.write(data)
        print(seed_name, len(data))
