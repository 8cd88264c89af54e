/*
 * Buttons and tabs share a single label child. Each layout picks the background, border and text
 * colours from the disabled, highlighted, selected and active states, and apply_look sizes the
 * label to the control and marks both for redraw.
 */
#include "frontend/ui/button.h"

namespace {

constexpr uint32_t dark_blue = 0xFF000040;
constexpr uint32_t selected_blue = 0xFF20207F;
constexpr uint32_t bright_blue = 0xFF4040FF;
constexpr uint32_t faint_blue = 0xFF101060;

} // namespace

// --- ui_labelled_control_t ---------------------------------------------------------

ui_labelled_control_t::ui_labelled_control_t(int32_t command, bool top_corners_only) {
    id = command;
    width = 100;
    height = 64;
    color = 0;
    label.fit = ui_text_element_t::fit_ellipsis;
    label.wrap_width = 1280;
    label.border_width = 4;
    label.corner_radius = 16;
    label.top_corners_only = top_corners_only;
    label.width = width;
    label.height = height;
}

void ui_labelled_control_t::set_label(const char* text) {
    label.set_text(text ? text : "");
    layout();
}

void ui_labelled_control_t::apply_look(uint32_t background, uint32_t border, uint32_t text) {
    label.dirty = true;
    label.background = background;
    label.border_color = border;
    label.color = text;
    label.set_size(width, height);
    dirty = true;
    // The child list is rebuilt at every layout, so it always holds exactly the label.
    children = {&label};
}

uint32_t ui_labelled_control_t::text_color() const {
    // Disabled wins over highlighted: grey, then yellow, then white.
    return disabled ? 0xFF404040 : highlighted ? 0xFFFFFF00 : 0xFFFFFFFF;
}

// --- Buttons and tabs ----------------------------------------------------------------

ui_button_t::ui_button_t(int32_t command) : ui_labelled_control_t(command, false) { layout(); }

void ui_button_t::layout() {
    // Selection changes only the background. The border turns yellow when the button is
    // highlighted, unless it is disabled.
    apply_look(selected ? selected_blue : dark_blue, disabled ? dark_blue : highlighted ? 0xFFFFFF00 : bright_blue,
               text_color());
}

ui_tab_t::ui_tab_t(int32_t command) : ui_labelled_control_t(command, true) { layout(); }

void ui_tab_t::layout() {
    label.x = 0;
    // An inactive tab's label is drawn 4 lower; only its top corners are rounded.
    label.y = active ? 0 : 4;
    // An inactive tab that is not selected has background 0.
    apply_look(active ? bright_blue : selected ? selected_blue : 0,
               disabled ? dark_blue : selected ? selected_blue : active ? bright_blue : faint_blue, text_color());
}
