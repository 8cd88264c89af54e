#!/usr/bin/python3
"""Builds windows/gdi/font_tables.inc: the glyph blocks and glyph bits of the
fourteen built-in raster fonts of the Windows environment.

Sources (all from Debian packages, converted here, never edited by hand):
  rows 0 to 2   misc-fixed 7x14B and 8x13 (xfonts-base, public domain), set
                into the cells of System, FixedSys and Courier.
  rows 3 to 13  DejaVu Sans, Sans Bold, Serif and Serif Bold
                (fonts-dejavu-core, Bitstream Vera licence), rendered to one
                bit per pixel with FreeType at a pixel size per row.
A character the first source lacks is taken from DejaVu Sans (Mono for the
fixed-pitch rows); the radio mark U+E001 and the default characters U+001F
and U+0081 are drawn here. Licences: windows/gdi/font_tables-licence.txt.

The metrics of each row (cell height, ascent, descent, leadings, average
width, weight, default character) are fixed by the table below; the script
checks the coverage, that every glyph lies inside its cell and inside the
glyph bits, that each row has an entry for its default glyph, and prints the
mean advance of A-Z and a-z (rows 3, 6 and 8 must give 6: dialog base units
come from it).

Usage: /usr/bin/python3 tools/fontgen/make_raster_fonts.py [output.inc]
(needs pcf2bdf and python3-freetype)
"""
import os
import sys

import freetype

from bdf_font import read_bdf

DEJAVU = "/usr/share/fonts/truetype/dejavu"

# face, least/greatest height, least/greatest weight, cell height, average
# width, ascent, descent, internal leading, external leading, weight,
# default character, source, pixel size (FreeType) or None (bitmap font),
# fixed advance or None.
ROWS = [
    ("System", 0, 28, 0, 999, 16, 7, 13, 3, 3, 0, 700, 0x20AC, "bdf:7x14B", None, 7),
    ("FixedSys", 0, 26, 0, 550, 15, 8, 12, 3, 3, 0, 400, 0x20AC, "bdf:8x13", None, 8),
    ("Courier", 0, 15, 0, 550, 13, 8, 11, 2, 0, 0, 400, 0x20AC, "bdf:8x13", None, 8),
    ("MS Sans Serif", 0, 15, 0, 550, 13, 5, 11, 2, 2, 0, 400, 0x81, "DejaVuSans.ttf", 10, None),
    ("MS Sans Serif", 0, 15, 551, 999, 13, 6, 11, 2, 2, 0, 700, 0x81, "DejaVuSans-Bold.ttf", 10, None),
    ("MS Sans Serif", 16, 19, 0, 550, 16, 7, 13, 3, 3, 0, 400, 0x81, "DejaVuSans.ttf", 12, None),
    ("Tahoma", 13, 13, 0, 550, 13, 5, 11, 2, 2, 0, 400, 0x1F, "DejaVuSans.ttf", 10, None),
    ("Tahoma", 13, 13, 551, 999, 13, 6, 11, 2, 2, 0, 700, 0x1F, "DejaVuSans-Bold.ttf", 10, None),
    ("MS Shell Dlg", 13, 13, 0, 550, 13, 5, 11, 2, 2, 0, 400, 0x1F, "DejaVuSans.ttf", 10, None),
    ("Times Roman", 15, 15, 551, 999, 15, 6, 12, 3, 3, 0, 700, 0x1F, "DejaVuSerif-Bold.ttf", 11, None),
    ("Times New Roman", 14, 14, 0, 550, 14, 4, 11, 3, 3, 0, 400, 0x1F, "DejaVuSerif.ttf", 11, None),
    ("Arial", 12, 12, 551, 999, 12, 5, 10, 2, 2, 0, 700, 0x1F, "DejaVuSans-Bold.ttf", 9, None),
    ("Arial", 16, 16, 551, 999, 16, 6, 13, 3, 3, 0, 700, 0x1F, "DejaVuSans-Bold.ttf", 12, None),
    ("Arial", 24, 24, 0, 550, 24, 9, 19, 5, 3, 1, 400, 0x1F, "DejaVuSans.ttf", 18, None),
]

# Characters every row covers: ASCII, Latin-1, what code page 1252 puts at
# 80h-9Fh, arrows, key symbols, ballot boxes and the two radio marks.
CP1252_HIGH = [0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0192, 0x02C6, 0x02DC,
               0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021,
               0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122]
SYMBOLS = [0x2190, 0x2191, 0x2192, 0x2193, 0x21A9, 0x21E7, 0x2261, 0x2303, 0x2318, 0x2325,
           0x232B, 0x2610, 0x2611, 0xE000, 0xE001]
COMMON = list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)) + CP1252_HIGH + SYMBOLS
assert len(COMMON) == 233
# Drawn without a bitmap.
NO_BITMAP = {0x20, 0xA0, 0xE000}


class Glyph:
    """Ink relative to the pen and the baseline: `rows` are integers of
    `width` bits (most significant = leftmost), the first at `top` pixels
    above the baseline, the leftmost column `left` pixels right of the pen."""

    def __init__(self, advance, left, top, width, rows):
        self.advance, self.left, self.top, self.width, self.rows = advance, left, top, width, rows


class FreeTypeSource:
    def __init__(self, file, pixels):
        self.face = freetype.Face(os.path.join(DEJAVU, file))
        self.face.set_pixel_sizes(0, pixels)

    def get(self, code):
        if self.face.get_char_index(code) == 0:
            return None
        self.face.load_char(code, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO)
        slot = self.face.glyph
        bitmap = slot.bitmap
        rows = []
        for y in range(bitmap.rows):
            value = 0
            for b in bitmap.buffer[y * bitmap.pitch:y * bitmap.pitch + (bitmap.width + 7) // 8]:
                value = value << 8 | b
            rows.append(value >> ((8 - bitmap.width % 8) % 8))
        return Glyph(slot.advance.x >> 6, slot.bitmap_left, slot.bitmap_top, bitmap.width, rows)


class BdfSource:
    def __init__(self, name):
        self.glyphs = {code: Glyph(g.advance, g.x, g.y + g.height, g.width, g.rows)
                       for code, g in read_bdf(name).glyphs.items()}

    def get(self, code):
        return self.glyphs.get(code)


def drawn_glyph(code, advance, ascent):
    """The characters no source has: a hollow box for the default characters,
    a filled disc for the selected radio mark."""
    size = max(3, min(advance - 1, ascent - 2))
    if code == 0xE001:
        d = max(3, min(advance - 2, ascent * 2 // 3))
        r = (d - 1) / 2
        rows = []
        for y in range(d):
            v = 0
            for x in range(d):
                v = v << 1 | (1 if (x - r) ** 2 + (y - r) ** 2 <= (r + 0.3) ** 2 else 0)
            rows.append(v)
        return Glyph(max(advance, d + 1), (max(advance, d + 1) - d) // 2, (ascent + d) // 2, d, rows)
    width = max(3, advance - 2)
    height = size
    rows = [(1 << width) - 1] + [(1 << (width - 1)) | 1] * (height - 2) + [(1 << width) - 1]
    return Glyph(max(advance, width + 1), 1 if advance > width + 1 else 0, height, width, rows)


def place(glyph, height, ascent, fixed):
    """The glyph as (advance, x offset, bitmap width, bitmap rows): the
    bitmap's top row on the cell's top, its ink inside the cell and inside
    the advance, empty rows below the ink and empty columns cut away."""
    advance = fixed if fixed else max(1, glyph.advance)
    # Cell pixels as a set of (x, y) within [0, advance) x [0, height).
    left = glyph.left
    if left < 0:
        left = 0
    if left + glyph.width > advance:
        left = max(0, advance - glyph.width)
    ink = set()
    for r, bits in enumerate(glyph.rows):
        y = ascent - glyph.top + r
        if y < 0 or y >= height:
            continue
        for c in range(glyph.width):
            if bits >> (glyph.width - 1 - c) & 1:
                x = left + c
                if 0 <= x < advance:
                    ink.add((x, y))
    if not ink:
        return advance, 0, 0, []
    x0 = min(x for x, _ in ink)
    x1 = max(x for x, _ in ink) + 1
    y1 = max(y for _, y in ink) + 1
    width = x1 - x0
    rows = []
    for y in range(y1):
        v = 0
        for x in range(x0, x1):
            v = v << 1 | ((x, y) in ink)
        rows.append(v)
    return advance, x0, width, rows


def build_row(row):
    (face, _, _, _, _, height, avg, ascent, descent, internal, external, weight,
     default, source, pixels, fixed) = row
    if source.startswith("bdf:"):
        primary = BdfSource(source[4:])
        fallback = FreeTypeSource("DejaVuSansMono.ttf", height - 3)
    else:
        primary = FreeTypeSource(source, pixels)
        fallback = FreeTypeSource("DejaVuSans.ttf", pixels)
    codes = list(COMMON)
    if default & 0xFF00 == 0:
        codes.append(default)
    codes.sort()
    entries = []
    bits = []
    borrowed, drawn = [], []
    for code in codes:
        glyph = None
        if code not in (0xE001, 0x1F, 0x81):
            glyph = primary.get(code)
            if glyph is None:
                glyph = fallback.get(code)
                if glyph is not None:
                    borrowed.append(code)
        if glyph is None and code not in NO_BITMAP:
            glyph = drawn_glyph(code, fixed or avg + 2, ascent)
            drawn.append(code)
        if code in NO_BITMAP:
            space = primary.get(0x20) or fallback.get(0x20)
            advance = fixed or space.advance
            if code == 0xE000:
                advance = drawn_glyph(0xE001, fixed or avg + 2, ascent).advance if not fixed else fixed
            entries.append((code, advance, 0, 0, 0, descent, 0))
            continue
        advance, x, width, rows = place(glyph, height, ascent, fixed)
        offset = len(bits)
        stride = (width + 7) // 8
        for v in rows:
            v <<= stride * 8 - width
            bits.extend((v >> (8 * (stride - 1 - k))) & 0xFF for k in range(stride))
        entries.append((code, advance, width, len(rows), x, descent, offset if rows else 0))
    header = (999999, height, avg, descent, ascent, external, internal, weight, 0, 0x20, default, 0)
    return header, entries, bits, borrowed, drawn


def check_row(index, row, header, entries, bits):
    face, height, ascent, default = row[0], row[5], row[7], row[12]
    expected = 233 if default & 0xFF00 else 234
    codes = [e[0] for e in entries]
    assert len(codes) == len(set(codes)) == expected, (face, len(codes))
    assert set(COMMON) <= set(codes), face
    assert header[1] == height and header[4] == ascent and header[4] + header[3] == height, face
    by_code = {e[0]: e for e in entries}
    assert (default & 0xFF) in by_code, f"{face}: no entry for the default glyph"
    for code, advance, width, rows, x, _, offset in entries:
        assert advance > 0, (face, hex(code))
        if width <= 0 or rows <= 0:
            assert code in NO_BITMAP, (face, hex(code))
            continue
        assert 0 <= x and x + width <= advance, (face, hex(code), "outside the advance")
        assert rows <= height, (face, hex(code), "below the cell")
        assert offset + rows * ((width + 7) // 8) <= len(bits), (face, hex(code), "outside the bits")
    letters = [ord(c) for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"]
    mean = sum(by_code[c][1] for c in letters) // 52
    print(f"row {index:2} {face:16} mean advance A-Z a-z {mean}, max advance "
          f"{max(e[1] for e in entries)}, {len(entries)} glyphs, {len(bits)} bytes of bits",
          file=sys.stderr)
    if index in (3, 6, 8):
        assert mean == 6, f"{face}: dialog base unit {mean}, not 6"


def emit(out, index, row, header, entries, bits):
    out.write(f"const uint8_t row{index}_bits[{max(1, len(bits))}] = {{\n")
    data = bits or [0]
    for k in range(0, len(data), 24):
        out.write("    " + ", ".join(f"0x{v:02X}" for v in data[k:k + 24]) + ",\n")
    out.write("};\n\n")
    out.write(f"const glyph_block_t<{len(entries) + 1}> row{index}_block = {{\n")
    out.write("    {" + ", ".join(f"{v}" if i else "999999" for i, v in enumerate(header[:10]))
              + f", 0x{header[10]:04X}, 0}},\n    {{\n")
    for e in entries:
        out.write(f"        {{0x{e[0]:04X}, {e[1]}, {e[2]}, {e[3]}, {e[4]}, {e[5]}, {e[6]}}},\n")
    out.write("        {0, 0, 0, 0, 0, 0, 0},\n    },\n};\n\n")


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "windows", "gdi", "font_tables.inc")
    built = []
    for index, row in enumerate(ROWS):
        header, entries, bits, borrowed, drawn = build_row(row)
        check_row(index, row, header, entries, bits)
        if borrowed:
            print(f"row {index:2}: from the fallback: {' '.join(f'{c:04X}' for c in borrowed)}", file=sys.stderr)
        print(f"row {index:2}: drawn: {' '.join(f'{c:04X}' for c in drawn)}", file=sys.stderr)
        built.append((header, entries, bits))
    with open(target, "w") as out:
        out.write("// Generated by tools/fontgen/make_raster_fonts.py; do not edit. The glyph\n"
                  "// blocks and bits of the fourteen built-in raster fonts: rows 0 to 2 from the\n"
                  "// public-domain misc-fixed fonts, rows 3 to 13 rendered from the DejaVu fonts\n"
                  "// (Bitstream Vera licence, windows/gdi/font_tables-licence.txt).\n"
                  "// Included by windows/gdi/raster_fonts.cpp inside its anonymous namespace.\n\n")
        for index, (row, (header, entries, bits)) in enumerate(zip(ROWS, built)):
            out.write(f"// Row {index}: {row[0]}, cell {row[5]}, weight {row[11]}.\n")
            emit(out, index, row, header, entries, bits)
        out.write("} // namespace\n\n")
        out.write("const raster_font_row_t raster_font_table[raster_font_rows + 1] = {\n")
        for index, row in enumerate(ROWS):
            out.write(f"    {{{row[1]}, {row[2]}, {row[3]}, {row[4]}, u\"{row[0]}\", &row{index}_block.header, "
                      f"row{index}_block.glyphs, row{index}_bits}},\n")
        out.write("    {0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr},\n};\n\nnamespace {\n")


if __name__ == "__main__":
    main()
