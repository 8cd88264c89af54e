// The mode records and the parameter tables of the video BIOS.
#include "video/video_bios.h"

namespace {

// A text record takes its address and bit count from the caller. planar() always uses 0xA0000.
// vesa() is a packed record at 0xA0000, which packed_pixel rejects, so of the VESA modes only the
// 8-bit ones get write_pixel's one-byte path.
constexpr video_mode_info_t text(uint32_t address, uint16_t w, uint16_t h, uint8_t bpp) {
    return {address, w, h, bpp, memory_model_text};
}
constexpr video_mode_info_t packed(uint32_t address, uint16_t w, uint16_t h, uint8_t bpp) {
    return {address, w, h, bpp, memory_model_packed};
}
constexpr video_mode_info_t planar(uint16_t w, uint16_t h, uint8_t bpp) {
    return {0xA0000, w, h, bpp, memory_model_planar};
}
constexpr video_mode_info_t vesa(uint16_t w, uint16_t h, uint8_t bpp) {
    return packed(0xA0000, w, h, bpp);
}
// A value-initialised record: its address of 0 makes has_text_geometry false and makes both pixel
// services return at once.
constexpr video_mode_info_t none{};

// A CGA-style row: geometry, page size, mode control value, CRTC R0-R15.
constexpr video_params_t cga_row(uint8_t columns, uint8_t char_height, uint16_t page_size, uint8_t mode_control,
                                 const uint8_t (&crtc)[16]) {
    // Only the geometry, page size, mode control (stored in misc) and the 16 CRTC values are set.
    // Sequencer, attribute and graphics fields stay zero. The row count is always 25.
    video_params_t p{};
    p.columns = columns;
    p.rows_minus_1 = 24;
    p.char_height = char_height;
    p.page_size_low = uint8_t(page_size);
    p.page_size_high = uint8_t(page_size >> 8);
    p.misc = mode_control;
    for (int i = 0; i < 16; ++i) p.crtc[i] = crtc[i];
    return p;
}

constexpr uint8_t crtc_40[16] = {0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0};
constexpr uint8_t crtc_80[16] = {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0};
constexpr uint8_t crtc_graphics[16] = {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70,
                                       0x02, 0x01, 0x06, 0x07, 0,    0,    0,    0};
constexpr uint8_t crtc_mono[16] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0, 0, 0, 0};
constexpr uint8_t crtc_tandy_32k[16] = {0x71, 0x50, 0x5A, 0x0E, 0x3F, 0x06, 0x32, 0x38,
                                        0x02, 0x03, 0x06, 0x07, 0,    0,    0,    0};

// An EGA/VGA row written as the firmware's table lists it: 64 hexadecimal
// bytes in field order; '|' only groups them for the reader.
constexpr video_params_t row(const char* text) {
    // The parser collects bytes into a fixed array, then maps them onto the fields at the end.
    uint8_t bytes[64] = {};
    int n = 0;
    int digits = 0;
    uint8_t value = 0;
    for (const char* p = text;; ++p) {
        const char c = *p;
        // Only 0-9 and A-F are digits. Lowercase letters, spaces and '|' all end a byte. Because
        // value is a byte, a run of three digits keeps only the last two: "123" gives 0x23.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit >= 0) {
            value = uint8_t(value << 4 | digit);
            ++digits;
            continue;
        }
        // The string is traced as "A3 |": 'A' then '3' build 0xA3, the space stores it, and '|'
        // stores nothing because no digits are pending.
        if (digits) {
            bytes[n++] = value;
            value = 0;
            digits = 0;
        }
        // The terminating NUL also flushes a final byte that has no trailing space.
        if (!c) break;
    }
    if (n != 64) throw "a parameter row has 64 bytes"; // fails the constant evaluation
    video_params_t p{};
    // Field order: bytes 0-4 are geometry and page size, 5-8 sequencer, 9 misc, 10-34 the 25 CRTC
    // values, 35-54 the 20 attribute values, and 55-63 the 9 graphics values. The counts add to
    // the 64 checked above.
    p.columns = bytes[0];
    p.rows_minus_1 = bytes[1];
    p.char_height = bytes[2];
    p.page_size_low = bytes[3];
    p.page_size_high = bytes[4];
    for (int i = 0; i < 4; ++i) p.sequencer[i] = bytes[5 + i];
    p.misc = bytes[9];
    for (int i = 0; i < 25; ++i) p.crtc[i] = bytes[10 + i];
    for (int i = 0; i < 20; ++i) p.attribute[i] = bytes[35 + i];
    for (int i = 0; i < 9; ++i) p.graphics[i] = bytes[55 + i];
    return p;
}

// The row is taken by value, so the table row it starts from is unchanged.
constexpr video_params_t with_crtc(video_params_t p, int index, uint8_t value) {
    p.crtc[index] = value;
    return p;
}
// Page size and every register field stay zero.
constexpr video_params_t geometry_only(uint8_t columns, uint8_t rows_minus_1, uint8_t char_height) {
    video_params_t p{};
    p.columns = columns;
    p.rows_minus_1 = rows_minus_1;
    p.char_height = char_height;
    return p;
}

// Each row is a compile-time constant. One object can serve several table entries, as the adapter
// tables below do.
constexpr video_params_t vga_text = row(
    "50 18 08 00 10 | 01 03 00 02 | A3 | 5F 4F 50 82 55 81 BF 1F 00 4D 0B 0C 00 00 00 00 83 85 5D 28 1F 63 BA A3 FF "
    "| 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F 08 00 0F 00 | 00 00 00 00 00 10 0E 00 FF");
constexpr video_params_t vga_640x480x16 = row(
    "50 1D 10 00 A0 | 01 0F 00 06 | E3 | 5F 4F 50 82 54 80 0B 3E 00 40 00 00 00 00 00 00 EA 8C DF 28 00 E7 04 E3 FF "
    "| 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F 01 00 0F 00 | 00 00 00 00 00 00 05 0F FF");
constexpr video_params_t vga_320x200x256 = row(
    "28 18 08 00 20 | 01 0F 00 0E | 63 | 5F 4F 50 82 54 80 BF 1F 00 41 00 00 00 00 00 00 9C 8E 8F 28 40 96 B9 A3 FF "
    "| 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 41 00 0F 00 | 00 00 00 00 00 40 05 0F FF");
constexpr video_params_t vga_640x400 = row(
    "50 18 10 00 7D | 21 0F 00 06 | 63 | 5F 4F 50 82 55 81 BF 1F 00 40 00 00 00 00 00 00 9C 8E 8F 28 1F 96 B9 E3 FF "
    "| 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F 01 00 0F 00 | 00 00 00 00 00 00 05 0F FF");
// 40-column text on the VGA: the 350-line timing of the 80-column row with
// half the characters per line.
constexpr video_params_t vga_text40 = row(
    "28 18 08 00 08 | 09 03 00 02 | A3 | 2D 27 28 90 2B A0 BF 1F 00 4D 0B 0C 00 00 00 00 83 85 5D 14 1F 63 BA A3 FF "
    "| 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F 08 00 0F 00 | 00 00 00 00 00 10 0E 00 FF");
// The CGA-compatible graphics modes on the VGA: 400 scanned lines, each
// picture line shown twice, CRTC 17h bit 0 clear so row bit 0 picks the
// 8 KB bank.
constexpr video_params_t vga_320x200x4 = row(
    "28 18 08 00 40 | 09 03 00 02 | 63 | 2D 27 28 90 2B 80 BF 1F 00 C1 00 00 00 00 00 00 9C 8E 8F 14 00 96 B9 A2 FF "
    "| 00 13 15 17 02 04 06 07 10 11 12 13 14 15 16 17 01 00 03 00 | 00 00 00 00 00 30 0F 00 FF");
constexpr video_params_t vga_640x200x2 = row(
    "50 18 08 00 40 | 01 01 00 06 | 63 | 5F 4F 50 82 54 80 BF 1F 00 C1 00 00 00 00 00 00 9C 8E 8F 28 00 96 B9 C2 FF "
    "| 00 17 17 17 17 17 17 17 17 17 17 17 17 17 17 17 01 00 01 00 | 00 00 00 00 00 00 0D 00 FF");
constexpr video_params_t vga_mono_text = row(
    "50 18 0E 00 10 | 00 03 00 02 | 66 | 5F 4F 50 82 55 81 BF 1F 00 4D 0D 0E 00 00 00 00 83 85 5D 28 0D 63 BA A3 FF "
    "| 00 08 08 08 08 08 08 08 10 18 18 18 18 18 18 18 0E 00 0F 08 | 00 00 00 00 00 10 0A 00 FF");
// 16-colour planar modes: 200 lines scanned twice, then 350 and 480 lines.
constexpr video_params_t vga_320x200x16 = row(
    "28 18 08 00 20 | 09 0F 00 06 | 63 | 2D 27 28 90 2B 80 BF 1F 00 C0 00 00 00 00 00 00 9C 8E 8F 14 00 96 B9 E3 FF "
    "| 00 01 02 03 04 05 06 07 10 11 12 13 14 15 16 17 01 00 0F 00 | 00 00 00 00 00 00 05 0F FF");
constexpr video_params_t vga_640x200x16 = row(
    "50 18 08 00 40 | 01 0F 00 06 | 63 | 5F 4F 50 82 54 80 BF 1F 00 C0 00 00 00 00 00 00 9C 8E 8F 28 00 96 B9 E3 FF "
    "| 00 01 02 03 04 05 06 07 10 11 12 13 14 15 16 17 01 00 0F 00 | 00 00 00 00 00 00 05 0F FF");
constexpr video_params_t vga_640x350x2 = row(
    "50 18 0E 00 80 | 01 0F 00 06 | A2 | 5F 4F 50 82 54 80 BF 1F 00 40 00 00 00 00 00 00 83 85 5D 28 0F 63 BA E3 FF "
    "| 00 08 00 00 18 18 00 00 00 08 00 00 00 18 00 00 0B 00 05 00 | 00 00 00 00 00 00 05 05 FF");
constexpr video_params_t vga_640x350x16 = row(
    "50 18 0E 00 80 | 01 0F 00 06 | A3 | 5F 4F 50 82 54 80 BF 1F 00 40 00 00 00 00 00 00 83 85 5D 28 0F 63 BA E3 FF "
    "| 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F 01 00 0F 00 | 00 00 00 00 00 00 05 0F FF");
constexpr video_params_t vga_640x480x2 = row(
    "50 1D 10 00 A0 | 01 0F 00 06 | E3 | 5F 4F 50 82 54 80 0B 3E 00 40 00 00 00 00 00 00 EA 8C DF 28 00 E7 04 C3 FF "
    "| 00 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 01 00 0F 00 | 00 00 00 00 00 00 05 01 FF");
constexpr video_params_t ega_tandy_graphics = row(
    "28 18 08 00 40 | 00 00 00 03 | 23 | 37 27 2D 37 31 15 04 11 00 07 06 07 00 00 00 00 E1 24 C7 14 08 E0 F0 A3 FF "
    "| 00 01 02 03 04 05 06 07 10 11 12 13 14 15 16 17 08 00 0F 00 | 00 00 00 00 00 10 0E 00 FF");
constexpr video_params_t ega_text = row(
    "50 18 08 00 10 | 01 03 00 03 | A7 | 5B 4F 53 37 51 5B 6C 1F 00 0D 0B 0C 00 00 00 00 5E 2B 5D 28 0F 5E 0A A3 FF "
    "| 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F 08 00 0F 00 | 00 00 00 00 00 10 0E 00 FF");
// The EGA's CGA-compatible modes and its 200-line planar modes keep the
// 200-line timing of the CGA monitor: no line is scanned twice.
constexpr video_params_t ega_320x200x4 = row(
    "28 18 08 00 40 | 0B 03 00 02 | 23 | 37 27 2D 37 30 14 04 11 00 01 00 00 00 00 00 00 E1 24 C7 14 00 E0 F0 A2 FF "
    "| 00 13 15 17 02 04 06 07 10 11 12 13 14 15 16 17 01 00 03 00 | 00 00 00 00 00 30 0F 00 FF");
constexpr video_params_t ega_640x200x2 = row(
    "50 18 08 00 40 | 01 01 00 06 | 23 | 70 4F 59 2D 5E 06 04 11 00 01 00 00 00 00 00 00 E0 23 C7 28 00 DF EF C2 FF "
    "| 00 17 17 17 17 17 17 17 17 17 17 17 17 17 17 17 01 00 01 00 | 00 00 00 00 00 00 0D 00 FF");
constexpr video_params_t ega_mono_text = row(
    "50 18 0E 00 10 | 00 03 00 03 | A6 | 60 4F 56 3A 51 60 70 1F 00 0D 0B 0C 00 00 00 00 5E 2E 5D 28 0D 5E 6E A3 FF "
    "| 00 08 08 08 08 08 08 08 10 18 18 18 18 18 18 18 0E 00 0F 08 | 00 00 00 00 00 10 0A 00 FF");
constexpr video_params_t ega_320x200x16 = row(
    "28 18 08 00 20 | 0B 0F 00 06 | 23 | 37 27 2D 37 30 14 04 11 00 00 00 00 00 00 00 00 E1 24 C7 14 00 E0 F0 E3 FF "
    "| 00 01 02 03 04 05 06 07 10 11 12 13 14 15 16 17 01 00 0F 00 | 00 00 00 00 00 00 05 0F FF");
constexpr video_params_t ega_640x200x16 = row(
    "50 18 08 00 40 | 01 0F 00 06 | 23 | 70 4F 59 2D 5E 06 04 11 00 00 00 00 00 00 00 00 E0 23 C7 28 00 DF EF E3 FF "
    "| 00 01 02 03 04 05 06 07 10 11 12 13 14 15 16 17 01 00 0F 00 | 00 00 00 00 00 00 05 0F FF");
constexpr video_params_t ega_640x350x2 = row(
    "50 18 0E 00 80 | 01 0F 00 06 | A2 | 60 4F 56 1A 50 E0 70 1F 00 00 00 00 00 00 00 00 5E 2E 5D 14 0D 5E 6E 8B FF "
    "| 00 08 00 00 18 18 00 00 00 08 00 00 00 18 00 00 0B 00 05 00 | 00 00 00 00 00 00 05 05 FF");
constexpr video_params_t ega_text40 = row(
    "28 18 08 00 08 | 0B 03 00 02 | A7 | 2D 27 2B 2D 28 6D 6C 1F 00 0D 0B 0C 00 00 00 00 5E 2B 5D 14 0F 5E 0A A3 FF "
    "| 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F 08 00 0F 00 | 00 00 00 00 00 10 0E 00 FF");
constexpr video_params_t ega_640x350x16 = row(
    "50 18 0E 00 80 | 05 0F 00 00 | A7 | 5B 4F 53 17 50 BA 6C 1F 00 00 00 00 00 00 00 00 5E 2B 5D 14 0F 5F 0A 8B FF "
    "| 00 01 00 00 04 07 00 00 00 01 00 00 04 07 00 00 0B 00 05 00 | 00 00 00 00 00 10 07 0F FF");

} // namespace

// Entries follow the mode numbers 00h-1Fh, with 14h-1Fh as none. VESA modes 100h-11Bh come right
// after, so mode m ≥ 100h sits at index 32 + (m − 100h); 108h-10Ch are none.
const video_mode_info_t video_modes[video_mode_count] = {
    // 00h-07h
    text(0xB8000, 320, 200, 4), text(0xB8000, 320, 200, 4), text(0xB8000, 640, 200, 4), text(0xB8000, 640, 200, 4),
    packed(0xB8000, 320, 200, 2), packed(0xB8000, 320, 200, 2), packed(0xB8000, 640, 200, 1),
    text(0xB0000, 640, 200, 2),
    // 08h-0Fh
    packed(0xB8000, 160, 200, 4), packed(0xB8000, 320, 200, 4), packed(0xB8000, 640, 200, 2), none, none,
    planar(320, 200, 4), planar(640, 200, 4), planar(640, 350, 1),
    // 10h-13h
    planar(640, 350, 4), planar(640, 480, 1), planar(640, 480, 4), packed(0xA0000, 320, 200, 8),
    // 14h-1Fh
    none, none, none, none, none, none, none, none, none, none, none, none,
    // 100h-107h
    vesa(640, 400, 8), vesa(640, 480, 8), vesa(800, 600, 4), vesa(800, 600, 8), vesa(1024, 768, 4),
    vesa(1024, 768, 8), vesa(1280, 1024, 4), vesa(1280, 1024, 8),
    // 108h-10Ch
    none, none, none, none, none,
    // 10Dh-11Bh
    vesa(320, 200, 15), vesa(320, 200, 16), vesa(320, 200, 24), vesa(640, 480, 15), vesa(640, 480, 16),
    vesa(640, 480, 24), vesa(800, 600, 15), vesa(800, 600, 16), vesa(800, 600, 24), vesa(1024, 768, 15),
    vesa(1024, 768, 16), vesa(1024, 768, 24), vesa(1280, 1024, 15), vesa(1280, 1024, 16), vesa(1280, 1024, 24),
};

namespace {

// Graphics rows 4-6 have 0x4000-byte pages, which gives 2 banks in scroll and packed_pixel. The
// text rows' 0x0800 and 0x1000 give 0 banks, which only graphics paths use. Row 7 differs from row
// 3 in its 14-line characters and its CRTC values.
constexpr video_params_t cga_rows[8] = {
    cga_row(40, 8, 0x0800, 0x2C, crtc_40),       cga_row(40, 8, 0x0800, 0x28, crtc_40),
    cga_row(80, 8, 0x1000, 0x2D, crtc_80),       cga_row(80, 8, 0x1000, 0x29, crtc_80),
    cga_row(40, 8, 0x4000, 0x2A, crtc_graphics), cga_row(40, 8, 0x4000, 0x2E, crtc_graphics),
    cga_row(80, 8, 0x4000, 0x1E, crtc_graphics), cga_row(80, 14, 0x1000, 0x29, crtc_mono)};

} // namespace

// An element-by-element copy of the eight shared rows.
const video_params_t video_params_cga[8] = {cga_rows[0], cga_rows[1], cga_rows[2], cga_rows[3],
                                            cga_rows[4], cga_rows[5], cga_rows[6], cga_rows[7]};

// The Tandy adds its 16-colour modes to the CGA rows.
const video_params_t video_params_tandy[11] = {cga_rows[0],
                                               cga_rows[1],
                                               cga_rows[2],
                                               cga_rows[3],
                                               cga_rows[4],
                                               cga_rows[5],
                                               cga_rows[6],
                                               cga_rows[7],
                                               cga_row(20, 8, 0x4000, 0x2A, crtc_graphics),
                                               cga_row(40, 8, 0x8000, 0x2B, crtc_tandy_32k),
                                               cga_row(80, 8, 0x8000, 0x3B, crtc_tandy_32k)};

// Entries 11 and 12 stand where video_modes has none. They give only geometry, with a zero page
// size.
const video_params_t video_params_ega[17] = {ega_text40,
                                             ega_text40,
                                             ega_text,
                                             ega_text,
                                             ega_320x200x4,
                                             ega_320x200x4,
                                             ega_640x200x2,
                                             ega_mono_text,
                                             ega_tandy_graphics,
                                             ega_tandy_graphics,
                                             ega_tandy_graphics,
                                             geometry_only(80, 24, 8),
                                             geometry_only(80, 24, 14),
                                             ega_320x200x16,
                                             ega_640x200x16,
                                             ega_640x350x2,
                                             ega_640x350x16};

// Entries 9, 11 and 12 are all zero, so their columns are 0 and has_text_geometry is false. Entry
// 10 reuses the EGA row with CRTC index 9 replaced, and entries 0-1 and 2-3 share one row each.
const video_params_t video_params_vga[20] = {vga_text40,
                                             vga_text40,
                                             vga_text,
                                             vga_text,
                                             vga_320x200x4,
                                             vga_320x200x4,
                                             vga_640x200x2,
                                             vga_mono_text,
                                             vga_640x400,
                                             {},
                                             with_crtc(ega_tandy_graphics, 9, 0x47),
                                             {},
                                             {},
                                             vga_320x200x16,
                                             vga_640x200x16,
                                             vga_640x350x2,
                                             vga_640x350x16,
                                             vga_640x480x2,
                                             vga_640x480x16,
                                             vga_320x200x256};
