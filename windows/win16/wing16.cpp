// WING.DLL for 16-bit programs. WinG gives a program a top-down 8-bit DIB it
// writes itself and a fast copy of it to a window. Here the DIB is a GDI DIB
// section whose pixels 16-bit code reaches through the bitmap's own run of
// data selectors (one per 64 KB), handed over as selector:0000; the DC is an
// ordinary memory DC and the copy an ordinary SRCCOPY BitBlt.
#include <array>
#include <cstdint>
#include <cstring>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/handles.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/gdi_types.h"
#include "windows/win16/frame.h"
#include "windows/win16/system_dlls16.h"

namespace windows {

namespace {

constexpr uint32_t dib_rgb_colors = 0;

void put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

} // namespace

std::array<uint8_t, 52> wing_recommended_dib_format() {
    bitmap_info_header_t header;
    header.biWidth = 1;
    header.biHeight = -1;
    header.biBitCount = 8;
    header.biXPelsPerMeter = bitmap_t::pels_per_meter;
    header.biYPelsPerMeter = bitmap_t::pels_per_meter;
    std::array<uint8_t, 52> out{};
    std::memcpy(out.data(), &header, sizeof header);
    put32(out.data() + 40, 0x00FF0000);
    put32(out.data() + 44, 0x0000FF00);
    put32(out.data() + 48, 0x000000FF);
    return out;
}

uint32_t windows_process_t::WINGCREATEDC_handler(const api_export_t&) {
    trace_api_call(*this, log, 0, 0);
    // A memory DC like the screen's; the screen DC is only borrowed.
    const uint32_t desktop = GetDesktopWindow();
    const uint32_t screen = GetDCEx(desktop, 0, dcx_window | dcx_cache);
    const uint32_t dc = CreateCompatibleDC(screen);
    ReleaseDC(desktop, screen);
    wing_dc = dc;
    return result16(*this, dc);
}

uint32_t windows_process_t::WINGRECOMMENDDIBFORMAT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t info = f.linear(4);
    trace_api_call(*this, log, f.dword(4), 0);
    // A null pointer has nowhere to take the answer.
    if (!info) return result16(*this, 0);
    const std::array<uint8_t, 52> format = wing_recommended_dib_format();
    cpu->write_linear(info, format.data(), uint32_t(format.size()));
    return result16(*this, 1);
}

uint32_t windows_process_t::WINGCREATEBITMAP_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(12);
    const uint32_t info = f.linear(8), bits_far = f.dword(4), bits = f.linear(4);
    trace_api_call(*this, log, hdc, bits_far);
    const uint32_t bitmap = CreateDIBSection(hdc, info, dib_rgb_colors, bits, 0, 0);
    if (!bits_far || !bitmap) return result16(*this, bitmap);
    // The section stored the pixels' linear address; 16-bit code needs a
    // far pointer instead.
    live_handle_t<bitmap_t> object(handles, bitmap);
    const uint16_t selector = object ? object->pixel_selector() : 0;
    object.reset();
    cpu->write_linear32(bits, uint32_t(selector) << 16);
    return result16(*this, bitmap);
}

uint32_t windows_process_t::WINGGETDIBPOINTER_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hbm = f.word(8);
    const uint32_t info = f.linear(4);
    trace_api_call(*this, log, hbm, f.dword(4));
    live_handle_t<bitmap_t> object(handles, hbm);
    if (!object) return result16(*this, 0);
    // The header only: a program reads its colours back with GDI.
    if (info) cpu->write_linear(info, &object->header, sizeof object->header);
    return result16(*this, uint32_t(object->pixel_selector()) << 16);
}

uint32_t windows_process_t::WINGSETDIBCOLORTABLE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hdc = f.word(12), first = f.word(10), count = f.word(8);
    trace_api_call(*this, log, hdc, uint32_t(first) << 16 | count);
    return result16(*this, SetDIBColorTable(hdc, first, count, f.linear(4)));
}

uint32_t windows_process_t::WINGCREATEHALFTONEPALETTE_handler(const api_export_t&) {
    trace_api_call(*this, log, wing_dc, 0);
    return result16(*this, CreateHalftonePalette(wing_dc));
}

uint32_t windows_process_t::WINGBITBLT_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t destination = f.word(18), source = f.word(8);
    const int32_t x = f.sword(16), y = f.sword(14), x_source = f.sword(6), y_source = f.sword(4);
    // The extents are ints like the origins: FFFFh is -1.
    const int32_t width = f.sword(12), height = f.sword(10);
    trace_api_call(*this, log, destination, source);
    return result16(*this, BitBlt(destination, x, y, width, height, source, x_source, y_source, srccopy));
}

namespace {

constexpr handler_binding_t bindings[] = {
    {"WINGCREATEDC", &windows_process_t::WINGCREATEDC_handler},
    {"WINGRECOMMENDDIBFORMAT", &windows_process_t::WINGRECOMMENDDIBFORMAT_handler},
    {"WINGCREATEBITMAP", &windows_process_t::WINGCREATEBITMAP_handler},
    {"WINGGETDIBPOINTER", &windows_process_t::WINGGETDIBPOINTER_handler},
    {"WINGSETDIBCOLORTABLE", &windows_process_t::WINGSETDIBCOLORTABLE_handler},
    {"WINGCREATEHALFTONEPALETTE", &windows_process_t::WINGCREATEHALFTONEPALETTE_handler},
    {"WINGBITBLT", &windows_process_t::WINGBITBLT_handler},
};

} // namespace

std::span<const handler_binding_t> wing16_export_handlers() {
    return bindings;
}

} // namespace windows
