// A menu and a message box drawn the way the host draws the overlay: every
// leaf's texture stretched over its rectangle and blended, fills blended
// with their colour, over a dark ground. Each picture must match its golden
// copy exactly (BRANOX_UPDATE_GOLDEN=1 ctest -R OverlayGolden to remake
// them after a deliberate change, then look at them).
#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/ui/menu.h"
#include "frontend/ui/message_box.h"
#include "tests/frontend/golden.h"

namespace {

// Draws a UI tree into a bitmap and compares it with its stored golden picture. picture_of has the
// root render, fills a bitmap of the root's size with the ground colour, then hands each child to
// draw, which walks the tree depth-first with accumulated offsets. A compositor blends its own
// fill, when its alpha is nonzero, before its children; a kind 1 leaf blends a flat colour; any
// other leaf samples its bitmap texture. Later siblings therefore land over earlier ones.
constexpr uint32_t ground = 0xFF202830;

// Mixes each channel by the over pixel's alpha, rounding to nearest: a = 128, o = 255, u = 0 gives
// (32640 + 127) / 255 = 128. The result is always opaque, whatever the under alpha.
uint32_t blend(uint32_t under, uint32_t over) {
    const uint32_t a = over >> 24;
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t o = (over >> shift) & 0xFF, u = (under >> shift) & 0xFF;
        out |= ((o * a + u * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

void draw(ui_element_t& element, int64_t left, int64_t top, qel::direct_bitmap_t& out) {
    if (!element.visible) return;
    // Clips the element's rectangle to the bitmap; when it lies wholly outside, x1 <= x0 or y1 <=
    // y0 and the loops do nothing.
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(left + element.width, out.width);
    const int64_t y1 = std::min<int64_t>(top + element.height, out.height);
    auto at = [&](int64_t x, int64_t y) -> uint32_t& { return out.pixels[size_t(y) * out.stride + size_t(x)]; };
    if (ui_compositor_t* container = element.as_compositor()) {
        if (element.color >> 24)
            for (int64_t y = y0; y < y1; y++)
                for (int64_t x = x0; x < x1; x++)
                    at(x, y) = blend(at(x, y), element.color);
        // Child coordinates are relative to their container, so offsets add up through the
        // nesting.
        for (ui_element_t* child : container->children)
            draw(*child, left + child->x, top + child->y, out);
        return;
    }
    if (element.kind == 1) {
        for (int64_t y = y0; y < y1; y++)
            for (int64_t x = x0; x < x1; x++)
                at(x, y) = blend(at(x, y), element.color);
        return;
    }
    auto* texture = static_cast<ui_bitmap_texture_t*>(element.texture.get());
    // In a void function ASSERT_NE only returns from this call of draw, failing the test; siblings
    // are still drawn.
    ASSERT_NE(texture, nullptr);
    const int64_t tw = texture->bitmap.width, th = texture->bitmap.height;
    for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) {
            // Nearest-neighbour stretch by integer division: an element 100 wide over a texture 50
            // wide maps x - left = 7 to sx = 7 * 50 / 100 = 3.
            const int64_t sx = (x - left) * tw / element.width, sy = (y - top) * th / element.height;
            at(x, y) = blend(at(x, y), texture->bitmap.pixels[size_t(sy) * texture->bitmap.stride + size_t(sx)]);
        }
}

qel::direct_bitmap_t picture_of(ui_compositor_t& root) {
    // Rendering first brings textures and the root's size up to date before they are read.
    root.render();
    qel::direct_bitmap_t out(uint32_t(root.width), uint32_t(root.height));
    std::fill(out.pixels.begin(), out.pixels.end(), ground);
    for (ui_element_t* child : root.children)
        draw(*child, child->x, child->y, out);
    return out;
}

TEST(OverlayGolden, Menu) {
    ui_menu_t menu;
    menu.add_title("IN-GAME OPTIONS");
    menu.add_check_item("Smooth scaling", 1, true);
    menu.add_check_item("Show frame rate", 2, false);
    menu.add_separator();
    menu.add_radio_item("Window", 3, false);
    menu.add_radio_item("Full screen", 4, true);
    menu.add_separator();
    menu.add_item("Volume controls", 5);
    menu.add_item("Back", 6);
    menu.select_id(menu.move_selection(-1, 2, true)); // "Show frame rate"
    menu.update_hover(menu.width / 2, menu.items[7]->y + 4); // the pointer over "Volume controls"
    // Keyboard selection and pointer hover are checked as two separate states before the picture
    // is taken.
    ASSERT_EQ(menu.selected_id(), 2);
    ASSERT_EQ(menu.highlighted_element(), menu.items[7].get());
    check_golden("menu", picture_of(menu));
}

TEST(OverlayGolden, MessageBox) {
    ui_messagebox_t box;
    box.set_title("OVERWRITE EXISTING GAME?");
    box.set_message("A game is already installed in this folder. Replace it with the copy you are installing?");
    box.buttons[0].set_label("*_O_*verwrite");
    box.buttons[0].hotkey = 'o';
    box.buttons[1].set_label("*_C_*ancel");
    box.buttons[1].hotkey = 'c';
    box.buttons[0].visible = true;
    box.buttons[1].visible = true;
    box.layout();
    box.select_id(int32_t(0xFF000000u));
    check_golden("message_box", picture_of(box));
}

} // namespace
