#include "frontend/ui/button.h"

namespace {

constexpr uint32_t dark_blue = 0xFF000040;
constexpr uint32_t selected_blue = 0xFF20207F;
constexpr uint32_t bright_blue = 0xFF4040FF;
constexpr uint32_t yellow = 0xFFFFFF00;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t grey = 0xFF404040;

// The label of both: one line cut with an ellipsis, centred, inside a
// 4-pixel border with 16-pixel corners, covering the whole control.
void make_label(ui_text_element_t& label, int32_t width, int32_t height) {
    label.fit = ui_text_element_t::fit_ellipsis;
    label.wrap_width = 1280;
    label.border_width = 4;
    label.corner_radius = 16;
    label.width = width;
    label.height = height;
}

uint32_t text_color_of(const ui_element_t& control) {
    return control.disabled ? grey : control.highlighted ? yellow : white;
}

} // namespace

// --- ui_button_t -------------------------------------------------------------------

ui_button_t::ui_button_t(int32_t command) {
    id = command;
    width = 100;
    height = 64;
    color = 0;
    make_label(label, width, height);
    layout();
}

void ui_button_t::layout() {
    label.dirty = true;
    label.background = selected ? selected_blue : dark_blue;
    label.border_color = disabled ? dark_blue : highlighted ? yellow : bright_blue;
    label.color = text_color_of(*this);
    label.set_size(width, height);
    dirty = true;
    children = {&label};
}

void ui_button_t::set_label(const char* text) {
    label.set_text(text ? text : "");
    layout();
}

// --- ui_tab_t ----------------------------------------------------------------------

ui_tab_t::ui_tab_t(int32_t command) {
    id = command;
    width = 100;
    height = 64;
    color = 0;
    make_label(label, width, height);
    label.top_corners_only = true;
    layout();
}

void ui_tab_t::layout() {
    label.dirty = true;
    label.background = active ? bright_blue : selected ? selected_blue : 0;
    label.border_color = disabled ? dark_blue : selected ? selected_blue : active ? bright_blue : 0xFF101060;
    label.color = text_color_of(*this);
    label.x = 0;
    label.y = active ? 0 : 4;
    label.set_size(width, height);
    dirty = true;
    children = {&label};
}

void ui_tab_t::set_label(const char* text) {
    label.set_text(text ? text : "");
    layout();
}
