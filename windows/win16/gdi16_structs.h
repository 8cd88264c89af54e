// The 16-bit forms of the GDI structures that GDI.EXE writes for its callers,
// and their conversions from the 32-bit objects and structures. Every field
// is little-endian with no padding between fields or after the last one, so
// each structure is kept as the bytes a 16-bit program reads rather than as a
// C++ layout the compiler could pad.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "windows/gdi/raster_fonts.h"

namespace windows {

namespace gdi16_detail {

template <size_t N>
void put16(std::array<uint8_t, N>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

template <size_t N>
void put32(std::array<uint8_t, N>& out, size_t at, uint32_t value) {
    put16(out, at, value);
    put16(out, at + 2, value >> 16);
}

} // namespace gdi16_detail

// LOGFONT: five words (height, width, escapement, orientation, weight),
// eight style bytes, a 32-byte face name.
struct logfont16_t {
    static constexpr uint32_t size = 50;
    std::array<uint8_t, size> bytes{};
};

// BITMAP: type, width, height, bytes per row, planes and bits per pixel as
// bytes, then a far pointer to the bits (offset, selector).
struct bitmap16_t {
    static constexpr uint32_t size = 14;
    std::array<uint8_t, size> bytes{};
};

// LOGPEN: style, the width as a point (x and y), the COLORREF.
struct logpen16_t {
    static constexpr uint32_t size = 10;
    std::array<uint8_t, size> bytes{};
};

// LOGBRUSH: style, the COLORREF, the hatch.
struct logbrush16_t {
    static constexpr uint32_t size = 8;
    std::array<uint8_t, size> bytes{};
};

// TEXTMETRIC: eight words, nine bytes, three words; 31 bytes, odd-sized, so
// the three last words sit at odd offsets.
struct textmetric16_t {
    static constexpr uint32_t size = 31;
    std::array<uint8_t, size> bytes{};
};

// A 32-bit LOGFONT narrowed: its numbers keep their low words; the style
// bytes and the face name cross unchanged.
inline logfont16_t to_logfont16(const logfont_a_t& lf) {
    using gdi16_detail::put16;
    logfont16_t out;
    put16(out.bytes, 0, uint32_t(lf.lfHeight));
    put16(out.bytes, 2, uint32_t(lf.lfWidth));
    put16(out.bytes, 4, uint32_t(lf.lfEscapement));
    put16(out.bytes, 6, uint32_t(lf.lfOrientation));
    put16(out.bytes, 8, uint32_t(lf.lfWeight));
    const uint8_t style[8] = {lf.lfItalic,       lf.lfUnderline,     lf.lfStrikeOut, lf.lfCharSet,
                              lf.lfOutPrecision, lf.lfClipPrecision, lf.lfQuality,   lf.lfPitchAndFamily};
    std::memcpy(out.bytes.data() + 10, style, sizeof style);
    std::memcpy(out.bytes.data() + 18, lf.lfFaceName, sizeof lf.lfFaceName);
    return out;
}

// A bitmap's description: the height is reported without its sign (a
// top-down bitmap is as tall as a bottom-up one).
inline bitmap16_t to_bitmap16(uint32_t width, uint32_t rows, uint32_t stride, uint32_t planes,
                              uint32_t bits_per_pixel, uint16_t bits_selector) {
    using gdi16_detail::put16;
    bitmap16_t out;
    put16(out.bytes, 0, 0);
    put16(out.bytes, 2, width);
    put16(out.bytes, 4, rows);
    put16(out.bytes, 6, stride);
    out.bytes[8] = uint8_t(planes);
    out.bytes[9] = uint8_t(bits_per_pixel);
    put16(out.bytes, 10, 0);
    put16(out.bytes, 12, bits_selector);
    return out;
}

inline logpen16_t to_logpen16(uint32_t style, int32_t width, uint32_t colorref) {
    using gdi16_detail::put16;
    using gdi16_detail::put32;
    logpen16_t out;
    put16(out.bytes, 0, style);
    put16(out.bytes, 2, uint32_t(width));
    put16(out.bytes, 4, uint32_t(width));
    put32(out.bytes, 6, colorref);
    return out;
}

inline logbrush16_t to_logbrush16(uint32_t style, uint32_t colorref, uint32_t hatch) {
    using gdi16_detail::put16;
    using gdi16_detail::put32;
    logbrush16_t out;
    put16(out.bytes, 0, style);
    put32(out.bytes, 2, colorref);
    put16(out.bytes, 6, hatch);
    return out;
}

// TEXTMETRICA's 56 bytes (eleven dwords, nine bytes, padding) narrowed: the
// dwords keep their low words, and the bytes are reordered as the 16-bit
// structure lists them (italic, underlined and struck-out come before the
// character codes there).
inline textmetric16_t to_textmetric16(const textmetric_a_t& tm) {
    using gdi16_detail::put16;
    textmetric16_t out;
    const int32_t words[8] = {tm.tmHeight,          tm.tmAscent,          tm.tmDescent,
                              tm.tmInternalLeading, tm.tmExternalLeading, tm.tmAveCharWidth,
                              tm.tmMaxCharWidth,    tm.tmWeight};
    for (size_t i = 0; i < 8; ++i)
        put16(out.bytes, 2 * i, uint32_t(words[i]));
    const uint8_t bytes[9] = {tm.tmItalic,    tm.tmUnderlined,     tm.tmStruckOut,
                              tm.tmFirstChar, tm.tmLastChar,       tm.tmDefaultChar,
                              tm.tmBreakChar, tm.tmPitchAndFamily, tm.tmCharSet};
    std::memcpy(out.bytes.data() + 16, bytes, sizeof bytes);
    put16(out.bytes, 25, uint32_t(tm.tmOverhang));
    put16(out.bytes, 27, uint32_t(tm.tmDigitizedAspectX));
    put16(out.bytes, 29, uint32_t(tm.tmDigitizedAspectY));
    return out;
}

} // namespace windows
