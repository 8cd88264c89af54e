#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp) with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz and runs each over its corpus
# folder fuzz/corpus/<name>/ for a bounded time.
#
#   scripts/fuzz.sh [seconds] [name...]
#
# seconds: time per target (default 30, or $FUZZ_SECONDS); names: the targets
# to run without the "fuzz_" prefix (default: all). Inputs libFuzzer finds
# interesting go to build/fuzz/corpus/<name>/, never into the repository;
# crashing inputs to build/fuzz/artifacts/<name>/. Exits non-zero when any
# target failed. FUZZ_BUILD_DIR overrides the build folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-30}}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD_DIR:-"$root/build/fuzz"}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 \
    -DBRANOX_FUZZ=ON -DBRANOX_TESTS=OFF -DBRANOX_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc 2>/dev/null || echo 2)"

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for src in "$root"/fuzz/fuzz_*.cpp; do
        n=$(basename "$src" .cpp)
        names+=("${n#fuzz_}")
    done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for name in "${names[@]}"; do
    program="$build/fuzz/fuzz_$name"
    if [ ! -x "$program" ]; then
        echo "fuzz: no program for '$name'" >&2
        failed+=("$name")
        continue
    fi
    work="$build/corpus/$name"
    artifacts="$build/artifacts/$name"
    mkdir -p "$work" "$artifacts"
    inputs=()
    [ -d "$root/fuzz/corpus/$name" ] && inputs+=("$root/fuzz/corpus/$name")
    echo "fuzz: $name for ${seconds}s"
    # The first folder receives new inputs; the repository's corpus is only read.
    if ! "$program" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work" "${inputs[@]}"; then
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]} (inputs under $build/artifacts/)" >&2
    exit 1
fi
echo "fuzz: all targets ran clean"
