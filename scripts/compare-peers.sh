#!/usr/bin/env bash
# Compares the interpreter's speed with DOSBox on the peer benchmark programs,
# side by side in one sitting. Builds nothing of ours: build cpu-bench first
# (cmake --build build/release --target cpu-bench).
#
#   scripts/compare-peers.sh [options]
#     --build DIR    build folder holding tools/cpu-bench (default build/release)
#     --peers DIR    the peer programs' folder (default $BRANOX_BENCH_PEERS or
#                    ../shared/bench-peers beside the repository); copied to a scratch folder and
#                    assembled there with its build.sh (needs nasm)
#     --runs N       cpu-bench runs per program; the median is shown (default 5)
#     --no-dosbox    skip DOSBox even when it is installed
#     --core N       pin cpu-bench and DOSBox to host core N: on a shared
#                    machine the cores meet different loads, so programs
#                    compared on different cores can differ by a third
#     --count        also print host instructions per guest instruction for
#                    cpu-bench, counted with valgrind --tool=callgrind on two
#                    short builds of each program (the difference cancels the
#                    start-up); independent of the machine's load
#
# Prints one row per program: cpu-bench MIPS, DOSBox normal core and dynamic
# core MIPS (dosbox-mips.sh of the peers' folder, median of 3) and the ratios.
# Each program is measured in all three right after one another, so that a
# change of the machine's load between programs does not enter the ratios.
# The flat programs (alu32f, mem32f, callretf, cpu-bench --flat) are compared
# with their real-mode analogues (alu32, mem16, callret) by runs of the two
# taken in turn, so that both meet the same load on a shared machine.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"
peers=${BRANOX_BENCH_PEERS:-$root/../shared/bench-peers}
runs=5
dosbox=1
count=0
pin=()
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --peers) peers=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-dosbox) dosbox=0; shift ;;
    --core) pin=(taskset -c "$2"); shift 2 ;;
    --count) count=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--peers DIR] [--runs N] [--no-dosbox] [--core N] [--count]" >&2; exit 2 ;;
    esac
done
bench="$build/tools/cpu-bench"
[ -x "$bench" ] || { echo "$bench not found: build the cpu-bench target first" >&2; exit 1; }
[ -x "$peers/build.sh" ] || { echo "$peers/build.sh not found" >&2; exit 1; }
command -v dosbox >/dev/null 2>&1 || dosbox=0
if [ "$count" = 1 ] && ! command -v valgrind >/dev/null 2>&1; then
    echo "--count needs valgrind" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$peers/src" "$peers/build.sh" "$peers/dosbox-mips.sh" "$work/"
"$work/build.sh" >/dev/null

real="alu16 mem16 alu32 string callret"
flat="alu32f mem32f callretf"
declare -A mips normal dynamic ipg
declare -A analogue=([alu32f]=alu32 [mem32f]=mem16 [callretf]=callret)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench_once <args...>: the MIPS of one cpu-bench run
bench_once() { "${pin[@]}" "$bench" "$@" | sed -n 's/.* \([0-9.]*\) MIPS$/\1/p'; }
# bench_mips <args...>: median MIPS cpu-bench prints over $runs runs
bench_mips() {
    for _ in $(seq "$runs"); do bench_once "$@"; done | median
}

# host_per_guest <name> <nasm flags> <cpu-bench flags>: callgrind instruction
# count difference between OUTER=4 and OUTER=2 builds over the guest
# instruction difference
host_per_guest() {
    local name=$1 nasm_flags=$2 bench_flags=$3 o ir=() insns=()
    for o in 2 4; do
        nasm -f bin -I "$work/src/" $nasm_flags -DOUTER=$o -o "$work/c$o-$name.bin" "$work/src/$name.asm" 2>/dev/null
        insns+=("$("$bench" $bench_flags "$work/c$o-$name.bin" | awk '{ print $1 }')")
        ir+=("$(valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
            "$bench" $bench_flags "$work/c$o-$name.bin" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')")
    done
    awk -v a="${ir[0]}" -v b="${ir[1]}" -v m="${insns[0]}" -v n="${insns[1]}" 'BEGIN { printf "%.2f\n", (b - a) / (n - m) }'
}

# flat_pair <flat program> <analogue>: median MIPS of each over $runs turns
# of one run of the analogue and one of the flat program
flat_pair() {
    local -a f=() a=()
    for _ in $(seq "$runs"); do
        a+=("$(bench_once "$work/build/bare/$2.bin")")
        f+=("$(bench_once --flat "$work/build/flat/$1.bin")")
    done
    echo "$(printf '%s\n' "${f[@]}" | median) $(printf '%s\n' "${a[@]}" | median)"
}

declare -A paired
for w in $real; do
    mips[$w]=$(bench_mips "$work/build/bare/$w.bin")
    if [ "$dosbox" = 1 ]; then
        read -r _ normal[$w] < <("${pin[@]}" "$work/dosbox-mips.sh" normal "$w")
        read -r _ dynamic[$w] < <("${pin[@]}" "$work/dosbox-mips.sh" dynamic "$w")
    fi
done
for w in $flat; do read -r mips[$w] paired[$w] < <(flat_pair "$w" "${analogue[$w]}"); done
if [ "$count" = 1 ]; then
    for w in $real; do ipg[$w]=$(host_per_guest "$w" -DBARE ""); done
    for w in $flat; do ipg[$w]=$(host_per_guest "$w" -DFLAT --flat); done
fi

ratio() { awk -v a="$1" -v b="${2:-}" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

echo "MIPS, medians (cpu-bench: $runs runs; DOSBox: 3 runs)"
printf '%-9s %9s %9s %9s %8s %8s %9s\n' program cpu-bench normal dynamic xnormal xdynamic host/guest
for w in $real; do
    printf '%-9s %9s %9s %9s %8s %8s %9s\n' "$w" "${mips[$w]}" "${normal[$w]:--}" "${dynamic[$w]:--}" \
        "$(ratio "${mips[$w]}" "${normal[$w]:-}")" "$(ratio "${mips[$w]}" "${dynamic[$w]:-}")" "${ipg[$w]:--}"
done
echo
echo "flat programs against their real-mode analogues (cpu-bench, runs in turn)"
printf '%-9s %9s %-9s %9s %8s %9s\n' program MIPS analogue MIPS xreal host/guest
for w in $flat; do
    a=${analogue[$w]}
    printf '%-9s %9s %-9s %9s %8s %9s\n' "$w" "${mips[$w]}" "$a" "${paired[$w]}" "$(ratio "${mips[$w]}" "${paired[$w]}")" \
        "${ipg[$w]:--}"
done
