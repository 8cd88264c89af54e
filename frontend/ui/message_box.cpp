/*
 * Lays out the message box. set_title and set_message store a text and re-run layout. layout sizes
 * the box from the title, the message and the run of visible buttons, then rewraps the message to
 * the chosen width and stacks the title bar, the message and the button row from the top down.
 * Only buttons shown without a gap from button 0 upward count.
 */
#include "frontend/ui/message_box.h"

#include <algorithm>

namespace {

constexpr int32_t margin = 24;        // around the message, between buttons, below them
constexpr int32_t button_gap = 36;    // from the message down to the buttons
constexpr int32_t button_padding = 104; // added to the widest button label

} // namespace

ui_messagebox_t::ui_messagebox_t() {
    width = 100;
    height = 100;
    color = 0;
    title.background = 0xFF4040FF;
    title.color = 0xFFFFFFFF;
    make_ui_panel(panel);
    // Starts with no button shown, so the first layout sizes the box for its texts alone.
    for (ui_button_t& button : buttons)
        change_child(button, &ui_element_t::visible, false);
    layout();
}

void ui_messagebox_t::set_text(ui_text_element_t& part, const char* text, int32_t fit) {
    // A null text counts as empty, so a null title removes the title bar just as an empty string
    // does.
    const qel::string_t wanted = text ? text : "";
    if (wanted == part.text) return;
    part.fit = fit;
    // The message is first measured at the widest allowed wrap; layout then narrows wrap_width to
    // the width it picks and measures again.
    part.wrap_width = max_width;
    part.layout_pending = true;
    part.dirty = true;
    part.set_text(wanted);
    layout();
}

void ui_messagebox_t::set_title(const char* text) { set_text(title, text, ui_text_element_t::fit_ellipsis); }

void ui_messagebox_t::set_message(const char* text) { set_text(message, text, ui_text_element_t::fit_balanced); }

void ui_messagebox_t::layout() {
    const bool has_title = !title.text.empty();
    const auto [title_width, title_text_height] = title.measure();
    const int32_t title_height = has_title ? title_text_height + margin : 0;
    const int32_t message_width = message.measure().first;

    // Buttons 1 and 2 count only behind a visible button 0 and button 1.
    int32_t shown = 0;
    while (shown < 3 && buttons[shown].visible)
        shown++;
    int32_t button_width = 0;
    for (int32_t n = 0; n < shown; n++)
        button_width = std::max(button_width, buttons[n].label.measure().first + button_padding);
    for (int32_t n = 0; n < shown; n++)
        buttons[n].set_size(button_width, buttons[n].height);
    // Two 150-wide buttons give 150 + 24 + 150 = 324.
    const int32_t group_width = shown ? (button_width + margin) * shown - margin : 0;

    // std::max(min_width, max_width) keeps the upper bound at or above the lower one, as
    // std::clamp requires.
    width = std::clamp(std::max({has_title ? title_width : 0, message_width, group_width}) + 2 * margin,
                       min_width, std::max(min_width, max_width));

    message.wrap_width = width - 2 * margin;
    message.layout_pending = true;
    message.dirty = true;
    const auto [wrapped_width, wrapped_height] = message.measure();

    height = title_height + 2 * margin + wrapped_height;
    if (shown) height += button_gap + buttons[0].height;

    // Without a title bar the panel falls off toward all four edges.
    const uint8_t flags = has_title ? ui_gradient_element_t::flat_top : 0;
    if (panel.edge_flags != flags) {
        panel.edge_flags = flags;
        panel.dirty = true;
    }
    panel.x = 0;
    panel.y = 0;
    panel.set_size(width, height);

    change_child(title, &ui_element_t::visible, has_title);
    if (has_title) {
        title.x = 0;
        title.y = 0;
        title.set_size(width, title_height);
    }

    message.x = width / 2 - wrapped_width / 2;
    message.y = title_height + margin;
    message.set_size(wrapped_width, wrapped_height);

    if (shown) {
        const int32_t row = message.y + wrapped_height + button_gap;
        int32_t span = margin * (shown - 1);
        for (int32_t n = 0; n < shown; n++)
            span += buttons[n].width;
        for (int32_t n = 0; n < shown; n++) {
            // Button 0 ends at the right end of a group centred on the box, and each later button
            // sits one margin to the left of the one before. Width 400 with two 150-wide buttons
            // gives span 324, so button 0 goes to x 212 and button 1 to x 38.
            buttons[n].x = n == 0 ? width / 2 + span / 2 - buttons[0].width
                                  : buttons[n - 1].x - buttons[n].width - margin;
            buttons[n].y = row;
        }
    }

    dirty = true;
    // children is rebuilt on every layout, and the hidden buttons stay in it with visible cleared.
    children = {&panel, &title, &message, &buttons[0], &buttons[1], &buttons[2]};
}
