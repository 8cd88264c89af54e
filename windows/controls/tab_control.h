// The "SysTabControl32" control's data and the layout of its one row of
// tabs, apart from the window so that the measuring can be checked alone.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/string.h"
#include "windows/controls/control_framework.h"

namespace windows {

class font_t;

struct tab_item_t {
    qel::wstring_t text;
    // In client coordinates, as the last layout step placed it.
    rect_t rect{0, 0, 0, 0};
    // TCITEM's lParam and iImage, kept for guests that set them; there is no
    // image list and no message that reads an item back.
    uint32_t lparam = 0;
    int32_t image = 0;
};

namespace tab_state {
inline constexpr uint32_t disabled = 1;
inline constexpr uint32_t focus = 4;
} // namespace tab_state

class tab_data_t : public wnd_t::extra_t {
public:
    uint32_t state_flags = 0;
    // The selected tab, -1 for none.
    int32_t cur_sel = -1;
    int32_t min_tab_width = 45;
    std::vector<tab_item_t> items;
};

// The height of the font's cells (tmHeight); a machine without stock
// objects, and so without any font, still gets a usable strip.
int32_t tab_font_height(const font_t* font);

// Places the tabs left to right from x 2, each its text's width in `font`
// plus 12 but at least `min_width` wide, from y 2 to the font height + 6.
// They are never wrapped: a row wider than the control runs off its right
// edge. Positions stop at the largest 32-bit value rather than wrap round.
void layout_tabs(std::vector<tab_item_t>& items, const font_t* font, int32_t min_width);

} // namespace windows
