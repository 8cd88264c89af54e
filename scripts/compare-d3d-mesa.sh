#!/usr/bin/env bash
# Prints the frames per second of the Direct3D rasteriser's reference scene
# (640 x 480, bench/d3d_reference_scene.h) through our render workers at 32
# and 16 bits per pixel beside Mesa's llvmpipe and softpipe drawing the same
# scene (OSMesa, libosmesa6-dev), one row per count of workers / llvmpipe
# threads, in one sitting; then, when bench_d3d_queue is built, the
# small-triangle scene (bench/d3d_small_triangles.h: 10,000 one-triangle draw
# calls) beside llvmpipe the same way. Builds nothing: build
# bench_d3d_reference, bench_d3d_reference_mesa (and bench_d3d_queue) first
# (configure with -DBRANOX_BENCH=ON).
#
#   scripts/compare-d3d-mesa.sh [options]
#     --build DIR      build folder (default build/release)
#     --threads LIST   counts of workers and llvmpipe threads (default "1 2 3 4 5 6 7")
#     --runs N         runs of each program per row; the median is shown (default 3)
#     --first-core C   pin a row of N threads to cores C .. C+N-1 (default 0):
#                      on a shared machine unpinned figures wander
#     --no-softpipe    skip softpipe (about 4 frames per second)
#     --no-copies      skip the rows of independent copies (below)
#
# For each count N above 1 it also runs N copies of the one-worker 32-bit
# scene at once, each a process of its own pinned to one of the row's cores:
# they share no line of memory, only the machine (its caches, memory and, on
# a virtual machine, the host's cores). N times the slowest copy's frames per
# second over one worker's is the most that N workers can reach on this
# machine now even with the work split evenly and nothing shared between
# them; a scaling well below it points at the renderer, one near it at the
# machine.
# Each row measures the three renderers right after one another, so that a
# change of the machine's load between rows does not enter the ratios; the
# load average is printed before and after.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"
threads="1 2 3 4 5 6 7"
runs=3
first=0
softpipe=1
copies=1
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --first-core) first=$2; shift 2 ;;
    --no-softpipe) softpipe=0; shift ;;
    --no-copies) copies=0; shift ;;
    *) echo "usage: $0 [--build DIR] [--threads LIST] [--runs N] [--first-core C] [--no-softpipe] [--no-copies]" >&2
       exit 2 ;;
    esac
done
ours="$build/bench/bench_d3d_reference"
mesa="$build/bench/bench_d3d_reference_mesa"
for p in "$ours" "$mesa"; do
    [ -x "$p" ] || { echo "$p not found: build it first (-DBRANOX_BENCH=ON)" >&2; exit 1; }
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# frames <cores> <program> <filter> [env...]: frames/s of one run, then
# (ours only; "-" for Mesa) the busiest worker's processor ms per frame, the
# writer's wall ms per frame writing the frame and waiting for the workers
# at its end, and the ms per frame the slowest-served worker was ready to
# run without a core (the machine's load); or "failed" with the reason on
# standard error.
frames() {
    local cores=$1 program=$2 filter=$3 out
    shift 3
    out=$(env "$@" taskset -c "$cores" "$program" --benchmark_filter="$filter" --benchmark_format=json 2>/dev/null) || true
    python3 -c '
import json, sys
try:
    b = json.loads(sys.stdin.read())["benchmarks"][0]
except Exception:
    print("failed"); sys.exit()
if b.get("error_occurred"):
    print("failed"); print(b.get("error_message", ""), file=sys.stderr); sys.exit()
def field(name):
    return "%.2f" % b[name] if name in b else "-"
print("%.1f" % b["frames/s"], field("busiest ms"), field("queued ms"), field("join ms"), field("runq ms"))' <<<"$out"
}
# median_frames <same arguments>: the median over $runs runs of each field
median_frames() {
    local r k values=() column
    for r in $(seq "$runs"); do values+=("$(frames "$@")"); done
    if printf '%s\n' "${values[@]}" | grep -q failed; then echo failed; return; fi
    column=()
    for k in 1 2 3 4 5; do
        if printf '%s\n' "${values[@]}" | awk -v k=$k '{ print $k }' | grep -q -- '^-$'; then
            column+=("-")
        else
            column+=("$(printf '%s\n' "${values[@]}" | awk -v k=$k '{ print $k }' | median)")
        fi
    done
    echo "${column[*]}"
}
first_of() { echo "${1%% *}"; }
rest_of() { local r=${1#* }; [ "$r" = "$1" ] && r="- - - -"; echo "$r"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); host cores: $(nproc)"
echo "(busiest: the busiest worker's processor ms per frame; queued, join: the writer's wall ms per"
echo " frame writing the frame and waiting for the workers at its end; runq: the most ms per frame a"
echo " worker was ready to run without a core, the machine's load; all for BRANOX 32)"
printf '%-8s %12s %12s %12s %12s %10s %8s %8s %8s %8s\n' "threads" "BRANOX 32" "BRANOX 16" "llvmpipe" "softpipe" \
    "32/llvm" "busiest" "queued" "join" "runq"
soft="-"
declare -A ours32
for n in $threads; do
    cores="$first-$((first + n - 1))"
    m32=$(median_frames "$cores" "$ours" "BM_ReferenceScene/bits:32/workers:$n/")
    b32=$(first_of "$m32")
    b16=$(first_of "$(median_frames "$cores" "$ours" "BM_ReferenceScene/bits:16/workers:$n/")")
    llvm=$(first_of "$(median_frames "$cores" "$mesa" "BM_MesaReferenceScene" GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS="$n")")
    # softpipe draws on one thread whatever the count: measured once.
    if [ "$softpipe" = 1 ] && [ "$soft" = "-" ]; then
        soft=$(first_of "$(median_frames "$first" "$mesa" "BM_MesaReferenceScene" GALLIUM_DRIVER=softpipe)")
    fi
    ours32[$n]=$b32
    read -r busiest queued join runq <<<"$(rest_of "$m32")"
    printf '%-8s %12s %12s %12s %12s %10s %8s %8s %8s %8s\n' "$n" "$b32" "$b16" "$llvm" "$soft" \
        "$(ratio "$b32" "$llvm")" "$busiest" "$queued" "$join" "$runq"
done
set -- $threads
if [ -n "${ours32[1]:-}" ]; then
    for n in $threads; do
        [ "$n" = 1 ] && continue
        echo "BRANOX 32-bit scaling 1 -> $n workers: $(ratio "${ours32[$n]}" "${ours32[1]}")x"
    done
fi
# copies_frames <n>: one run of n one-worker copies at once on cores
# $first .. $first + n - 1: the slowest copy's frames/s and the median
# copy's busiest ms, or "failed".
copies_frames() {
    local n=$1 i dir out
    dir=$(mktemp -d)
    for i in $(seq 0 $((n - 1))); do
        frames "$((first + i))" "$ours" "BM_ReferenceScene/bits:32/workers:1/" >"$dir/$i" &
    done
    wait
    if cat "$dir"/* | grep -q failed; then
        out=failed
    else
        out="$(awk '{ print $1 }' "$dir"/* | sort -g | head -1) $(awk '{ print $2 }' "$dir"/* | median)"
    fi
    rm -r "$dir"
    echo "$out"
}
if [ "$copies" = 1 ] && [ -n "${ours32[1]:-}" ]; then
    echo "independent copies of one worker (32 bits), each its own process on its own core, all at once:"
    printf '%-8s %14s %10s %18s
' "copies" "slowest fps" "busiest" "ceiling scaling"
    for n in $threads; do
        [ "$n" = 1 ] && continue
        values=()
        for r in $(seq "$runs"); do values+=("$(copies_frames "$n")"); done
        if printf '%s\n' "${values[@]}" | grep -q failed; then
            printf '%-8s %14s\n' "$n" "failed"
            continue
        fi
        slowest=$(printf '%s\n' "${values[@]}" | awk '{ print $1 }' | median)
        busiest=$(printf '%s\n' "${values[@]}" | awk '{ print $2 }' | median)
        ceiling=$(awk -v s="$slowest" -v n="$n" -v one="${ours32[1]}" 'BEGIN { printf "%.2fx", n * s / one }')
        printf '%-8s %14s %10s %18s\n' "$n" "$slowest" "$busiest" "$ceiling"
    done
fi
queue="$build/bench/bench_d3d_queue"
if [ -x "$queue" ]; then
    echo "small triangles (10,000 one-triangle draw calls), 32 bits:"
    printf '%-8s %12s %12s %10s %8s %8s %8s %8s\n' "threads" "BRANOX" "llvmpipe" "ratio" "busiest" "queued" "join" \
        "runq"
    for n in $threads; do
        cores="$first-$((first + n - 1))"
        m=$(median_frames "$cores" "$queue" "BM_SceneFrame/workers:$n/")
        small=$(first_of "$m")
        llvm=$(first_of "$(median_frames "$cores" "$mesa" "BM_MesaSmallTriangles" GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS="$n")")
        read -r busiest queued join runq <<<"$(rest_of "$m")"
        printf '%-8s %12s %12s %10s %8s %8s %8s %8s\n' "$n" "$small" "$llvm" "$(ratio "$small" "$llvm")" \
            "$busiest" "$queued" "$join" "$runq"
    done
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
