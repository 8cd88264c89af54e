// The stock GDI objects every program shares (GetStockObject's list, the
// objects a new device context starts with) and the two fonts the window
// frames draw with. They belong to the machine: made once, pinned for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "windows/core/handles.h"
#include "windows/core/win_constants/gdi.h"

namespace windows {

class palette_t;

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
