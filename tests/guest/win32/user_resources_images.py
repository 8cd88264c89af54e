#!/usr/bin/env python3
"""Writes the image files of user_resources.rc into the folder given:
app.ico (three 16 x 16 images: 1 bit, then two of 4 bits), pointer.cur (a
32 x 32 monochrome cursor with active point (5, 7)) and grey.bmp (an 8 x 8
picture of 4 bits). The pictures are the tables below, top row first; the
test expects the colours they name."""
import pathlib
import struct
import sys

# The 16-colour palette of the VGA display driver, 0xRRGGBB.
VGA = [0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
       0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF]

# Icon image 2 (the first of 4 bits): red, green / blue, transparent
# quadrants; '.' is index 0 with the AND bit set.
QUADRANTS = ["9" * 8 + "A" * 8] * 8 + ["C" * 8 + "." * 8] * 8
# Icon image 3 (the second of 4 bits): all yellow.
YELLOW = ["B" * 16] * 16
# Icon image 1 (1 bit): white left half, black right half, all opaque.
MONO = ["1" * 8 + "0" * 8] * 16
# The cursor: a black 8 x 8 square at the top left, the rest transparent.
CURSOR = ["0" * 8 + "." * 24] * 8 + ["." * 32] * 24
# The bitmap's palette and picture: 0 light grey C0C0C0, 1 dark grey
# 808080, 2 blue; the top row's right half dark grey, the other rows'
# right half blue, every left half light grey.
BITMAP_PALETTE = [0xC0C0C0, 0x808080, 0x0000FF] + [0] * 13
GREY = ["0000" + "1111"] + ["0000" + "2222"] * 7


def quad(rgb):
    return struct.pack("<I", rgb)


def pack_rows(rows, bits, value_of):
    """Bottom-up rows, DWORD-aligned, of `bits` per pixel."""
    out = b""
    for row in reversed(rows):
        line = 0
        count = 0
        data = b""
        for ch in row:
            line = (line << bits) | value_of(ch)
            count += bits
            if count == 8:
                data += bytes([line])
                line = count = 0
        if count:
            data += bytes([line << (8 - count)])
        data += b"\0" * (-len(data) % 4)
        out += data
    return out


def info_header(width, height, bits, image_size, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 0, 0, colours, 0)


def icon_image(rows, bits, palette):
    width, height = len(rows[0]), len(rows)
    colour = pack_rows(rows, bits, lambda ch: 0 if ch == "." else int(ch, 16))
    mask = pack_rows(rows, 1, lambda ch: 1 if ch == "." else 0)
    return (info_header(width, 2 * height, bits, len(colour) + len(mask)) + b"".join(map(quad, palette)) + colour +
            mask)


def directory(kind, images, extra):
    """An ICONDIR or cursor directory with its images after it."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for (data, width, height, colours, a, b) in images:
        out += struct.pack("<BBBBHHII", width, height, colours, 0, a, b, len(data), offset)
        offset += len(data)
    return out + b"".join(image[0] for image in images)


def main():
    folder = pathlib.Path(sys.argv[1])
    icon = directory(1, [
        (icon_image(MONO, 1, [0x000000, 0xFFFFFF]), 16, 16, 2, 1, 1),
        (icon_image(QUADRANTS, 4, VGA), 16, 16, 16, 1, 4),
        (icon_image(YELLOW, 4, VGA), 16, 16, 16, 1, 4),
    ], None)
    (folder / "app.ico").write_bytes(icon)
    # A cursor entry has the active point where an icon entry has planes and
    # bit count.
    cursor = directory(2, [(icon_image(CURSOR, 1, [0x000000, 0xFFFFFF]), 32, 32, 2, 5, 7)], None)
    (folder / "pointer.cur").write_bytes(cursor)
    bits = pack_rows(GREY, 4, lambda ch: int(ch, 16))
    palette = b"".join(map(quad, BITMAP_PALETTE))
    body = info_header(8, 8, 4, len(bits), 16) + palette + bits
    (folder / "grey.bmp").write_bytes(b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 14 + 40 + len(palette)) +
                                      body)


if __name__ == "__main__":
    main()
