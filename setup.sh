#!/bin/sh
# quib set-up: installs what quib needs from Debian, builds it, and then
#   ./setup.sh play   plays the bundled demo tune (any key stops it)
#   ./setup.sh test   runs every test, then again in a build with
#                     AddressSanitizer and UBSan
#   ./setup.sh build  only installs and builds
# Works as root or as a user with sudo. Builds go to build/ and build-asan/.
set -eu

cd "$(dirname "$0")"
top=$(pwd)
mode=${1:-play}

PACKAGES="build-essential cmake pkg-config liballegro4-dev libxmp-dev libasound2-dev
freepats alsa-utils sox python3 python3-numpy googletest libgtest-dev"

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

play_demo() {
    demo="$top/build/demo/demo.mid"
    if have_sound_device; then
        say "playing $demo: press any key to stop"
        "$top/build/bin/quib" "$demo"
        return
    fi
    # No sound device: let ALSA write what quib plays into a WAV file. The
    # output runs faster than real time, so a key after a few seconds still
    # gets the whole tune at least once.
    wav="$top/build/demo-capture.wav"
    home=$(mktemp -d)
    cat >"$home/.asoundrc" <<ASOUNDRC
pcm.!default {
    type plug
    slave {
        pcm { type file; file "$wav"; format "wav"; slave.pcm "null" }
        format S16_LE
        rate 44100
        channels 2
    }
}
ASOUNDRC
    rm -f "$wav"
    say "no sound device found: capturing the demo to $wav instead"
    (sleep 8; printf ' ') | HOME="$home" "$top/build/bin/quib" "$demo"
    rm -rf "$home"
    say "wrote $wav ($(soxi -d "$wav" 2>/dev/null || echo '?') of sound); play it on a machine with speakers"
}

run_tests() {
    say "tests of the normal build"
    (cd build && ctest --output-on-failure -j "$(nproc)")
    say "tests of the AddressSanitizer and UBSan build"
    build build-asan -DQUIB_SANITIZE=ON -DQUIB_WERROR=ON
    (cd build-asan && ctest --output-on-failure -j "$(nproc)")
}

case "$mode" in
    play | test | build) ;;
    *) echo "usage: $0 [play|test|build]" >&2; exit 2 ;;
esac

install_packages
build build -DQUIB_WERROR=ON
case "$mode" in
    play) play_demo ;;
    test) run_tests ;;
esac
