"""Seed corpora for the fuzz targets, made by the test fixture writers.

Command line: make_seeds.py OUTDIR writes OUTDIR/<target>/<name> for every
target below (the directory of each target is emptied first).  Nothing
here is kept in the tree: the seeds are made again on every run of
fuzz/run, and what the fuzzer finds beyond them lives in its corpus.

Targets and what their input is:
  fuzz_keys        a key stream with chunk records in front: byte 0 the
                   record count, two bytes per record (chunk length, gap
                   in ms), then the bytes a terminal sends (fuzz_keys.cpp)
  fuzz_wav_header  a whole file: WAV of every shape, VOC, short headers
  fuzz_wav_stream  a whole WAV file, small enough to stream in a few buffers
  fuzz_wav_convert the same, in every encoding the conversion knows
  fuzz_module      a whole module file: MOD (31 and 15 samples), S3M, XM,
                   and files that must be refused (IT, text)
  fuzz_midi        a whole standard MIDI file
  fuzz_sample      a whole WAV or VOC file, as Allegro's sample loader reads
Each target also gets the regression inputs tests/regressions/<target>-*.
"""

import os
import shutil
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))

import midi_writer  # noqa: E402
import module_writer  # noqa: E402
import wav_writer as ww  # noqa: E402

ESC = b"\x1b"


# -- keys ---------------------------------------------------------------

def key_stream(stream, chunks=()):
    """A fuzz_keys input: chunks is a list of (length, gap_ms)."""
    head = bytes([len(chunks)])
    for length, gap in chunks:
        head += bytes([(length - 1) % 64, gap % 64])
    return head + stream


def key_seeds():
    arrows = b"".join(ESC + b"[" + bytes([c]) for c in b"ABCD")
    app_arrows = b"".join(ESC + b"O" + bytes([c]) for c in b"ABCDHF")
    tilde = b"".join(ESC + b"[" + n + b"~" for n in
                     (b"1", b"2", b"3", b"4", b"5", b"6", b"7", b"8"))
    return {
        "text": key_stream(b"hello -+ \r\t"),
        "arrows": key_stream(arrows),
        "app_arrows": key_stream(app_arrows),
        "tilde_keys": key_stream(tilde),
        "home_end": key_stream(ESC + b"[H" + ESC + b"[F"),
        "modifiers": key_stream(ESC + b"[1;5C" + ESC + b"[3;2~" + ESC + b"O5A"),
        "unknown_csi": key_stream(ESC + b"[?25h" + ESC + b"[200~x" +
                                  ESC + b"[24;80R" + b"a"),
        "linux_fn": key_stream(ESC + b"[[A" + ESC + b"[[E" + b"z"),
        "lone_esc": key_stream(ESC),
        "esc_letter": key_stream(ESC + b"x" + ESC + ESC + b"[A"),
        "alt_bracket": key_stream(ESC + b"[", [(2, 0)]),
        "split_up": key_stream(ESC + b"[A", [(1, 0), (1, 10), (1, 10)]),
        "split_late": key_stream(ESC + b"[A" + ESC + b"OB",
                                 [(1, 0), (1, 40), (2, 5), (1, 31)]),
        "interleaved": key_stream(ESC + b"[5~" + b"q" + ESC + b"[6~" +
                                  ESC + b"[2~", [(3, 0), (2, 1), (4, 60)]),
        "nul_and_high": key_stream(b"\x00a\x00\xe0H\xff\x80" + ESC + b"[\x00A"),
        "long_params": key_stream(ESC + b"[" + b"1;" * 20 + b"C" + b"k"),
    }


# -- WAV and VOC ----------------------------------------------------------

RATE = 22050


def short_wavs():
    """Small WAV files of every shape the writer knows, data 0.05 s."""
    sig = ww.tone(441, 0.05, RATE)
    mono8 = ww.pcm(sig, 8)
    mono16 = ww.pcm(sig, 16)
    stereo8 = ww.pcm([sig, sig[::-1]], 8)
    stereo16 = ww.pcm([sig, sig[::-1]], 16)
    return {
        "canonical_8m.wav": ww.canonical(mono8, RATE, 1, 8),
        "canonical_8s.wav": ww.canonical(stereo8, RATE, 2, 8),
        "canonical_16m.wav": ww.canonical(mono16, RATE, 1, 16),
        "canonical_16s.wav": ww.canonical(stereo16, RATE, 2, 16),
        "odd_16m.wav": ww.canonical(mono16[:-1], RATE, 1, 16, stated=len(mono16) - 1),
        "stated_long.wav": ww.canonical(mono8, 8000, 1, 8, stated=2000000),
        "stated_short.wav": ww.canonical(mono16, 44100, 1, 16, stated=100),
        "rate_zero.wav": ww.canonical(mono8, 0, 1, 8, stated=1500000),
        "rate_high.wav": ww.canonical(mono16, 600000, 1, 16, stated=1500001),
        "list.wav": ww.wav(mono16, ww.fmt_body(1, RATE, 16), [ww.list_chunk()]),
        "fact.wav": ww.wav(mono16, ww.fmt_body(1, RATE, 16),
                           [ww.fact_chunk(len(mono16) // 2)]),
        "fmt18.wav": ww.wav(mono16, ww.fmt_body(1, RATE, 16, extra=b"")),
        "adpcm.wav": ww.wav(bytes(256 * 2), ww.adpcm_fmt(1, RATE),
                            [ww.fact_chunk(2 * 500)]),
        "pcm24.wav": ww.canonical(ww.pcm(sig, 24), RATE, 1, 24),
        "six_channels.wav": ww.canonical(mono16[:600], RATE, 6, 16),
        "float32.wav": ww.wav(ww.floats([sig, sig], 32),
                              ww.fmt_body(2, RATE, 32, ww.IEEE_FLOAT, b""),
                              [ww.fact_chunk(len(sig))]),
        "float64_ext.wav": ww.wav(ww.floats(sig, 64),
                                  ww.extensible_fmt(1, RATE, 64, ww.IEEE_FLOAT)),
        "pcm24_51.wav": ww.wav(ww.pcm([sig] * 6, 24),
                               ww.extensible_fmt(6, RATE, 24), [ww.list_chunk()]),
        "pcm32_quad.wav": ww.wav(ww.pcm([sig] * 4, 32), ww.fmt_body(4, RATE, 32)),
        "alaw.wav": ww.wav(mono8, ww.fmt_body(1, 8000, 8, ww.A_LAW, b"")),
        "mulaw.wav": ww.wav(stereo8, ww.fmt_body(2, 8000, 8, ww.MU_LAW, b"")),
        "short40.wav": ww.short_header(40),
        "short24.wav": ww.short_header(24),
        "empty.wav": b"",
    }


def vocs():
    sig = ww.tone(441, 0.05, RATE)
    return {
        "one_block.voc": ww.voc([ww.voc_block_8bit(ww.voc_pcm(sig, 8), RATE)]),
        "two_blocks.voc": ww.voc([ww.voc_block(ww.voc_pcm(sig, 16), RATE, 16),
                                  ww.voc_block(ww.voc_pcm(sig, 16), RATE, 16)],
                                 0x0114),
        "stereo16.voc": ww.voc([ww.voc_block(ww.pcm([sig, sig], 16), RATE, 16, 2)],
                               0x0114),
    }


# -- modules ---------------------------------------------------------------

def modules(tmp):
    files = {}
    for name, writer in module_writer.FIXTURES.items():
        path = os.path.join(tmp, name)
        writer(path)
        files[name] = open(path, "rb").read()
    path = os.path.join(tmp, "samples.mod")
    module_writer.write_samples_mod(path, [module_writer.marked(n, bits=8)
                                           for n in range(0, 8, 2)])
    files["samples.mod"] = open(path, "rb").read()
    path = os.path.join(tmp, "samples.xm")
    module_writer.write_samples_xm(path, [module_writer.marked(n) for n in range(20)])
    files["samples.xm"] = open(path, "rb").read()
    return files


# -- MIDI ----------------------------------------------------------------

def midis():
    tune = midi_writer.TEST_TUNE
    two = [
        [(0, midi_writer.tempo(90)), (960, midi_writer.end_of_track())],
        midi_writer.note_events(tune, channel=9) +
        [(3000, midi_writer.program_change(9, 5))],
    ]
    one = [(0, midi_writer.tempo(200)), (0, midi_writer.program_change(0, 40))]
    one += midi_writer.note_events(tune)
    return {
        "tune.mid": midi_writer.midi_bytes([one]),
        "format1.mid": midi_writer.midi_bytes(two, division=96),
        "meta_only.mid": midi_writer.midi_bytes([[(0, midi_writer.meta(3, b"quib"))]]),
        "bare_header.mid": b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480),
    }


# -- everything ------------------------------------------------------------

def seeds():
    """{target: {name: bytes}}."""
    tmp = tempfile.mkdtemp(prefix="quib-seeds-")
    try:
        mods = modules(tmp)
    finally:
        shutil.rmtree(tmp)
    wavs = short_wavs()
    voc_files = vocs()
    return {
        "fuzz_keys": key_seeds(),
        "fuzz_wav_header": dict(wavs, **voc_files),
        "fuzz_wav_stream": wavs,
        "fuzz_wav_convert": wavs,
        "fuzz_module": mods,
        "fuzz_midi": midis(),
        "fuzz_sample": dict(wavs, **voc_files),
    }


def regressions(target):
    """The inputs of the target's fixed findings, kept as regression files:
    the fuzzer starts from them too, so a fault that comes back shows at
    once.  {name: bytes}."""
    directory = os.path.join(HERE, "..", "tests", "regressions")
    prefix = target + "-"
    files = {}
    for name in sorted(os.listdir(directory)) if os.path.isdir(directory) else []:
        if name.startswith(prefix):
            with open(os.path.join(directory, name), "rb") as f:
                files["regression-" + name] = f.read()
    return files


def main(outdir):
    for target, files in seeds().items():
        directory = os.path.join(outdir, target)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        files = dict(files, **regressions(target))
        for name, blob in files.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(blob)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py OUTDIR")
    main(sys.argv[1])
