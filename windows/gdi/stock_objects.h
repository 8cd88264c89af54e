// The stock GDI objects every program shares (GetStockObject's list, the
// objects a new device context starts with) and the two fonts the window
// frames draw with. They belong to the machine: made once, pinned for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "windows/core/handles.h"

namespace windows {

class palette_t;

// GetStockObject's numbers.
namespace stock {
inline constexpr size_t white_brush = 0;
inline constexpr size_t light_grey_brush = 1;
inline constexpr size_t grey_brush = 2;
inline constexpr size_t dark_grey_brush = 3;
inline constexpr size_t black_brush = 4;
inline constexpr size_t null_brush = 5;
inline constexpr size_t white_pen = 6;
inline constexpr size_t black_pen = 7;
inline constexpr size_t null_pen = 8;
inline constexpr size_t oem_fixed_font = 10;
inline constexpr size_t ansi_fixed_font = 11;
inline constexpr size_t ansi_variable_font = 12;
inline constexpr size_t system_font = 13;
inline constexpr size_t device_default_font = 14;
inline constexpr size_t default_palette = 15;
inline constexpr size_t system_fixed_font = 16;
inline constexpr size_t default_gui_font = 17;
inline constexpr size_t dc_brush = 18;
inline constexpr size_t dc_pen = 19;
inline constexpr size_t count = 20;
} // namespace stock

// The 256 entries of the default palette, PALETTEENTRY order (red in the low
// byte), every flags byte 0: the 20 static colours at 0-9 and 246-255.
extern const uint32_t default_palette_entries[256];

// Puts `reference` in stock entry `index` (the list grows with empty entries
// when shorter), pinned for good; the entry's former reference drops.
void set_stock_object(handle_table_t& table, size_t index, live_handle_t<handle_base_t> reference);
// A font of the face, height and weight (no italic, underline or strikeout)
// registered without a name; empty when no handle is free.
live_handle_t<font_t> make_font(handle_table_t& table, std::u16string_view face, int32_t height, uint32_t weight);
// A palette holding a copy of `count` entries, registered without a name.
live_handle_t<palette_t> make_palette(handle_table_t& table, const uint32_t* entries, size_t count);

// Every stock object, then the caption and menu fonts, in the order that
// gives a fresh table the handles 0C00h-0C48h.
void create_stock_objects(handle_table_t& table);

} // namespace windows
