#!/usr/bin/env bash
# Makes the two system sounds of the emulated Windows machine with sox:
# wav/ding.wav (MessageBeep's default and the information and warning
# beeps: a short fading 1.3 kHz tone) and wav/chord.wav (the error beep: a
# fading C major chord). Both are 8-bit mono at 11,025 Hz and under half a
# second. The program's build runs this and packs the wav folder into the
# resource archive, where the Windows set-up finds them as I:\wav\.
#
#   scripts/make_system_sounds.sh OUTPUT_FOLDER
#
# No dither (-D), so the output is the same on every run.
set -euo pipefail

out=${1:?usage: make_system_sounds.sh OUTPUT_FOLDER}
sox=${SOX:-sox}
mkdir -p "$out/wav"
format=(-r 11025 -c 1 -b 8 -e unsigned-integer)
"$sox" -D -n "${format[@]}" "$out/wav/ding.wav" synth 0.35 sine 1318.5 fade l 0.005 0.35 0.3 vol 0.7
"$sox" -D -n "${format[@]}" "$out/wav/chord.wav" \
    synth 0.45 sine 523.25 sine mix 659.25 sine mix 783.99 fade l 0.01 0.45 0.35 vol 0.7
