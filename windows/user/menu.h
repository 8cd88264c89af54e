// Menus: the menu object and its items, label widths, the layout of a
// popup or a menu bar, the MENU template reader, and the check-mark glyph of
// the popup painter. The USER32 menu functions, the menu loop and the popup
// window procedure are members of windows_process_t (user/menu_functions.cpp,
// user/menu_tracking.cpp, user/menu_window.cpp).
//
// A popup item names its submenu by handle and owns that menu's creation
// pin; destroying the parent gives the pin up. Guests can hand any value to
// AppendMenu as a submenu, so every walk down the tree checks that the
// value still names a menu and is bounded in depth.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/gdi_types.h"
#include "windows/user/template_source.h"

namespace windows {

class font_t;
struct menu_bar_item_t;

// Popup heights: a separator's, and what an item adds to the font height.
inline constexpr int32_t menu_separator_height = 9;
inline constexpr int32_t menu_item_padding = 4;
inline constexpr int32_t menu_bar_item_height = 19;
// Items a template may hold; the reader stops after that many.
inline constexpr uint32_t max_template_items = 65535;
// The deepest a walk down popup items goes: a chain of submenus cannot be
// longer than the table has slots without meeting a cycle.
inline constexpr uint32_t max_menu_depth = handle_table_t::slot_count;

struct menu_item_t {
    qel::wstring_t text;
    // `text` up to the first tab, and what follows it.
    qel::wstring_t label;
    qel::wstring_t accelerator_text;
    uint32_t label_width = 0;
    uint32_t accelerator_width = 0;
    uint32_t flags = 0;
    // The command id; a popup item's submenu handle.
    uint32_t id = 0;
    // Inside the menu, from the last layout.
    rect_t rect{0, 0, 0, 0};
};

class menu_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::menu;
    static constexpr uint8_t category_id = handle_category::other;

    explicit menu_t(handle_table_t* table) : handle_base_t(table, type_id, category_id) {}
    // Gives up the pin of every submenu that is still a menu.
    ~menu_t() override;

    // "C08h[Menu]".
    void describe(qel::string_t& out, uint32_t value) const override;

    // Lays the items out as a popup (top to bottom, `font_height` from the
    // menu font) or as a bar (left to right, 19 high); the size.
    std::pair<int32_t, int32_t> layout(bool popup, int32_t font_height);

    std::vector<menu_item_t> items;
    // The widest label of the last popup layout: the accelerator column
    // starts after it.
    uint32_t label_column_width = 0;
};

// The width of a label in `font`: an '&' is not counted, the character
// after it is (even another '&'); a final '&' counts itself. Stops at a 0
// character.
uint32_t menu_label_width(const font_t& font, std::u16string_view label);
// Every character's width, no '&' rule.
uint32_t menu_text_width(const font_t& font, std::u16string_view text);
// Splits the text at its first tab and measures both parts.
void set_menu_item_text(menu_item_t& item, const font_t* font, qel::wstring_t text);
menu_item_t construct_menu_item(const font_t* font, uint32_t flags, uint32_t id, qel::wstring_t text);

// The menu that a popup item's id names, or null (no menu any more, or never
// one).
menu_t* submenu_of(const handle_table_t& table, const menu_item_t& item);
// The menu holding the item of command `id` and its index: items in order,
// a popup's submenu searched at its place, depth first; {0, 0} when none
// has it. Popup items whose id is no menu are passed over.
std::pair<uint32_t, uint32_t> find_menu_item(const handle_table_t& table, uint32_t menu, uint32_t id);
// Whether `inner` is `outer` or lies anywhere below it.
bool menu_contains(const handle_table_t& table, uint32_t outer, uint32_t inner);
// DestroyMenu: the submenus first (deepest first, in order), then one pin
// of the menu itself. False when `menu` is no menu.
bool destroy_menu(handle_table_t& table, uint32_t menu);

// The bar items of a menu laid out as a bar, for the frame painter; empty
// for a value that is no menu.
std::vector<menu_bar_item_t> menu_bar_items(handle_table_t& table, uint32_t menu);

// --- Templates (user/menu_template.cpp) ---

// One item as read: the depth of its menu (0 the root), flags as read (a
// separator's made MF_SEPARATOR), id, text.
struct menu_template_item_t {
    uint32_t depth = 0;
    uint32_t flags = 0;
    uint32_t id = 0;
    qel::wstring_t text;
};

struct menu_template_t {
    // The version word was not 0: an extended template, which is not read.
    bool extended = false;
    // The template ended (its size, an unreadable byte, the item limit)
    // before every level met MF_END.
    bool cut_short = false;
    std::vector<menu_template_item_t> items;
};

// Reads a MENU template: UTF-16 texts, or Windows-1252 bytes for a 16-bit
// program's.
menu_template_t read_menu_template(template_source_t& source, bool sixteen_bit);
// The code point of a Windows-1252 byte; 0 for the five unassigned ones.
char16_t cp1252_menu_char(uint8_t byte);
// Makes the menus of a template read: the root's handle, 0 when the table is
// full (what was made is given back).
uint32_t build_menu(handle_table_t& table, const font_t* font, const menu_template_t& layout);

// --- Popup painting (user/menu_window.cpp) ---

// 16 rows of one 64-bit word, four bits a pixel (leftmost in the top
// nibble), 15 transparent, 0 the mark.
const std::array<uint64_t, 16>& check_mark_glyph();

} // namespace windows
