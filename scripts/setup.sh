#!/usr/bin/env bash
# Installs what BRANOX needs, builds it, and then runs it or its tests.
#
#   scripts/setup.sh [run] [args...]   install, build (optimised), run branox
#                                      with the arguments
#   scripts/setup.sh test              install, build with AddressSanitizer
#                                      and UndefinedBehaviorSanitizer, run
#                                      every test in that build, then fuzz
#                                      each reader for a bounded time (CI)
#   scripts/setup.sh test-release      install, build optimised and run
#                                      every test in that build
#   scripts/setup.sh build             install and build (optimised) only
#   scripts/setup.sh bench             install, build and run the benchmarks
#
# Everything is idempotent: a second run on a ready machine only builds.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The first argument names the mode; anything else goes to branox ("run").
mode=run
case "${1:-}" in
run | build | test | test-release | bench)
    mode=$1
    shift
    ;;
esac

# Debian packages the build, the tests and the benchmarks use.
packages=(
    clang-19 libclang-rt-19-dev lld-19 cmake ninja-build ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev
    libpng-dev       # independent PNG reference in the tests
    nasm binutils zip unzip
    xfonts-terminus  # 8x14 and 8x16 glyphs of the video ROM (tools/fontgen/make_fonts.py)
    xfonts-base      # 8x8 glyphs of the video ROM (tools/fontgen/make_fonts.py)
    pcf2bdf          # reads those fonts for tools/fontgen/make_fonts.py
    libsdl2-dev      # the desktop host: window, input, audio device, clock
    libadplug-dev    # independent OPL emulator, linked into the FM reference test only (LGPL-2.1+)
    dosfstools       # mkfs.fat: FAT12 floppy images made by the file system tests
    mtools           # mmd, mcopy, mlabel: fill those images in the tests
    genisoimage      # ISO 9660 and Joliet test images (tests/filesystem)
    sox              # audio tracks of the CUE/CCD/MDS test discs
    bchunk           # checks the test CUE/BIN images against an outside reader
    libmpfr-dev      # MPFR: the correctly rounded reference of the x87 tests (LGPL-3+)
    xvfb             # a virtual X display: the game window test runs a real window once
    librtmidi-dev    # host MIDI output ports (RtMidi on the ALSA sequencer)
    freedoom         # GENMIDI lump: source of the OPL MIDI bank (scripts/make_opl_midi_bank.py, BSD-style)
    libxtst6         # XTEST client: the typing test presses keys in the window under Xvfb
    libvorbis-dev    # libvorbisfile: Ogg Vorbis CD-audio track files
    vorbis-tools     # oggenc: Ogg Vorbis track files of the CD-audio tests
    timgm6mb-soundfont # a real General MIDI SoundFont the reader's test parses when present (GPL-2)
    gcc-mingw-w64-i686 # builds the Win32 guest programs of the tests (-nostdlib, no C runtime)
    mingw-w64-i686-dev # windres and the import libraries those guests link against
    libpixman-1-dev  # pixman regions: reference of the band-list region tests and benchmark (MIT, test-only)
    libc6-i386       # real 32-bit x86 code the disassembler test compares with objdump
    libfreetype-dev  # FreeType: reads the PCF fonts the FM Towns font test checks its glyphs against
    xfonts-shinonome # FM Towns font BIOS glyphs, 16x16 kanji and 8x16 ANK (tools/fontgen/make_fmtowns_font.py, public domain)
    mscompress       # SZDD files as on installation disks, and msexpand to check them (tests/frontend/install, GPL-2+, test-only)
    midicsv          # csvmidi: the MIDI files of the MCI sequencer tests, made from text (public domain)
    libosmesa6-dev   # OSMesa: Mesa's software renderer draws the reference of the Direct3D scene test (MIT, test-only)
)

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "setup: installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# BRANOX_JOBS caps the parallel jobs (a shared machine); all cores otherwise.
jobs=${BRANOX_JOBS:-$(nproc 2>/dev/null || echo 2)}

# With BRANOX_STAGE_TIMES=<file>, each stage (configure, build, test run,
# fuzz) appends its wall and CPU seconds to the file, to see where CI's time
# goes.
timed() { # stage name, command...
    local stage=$1
    shift
    if [ -n "${BRANOX_STAGE_TIMES:-}" ] && [ -x /usr/bin/time ]; then
        /usr/bin/time -a -o "$BRANOX_STAGE_TIMES" -f "$stage: %e s wall, %U s user, %S s sys" "$@"
    else
        "$@"
    fi
}

# Let ccache share results between clones in different folders (CI builds a
# fresh clone each time): paths below the repository are hashed relative to it.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# Whole builds compile the sources in batches (cmake/unity_build.cmake): far
# less CPU time than one compile per file, most of which is parsing the same
# headers. BRANOX_UNITY_BUILD=OFF compiles file by file.
unity=${BRANOX_UNITY_BUILD:-ON}

configure_and_build() { # dir, extra cmake args...
    local dir=$1
    shift
    timed "configure $(basename "$dir")" cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 \
        -DCMAKE_C_COMPILER=clang-19 -DBRANOX_UNITY_BUILD="$unity" "$@" >/dev/null
    timed "build $(basename "$dir")" cmake --build "$dir" -j "$jobs"
}

# The test programs run as shards of whole programs (BRANOX_TEST_SHARDS): a
# process per test case spends most of its time starting, above all under
# the sanitizers.
test_shards=8

# A shard holds dozens of test cases; the limit only stops a hang. One
# sanitized case takes 95 s on a quiet machine and over 500 s on one loaded
# several times over, so the limit leaves room for that.
run_tests() { # dir
    (cd "$1" && timed "test $(basename "$1")" ctest --output-on-failure -j "$jobs" --timeout 1800)
}

install_packages

case "$mode" in
run)
    configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBRANOX_TESTS=OFF
    exec "$root/build/release/branox" "$@"
    ;;
build)
    configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBRANOX_TESTS=ON
    ;;
test)
    # Every test runs once, in the sanitizer build: ASan and UBSan see the
    # code under test, and any report fails the run. The optimised build is
    # not built here: on a two-core machine from an empty cache it would add
    # about half to the run (scripts/setup.sh test-release runs the tests
    # there). The libFuzzer
    # targets are built in the same folder, so the libraries are compiled
    # with the sanitizers once, with line tables for the reports.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    # The benchmarks are built too (not run), so that a change to what they
    # use cannot leave them broken unnoticed.
    configure_and_build "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
        -DBRANOX_SANITIZE=ON -DBRANOX_FUZZ=ON -DBRANOX_TESTS=ON -DBRANOX_BENCH=ON -DBRANOX_TEST_SHARDS=$test_shards
    run_tests "$root/build/sanitize"
    # The readers of outside input also run under libFuzzer for a bounded time.
    FUZZ_BUILD_DIR="$root/build/sanitize" timed fuzz bash "$root/scripts/fuzz.sh" "${BRANOX_FUZZ_SECONDS:-20}"
    ;;
test-release)
    # The run mode turns the tests off in the same folder: turn them on again.
    configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBRANOX_TESTS=ON \
        -DBRANOX_TEST_SHARDS=$test_shards
    run_tests "$root/build/release"
    ;;
bench)
    configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBRANOX_BENCH=ON
    for b in "$root"/build/release/bench/bench_*; do
        [ -x "$b" ] && "$b" "$@"
    done
    ;;
*)
    echo "usage: scripts/setup.sh [run|build|test|test-release|bench] [args...]" >&2
    exit 2
    ;;
esac
