// Rounded buttons (the front end's pages, message boxes) and the tabs of the
// front end's tab bars. Both are a label with a background and a border whose
// colours follow the flags: `highlighted` from the pointer, `selected` from
// the keyboard, `disabled` and a tab's `active` from the owner.
#pragma once

#include <cstdint>

#include "frontend/ui/element.h"
#include "frontend/ui/text_element.h"

class ui_button_t : public ui_compositor_t {
public:
    explicit ui_button_t(int32_t command);

    void layout() override;
    void set_label(const char* text);

    ui_text_element_t label;
};

class ui_tab_t : public ui_compositor_t {
public:
    explicit ui_tab_t(int32_t command);

    // An inactive tab's caption sits 4 pixels lower, under the active one.
    void layout() override;
    void set_label(const char* text);

    ui_text_element_t label;
    bool active = false; // the tab whose page is shown
};
