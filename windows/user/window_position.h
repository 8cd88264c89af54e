// Placing windows: what ShowWindow, SetWindowPos, the deferred-positioning
// lists and activation share (user/window_position.cpp, user/activation.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/gdi_types.h"
#include "windows/gdi/regions.h"

namespace windows {

class windows_process_t;
class wnd_t;

// The two flags ShowWindow adds to the SetWindowPos flags of its
// WM_WINDOWPOSCHANGED: the client area was neither sized nor moved.
inline constexpr uint32_t swp_client_not_sized = 0x0800;
inline constexpr uint32_t swp_client_not_moved = 0x1000;

// A WINDOWPOS as the guest sees it: seven dwords in this order.
struct window_pos_t {
    uint32_t hwnd = 0;
    uint32_t insert_after = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    uint32_t flags = 0;

    bool operator==(const window_pos_t&) const = default;
};

// What a show command does to the style, and whether it activates; null for
// a command above SW_FORCEMINIMIZE (11).
struct show_rule_t {
    uint32_t clear;
    uint32_t set;
    bool activates;
};
const show_rule_t* show_rule(uint32_t command);

// The area a move or resize uncovers, in the coordinates of the rectangles:
// the old rectangle (nothing when it has no area) less the new one when the
// window is still visible.
void uncovered_area(rgn_t& out, const rect_t& old_rect, const rect_t& new_rect, bool visible_now);

// Whether an insert-after value can take part in a reorder of `window`: the
// four HWND_ values, or a window of the same parent other than the window
// itself. Anything else (the window, a window of another parent, a handle
// that names no window) leaves the z-order as it is.
bool insert_after_is_sound(const wnd_t& window, uint32_t value);

// True inside an API call, where a message or hook can enter guest code; the
// host's own set-up (outside any call) places windows without them.
bool placement_messages_allowed(const windows_process_t& process);

// Sends WM_WINDOWPOSCHANGING or WM_WINDOWPOSCHANGED with `pos` in a block on
// the calling thread's stack; with `read_back` the guest's changes come back
// into `pos`. The procedure's result.
uint32_t send_window_pos(windows_process_t& process, uint32_t message, window_pos_t& pos, bool read_back);

// A list of BeginDeferWindowPos: the WINDOWPOS values DeferWindowPos
// appended, run by EndDeferWindowPos in order.
class windowposlist_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::windowposlist;
    static constexpr uint8_t category_id = handle_category::other;

    explicit windowposlist_t(handle_table_t* table) : handle_base_t(table, type_id, category_id) {}

    // "C24h[WindowPosList]".
    void describe(qel::string_t& out, uint32_t value) const override;

    std::vector<window_pos_t> entries;
};

} // namespace windows
