#!/bin/sh
# check_package: proves quib's Debian package on this machine.
#   1. builds it with dpkg-buildpackage from a copy of this tree in a
#      scratch directory (the checkout and its parent stay untouched);
#   2. runs lintian on it: an error fails the check, warnings are shown;
#   3. installs it with apt-get, checks that man finds quib(1), and as a
#      plain user plays a generated MIDI tune with /usr/bin/quib, recording
#      the sound through a private ALSA device: the recording must hold the
#      tune's four pitches in order, played by FluidSynth (a channel with no
#      pan set sounds where another does, which DIGMID would not do), and
#      the user's HOME must hold nothing quib wrote;
#   4. removes it with apt-get and checks that every file it installed is
#      gone and dpkg knows it no more.
# Steps 3 and 4 need root or sudo; without either they are skipped (the
# check then passes on steps 1 and 2, and says so). A quib package that was
# installed before is put back afterwards, and a user account that the
# check created is removed. Needs no standard input and no X display.
# usage: scripts/check_package.sh
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
user=quib-check
python=/usr/bin/python3 # Debian's, which has numpy

say() { printf 'check_package: %s\n' "$*"; }
fail() {
    say "FAILED: $*"
    exit 1
}

started=$(date +%s)

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root="sudo -n"
else
    as_root=none
fi

for tool in dpkg-buildpackage dh lintian man; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "$tool is missing (./setup.sh installs debhelper, lintian and man-db)"
done
$python -c 'import numpy' 2>/dev/null || fail "$python has no numpy (python3-numpy)"

version=$(sed -n 's/^project(quib VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb_version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
[ "$version" = "$deb_version" ] ||
    fail "CMakeLists.txt says version $version, debian/changelog $deb_version"

# State to undo on every way out.
scratch=""
installed_by_us=no
reinstall=no
created_user=no
cleanup() {
    if [ "$installed_by_us" = yes ]; then
        $as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quib >/dev/null 2>&1 || true
    fi
    if [ "$reinstall" = yes ]; then
        $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb" \
            >/dev/null 2>&1 || say "could not put quib back: install $deb by hand"
    fi
    if [ "$created_user" = yes ]; then
        $as_root userdel "$user" 2>/dev/null || true
    fi
    # The test user's files in it need root to remove.
    if [ -n "$scratch" ] && [ "$as_root" != none ]; then
        $as_root rm -rf "$scratch"
    elif [ -n "$scratch" ]; then
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The scratch directory is readable by all: apt's download user reads the
# package from it, the test user its own HOME inside it.
scratch=$(mktemp -d /tmp/quib-package.XXXXXX)
chmod 755 "$scratch"

# -- 1. build ------------------------------------------------------------
deb=""
src="$scratch/quib-$version"
mkdir "$src"
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=__pycache__ -cf - . |
    tar -C "$src" -xf -
say "building the package from a copy of the tree in $scratch"
build_started=$(date +%s)
if ! (cd "$src" && dpkg-buildpackage -us -uc -j"$(nproc)") >"$scratch/build.log" 2>&1; then
    tail -n 40 "$scratch/build.log"
    fail "dpkg-buildpackage failed"
fi
build_seconds=$(($(date +%s) - build_started))
deb="$scratch/quib_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb after the build"
size=$(stat -c %s "$deb")
installed_size=$(dpkg-deb -f "$deb" Installed-Size)
say "built $(basename "$deb") in ${build_seconds} s: $size bytes, ${installed_size} KiB installed"
say "depends: $(dpkg-deb -f "$deb" Depends)"

# -- 2. lintian ----------------------------------------------------------
lintian_status=0
lintian --fail-on error "$scratch"/quib_"${version}"_*.changes >"$scratch/lintian.log" 2>&1 ||
    lintian_status=$?
sed 's/^/    /' "$scratch/lintian.log"
errors=$(grep -c '^E:' "$scratch/lintian.log" || true)
warnings=$(grep -c '^W:' "$scratch/lintian.log" || true)
say "lintian: $errors errors, $warnings warnings"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"

if [ "$as_root" = none ]; then
    say "skipped installing the package: that needs root or sudo"
    say "passed the build and lintian in $(($(date +%s) - started)) s"
    exit 0
fi

# -- 3. install and play -------------------------------------------------
for cfg in /etc/allegro.cfg /etc/allegrorc; do
    [ ! -e "$cfg" ] ||
        fail "$cfg exists: Allegro would read it instead of quib's own configuration, so this check would not test that"
done
before=$(dpkg-query -W -f='${db:Status-Status} ${Version}' quib 2>/dev/null || true)
case "$before" in
    "installed $version") reinstall=yes ;;
    installed*) fail "quib ${before#installed } is installed; this check would replace it: remove it first" ;;
esac

say "installing $(basename "$deb")"
if ! $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb" \
    >"$scratch/install.log" 2>&1; then
    tail -n 20 "$scratch/install.log"
    fail "apt-get install failed"
fi
installed_by_us=yes
dpkg -L quib >"$scratch/files.txt"
for f in /usr/bin/quib /usr/share/man/man1/quib.1.gz /usr/share/quib/allegro.cfg \
    /usr/share/quib/digmid/default.cfg /usr/share/doc/quib/copyright; do
    grep -qx "$f" "$scratch/files.txt" || fail "the package does not install $f"
done
if [ "$(man -w quib 2>/dev/null)" != /usr/share/man/man1/quib.1.gz ]; then
    # Slim container images tell dpkg to leave manual pages out.
    grep -s '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* ||
        true
    fail "man -w quib: $(man -w quib 2>&1)"
fi
man -P cat quib 2>/dev/null | grep -q 'EXIT STATUS' || fail "man quib shows no page"
say "man quib shows /usr/share/man/man1/quib.1.gz"

# A plain user, with a HOME that holds only the test's sound device: an
# ALSA default device that records into a WAV file.
if ! id "$user" >/dev/null 2>&1; then
    $as_root useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    created_user=yes
fi
home="$scratch/home"
mkdir "$home"
cat >"$home/.asoundrc" <<ASOUNDRC
# The check's sound card: whatever is played is written to capture.wav.
pcm.!default {
    type plug
    slave {
        pcm { type file; slave.pcm "null"; file "$home/capture.wav"; format "wav" }
        format S16_LE
        rate 44100
        channels 2
    }
}
ASOUNDRC
# The test tune on channel 1, then its first note on channel 2: FluidSynth
# plays both alike, DIGMID (Allegro spreads channels) moves the second right.
$python -B - "$top/tests/fixtures" "$home/tune.mid" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
import midi_writer as mw
track = [(0, mw.tempo(120))] + mw.note_events(mw.TEST_TUNE)
track += mw.note_events([(4, 1, mw.TEST_TUNE[0][2], 100)], channel=1)
mw.write_midi(sys.argv[2], [track], fmt=0)
PYTHON
$as_root chown -R "$user" "$home"

run_as_user() {
    if [ -z "$as_root" ]; then
        runuser -u "$user" -- "$@"
    else
        $as_root -u "$user" -- "$@"
    fi
}

say "playing a MIDI tune as user $user (any key after 5 s stops it)"
status=0
(sleep 5; printf x) |
    run_as_user env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        timeout 60 /usr/bin/quib "$home/tune.mid" >"$scratch/quib.out" 2>"$scratch/quib.err" ||
    status=$?
[ "$status" -eq 0 ] || fail "quib ended with status $status: $(cat "$scratch/quib.out" "$scratch/quib.err")"
[ ! -s "$scratch/quib.out" ] || fail "quib printed: $(cat "$scratch/quib.out")"
left=$($as_root find "$home" -mindepth 1 | sed "s|^$home/||" | sort | tr '\n' ' ')
[ "$left" = ".asoundrc capture.wav tune.mid " ] || fail "the user's HOME holds: $left"
$as_root cat "$home/capture.wav" >"$scratch/capture.wav"

$python -B - "$top/tests/e2e" "$top/tests/fixtures" "$scratch/capture.wav" <<'PYTHON' ||
import math
import sys
sys.path[:0] = sys.argv[1:3]
from quibtest import analysis
import midi_writer

capture = analysis.load_capture(sys.argv[3])
level = analysis.rms(capture)
notes = analysis.note_sequence(capture)
heard = [round(n.freq) for n in notes]
print("check_package: recorded %.1f s, level %.3f, notes heard (Hz): %s" % (
    analysis.duration(capture), level, " ".join(map(str, heard[:8]))))
tune = [analysis.midi_hz(note) for _, _, note, _ in midi_writer.TEST_TUNE]
if analysis.is_silent(capture):
    sys.exit("check_package: FAILED: the recording is silent")
if len(notes) < len(tune) + 1 or not all(
        analysis.matches_pitch(n.freq, hz) for n, hz in zip(notes, tune + tune[:1])):
    sys.exit("check_package: FAILED: expected the tune %s Hz first" %
             " ".join("%.0f" % hz for hz in tune + tune[:1]))


def balance(note):
    """dB right of left over the note's first 0.2 s."""
    return 20 * math.log10(analysis.rms(capture, note.start, 0.2, 1) /
                           analysis.rms(capture, note.start, 0.2, 0))


shift = balance(notes[4]) - balance(notes[0])
print("check_package: channel 2 sounds %.1f dB right of channel 1" % shift)
if abs(shift) > 1.5:
    sys.exit("check_package: FAILED: channels placed apart: not FluidSynth")
PYTHON
    exit 1

# -- 4. remove -----------------------------------------------------------
say "removing the package"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quib >"$scratch/remove.log" 2>&1 ||
    fail "apt-get remove failed: $(tail -n 20 "$scratch/remove.log")"
installed_by_us=no
after=$(dpkg-query -W -f='${db:Status-Status}' quib 2>/dev/null || true)
[ -z "$after" ] || [ "$after" = not-installed ] || fail "dpkg still knows quib: $after"
# Whatever the package installed is gone, but for directories that other
# packages own (/usr/bin, /usr/share/man/man1, ...).
left=""
while IFS= read -r path; do
    if [ "$path" = /. ]; then
        continue
    elif [ -L "$path" ] || [ -f "$path" ]; then
        left="$left $path"
    elif [ -d "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1; then
        left="$left $path"
    fi
done <"$scratch/files.txt"
[ -z "$left" ] || fail "left behind after removal:$left"
say "apt-get remove left nothing of the $(wc -l <"$scratch/files.txt") paths it had installed"

if [ "$reinstall" = yes ]; then
    say "putting back quib $version, which was installed before"
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb" >/dev/null 2>&1 ||
        fail "could not put quib $version back"
    reinstall=no
fi
if [ "$created_user" = yes ]; then
    $as_root userdel "$user"
    created_user=no
fi
say "passed in $(($(date +%s) - started)) s"
