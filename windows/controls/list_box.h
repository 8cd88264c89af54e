// The "ListBox" control's data, shared with the combo box that fills one
// for its drop-down, and the pieces of its work that do not need a window:
// ordering and searching on lower-cased keys, the scroll bar's figures and
// the drawing of the items.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qel/string.h"
#include "windows/controls/control_framework.h"

namespace windows {

class dc_t;

// The private notification by which the list of a combo box's drop-down
// asks its drop-down window to take the choice (Return, or a release while
// the list tracks for the drop-down).
inline constexpr uint32_t lbn_combo_choose = 1000;

// The list box's mouse-tracking modes. An ordinary list box stays in
// `ordinary`; the drop-down of a combo box sets `sliding` when it makes its
// list and `opened` when the slide ends; the list itself moves on to
// `pressed` (the opening press still held, the pointer came in) or
// `released` (the opening press was let go).
namespace track_mode {
inline constexpr uint32_t ordinary = 0;
inline constexpr uint32_t released = 1;
inline constexpr uint32_t pressed = 2;
inline constexpr uint32_t opened = 3;
inline constexpr uint32_t sliding = 4;
} // namespace track_mode

struct listbox_item_t {
    listbox_item_t() = default;
    listbox_item_t(const qel::wstring_t& text);
    listbox_item_t(const listbox_item_t&) = default;
    listbox_item_t(listbox_item_t&&) = default;
    listbox_item_t& operator=(const listbox_item_t&) = default;
    listbox_item_t& operator=(listbox_item_t&&) = default;
    ~listbox_item_t();

    qel::wstring_t text;
    // `text` lower-cased: sorting and searching compare keys only.
    qel::wstring_t key;
    // Bit 0: selected.
    uint32_t flags = 0;
    uint32_t data = 0;
};

class listbox_data_t : public wnd_t::extra_t {
public:
    std::vector<listbox_item_t> items;
    int32_t top_index = 0;
    // Bit 0 disabled, bit 2 focused.
    uint32_t state_flags = 0;
    uint32_t track_mode = track_mode::ordinary;
    uint8_t timer_armed = 0;

    // The highest selected index, -1 for none.
    int32_t current_selection() const;
};

namespace listbox_state {
inline constexpr uint32_t disabled = 1;
inline constexpr uint32_t focus = 4;
} // namespace listbox_state

// Where a new key goes in a list kept sorted: before the first key that
// compares greater (ordinal on UTF-16 units, a prefix before what it
// prefixes), so that equal keys keep the order they came in.
template <class Item>
size_t sorted_insert_index(const std::vector<Item>& items, std::u16string_view key) {
    for (size_t i = 0; i < items.size(); ++i)
        if (std::u16string_view(items[i].key) > key) return i;
    return items.size();
}

// The search of LB_FINDSTRING (prefix) and LB_FINDSTRINGEXACT (whole key):
// from the item after `start` round to `start` itself, every item once; an
// unsigned `start` of -1 (or the last index) begins at item 0. `key` is
// already lower-cased. The index, or -1.
template <class Item>
int32_t find_item(const std::vector<Item>& items, uint32_t start, std::u16string_view key, bool exact) {
    const uint32_t count = uint32_t(items.size());
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = (start + 1 + k) % count;
        const std::u16string_view item_key(items[index].key);
        if (exact ? item_key == key : item_key.starts_with(key)) return int32_t(index);
    }
    return -1;
}

// The font a list or combo box lays itself out with: its WM_SETFONT font
// when that names one, else the stock SYSTEM_FONT.
live_handle_t<font_t> listbox_window_font(windows_process_t& process, const wnd_t& window);
// The height of one item in that font. A font-less machine (no stock
// objects) still gets a usable height, so that rows never divide by zero.
int32_t listbox_item_height(const font_t* font);

// The figures the vertical scroll bar is given: shown when not every item
// fits; the range 0 to count - visible (0 when all fit); one page of
// `visible` rows.
struct listbox_bar_t {
    bool needed = false;
    int32_t max = 0;
    int32_t page = 0;
};
listbox_bar_t listbox_vertical_bar(int32_t count, int32_t visible);

// How the items are drawn: the client width and height, the item height,
// whether the list box has the focus, whether the display has more than 8
// bits per pixel, whether focus rectangles are hidden.
struct listbox_paint_t {
    int32_t width = 0;
    int32_t height = 0;
    int32_t item_height = 16;
    bool focus = false;
    bool deep = true;
    bool hide_focus = false;
};
// Draws the items from `top_index` down to the client bottom, in the DC's
// current font and colours (the background already filled).
void paint_listbox_items(dc_t& dc, const listbox_data_t& data, const listbox_paint_t& how);

} // namespace windows
