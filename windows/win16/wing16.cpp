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
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/gdi_types.h"
#include "windows/user/user_api.h"
#include "windows/win16/frame.h"
#include "windows/win16/system_dlls16.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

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

uint32_t WINGCREATEDC(windows_process_t& process) {
    // A memory DC like the screen's; the screen DC is only borrowed.
    const uint32_t desktop = GetDesktopWindow(process);
    const uint32_t screen = GetDCEx(process, desktop, 0, dcx_window | dcx_cache);
    const uint32_t dc = CreateCompatibleDC(process, screen);
    ReleaseDC(process, desktop, screen);
    process.win16_state->wing_dc = dc;
    return dc;
}

uint32_t WINGRECOMMENDDIBFORMAT(windows_process_t& process, far16_t info) {
    // A null pointer has nowhere to take the answer.
    if (!info) return 0;
    const std::array<uint8_t, 52> format = wing_recommended_dib_format();
    process.cpu->write_linear(info, format.data(), uint32_t(format.size()));
    return 1;
}

uint32_t WINGCREATEBITMAP(windows_process_t& process, uint16_t hdc, far16_t a2, far16_t a3) {
    const uint32_t info = a2.linear, bits_far = a3.pointer, bits = a3.linear;
    const uint32_t bitmap = CreateDIBSection(process, hdc, info, dib_rgb_colors, bits, 0, 0);
    if (!bits_far || !bitmap) return bitmap;
    // The section stored the pixels' linear address; 16-bit code needs a
    // far pointer instead.
    live_handle_t<bitmap_t> object(process.handles, bitmap);
    const uint16_t selector = object ? object->pixel_selector() : 0;
    object.reset();
    process.cpu->write_linear32(bits, uint32_t(selector) << 16);
    return bitmap;
}

uint32_t WINGGETDIBPOINTER(windows_process_t& process, uint16_t hbm, far16_t info) {
    live_handle_t<bitmap_t> object(process.handles, hbm);
    if (!object) return 0;
    // The header only: a program reads its colours back with GDI.
    if (info) process.cpu->write_linear(info, &object->header, sizeof object->header);
    return uint32_t(object->pixel_selector()) << 16;
}

uint32_t WINGSETDIBCOLORTABLE(windows_process_t& process, uint16_t hdc, uint16_t first, uint16_t count,
                              far16_t colours) {
    return SetDIBColorTable(process, hdc, first, count, colours.linear);
}

// The trace shows the DC WinG keeps, not a stack word: the implementation's own.
uint32_t WINGCREATEHALFTONEPALETTE(windows_process_t& process) {
    trace_api_call(process, process.log, process.win16_state->wing_dc, 0);
    return CreateHalftonePalette(process, process.win16_state->wing_dc);
}

uint32_t WINGBITBLT(windows_process_t& process, uint16_t destination, int16_t x, int16_t y, int16_t width,
                    int16_t height, uint16_t source, int16_t x_source, int16_t y_source) {
    // The extents are ints like the origins: FFFFh is -1.
    return BitBlt(process, destination, x, y, width, height, source, x_source, y_source, srccopy);
}

} // namespace windows
