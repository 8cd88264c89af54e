// USER.EXE for 16-bit programs: painting, window DCs, rectangles and
// coordinates. The window manager reads and writes its RECT, POINT and
// PAINTSTRUCT in their 32-bit forms in guest memory, so each structure a
// 16-bit caller passes is widened into a block on the guest's own stack, the
// implementation works on that block, and what it filled is narrowed back
// into the caller's 16-bit structure. The plain rectangle functions work on
// the caller's structure directly.
//
// A block that only receives (GETWINDOWRECT, GETCLIENTRECT, BEGINPAINT's
// PAINTSTRUCT) is zeroed before the call, and the caller's structure is left
// alone when the call fails: an implementation that refuses a handle writes
// nothing, and handing the caller stale stack bytes would pass for an answer.
#include <array>
#include <cstdint>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/handles.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/structures.h"
#include "windows/gdi/gdi_api.h"
#include "windows/user/user_api.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/window.h"
#include "windows/win16/frame.h"
#include "windows/win16/user16.h"

namespace windows {

namespace {

using qel::le::get16;
using qel::le::get32;
using qel::le::put16;
using qel::le::put32;

constexpr uint32_t dcx_window_cache = dcx_window | dcx_cache;
constexpr uint32_t paintstruct16_size = 32;

rect16_t read_rect16(i386::i386_t& cpu, uint32_t address) {
    uint8_t b[8];
    cpu.read_linear(b, address, 8);
    return {int16_t(get16(b)), int16_t(get16(b + 2)), int16_t(get16(b + 4)), int16_t(get16(b + 6))};
}

void write_rect16(i386::i386_t& cpu, uint32_t address, const rect16_t& r) {
    uint8_t b[8];
    put16(b, uint16_t(r.left));
    put16(b + 2, uint16_t(r.top));
    put16(b + 4, uint16_t(r.right));
    put16(b + 6, uint16_t(r.bottom));
    cpu.write_linear(address, b, 8);
}

std::array<uint8_t, 16> rect_bytes(const rect32_t& r) {
    std::array<uint8_t, 16> b{};
    put32(b.data(), uint32_t(r.left));
    put32(b.data() + 4, uint32_t(r.top));
    put32(b.data() + 8, uint32_t(r.right));
    put32(b.data() + 12, uint32_t(r.bottom));
    return b;
}

rect32_t rect_from(const uint8_t* b) {
    return {int32_t(get32(b)), int32_t(get32(b + 4)), int32_t(get32(b + 8)), int32_t(get32(b + 12))};
}

// Runs `call` with the linear address of a stack block holding `content`,
// then copies the block (as the call left it) back into `content`.
template <size_t n, typename call_t>
uint32_t through_block(windows_process_t& process, std::array<uint8_t, n>& content, call_t call) {
    guest_stack_temp_t block(process, uint32_t(n));
    process.cpu->write_linear(block.address, content.data(), uint32_t(n));
    const uint32_t result = call(block.address);
    process.cpu->read_linear(content.data(), block.address, uint32_t(n));
    return result;
}

} // namespace

// --- Painting and device contexts ------------------------------------------------------------

uint32_t BEGINPAINT(windows_process_t& process, uint16_t hwnd, far16_t out) {
    std::array<uint8_t, paintstruct_size> paint{};
    const uint32_t dc =
        through_block(process, paint, [&](uint32_t block) { return BeginPaint(process, hwnd, block); });
    if (!dc) return 0;
    // hdc, fErase, the rectangle, fRestore and fIncUpdate as the low words of
    // the first eight dwords; the reserved bytes go out as zeros.
    std::array<uint8_t, paintstruct16_size> paint16{};
    for (uint32_t i = 0; i < 8; ++i)
        put16(paint16.data() + 2 * i, uint16_t(get32(paint.data() + 4 * i)));
    process.cpu->write_linear(out, paint16.data(), paintstruct16_size);
    return dc;
}

uint32_t ENDPAINT(windows_process_t& process, uint16_t hwnd, far16_t in) {
    std::array<uint8_t, paintstruct16_size> paint16{};
    process.cpu->read_linear(paint16.data(), in, paintstruct16_size);
    std::array<uint8_t, paintstruct_size> paint{};
    put32(paint.data(), get16(paint16.data()));
    put32(paint.data() + 4, get16(paint16.data() + 2));
    for (uint32_t i = 2; i < 6; ++i)
        put32(paint.data() + 4 * i, sign16(get16(paint16.data() + 2 * i)));
    put32(paint.data() + 24, get16(paint16.data() + 12));
    put32(paint.data() + 28, get16(paint16.data() + 14));
    return through_block(process, paint, [&](uint32_t block) { return EndPaint(process, hwnd, block); });
}

uint32_t GETDC(windows_process_t& process, uint16_t hwnd) {
    // A null window is the whole desktop, frame and all, from the cache.
    if (hwnd == 0)
        return GetDCEx(process, process.handles->desktop_window ? process.handles->desktop_window.handle : 0,
                       0, dcx_window_cache);
    return GetDCEx(process, hwnd, 0, dcx_usestyle);
}

uint32_t RELEASEDC(windows_process_t& process, uint16_t hwnd, uint16_t hdc) {
    return ReleaseDC(process, hwnd, hdc);
}

uint32_t REDRAWWINDOW(windows_process_t& process, uint16_t hwnd, far16_t update, uint16_t region,
                      uint16_t flags) {
    if (!update) return RedrawWindow(process, hwnd, 0, region, flags);
    std::array<uint8_t, 16> r = rect_bytes(widen(read_rect16(*process.cpu, update)));
    return through_block(process, r,
                         [&](uint32_t block) { return RedrawWindow(process, hwnd, block, region, flags); });
}

uint32_t FILLRECT(windows_process_t& process, uint16_t hdc, far16_t rect, uint16_t brush) {
    std::array<uint8_t, 16> r = rect_bytes(widen(read_rect16(*process.cpu, rect)));
    return through_block(process, r, [&](uint32_t block) { return FillRect(process, hdc, block, brush); });
}

uint32_t DRAWICON(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y, uint16_t icon) {
    return DrawIcon(process, hdc, x, y, icon);
}

uint32_t SELECTPALETTE(windows_process_t& process, uint16_t hdc, uint16_t palette, uint16_t background) {
    return SelectPalette(process, hdc, palette, background);
}

uint32_t REALIZEPALETTE(windows_process_t& process, uint16_t hdc) {
    return RealizePalette(process, hdc);
}

// --- Rectangles ------------------------------------------------------------------------------

uint32_t SETRECTEMPTY(windows_process_t& process, far16_t rect) {
    write_rect16(*process.cpu, rect, {0, 0, 0, 0});
    return 1;
}

uint32_t COPYRECT(windows_process_t& process, far16_t destination, far16_t source) {
    // The whole source is read before anything is written: overlapping
    // rectangles copy as they were.
    write_rect16(*process.cpu, destination, read_rect16(*process.cpu, source));
    return 1;
}

uint32_t PTINRECT(windows_process_t& process, far16_t rect, int16_t y, int16_t x) {
    const rect32_t r = widen(read_rect16(*process.cpu, rect));
    // The right and bottom edges lie outside.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? 1 : 0;
}

uint32_t OFFSETRECT(windows_process_t& process, far16_t rect, int16_t dx, int16_t dy) {
    const rect32_t r = widen(read_rect16(*process.cpu, rect));
    // The sums wrap within 16 bits, as the 16-bit fields hold them.
    write_rect16(*process.cpu, rect, narrow(rect32_t{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}));
    return 1;
}

uint32_t EQUALRECT(windows_process_t& process, far16_t first, far16_t second) {
    const rect16_t a = read_rect16(*process.cpu, first), b = read_rect16(*process.cpu, second);
    // Two empty rectangles with different corners are different.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// --- Coordinates -----------------------------------------------------------------------------

namespace {

// CLIENTTOSCREEN and SCREENTOCLIENT: the point widened, converted in place
// and narrowed back (the caller's own values when the window is no window).
uint32_t convert_point16(windows_process_t& process, uint16_t hwnd, uint32_t point,
                         uint32_t (*convert)(windows_process_t&, uint32_t, uint32_t)) {
    uint8_t b[4];
    process.cpu->read_linear(b, point, 4);
    std::array<uint8_t, 8> p{};
    put32(p.data(), sign16(get16(b)));
    put32(p.data() + 4, sign16(get16(b + 2)));
    const uint32_t result =
        through_block(process, p, [&](uint32_t block) { return convert(process, hwnd, block); });
    put16(b, uint16_t(get32(p.data())));
    put16(b + 2, uint16_t(get32(p.data() + 4)));
    process.cpu->write_linear(point, b, 4);
    return result;
}

// GETWINDOWRECT and GETCLIENTRECT: the block starts zeroed, and only a call
// that succeeded writes the caller's rectangle.
uint32_t query_rect16(windows_process_t& process, uint16_t hwnd, uint32_t out,
                      uint32_t (*query)(windows_process_t&, uint32_t, uint32_t)) {
    std::array<uint8_t, 16> r{};
    const uint32_t result =
        through_block(process, r, [&](uint32_t block) { return query(process, hwnd, block); });
    if (result) write_rect16(*process.cpu, out, narrow(rect_from(r.data())));
    return result;
}

} // namespace

uint32_t CLIENTTOSCREEN(windows_process_t& process, uint16_t hwnd, far16_t point) {
    return convert_point16(process, hwnd, point, &ClientToScreen);
}

uint32_t SCREENTOCLIENT(windows_process_t& process, uint16_t hwnd, far16_t point) {
    return convert_point16(process, hwnd, point, &ScreenToClient);
}

uint32_t GETWINDOWRECT(windows_process_t& process, uint16_t hwnd, far16_t out) {
    return query_rect16(process, hwnd, out, &GetWindowRect);
}

uint32_t GETCLIENTRECT(windows_process_t& process, uint16_t hwnd, far16_t out) {
    return query_rect16(process, hwnd, out, &GetClientRect);
}

uint32_t ADJUSTWINDOWRECT(windows_process_t& process, far16_t rect, uint32_t style, uint16_t menu) {
    std::array<uint8_t, 16> r = rect_bytes(widen(read_rect16(*process.cpu, rect)));
    const uint32_t result = through_block(
        process, r, [&](uint32_t block) { return AdjustWindowRectEx(process, block, style, menu, 0); });
    write_rect16(*process.cpu, rect, narrow(rect_from(r.data())));
    return result;
}

} // namespace windows
