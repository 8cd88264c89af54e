// The "SysListView32" control's data: items with their sub-item texts and
// sort keys, the columns, the image lists it shows, and the geometry of
// its report layout, which painting and hit testing share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qel/string.h"
#include "windows/controls/control_framework.h"
#include "windows/core/win_constants/controls.h"
#include "windows/user/image_list.h"

namespace windows {

class windows_process_t;

struct listview_item_t {
    // The guest's LVITEM image, 15 dwords; pointers in it are kept, never
    // followed.
    std::array<uint32_t, 15> lvitem{};
    // The label lower-cased: sorting compares keys only.
    qel::wstring_t sort_key;
    // Width of the label's text cell at the last paint; hit tests use it.
    int32_t label_width = 0;
    // One text per sub-item; [0] is the label. Never empty.
    std::vector<qel::wstring_t> texts;

    uint32_t state() const { return lvitem[3]; }
    int32_t image() const { return int32_t(lvitem[7]); }
    uint32_t param() const { return lvitem[8]; }
};

struct listview_column_t {
    // The guest's LVCOLUMN image, 11 dwords: only fmt & 3 and cx count.
    std::array<uint32_t, 11> lvcolumn{};
    qel::wstring_t text;

    uint32_t align() const { return lvcolumn[1] & 3; }
    int32_t width() const { return int32_t(lvcolumn[2]); }
};

class listview_data_t : public wnd_t::extra_t {
public:
    std::vector<listview_column_t> columns;
    std::vector<listview_item_t> items;
    // Set while LVM_DELETEALLITEMS removes items one by one: no repaint.
    uint8_t deleting_all = 0;
    int32_t top_index = 0;
    // Bit 0 disabled, bit 2 focused.
    uint32_t state_flags = 0;
    uint32_t extended_style = 0;
    uint32_t background_colour = 0xFFFFFFFF;
    // LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE, LVSIL_GROUPHEADER.
    std::array<live_handle_t<imagelist_t>, 4> image_lists;

    // The row height: the font's, or the small images' height + 1 when
    // that is more.
    int32_t item_height(windows_process_t& process, const wnd_t& window) const;
    // Whole rows below the header.
    int32_t rows_per_page(windows_process_t& process, const wnd_t& window) const;
};

namespace listview_state {
inline constexpr uint32_t disabled = 1;
inline constexpr uint32_t focus = 4;
} // namespace listview_state

// 0 without a header; the font height + 4, + 1 more with the sort header's
// line.
int32_t listview_header_height(windows_process_t& process, const wnd_t& window);

// Where a new key goes among the items: ascending before the first key
// greater or equal (so equal keys keep the newest first), descending
// before the first key smaller.
size_t listview_sorted_position(const std::vector<listview_item_t>& items, std::u16string_view key,
                                bool descending, size_t skip = SIZE_MAX);

} // namespace windows
