// The plain leaves of the overlay: a solid rectangle (highlight bars,
// separators, progress bars) and the soft-edged panel behind menus and
// message boxes.
#pragma once

#include <cstdint>

#include "frontend/ui/element.h"

// A rectangle of `color`, drawn by whoever composes it (kind 1): it has no
// texture of its own.
class ui_fill_element_t : public ui_element_t {
public:
    explicit ui_fill_element_t(uint32_t fill_color = 0xFFFFFFFF) {
        kind = 1;
        color = fill_color;
    }
    // Nothing to draw; reports a change once.
    bool render() override;
};

// A 256 x 256 panel that the host stretches over the element: `inner_color`
// over a flat middle, turning to `outer_color` only near the edges (the
// distance is taken to the fourth power, a superellipse). Each flag keeps its
// half of the panel flat up to that edge.
class ui_gradient_element_t : public ui_element_t {
public:
    static constexpr uint8_t flat_top = 1;
    static constexpr uint8_t flat_left = 2;
    static constexpr uint8_t flat_right = 4;
    static constexpr uint8_t flat_bottom = 8;
    static constexpr int32_t texture_size = 256;

    bool render() override;

    uint8_t edge_flags = 0;
    uint32_t inner_color = 0;
    uint32_t outer_color = 0;
};

// The panel of the menus and message boxes: dark blue, flat toward the top.
inline void make_ui_panel(ui_gradient_element_t& panel) {
    panel.edge_flags = ui_gradient_element_t::flat_top;
    panel.inner_color = 0xFF000040;
    panel.outer_color = 0xFF101060;
}
