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

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/handles.h"
#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/win16/frame.h"
#include "windows/win16/gdi16.h"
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

uint32_t windows_process_t::SETBKCOLOR_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(8);
    const uint32_t colour = f.dword(4);
    trace_api_call(*this, log, hdc, colour);
    return result16(*this, SetBkColor(hdc, colour));
}

uint32_t windows_process_t::SETBKMODE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(6), mode = f.word(4);
    trace_api_call(*this, log, hdc, mode);
    // Modes other than TRANSPARENT and OPAQUE are answered with the current
    // mode and leave it alone.
    return result16(*this, SetBkMode(hdc, mode));
}

uint32_t windows_process_t::SETTEXTCOLOR_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(8);
    const uint32_t colour = f.dword(4);
    trace_api_call(*this, log, hdc, colour);
    return result16(*this, SetTextColor(hdc, colour));
}

// --- Lines and figures ----------------------------------------------------------------------

uint32_t windows_process_t::LINETO_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(8);
    const int32_t x = f.sword(6), y = f.sword(4);
    trace_api_call(*this, log, hdc, uint32_t(x) << 16 | uint16_t(y));
    return result16(*this, LineTo(hdc, x, y));
}

uint32_t windows_process_t::MOVETO_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(8);
    const int32_t x = f.sword(6), y = f.sword(4);
    trace_api_call(*this, log, hdc, uint32_t(x) << 16 | uint16_t(y));
    // The previous position comes back as Windows 3.1 gives it: x in AX, y
    // in DX (0 for a handle that is no DC).
    point32_t previous{};
    {
        guest_stack_temp_t block(*this, sizeof previous);
        cpu->write_linear(block.address, &previous, sizeof previous);
        if (!MoveToEx(hdc, x, y, block.address)) return result16(*this, 0);
        cpu->read_linear(&previous, block.address, sizeof previous);
    }
    return result16(*this, uint32_t(uint16_t(previous.y)) << 16 | uint16_t(previous.x));
}

uint32_t windows_process_t::PIE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(20);
    trace_api_call(*this, log, hdc, f.dword(16));
    return result16(*this, Pie(hdc, f.sword(18), f.sword(16), f.sword(14), f.sword(12), f.sword(10),
                               f.sword(8), f.sword(6), f.sword(4)));
}

uint32_t windows_process_t::CHORD_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(20);
    trace_api_call(*this, log, hdc, f.dword(16));
    return result16(*this, Chord(hdc, f.sword(18), f.sword(16), f.sword(14), f.sword(12), f.sword(10),
                                 f.sword(8), f.sword(6), f.sword(4)));
}

uint32_t windows_process_t::ROUNDRECT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(16);
    trace_api_call(*this, log, hdc, f.dword(12));
    return result16(
        *this, RoundRect(hdc, f.sword(14), f.sword(12), f.sword(10), f.sword(8), f.sword(6), f.sword(4)));
}

uint32_t windows_process_t::POLYGON_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(10), count = f.word(4);
    trace_api_call(*this, log, hdc, count);
    // Polygon reads 16-bit points itself when the caller is a 16-bit process.
    return result16(*this, Polygon(hdc, f.linear(6), count));
}

uint32_t windows_process_t::SETPIXEL_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(12);
    const uint32_t colour = f.dword(4);
    trace_api_call(*this, log, hdc, colour);
    return result16(*this, SetPixel(hdc, f.sword(10), f.sword(8), colour));
}

uint32_t windows_process_t::GETPIXEL_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(8);
    trace_api_call(*this, log, hdc, f.dword(4));
    return result16(*this, GetPixel(hdc, f.sword(6), f.sword(4)));
}

// --- Blits ----------------------------------------------------------------------------------

uint32_t windows_process_t::PATBLT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(16);
    const uint32_t rop = f.dword(4);
    trace_api_call(*this, log, hdc, rop);
    // Width and height are ints, as every coordinate and size of the Win16
    // GDI: FFFFh is -1, and a negative width reaches to the left.
    return result16(*this, PatBlt(hdc, f.sword(14), f.sword(12), f.sword(10), f.sword(8), rop));
}

uint32_t windows_process_t::BITBLT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t destination = f.word(22), source = f.word(12);
    const uint32_t rop = f.dword(4);
    trace_api_call(*this, log, destination, rop);
    return result16(*this, BitBlt(destination, f.sword(20), f.sword(18), f.sword(16), f.sword(14), source,
                                  f.sword(10), f.sword(8), rop));
}

// --- Text -----------------------------------------------------------------------------------

uint32_t windows_process_t::TEXTOUT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(14), count = f.word(4);
    trace_api_call(*this, log, hdc, f.dword(6));
    return result16(*this, TextOutA(hdc, f.sword(12), f.sword(10), f.linear(6), count));
}

uint32_t windows_process_t::GETTEXTEXTENT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(10), count = f.word(4);
    const uint32_t text = f.linear(6);
    trace_api_call(*this, log, hdc, f.dword(6));
    live_handle_t<dc_t> dc(handles, hdc);
    if (!dc) return result16(*this, 0);
    // Every DC has a font (SYSTEM_FONT after a reset); a DC whose font is
    // gone answers as an invalid one rather than reading nothing.
    live_handle_t<font_t> font(static_cast<const live_handle_t<font_t>&>(dc->font));
    if (!font) return result16(*this, 0);
    const qel::wstring_t string = count ? read_guest_string_a(*this, text, count) : qel::wstring_t();
    uint64_t width = 0;
    for (char16_t unit : string) {
        if (unit == 0) break;
        width += uint32_t(font->char_width(unit));
    }
    // The height shares DX with the width's high word.
    const uint32_t height = uint16_t(font->metrics.tmHeight);
    return result16(*this, uint32_t(width) | height << 16);
}

// GetTextMetricsA and GetClipBox write a 32-bit structure into guest memory:
// they are given a zeroed block on the guest's stack, and the 16-bit form is
// written to the caller only when they succeeded.
uint32_t windows_process_t::GETTEXTMETRICS_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(8);
    const uint32_t target = f.linear(4);
    trace_api_call(*this, log, hdc, f.dword(4));
    textmetric_a_t metrics;
    uint32_t result = 0;
    {
        guest_stack_temp_t block(*this, sizeof metrics);
        cpu->write_linear(block.address, &metrics, sizeof metrics);
        result = GetTextMetricsA(hdc, block.address);
        cpu->read_linear(&metrics, block.address, sizeof metrics);
    }
    if (result) {
        const textmetric16_t out = to_textmetric16(metrics);
        cpu->write_linear(target, out.bytes.data(), textmetric16_t::size);
    }
    return result16(*this, result);
}

uint32_t windows_process_t::GETCLIPBOX_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(8);
    const uint32_t target = f.linear(4);
    trace_api_call(*this, log, hdc, f.dword(4));
    rect32_t box{};
    uint32_t result = 0;
    {
        guest_stack_temp_t block(*this, sizeof box);
        cpu->write_linear(block.address, &box, sizeof box);
        result = GetClipBox(hdc, block.address);
        cpu->read_linear(&box, block.address, sizeof box);
    }
    if (result) {
        const rect16_t out = narrow(box);
        cpu->write_linear(target, &out, sizeof out);
    }
    return result16(*this, result);
}

// --- Objects --------------------------------------------------------------------------------

uint32_t windows_process_t::SELECTOBJECT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(6), object = f.word(4);
    trace_api_call(*this, log, hdc, object);
    return result16(*this, SelectObject(hdc, object));
}

uint32_t windows_process_t::CREATEBITMAP_handler(const api_export_t&) {
    const frame16_t f(*this);
    const int32_t width = f.sword(14), height = f.sword(12);
    const uint16_t planes = f.word(10), bits = f.word(8);
    trace_api_call(*this, log, uint32_t(width) << 16 | uint16_t(height), f.dword(4));
    return result16(*this, CreateBitmap(width, height, planes, bits, f.linear(4)));
}

uint32_t windows_process_t::CREATECOMPATIBLEDC_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(4);
    trace_api_call2(*this, log, hdc);
    return result16(*this, CreateCompatibleDC(hdc));
}

uint32_t windows_process_t::CREATEFONT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const int32_t height = f.sword(32);
    const uint32_t face = f.linear(4);
    trace_api_call(*this, log, uint32_t(height), f.dword(4));
    // Width, escapement, orientation and weight are ints; the rest bytes.
    return result16(*this, CreateFontA(height, f.sword(30), f.sword(28), f.sword(26), f.sword(24), f.word(22),
                                       f.word(20), f.word(18), f.word(16), f.word(14), f.word(12), f.word(10),
                                       f.word(8), face));
}

uint32_t windows_process_t::CREATEPEN_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t style = f.word(10), width = f.word(8);
    const uint32_t colour = f.dword(4);
    trace_api_call(*this, log, uint32_t(style) << 16 | width, colour);
    return result16(*this, CreatePen(style, width, colour));
}

uint32_t windows_process_t::CREATESOLIDBRUSH_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t colour = f.dword(4);
    trace_api_call2(*this, log, colour);
    return result16(*this, CreateSolidBrush(colour));
}

uint32_t windows_process_t::DELETEDC_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(4);
    trace_api_call2(*this, log, hdc);
    return result16(*this, DeleteDC(hdc));
}

uint32_t windows_process_t::DELETEOBJECT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t object = f.word(4);
    trace_api_call2(*this, log, object);
    // The handle table's close, as gdi32's DeleteObject: a value whose open
    // handle was closed already answers 0, so deleting twice an object that
    // is still selected cannot take the selection's pin and free the object
    // under the DC. The high word of a result of 0 or 1 is 0.
    return result16(*this, DeleteObject(object) ? 1 : 0);
}

uint32_t windows_process_t::GETOBJECT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t value = f.word(10), capacity = f.word(8);
    const uint32_t buffer = f.linear(4);
    trace_api_call(*this, log, value, f.dword(4));
    live_handle_t<gdiobj_t> object(handles, value);
    if (!object) return result16(*this, 0);
    const std::vector<uint8_t> bytes = object16(*object.base());
    const uint32_t size = uint32_t(bytes.size());
    if (!size) return result16(*this, 0);
    // A null far pointer asks for the size; a short buffer gets nothing.
    if (!buffer) return result16(*this, size);
    if (capacity < size) return result16(*this, 0);
    cpu->write_linear(buffer, bytes.data(), size);
    return result16(*this, size);
}

uint32_t windows_process_t::GETSTOCKOBJECT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t index = f.word(4);
    trace_api_call2(*this, log, index);
    return result16(*this, GetStockObject(index));
}

uint32_t windows_process_t::GETDEVICECAPS_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(6), index = f.word(4);
    trace_api_call(*this, log, hdc, index);
    return result16(*this, GetDeviceCaps(hdc, index));
}

// --- Bitmap bits ----------------------------------------------------------------------------

uint32_t windows_process_t::GETBITMAPBITS_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t bitmap = f.word(12);
    const uint32_t count = f.dword(8);
    trace_api_call(*this, log, bitmap, count);
    return result16(*this, GetBitmapBits(bitmap, count, f.linear(4)));
}

uint32_t windows_process_t::SETBITMAPBITS_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t bitmap = f.word(12);
    const uint32_t count = f.dword(8);
    trace_api_call(*this, log, bitmap, count);
    return result16(*this, SetBitmapBits(bitmap, count, f.linear(4)));
}

// --- Palettes -------------------------------------------------------------------------------

uint32_t windows_process_t::CREATEPALETTE_handler(const api_export_t&) {
    const frame16_t f(*this);
    trace_api_call2(*this, log, f.dword(4));
    // LOGPALETTE is laid out alike in both worlds.
    return result16(*this, CreatePalette(f.linear(4)));
}

uint32_t windows_process_t::GETPALETTEENTRIES_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t palette = f.word(12), first = f.word(10), count = f.word(8);
    trace_api_call(*this, log, palette, uint32_t(first) << 16 | count);
    return result16(*this, GetPaletteEntries(palette, first, count, f.linear(4)));
}

uint32_t windows_process_t::ANIMATEPALETTE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t palette = f.word(12), first = f.word(10), count = f.word(8);
    trace_api_call(*this, log, palette, uint32_t(first) << 16 | count);
    return result16(*this, AnimatePalette(palette, first, count, f.linear(4)));
}

uint32_t windows_process_t::GETNEARESTPALETTEINDEX_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t palette = f.word(8);
    const uint32_t colour = f.dword(4);
    trace_api_call(*this, log, palette, colour);
    return result16(*this, GetNearestPaletteIndex(palette, colour));
}

uint32_t windows_process_t::GETSYSTEMPALETTEENTRIES_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(12), first = f.word(10), count = f.word(8);
    trace_api_call(*this, log, hdc, uint32_t(first) << 16 | count);
    // The default palette's entries, whatever DC is named.
    return result16(*this, GetSystemPaletteEntries(hdc, first, count, f.linear(4)));
}

// --- Registration ---------------------------------------------------------------------------

namespace {

constexpr handler_binding_t bindings[] = {
    {"SETBKCOLOR", &windows_process_t::SETBKCOLOR_handler},
    {"SETBKMODE", &windows_process_t::SETBKMODE_handler},
    {"SETTEXTCOLOR", &windows_process_t::SETTEXTCOLOR_handler},
    {"LINETO", &windows_process_t::LINETO_handler},
    {"MOVETO", &windows_process_t::MOVETO_handler},
    {"PIE", &windows_process_t::PIE_handler},
    {"ROUNDRECT", &windows_process_t::ROUNDRECT_handler},
    {"PATBLT", &windows_process_t::PATBLT_handler},
    {"SETPIXEL", &windows_process_t::SETPIXEL_handler},
    {"TEXTOUT", &windows_process_t::TEXTOUT_handler},
    {"BITBLT", &windows_process_t::BITBLT_handler},
    {"POLYGON", &windows_process_t::POLYGON_handler},
    {"SELECTOBJECT", &windows_process_t::SELECTOBJECT_handler},
    {"CREATEBITMAP", &windows_process_t::CREATEBITMAP_handler},
    {"CREATECOMPATIBLEDC", &windows_process_t::CREATECOMPATIBLEDC_handler},
    {"CREATEFONT", &windows_process_t::CREATEFONT_handler},
    {"CREATEPEN", &windows_process_t::CREATEPEN_handler},
    {"CREATESOLIDBRUSH", &windows_process_t::CREATESOLIDBRUSH_handler},
    {"DELETEDC", &windows_process_t::DELETEDC_handler},
    {"DELETEOBJECT", &windows_process_t::DELETEOBJECT_handler},
    {"GETBITMAPBITS", &windows_process_t::GETBITMAPBITS_handler},
    {"GETCLIPBOX", &windows_process_t::GETCLIPBOX_handler},
    {"GETDEVICECAPS", &windows_process_t::GETDEVICECAPS_handler},
    {"GETOBJECT", &windows_process_t::GETOBJECT_handler},
    {"GETPIXEL", &windows_process_t::GETPIXEL_handler},
    {"GETSTOCKOBJECT", &windows_process_t::GETSTOCKOBJECT_handler},
    {"GETTEXTEXTENT", &windows_process_t::GETTEXTEXTENT_handler},
    {"GETTEXTMETRICS", &windows_process_t::GETTEXTMETRICS_handler},
    {"SETBITMAPBITS", &windows_process_t::SETBITMAPBITS_handler},
    {"CHORD", &windows_process_t::CHORD_handler},
    {"CREATEPALETTE", &windows_process_t::CREATEPALETTE_handler},
    {"GETPALETTEENTRIES", &windows_process_t::GETPALETTEENTRIES_handler},
    {"ANIMATEPALETTE", &windows_process_t::ANIMATEPALETTE_handler},
    {"GETNEARESTPALETTEINDEX", &windows_process_t::GETNEARESTPALETTEINDEX_handler},
    {"GETSYSTEMPALETTEENTRIES", &windows_process_t::GETSYSTEMPALETTEENTRIES_handler},
};

} // namespace

std::span<const handler_binding_t> gdi16_export_handlers() {
    return bindings;
}

} // namespace windows
