/* Ternary raster operations and the top byte of 32 bpp pixels, read back
   from DIB sections' own bits. For each operation and depth a row of eight
   pixels, destination D, source S and the DC's solid brush P, is blitted
   and printed as "rop-CODE-DEPTH=result v0 ... v7" (hexadecimal); the
   operations that never read the source are given a null source DC. Then
   "top-PATH=pixel" for one pixel each of FillRect, PatBlt, LineTo,
   SetPixel, TextOut (the pixels of the text cell counted by colour) and
   BitBlt from an 8 bpp and a 32 bpp section. */
#include "gdi_guest.h"

int __stdcall FillRect(u32 dc, const rect_t* r, u32 brush);

/* The row every operation starts from and the source it reads. */
static const u32 d32[8] = {0x00000000, 0x00FFFFFF, 0x0012F0A5, 0x00C3A55A,
                           0x0096E10F, 0x00F00F69, 0x00333333, 0x005AC3E1};
static const u32 s32[8] = {0x00FFFFFF, 0x00000000, 0x00A50F5A, 0x0069C33C,
                           0x00E1871E, 0x000FF096, 0x00CCCCCC, 0x0087B4D2};
#define P32_COLOURREF RGB(0xF0, 0xCC, 0xAA) /* pixel 00F0CCAAh */
static const u8 d8[8] = {0x00, 0xFF, 0xF0, 0x0F, 0x3C, 0xC3, 0x5A, 0xA5};
static const u8 s8[8] = {0xFF, 0x00, 0xCC, 0x33, 0x96, 0x69, 0x1E, 0xE1};
#define P8_INDEX 0xAA

static bitmap_info_t info;

static u32 section(int width, int height, int bits, void** pixels) {
    info.header.size = 40;
    info.header.width = width;
    info.header.height = -height; /* top-down */
    info.header.planes = 1;
    info.header.bit_count = (u16)bits;
    info.header.compression = 0;
    info.header.used = 0;
    return CreateDIBSection(0, &info, 0, pixels, 0, 0);
}

/* Entry i of the 8 bpp table: every red value once, so each colour is its
   own index's nearest. Reserved bytes 0, as RGBQUADs are written. */
static u32 table_colour(u32 i) {
    return i << 16 | ((i * 37) & 0xFF) << 8 | (255 - i);
}

static u32 colourref_of(u32 rgbquad) {
    return RGB(rgbquad >> 16 & 0xFF, rgbquad >> 8 & 0xFF, rgbquad & 0xFF);
}

static int uses_source(u32 index) {
    return ((index >> 2) & 0x33) != (index & 0x33);
}

static void put_code(const char* depth, u32 rop) {
    put("rop-");
    put_hex(rop);
    put("-");
    put(depth);
    put("=");
}

static void rop_row32(u32 dc, u32* bits, u32 source_dc, u32 rop) {
    for (int i = 0; i < 8; ++i) bits[i] = d32[i];
    const int result = BitBlt(dc, 0, 0, 8, 1, uses_source(rop >> 16 & 0xFF) ? source_dc : 0, 0, 0, rop);
    put_code("32", rop);
    put_hex((u32)result);
    for (int i = 0; i < 8; ++i) {
        put(" ");
        put_hex(bits[i]);
    }
    put("\n");
}

static void rop_row8(u32 dc, u8* bits, u32 source_dc, u32 rop) {
    for (int i = 0; i < 8; ++i) bits[i] = d8[i];
    const int result = BitBlt(dc, 0, 0, 8, 1, uses_source(rop >> 16 & 0xFF) ? source_dc : 0, 0, 0, rop);
    put_code("8", rop);
    put_hex((u32)result);
    for (int i = 0; i < 8; ++i) {
        put(" ");
        put_hex(bits[i]);
    }
    put("\n");
}

static const u32 named[] = {0x00C000CA /* MERGECOPY */, 0x00FB0A09 /* PATPAINT */, 0x005A0049 /* PATINVERT */,
                            0x00550009 /* DSTINVERT */, 0x00B8074A, 0x00CC0020 /* SRCCOPY */,
                            0x00660046 /* SRCINVERT */, 0x00F00021 /* PATCOPY */, 0x00E20746};

static void rops(void) {
    u32 *d32bits, *s32bits;
    u8 *d8bits, *s8bits;
    const u32 dest32 = section(8, 1, 32, (void**)&d32bits);
    const u32 src32 = section(8, 1, 32, (void**)&s32bits);
    for (u32 i = 0; i < 256; ++i) info.colours[i] = table_colour(i);
    const u32 dest8 = section(8, 1, 8, (void**)&d8bits);
    const u32 src8 = section(8, 1, 8, (void**)&s8bits);
    for (int i = 0; i < 8; ++i) s32bits[i] = s32[i], s8bits[i] = s8[i];
    const u32 dc32 = CreateCompatibleDC(0), sdc32 = CreateCompatibleDC(0);
    const u32 dc8 = CreateCompatibleDC(0), sdc8 = CreateCompatibleDC(0);
    SelectObject(dc32, dest32);
    SelectObject(sdc32, src32);
    SelectObject(dc8, dest8);
    SelectObject(sdc8, src8);
    SelectObject(dc32, CreateSolidBrush(P32_COLOURREF));
    SelectObject(dc8, CreateSolidBrush(colourref_of(table_colour(P8_INDEX))));

    for (u32 i = 0; i < sizeof named / sizeof named[0]; ++i) {
        rop_row32(dc32, d32bits, sdc32, named[i]);
        rop_row8(dc8, d8bits, sdc8, named[i]);
    }
    /* Every index but BLACKNESS and WHITENESS, whose colours are black and
       white rather than a function of the bits. */
    for (u32 index = 1; index < 255; ++index) {
        rop_row32(dc32, d32bits, sdc32, index << 16);
        rop_row8(dc8, d8bits, sdc8, index << 16);
    }
    /* An operation that reads the source refuses a null source DC. */
    put("null-source=");
    put_hex((u32)BitBlt(dc32, 0, 0, 8, 1, 0, 0, 0, 0x00C000CA));
    put("\n");
}

static void top_line(const char* label, u32 value) {
    put("top-");
    put(label);
    put("=");
    put_hex(value);
    put("\n");
}

static void top_bytes(void) {
    u32* bits;
    const u32 bitmap = section(32, 32, 32, (void**)&bits);
    const u32 dc = CreateCompatibleDC(0);
    SelectObject(dc, bitmap);
    for (int i = 0; i < 32 * 32; ++i) bits[i] = 0xEEEEEEEE;

    rect_t r = {0, 0, 4, 4};
    FillRect(dc, &r, CreateSolidBrush(RGB(1, 2, 3)));
    top_line("fillrect", bits[1 * 32 + 1]);

    SelectObject(dc, CreateSolidBrush(RGB(4, 5, 6)));
    PatBlt(dc, 4, 0, 4, 4, PATCOPY);
    top_line("patblt", bits[1 * 32 + 5]);

    SelectObject(dc, CreatePen(0 /* PS_SOLID */, 1, RGB(7, 8, 9)));
    MoveToEx(dc, 8, 1, 0);
    LineTo(dc, 12, 1);
    top_line("lineto", bits[1 * 32 + 9]);
    /* The stock black pen, made by the system rather than the program. */
    SelectObject(dc, GetStockObject(7 /* BLACK_PEN */));
    MoveToEx(dc, 8, 2, 0);
    LineTo(dc, 12, 2);
    top_line("stock-pen", bits[2 * 32 + 9]);

    SetPixel(dc, 13, 1, RGB(10, 11, 12));
    top_line("setpixel", bits[1 * 32 + 13]);
    /* PALETTERGB: the flag byte is no part of the pixel. */
    SetPixel(dc, 14, 1, 0x02000000u | RGB(13, 14, 15));
    top_line("setpixel-palettergb", bits[1 * 32 + 14]);

    SetTextColor(dc, RGB(16, 17, 18));
    SetBkColor(dc, RGB(19, 20, 21));
    SetBkMode(dc, 2 /* OPAQUE */);
    TextOutA(dc, 0, 8, "W", 1);
    u32 text = 0, background = 0, other = 0;
    for (int y = 8; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const u32 v = bits[y * 32 + x];
            if (v == 0x00101112) ++text;
            else if (v == 0x00131415) ++background;
            else if (v != 0xEEEEEEEE) ++other;
        }
    put("top-textout=");
    put(text ? "text" : "no-text");
    put(background ? " background" : " no-background");
    put(" other ");
    put_dec(other);
    put("\n");

    /* BitBlt from an 8 bpp section (RGBQUAD reserved byte 0) and from a
       32 bpp one whose pixel's top byte is 5Ah: the copy keeps 32 bits. */
    u8* bits8;
    for (u32 i = 0; i < 256; ++i) info.colours[i] = table_colour(i);
    const u32 from8 = section(4, 4, 8, (void**)&bits8);
    const u32 dc8 = CreateCompatibleDC(0);
    SelectObject(dc8, from8);
    for (int i = 0; i < 16; ++i) bits8[i] = 0x42;
    BitBlt(dc, 16, 0, 4, 4, dc8, 0, 0, SRCCOPY);
    top_line("bitblt-8", bits[1 * 32 + 17]);
    u32* bits32;
    const u32 from32 = section(4, 4, 32, (void**)&bits32);
    const u32 dc32 = CreateCompatibleDC(0);
    SelectObject(dc32, from32);
    for (int i = 0; i < 16; ++i) bits32[i] = 0x5A123456;
    BitBlt(dc, 20, 0, 4, 4, dc32, 0, 0, SRCCOPY);
    top_line("bitblt-32", bits[1 * 32 + 21]);
}

void start(void) {
    rops();
    top_bytes();
    put("done\n");
    ExitProcess(0);
}
