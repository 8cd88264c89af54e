#!/usr/bin/env bash
# Runs the README's examples against a build folder, so every command the
# README shows as runnable runs as written (CTest: readme_examples).
#
#   scripts/readme-examples.sh BUILD [README]
#
# An example is a fenced block whose info string is "sh example", with
# optional words after it: "window" (it opens the program's window: it runs
# on an X server of its own, Xvfb) and "exit=N" (the exit code it must end
# with; 0 when not given). A block "text output" right after it (blank lines
# between are allowed) lists lines that must each appear in what the example
# printed. Blocks may be indented (inside a list item).
#
# The examples run in README order, each in its own "bash -e -o pipefail",
# all in one scratch folder in which "build/release" is BUILD, so later
# examples see the files earlier ones made. HOME and the XDG folders point
# into the scratch folder: the examples never touch the player's own
# settings, games or screenshots.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/readme-examples.sh BUILD [README]" >&2
    exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
readme=${2:-$root/README.md}
[ -f "$readme" ] || { echo "readme-examples: $readme not found" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/readme-examples.XXXXXX")
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

work=$scratch/work
mkdir -p "$work/build" "$scratch/examples" "$scratch/home"
ln -s "$build" "$work/build/release"
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/config XDG_DATA_HOME=$scratch/home/data TZ=UTC
# No sound card is needed: SDL's dummy device takes the sound.
export SDL_AUDIODRIVER=dummy

# Split the README into examples: N.sh (the commands), N.attrs (the words
# after "example"), N.line (where it starts), N.out (the expected lines).
awk -v dir="$scratch/examples" '
    function strip(line) { return substr(line, indent + 1) }
    function fence_indent(line) { match(line, /^ */); return RLENGTH }
    {
        if (state == 2) {
            if ($0 ~ /^ *$/) next
            if ($0 ~ /^ *```text output *$/) { state = 3; indent = fence_indent($0); next }
            state = 0
        }
        if (state == 0) {
            if ($0 ~ /^ *```sh example( |$)/) {
                n++
                indent = fence_indent($0)
                attrs = $0
                sub(/^ *```sh example */, "", attrs)
                print attrs > (dir "/" n ".attrs")
                print NR > (dir "/" n ".line")
                printf "" > (dir "/" n ".sh")
                state = 1
            }
            next
        }
        if ($0 ~ /^ *```$/) {
            state = state == 1 ? 2 : 0
            next
        }
        if (state == 1) print strip($0) > (dir "/" n ".sh")
        else if (state == 3) print strip($0) > (dir "/" n ".out")
    }
    END { print n + 0 > (dir "/count") }
' "$readme"

count=$(cat "$scratch/examples/count")
if [ "$count" -eq 0 ]; then
    echo "readme-examples: no examples marked in $readme" >&2
    exit 1
fi

# The X server for window examples, started at the first one. Xvfb writes
# its display number and a line end once it accepts clients; wait for that
# line, not for a time.
start_xvfb() {
    [ -n "$xvfb_pid" ] && return 0
    : >"$scratch/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
    xvfb_pid=$!
    local waited=0
    until [ "$(wc -l <"$scratch/display")" -ge 1 ]; do
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "readme-examples: Xvfb ended before it reported a display:" >&2
            cat "$scratch/xvfb.log" >&2
            return 1
        fi
        if [ "$waited" -ge 600 ]; then
            echo "readme-examples: waited 60 s for Xvfb to report its display" >&2
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    export DISPLAY=":$(head -n 1 "$scratch/display")"
}

failed=0
for ((i = 1; i <= count; i++)); do
    attrs=$(cat "$scratch/examples/$i.attrs")
    line=$(cat "$scratch/examples/$i.line")
    expected_exit=0
    window=0
    for word in $attrs; do
        case "$word" in
        window) window=1 ;;
        exit=*) expected_exit=${word#exit=} ;;
        *)
            echo "readme-examples: line $line: unknown word \"$word\" after \"sh example\"" >&2
            exit 1
            ;;
        esac
    done
    asan_options=${ASAN_OPTIONS:-}
    if [ "$window" -eq 1 ]; then
        start_xvfb
        # SDL's X11 driver keeps allocations past SDL_Quit in the system's GL
        # and D-Bus libraries: a program that opened a window ends without
        # the leak check (the address and undefined-behaviour checks stay).
        asan_options=${asan_options:+$asan_options:}detect_leaks=0
    fi
    log=$scratch/examples/$i.log
    set +e
    # The limit only stops a hang; an example takes seconds.
    (cd "$work" && ASAN_OPTIONS=$asan_options timeout 900 bash -e -o pipefail "$scratch/examples/$i.sh") \
        >"$log" 2>&1 </dev/null
    status=$?
    set -e
    problem=
    if [ "$status" -ne "$expected_exit" ]; then
        problem="exit code $status, expected $expected_exit"
    elif [ -f "$scratch/examples/$i.out" ]; then
        while IFS= read -r want; do
            [ -z "$want" ] && continue
            if ! grep -qF -- "$want" "$log"; then
                problem="the output lacks the line \"$want\""
                break
            fi
        done <"$scratch/examples/$i.out"
    fi
    if [ -n "$problem" ]; then
        failed=$((failed + 1))
        echo "FAILED: README line $line: $problem"
        sed 's/^/    $ /' "$scratch/examples/$i.sh"
        echo "    output:"
        sed 's/^/    | /' "$log"
    else
        echo "ok: README line $line: $(head -n 1 "$scratch/examples/$i.sh")"
    fi
done
echo "readme-examples: $((count - failed)) of $count examples passed"
[ "$failed" -eq 0 ]
