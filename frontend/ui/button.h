// Rounded buttons (the front end's pages, message boxes) and the tabs of the
// front end's tab bars. Both are a label with a background and a border whose
// colours follow the flags: `highlighted` from the pointer, `selected` from
// the keyboard, `disabled` and a tab's `active` from the owner.
#pragma once

#include <cstdint>

#include "frontend/ui/element.h"
#include "frontend/ui/text_element.h"

// What buttons and tabs share: one line of text, cut with an ellipsis,
// centred in a border with rounded corners that covers the whole control.
class ui_labelled_control_t : public ui_compositor_t {
public:
    void set_label(const char* text);

    ui_text_element_t label;

protected:
    ui_labelled_control_t(int32_t command, bool top_corners_only);
    // Colours the label and gives it the control's size.
    void apply_look(uint32_t background, uint32_t border, uint32_t text);
    // Grey when disabled, yellow under the pointer, else white.
    uint32_t text_color() const;
};

class ui_button_t : public ui_labelled_control_t {
public:
    explicit ui_button_t(int32_t command);
    void layout() override;
};

class ui_tab_t : public ui_labelled_control_t {
public:
    explicit ui_tab_t(int32_t command);
    // An inactive tab's caption sits 4 pixels lower, under the active one.
    void layout() override;

    bool active = false; // the tab whose page is shown
};
