// Coordinates and rectangles: client and screen points, window and client
// rectangles, and the arithmetic on guest RECTs. Points and rectangles are
// signed 32-bit values at the guest addresses the caller gives; a null
// address gets no special treatment.
#include <algorithm>

#include "i386/i386.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/gdi/guest_rect.h"
#include "windows/user/window.h"

namespace windows {

// --- Window origins ---------------------------------------------------------------------------

point_t wnd_t::parent_client_origin() const {
    // The client origins of the ancestors, summed by a loop: the chain of
    // parents is as long as the guest makes it.
    point_t origin;
    const wnd_t* window = this;
    for (uint32_t steps = 0; window->is_child() && steps < handle_table_t::slot_count; ++steps) {
        const wnd_t* p = owner->find<wnd_t>(window->owner_handle);
        if (!p) break;
        origin.x += p->x + p->client.left;
        origin.y += p->y + p->client.top;
        window = p;
    }
    return origin;
}

point_t wnd_t::client_origin() const {
    const point_t p = parent_client_origin();
    return {p.x + x + client.left, p.y + y + client.top};
}

rect_t wnd_t::client_rect_to_screen(const rect_t& r) const {
    const point_t o = client_origin();
    return {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}

rgn_t& wnd_t::client_region_to_screen(rgn_t& region) const {
    const point_t o = client_origin();
    if (!region.empty()) region.offset(o.x, o.y);
    return region;
}

// --- Guest points and rectangles --------------------------------------------------------------

namespace {

// Offsets the point at `address` by (dx, dy), wrapping as the guest's
// 32-bit arithmetic does.
void offset_point(i386::i386_t& cpu, uint32_t address, int32_t dx, int32_t dy) {
    cpu.write_linear32(address, cpu.read_linear32(address) + uint32_t(dx));
    cpu.write_linear32(address + 4, cpu.read_linear32(address + 4) + uint32_t(dy));
}

} // namespace

live_handle_t<wnd_t> windows_process_t::find_window(uint32_t window) {
    if (!handles) return {};
    return live_handle_t<wnd_t>(handles, window);
}

uint32_t windows_process_t::ClientToScreen(uint32_t window, uint32_t point) {
    live_handle_t<wnd_t> w = find_window(window);
    if (!w) {
        set_last_error(error_invalid_window_handle);
        return 0;
    }
    const point_t o = w->client_origin();
    offset_point(*cpu, point, o.x, o.y);
    return 1;
}

uint32_t windows_process_t::ScreenToClient(uint32_t window, uint32_t point) {
    live_handle_t<wnd_t> w = find_window(window);
    if (!w) {
        set_last_error(error_invalid_window_handle);
        return 0;
    }
    const point_t o = w->client_origin();
    offset_point(*cpu, point, -o.x, -o.y);
    return 1;
}

uint32_t windows_process_t::MapWindowPoints(uint32_t from, uint32_t to, uint32_t points, uint32_t count) {
    const uint32_t desktop = GetDesktopWindow();
    live_handle_t<wnd_t> source = find_window(from ? from : desktop);
    if (!source) {
        set_last_error(error_invalid_window_handle);
        return 0;
    }
    live_handle_t<wnd_t> target = find_window(to ? to : desktop);
    if (!target) {
        set_last_error(error_invalid_window_handle);
        return 0;
    }
    const point_t a = source->client_origin();
    const point_t b = target->client_origin();
    const int32_t dx = int32_t(uint32_t(a.x) - uint32_t(b.x));
    const int32_t dy = int32_t(uint32_t(a.y) - uint32_t(b.y));
    // The walk stops at the first point it cannot reach: there Windows meets
    // an access violation, which the guest gets when the call returns. Going
    // on would fault again for every point of a count the guest may have
    // made 4 billion.
    for (uint32_t i = 0; i < count && !cpu->pending_vector; ++i) offset_point(*cpu, points + 8 * i, dx, dy);
    return (uint32_t(dy) << 16) | (uint32_t(dx) & 0xFFFF);
}

uint32_t windows_process_t::GetClientRect(uint32_t window, uint32_t rect) {
    live_handle_t<wnd_t> w = find_window(window);
    if (!w) {
        set_last_error(error_invalid_window_handle);
        return 0;
    }
    write_guest_rect(*cpu, rect, {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top});
    return 1;
}

uint32_t windows_process_t::GetWindowRect(uint32_t window, uint32_t rect) {
    live_handle_t<wnd_t> w = find_window(window);
    if (!w) {
        set_last_error(error_invalid_window_handle);
        return 0;
    }
    const point_t o = w->parent_client_origin();
    const int32_t left = o.x + w->x;
    const int32_t top = o.y + w->y;
    write_guest_rect(*cpu, rect, {left, top, left + w->width, top + w->height});
    return 1;
}

uint32_t windows_process_t::UnionRect(uint32_t destination, uint32_t first, uint32_t second) {
    // Empty sources take part like any other.
    const rect_t a = read_guest_rect(*cpu, first);
    const rect_t b = read_guest_rect(*cpu, second);
    const rect_t u{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
    write_guest_rect(*cpu, destination, u);
    return u.right == u.left || u.bottom == u.top ? 0 : 1;
}

uint32_t windows_process_t::CopyRect(uint32_t destination, uint32_t source) {
    write_guest_rect(*cpu, destination, read_guest_rect(*cpu, source));
    return 1;
}

uint32_t windows_process_t::EqualRect(uint32_t first, uint32_t second) {
    return read_guest_rect(*cpu, first) == read_guest_rect(*cpu, second) ? 1 : 0;
}

uint32_t windows_process_t::OffsetRect(uint32_t rect, int32_t dx, int32_t dy) {
    offset_point(*cpu, rect, dx, dy);
    offset_point(*cpu, rect + 8, dx, dy);
    return 1;
}

uint32_t windows_process_t::PtInRect(uint32_t rect, int32_t x, int32_t y) {
    const rect_t r = read_guest_rect(*cpu, rect);
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom ? 1 : 0;
}

uint32_t windows_process_t::SetRect(uint32_t rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    write_guest_rect(*cpu, rect, {left, top, right, bottom});
    return 1;
}

uint32_t windows_process_t::SetRectEmpty(uint32_t rect) {
    write_guest_rect(*cpu, rect, {0, 0, 0, 0});
    return 1;
}

} // namespace windows
