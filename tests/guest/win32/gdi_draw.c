/* GDI drawing through gdi32's imports: shapes, pixels and blits into a
   32 bpp and an 8 bpp DIB section through memory DCs, then the pictures
   read back from the sections' own bits, one character per pixel, chosen
   pixels through GetPixel and a CRC-32 of each section's bits; last the
   raster operations PatBlt takes without a source, on a row of its own. */
#include "gdi_guest.h"

#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

static bitmap_info_t info32;
static bitmap_info_t info8;
static bitmap_info_t info_row;

/* One character per colour of the 32 bpp picture: the top byte is shown
   apart (a pixel whose top byte is not 00h or FFh reads "?"). */
static char colour_char(u32 pixel) {
    switch (pixel & 0x00FFFFFFu) {
    case 0xFFFFFF: return '.';
    case 0x000000: return '#';
    case 0xFF0000: return 'R';
    case 0x00FF00: return 'G';
    case 0x0000FF: return 'B';
    case 0xFFFF00: return 'Y';
    case 0x00FFFF: return 'C';
    case 0xFF00FF: return 'M';
    default: return '?';
    }
}

static void picture32(const u32* bits, int width, int height) {
    char text[40];
    for (int y = 0; y < height; ++y) {
        put("p32 ");
        for (int x = 0; x < width; ++x) text[x] = colour_char(bits[y * width + x]);
        text[width] = '\n';
        text[width + 1] = 0;
        put(text);
    }
}

/* The top bytes: 'F' for FFh, '0' for 00h, '?' otherwise. */
static void alpha32(const u32* bits, int width, int height) {
    char text[40];
    for (int y = 0; y < height; ++y) {
        put("a32 ");
        for (int x = 0; x < width; ++x) {
            const u32 top = bits[y * width + x] >> 24;
            text[x] = top == 0xFF ? 'F' : top == 0 ? '0' : '?';
        }
        text[width] = '\n';
        text[width + 1] = 0;
        put(text);
    }
}

static void picture8(const u8* bits, int width, int height) {
    char text[40];
    for (int y = 0; y < height; ++y) {
        put("p8 ");
        for (int x = 0; x < width; ++x) text[x] = (char)('0' + (bits[y * 8 + x] < 10 ? bits[y * 8 + x] : 9));
        text[width] = '\n';
        text[width + 1] = 0;
        put(text);
    }
}

void start(void) {
    /* 16 x 16 at 32 bpp, rows top first. */
    info32.header.size = 40;
    info32.header.width = 16;
    info32.header.height = -16;
    info32.header.planes = 1;
    info32.header.bit_count = 32;
    void* bits = 0;
    const u32 dc32 = CreateCompatibleDC(0);
    const u32 bitmap32 = CreateDIBSection(dc32, &info32, 0, &bits, 0, 0);
    u32* pixels32 = (u32*)bits;
    SelectObject(dc32, bitmap32);

    const u32 white = CreateSolidBrush(RGB(255, 255, 255));
    const u32 red = CreateSolidBrush(RGB(255, 0, 0));
    const u32 green = CreateSolidBrush(RGB(0, 255, 0));
    const u32 blue = CreateSolidBrush(RGB(0, 0, 255));
    const u32 black_pen = CreatePen(0, 1, RGB(0, 0, 0));

    SelectObject(dc32, white);
    u32 r[4];
    r[0] = PatBlt(dc32, 0, 0, 16, 16, PATCOPY);
    SelectObject(dc32, black_pen);
    SelectObject(dc32, red);
    r[1] = Rectangle(dc32, 1, 1, 6, 6);
    SelectObject(dc32, blue);
    point_t square[4] = {{8, 1}, {13, 1}, {13, 6}, {8, 6}};
    r[2] = Polygon(dc32, square, 4);
    SelectObject(dc32, green);
    r[3] = RoundRect(dc32, 1, 8, 8, 15, 4, 4);
    values("shapes", r, 4);

    point_t before = {7, 7};
    r[0] = MoveToEx(dc32, 0, 15, &before);
    r[1] = LineTo(dc32, 16, 15);
    r[2] = (u32)before.x;
    r[3] = (u32)before.y;
    values("line", r, 4);
    r[0] = SetPixel(dc32, 15, 0, RGB(255, 255, 0));
    values("set_pixel", r, 1);

    /* 8 x 8 at 8 bpp: black, red, green, blue, white, yellow, the rest 0. */
    info8.header.size = 40;
    info8.header.width = 8;
    info8.header.height = -8;
    info8.header.planes = 1;
    info8.header.bit_count = 8;
    info8.header.used = 6;
    info8.colours[0] = 0x000000;
    info8.colours[1] = 0xFF0000;
    info8.colours[2] = 0x00FF00;
    info8.colours[3] = 0x0000FF;
    info8.colours[4] = 0xFFFFFF;
    info8.colours[5] = 0xFFFF00;
    const u32 dc8 = CreateCompatibleDC(0);
    const u32 bitmap8 = CreateDIBSection(dc8, &info8, 0, &bits, 0, 0);
    u8* pixels8 = (u8*)bits;
    SelectObject(dc8, bitmap8);
    SelectObject(dc8, green);
    r[0] = PatBlt(dc8, 0, 0, 8, 8, PATCOPY);
    r[1] = SetPixel(dc8, 0, 0, RGB(255, 0, 0));
    /* Near white: the nearest table entry is white. */
    r[2] = SetPixel(dc8, 1, 0, RGB(250, 250, 250));
    values("draw8", r, 3);

    /* 8 bpp into 32: the copy at (8,8), the first 2 x 2 doubled at (12,8). */
    r[0] = BitBlt(dc32, 8, 8, 4, 4, dc8, 0, 0, SRCCOPY);
    r[1] = StretchBlt(dc32, 12, 8, 4, 4, dc8, 0, 0, 2, 2, SRCCOPY);
    /* 32 into 8: the Rectangle's corner doubled at (4,4). */
    r[2] = StretchBlt(dc8, 4, 4, 4, 4, dc32, 1, 1, 2, 2, SRCCOPY);
    /* Exclusive or onto white: red gives cyan, white black, green magenta. */
    r[3] = BitBlt(dc32, 12, 12, 2, 2, dc8, 0, 0, SRCINVERT);
    values("blits", r, 4);

    r[0] = GetPixel(dc32, 3, 3);
    r[1] = GetPixel(dc32, 10, 3);
    r[2] = GetPixel(dc32, 15, 0);
    r[3] = GetPixel(dc8, 1, 0);
    values("get_pixel", r, 4);
    r[0] = pixels32[3 * 16 + 3];
    r[1] = pixels32[15 * 16 + 15];
    r[2] = pixels32[0];
    values("raw32", r, 3);

    picture32(pixels32, 16, 16);
    alpha32(pixels32, 16, 16);
    picture8(pixels8, 8, 8);
    r[0] = crc32_of(pixels32, 16 * 16 * 4);
    r[1] = crc32_of(pixels8, 8 * 8);
    values("crc", r, 2);

    /* 6 x 1 at 32 bpp: white, black on 0-1, red XORed onto 1-3, the
       destination inverted on 3-4, green copied onto 5. */
    info_row.header.size = 40;
    info_row.header.width = 6;
    info_row.header.height = -1;
    info_row.header.planes = 1;
    info_row.header.bit_count = 32;
    const u32 dc_row = CreateCompatibleDC(0);
    const u32 bitmap_row = CreateDIBSection(dc_row, &info_row, 0, &bits, 0, 0);
    const u32* pixels_row = (const u32*)bits;
    SelectObject(dc_row, bitmap_row);
    u32 p[5];
    p[0] = PatBlt(dc_row, 0, 0, 6, 1, WHITENESS);
    p[1] = PatBlt(dc_row, 0, 0, 2, 1, BLACKNESS);
    SelectObject(dc_row, red);
    p[2] = PatBlt(dc_row, 1, 0, 3, 1, PATINVERT);
    p[3] = PatBlt(dc_row, 3, 0, 2, 1, DSTINVERT);
    SelectObject(dc_row, green);
    p[4] = PatBlt(dc_row, 5, 0, 1, 1, PATCOPY);
    values("patblt", p, 5);
    values("patblt_row", pixels_row, 6);
    DeleteDC(dc_row);
    DeleteObject(bitmap_row);

    r[0] = DeleteDC(dc8);
    r[1] = DeleteDC(dc32);
    r[2] = DeleteObject(bitmap8);
    r[3] = DeleteObject(bitmap32);
    values("delete", r, 4);
    ExitProcess(0);
}
