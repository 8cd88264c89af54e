// The box the host shows for questions, warnings and errors: an optional
// title bar, a message in balanced lines and up to three buttons, the first
// (the default answer) rightmost, over a gradient panel. The box sizes itself
// to its texts within `min_width` and `max_width`.
#pragma once

#include <cstdint>

#include "frontend/ui/button.h"
#include "frontend/ui/element.h"
#include "frontend/ui/fill_element.h"
#include "frontend/ui/text_element.h"

class ui_messagebox_t : public ui_compositor_t {
public:
    // The ids the buttons report; the host maps them to answer 0, 1, 2.
    static constexpr int32_t first_button_id = int32_t(0xFF000000u);

    // Made with every button hidden: the host labels and shows the ones its
    // question needs.
    ui_messagebox_t();

    void layout() override;
    // Both do nothing when given the text already shown. An empty title
    // removes the title bar.
    void set_title(const char* text);
    void set_message(const char* text);

    int32_t min_width = 384;
    int32_t max_width = 1024;
    ui_text_element_t title;
    ui_text_element_t message;
    ui_button_t buttons[3] = {ui_button_t(first_button_id), ui_button_t(first_button_id + 1),
                              ui_button_t(first_button_id + 2)};
    ui_gradient_element_t panel;

private:
    void set_text(ui_text_element_t& part, const char* text, int32_t fit);
};
