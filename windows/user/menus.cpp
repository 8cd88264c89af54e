// The menu object: item texts and widths, layout, searching the tree by
// command id, and destruction. Walks down popup items re-resolve each
// submenu handle, pass over values that name no menu, and never enter a
// menu already on their path, so a guest's odd submenu values cannot make
// them loop.
#include "windows/user/menu.h"

#include <algorithm>

#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/frame.h"

namespace windows {

namespace {

// The first tab in an item's text separates its label from its accelerator text.
constexpr char16_t tab = u'\t';

// Handles match on their low 16 bits only, so 0x00010005 and 0x00020005 count as the same menu.
bool on_path(const std::vector<uint32_t>& path, uint32_t handle) {
    for (uint32_t h : path)
        if ((h & 0xFFFF) == (handle & 0xFFFF)) return true;
    return false;
}

// Searches depth-first in item order. A popup's submenu is searched fully before the items after
// it, so the first match in that order wins. path.back() is the menu being scanned, and found
// receives that menu's handle and the item's index. A popup item's own id is never matched.
bool find_in(const handle_table_t& table, const menu_t& menu, uint32_t id, std::vector<uint32_t>& path,
             std::pair<uint32_t, uint32_t>& found) {
    for (uint32_t i = 0; i < menu.items.size(); ++i) {
        const menu_item_t& item = menu.items[i];
        if (item.flags & mf_popup) {
            const menu_t* sub = submenu_of(table, item);
            // A submenu is skipped when its id names no menu, when max_menu_depth is reached, or
            // when it is already on the path; the last case ends any cycle.
            if (!sub || path.size() >= max_menu_depth || on_path(path, item.id)) continue;
            path.push_back(item.id);
            const bool hit = find_in(table, *sub, id, path, found);
            // Popping keeps path equal to the chain of menus leading to the one being scanned.
            path.pop_back();
            if (hit) return true;
        } else if (item.id == id) {
            found = {path.back(), i};
            return true;
        }
    }
    return false;
}

// Returns true when inner is outer or can be reached through popup items. Equal low 16 bits count
// as a match even when outer names no menu.
bool contains(const handle_table_t& table, uint32_t outer, uint32_t inner, std::vector<uint32_t>& path) {
    if ((outer & 0xFFFF) == (inner & 0xFFFF)) return true;
    const menu_t* menu = table.find<menu_t>(outer);
    if (!menu || path.size() >= max_menu_depth || on_path(path, outer)) return false;
    path.push_back(outer);
    // Only popup ids that resolve to a menu are followed.
    for (const menu_item_t& item : menu->items)
        if ((item.flags & mf_popup) && table.find<menu_t>(item.id) && contains(table, item.id, inner, path)) {
            path.pop_back();
            return true;
        }
    path.pop_back();
    return false;
}

// Closes a menu only after its submenus, so the deepest menus close first. Values that name no
// menu, menus already on the path and menus beyond max_menu_depth are left open.
void destroy_in(handle_table_t& table, uint32_t handle, std::vector<uint32_t>& path) {
    menu_t* menu = table.find<menu_t>(handle);
    if (!menu || path.size() >= max_menu_depth || on_path(path, handle)) return;
    // Submenus go first; the list is copied because a submenu's release may
    // run destructors that touch this menu's neighbours.
    std::vector<uint32_t> submenus;
    for (const menu_item_t& item : menu->items)
        if (item.flags & mf_popup) submenus.push_back(item.id);
    path.push_back(handle);
    for (uint32_t sub : submenus)
        destroy_in(table, sub, path);
    path.pop_back();
    table.close(handle, handle_type::menu);
}

} // namespace

// A menu with an owning table gives back its hold on each submenu when it is destroyed.
menu_t::~menu_t() {
    if (!owner) return;
    handle_table_t& table = *owner;
    for (const menu_item_t& item : items) {
        if (!(item.flags & mf_popup)) continue;
        const int32_t slot = handle_table_t::slot_of(item.id);
        // A negative slot means the id names no handle slot.
        if (slot < 0) continue;
        handle_table_t::slot_t& s = table.slots[size_t(slot)];
        // Only a menu is given up: a popup id that names something else (a
        // window, a freed and reused slot) is left alone.
        if (!s.object || s.object->type != handle_type::menu) continue;
        // The slot's tag must equal the id minus the slot's value at tag 0. An id whose tag no
        // longer matches the slot is skipped.
        if (s.tag != item.id - handle_table_t::value_of(uint32_t(slot), 0)) continue;
        // open_count is never taken below zero.
        if (s.open_count) --s.open_count;
        s.object->unpin();
    }
}

void menu_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Menu]", value);
}

std::pair<int32_t, int32_t> menu_t::layout(bool popup, int32_t font_height) {
    // In the bar form, items sit side by side, each as wide as its label plus 12. Labels of 30 and
    // 40 give {0, 0, 42, h} and {42, 0, 94, h} and return {94, h}; font_height is not used here.
    if (!popup) {
        int32_t x = 0;
        for (menu_item_t& item : items) {
            const int32_t w = int32_t(item.label_width) + 12;
            item.rect = {x, 0, x + w, menu_bar_item_height};
            x += w;
        }
        return {x, menu_bar_item_height};
    }
    uint32_t widest_label = 0, widest_accelerator = 0;
    int32_t height = 0;
    for (const menu_item_t& item : items) {
        widest_label = std::max(widest_label, item.label_width);
        widest_accelerator = std::max(widest_accelerator, item.accelerator_width);
        height += (item.flags & mf_separator) ? menu_separator_height : font_height + menu_item_padding;
    }
    // The width is the widest label plus 36 when no accelerator has width. Otherwise it adds the
    // widest accelerator plus 44, so a label of 60 and an accelerator of 40 give 144. Every item
    // in the column gets this width.
    const int32_t width =
        int32_t(widest_accelerator == 0 ? widest_label + 36 : widest_label + widest_accelerator + 44);
    int32_t y = 0;
    for (menu_item_t& item : items) {
        const int32_t h =
            (item.flags & mf_separator) ? menu_separator_height : font_height + menu_item_padding;
        item.rect = {0, y, width, y + h};
        y += h;
    }
    // The paint code uses this to place the accelerator column; only the popup form sets it.
    label_column_width = widest_label;
    return {width, height};
}

// Measuring stops at the first NUL. An "&" followed by a character is skipped and that character
// is measured instead, so "&File" measures "File" and "&&" measures one "&". A trailing "&" is
// measured itself.
uint32_t menu_label_width(const font_t& font, std::u16string_view label) {
    uint32_t width = 0;
    for (size_t i = 0; i < label.size() && label[i] != 0; ++i) {
        char16_t c = label[i];
        if (c == u'&' && i + 1 < label.size() && label[i + 1] != 0) c = label[++i];
        width += uint32_t(font.char_width(c));
    }
    return width;
}

// Every unit is counted, "&" and NUL included.
uint32_t menu_text_width(const font_t& font, std::u16string_view text) {
    uint32_t width = 0;
    for (char16_t c : text)
        width += uint32_t(font.char_width(c));
    return width;
}

void set_menu_item_text(menu_item_t& item, const font_t* font, qel::wstring_t text) {
    item.text = std::move(text);
    // Only the first tab splits the text. The accelerator text is everything after it, later tabs
    // included.
    const size_t split = item.text.find(tab);
    if (split == qel::wstring_t::npos) {
        item.label = item.text;
        item.accelerator_text.clear();
    } else {
        item.label = item.text.substr(0, int32_t(split));
        item.accelerator_text = item.text.substr(int32_t(split + 1));
    }
    // A null font leaves both widths at 0.
    item.label_width = font ? menu_label_width(*font, item.label) : 0;
    item.accelerator_width = font ? menu_text_width(*font, item.accelerator_text) : 0;
}

menu_item_t construct_menu_item(const font_t* font, uint32_t flags, uint32_t id, qel::wstring_t text) {
    menu_item_t item;
    item.flags = flags;
    item.id = id;
    set_menu_item_text(item, font, std::move(text));
    return item;
}

// Returns null for non-popup items and for popup ids that name no menu.
menu_t* submenu_of(const handle_table_t& table, const menu_item_t& item) {
    return (item.flags & mf_popup) ? table.find<menu_t>(item.id) : nullptr;
}

// Returns the containing menu's handle and the item's index, or {0, 0} when the root is not a menu
// or no item matches. Because path starts with the root, an item held directly in the root reports
// the root's handle.
std::pair<uint32_t, uint32_t> find_menu_item(const handle_table_t& table, uint32_t menu, uint32_t id) {
    const menu_t* root = table.find<menu_t>(menu);
    std::pair<uint32_t, uint32_t> found{0, 0};
    if (!root) return found;
    std::vector<uint32_t> path{menu};
    find_in(table, *root, id, path, found);
    return found;
}

bool menu_contains(const handle_table_t& table, uint32_t outer, uint32_t inner) {
    std::vector<uint32_t> path;
    return contains(table, outer, inner, path);
}

// Returns false only when the handle names no menu; otherwise the whole tree is closed.
bool destroy_menu(handle_table_t& table, uint32_t menu) {
    if (!table.find<menu_t>(menu)) return false;
    std::vector<uint32_t> path;
    destroy_in(table, menu, path);
    return true;
}

std::vector<menu_bar_item_t> menu_bar_items(handle_table_t& table, uint32_t menu) {
    std::vector<menu_bar_item_t> out;
    menu_t* m = table.find<menu_t>(menu);
    if (!m) return out;
    // The menu is laid out in bar form on every call, overwriting the item rectangles that any
    // popup layout left. The returned entries are copies of each item's label, rectangle and
    // flags.
    m->layout(false, 0);
    out.reserve(m->items.size());
    for (const menu_item_t& item : m->items)
        out.push_back({item.label, item.rect, item.flags});
    return out;
}

} // namespace windows
