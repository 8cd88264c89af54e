/*
 * Lays out vertical menus. Each item is a small container holding a highlight bar, a label and an
 * optional value such as a check box, and it picks its height and child positions by kind:
 * separator, title or normal. The menu measures its visible items to size itself and hands every
 * item the shared value column. It then stacks the items over a gradient panel. Each add function
 * appends an item and lays the menu out again.
 */
#include "frontend/ui/menu.h"

#include <algorithm>

// --- ui_menu_item_t ----------------------------------------------------------------

ui_menu_item_t::ui_menu_item_t() {
    // Colour 0 is transparent, so the item's own background never covers the panel.
    width = initial_width;
    height = 100;
    color = 0;
    change_child(value, &ui_element_t::visible, false);
    change_child(highlight, &ui_element_t::visible, false);
}

std::unique_ptr<ui_menu_item_t> make_ui_menu_item() {
    auto item = std::make_unique<ui_menu_item_t>();
    // The child list is built by layout, not by the constructor, so a new item is laid out once
    // before use.
    item->layout();
    return item;
}

void ui_menu_item_t::set_label(const char* new_label) {
    label.set_text(new_label ? new_label : "");
    layout();
}

void ui_menu_item_t::set_value(const char* new_value) {
    value.set_text(new_value ? new_value : "");
    layout();
}

void ui_menu_item_t::layout() {
    if (is_separator)
        layout_separator();
    else if (is_title)
        layout_title();
    else
        layout_normal();
    dirty = true;
    // The list is rebuilt every time so that the highlight bar is drawn under the label and value.
    children = {&highlight, &label, &value};
}

void ui_menu_item_t::layout_separator() {
    height = separator_height;
    change_child(label, &ui_element_t::visible, false);
    change_child(value, &ui_element_t::visible, false);
    change_child(highlight, &ui_element_t::visible, visible);
    change_child(highlight, &ui_element_t::color, separator_color);
    highlight.x = 0;
    highlight.y = height / 2 - 2;
    highlight.set_size(width, 4);
}

void ui_menu_item_t::layout_title() {
    height = label.height + 30;
    // Colours are stored directly rather than through change_child, which is why the label is
    // marked dirty by hand.
    label.dirty = true;
    label.color = text_color;
    change_child(highlight, &ui_element_t::color, title_color);
    change_child(highlight, &ui_element_t::visible, visible);
    change_child(label, &ui_element_t::visible, visible);
    change_child(value, &ui_element_t::visible, false);
    highlight.x = 0;
    highlight.y = 0;
    // The bar leaves 6 pixels of panel below it.
    highlight.set_size(width, height - 6);
    label.x = width / 2 - label.width / 2;
    label.y = 12;
}

void ui_menu_item_t::layout_normal() {
    const bool has_value = !value.text.empty();
    const int32_t h = has_value ? std::max(label.height, value.height) : label.height;
    height = h + 12;
    // The text takes the highlight colour under the pointer, while the bar shows only for the
    // keyboard selection.
    const uint32_t shade = highlighted ? highlighted_text_color : text_color;
    label.dirty = true;
    value.dirty = true;
    label.color = shade;
    value.color = shade;
    change_child(highlight, &ui_element_t::color, selection_color);
    change_child(highlight, &ui_element_t::visible, visible && selected);
    change_child(label, &ui_element_t::visible, visible);
    change_child(value, &ui_element_t::visible, visible && has_value);
    highlight.x = 0;
    highlight.y = 0;
    highlight.set_size(width, height);
    // With a value column the value ends 5 pixels right of value_x and the label starts
    // value_margin after value_x: value_x 60 with a value 40 wide puts the value at 25-64.
    if (value_x != 0 && has_value) {
        label.x = value_x + value_margin;
        label.y = height / 2 - label.height / 2;
        value.x = value_x - value.width + 5;
        value.y = height / 2 - value.height / 2;
    } else {
        label.x = width / 2 - label.width / 2;
        label.y = height / 2 - label.height / 2;
    }
}

// --- ui_menu_t ---------------------------------------------------------------------

ui_menu_t::ui_menu_t() {
    width = max_width;
    height = 100;
    color = 0;
    make_ui_panel(panel);
}

void ui_menu_t::layout() {
    int32_t widest_label = 0, widest_value = 0, rows = bottom_margin;
    for (const auto& item : items) {
        if (!item->visible) continue;
        widest_label = std::max(widest_label, item->label.width + label_extra);
        if (!item->value.text.empty()) widest_value = std::max(widest_value, item->value.width);
        rows += item->height;
    }
    const int32_t column = widest_value != 0 ? widest_value + value_gap : 0;
    // Width and height are capped; rows past max_height are still stacked but fall outside the
    // menu's texture when it is composited.
    width = std::min(column + widest_label, max_width);
    height = std::min(rows, max_height);

    int32_t y_next = 0;
    children.clear();
    // The panel goes first so that it lies under every item; hidden items stay out of the list, so
    // they are neither drawn nor searched.
    children.push_back(&panel);
    for (const auto& item : items) {
        if (!item->visible) continue;
        const int32_t row_height = item->height;
        item->set_size(width, item->height);
        // set_size lays the item out only when its width changes, so a changed value column needs
        // the explicit layout below.
        if (item->value_x != column) {
            item->value_x = column;
            item->dirty = true;
            item->layout();
        }
        item->x = 0;
        item->y = y_next;
        y_next += row_height;
        children.push_back(item.get());
    }
    panel.x = 0;
    panel.y = 0;
    panel.set_size(width, height);
    dirty = true;
}

ui_menu_item_t* ui_menu_t::append(const char* label) {
    items.push_back(make_ui_menu_item());
    ui_menu_item_t* item = items.back().get();
    item->set_label(label);
    return item;
}

ui_menu_item_t* ui_menu_t::add_item(const char* label, int32_t command) {
    ui_menu_item_t* item = append(label);
    item->id = command;
    layout();
    return item;
}

ui_menu_item_t* ui_menu_t::add_title(const char* label) {
    ui_menu_item_t* item = add_item(label, no_id);
    // The kind is set after add_item, so the item and then the menu are laid out again with the
    // title's height.
    item->is_title = true;
    item->layout();
    layout();
    return item;
}

ui_menu_item_t* ui_menu_t::add_separator() {
    ui_menu_item_t* item = add_item("", no_id);
    item->is_separator = true;
    item->layout();
    layout();
    return item;
}

ui_menu_item_t* ui_menu_t::add_check_item(const char* label, int32_t command, bool ticked) {
    ui_menu_item_t* item = add_item(label, command);
    item->set_value(ticked ? ticked_box : empty_box);
    layout();
    return item;
}

ui_menu_item_t* ui_menu_t::add_radio_item(const char* label, int32_t command, bool on) {
    ui_menu_item_t* item = add_item(label, command);
    item->set_value(on ? radio_on : radio_off);
    layout();
    return item;
}

void ui_menu_t::set_item_visible(int32_t command, bool show) {
    // Titles and separators share -1, so it never names an item; only the first item with the id
    // changes.
    if (command == no_id) return;
    for (const auto& item : items) {
        if (item->id != command) continue;
        change_child(*item, &ui_element_t::visible, show);
        layout();
        return;
    }
}

int32_t ui_menu_t::move_selection(int32_t from, int32_t step, bool wrap) const {
    const int32_t count = int32_t(items.size());
    auto selectable = [&](int32_t n) {
        const ui_menu_item_t& item = *items[size_t(n)];
        return item.visible && !item.disabled && !item.is_title && !item.is_separator;
    };
    // Only the sign of step gives the direction; its size is the number of moves.
    const int32_t dir = step < 0 ? -1 : 1;
    // The first selectable row met walking from `start` in the direction.
    auto scan = [&](int32_t start) {
        for (int32_t n = start; n >= 0 && n < count; n += dir)
            if (selectable(n)) return n;
        return -1;
    };
    const int32_t first_end = dir > 0 ? 0 : count - 1; // where a walk in `dir` begins
    const int32_t last_end = dir > 0 ? count - 1 : 0;

    int32_t cur = -1;
    if (from != no_id)
        for (int32_t n = 0; n < count && cur < 0; n++)
            if (items[size_t(n)]->id == from) cur = n;
    // An unknown or -1 start begins at the first selectable row in the direction: a step of 1 from
    // nowhere lands on the first such row, -1 on the last.
    if (cur < 0) {
        cur = scan(first_end);
        // Reaching the first row counts as a move; a step of 0 still ends
        // there rather than counting past zero.
        if (step != 0) step -= dir;
    }
    // Without any selectable row there is nothing to move among.
    while (step != 0 && cur >= 0) {
        const int32_t next = scan(cur + dir);
        step -= dir;
        if (next >= 0) {
            cur = next;
            continue;
        }
        // With items A, a title, B and C, a step of 1 from C finds nothing; with wrap the
        // selection goes to A, and each wrap uses up one step.
        if (!wrap) {
            // The selectable row nearest the end that was passed.
            for (int32_t n = last_end; n >= 0 && n < count; n -= dir)
                if (selectable(n)) return items[size_t(n)]->id;
            return no_id;
        }
        cur = scan(first_end);
    }
    return cur >= 0 && cur < count ? items[size_t(cur)]->id : no_id;
}
