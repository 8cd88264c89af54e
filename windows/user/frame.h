// The window frame: its geometry, the caption-button images, and the menu
// bar's item drawing that the frame painter and the menu code share.
// Painting, hit testing and AdjustWindowRectEx are members of
// windows_process_t (user/frame.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "qel/string.h"
#include "windows/gdi/gdi_types.h"

namespace windows {

class dc_t;

inline constexpr int32_t caption_height = 19;
inline constexpr int32_t menu_bar_height = 19;

// The frame parts of wnd_t::frame_parts.
namespace frame_part {
inline constexpr uint32_t system_menu = 1;
inline constexpr uint32_t minimize = 2;
inline constexpr uint32_t maximize = 3;
inline constexpr uint32_t close = 4;
inline constexpr uint32_t caption = 5;
inline constexpr uint32_t menu_bar = 6;
// State flag: the part is held down.
inline constexpr uint32_t pressed = 0x8;
} // namespace frame_part

// --- Caption buttons (user/caption_buttons.cpp) ---

// The three button glyphs and their three images each.
enum class caption_glyph_t : uint8_t { minimize, maximize, close };
namespace caption_image {
inline constexpr uint32_t normal = 0;
inline constexpr uint32_t disabled = 1;
inline constexpr uint32_t pressed = 2;
} // namespace caption_image

// A glyph block: 16 rows of three 16-pixel images side by side (normal,
// disabled, pressed), four bits a pixel, the leftmost pixel in the top
// nibble; an image's rows are three words apart.
using caption_glyph_block_t = std::array<uint64_t, 16 * 3>;
const caption_glyph_block_t& caption_glyph(caption_glyph_t glyph);
// The images' 16 colours (ARGB); pixel value 15 is transparent.
const std::array<uint32_t, 16>& caption_button_colours();
// Draws image `image` (0 to 2) of a glyph with its top-left corner at
// (x, y), logical coordinates of `dc`.
void draw_caption_button(dc_t& dc, int32_t x, int32_t y, caption_glyph_t glyph, uint32_t image);

// --- Menu bar items (user/frame.cpp) ---

// One item of a menu bar: its label, its rectangle relative to the bar
// (the menu's layout) and its MF_ flags.
struct menu_bar_item_t {
    qel::wstring_t label;
    rect_t layout;
    uint32_t flags = 0;
};

// Draws the items into the bar `bar` (logical coordinates of `dc`): the
// hot item (-1: none) raised, or sunken when `pressed`; grayed items
// embossed; the rest black, or grey when the window is inactive. The DC's
// font and background mode are changed: the caller saves what it needs.
void draw_menu_bar_items(dc_t& dc, const rect_t& bar, std::span<const menu_bar_item_t> items, int32_t hot,
                         bool pressed, bool active);

// DrawText, embossed when `disabled`: a white copy one pixel down and
// right, then the grey text over it, transparently. The DC's background
// mode (when it was transparent or opaque) and text colour (alpha FFh) are
// put back.
void draw_control_text(dc_t& dc, const rect_t& r, const qel::wstring_t& text, bool disabled, uint32_t flags,
                       rect_t& out);

} // namespace windows
