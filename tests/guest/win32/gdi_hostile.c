/* Refused inputs to gdi32: ranges that would wrap, counts without bound,
   sizes no bitmap can have, handles that name nothing. Each call's failure
   value is printed with whether the guest's buffer was left alone; the run
   must end here with exit code 0, the machine never stopping. */
#include "gdi_guest.h"

static logpalette_t lp;
static bitmap_info_t info;
static abc_t abc[4];
static char text[9000];
static u32 entries[4];

void start(void) {
    u32 r[8];
    lp.version = 0x300;
    lp.count = 4;
    for (int i = 0; i < 4; ++i) lp.entries[i] = 0x01000000u | (u32)i;
    const u32 palette = CreatePalette(&lp);

    /* First + count would wrap to 0 in 32 bits. */
    entries[0] = 0x00ABCDEF;
    r[0] = AnimatePalette(palette, 0xFFFFFFFFu, 1, entries);
    r[1] = AnimatePalette(palette, 1, 0xFFFFFFFFu, entries);
    r[2] = AnimatePalette(palette, 4, 0, entries);
    r[3] = AnimatePalette(palette, 5, 0, entries);
    r[4] = GetPaletteEntries(palette, 0xFFFFFFFFu, 2, entries);
    r[5] = SetPaletteEntries(palette, 3, 0xFFFFFFFFu, entries);
    GetPaletteEntries(palette, 3, 1, entries + 1);
    r[6] = entries[1];
    values("palette_ranges", r, 7);

    lp.count = 0;
    const u32 empty = CreatePalette(&lp);
    r[0] = empty != 0;
    r[1] = GetPaletteEntries(empty, 0, 1, entries);
    r[2] = AnimatePalette(empty, 0, 0, entries);
    r[3] = GetNearestPaletteIndex(empty, 0x123456);
    values("empty_palette", r, 4);

    /* A memory DC with a font, on a 32 bpp section. */
    info.header.size = 40;
    info.header.width = 16;
    info.header.height = 16;
    info.header.planes = 1;
    info.header.bit_count = 32;
    const u32 dc = CreateCompatibleDC(0);
    void* bits = 0;
    const u32 bitmap = CreateDIBSection(dc, &info, 0, &bits, 0, 0);
    SelectObject(dc, bitmap);
    SelectObject(dc, CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "System"));

    /* The last code FFFFFFFFh: 2^32 codes; one more than 65,536. */
    abc[0].a = 0x55;
    r[0] = GetCharABCWidthsA(dc, 0, 0xFFFFFFFFu, abc);
    r[1] = GetCharABCWidthsA(dc, 0, 0x10000, abc);
    r[2] = abc[0].a == 0x55;
    /* One code: its low 16 bits, FFFFh. */
    r[3] = GetCharABCWidthsW(dc, 0xFFFFFFFFu, 0xFFFFFFFFu, abc);
    r[4] = GetCharABCWidthsA(dc, 5, 4, abc);
    values("abc_ranges", r, 5);

    for (int i = 0; i < 9000; ++i) text[i] = 'i';
    size_t32 size = {0x66, 0x66};
    r[0] = TextOutA(dc, 0, 0, text, -1);
    r[1] = TextOutA(dc, 0, 0, text, 8193);
    r[2] = TextOutA(dc, 0, 0, text, 8192);
    r[3] = ExtTextOutA(dc, 0, 0, 0, 0, text, -5, 0);
    r[4] = TextOutW(dc, 0, 0, (const u16*)text, 0x7FFFFFFF);
    r[5] = GetTextExtentPoint32A(dc, text, 9000, &size);
    r[6] = GetTextExtentPoint32W(dc, (const u16*)text, -1, &size);
    r[7] = size.cx == 0x66 && size.cy == 0x66;
    values("text_counts", r, 8);

    /* Bitmaps no surface can be. */
    info.header.width = -1;
    r[0] = CreateDIBSection(dc, &info, 0, &bits, 0, 0);
    info.header.width = 65536;
    info.header.height = 65536;
    r[1] = CreateDIBSection(dc, &info, 0, &bits, 0, 0);
    info.header.width = 4;
    info.header.height = 4;
    info.header.bit_count = 64;
    r[2] = CreateDIBSection(dc, &info, 0, &bits, 0, 0);
    point_t points[2] = {{0, 0}, {4, 4}};
    r[3] = Polygon(dc, points, 0);
    r[4] = BitBlt(dc, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, dc, 0x80000000, 0x7FFFFFFF, SRCCOPY);
    r[5] = StretchBlt(dc, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, dc, 0, 0, 1, 1, SRCCOPY);
    r[6] = GetPixel(dc, 100000, -100000);
    r[7] = SetPixel(dc, -1, 16, 0);
    values("surfaces", r, 8);

    /* Second deletes and handles that name nothing. */
    const u32 brush = CreateSolidBrush(0);
    r[0] = DeleteObject(brush);
    r[1] = DeleteObject(brush);
    r[2] = DeleteObject(0x12345678);
    r[3] = SelectObject(dc, 0xFFFFFFFF);
    r[4] = GetBkColor(0xFFFF);
    r[5] = GetLayout(0x0C00);
    r[6] = RealizePalette(0x12345678);
    r[7] = DeleteDC(0x0BFC);
    values("bad_handles", r, 8);

    r[0] = DeleteDC(dc);
    r[1] = DeleteObject(palette);
    r[2] = DeleteObject(empty);
    values("done", r, 3);
    ExitProcess(0);
}
