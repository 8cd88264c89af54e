// The main page's game list built from install folders: titles, labels and
// order, unrecognised and misnamed folders, "new" badges, icons with their
// badge and fallback, the arch layouts, the selection ring and the tooltip.
// Expected titles and positions are worked by hand from the list's rules.
#include <cmath>

#include "tests/frontend/manager_games.h"

namespace {

using namespace manager_test;

struct listed_t {
    std::string title;
    std::vector<std::string> labels;
    bool is_new = false;
};

class ManagerList : public manager_games_rig_t {
protected:
    std::vector<listed_t> listed() {
        std::vector<listed_t> out;
        for (const game_list_entry_t& entry : manager->games) {
            listed_t row{entry.title, {}, entry.is_new};
            for (const game_list_variant_t& v : entry.variants)
                row.labels.push_back(v.label);
            out.push_back(row);
        }
        return out;
    }
    // Games with one variant each, icons i0.png, i1.png, ...
    void install_simple_games(int count, const std::string& first_suffix = "") {
        for (int i = 0; i < count; ++i) {
            const std::string id = "g" + std::to_string(100 + i);
            describe(id, "Game " + std::to_string(100 + i) + (i == 0 ? first_suffix : ""),
                     "i" + std::to_string(i) + ".png", {variant("V", "v")});
            install_game(id + "/v");
        }
    }
};

void expect_rows(const std::vector<listed_t>& got, const std::vector<listed_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t n = 0; n < want.size(); ++n) {
        SCOPED_TRACE(want[n].title);
        EXPECT_EQ(got[n].title, want[n].title);
        EXPECT_EQ(got[n].labels, want[n].labels);
        EXPECT_EQ(got[n].is_new, want[n].is_new);
    }
}

TEST_F(ManagerList, ScanGroupsTitlesAndOrders) {
    describe("game-cd", "Game (CD)", "game.png", {variant("English", "en")});
    describe("game-fd", "Game (Floppy)", "game.png", {variant("English", "en")});
    describe("game-demo", "Game (Demo)", "game.png", {variant("English", "en")});
    describe("quest12", "Quest [v1.2]", "quest.png", {variant("English", "en")});
    describe("apple", "The Apple", "apple.png", {variant("English", "en")});
    describe("banana", "Banana", "banana.png", {variant("English", "en")});
    describe("alpha", "Alpha", "mix.png", {variant("English", "en")});
    describe("beta", "Beta", "mix.png", {variant("English", "en")});
    line->database.add(
        R"({"name": "Game Setup", "configid": "game-setup", "installid": "game-cd", "icon": "game.png",
        "osenv": "dos", "rootpath": "C:\\", "launch": "MARK.COM",
        "variants": [{"name": "Setup", "id": "setup", "installid": "en", "anchorfiles": ["MARK.COM"]}]})");
    for (const char* name :
         {"game-fd/en", "game-cd/en", "game-demo/en", "quest12/en", "apple/en", "banana/en", "alpha/en",
          "beta/en", "game-cd/en(0000002a)", "game-setup/setup", "unknown/thing", "game-cd/nope"})
        install_game(name);
    make_manager();
    expect_rows(
        listed(),
        {
            {"The Apple", {"English"}},
            {"Banana", {"English"}},
            // Demo last, whatever the letters.
            {"Game", {"(CD); English", "(CD); English [0000002a]", "(Floppy); English", "(Demo); English"}},
            {"Quest [v1.2]", {"English"}},
            {"Various", {"Alpha; English", "Beta; English"}},
        });
    // The installer is neither listed nor counted; the copy with an install
    // id is both listed and unrecognised.
    std::vector<std::string> unrecognized(manager->unrecognized_folders.begin(),
                                          manager->unrecognized_folders.end());
    std::sort(unrecognized.begin(), unrecognized.end());
    EXPECT_EQ(unrecognized,
              (std::vector<std::string>{"game-cd/en(0000002a)", "game-cd/nope", "unknown/thing"}));

    // A second release of the quest: the shared "Quest [v1." has an unclosed
    // bracket, so the title is "Quest".
    describe("quest13", "Quest [v1.3]", "quest.png", {variant("English", "en")});
    install_game("quest13/en");
    manager->reload_games(false);
    EXPECT_EQ(listed()[3].title, "Quest");
    EXPECT_EQ(listed()[3].labels, (std::vector<std::string>{"[v1.2]; English", "[v1.3]; English"}));
}

TEST_F(ManagerList, MisnamedFolderTakesItsProperNameWhenFree) {
    describe("quest", "Quest", "quest.png", {variant("English", "en")});
    install_game("quest/en(0000001B)");
    install_game("quest/en(0000002C)");
    install_game("quest/en(0000002c)"); // the proper name is taken: both stay
    make_manager();
    EXPECT_TRUE(fs::is_directory(install / "quest" / "en(0000001b)"));
    EXPECT_FALSE(fs::exists(install / "quest" / "en(0000001B)"));
    EXPECT_TRUE(fs::is_directory(install / "quest" / "en(0000002C)"));
    EXPECT_TRUE(fs::is_directory(install / "quest" / "en(0000002c)"));
    ASSERT_EQ(manager->games.size(), 1u);
    EXPECT_EQ(manager->games[0].variants.size(), 3u);
}

TEST_F(ManagerList, NewBadgesFromTheSecondScanOn) {
    describe("quest", "Quest", "quest.png", {variant("English", "en"), variant("German", "de")});
    describe("apple", "Apple", "apple.png", {variant("English", "en")});
    install_game("quest/en");
    make_manager();
    expect_rows(listed(), {{"Quest", {"English"}, false}});
    install_game("quest/de");
    install_game("apple/en");
    manager->reload_games(false);
    expect_rows(listed(), {{"Apple", {"English"}, true}, {"Quest", {"English", "German"}, true}});
    EXPECT_FALSE(manager->games[1].variants[0].is_new);
    EXPECT_TRUE(manager->games[1].variants[1].is_new);
    // New stays new until the manager starts again.
    manager->reload_games(false);
    EXPECT_TRUE(manager->games[1].variants[1].is_new);
    EXPECT_TRUE(manager->games[0].is_new);
    // mark_new marks the variant, not the game.
    manager->games[1].variants[0].is_new = false;
    manager->games[1].is_new = false;
    manager->mark_new(manager->games[1].variants[0].selection);
    EXPECT_TRUE(manager->games[1].variants[0].is_new);
    EXPECT_FALSE(manager->games[1].is_new);
}

// The badge's pixel blended over the icon's, every channel weighted by the
// badge's alpha.
uint32_t blend(uint32_t badge, uint32_t icon) {
    const uint32_t a = badge >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((badge >> shift) & 0xFF) * a + ((icon >> shift) & 0xFF) * (256 - a)) >> 8) << shift;
    return out;
}

TEST_F(ManagerList, IconsBadgesAndTheirFallback) {
    make_manager();
    const std::vector<uint8_t> badge_bytes =
        read_file_bytes(fs::path(BRANOX_SOURCE_DIR) / "resources" / "ui" / "png" / "new_badge.png");
    const qel::png_bitmap_t badge{qel::safe_buffer_t(badge_bytes)};
    ASSERT_EQ(badge.width, 112u);
    ASSERT_EQ(badge.height, 52u);
    auto badge_at = [&](uint32_t x, uint32_t y) { return badge.pixels[size_t(y) * badge.stride + x]; };

    // A 128 x 128 icon: the badge sits in its bottom-right corner.
    draw_icon("big.png", 128, 0xFF102030);
    qel::direct_bitmap_t* plain = manager->get_icon("big.png", false);
    qel::direct_bitmap_t* marked = manager->get_icon("big.png", true);
    ASSERT_NE(plain, marked);
    EXPECT_EQ(manager->get_icon("big.png", true), marked) << "cached";
    EXPECT_EQ(plain->pixels[0], 0xFF102030u);
    EXPECT_EQ(marked->pixels[0], 0xFF102030u) << "outside the badge";
    for (auto [x, y] : {std::pair{0u, 0u}, {111u, 51u}, {56u, 26u}, {5u, 40u}})
        EXPECT_EQ(marked->pixels[size_t(76 + y) * marked->stride + 16 + x],
                  blend(badge_at(x, y), 0xFF102030u))
            << x << "," << y;

    // An icon smaller than the badge gets the badge's bottom-right part, cut
    // at its edges.
    draw_icon("tiny.png", 8, 0xFF405060);
    qel::direct_bitmap_t* tiny = manager->get_icon("tiny.png", true);
    ASSERT_EQ(tiny->width, 8u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(tiny->pixels[size_t(y) * tiny->stride + x],
                      blend(badge_at(104 + x, 44 + y), 0xFF405060u));

    // A missing or broken icon is the program's own, badge and all.
    std::ofstream(resources / "json" / "broken.png") << "not a picture";
    qel::direct_bitmap_t* own = manager->get_icon("BRANOX.png", true);
    EXPECT_EQ(manager->get_icon("missing.png", true), own);
    EXPECT_EQ(manager->get_icon("broken.png", true), own);
    EXPECT_EQ(manager->icon_cache.count("missing.png1"), 0u);
    const std::vector<uint8_t> own_bytes =
        read_file_bytes(fs::path(BRANOX_SOURCE_DIR) / "resources" / "ui" / "png" / "branox_icon.png");
    const qel::png_bitmap_t original{qel::safe_buffer_t(own_bytes)};
    const size_t corner = size_t(255) * original.stride + 255;
    EXPECT_EQ(own->pixels[corner], blend(badge_at(111, 51), original.pixels[corner]));
}

TEST_F(ManagerList, LayoutsWorkedByHand) {
    struct rect_t {
        int32_t x, y, size;
        bool operator==(const rect_t&) const = default;
    };
    struct layout_case_t {
        int games;
        std::vector<rect_t> icons; // first, and for more than two, middle and last
        bool panel;
        rect_t text; // x, y and width of the info text
    } cases[] = {
        // One: centred, 352 + 288 - 128.
        {1, {{512, 288, 256}}, false, {240, 528, 780}},
        // Two: 352 - 128 + 96 and 352 - 128 + 576 - 96.
        {2, {{320, 288, 256}, {704, 288, 256}}, false, {240, 528, 780}},
        // Three at pi/2, pi and 3pi/2 of an arch 512 x 256 at 384, 352; icons 208.
        {3, {{280, 376, 208}, {536, 248, 208}, {792, 376, 208}}, false, {240, 528, 780}},
        // Four: start 11pi/24 (left side, dy = 448 / 12), step 13pi/36.
        {4, {{267, 464, 170}, {401, 266, 170}, {709, 266, 170}, {843, 464, 170}}, true, {450, 408, 360}},
        // Twelve from pi/8 to 15pi/8, icons 512 / 6; the side drop is 416 x 3/4 =
        // 312, which the last icon's angle, summed in steps, reaches just short
        // of (311.99...), so it stands a pixel higher than the first.
        {12,
         {{310, 814, 84},
          {310, 681, 84},
          {310, 549, 84},
          {325, 422, 84},
          {402, 315, 84},
          {527, 254, 84},
          {669, 254, 84},
          {794, 315, 84},
          {871, 422, 84},
          {886, 549, 84},
          {886, 681, 84},
          {886, 813, 84}},
         true,
         {450, 408, 360}},
    };
    for (const layout_case_t& c : cases) {
        SCOPED_TRACE(c.games);
        manager.reset();
        std::error_code ignored;
        fs::remove_all(install, ignored);
        line->database = game_database_t();
        install_simple_games(c.games);
        make_manager();
        manager->show_page(2, true);
        ASSERT_EQ(manager->game_icons.size(), size_t(c.games));
        for (size_t n = 0; n < c.icons.size(); ++n) {
            const ui_bitmap_element_t& icon = *manager->game_icons[n];
            EXPECT_EQ((rect_t{icon.x, icon.y, icon.width}), c.icons[n]) << "icon " << n;
            EXPECT_EQ(icon.height, icon.width);
            EXPECT_EQ(icon.id, 1013 + int32_t(n));
        }
        EXPECT_EQ(manager->info_panel.visible, c.panel);
        EXPECT_EQ((rect_t{manager->info_text.x, manager->info_text.y, manager->info_text.width}), c.text);
    }
}

TEST_F(ManagerList, SelectionRingWrapsRightAndStaysLeft) {
    install_simple_games(3);
    make_manager();
    manager->show_page(2, true);
    ASSERT_EQ(manager->selected_game, 0);
    // The ring is 208 x 384 / 256 = 312 square around the first icon (280, 376).
    EXPECT_EQ(manager->selection_ring.x, 280 - 52);
    EXPECT_EQ(manager->selection_ring.y, 376 - 52);
    EXPECT_EQ(manager->selection_ring.width, 312);
    EXPECT_EQ(manager->info_text.text, "*_Selected Game_*\n\nGame 100");
    struct step_case_t {
        SDL_Keycode key;
        int32_t selected;
    } steps[] = {{SDLK_LEFT, 0}, {SDLK_RIGHT, 1}, {SDLK_RIGHT, 2}, {SDLK_RIGHT, 0}, {SDLK_LEFT, 0}};
    for (const step_case_t& s : steps) {
        const SDL_Event event = key_event(s.key);
        manager->key_down(event.key);
        EXPECT_EQ(manager->selected_game, s.selected);
    }
    manager->select_game(+1, false);
    manager->select_game(+1, false);
    manager->select_game(+1, false);
    EXPECT_EQ(manager->selected_game, 2) << "without wrap the last stays";
    // The last icon chosen is the one selected after a new start.
    manager->command(1013 + 1);
    EXPECT_EQ(manager->page, 3);
    manager.reset();
    make_manager();
    EXPECT_EQ(manager->selected_game, 1);
}

TEST_F(ManagerList, TooltipBelowOrAboveTheHoveredIcon) {
    // The first icon (bottom left) has a title of several lines.
    install_simple_games(12, " with a title long enough to need several lines in its tooltip");
    make_manager();
    manager->show_page(2, true);
    manager->update_tooltip();
    EXPECT_FALSE(manager->tooltip.visible) << "nothing hovered, nothing shown";
    EXPECT_FALSE(manager->update_tooltip());
    struct tip_case_t {
        size_t icon;
        bool below;
    } cases[] = {{5, true}, {0, false}};
    for (const tip_case_t& c : cases) {
        SCOPED_TRACE(c.icon);
        for (auto& icon : manager->game_icons)
            icon->highlighted = false;
        ui_bitmap_element_t& icon = *manager->game_icons[c.icon];
        icon.highlighted = true;
        EXPECT_TRUE(manager->update_tooltip());
        EXPECT_FALSE(manager->update_tooltip()) << "unchanged";
        const ui_text_element_t& tip = manager->tooltip;
        EXPECT_TRUE(tip.visible);
        EXPECT_EQ(tip.text, manager->games[c.icon].title);
        EXPECT_EQ(tip.x, icon.x + icon.width / 2 - tip.width / 2);
        EXPECT_EQ(tip.y, c.below ? icon.y + icon.height : icon.y + tip.height);
        // The first icon's bottom is 898: its tooltip of several lines
        // (67 pixels or more) would reach 965.
        EXPECT_EQ(c.below, icon.y + icon.height + tip.height < 965) << tip.height;
    }
    manager->game_icons[0]->highlighted = false;
    EXPECT_TRUE(manager->update_tooltip());
    EXPECT_FALSE(manager->tooltip.visible);
}

} // namespace
