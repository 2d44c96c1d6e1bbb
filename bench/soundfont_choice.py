#!/usr/bin/env python3
"""Prints what each General MIDI SoundFont Debian offers weighs and how it
sounds, measured with the fluidsynth command line (the engine quib's MIDI
driver runs), rendering to files as fast as it can:

  size        the file on disk
  load        seconds and peak memory to load it and play a one-note file
  presets     melodic programs in bank 0 (of 128), drum presets in bank 128
  tuning      cents off of A4 over the pitched programs 1-112: median, the
              worst, and how many are more than 5 cents off
  level       loudness (stereo RMS, dBFS) and peak of a dense song with
              drums at quib's gain, and the clipped samples it would have
              without quib's limiter
  CPU         seconds to render a second of that song

usage: /usr/bin/python3 -B bench/soundfont_choice.py
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from quibtest import analysis  # noqa: E402
import midi_writer as mw  # noqa: E402  (tests/fixtures, put on sys.path by the harness)

SOUNDFONTS = [
    ("fluid-soundfont-gm", "/usr/share/sounds/sf2/FluidR3_GM.sf2"),
    ("timgm6mb-soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2"),
    ("musescore-general-soundfont-small", "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"),
]
GAIN = "0.4"  # quib's gain at full MIDI volume


def render(soundfont, midi, out, *options):
    """Renders midi to out; gives (CPU seconds, wall seconds, peak MB)."""
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "fluidsynth", "-ni", "-q",
                           "-g", GAIN, "-r", "44100", *options, "-F", out, soundfont, midi],
                          check=True, capture_output=True, text=True)
    wall = time.monotonic() - start
    user, system, kib = done.stderr.split()[-3:]
    return float(user) + float(system), wall, int(kib) / 1024


def presets(soundfont):
    """(melodic programs in bank 0, drum kits) as fluidsynth lists them."""
    out = subprocess.run(["fluidsynth", "-n", "-q", "-a", "file", "-o",
                          "audio.file.name=/dev/null", soundfont],
                         input="inst 1\nquit\n", capture_output=True, text=True).stdout
    melodic, kits = set(), set()
    for line in out.splitlines():
        head = line.split(" ", 1)[0]
        if "-" in head:
            bank, program = head.split("-")
            if bank.isdigit() and program.isdigit():
                if int(bank) == 0:
                    melodic.add(int(program))
                elif int(bank) == 128:
                    kits.add(int(program))
    return len(melodic), len(kits)


def tuning(soundfont, work):
    """Cents off of A4 for programs 1-112, each alone and dry, where the
    strongest partial between 300 and 600 Hz is A4's (within a semitone)."""
    track = [(0, mw.tempo(120)), (0, mw.control_change(0, 91, 0)),
             (0, mw.control_change(0, 93, 0))]
    for p in range(112):
        track += [(p * 960, mw.program_change(0, p)), (p * 960, mw.note_on(0, 69, 100)),
                  (p * 960 + 720, mw.note_off(0, 69))]
    midi = os.path.join(work, "tuning.mid")
    wav = os.path.join(work, "tuning.wav")
    mw.write_midi(midi, [track], fmt=0)
    render(soundfont, midi, wav, "-R", "0", "-C", "0")
    s, _ = analysis.load_wav(wav)
    cents = []
    for p in range(112):
        f = analysis.dominant_frequency(s, p + 0.25, 0.4, fmin=300, fmax=600)
        if f and abs(analysis.cents(f, 440.0)) < 100:
            cents.append(abs(analysis.cents(f, 440.0)))
    return np.array(cents)


def main():
    work = tempfile.mkdtemp(prefix="quib-bench-")
    song = os.path.join(work, "band.mid")
    mw.write_midi(song, [mw.band_song(bars=15)], fmt=0)  # 30 s
    one = os.path.join(work, "one.mid")
    mw.write_notes(one, [(0, 0.1, 69, 100)])
    print("General MIDI SoundFonts through FluidSynth:")
    for package, path in SOUNDFONTS:
        if not os.path.exists(path):
            print("  %s: not installed" % package)
            continue
        size = os.path.getsize(path) / 1e6
        load_cpu, load, memory = render(path, one, os.path.join(work, "one.wav"))
        melodic, kits = presets(path)
        cents = tuning(path, work)
        cpu, _, _ = render(path, song, os.path.join(work, "song.wav"))
        s, _ = analysis.load_wav(os.path.join(work, "song.wav"))
        seconds = len(s) / analysis.RATE
        rms = 20 * np.log10(np.sqrt(np.mean(s * s)))
        peak = 20 * np.log10(np.abs(s).max())
        clipped = int((np.abs(s) >= 32767 / 32768).sum())
        print("  %s (%s)" % (package, os.path.basename(path)))
        print("    size %.0f MB; load %.2f s, %.0f MB; presets %d/128, %d drum presets"
              % (size, load, memory, melodic, kits))
        print("    tuning: median %.1f cents, worst %.1f, %d of %d programs beyond 5"
              % (np.median(cents), cents.max(), int((cents > 5).sum()), len(cents)))
        print("    song: %.1f dBFS RMS, peak %.1f dBFS, %d clipped samples; "
              "CPU %.3f s per second" % (rms, peak, clipped, (cpu - load_cpu) / seconds))


if __name__ == "__main__":
    main()
