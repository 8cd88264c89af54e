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
# target failed. FUZZ_BUILD_DIR names a folder its caller configured with
# -DBRANOX_FUZZ=ON (scripts/setup.sh test shares its sanitizer build so);
# without it, build/fuzz is configured here.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-30}}
[ $# -gt 0 ] && shift
if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
    build=$FUZZ_BUILD_DIR
else
    build="$root/build/fuzz"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 \
        -DBRANOX_FUZZ=ON -DBRANOX_TESTS=OFF -DBRANOX_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzzers -j "${BRANOX_JOBS:-$(nproc 2>/dev/null || echo 2)}"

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

# Targets run side by side, one per core, each logging to its own file,
# which is shown when the target fails.
jobs=${BRANOX_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs="$build/logs"
mkdir -p "$logs"
run_target() { # name
    local name=$1
    local program="$build/fuzz/fuzz_$name"
    if [ ! -x "$program" ]; then
        echo "fuzz: no program for '$name'" >"$logs/$name.log"
        return 1
    fi
    local work="$build/corpus/$name"
    local artifacts="$build/artifacts/$name"
    mkdir -p "$work" "$artifacts"
    local inputs=()
    [ -d "$root/fuzz/corpus/$name" ] && inputs+=("$root/fuzz/corpus/$name")
    # The first folder receives new inputs; the repository's corpus is only read.
    "$program" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work" "${inputs[@]}" >"$logs/$name.log" 2>&1
}

failed=()
pids=()
pid_names=()
finish_one() { # waits for the oldest running target
    local pid=${pids[0]} name=${pid_names[0]}
    pids=("${pids[@]:1}")
    pid_names=("${pid_names[@]:1}")
    if wait "$pid"; then
        echo "fuzz: $name ran clean ($(grep -h 'stat::number_of_executed_units' "$logs/$name.log" | awk '{print $2}') runs)"
    else
        echo "fuzz: $name FAILED" >&2
        tail -n 80 "$logs/$name.log" >&2
        failed+=("$name")
    fi
}
for name in "${names[@]}"; do
    [ ${#pids[@]} -ge "$jobs" ] && finish_one
    echo "fuzz: $name for ${seconds}s"
    run_target "$name" &
    pids+=($!)
    pid_names+=("$name")
done
while [ ${#pids[@]} -gt 0 ]; do
    finish_one
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]} (inputs under $build/artifacts/)" >&2
    exit 1
fi
echo "fuzz: all targets ran clean"
