// Window classes and windows: the USER objects the machine needs from its
// start (the built-in classes of every process, the desktop window), the
// window-creation core, and posting to a window's thread.
//
// A window keeps its window longs in one area of 32-bit values addressed by
// byte offset: the fixed longs first (below), the class's extra bytes after
// them. GetWindowLong's negative indexes map onto the fixed part.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/objects.h"
#include "windows/core/thread.h"

namespace windows {

class windows_t;
class windows_process_t;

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

    // "C08h[Class:Button]".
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
};

// The number an "#nnnnn" class name stands for: decimal, or hexadecimal after
// "0x", with an optional sign; parsing stops at the first non-digit. False
// for a name without the "#".
bool parse_class_atom(const qel::wstring_t& name, uint32_t& atom);

// Byte offsets of the fixed window longs.
namespace window_long {
inline constexpr uint32_t window_procedure = 0;
inline constexpr uint32_t instance = 4;
inline constexpr uint32_t style = 8;
inline constexpr uint32_t extended_style = 12;
inline constexpr uint32_t id = 16;
inline constexpr uint32_t user_data = 20;
// Where the class's extra bytes begin.
inline constexpr uint32_t extra = 24;
} // namespace window_long

class wnd_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::wnd;
    static constexpr uint8_t category_id = handle_category::other;

    // A window with `extra_bytes` class extra bytes (zero), pins 1.
    wnd_t(handle_table_t* table, uint32_t extra_bytes);

    // "C08h[Window:Desktop]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // The long at byte offset `offset` (0 past the area).
    uint32_t get_long(uint32_t offset) const;
    // Replaces it; returns the old value (0 and nothing written past the area).
    uint32_t set_long(uint32_t offset, uint32_t value);
    uint32_t style() const { return get_long(window_long::style); }
    // The top-level ancestor: itself when it is not a child.
    live_handle_t<wnd_t> top_level_window();

    live_handle_t<thread_t> thread;
    live_handle_t<process_t> process;
    live_handle_t<windowclass_t> window_class;
    std::vector<uint32_t> longs;
    // The stored parent (children) or owner (top-level windows) handle.
    uint32_t owner_handle = 0;
    uint32_t first_child = 0;
    uint32_t next_sibling = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    qel::wstring_t title;
};

// The window-creation core for the windows the machine makes itself: a
// window of the class atom or name, owned by the current thread of
// `process`, registered in the handle table and put in front of its parent's
// children. Empty when the class does not exist or no handle is free.
live_handle_t<wnd_t> create_window(windows_process_t& process, uint32_t style, uint32_t extended_style,
                                   const qel::wstring_t& class_name, const qel::wstring_t& title, int32_t x,
                                   int32_t y, int32_t width, int32_t height, uint32_t parent, uint32_t menu,
                                   uint32_t instance, uint32_t parameter);

// PostMessage to a window: appended to its thread's posted queue, whose queue
// event is signalled. False when the window has no living thread.
bool post_window_message(windows_t& machine, const live_handle_t<wnd_t>& window, uint32_t message,
                         uint32_t wparam, uint32_t lparam);

} // namespace windows
