"""Reads the installed X11 PCF bitmap fonts for the font generators beside
this file: pcf2bdf turns the PCF into BDF text, which is parsed here.

A glyph's `rows` are integers of `width` bits, the leftmost dot in the most
significant bit, top row first; `x` and `y` are the BDF bounding box offsets
(left edge right of the pen, bottom edge above the baseline).
"""
import gzip
import os
import subprocess
import tempfile

MISC = "/usr/share/fonts/X11/misc"


class BdfGlyph:
    def __init__(self, code, advance, width, height, x, y, rows):
        self.code, self.advance = code, advance
        self.width, self.height, self.x, self.y = width, height, x, y
        self.rows = rows

    def cell(self, ascent, cell_height, cell_width):
        """The glyph set into a cell of `cell_height` rows by `cell_width`
        dots whose baseline lies `ascent` rows below its top, by its bounding
        box; each row an integer of `cell_width` bits, leftmost dot highest.
        Dots falling outside the cell are dropped."""
        cell = [0] * cell_height
        top = ascent - (self.y + self.height)
        shift = cell_width - self.width - self.x  # how far the row's last dot sits from the cell's right edge
        for r, value in enumerate(self.rows):
            y = top + r
            if 0 <= y < cell_height:
                placed = value << shift if shift >= 0 else value >> -shift
                cell[y] = placed & ((1 << cell_width) - 1)
        return cell


class BdfFont:
    def __init__(self, ascent, descent, glyphs):
        self.ascent, self.descent = ascent, descent
        self.glyphs = glyphs  # {encoding: BdfGlyph}; glyphs without an encoding are left out


def bdf_lines(name):
    """The BDF text of the installed font `name` (file MISC/name.pcf.gz)."""
    with tempfile.TemporaryDirectory() as tmp:
        pcf = os.path.join(tmp, "font.pcf")
        bdf = os.path.join(tmp, "font.bdf")
        with gzip.open(os.path.join(MISC, name + ".pcf.gz")) as src, open(pcf, "wb") as dst:
            dst.write(src.read())
        subprocess.run(["pcf2bdf", "-o", bdf, pcf], check=True)
        with open(bdf, encoding="latin-1") as f:
            return f.read().splitlines()


def parse_bdf(lines, name="font"):
    ascent = descent = None
    glyphs = {}
    i = 0
    while i < len(lines):
        words = lines[i].split()
        if words and words[0] == "FONT_ASCENT":
            ascent = int(words[1])
        elif words and words[0] == "FONT_DESCENT":
            descent = int(words[1])
        elif words and words[0] == "STARTCHAR":
            code, advance, bbx, rows = None, None, None, []
            i += 1
            while lines[i] != "ENDCHAR":
                w = lines[i].split()
                if w[0] == "ENCODING":
                    code = int(w[1])
                elif w[0] == "DWIDTH":
                    advance = int(w[1])
                elif w[0] == "BBX":
                    bbx = [int(v) for v in w[1:5]]
                elif w[0] == "BITMAP":
                    if bbx is None:
                        raise SystemExit(f"{name}: glyph {code} has its bitmap before its BBX")
                    i += 1
                    while lines[i] != "ENDCHAR":
                        # BDF pads each row to whole bytes on the right.
                        padded = len(lines[i]) * 4
                        rows.append(int(lines[i], 16) >> (padded - bbx[0]))
                        i += 1
                    break
                i += 1
            if code is not None and code >= 0:
                glyphs[code] = BdfGlyph(code, advance, *bbx, rows)
        i += 1
    if ascent is None or descent is None:
        raise SystemExit(f"{name}: no FONT_ASCENT or FONT_DESCENT")
    return BdfFont(ascent, descent, glyphs)


def read_bdf(name):
    """The installed PCF font `name` as a BdfFont."""
    return parse_bdf(bdf_lines(name), name)
