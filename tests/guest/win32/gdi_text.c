/* GDI palettes, colours, DC state, stock objects, fonts and text through
   gdi32's imports. Values are printed as they come; the test holds them to
   hand-worked ones, and relations the guest can check itself (an extent
   against the sum of its characters' widths, ink inside a box) come out as
   1 or 0. */
#include "gdi_guest.h"

/* Shared by every make_palette call and never cleared, so later palettes can be built by editing
   what an earlier call left in it. */
static logpalette_t lp;
static bitmap_info_t info;
/* Room for the 256-entry reads of the halftone and system palettes. */
static u32 buffer[300];
/* Source for SetPaletteEntries at 254 with a count of 5, which reaches three entries past the 256. */
static u32 five[5] = {0x04030201, 0x04030201, 0x04030201, 0x04030201, 0x04030201};
/* Two elements each, so element 1 can hold a marker that shows whether GetTextMetrics writes past
   one structure. */
static textmetric_t metrics_a[2], metrics_w[2];
/* Entries get a and c preset to 77h before use, so entries left unwritten can be told from written
   ones. */
static abc_t abc[8];

#define PC_RESERVED 0x01000000u
#define ETO_OPAQUE 2
#define ETO_CLIPPED 4
#define TRANSPARENT 1

/* Builds from the shared lp and leaves it holding these entries, which the one_missing palette
   relies on. */
static u32 make_palette(u32 count, u32 flags_from_1) {
    lp.version = 0x300;
    lp.count = (u16)count;
    /* Entry 0 never gets the flags. For example, make_palette(256, PC_RESERVED) gives entry 0 = 0
       and entry 5 = 01000005h. */
    for (u32 i = 0; i < count; ++i) lp.entries[i] = RGB(i, 0, 0) | (i ? flags_from_1 : 0);
    return CreatePalette(&lp);
}

/* A memory DC on a new 32 bpp section of width x height, top row first,
   white; *bits receives its pixels. */
static u32 surface(int width, int height, u32** bits, int depth) {
    info.header.size = 40;
    info.header.width = width;
    /* The negative height makes the section top-down, so row y starts at bits[y * width], as ink()
       indexes it. */
    info.header.height = -height;
    info.header.planes = 1;
    info.header.bit_count = (u16)depth;
    info.header.used = 0;
    /* An 8 bpp section gets a 256-colour table: index 0 white, 1 black, and 16 a distinct colour
       that the realize group reads next to index 15. */
    if (depth == 8) {
        info.header.used = 256;
        for (int i = 0; i < 256; ++i) info.colours[i] = 0;
        info.colours[0] = 0xFFFFFF;
        info.colours[1] = 0x000000;
        info.colours[16] = 0x123456;
    }
    const u32 dc = CreateCompatibleDC(0);
    void* p = 0;
    SelectObject(dc, CreateDIBSection(dc, &info, 0, &p, 0, 0));
    *bits = (u32*)p;
    const u32 white = CreateSolidBrush(RGB(255, 255, 255));
    const u32 old = SelectObject(dc, white);
    /* PATCOPY with the temporary white brush paints the whole picture, so ink() later counts only
       what the test draws. The old brush goes back in before the white one is deleted. */
    PatBlt(dc, 0, 0, width, height, PATCOPY);
    SelectObject(dc, old);
    DeleteObject(white);
    return dc;
}

/* The ink (pixels not white) of a 32 bpp picture inside x0..x1, y0..y1
   (exclusive ends): count, and the leftmost, topmost, rightmost column. */
static void ink(const u32* bits, int width, int x0, int y0, int x1, int y1, u32* out) {
    /* With no ink the result is n = 0, left and top FFFFFFFFh, right 0. */
    u32 n = 0, left = 0xFFFFFFFF, top = 0xFFFFFFFF, right = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if ((bits[y * width + x] & 0xFFFFFF) != 0xFFFFFF) {
                ++n;
                if ((u32)x < left) left = (u32)x;
                if ((u32)y < top) top = (u32)y;
                if ((u32)x > right) right = (u32)x;
            }
    out[0] = n;
    out[1] = left;
    out[2] = top;
    out[3] = right;
}

void start(void) {
    /* Each group refills r from index 0 and hands values its first n entries under a label. */
    u32 r[8];

    /* --- Palettes --- */
    const u32 full = make_palette(256, PC_RESERVED);
    const u32 short_one = make_palette(255, PC_RESERVED);
    /* Entry 0 was built without flags and entry 1 with PC_RESERVED, so this read shows how each
       flag state comes back. The 255-entry palette then shows its entry 0. */
    r[0] = GetPaletteEntries(full, 0, 2, buffer);
    r[1] = buffer[0];
    r[2] = buffer[1];
    r[3] = GetPaletteEntries(short_one, 0, 1, buffer);
    r[4] = buffer[0];
    values("reserved_rule", r, 5);
    lp.entries[0] = 0;
    lp.entries[7] = RGB(7, 0, 0);
    lp.count = 256;
    /* lp now holds entries 0..254 from the 255-entry call and entry 255 from the 256-entry call.
       With count 256, every entry except 0 and 7 carries PC_RESERVED. */
    const u32 one_missing = CreatePalette(&lp);
    r[0] = GetPaletteEntries(one_missing, 0, 1, buffer);
    r[1] = buffer[0];
    values("reserved_one_missing", r, 2);

    const u32 entry = RGB(1, 2, 3) | 0x04000000u;
    /* The first call runs from 250 for 10 entries, past 256. The second starts at FFFFFFFFh, where
       start plus count wraps to 0 in 32 bits. */
    r[0] = AnimatePalette(full, 250, 10, &entry);
    r[1] = AnimatePalette(full, 0xFFFFFFFFu, 1, &entry);
    r[2] = AnimatePalette(full, 5, 1, &entry);
    GetPaletteEntries(full, 5, 1, buffer);
    r[3] = buffer[0];
    /* Besides entry 0, entry 7 is the only entry of one_missing without PC_RESERVED. */
    r[4] = AnimatePalette(one_missing, 7, 1, &entry);
    GetPaletteEntries(one_missing, 7, 1, buffer);
    r[5] = buffer[0];
    values("animate", r, 6);

    r[0] = GetPaletteEntries(full, 250, 10, buffer);
    r[1] = GetPaletteEntries(full, 256, 1, buffer);
    /* Reading 254 and 255 back afterwards shows what, if anything, of the 04030201h values was
       stored. */
    r[2] = SetPaletteEntries(full, 254, 5, five);
    GetPaletteEntries(full, 254, 2, buffer);
    r[3] = buffer[0];
    r[4] = buffer[1];
    values("entries", r, 5);

    const u32 halftone = CreateHalftonePalette(0);
    /* The EEEEEEEEh fill makes the OR of all 256 entries show any entry left unwritten or any
       top-byte flag set. */
    for (int i = 0; i < 256; ++i) buffer[i] = 0xEEEEEEEE;
    r[0] = GetPaletteEntries(halftone, 0, 256, buffer);
    r[1] = 0;
    for (int i = 0; i < 256; ++i) r[1] |= buffer[i];
    values("halftone", r, 2);

    /* Entry 1 red 80h with flags; 128 is red 80h too, but the first wins. */
    const u32 dark_red = RGB(0x80, 0, 0) | PC_RESERVED;
    SetPaletteEntries(full, 1, 1, &dark_red);
    r[0] = GetNearestPaletteIndex(full, RGB(0x80, 0, 0));
    /* No entry matches exactly; entry 200 (red 200) differs only by 1 in blue. */
    r[1] = GetNearestPaletteIndex(full, RGB(200, 0, 1));
    r[2] = GetNearestPaletteIndex(0, 0);
    values("nearest", r, 3);

    u32* bits = 0;
    const u32 dc8 = surface(4, 4, &bits, 8);
    /* The first SelectPalette is compared with a stock object as the previous palette; the second
       expects full back as the previous one. */
    r[0] = SelectPalette(dc8, full, 0) == GetStockObject(15);
    r[1] = RealizePalette(dc8);
    /* After realizing, the section's colour table entry 1 is read, to set against full's entry 1,
       which now holds dark red with flags. */
    r[2] = GetDIBColorTable(dc8, 1, 1, buffer);
    r[3] = buffer[0];
    const u32 sixteen = make_palette(16, 0);
    r[4] = SelectPalette(dc8, sixteen, 0) == full;
    r[5] = RealizePalette(dc8);
    /* The 16-entry palette covers indices 0..15, so this read pairs its last entry with the
       section's own colour at 16. */
    GetDIBColorTable(dc8, 15, 2, buffer);
    r[6] = buffer[0];
    r[7] = buffer[1];
    values("realize", r, 8);
    r[0] = RealizePalette(0);
    r[1] = SelectPalette(dc8, 0, 0);
    r[2] = SelectPalette(0, full, 0);
    values("realize_bad", r, 3);

    r[0] = GetSystemPaletteEntries(0, 0, 256, buffer);
    r[1] = buffer[0];
    r[2] = buffer[1];
    r[3] = buffer[255];
    values("system_palette", r, 4);

    /* --- Colours and DC state --- */
    u32* bits32 = 0;
    const u32 dc = surface(64, 32, &bits32, 32);
    /* Differs from dc only in its top 16 bits, giving a handle of the wrong form to try each call
       on. */
    const u32 other = dc ^ 0xABCD0000u;
    r[0] = SetBkColor(dc, RGB(1, 2, 3));
    r[1] = GetBkColor(dc);
    /* 01000005h has a top byte that the RGB values elsewhere leave 0; the next call returns the
       colour that was kept. */
    r[2] = SetTextColor(dc, 0x01000005u);
    r[3] = SetTextColor(dc, RGB(0, 0, 0));
    r[4] = GetBkColor(other);
    r[5] = SetBkColor(0, 0);
    r[6] = SetTextColor(0, 0);
    r[7] = GetBkColor(0);
    values("colours", r, 8);

    /* Mode 3 and stretch mode 7 are passed as they stand; each later set on dc returns whatever
       mode was held before it. */
    r[0] = SetBkMode(dc, 3);
    r[1] = SetBkMode(other, TRANSPARENT);
    r[2] = SetBkMode(dc, TRANSPARENT);
    r[3] = SetStretchBltMode(dc, 7);
    r[4] = SetStretchBltMode(other, 3);
    r[5] = SetStretchBltMode(dc, 3);
    r[6] = SetBkMode(0, 1);
    r[7] = SetStretchBltMode(0, 1);
    values("modes", r, 8);

    /* dc gets one SaveDC here, so restoring to absolute level 5 asks for more than was saved.
       other is restored by a relative -1. */
    r[0] = SaveDC(dc);
    r[1] = SaveDC(other);
    r[2] = RestoreDC(other, -1);
    r[3] = RestoreDC(dc, 5);
    r[4] = SaveDC(0);
    r[5] = GdiFlush();
    r[6] = GetLayout(other);
    r[7] = GetLayout(0);
    values("state", r, 8);

    r[0] = GetStockObject(9);
    r[1] = GetStockObject(20);
    r[2] = GetStockObject(-1);
    r[3] = GetStockObject(11) == GetStockObject(10);
    /* Both the DC and a stock object are passed to DeleteObject; r[6] compares two later lookups
       of stock object 0. */
    r[4] = DeleteObject(dc);
    r[5] = DeleteObject(GetStockObject(0));
    r[6] = GetStockObject(0) == GetStockObject(0);
    values("stock", r, 7);

    /* --- Fonts and text --- */
    const u32 font = CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    const u32 unknown = CreateFontA(20, 0, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 0, "No Such Face");
    r[0] = font != 0;
    r[1] = unknown != 0;
    r[2] = SelectObject(dc, font) != 0 || GetStockObject(13) == 0;
    values("fonts", r, 3);

    for (int i = 0; i < 2; ++i) {
        metrics_a[1].height = 0x5A5A5A5A;
        metrics_w[1].height = 0x5A5A5A5A;
    }
    r[0] = GetTextMetricsA(dc, metrics_a);
    r[1] = GetTextMetricsW(dc, metrics_w);
    u32 same = 1;
    /* sizeof(textmetric_t) bytes cover only element 0, so the 5A5A5A5Ah markers in element 1 stay
       out of this comparison. */
    for (u32 i = 0; i < sizeof(textmetric_t); ++i)
        if (((u8*)metrics_a)[i] != ((u8*)metrics_w)[i]) same = 0;
    r[2] = same;
    /* Nothing past the 56 bytes. */
    r[3] = sizeof(textmetric_t) == 56 && metrics_w[1].height == 0x5A5A5A5A;
    r[4] = (u32)metrics_a[0].height;
    r[5] = (u32)metrics_a[0].ascent;
    values("metrics", r, 6);

    for (int i = 0; i < 8; ++i) abc[i].a = abc[i].c = 0x77;
    /* A..C land in abc[0..2]. r[1] is 0 only if all three a and c widths are 0, and abc[3] keeps
       77h unless more than three entries are written. */
    r[0] = GetCharABCWidthsA(dc, 'A', 'C', abc);
    r[1] = (u32)(abc[0].a | abc[0].c | abc[1].a | abc[1].c | abc[2].a | abc[2].c);
    r[2] = abc[3].a == 0x77;
    const u32 width_a = abc[0].b, width_b = abc[1].b;
    size_t32 size = {0, 0};
    /* The four bytes hold an embedded 0 before C. The check beneath expects only A plus B, so the
       0 and the C must add no width. */
    r[3] = GetTextExtentPoint32A(dc, "AB\0C", 4, &size);
    r[4] = (u32)size.cx == width_a + width_b;
    r[5] = size.cy == metrics_a[0].height;
    /* A reversed range, first code above last. */
    r[6] = GetCharABCWidthsA(dc, 'C', 'A', abc);
    values("measure", r, 7);

    /* 85h is U+2026 when measured as text, code 0085h in GetCharABCWidthsA. */
    GetTextExtentPoint32A(dc, "\x85", 1, &size);
    GetCharABCWidthsW(dc, 0x2026, 0x2026, abc);
    r[0] = (u32)size.cx == abc[0].b;
    GetCharABCWidthsA(dc, 0x85, 0x85, abc + 1);
    r[1] = abc[1].b;
    /* Code 2026h is above 255 yet goes to the A form; r[2] sets its width against the W form's. */
    GetCharABCWidthsA(dc, 0x2026, 0x2026, abc + 2);
    r[2] = abc[0].b == abc[2].b;
    const u16 wide[2] = {'A', 'B'};
    size_t32 wide_size = {0, 0};
    r[3] = GetTextExtentPoint32W(dc, wide, 2, &wide_size);
    r[4] = (u32)wide_size.cx == width_a + width_b;
    r[5] = GetTextExtentPointA(dc, "AB", 2, &size);
    r[6] = (u32)size.cx == width_a + width_b;
    values("code_85", r, 7);

    /* Text at (2,2), black on white, transparent. */
    r[0] = TextOutA(dc, 2, 2, "AB", 2);
    u32 box[4];
    /* The text starts at x = 2, so with widths A = 8 and B = 8 the rightmost ink column must be
       below 18. */
    ink(bits32, 64, 0, 0, 64, 32, box);
    r[1] = box[0] != 0;
    r[2] = box[1] >= 2 && box[2] >= 2;
    r[3] = box[3] < 2 + width_a + width_b;
    /* A CRC of the whole 64x32 picture at 4 bytes a pixel, taken before and after a zero-length
       TextOutA, shows whether anything was drawn. */
    const u32 before = crc32_of(bits32, 64 * 32 * 4);
    r[4] = TextOutA(dc, 20, 2, "AB", 0);
    r[5] = crc32_of(bits32, 64 * 32 * 4) == before;
    r[6] = TextOutW(dc, 30, 2, wide, 2);
    /* Searching from column 30 leaves the earlier text at x = 2 out of the box. */
    ink(bits32, 64, 30, 0, 64, 32, box);
    r[7] = box[0] != 0 && box[1] >= 30;
    values("text_out", r, 8);

    /* ETO_OPAQUE fills in the background colour (1,2,3) even though the
       mode is TRANSPARENT; ETO_CLIPPED cuts at the rectangle. */
    rect_t opaque = {40, 20, 50, 30};
    r[0] = ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &opaque, "", 0, 0);
    /* Pixel (45,25) lies inside the rectangle; (50,25) lies just outside, since the right edge 50
       is exclusive. */
    r[1] = bits32[25 * 64 + 45];
    r[2] = bits32[25 * 64 + 50];
    rect_t clip = {0, 16, 10, 32};
    r[3] = ExtTextOutA(dc, 2, 16, ETO_CLIPPED, &clip, "WWWW", 4, 0);
    /* Columns 0..39 of rows 16..31 hold no part of the opaque box at 40..49, so only the clipped
       text counts. */
    ink(bits32, 64, 0, 16, 40, 32, box);
    r[4] = box[0] != 0 && box[3] < 10;
    rect_t clip2 = {24, 16, 34, 32};
    r[5] = ExtTextOutW(dc, 14, 16, ETO_CLIPPED, &clip2, wide, 2, 0);
    /* Starting at column 12 leaves out the first clipped text, which the previous check kept left
       of 10. */
    ink(bits32, 64, 12, 16, 40, 32, box);
    r[6] = box[0] != 0 && box[1] >= 24 && box[3] < 34;
    values("ext_text_out", r, 7);

    /* Each text call is tried on DC 0. */
    r[0] = TextOutA(0, 0, 0, "A", 1);
    r[1] = GetTextExtentPoint32A(0, "A", 1, &size);
    r[2] = GetTextMetricsA(0, metrics_a);
    r[3] = GetCharABCWidthsA(0, 'A', 'A', abc);
    r[4] = ExtTextOutA(0, 0, 0, 0, 0, "A", 1, 0);
    values("text_bad_dc", r, 5);

    /* A long line is cut 1000 pixels right of x. */
    u32* wide_bits = 0;
    const u32 long_dc = surface(1100, 24, &wide_bits, 32);
    SelectObject(long_dc, font);
    SetBkMode(long_dc, TRANSPARENT);
    /* 400 'W' bytes with no terminator; TextOutA gets the count. */
    static char text[400];
    for (int i = 0; i < 400; ++i) text[i] = 'W';
    r[0] = TextOutA(long_dc, 50, 2, text, 400);
    ink(wide_bits, 1100, 0, 0, 1100, 24, box);
    /* With x = 50 the cut falls at 1050. If max_char_width were 10, the rightmost ink would have
       to lie in 1030..1049. */
    r[1] = box[3] < 1050;
    r[2] = box[3] >= 1050 - 2 * (u32)metrics_a[0].max_char_width;
    values("cut", r, 3);

    ExitProcess(0);
}
