// The overlay's menus: a vertical list of rows over a gradient panel, with
// title bars, separator lines and an optional value column left of the labels
// (check boxes, radio rings, gauges, current settings). The host builds one
// when a menu opens, selects a row with select_id and moves the keyboard
// selection with move_selection.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/ui/element.h"
#include "frontend/ui/fill_element.h"
#include "frontend/ui/text_element.h"

class ui_menu_item_t : public ui_compositor_t {
public:
    static constexpr int32_t initial_width = 1152;
    static constexpr uint32_t text_color = 0xFFFFFFFF;
    static constexpr uint32_t highlighted_text_color = 0xFFFFFF00;
    static constexpr uint32_t selection_color = 0xFF20207F;
    static constexpr uint32_t title_color = 0xFF4040FF;
    static constexpr uint32_t separator_color = 0xFF181860;
    static constexpr int32_t value_margin = 24; // value column's right part to the label
    static constexpr int32_t separator_height = 16;

    ui_menu_item_t();

    // Rebuilds colours, geometry and `children` for the row's style.
    void layout() override;
    void set_label(const char* new_label);
    // Null clears the value.
    void set_value(const char* new_value);

    int32_t value_x = 0; // right part of the value column; 0 = no column
    bool is_title = false;
    bool is_separator = false;
    ui_text_element_t label;
    ui_text_element_t value;
    ui_fill_element_t highlight{selection_color};

private:
    void layout_separator();
    void layout_title();
    void layout_normal();
};

std::unique_ptr<ui_menu_item_t> make_ui_menu_item();

class ui_menu_t : public ui_compositor_t {
public:
    static constexpr int32_t max_width = 1152;
    static constexpr int32_t max_height = 960;
    static constexpr int32_t label_extra = 48;  // width added to every label
    static constexpr int32_t value_gap = 19;    // between value column and label
    static constexpr int32_t bottom_margin = 4;

    // U+2611, U+2610 and the private rings U+E001 (with dot), U+E000.
    static constexpr const char* ticked_box = "\xE2\x98\x91";
    static constexpr const char* empty_box = "\xE2\x98\x90";
    static constexpr const char* radio_on = "\xEE\x80\x81";
    static constexpr const char* radio_off = "\xEE\x80\x80";

    ui_menu_t();

    // Sizes the menu to its visible rows and stacks them; rows past the
    // height limit lie below the bottom and are clipped (no scrolling).
    void layout() override;

    // The builders return the new row, which the menu keeps owning.
    ui_menu_item_t* add_item(const char* label, int32_t command);
    ui_menu_item_t* add_title(const char* label);
    ui_menu_item_t* add_separator();
    ui_menu_item_t* add_check_item(const char* label, int32_t command, bool ticked);
    ui_menu_item_t* add_radio_item(const char* label, int32_t command, bool on);
    // Shows or hides the first row with that command; -1 and unknown ids
    // change nothing.
    void set_item_visible(int32_t command, bool show);
    // The id of the row the keyboard selection reaches from row `from` after
    // `step` moves over the selectable rows (visible, enabled, neither title
    // nor separator); -1 when there is none. With `wrap` passing an end goes
    // on at the other; without, the walk stops at the last row of that end.
    int32_t move_selection(int32_t from, int32_t step, bool wrap) const;

    std::vector<std::unique_ptr<ui_menu_item_t>> items; // display order
    ui_gradient_element_t panel;

private:
    ui_menu_item_t* append(const char* label);
};
