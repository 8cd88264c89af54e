// Window classes and windows: the USER objects the machine needs from its
// start (the built-in classes of every process, the desktop window), window
// creation and destruction, and posting to a window's thread.
//
// A window keeps its window longs in one area of 32-bit values addressed by
// byte offset: the fixed longs first (below), the class's extra bytes after
// them. GetWindowLong's negative indexes map onto the fixed part.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/objects.h"
#include "windows/core/thread.h"
#include "windows/gdi/gdi_types.h"
#include "windows/gdi/regions.h"

namespace windows {

class windows_t;
class windows_process_t;
class directdraw_t;

// A registered window class (WNDCLASS and its name).
class windowclass_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::windowclass;
    static constexpr uint8_t category_id = handle_category::other;

    // The ten WNDCLASS values and the UTF-16 class name; pins 1, not yet
    // registered. `class_name` is the guest's value: an atom (below 10000h),
    // a guest address, or in a 16-bit process a far pointer.
    windowclass_t(handle_table_t* table, uint32_t style, uint32_t window_procedure, int32_t class_extra,
                  int32_t window_extra, uint32_t instance, uint32_t icon, uint32_t cursor, uint32_t background,
                  uint32_t menu_name, uint32_t class_name, qel::wstring_t name);

    // "C08h[WindowClass:Button]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // The class's atom: the number of an "#nnnnn" name, else 0.
    uint16_t atom() const;

    uint32_t style;
    uint32_t window_procedure;
    int32_t class_extra;
    int32_t window_extra;
    uint32_t instance;
    uint32_t icon;
    uint32_t cursor;
    uint32_t background;
    uint32_t menu_name;
    uint32_t class_name;
    qel::wstring_t name;
    // WNDCLASSEX's cbSize and hIconSm; 0 for a class registered from a
    // WNDCLASS.
    uint32_t size = 0;
    uint32_t small_icon = 0;
    // The menu loaded from lpszMenuName at registration (0: none).
    uint32_t class_menu = 0;
    // The DC every window of a CS_CLASSDC class shares, made on first use.
    live_handle_t<handle_base_t> class_dc;
};

// The number an "#nnnnn" class name stands for: decimal, or hexadecimal after
// "0x", with an optional sign; parsing stops at the first non-digit. False
// for a name without the "#".
bool parse_class_atom(const qel::wstring_t& name, uint32_t& atom);

// Byte offsets of the fixed window longs in the area: a GetWindowLong
// offset plus 24, so that the GWL_ values (USERDATA -21, EXSTYLE -20, STYLE
// -16, ID -12, HINSTANCE -6 and HWNDPARENT -8, WNDPROC -4) and the extra
// bytes (0 onwards) fall on dword (offset + 24) / 4.
namespace window_long {
inline constexpr uint32_t user_data = 0;
inline constexpr uint32_t extended_style = 4;
inline constexpr uint32_t style = 8;
inline constexpr uint32_t id = 12;
inline constexpr uint32_t instance = 16;
inline constexpr uint32_t window_procedure = 20;
// Where the class's extra bytes begin.
inline constexpr uint32_t extra = 24;
// A dialog's longs in the dialog class's extra bytes, at their documented
// offsets: DWL_MSGRESULT (0) and DWL_DLGPROC (4).
inline constexpr uint32_t dialog_result = extra + 0;
inline constexpr uint32_t dialog_procedure = extra + 4;
} // namespace window_long

// The largest cbWndExtra a class may ask for: every window of the class
// carries that many bytes, and a guest's negative or huge value would
// otherwise size the area of every window in gigabytes.
inline constexpr int32_t max_window_extra = 0xFFFF;

// The window tree is linked by handle values (parent or owner, first child,
// next sibling); every step looks the next handle up again, and a handle
// that names no window ends a walk. A child list runs from the top of the
// z-order down. Guests can rewrite links (SetParent, SetWindowPos), so every
// walk is a loop bounded by the table's slot count: a longer one has met a
// cycle and stops.
class wnd_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::wnd;
    static constexpr uint8_t category_id = handle_category::other;

    // A window with `extra_bytes` class extra bytes (zero), pins 1; the area
    // holds (extra_bytes + 27) / 4 longs.
    wnd_t(handle_table_t* table, uint32_t extra_bytes);

    // "C08h[Wnd:Desktop]", at most 20 characters of the title.
    void describe(qel::string_t& out, uint32_t value) const override;
    // Pins at 0: out of its parent's child list and its thread's window list.
    void on_close() override;
    // The long at byte offset `offset` (0 past the area).
    uint32_t get_long(uint32_t offset) const;
    // Replaces it; returns the old value (0 and nothing written past the area).
    uint32_t set_long(uint32_t offset, uint32_t value);
    // The long of a GetWindowLong index (the GWL_ values, then the extra
    // bytes from 0): slot (index + 24) / 4, truncating toward zero; null
    // outside the area (user/window_longs.cpp).
    uint32_t* long_slot(int32_t index);
    // Stores the long of an index (nothing past the area); GWL_STYLE and
    // GWL_EXSTYLE mark the visible regions out of date, with force when the
    // style's WS_VISIBLE changed.
    wnd_t& store_long(int32_t index, uint32_t value);
    uint32_t style() const { return get_long(window_long::style); }
    uint32_t extended_style() const { return get_long(window_long::extended_style); }
    bool is_child() const { return (style() & 0x40000000) != 0; }
    bool is_visible() const { return (style() & 0x10000000) != 0; }
    bool is_disabled() const { return (style() & 0x08000000) != 0; }
    // Both WS_CAPTION bits (a WS_BORDER or WS_DLGFRAME alone is no caption).
    bool has_caption() const { return (style() & 0x00C00000) == 0x00C00000; }
    // The top-level ancestor: itself when it is not a child.
    live_handle_t<wnd_t> top_level_window();

    // --- The tree (user/window_tree.cpp) ---
    // The stored parent for a child; the desktop window for any other
    // window, whose list holds every top-level window; 0 for the desktop.
    uint32_t parent_handle() const;
    live_handle_t<wnd_t> parent() const;
    // A child whose parent is the table's desktop window.
    bool is_desktop_child() const;
    // True when `handle` (low 16 bits) is the parent or an ancestor of it.
    bool has_ancestor(uint32_t handle) const;
    live_handle_t<wnd_t> first_sibling() const;
    live_handle_t<wnd_t> last_sibling() const;
    // The window directly above this one; empty for the first or when this
    // one is not in its parent's list.
    live_handle_t<wnd_t> previous_sibling() const;
    live_handle_t<wnd_t> last_child() const;
    // Out of the parent's child list (next_sibling is left as it was).
    void unlink();
    // Out of its owner thread's window list; the thread reference goes too,
    // which also ends the cycle of references between the two.
    void detach_from_thread();
    // The sibling after which the window goes for an insert-after value; 0
    // for the front.
    uint32_t resolve_insert_after(int32_t value) const;
    // Moves the window in its parent's list, the windows it owns along. An
    // insert-after handle that is the window itself or no sibling of it
    // leaves the window where it is.
    void set_z_order(int32_t value);

    // --- Coordinates (user/rectangles.cpp) ---
    // The screen position of the parent's client area: (0, 0) for a
    // top-level window.
    point_t parent_client_origin() const;
    // The screen position of this window's client area.
    point_t client_origin() const;
    rect_t client_rect_to_screen(const rect_t& r) const;
    rgn_t& client_region_to_screen(rgn_t& region) const;

    // --- The frame (user/frame.cpp) ---
    // `r` grown by the window's frame: its border (by style and 16-bit
    // procedure), caption and menu bar.
    void adjust_window_rect(rect_t& r) const;

    // --- Visible regions (user/visible_region.cpp) ---
    // Marks this window's visible region and every one that depends on it
    // (children, scroll bars, WS_CLIPSIBLINGS siblings below) out of date;
    // without `force` the walk stops at windows already marked. Each window
    // is visited at most once per call.
    wnd_t& invalidate_visible_region(bool force);
    // The whole window minus the screen's outside, the parent's outside and
    // client area, and (WS_CLIPSIBLINGS) the visible siblings above; screen
    // coordinates. Dirty ancestors are computed first.
    void compute_visible_region(rgn_t& out);
    // The cached region, recomputed when marked.
    const rgn_t& visible_region();

    live_handle_t<thread_t> thread;
    live_handle_t<process_t> process;
    live_handle_t<windowclass_t> window_class;
    std::vector<uint32_t> longs;
    // The stored parent (children) or owner (top-level windows) handle.
    uint32_t owner_handle = 0;
    uint32_t first_child = 0;
    uint32_t next_sibling = 0;
    // Position and size relative to the parent's client area.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 100;
    int32_t height = 100;
    // The client area relative to the window's top-left corner.
    rect_t client{0, 0, 100, 100};
    uint32_t class_style = 0;
    uint32_t font = 0;
    uint32_t system_menu = 0;
    uint32_t icon = 0;
    uint32_t small_icon = 0;
    uint32_t cursor = 0;
    uint32_t background = 0;
    uint8_t ui_state = 0;
    uint8_t scroll_bar_child = 0;
    uint8_t erase_pending = 1;
    int32_t hot_menu_item = -1;
    // The built-in scroll bars (empty until made); never in a child list.
    live_handle_t<wnd_t> horizontal_scroll_bar;
    live_handle_t<wnd_t> vertical_scroll_bar;
    // A bar (or none) into the slot with a reference and a pin; the old
    // bar loses exactly one pin (user/scroll_bars.cpp).
    wnd_t& set_horizontal_scroll_bar(live_handle_t<wnd_t> bar);
    wnd_t& set_vertical_scroll_bar(live_handle_t<wnd_t> bar);
    // Valid while visible_region_dirty is 0.
    rgn_t cached_visible_region;
    uint8_t visible_region_dirty = 1;
    // What the window must repaint, client coordinates.
    rgn_t update_region;
    // Marking walks met this window (for counting in tests and traces).
    uint32_t times_marked = 0;
    // The marking walk that last visited it.
    uint32_t marking_pass = 0;
    qel::wstring_t title;
    // SetProp's properties: names compared unit by unit (case counts), an
    // atom under "#" and its decimal number.
    std::map<std::u16string, uint32_t> properties;
    // The last button-down message retrieval took for the window (after a
    // double-click change), its queued cursor position, hit-test code and
    // time: the next button-down is a double click when it agrees with it.
    uint32_t last_click_message = 0;
    int32_t last_click_hit = 0;
    uint32_t last_click_time = 0;
    point_t last_click_point{0, 0};
    // The menu bar of a top-level window (a menu object, type 0Eh), held
    // while the window lives; empty for a child or a window without one.
    live_handle_t<handle_base_t> menu;
    // Where DestroyWindow stands with the window: a call made while another
    // one works on it completes the destruction without a second WM_DESTROY,
    // and the first one then ends without touching the released window.
    enum class destruction_t : uint8_t { none, under_way, released };
    destruction_t destruction = destruction_t::none;
    // The frame's parts as last painted (user/frame.h frame_part, record 0
    // unused): state flags (8: held down) and rectangle in window
    // coordinates.
    struct frame_part_t {
        uint32_t flags = 0;
        rect_t rect{0, 0, 0, 0};
    };
    std::array<frame_part_t, 7> frame_parts{};
    // The frame part being pressed (0: none).
    uint8_t pressed_frame_part = 0;
    // The DirectDraw object whose cooperative window this is (set by
    // SetCooperativeLevel, cleared by its last Release).
    live_handle_t<directdraw_t> directdraw;
    // A CS_OWNDC window's own DC (a dc_t), made on first use; never cached.
    live_handle_t<handle_base_t> device_context;

    // --- The built-in controls' data (controls/control_framework.cpp) ---
    // What a built-in window procedure keeps per window. The procedure that
    // made it is the only one that uses it, and checks its type first: a
    // guest can hand any window to any procedure.
    class extra_t {
    public:
        virtual ~extra_t() = default;
    };
    // The GWL_ID long; 0 when the area holds fewer than four longs.
    uint32_t get_id() const;
    // Stores GWL_STYLE (nothing when the area holds fewer than three longs)
    // and marks the visible regions, with force when WS_VISIBLE changed.
    wnd_t& set_style(uint32_t new_style);
    // Puts `data` in the slot, deleting what it held; `data` is left empty.
    wnd_t& set_extra(std::unique_ptr<extra_t>& data);
    // A rectangle of the parent's client coordinates in screen coordinates.
    rect_t rect_to_screen(const rect_t& r) const;
    std::unique_ptr<extra_t> extra;
};

// --- Window creation (user/create_window.cpp) ---
//
// create_window makes every window but the built-in scroll bars: the class
// resolved, the style fixed up, default positions chosen, the window
// registered, linked into the tree and owned by the calling thread, then the
// creation messages sent to its procedure (WM_GETMINMAXINFO for a captioned
// or sizable window, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, and for a child
// WM_SIZE, WM_MOVE and its parent's WM_PARENTNOTIFY), with a CREATESTRUCT
// and an ANSI copy of the title below the guest's stack pointer. Empty on
// failure, with the last error of the failure (1407 no class, 1400 a parent
// that is no window, 1406 a child without parent; unchanged when the CBT
// hook, WM_NCCREATE or WM_CREATE refuses).
//
// Called where no guest code can run (the host's own set-up, outside any API
// call), the window is made, placed and shown without the hook and the
// messages, whose procedures could not be entered.
//
// `class_argument`: a class handle, an atom below 10000h or the guest
// address of an ANSI class name (a wide one with `wide_class_name`).
live_handle_t<wnd_t> create_window(windows_process_t& process, uint32_t style, uint32_t extended_style,
                                   uint32_t class_argument, const qel::wstring_t& title, int32_t x, int32_t y,
                                   int32_t width, int32_t height, uint32_t parent, uint32_t menu,
                                   uint32_t instance, uint32_t parameter, bool wide_class_name = false);
// The same for a class the machine names in host text ("#32770", "Button");
// CREATESTRUCT.lpszClass then carries the class's atom or registered name.
live_handle_t<wnd_t> create_window(windows_process_t& process, uint32_t style, uint32_t extended_style,
                                   const qel::wstring_t& class_name, const qel::wstring_t& title, int32_t x,
                                   int32_t y, int32_t width, int32_t height, uint32_t parent, uint32_t menu,
                                   uint32_t instance, uint32_t parameter);
// The width of the window frame's border for a style: what the frame draws
// and WM_GETMINMAXINFO's maximised placement counts with. A 16-bit window
// procedure gets the thinner frames of 16-bit Windows for a dialog frame
// and a caption.
int32_t frame_border_width(uint32_t style, bool sixteen_bit_procedure);

// --- Window destruction (user/destroy_window.cpp) ---

// Removes every timer of the window (by its handle, all 32 bits) from its
// owner thread's timer list (user/timers.cpp): part of DestroyWindow's final
// release.
void remove_window_timers(wnd_t& window);

// IsWindowVisible: the window and every ancestor have WS_VISIBLE (a walk
// longer than the table has slots has met a cycle and answers false).
bool window_shown(const wnd_t& window);
// The first child of `parent` after `skip` (from the first child without
// one) whose rectangle holds `p` (parent client coordinates), else `parent`.
live_handle_t<wnd_t> child_from_point(const wnd_t& parent, point_t p, const wnd_t* skip);
// invalidate_window with the whole client area (nothing for an empty one).
bool invalidate_client_area(windows_process_t& process, const live_handle_t<wnd_t>& window, bool erase);

// PostMessage to a window: appended to its thread's posted queue, whose queue
// event is signalled. False when the window has no living thread.
bool post_window_message(windows_t& machine, const live_handle_t<wnd_t>& window, uint32_t message,
                         uint32_t wparam, uint32_t lparam);

} // namespace windows
