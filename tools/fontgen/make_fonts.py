#!/usr/bin/env python3
"""Builds video/font_data.cpp: the code-page 437 character set in 8x8, 8x14
and 8x16 dots for the video ROM and the adapters' text renderers.

Sources (all from Debian packages, converted here, never edited by hand):
  8x14, 8x16  Terminus Font, ter-u14n and ter-u16n (xfonts-terminus),
              SIL Open Font License 1.1, Copyright (c) 2010-2014 Dimitar
              Toshkov Zhekov. The derived tables are not called by that name.
  8x8         ASCII from the Schumacher Clean font clR8x8 (xfonts-base,
              permission notice of Dale Schumacher, 1989); the other
              characters from the misc-fixed 5x8 font (xfonts-base, public
              domain), centred in the cell.
Box-drawing characters, shades and half blocks of the 8x8 table are drawn
here, so that they join across cells. A code point no source has is drawn
blank and reported.

Usage: tools/fontgen/make_fonts.py [output.cpp]   (needs pcf2bdf)
"""
import os
import sys

from bdf_font import read_bdf

# Code page 437 as Unicode code points; None is the blank cell of 00h.
CP437 = [None,
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
] + list(range(0x20, 0x7F)) + [0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0]
assert len(CP437) == 256

# Arms of the box-drawing characters B3h-DAh: (up, down, left, right),
# 0 none, 1 single line, 2 double line.
BOX = {
    0xB3: (1, 1, 0, 0), 0xB4: (1, 1, 1, 0), 0xB5: (1, 1, 2, 0), 0xB6: (2, 2, 1, 0), 0xB7: (0, 2, 1, 0),
    0xB8: (0, 1, 2, 0), 0xB9: (2, 2, 2, 0), 0xBA: (2, 2, 0, 0), 0xBB: (0, 2, 2, 0), 0xBC: (2, 0, 2, 0),
    0xBD: (2, 0, 1, 0), 0xBE: (1, 0, 2, 0), 0xBF: (0, 1, 1, 0), 0xC0: (1, 0, 0, 1), 0xC1: (1, 0, 1, 1),
    0xC2: (0, 1, 1, 1), 0xC3: (1, 1, 0, 1), 0xC4: (0, 0, 1, 1), 0xC5: (1, 1, 1, 1), 0xC6: (1, 1, 0, 2),
    0xC7: (2, 2, 0, 1), 0xC8: (2, 0, 0, 2), 0xC9: (0, 2, 0, 2), 0xCA: (2, 0, 2, 2), 0xCB: (0, 2, 2, 2),
    0xCC: (2, 2, 0, 2), 0xCD: (0, 0, 2, 2), 0xCE: (2, 2, 2, 2), 0xCF: (1, 0, 2, 2), 0xD0: (2, 0, 1, 1),
    0xD1: (0, 1, 2, 2), 0xD2: (0, 2, 1, 1), 0xD3: (2, 0, 0, 1), 0xD4: (1, 0, 0, 2), 0xD5: (0, 1, 0, 2),
    0xD6: (0, 2, 0, 1), 0xD7: (2, 2, 1, 1), 0xD8: (1, 1, 2, 2), 0xD9: (1, 0, 1, 0), 0xDA: (0, 1, 0, 1),
}


def read_cells(name):
    """Glyphs of an installed PCF font as {code point: list of row bytes}
    placed in its full cell (ascent + descent rows, 8 columns)."""
    font = read_bdf(name)
    height = font.ascent + font.descent
    cells = {}
    for code, glyph in font.glyphs.items():
        if glyph.width > 8:
            raise SystemExit(f"{name}: glyph {code:04X} is wider than 8 dots")
        cells[code] = glyph.cell(font.ascent, height, 8)
    return cells, height


def box_glyph(arms, height, cx, cy):
    """Draws a box-drawing character on an 8-wide cell. Single lines lie on
    column cx and row cy, double lines one dot either side of them, so every
    character meets its neighbours at the cell edges."""
    up, down, left, right = arms
    dots = set()

    def hline(y, x0, x1):
        for x in range(x0, x1 + 1):
            dots.add((x, y))

    def vline(x, y0, y1):
        for y in range(y0, y1 + 1):
            dots.add((x, y))

    horizontal_double = 2 in (left, right)
    vertical_double = 2 in (up, down)
    if horizontal_double and vertical_double:
        # Both doubled: the three-dot-wide band of every arm, less the arms'
        # centre lines, leaves the two rails with their corners joined.
        band, centre = set(), set()
        spans = {"up": (0, cy), "down": (cy, height - 1), "left": (0, cx), "right": (cx, 7)}
        for arm, kind in zip(("up", "down", "left", "right"), arms):
            if kind != 2:
                continue
            a, b = spans[arm]
            if arm in ("up", "down"):
                for y in range(a, b + 1):
                    for x in (cx - 1, cx, cx + 1):
                        band.add((x, y))
                    centre.add((cx, y))
                if arm == "up":
                    for x in (cx - 1, cx, cx + 1):
                        band.add((x, cy + 1))
                else:
                    for x in (cx - 1, cx, cx + 1):
                        band.add((x, cy - 1))
            else:
                for x in range(a, b + 1):
                    for y in (cy - 1, cy, cy + 1):
                        band.add((x, y))
                    centre.add((x, cy))
                if arm == "left":
                    for y in (cy - 1, cy, cy + 1):
                        band.add((cx + 1, y))
                else:
                    for y in (cy - 1, cy, cy + 1):
                        band.add((cx - 1, y))
        dots = band - centre
        return [sum(0x80 >> x for x in range(8) if (x, y) in dots) for y in range(height)]

    through_vertical = up and down
    through_horizontal = left and right
    # Single horizontal arms end on the near rail of a double vertical that
    # runs through, else on its far rail (closing the corner).
    if left == 1:
        hline(cy, 0, (cx - 1 if through_vertical else cx + 1) if vertical_double else cx)
    if right == 1:
        hline(cy, (cx + 1 if through_vertical else cx - 1) if vertical_double else cx, 7)
    if up == 1:
        vline(cx, 0, (cy - 1 if through_horizontal else cy + 1) if horizontal_double else cy)
    if down == 1:
        vline(cx, (cy + 1 if through_horizontal else cy - 1) if horizontal_double else cy, height - 1)
    # Double arms meeting a single line (or nothing) end on it.
    if left == 2:
        hline(cy - 1, 0, cx); hline(cy + 1, 0, cx)
    if right == 2:
        hline(cy - 1, cx, 7); hline(cy + 1, cx, 7)
    if up == 2:
        vline(cx - 1, 0, cy); vline(cx + 1, 0, cy)
    if down == 2:
        vline(cx - 1, cy, height - 1); vline(cx + 1, cy, height - 1)
    return [sum(0x80 >> x for x in range(8) if (x, y) in dots) for y in range(height)]


def shade_and_blocks(code, height):
    half = height // 2
    if code == 0xB0:
        return [0x88 if y % 2 == 0 else 0x22 for y in range(height)]
    if code == 0xB1:
        return [0xAA if y % 2 == 0 else 0x55 for y in range(height)]
    if code == 0xB2:
        return [0x77 if y % 2 == 0 else 0xDD for y in range(height)]
    if code == 0xDB:
        return [0xFF] * height
    if code == 0xDC:
        return [0] * half + [0xFF] * (height - half)
    if code == 0xDD:
        return [0xF0] * height
    if code == 0xDE:
        return [0x0F] * height
    if code == 0xDF:
        return [0xFF] * half + [0] * (height - half)
    return None


def build_8x8():
    clean, h1 = read_cells("clR8x8")
    fixed, h2 = read_cells("5x8")
    assert h1 == 8 and h2 == 8
    table, missing = [], []
    for code, cp in enumerate(CP437):
        if code in BOX:
            table.append(box_glyph(BOX[code], 8, 3, 4))
            continue
        drawn = shade_and_blocks(code, 8)
        if drawn:
            table.append(drawn)
        elif cp is None or cp == 0xA0:
            table.append([0] * 8)
        elif cp < 0x7F and cp in clean:
            table.append(clean[cp])
        elif cp in fixed:
            table.append([v >> 2 for v in fixed[cp]])  # 4 dots wide: centre in the cell
        else:
            missing.append(code)
            table.append([0] * 8)
    return table, missing


def build_terminus(name, height):
    glyphs, h = read_cells(name)
    assert h == height, (name, h)
    table, missing = [], []
    for code, cp in enumerate(CP437):
        if cp is None or cp == 0xA0:
            table.append([0] * height)
        elif cp in glyphs:
            table.append(glyphs[cp])
        else:
            missing.append(code)
            table.append([0] * height)
    return table, missing


def emit(out, name, height, table):
    out.write(f"const uint8_t {name}[256 * {height}] = {{\n")
    for code, rows in enumerate(table):
        out.write("    " + ", ".join(f"0x{v:02X}" for v in rows) + f",  // {code:02X}h\n")
    out.write("};\n\n")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "video", "font_data.cpp")
    tables = [("font_8x8", 8, *build_8x8()),
              ("font_8x14", 14, *build_terminus("ter-u14n_unicode", 14)),
              ("font_8x16", 16, *build_terminus("ter-u16n_unicode", 16))]
    with open(path, "w") as out:
        out.write("// Generated by tools/fontgen/make_fonts.py; do not edit. The code-page 437\n"
                  "// character set in three cell sizes, bit 7 of each row byte the leftmost dot.\n"
                  "//\n"
                  "// font_8x14 and font_8x16 are derived from Terminus Font (ter-u14n, ter-u16n),\n"
                  "// Copyright (c) 2010-2014 Dimitar Toshkov Zhekov, under the SIL Open Font\n"
                  "// License 1.1 (video/fonts-licences.txt). font_8x8 takes ASCII from the Schumacher\n"
                  "// Clean font (Copyright 1989 Dale Schumacher; permission notice in\n"
                  "// video/fonts-licences.txt), other characters from the public-domain misc-fixed 5x8\n"
                  "// font, and draws its box-drawing, shade and block characters.\n"
                  "#include \"video/fonts.h\"\n\n")
        for name, height, table, missing in tables:
            emit(out, name, height, table)
            if missing:
                print(f"{name}: no glyph for " + " ".join(f"{c:02X}h" for c in missing), file=sys.stderr)


if __name__ == "__main__":
    main()
