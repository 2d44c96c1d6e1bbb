"""The files the side-by-side playback benchmark plays, written from
nothing with the fixture writers: a 4-channel MOD whose song positions
each hold a steady tone of their own, a 32-channel XM the size of a real
song, a dense 16-channel MIDI song, and steady-tone WAV files."""
import math

import cpu  # noqa: F401  (puts the end-to-end harness and fixtures on sys.path)
import midi_writer as midi  # noqa: E402
import module_writer as mw  # noqa: E402
import wav_writer as ww  # noqa: E402

ROWS = 64
PATTERN_SECONDS = ROWS * mw.SPEED * 2.5 / mw.BPM   # 7.68 s

# The steady tones of the MOD's song positions: the first twelve notes
# (259-489 Hz) round the circle of fifths, so neighbouring positions lie
# 5 or 7 semitones (86 Hz or more) apart; the other three channels play
# notes two octaves up (1036 Hz and above) every fourth row.
POSITION_NOTES = 12


def position_note(p):
    """The note (index into the MOD periods) that position p holds."""
    return p * 7 % POSITION_NOTES


def tone_mod(path, seconds, rows=ROWS):
    """A 4-channel MOD of at least seconds, every channel sounding: on
    channel 0 each position holds one steady tone (a new one at the next
    position, so a jump shows as a change of pitch), channels 1-3 a new
    note every fourth row.  rows < 64 ends each pattern early (a short
    song that ends by itself)."""
    count = max(1, int(math.ceil(seconds / (rows * mw.SPEED * 2.5 / mw.BPM))))
    if count > 64:
        raise ValueError("a MOD holds at most 64 patterns")
    slots = [mw.looped_sine(8, 0, 32, 0)] + [mw.EMPTY] * 30
    patterns = []
    for p in range(count):
        ev = {(0, 0): mw.mod_event(1, mw.PERIODS[position_note(p)])}
        for row in range(0, rows, 4):
            for ch in (1, 2, 3):
                ev[(row, ch)] = mw.mod_event(1, mw.PERIODS[24 + (p + row // 4 * 5 + ch * 3) % 12])
        if rows < ROWS:
            ev[(rows - 1, 0)] = mw.mod_event(fx=0xD, param=0)
        patterns.append(mw.mod_pattern(ev))
    ww.write(path, mw.mod_bytes("quib positions", slots, list(range(count)), patterns))


def song_xm(path, seconds, channels=32, instruments=24, patterns=24):
    """A 32-channel XM the size of a real song (about 1 MB, 24
    instruments of 8- and 16-bit samples, looped, ping-pong and one-shot,
    24 patterns), repeated to at least seconds: each channel plays a new
    note every 2 to 8 rows, some of them key-offs."""
    insts = []
    for k in range(instruments):
        frames = 4000 + 1500 * k
        if k % 3 == 0:
            cycles = frames // mw.CYCLE
            sample = mw.looped_sine(16, frames - cycles * mw.CYCLE, cycles, 0)
        elif k % 3 == 1:
            sample = mw.Sample(8, mw.noise(frames, 100, seed=k + 1), "none", 0, 0)
        else:
            sample = mw.pingpong_sine(16, frames // (mw.CYCLE // 2) - 1, 0)
        insts.append(mw.xm_instrument([sample]))
    pats = []
    for p in range(patterns):
        ev = {}
        for ch in range(channels):
            step = 2 + (ch + p) % 4 * 2
            for row in range(ch % step, ROWS, step):
                if (row // step + ch) % 7 == 6:
                    ev[(row, ch)] = (mw.XM_KEY_OFF, 0)
                else:
                    ev[(row, ch)] = (mw.xm_note((p * 5 + row * 3 + ch * 7) % 36 - 18),
                                     1 + (ch + p) % instruments)
        pats.append(mw.xm_pattern(ROWS, channels, ev))
    count = max(patterns, int(math.ceil(seconds / PATTERN_SECONDS)))
    ww.write(path, mw.xm_bytes("quib song", channels, [k % patterns for k in range(count)],
                             pats, insts))


# General MIDI programs of the fifteen melodic channels.
PROGRAMS = [0, 33, 48, 61, 80, 4, 25, 40, 56, 65, 73, 88, 11, 19, 52]
CHORDS = [(60, 64, 67, 72), (57, 60, 64, 69), (53, 57, 60, 65), (55, 59, 62, 67)]


def dense_midi(path, seconds, bpm=120):
    """A format 0 MIDI song of at least seconds on all 16 channels:
    drums on channel 10 in sixteenths, fifteen melodic channels each
    with its own program and pan, playing arpeggios of a four-chord
    round in eighths or sixteenths, two or three octaves apart."""
    bars = int(math.ceil(seconds * bpm / 240.0)) + 1
    track = [(0, midi.tempo(bpm))]
    notes = {9: []}
    for i, program in enumerate(PROGRAMS):
        ch = i if i < 9 else i + 1
        track += [(0, midi.program_change(ch, program)),
                  (0, midi.control_change(ch, 7, 90)),
                  (0, midi.control_change(ch, 10, (i * 37) % 128))]
        notes[ch] = []
        step = 0.5 if i % 2 else 0.25
        octave = 12 * (i % 3 - 1)
        for bar in range(bars):
            chord = CHORDS[bar % 4]
            beats = int(4 / step)
            for n in range(beats):
                notes[ch].append((bar * 4 + n * step, step * 0.9,
                                  chord[(n + i) % 4] + octave, 70 + (n * 13 + i) % 50))
    for bar in range(bars):
        for n in range(16):
            at = bar * 4 + n * 0.25
            notes[9].append((at, 0.2, 42, 80))
            if n % 4 == 0:
                notes[9].append((at, 0.2, 36 if n % 8 == 0 else 38, 115))
    for ch, played in notes.items():
        track += midi.note_events(played, channel=ch)
    midi.write_midi(path, [track], fmt=0)


def tone_wav(path, seconds, rate, channels, hz=441.0):
    """A 16-bit WAV of a steady hz tone, the same in every channel."""
    tone = ww.tone(hz, seconds, rate)
    ww.write(path, ww.canonical(ww.pcm([tone] * channels, 16), rate, channels, 16))
