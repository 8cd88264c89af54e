/* What the GDI test programs share: their gdi32 imports (through
   gdi_gdi32.def), the structures they pass, and a CRC-32 of memory. Output
   and exit through k1_guest.h. */
#ifndef GDI_GUEST_H
#define GDI_GUEST_H

#include "k1_guest.h"

typedef unsigned char u8;

/* The BITMAPINFOHEADER layout: 4 + 4 + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 4 + 4 = 40 bytes, the value
   each test stores in size. */
typedef struct {
    u32 size;
    int width, height;
    u16 planes, bit_count;
    u32 compression, size_image;
    int x_ppm, y_ppm;
    u32 used, important;
} bitmap_info_header_t;

typedef struct {
    bitmap_info_header_t header;
    /* Room for the largest 8 bpp table. Each entry is an RGBQUAD read as a little-endian u32, so
       red is 0x00FF0000; header.used tells how many entries count, with 0 meaning all of them. */
    u32 colours[256];
} bitmap_info_t;

typedef struct {
    int x, y;
} point_t;

typedef struct {
    int left, top, right, bottom;
} rect_t;

typedef struct {
    /* The SIZE layout: two 32-bit ints, cx then cy. */
    int cx, cy;
} size_t32;

typedef struct {
    /* The ABC widths of one character: a and c are signed, b is unsigned. */
    int a;
    u32 b;
    int c;
} abc_t;

typedef struct {
    int height, ascent, descent, internal_leading, external_leading;
    int ave_char_width, max_char_width, weight, overhang, aspect_x, aspect_y;
    /* Eleven ints, then the byte fields of the single-byte form. */
    u8 first, last, default_char, break_char, italic, underlined, struck_out, pitch_and_family, charset;
} textmetric_t;

typedef struct {
    /* The LOGPALETTE layout: entries are PALETTEENTRYs read as u32, red in the low byte and the
       flags in the top byte. */
    u16 version, count;
    u32 entries[256];
} logpalette_t;

/* Handles pass as u32; every import uses the callee-pops __stdcall convention of gdi32. */
u32 __stdcall AnimatePalette(u32 palette, u32 first, u32 count, const u32* entries);
int __stdcall BitBlt(u32 dc, int x, int y, int cx, int cy, u32 source, int sx, int sy, u32 rop);
u32 __stdcall CreateCompatibleDC(u32 dc);
u32 __stdcall CreateDIBSection(u32 dc, const void* info, u32 usage, void** bits, u32 section, u32 offset);
u32 __stdcall CreateFontA(int height, int width, int escapement, int orientation, int weight, u32 italic,
                          u32 underline, u32 strikeout, u32 charset, u32 out_precision, u32 clip_precision,
                          u32 quality, u32 pitch_and_family, const char* face);
u32 __stdcall CreateHalftonePalette(u32 dc);
u32 __stdcall CreatePalette(const logpalette_t* palette);
u32 __stdcall CreatePen(int style, int width, u32 colour);
u32 __stdcall CreateSolidBrush(u32 colour);
int __stdcall DeleteDC(u32 dc);
int __stdcall DeleteObject(u32 object);
int __stdcall ExtTextOutA(u32 dc, int x, int y, u32 options, const rect_t* r, const char* text, int count,
                          const int* dx);
int __stdcall ExtTextOutW(u32 dc, int x, int y, u32 options, const rect_t* r, const u16* text, int count,
                          const int* dx);
int __stdcall GdiFlush(void);
u32 __stdcall GetBkColor(u32 dc);
int __stdcall GetCharABCWidthsA(u32 dc, u32 first, u32 last, abc_t* widths);
int __stdcall GetCharABCWidthsW(u32 dc, u32 first, u32 last, abc_t* widths);
u32 __stdcall GetDIBColorTable(u32 dc, u32 first, u32 count, u32* colours);
u32 __stdcall GetLayout(u32 dc);
u32 __stdcall GetNearestPaletteIndex(u32 palette, u32 colour);
u32 __stdcall GetPaletteEntries(u32 palette, u32 first, u32 count, u32* entries);
u32 __stdcall GetPixel(u32 dc, int x, int y);
u32 __stdcall GetStockObject(int index);
u32 __stdcall GetSystemPaletteEntries(u32 dc, u32 first, u32 count, u32* entries);
int __stdcall GetTextExtentPoint32A(u32 dc, const char* text, int count, size_t32* size);
int __stdcall GetTextExtentPoint32W(u32 dc, const u16* text, int count, size_t32* size);
int __stdcall GetTextExtentPointA(u32 dc, const char* text, int count, size_t32* size);
int __stdcall GetTextMetricsA(u32 dc, textmetric_t* metrics);
int __stdcall GetTextMetricsW(u32 dc, textmetric_t* metrics);
int __stdcall LineTo(u32 dc, int x, int y);
int __stdcall MoveToEx(u32 dc, int x, int y, point_t* previous);
int __stdcall PatBlt(u32 dc, int x, int y, int cx, int cy, u32 rop);
int __stdcall Polygon(u32 dc, const point_t* points, int count);
u32 __stdcall RealizePalette(u32 dc);
int __stdcall Rectangle(u32 dc, int left, int top, int right, int bottom);
int __stdcall RestoreDC(u32 dc, int level);
int __stdcall RoundRect(u32 dc, int left, int top, int right, int bottom, int width, int height);
int __stdcall SaveDC(u32 dc);
u32 __stdcall SelectObject(u32 dc, u32 object);
u32 __stdcall SelectPalette(u32 dc, u32 palette, int background);
u32 __stdcall SetBkColor(u32 dc, u32 colour);
int __stdcall SetBkMode(u32 dc, int mode);
u32 __stdcall SetPaletteEntries(u32 palette, u32 first, u32 count, const u32* entries);
u32 __stdcall SetPixel(u32 dc, int x, int y, u32 colour);
int __stdcall SetStretchBltMode(u32 dc, int mode);
u32 __stdcall SetTextColor(u32 dc, u32 colour);
int __stdcall StretchBlt(u32 dc, int x, int y, int cx, int cy, u32 source, int sx, int sy, int scx, int scy,
                         u32 rop);
int __stdcall TextOutA(u32 dc, int x, int y, const char* text, int count);
int __stdcall TextOutW(u32 dc, int x, int y, const u16* text, int count);

/* The COLORREF order puts red in the low byte, the reverse of a DIB colour table: RGB(255, 255, 0)
   is 0000FFFFh, while yellow in a table is 00FFFF00h. */
#define RGB(r, g, b) ((u32)(r) | (u32)(g) << 8 | (u32)(b) << 16)
/* Bits 16 to 23 of each code are the ternary index, the operation's result for every pattern,
   source and destination bit: CCh copies S, 66h gives S xor D, F0h copies P. */
#define SRCCOPY 0x00CC0020u
#define SRCINVERT 0x00660046u
#define PATCOPY 0x00F00021u

/* CRC-32 (reflected, polynomial EDB88320h), bit by bit. */
static inline u32 crc32_of(const void* data, u32 size) {
    const u8* p = (const u8*)data;
    /* Starting from all ones and inverting at the end means an empty buffer gives 0. */
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < size; ++i) {
        crc ^= p[i];
        /* 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
           is XORed in only after a 1 bit is shifted out, with no branch. */
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

/* "label v1 v2 ...\n" in upper-case hexadecimal. */
static inline void values(const char* label, const u32* v, int n) {
    put(label);
    /* With n = 0 the line holds only the label. */
    for (int i = 0; i < n; ++i) {
        put(" ");
        put_hex(v[i]);
    }
    put("\n");
}

#endif
