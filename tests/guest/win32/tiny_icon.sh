#!/bin/sh
# Writes a 1 x 1 icon of 32 bits per pixel to $1: the icon directory with
# one entry, then the image (BITMAPINFOHEADER of double height, one blue
# pixel, one row of AND mask). 70 bytes; octal escapes keep printf portable.
set -e
{
    # ICONDIR: reserved, type 1 (icon), 1 image
    printf '\000\000\001\000\001\000'
    # ICONDIRENTRY: 1 x 1, no palette, reserved, 1 plane, 32 bpp, 48 bytes at 22
    printf '\001\001\000\000\001\000\040\000\060\000\000\000\026\000\000\000'
    # BITMAPINFOHEADER: size 40, width 1, height 2, 1 plane, 32 bpp, rest 0
    printf '\050\000\000\000\001\000\000\000\002\000\000\000\001\000\040\000'
    printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
    printf '\000\000\000\000\000\000\000\000'
    # the pixel (B, G, R, A) and the AND mask row padded to 32 bits
    printf '\377\000\000\377\000\000\000\000'
} > "$1"
