#!/bin/sh
# Writes a 52-byte WAV file to $1: RIFF "WAVE" with a 16-byte fmt chunk
# (PCM, mono, 8000 Hz, 16 bits) and a data chunk of four samples, 1000h,
# 2000h, 1000h and 0. Octal escapes keep printf portable.
set -e
{
    printf 'RIFF\054\000\000\000WAVE'
    printf 'fmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000'
    printf 'data\010\000\000\000\000\020\000\040\000\020\000\000'
} > "$1"
