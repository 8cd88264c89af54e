// The "ComboBox" control's data. Every combo box is a drop-down list: a
// sunken field with the current item and an arrow button, and a "ComboLBox"
// window that slides open below it holding an ordinary list box filled from
// the combo box's own copy of the items.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/string.h"
#include "windows/controls/control_framework.h"

namespace windows {

struct combobox_item_t {
    combobox_item_t() = default;
    combobox_item_t(const qel::wstring_t& text);
    combobox_item_t(const combobox_item_t&) = default;
    combobox_item_t(combobox_item_t&&) = default;
    combobox_item_t& operator=(const combobox_item_t&) = default;
    combobox_item_t& operator=(combobox_item_t&&) = default;
    ~combobox_item_t();

    qel::wstring_t text;
    // `text` lower-cased, for sorting and searching.
    qel::wstring_t key;
    uint32_t data = 0;
};

class combobox_data_t : public wnd_t::extra_t {
public:
    // Drops the drop-down reference without destroying the window: a
    // drop-down left open outlives its combo box and must notice that by
    // itself (see __ComboLboxWndProc).
    ~combobox_data_t() override;

    std::vector<combobox_item_t> items;
    int32_t cur_sel = -1;
    // Bit 0 disabled, bit 2 focused.
    uint32_t state_flags = 0;
    // The window height of the last WM_NCCALCSIZE.
    int32_t dropped_height = 0;
    // GetTickCount when the drop-down was made, 0 once it has slid open;
    // the arrow button is drawn pressed meanwhile.
    uint32_t drop_start_tick = 0;
    // The drop-down's screen rectangle when it was made.
    rect_t drop_rect{};
    live_handle_t<wnd_t> dropdown;
    // Set while CB_SHOWDROPDOWN makes the drop-down (its WM_NCCREATE may
    // then take this combo box as its own) and while it destroys it (the
    // list's last notifications then reach a drop-down that is no longer
    // `dropdown`, and must not make it hide itself as an orphan).
    uint8_t opening = 0;
    uint8_t closing = 0;
};

namespace combobox_state {
inline constexpr uint32_t disabled = 1;
inline constexpr uint32_t focus = 4;
} // namespace combobox_state

// The height of the drop-down as it opens: `extra` is the height the combo
// box was made with beyond its own (48 when that is below 49), rounded up
// to whole items plus the 2-pixel border unless `no_integral_height`, then
// limited to all `count` items when there are any.
int32_t combobox_drop_height(int32_t dropped_height, int32_t window_height, int32_t item_height,
                             int32_t count, bool no_integral_height);

} // namespace windows
