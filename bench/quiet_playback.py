#!/usr/bin/env python3
"""Prints, side by side, what quib and its peers cost while they play, and
how soon quib's keys are heard:

  path                     peers
  mod     4-channel MOD    xmp
  xm      32-channel XM    xmp           (the size of a real song)
  midi    16-channel MIDI  timidity, the fluidsynth command line
  stream  WAV streamed     aplay         (16-bit stereo 44.1 kHz)
  memory  WAV in memory    aplay, play   (16-bit mono 22.05 kHz; quib
                                          loops a 1 s sound, the peers
                                          play a long file of it)

Every player plays into the same kind of sink, a fresh one for each
run: a private ALSA default device recorded through the end-to-end
harness's pacer, which takes audio at real time as a sound card would.
Each round plays every path with quib, then with each peer; three
rounds, and the medians are printed.  Per run, over SECONDS once the
first second of audio has come:

  CPU s per audio s  CPU of all threads (the process's CPU clock) over
                     the audio seconds the pacer took meanwhile;
  wakeups per s      context switches of all threads, voluntary or not.

Then quib gets keys, and the capture tells when each was heard: the
change it made appears at some point of the capture, which the pacer's
log turns into the wall time a card would have played it.

  +      (MOD) the next song position's tone starts;
  rate   (WAVs) PgUp and then Home: the new pitch starts;
  pan    (WAVs) Del (hard left) and then End: the right channel goes
         silent, then sounds again;
  Esc    the capture goes silent or stops;
  end    a short module (1.9 s) and a short stream (4.2 s at 96 kHz)
         played to their end: from the last audio heard to the
         process's exit.

The sink itself costs a writer wakeups: a 4 KiB FIFO drained at
176,400 bytes a second lets a blocked writer in about 43 times a
second, whatever it does; aplay's figures are the floor.  The issue's
goals are printed beside the figures, never checked.

usage: QUIB_BIN=build/bin/quib /usr/bin/python3 -B bench/quiet_playback.py
           [--only PATH] [--verbose] [SECONDS]       (SECONDS: 4 by default)
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

from cpu import (context_switches, exit_time, paced_player,  # also puts the harness on sys.path
                 process_cpu_seconds, wall_time_at)
import heard  # noqa: E402
import playback_files as files  # noqa: E402
from quibtest import analysis, keys, paths  # noqa: E402
from quibtest.process import start_pty  # noqa: E402
from quibtest.sound_home import SoundHome  # noqa: E402

ROUNDS = 3
SETTLE = 1.0          # audio before measuring: device open, first buffers
MIDI_SETTLE = 1.5     # and the SoundFont's notes starting
KEY_GAP = 1.1         # wall seconds between keys (heard.LOOK and more)
FLUID_R3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TONE = 441.0          # the WAVs' tone

GOALS = ("goals: CPU at or below the peer (streams and in-memory sounds at most 2x "
         "aplay), at most 60 wakeups/s,\n       keys heard within 150 ms, ends "
         "noticed within 50 ms")


def position_change(s, at):
    return heard.new_tone(s, at, fmin=200.0, fmax=520.0)


def right_silent(s, at):
    return heard.channel_change(s, at, TONE, 1, True)


def right_back(s, at):
    return heard.channel_change(s, at, TONE, 1, False)


# Keys quib gets after the measurement: (column, bytes, where heard).
MODULE_KEYS = [("+", b"+", position_change)] * 3
SOUND_KEYS = [("rate", keys.key("PgUp"), heard.new_tone),
              ("rate", keys.key("Home"), heard.new_tone),
              ("pan", keys.key("Del"), right_silent),
              ("pan", keys.key("End"), right_back)]
KEY_COLUMNS = ("+", "rate", "pan", "Esc")


class Path:
    def __init__(self, name, label, players, keys=(), settle=SETTLE):
        self.name, self.label, self.players = name, label, players
        self.keys, self.settle = keys, settle
        self.file = self.peer_file = self.end_file = None


def paths_to_measure(xmp_argv):
    quib = ("quib", [paths.quib()], True)
    xmp = ("xmp", xmp_argv, False)
    aplay = ("aplay", ["aplay", "-q"], False)
    memory = [quib, aplay]
    if shutil.which("play"):
        memory.append(("play (sox)", ["play", "-q"], False))
    return [
        Path("mod", "4-channel MOD", [quib, xmp], MODULE_KEYS),
        Path("xm", "32-channel XM", [quib, xmp]),
        Path("midi", "16-channel MIDI", [
            quib, ("timidity", ["timidity", "-c", "/etc/timidity/freepats.cfg", "-Os", "-id"], False),
            ("fluidsynth", ["fluidsynth", "-ni", "-q", "-a", "alsa", "-r", "44100", FLUID_R3], False)],
            settle=MIDI_SETTLE),
        Path("stream", "WAV streamed", [quib, aplay], SOUND_KEYS),
        Path("memory", "WAV in memory", memory, SOUND_KEYS),
    ]


def write_files(work, path, seconds):
    """Writes the path's files: what quib plays, what its peers play (the
    same, but long where quib loops a short sound), and a short one
    that ends by itself (module and stream)."""
    name = lambda base: os.path.join(work, base)  # noqa: E731
    long_enough = SETTLE + seconds + KEY_GAP * 5 + 5
    if path.name == "mod":
        path.file = name("positions.mod")
        files.tone_mod(path.file, long_enough + KEY_GAP * 3 + files.PATTERN_SECONDS)
        path.end_file = name("short.mod")
        files.tone_mod(path.end_file, 1.0, rows=16)
    elif path.name == "xm":
        path.file = name("song.xm")
        files.song_xm(path.file, long_enough)
    elif path.name == "midi":
        path.file = name("dense.mid")
        files.dense_midi(path.file, long_enough + MIDI_SETTLE)
    elif path.name == "stream":
        path.file = name("stream.wav")
        files.tone_wav(path.file, max(long_enough, 9.0), 44100, 2, TONE)
        path.end_file = name("short-stream.wav")
        files.tone_wav(path.end_file, 1600000 / 4 / 96000.0, 96000, 2, TONE)
    else:
        path.file = name("sound.wav")
        files.tone_wav(path.file, 1.0, 22050, 1, TONE)
        path.peer_file = name("long-sound.wav")
        files.tone_wav(path.peer_file, long_enough, 22050, 1, TONE)


def press_keys(child, home, plan):
    """Types each key of plan KEY_GAP apart; gives (column, capture
    second when typed, wall time typed, where heard)."""
    pressed = []
    for column, data, where in plan:
        typed = time.monotonic()
        child.type(data)
        pressed.append((column, home.pacer.audio_at(typed), typed, where))
        time.sleep(KEY_GAP)
    return pressed


def one_run(path, player, root, seconds):
    """One player on the path: (CPU s per audio s, wakeups per second,
    {column: [key latencies]})."""
    name, argv, tty = player
    is_quib = name == "quib"
    played = path.file if is_quib or not path.peer_file else path.peer_file
    with paced_player(argv, played, root, tty, path.settle,
                      key=keys.ESC) as (child, home):
        audio0, cpu0, sw0 = home.pacer.total, process_cpu_seconds(child.pid), context_switches(child.pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        used = process_cpu_seconds(child.pid) - cpu0
        wakeups = (context_switches(child.pid) - sw0) / (time.monotonic() - t0)
        audio = (home.pacer.total - audio0) / home.pacer.rate
        pressed = press_keys(child, home, path.keys) if is_quib else []
    latencies = {}
    if is_quib:
        s = home.samples()
        escape = home.end_time
        pressed.append(("Esc", home.pacer.audio_at(escape), escape, heard.silence_from))
        for column, at, typed, where in pressed:
            change = where(s, at)
            latencies.setdefault(column, []).append(
                None if change is None else wall_time_at(home.pacer, change) - typed)
    return used / audio, wakeups, latencies


def end_noticed(file, root):
    """quib plays file to its end: seconds from the last audio the pacer
    took to quib's exit (negative: it ended before that audio was
    heard)."""
    home = SoundHome(root, paced=True).start()
    child = start_pty([paths.quib(), file], cwd=os.path.dirname(file), env=home.env())
    try:
        ended = exit_time(child.pid, 60)
        child.wait(5)
        time.sleep(0.1)
    finally:
        child.close()
        home.finish()
    last = analysis.sound_end(home.samples())
    if ended is None or last is None:
        return None
    return ended - wall_time_at(home.pacer, last)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def ms(value, missing="-"):
    return missing if value is None else "%.0f" % (value * 1000)


def print_table(chosen, results, ends, seconds):
    print("Quiet playback, side by side: paced sink, %d rounds alternating quib and "
          "its peers, medians; %.0f s measured a run" % (ROUNDS, seconds))
    print("%-16s %-12s %9s %7s %7s %9s  %-22s %s" % (
        "", "", "CPU s per", "", "wakeups", "", "key to heard, ms", "end noticed"))
    print("%-16s %-12s %9s %7s %7s %9s  %-5s %-5s %-5s %-5s %s" % (
        "path", "player", "audio s", "quib/it", "per s", "", "+", "rate", "pan", "Esc", "ms"))
    for path in chosen:
        quib_cpu = None
        for name, _, _ in path.players:
            runs = results[path.name][name]
            cpu = median([r[0] for r in runs])
            wakeups = median([r[1] for r in runs])
            row = "%-16s %-12s %9.4f" % (path.label if name == "quib" else "", name, cpu)
            if name == "quib":
                quib_cpu = cpu
                lat = {c: median([v for r in runs for v in r[2].get(c, [])]) for c in KEY_COLUMNS}
                missed = sum(v is None for r in runs for vs in r[2].values() for v in vs)
                row += " %7s %7.0f %9s  %-5s %-5s %-5s %-5s %s" % (
                    "", wakeups, "", ms(lat["+"]), ms(lat["rate"]), ms(lat["pan"]),
                    ms(lat["Esc"]), ms(median(ends.get(path.name, []))))
                if missed:
                    row += "  (%d keys not heard)" % missed
            else:
                row += " %7.2f %7.0f" % (quib_cpu / cpu if cpu else float("nan"), wakeups)
            print(row)
    print(GOALS)
    print("the sink wakes any writer about %.0f times/s (4 KiB FIFO at 176,400 bytes/s): "
          "aplay's row is the floor" % (176400 / 4096.0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", choices=["mod", "xm", "midi", "stream", "memory"])
    parser.add_argument("--verbose", action="store_true", help="print every run's figures too")
    parser.add_argument("seconds", nargs="?", type=float, default=4.0)
    args = parser.parse_args()
    needed = ["xmp", "timidity", "fluidsynth", "aplay"]
    missing = [tool for tool in needed if not shutil.which(tool)]
    if missing:
        sys.exit("not installed: %s (./setup.sh bench installs them)" % " ".join(missing))
    chosen = [p for p in paths_to_measure(["xmp", "--nocmd", "-q", "-d", "alsa"])
              if args.only in (None, p.name)]
    work = tempfile.mkdtemp(prefix="quib-bench-")
    try:
        results = {p.name: {name: [] for name, _, _ in p.players} for p in chosen}
        ends = {}
        for path in chosen:
            write_files(work, path, args.seconds)
        for rnd in range(ROUNDS):
            for path in chosen:
                for player in path.players:
                    root = os.path.join(work, "%s-%s-%d" % (path.name, player[0].split()[0], rnd))
                    run = one_run(path, player, root, args.seconds)
                    results[path.name][player[0]].append(run)
                    if args.verbose:
                        print("round %d, %s, %s: %.4f CPU s/audio s, %.0f wakeups/s%s" % (
                            rnd + 1, path.name, player[0], run[0], run[1], "".join(
                                " %s %s" % (c, " ".join(ms(v, "?") for v in vs))
                                for c, vs in run[2].items())), flush=True)
                    time.sleep(0.3)
                if path.end_file:
                    ends.setdefault(path.name, []).append(end_noticed(
                        path.end_file, os.path.join(work, "%s-end-%d" % (path.name, rnd))))
        print_table(chosen, results, ends, args.seconds)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
