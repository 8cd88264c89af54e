// The welcome, options, install-folder, main and game pages drawn the way the host
// draws the overlay, each against its golden copy (BRANOX_UPDATE_GOLDEN=1
// ctest -R ManagerGolden remakes them after a deliberate change; then look
// at them).
#include <algorithm>

#include "tests/frontend/golden.h"
#include "tests/frontend/manager_games.h"

namespace {

// Renders the manager's UI tree in software into a 1280 x 960 bitmap and compares each result with
// a stored golden image. blend composites one ARGB colour over an opaque one, and draw walks
// elements recursively. Two fixtures cover the pages without games and the pages with games. Every
// frame starts from opaque black and blend always writes alpha 0xFF, so every output pixel stays
// fully opaque. Element positions are relative to their parent; draw adds them up into absolute
// coordinates and clips them to the bitmap.
uint32_t blend(uint32_t under, uint32_t over) {
    const uint32_t a = over >> 24;
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t o = (over >> shift) & 0xFF, u = (under >> shift) & 0xFF;
        // Each channel is rounded. For example, o = 255 over u = 0 at a = 128 gives (32640 + 127)
        // / 255 = 128. a = 0 leaves the under colour, and a = 255 replaces it.
        out |= ((o * a + u * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

void draw(ui_element_t& element, int64_t left, int64_t top, qel::direct_bitmap_t& out) {
    if (!element.visible) return;
    // The drawn rectangle is clipped on all four sides. An element partly off the bitmap draws
    // only its inside part; one wholly outside gives an empty range and draws nothing.
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(left + element.width, out.width);
    const int64_t y1 = std::min<int64_t>(top + element.height, out.height);
    auto at = [&](int64_t x, int64_t y) -> uint32_t& {
        return out.pixels[size_t(y) * out.stride + size_t(x)];
    };
    if (ui_compositor_t* container = element.as_compositor()) {
        // A container's own fill is skipped when its colour's alpha is zero. Its children are then
        // drawn over it in list order, so later children end up on top.
        if (element.color >> 24)
            for (int64_t y = y0; y < y1; y++)
                for (int64_t x = x0; x < x1; x++)
                    at(x, y) = blend(at(x, y), element.color);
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
    // The texture is read after render. It is scaled by nearest sample: a 100-wide element over a
    // 50-wide texture maps x - left = 99 to column 49.
    element.render();
    auto* texture = static_cast<ui_bitmap_texture_t*>(element.texture.get());
    ASSERT_NE(texture, nullptr);
    const int64_t tw = texture->bitmap.width, th = texture->bitmap.height;
    if (tw <= 0 || th <= 0) return;
    for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) {
            const int64_t sx = (x - left) * tw / element.width, sy = (y - top) * th / element.height;
            at(x, y) =
                blend(at(x, y), texture->bitmap.pixels[size_t(sy) * texture->bitmap.stride + size_t(sx)]);
        }
}

class ManagerGolden : public manager_test::manager_rig_t {};

TEST_F(ManagerGolden, Pages) {
    {
        const qel::settings_section_t global(line->settings);
        global.set_string("installpath", "/games/branox");
    }
    frontend_t manager(*line);
    const struct {
        const char* name;
        int32_t page;
    } pages[] = {{"manager_welcome", 6}, {"manager_options", 4}, {"manager_install_folder", 5}};
    for (const auto& p : pages) {
        manager.show_page(p.page, true);
        qel::direct_bitmap_t out(1280, 960);
        std::fill(out.pixels.begin(), out.pixels.end(), 0xFF000000u);
        draw(manager.ui, 0, 0, out);
        check_golden(p.name, out);
    }
}

class ManagerGoldenGames : public manager_test::manager_games_rig_t {};

// Five games on the arch (the third one new since the last scan, with its
// badge), then the game page of a game with two variants on its CONFIGURE
// tab with four option buttons.
TEST_F(ManagerGoldenGames, MainAndGamePages) {
    const uint32_t colours[] = {0xFFC04040, 0xFF40C040, 0xFF4040C0, 0xFFC0C040, 0xFF40C0C0};
    const char* names[] = {"Apple Quest", "Banana Run", "Cherry Flight", "Date Palace", "Elder Sky"};
    std::string groups = R"("config": [)";
    for (int g = 0; g < 4; ++g)
        groups += std::string(g ? ", " : "") + R"({"title": "Choice )" + std::to_string(g) +
                  R"(", "id": "c)" + std::to_string(g) +
                  R"(", "options": [{"name": "One", "id": "one"}, {"name": "Two", "id": "two"}]})";
    groups += "], ";
    for (int i = 0; i < 5; ++i) {
        const std::string id = "g" + std::to_string(i);
        draw_icon(id + ".png", 256, colours[i]);
        describe(id, names[i], id + ".png", {variant("English", "en"), variant("German", "de")},
                 i == 0 ? groups : "");
        // The third game is installed only after the manager exists, then reload_games picks it
        // up, which makes it the new game with a badge. g0 gets a second installed variant and
        // four option groups.
        if (i != 2) install_game(id + "/en");
    }
    install_game("g0/de");
    make_manager();
    install_game("g2/en");
    manager->reload_games(false);
    manager->show_page(2, true);
    qel::direct_bitmap_t out(1280, 960);
    std::fill(out.pixels.begin(), out.pixels.end(), 0xFF000000u);
    draw(manager->ui, 0, 0, out);
    check_golden("manager_main", out);

    manager->selected_game = 0;
    manager->open_game(1);
    manager->command(1125);
    std::fill(out.pixels.begin(), out.pixels.end(), 0xFF000000u);
    draw(manager->ui, 0, 0, out);
    check_golden("manager_game", out);
}

} // namespace
