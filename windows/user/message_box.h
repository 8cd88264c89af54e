// The geometry of the built-in message box, worked out from its text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace windows {

class font_t;

struct message_box_layout_t {
    struct box_t {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    int32_t client_width = 0;
    int32_t client_height = 0;
    // Whether the box shows an icon: only with an MB_ICON value. Without
    // one the text starts at the left margin.
    bool icon = true;
    // In client coordinates.
    box_t text;
    uint32_t buttons = 0;
    std::array<box_t, 3> button{};
    // The frame's width on each side: 16-bit Windows draws it thinner.
    int32_t frame = 3;
};

// The text is laid out in `font` up to 520 pixels wide; `type` chooses the
// button row (MB_OK ... in its low three bits) and the icon (bits 4 to 7).
message_box_layout_t layout_message_box(const font_t& font, std::u16string_view text, uint32_t type,
                                        bool sixteen_bit);

} // namespace windows
