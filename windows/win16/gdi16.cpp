// GDI.EXE for 16-bit programs: colours and modes, lines and figures, blits,
// text, objects and palettes. Each handler reads its row's argument words
// (frame.h), widens them by their Win16 types and calls the implementation
// gdi32 calls, so a figure drawn from 16-bit code and one drawn from 32-bit
// code with the same arguments are the same pixels. What is left here is
// what only the 16-bit world has: the 16-bit structures of GETOBJECT,
// GETCLIPBOX and GETTEXTMETRICS, GETTEXTEXTENT's packed result, and handle
// lookups that need no 32-bit detour.
//
// Colours cross as COLORREFs (00BBGGRRh) in both directions; the objects keep
// them with red and blue exchanged, and a colour read back from an object is
// exchanged again with its top byte as stored (FFh for a solid brush).
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "windows/win16/gdi16.h"

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/handles.h"
#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/win16/frame.h"
#include "windows/win16/gdi16_structs.h"

namespace windows {

namespace {

// The objects keep AARRGGBBh; a COLORREF is 00BBGGRRh. Only red and blue
// change places: the top byte is the object's own.
uint32_t to_colorref(uint32_t stored) {
    return (stored & 0xFF00FF00u) | (stored & 0xFF) << 16 | (stored >> 16 & 0xFF);
}

// The 16-bit structure GETOBJECT writes for `object`, empty for objects that
// have none (regions).
std::vector<uint8_t> object16(handle_base_t& object) {
    auto bytes = [](const auto& structure) {
        return std::vector<uint8_t>(structure.bytes.begin(), structure.bytes.end());
    };
    switch (object.type) {
    case handle_type::palette: {
        const auto& entries = static_cast<const palette_t&>(object).entries;
        const uint32_t count = uint32_t(std::min<size_t>(entries.size(), 0xFFFF));
        return {uint8_t(count), uint8_t(count >> 8)};
    }
    case handle_type::font: return bytes(to_logfont16(static_cast<const font_t&>(object).logfont));
    case handle_type::brush: {
        const auto& b = static_cast<const brush_t&>(object);
        return bytes(to_logbrush16(b.style, to_colorref(b.colour), b.hatch));
    }
    case handle_type::pen: {
        const auto& p = static_cast<const pen_t&>(object);
        return bytes(to_logpen16(p.style, p.width_x, to_colorref(p.colour)));
    }
    case handle_type::bitmap: {
        auto& b = static_cast<bitmap_t&>(object);
        return bytes(to_bitmap16(b.width(), b.rows(), b.stride, b.header.biPlanes, b.header.biBitCount,
                                 b.pixel_selector()));
    }
    default: return {};
    }
}

} // namespace

// --- Colours and modes ----------------------------------------------------------------------

uint32_t SETBKCOLOR(windows_process_t& process, uint16_t hdc, uint32_t colour) {
    return SetBkColor(process, hdc, colour);
}

uint32_t SETBKMODE(windows_process_t& process, uint16_t hdc, uint16_t mode) {
    // Modes other than TRANSPARENT and OPAQUE are answered with the current
    // mode and leave it alone.
    return SetBkMode(process, hdc, mode);
}

uint32_t SETTEXTCOLOR(windows_process_t& process, uint16_t hdc, uint32_t colour) {
    return SetTextColor(process, hdc, colour);
}

// --- Lines and figures ----------------------------------------------------------------------

uint32_t LINETO(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y) {
    return LineTo(process, hdc, x, y);
}

uint32_t MOVETO(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y) {
    // The previous position comes back as Windows 3.1 gives it: x in AX, y
    // in DX (0 for a handle that is no DC).
    point32_t previous{};
    {
        guest_stack_temp_t block(process, sizeof previous);
        process.cpu->write_linear(block.address, &previous, sizeof previous);
        if (!MoveToEx(process, hdc, x, y, block.address)) return 0;
        process.cpu->read_linear(&previous, block.address, sizeof previous);
    }
    return uint32_t(uint16_t(previous.y)) << 16 | uint16_t(previous.x);
}

uint32_t PIE(windows_process_t& process, uint16_t hdc, int16_t left, int16_t top, int16_t right,
             int16_t bottom, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return Pie(process, hdc, left, top, right, bottom, x1, y1, x2, y2);
}

uint32_t CHORD(windows_process_t& process, uint16_t hdc, int16_t left, int16_t top, int16_t right,
               int16_t bottom, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return Chord(process, hdc, left, top, right, bottom, x1, y1, x2, y2);
}

uint32_t ROUNDRECT(windows_process_t& process, uint16_t hdc, int16_t left, int16_t top, int16_t right,
                   int16_t bottom, int16_t width, int16_t height) {
    return RoundRect(process, hdc, left, top, right, bottom, width, height);
}

uint32_t POLYGON(windows_process_t& process, uint16_t hdc, far16_t points, uint16_t count) {
    // Polygon reads 16-bit points itself when the caller is a 16-bit process.
    return Polygon(process, hdc, points.linear, count);
}

uint32_t SETPIXEL(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y, uint32_t colour) {
    return SetPixel(process, hdc, x, y, colour);
}

uint32_t GETPIXEL(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y) {
    return GetPixel(process, hdc, x, y);
}

// --- Blits ----------------------------------------------------------------------------------

uint32_t PATBLT(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y, int16_t width, int16_t height,
                uint32_t rop) {
    // Width and height are ints, as every coordinate and size of the Win16
    // GDI: FFFFh is -1, and a negative width reaches to the left.
    return PatBlt(process, hdc, x, y, width, height, rop);
}

uint32_t BITBLT(windows_process_t& process, uint16_t destination, int16_t x, int16_t y, int16_t width,
                int16_t height, uint16_t source, int16_t x_source, int16_t y_source, uint32_t rop) {
    return BitBlt(process, destination, x, y, width, height, source, x_source, y_source, rop);
}

// --- Text -----------------------------------------------------------------------------------

uint32_t TEXTOUT(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y, far16_t text,
                 uint16_t count) {
    return TextOutA(process, hdc, x, y, text.linear, count);
}

uint32_t GETTEXTEXTENT(windows_process_t& process, uint16_t hdc, far16_t text, uint16_t count) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    // Every DC has a font (SYSTEM_FONT after a reset); a DC whose font is
    // gone answers as an invalid one rather than reading nothing.
    live_handle_t<font_t> font(static_cast<const live_handle_t<font_t>&>(dc->font));
    if (!font) return 0;
    const qel::wstring_t string = count ? read_guest_string_a(process, text, count) : qel::wstring_t();
    uint64_t width = 0;
    for (char16_t unit : string) {
        if (unit == 0) break;
        width += uint32_t(font->char_width(unit));
    }
    // The height shares DX with the width's high word.
    const uint32_t height = uint16_t(font->metrics.tmHeight);
    return uint32_t(width) | height << 16;
}

// GetTextMetricsA and GetClipBox write a 32-bit structure into guest memory:
// they are given a zeroed block on the guest's stack, and the 16-bit form is
// written to the caller only when they succeeded.
uint32_t GETTEXTMETRICS(windows_process_t& process, uint16_t hdc, far16_t target) {
    textmetric_a_t metrics;
    uint32_t result = 0;
    {
        guest_stack_temp_t block(process, sizeof metrics);
        process.cpu->write_linear(block.address, &metrics, sizeof metrics);
        result = GetTextMetricsA(process, hdc, block.address);
        process.cpu->read_linear(&metrics, block.address, sizeof metrics);
    }
    if (result) {
        const textmetric16_t out = to_textmetric16(metrics);
        process.cpu->write_linear(target, out.bytes.data(), textmetric16_t::size);
    }
    return result;
}

uint32_t GETCLIPBOX(windows_process_t& process, uint16_t hdc, far16_t target) {
    rect32_t box{};
    uint32_t result = 0;
    {
        guest_stack_temp_t block(process, sizeof box);
        process.cpu->write_linear(block.address, &box, sizeof box);
        result = GetClipBox(process, hdc, block.address);
        process.cpu->read_linear(&box, block.address, sizeof box);
    }
    if (result) {
        const rect16_t out = narrow(box);
        process.cpu->write_linear(target, &out, sizeof out);
    }
    return result;
}

// --- Objects --------------------------------------------------------------------------------

uint32_t SELECTOBJECT(windows_process_t& process, uint16_t hdc, uint16_t object) {
    return SelectObject(process, hdc, object);
}

uint32_t CREATEBITMAP(windows_process_t& process, int16_t width, int16_t height, uint16_t planes,
                      uint16_t bits, far16_t a5) {
    return CreateBitmap(process, width, height, planes, bits, a5.linear);
}

uint32_t CREATECOMPATIBLEDC(windows_process_t& process, uint16_t hdc) {
    return CreateCompatibleDC(process, hdc);
}

uint32_t CREATEFONT(windows_process_t& process, int16_t height, int16_t width, int16_t escapement,
                    int16_t orientation, int16_t weight, uint16_t italic, uint16_t underline,
                    uint16_t strike_out, uint16_t charset, uint16_t out_precision, uint16_t clip_precision,
                    uint16_t quality, uint16_t pitch_and_family, far16_t face) {
    // Width, escapement, orientation and weight are ints; the rest bytes.
    return CreateFontA(process, height, width, escapement, orientation, weight, italic, underline, strike_out,
                       charset, out_precision, clip_precision, quality, pitch_and_family, face);
}

uint32_t CREATEPEN(windows_process_t& process, uint16_t style, uint16_t width, uint32_t colour) {
    return CreatePen(process, style, width, colour);
}

uint32_t CREATESOLIDBRUSH(windows_process_t& process, uint32_t colour) {
    return CreateSolidBrush(process, colour);
}

uint32_t DELETEDC(windows_process_t& process, uint16_t hdc) {
    return DeleteDC(process, hdc);
}

uint32_t DELETEOBJECT(windows_process_t& process, uint16_t object) {
    // The handle table's close, as gdi32's DeleteObject: a value whose open
    // handle was closed already answers 0, so deleting twice an object that
    // is still selected cannot take the selection's pin and free the object
    // under the DC. The high word of a result of 0 or 1 is 0.
    return DeleteObject(process, object) ? 1 : 0;
}

uint32_t GETOBJECT(windows_process_t& process, uint16_t value, uint16_t capacity, far16_t buffer) {
    live_handle_t<gdiobj_t> object(process.handles, value);
    if (!object) return 0;
    const std::vector<uint8_t> bytes = object16(*object.base());
    const uint32_t size = uint32_t(bytes.size());
    if (!size) return 0;
    // A null far pointer asks for the size; a short buffer gets nothing.
    if (!buffer) return size;
    if (capacity < size) return 0;
    process.cpu->write_linear(buffer, bytes.data(), size);
    return size;
}

uint32_t GETSTOCKOBJECT(windows_process_t& process, uint16_t index) {
    return GetStockObject(process, index);
}

uint32_t GETDEVICECAPS(windows_process_t& process, uint16_t hdc, uint16_t index) {
    return GetDeviceCaps(process, hdc, index);
}

// --- Bitmap bits ----------------------------------------------------------------------------

uint32_t GETBITMAPBITS(windows_process_t& process, uint16_t bitmap, uint32_t count, far16_t bits) {
    return GetBitmapBits(process, bitmap, count, bits.linear);
}

uint32_t SETBITMAPBITS(windows_process_t& process, uint16_t bitmap, uint32_t count, far16_t bits) {
    return SetBitmapBits(process, bitmap, count, bits.linear);
}

// --- Palettes -------------------------------------------------------------------------------

uint32_t CREATEPALETTE(windows_process_t& process, far16_t palette) {
    // LOGPALETTE is laid out alike in both worlds.
    return CreatePalette(process, palette.linear);
}

uint32_t GETPALETTEENTRIES(windows_process_t& process, uint16_t palette, uint16_t first, uint16_t count,
                           far16_t entries) {
    return GetPaletteEntries(process, palette, first, count, entries.linear);
}

uint32_t ANIMATEPALETTE(windows_process_t& process, uint16_t palette, uint16_t first, uint16_t count,
                        far16_t entries) {
    return AnimatePalette(process, palette, first, count, entries.linear);
}

uint32_t GETNEARESTPALETTEINDEX(windows_process_t& process, uint16_t palette, uint32_t colour) {
    return GetNearestPaletteIndex(process, palette, colour);
}

uint32_t GETSYSTEMPALETTEENTRIES(windows_process_t& process, uint16_t hdc, uint16_t first, uint16_t count,
                                 far16_t a4) {
    // The default palette's entries, whatever DC is named.
    return GetSystemPaletteEntries(process, hdc, first, count, a4.linear);
}

} // namespace windows
