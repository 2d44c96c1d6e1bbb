#!/bin/sh
# quib set-up: installs what quib needs from Debian, builds it, and then
#   ./setup.sh play   plays the bundled demos: a MIDI tune, a module and a
#                     looping sound (without a sound device it records them
#                     to build/demo-capture-{mid,mod,wav}.wav instead)
#   ./setup.sh test   checks the C++ layout (.clang-format), runs every
#                     test, then again in a build with AddressSanitizer and
#                     UBSan, then checks the Debian package
#                     (scripts/check_package.sh)
#   ./setup.sh bench  runs every benchmark in bench/ and prints its figures
#   ./setup.sh fuzz [fuzz/run options]
#                     fuzzes every input path (fuzz/README.md), 10 minutes
#                     per target unless --time SECONDS says otherwise
#   ./setup.sh build  only installs and builds
# Works as root or as a user with sudo, and with no standard input (CI).
# Builds go to build/ and build-asan/.
set -eu

cd "$(dirname "$0")"
top=$(pwd)
mode=${1:-play}

PACKAGES="build-essential cmake pkg-config liballegro4-dev libxmp-dev libasound2-dev
libfluidsynth-dev fluid-soundfont-gm freepats alsa-utils sox python3 python3-numpy
googletest libgtest-dev xvfb x11-apps debhelper lintian man-db mandoc xmp"
# The module tests and benchmarks compare with Debian's xmp player (above);
# the MIDI benchmarks also with timidity, the fluidsynth command line and
# Debian's other General MIDI SoundFonts.
BENCH_PACKAGES="timidity fluidsynth timgm6mb-soundfont musescore-general-soundfont-small"
# The tests also check the layout of the C++ files against .clang-format.
TEST_PACKAGES="clang-format"
# Fuzzing builds with clang and libFuzzer, and fetches libxmp's Debian
# source to build it instrumented (apt-get source needs dpkg-dev).
FUZZ_PACKAGES="clang libclang-rt-14-dev llvm dpkg-dev"

say() { printf 'setup: %s\n' "$*"; }

install_packages() {
    missing=""
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
            missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        say "these Debian packages are missing and neither root nor sudo is available:$missing"
        exit 1
    fi
    say "installing:$missing"
    $as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
}

build() { # build DIR [cmake options...]
    dir=$1
    shift
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# True when ALSA's default device accepts sound.
have_sound_device() {
    head -c 4 /dev/zero | aplay -q -t raw -f S16_LE -c 2 -r 44100 >/dev/null 2>&1
}

# The pacer of the end-to-end tests, on its own: drains the FIFO $2 into the
# raw file $3 at the pace of a sound card (44.1 kHz, 16-bit stereo) until it
# gets SIGTERM. ALSA's null device takes sound about twice as fast as it
# plays, which would stretch the MIDI tune and starve the module's stream.
PACER='
import signal, sys
sys.path.insert(0, sys.argv[1])
from quibtest.pacer import Pacer
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM])
pacer = Pacer(sys.argv[2], sys.argv[3]).start()
signal.sigwait([signal.SIGTERM])
pacer.stop()
'

# Set by play_demo: the private HOME whose ALSA device records (empty when
# playing to a sound device), and whether anyone is there to press keys.
capture_home=""
unattended=no

# quib with its arguments, recording when there is a recording HOME.
quib() {
    if [ -n "$capture_home" ]; then
        HOME="$capture_home" "$top/build/bin/quib" "$@"
    else
        "$top/build/bin/quib" "$@"
    fi
}

# run_quib FILE SECONDS: plays FILE. Unattended, quib gets Escape after
# SECONDS, or no input at all when SECONDS is empty (FILE ends by itself).
run_quib() {
    if [ "$unattended" = no ]; then
        quib "$1"
    elif [ -n "$2" ]; then
        (sleep "$2"; printf '\033') | quib "$1"
    else
        quib "$1" </dev/null
    fi
}

# record_quib NAME FILE SECONDS: run_quib, with the sound recorded at real
# time into build/demo-capture-NAME.wav.
record_quib() {
    fifo="$capture_home/$1.fifo"
    raw="$capture_home/$1.raw"
    wav="$top/build/demo-capture-$1.wav"
    mkfifo "$fifo"
    cat >"$capture_home/.asoundrc" <<ASOUNDRC
pcm.!default {
    type plug
    slave {
        pcm { type file; file "$fifo"; format "raw"; slave.pcm "null" }
        format S16_LE
        rate 44100
        channels 2
    }
}
ASOUNDRC
    /usr/bin/python3 -B -c "$PACER" "$top/tests/e2e" "$fifo" "$raw" &
    pacer=$!
    status=0
    run_quib "$2" "$3" || status=$?
    kill -TERM "$pacer" 2>/dev/null || true
    wait "$pacer" || true
    [ "$status" -eq 0 ] || return "$status"
    rm -f "$wav"
    sox -q -t raw -r 44100 -e signed -b 16 -c 2 -L "$raw" "$wav"
    rm -f "$fifo" "$raw"
    say "wrote $wav ($(soxi -d "$wav" 2>/dev/null || echo '?') of sound)"
}

# demo NAME WHAT KEYS SECONDS: says what build/demo/demo.NAME is and which
# keys it takes, then plays it (SECONDS: see run_quib).
demo() {
    say "demo.$1, $2: $3"
    if [ -n "$capture_home" ]; then
        record_quib "$1" "$top/build/demo/demo.$1" "$4"
    else
        run_quib "$top/build/demo/demo.$1" "$4"
    fi
}

play_demo() {
    if ! have_sound_device; then
        capture_home=$(mktemp -d)
        trap 'rm -rf "$capture_home"' EXIT
        unattended=yes
        say "no sound device found: recording the demos to build/demo-capture-{mid,mod,wav}.wav instead"
    elif [ ! -t 0 ]; then
        unattended=yes
        say "no terminal to type on: each demo gets Escape after a while"
    fi
    demo mid "a MIDI tune" "any key stops it" 19
    demo mod "a tracker module" \
        "plays once; - and + move through the song; Escape stops it" ""
    demo wav "a sound" \
        "loops; arrows/Home/End/PgUp/PgDn/Ins/Del change pan and rate; Escape stops it" 9
    if [ -n "$capture_home" ]; then
        say "play the recordings on a machine with speakers"
    fi
}

# Every benchmark script in bench/ (cpu.py is their shared helper).
run_benchmarks() {
    for script in "$top"/bench/*.py; do
        if [ "$(basename "$script")" = cpu.py ]; then
            continue
        fi
        say "benchmark $(basename "$script")"
        QUIB_BIN="$top/build/bin/quib" QUIB_KEYECHO_BIN="$top/build/bin/keyecho" \
            /usr/bin/python3 -B "$script"
    done
}

run_tests() {
    say "layout of the C++ files (.clang-format)"
    find player extract support transitions platform modkit fuzz bench tests \
        -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror
    say "tests of the normal build"
    (cd build && ctest --output-on-failure -j "$(nproc)")
    say "tests of the AddressSanitizer and UBSan build"
    build build-asan -DQUIB_SANITIZE=ON -DQUIB_WERROR=ON
    (cd build-asan && ctest --output-on-failure -j "$(nproc)")
    say "the Debian package: build, lintian, install, play as a plain user, remove"
    sh scripts/check_package.sh
}

case "$mode" in
    play | test | bench | build | fuzz) ;;
    *) echo "usage: $0 [play|test|bench|build|fuzz]" >&2; exit 2 ;;
esac

if [ "$mode" = bench ]; then
    PACKAGES="$PACKAGES $BENCH_PACKAGES"
fi
if [ "$mode" = test ]; then
    PACKAGES="$PACKAGES $TEST_PACKAGES"
fi
if [ "$mode" = fuzz ]; then
    PACKAGES="$PACKAGES $FUZZ_PACKAGES"
    install_packages
    shift
    exec /usr/bin/python3 fuzz/run "$@"
fi
install_packages
build build -DQUIB_WERROR=ON
case "$mode" in
    play) play_demo ;;
    test) run_tests ;;
    bench) run_benchmarks ;;
esac
