// Rendered texts compared with pictures kept in tests/frontend/golden/, made
// for a person to look at: each text element is drawn over a dark ground and
// must match its picture exactly. After a deliberate change to the font or
// the drawing, look at the new pictures and keep them:
//   BRANOX_UPDATE_GOLDEN=1 ctest -R UiGolden
#include <gtest/gtest.h>

#include "frontend/ui/text_element.h"
#include "tests/frontend/golden.h"
#include "tests/frontend/source_files.h"

namespace {

// The opaque colour that every texture is blended over, so the pictures stay comparable regardless
// of alpha.
constexpr uint32_t ground = 0x202830;

class UiGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loads the UI images once for the whole suite; the size argument is ignored.
        load_ui_images([](const qel::string_t& path, size_t) { return read_ui_picture(path); }, "png");
    }

    // The element's texture laid over the ground colour, opaque.
    static qel::direct_bitmap_t flatten(ui_text_element_t& text) {
        // Assumes the element has been rendered into a bitmap texture, which check ensures by
        // calling render first.
        auto* t = static_cast<ui_bitmap_texture_t*>(text.texture.get());
        qel::direct_bitmap_t out(t->bitmap.width, t->bitmap.height);
        for (uint32_t y = 0; y < t->bitmap.height; y++)
            for (uint32_t x = 0; x < t->bitmap.width; x++) {
                // The alpha is the top byte; the output starts fully opaque and each colour
                // channel is OR-ed in.
                uint32_t s = t->bitmap.pixels[size_t(y) * t->bitmap.stride + x], a = s >> 24, v = 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8) {
                    uint32_t sc = (s >> shift) & 0xFF, gc = (ground >> shift) & 0xFF;
                    // Straight-alpha blend rounded to nearest: a blue channel of 255 at a = 128
                    // over the ground's 48 gives (32640 + 6096 + 127) / 255 = 152.
                    v |= ((sc * a + gc * (255 - a) + 127) / 255) << shift;
                }
                out.pixels[size_t(y) * out.stride + x] = v;
            }
        return out;
    }

    static void check(const char* name, ui_text_element_t& text) {
        text.render();
        check_golden(name, flatten(text));
    }
};

TEST_F(UiGolden, HotKeyUnderline) {
    ui_text_element_t text;
    text.set_text("*_L_*aunch Game   Re*_i_*nstall This Game");
    check("hotkey", text);
}

TEST_F(UiGolden, BalancedMessage) {
    ui_text_element_t text;
    text.width = 640;
    text.height = 200;
    text.fit = ui_text_element_t::fit_balanced;
    text.set_text("Sorry, BRANOX was unable to recognize any complete games in the provided folders or image files.");
    check("balanced", text);
}

TEST_F(UiGolden, EllipsisAndLeftAlignment) {
    ui_text_element_t text;
    text.width = 420;
    text.height = 44;
    text.halign = ui_text_element_t::halign_left;
    text.fit = ui_text_element_t::fit_ellipsis;
    text.set_text("C:\\Games\\A very long folder name\\that does not fit.exe");
    check("ellipsis", text);
}

TEST_F(UiGolden, HoveredLink) {
    ui_text_element_t text;
    text.set_text("Send anonymous reports (*[opt out~Telemetry:N]*)");
    // Rendering fills link_rects; the hit at x0 + 2, y 20 shows the link is found, and setting
    // dirty makes check's render redraw it highlighted.
    text.render();
    ASSERT_EQ(text.link_rects.size(), 1u);
    ASSERT_EQ(text.hit_test(text.link_rects[0].x0 + 2, 20), ui_text_element_t::link_hit);
    text.highlighted = true;
    text.dirty = true;
    check("link", text);
}

TEST_F(UiGolden, RoundedBox) {
    ui_text_element_t text;
    text.width = 220;
    text.height = 80;
    text.background = 0xFF30507A;
    text.border_color = 0xFFE0E8F0;
    text.border_width = 3;
    text.corner_radius = 18;
    text.set_text("*_O_*K");
    check("box", text);
}

TEST_F(UiGolden, SymbolsAndImages) {
    ui_text_element_t text;
    text.letter_spacing = 1;
    text.line_spacing = 4;
    text.set_text("\xEE\xA0\x80\n"                                     // logo
                  "\xEE\x80\x80 Off  \xEE\x80\x81 On  \xE2\x98\x90 \xE2\x98\x91 \x01\x02|\n"
                  "\xE2\x86\x90\xE2\x86\x91\xE2\x86\x92\xE2\x86\x93 \xE2\x8C\x98\xE2\x87\xA7\xE2\x8C\xA5"
                  "\xE2\x8C\x83\xE2\x86\xA9\xE2\x8C\xAB \xE2\x82\xAC 12,50 \xE2\x80\xA6\n"
                  "Volume \xEE\xA0\x87\n"                                // volume6.png
                  "\xC3\x85ngstr\xC3\xB6m caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9Cquoted\xE2\x80\x9D "
                  "\xC2\xBD \xC2\xA9 \xE4\xB8\xAD");
    check("symbols", text);
}

} // namespace
