// The plain leaves: the gradient panel's falloff and flags checked at chosen
// pixels against hand-computed values, the fill's change report, and the
// PNG picture's choice of image and texture size.
#include "frontend/ui/bitmap_element.h"
#include "frontend/ui/fill_element.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qel/png.h"
#include "tests/frontend/source_files.h"

namespace {

uint32_t pixel(ui_element_t& element, int32_t x, int32_t y) {
    auto* t = static_cast<ui_bitmap_texture_t*>(element.texture.get());
    return t->bitmap.pixels[size_t(y) * t->bitmap.stride + x];
}

// A texture that never gives its pixels.
struct locked_out_texture_t : ui_texture_t {
    int unlocks = 0;
    uint32_t* lock(int32_t& pitch, bool) override {
        pitch = 0;
        return nullptr;
    }
    void unlock() override { unlocks++; }
    void resize(int32_t, int32_t) override {}
};

// --- Gradient ------------------------------------------------------------------------

// With inner 0 and outer all ones every channel is (255 x t) >> 8, where
// t = min((a^4 + b^4) >> 20, 256) for the distances a (rows) and b (columns)
// from the centre lines: 127 along one axis gives t = 248 (0xF7), 64 gives
// t = 16 (0x0F), a corner t = 256 (0xFF).
struct gradient_case_t {
    uint8_t flags;
    int32_t row, column;
    uint32_t expected;
};

TEST(UiGradient, FalloffAndFlatEdges) {
    const gradient_case_t cases[] = {
        {0, 127, 127, 0x00000000},  {0, 128, 128, 0x00000000},  {0, 127, 128, 0x00000000},
        {0, 0, 0, 0xFFFFFFFF},      {0, 255, 255, 0xFFFFFFFF},  {0, 0, 255, 0xFFFFFFFF},
        {0, 255, 0, 0xFFFFFFFF},    {0, 0, 128, 0xF7F7F7F7},    {0, 128, 255, 0xF7F7F7F7},
        {0, 63, 127, 0x0F0F0F0F},   {0, 127, 192, 0x0F0F0F0F},
        // Flat top: the upper half only falls off to the sides.
        {1, 0, 128, 0x00000000},    {1, 0, 0, 0xF7F7F7F7},      {1, 255, 128, 0xF7F7F7F7},
        {1, 255, 255, 0xFFFFFFFF},
        {2, 128, 0, 0x00000000},    {2, 128, 255, 0xF7F7F7F7},  {2, 0, 0, 0xF7F7F7F7},
        {4, 128, 255, 0x00000000},  {4, 128, 0, 0xF7F7F7F7},
        {8, 255, 128, 0x00000000},  {8, 0, 128, 0xF7F7F7F7},
        {15, 0, 0, 0x00000000},     {15, 255, 255, 0x00000000}, {15, 0, 255, 0x00000000},
    };
    for (const gradient_case_t& c : cases) {
        ui_gradient_element_t g;
        g.edge_flags = c.flags;
        g.inner_color = 0x00000000;
        g.outer_color = 0xFFFFFFFF;
        g.set_size(600, 40); // the texture stays 256 x 256 whatever the size
        ASSERT_TRUE(g.render());
        ASSERT_EQ(g.texture->width, 256);
        ASSERT_EQ(g.texture->height, 256);
        EXPECT_EQ(pixel(g, c.column, c.row), c.expected)
            << "flags " << int(c.flags) << " at row " << c.row << " column " << c.column;
    }
}

TEST(UiGradient, PanelColoursMixPerChannel) {
    ui_gradient_element_t g;
    make_ui_panel(g);
    ASSERT_TRUE(g.render());
    EXPECT_FALSE(g.render());
    EXPECT_EQ(pixel(g, 128, 0), 0xFF000040u);  // flat top
    EXPECT_EQ(pixel(g, 0, 128), 0xFF0F0F5Fu);  // t = 248: (64 x 8 + 96 x 248) >> 8 = 0x5F
    EXPECT_EQ(pixel(g, 255, 255), 0xFF101060u); // corner
}

TEST(UiGradient, UnlockableTextureKeepsItDirty) {
    ui_gradient_element_t g;
    auto texture = std::make_unique<locked_out_texture_t>();
    texture->width = texture->height = 256;
    locked_out_texture_t* t = texture.get();
    g.texture = std::move(texture);
    EXPECT_FALSE(g.render());
    EXPECT_TRUE(g.dirty);
    EXPECT_EQ(t->unlocks, 1);
}

// --- Fill --------------------------------------------------------------------------

TEST(UiFill, ReportsEachChangeOnce) {
    ui_fill_element_t fill(0xFF123456);
    EXPECT_EQ(fill.kind, 1);
    EXPECT_EQ(fill.color, 0xFF123456u);
    EXPECT_TRUE(fill.render());
    EXPECT_FALSE(fill.render());
    fill.set_size(30, 8);
    EXPECT_TRUE(fill.render());
    EXPECT_FALSE(fill.render());
    EXPECT_EQ(fill.texture, nullptr);
}

// --- Bitmap ------------------------------------------------------------------------

// A w x h picture whose every pixel is `seed` plus its index, as PNG bytes.
std::vector<uint8_t> png_file(uint32_t w, uint32_t h, uint32_t seed, const char* name) {
    qel::direct_bitmap_t picture(w, h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            picture.pixels[size_t(y) * picture.stride + x] = 0xFF000000 | (seed + y * w + x);
    const char* tmp = std::getenv("BRANOX_TEST_TMP");
    const std::string dir = tmp ? tmp : "/tmp";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name + ".png";
    qel::png_streamer_t(picture, path.c_str());
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(UiBitmap, ShowsThePictureOfItsState) {
    const std::vector<uint8_t> bytes = png_file(5, 3, 0x100, "bitmap_plain");
    ui_bitmap_element_t element{qel::safe_buffer_t(bytes)};
    EXPECT_EQ(element.width, 5);
    EXPECT_EQ(element.height, 3);
    EXPECT_EQ(element.image, element.decoded.get());

    qel::direct_bitmap_t lit(2, 2), chosen(4, 1);
    lit.pixels[0] = 0xFFAA0000;
    chosen.pixels[0] = 0xFF00BB00;
    struct state_case_t {
        bool highlighted, selected, with_lit, with_chosen;
        int32_t width;
        uint32_t first_pixel;
    } cases[] = {
        {false, false, true, true, 5, 0xFF000100},
        {true, false, true, true, 2, 0xFFAA0000},
        {true, true, true, true, 2, 0xFFAA0000},   // highlighted wins
        {false, true, true, true, 4, 0xFF00BB00},
        {true, false, false, true, 5, 0xFF000100}, // no highlighted picture: the plain one
        {false, true, true, false, 5, 0xFF000100},
    };
    for (const state_case_t& c : cases) {
        element.highlighted = c.highlighted;
        element.selected = c.selected;
        element.highlighted_image = c.with_lit ? &lit : nullptr;
        element.selected_image = c.with_chosen ? &chosen : nullptr;
        element.dirty = true;
        ASSERT_TRUE(element.render());
        EXPECT_FALSE(element.render());
        EXPECT_EQ(element.texture->width, c.width);
        EXPECT_EQ(pixel(element, 0, 0), c.first_pixel);
    }
}

TEST(UiBitmap, TextureKeepsThePictureSize) {
    const std::vector<uint8_t> bytes = png_file(7, 4, 0x2000, "bitmap_sized");
    ui_bitmap_element_t element{qel::safe_buffer_t(bytes)};
    element.set_size(300, 200);
    ASSERT_TRUE(element.render());
    EXPECT_EQ(element.texture->width, 7);
    EXPECT_EQ(element.texture->height, 4);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 7; x++)
            ASSERT_EQ(pixel(element, x, y), 0xFF000000u | uint32_t(0x2000 + y * 7 + x));
}

TEST(UiBitmap, BrokenFilesThrow) {
    std::vector<uint8_t> bytes = png_file(3, 3, 0, "bitmap_broken");
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 30);
    EXPECT_THROW(ui_bitmap_element_t{qel::safe_buffer_t(cut)}, qel::string_exception_t);
    bytes[20] ^= 0x55; // inside the header chunk: its CRC no longer matches
    EXPECT_THROW(ui_bitmap_element_t{qel::safe_buffer_t(bytes)}, qel::string_exception_t);
    std::vector<uint8_t> empty;
    EXPECT_THROW(ui_bitmap_element_t{qel::safe_buffer_t(empty)}, qel::string_exception_t);
}

} // namespace
