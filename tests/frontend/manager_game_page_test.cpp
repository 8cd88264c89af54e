// The game page: the variant counter and arrows, the three support texts,
// the title shrinking to its area, the option buttons' two layouts, the
// remembered variant, the tabs, the folder commands and the uninstall
// prompt. Positions are worked by hand from the page's panel (240, 668,
// 780 x 256).
#include <cmath>

#include "catalog/game_config.h"
#include "frontend/ui/message_box.h"
#include "tests/frontend/manager_games.h"

namespace {

using namespace manager_test;

// Exercises the manager's game page. Each test describes games and writes their install folders
// through the inherited rig, builds the manager with make_manager, then drives it with numbered
// commands, selected_game, open_game, show_variant or key_down. It then checks the widgets' text,
// visibility, scale and position. Descriptions and install folders are made before make_manager,
// because the manager's game list is built over what exists at that moment. The fixture adds a
// builder for configuration groups, spliced into a description as its extra text, and a reader for
// the title of the host's topmost message box.
class ManagerGamePage : public manager_games_rig_t {
protected:
    // Configuration groups with one or two options each.
    static std::string groups(int count) {
        // Produces count groups, each titled "Choice g" with id "cg" and the same two options One
        // and Two; groups(2) gives Choice 0/c0 and Choice 1/c1. The text ends in ", " because
        // describe places its extra text just before the "mount" key.
        std::string text = R"("config": [)";
        for (int g = 0; g < count; ++g)
            text += std::string(g ? ", " : "") + R"({"title": "Choice )" + std::to_string(g) +
                    R"(", "id": "c)" + std::to_string(g) +
                    R"(", "options": [{"name": "One", "id": "one"}, {"name": "Two", "id": "two"}]})";
        return text + "], ";
    }
    std::string box_title() {
        // Empty when no message box is open, so a title comparison fails on the value instead of
        // dereferencing null.
        ui_messagebox_t* box = host->top_message_box();
        return box != nullptr ? std::string(box->title.text.c_str()) : std::string();
    }
};

TEST_F(ManagerGamePage, CounterAndArrowsForOneAndThreeVariants) {
    describe("solo", "Solo", "solo.png", {variant("English", "en")});
    describe("trio", "Trio", "trio.png", {variant("A", "a"), variant("B", "b"), variant("C", "c")});
    install_game("solo/en");
    for (const char* v : {"trio/a", "trio/b", "trio/c"})
        install_game(v);
    make_manager();
    frontend_t& m = *manager;
    ASSERT_EQ(m.games.size(), 2u);
    m.selected_game = 0; // Solo
    // Command 1002 opens the page of selected_game. With a single variant there is nothing to step
    // through, so the arrows and the counter stay hidden.
    m.command(1002);
    EXPECT_EQ(m.page, 3);
    EXPECT_FALSE(m.previous_version.visible);
    EXPECT_FALSE(m.next_version.visible);
    EXPECT_FALSE(m.version_counter.visible);

    // 1001 is sent before another game is chosen, here and in the later tests; 1002 then opens the
    // new selection.
    m.command(1001);
    m.selected_game = 1; // Trio
    m.command(1002);
    EXPECT_TRUE(m.previous_version.visible && m.next_version.visible && m.version_counter.visible);
    // The counter wraps: three forward steps from 1/3 go to 2/3, 3/3 and back to 1/3, so
    // expected[n] is the text after n steps.
    const char* expected[] = {"Version 1/3", "Version 2/3", "Version 3/3", "Version 1/3"};
    EXPECT_EQ(m.version_counter.text, expected[0]);
    EXPECT_EQ(m.variant_text.text, "A");
    for (int n = 1; n < 4; ++n) {
        m.command(1131);
        EXPECT_EQ(m.version_counter.text, expected[n]);
    }
    // One backward step from 3/3 lands on 2/3? No: the loop left the counter at 1/3, so this step
    // wraps round to the last variant, C.
    m.command(1130);
    EXPECT_EQ(m.version_counter.text, "Version 3/3");
    EXPECT_EQ(m.variant_text.text, "C");
    // Each shown variant is remembered for its icon.
    const qel::settings_section_t uionly(line->settings, "uionly");
    // The key is built from the icon file name (lastvariant/trio.png) and holds the variant's full
    // id, configid/variant id.
    EXPECT_STREQ(uionly.get_string("lasticon", ""), "trio.png");
    EXPECT_STREQ(uionly.get_string("lastvariant/trio.png", ""), "trio/c");
}

TEST_F(ManagerGamePage, RememberedVariantOrTheFirst) {
    describe("trio", "Trio", "trio.png", {variant("A", "a"), variant("B", "b"), variant("C", "c")});
    install_game("trio/a");
    install_game("trio/b");
    make_manager();
    const qel::settings_section_t uionly(line->settings, "uionly");
    // Each stored value is tried against the same two installed variants, a and b. Only an id
    // naming an installed copy is honoured; anything else falls back to the first variant, A.
    struct remembered_case_t {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"trio/b", "B"},
        {"trio/c", "A"},           // known to the catalogue, not installed
        {"trio/x", "A"},           // no such variant
        {"trio/b(00000001)", "A"}, // an installed copy that is not there
    };
    for (const remembered_case_t& c : cases) {
        SCOPED_TRACE(c.stored);
        // The page is left and reopened after each write, so the freshly stored setting is read
        // again on opening.
        uionly.set_string("lastvariant/trio.png", c.stored);
        manager->command(1001);
        manager->selected_game = 0;
        manager->command(1002);
        EXPECT_EQ(manager->variant_text.text, c.shown);
    }
}

TEST_F(ManagerGamePage, SupportStatusTexts) {
    describe("quest", "Quest", "quest.png",
             {variant("English", "en"), variant("German", "de", R"("message": "Needs the second disc.", )")});
    install_game("quest/en");
    install_game("quest/de");
    // A second install of the English variant, with an install id in parentheses. Its label shows
    // that id in brackets, and it gets the not-recognized status.
    install_game("quest/en(0000002a)");
    make_manager();
    frontend_t& m = *manager;
    m.selected_game = 0;
    struct status_case_t {
        const char* variant;
        const char* status;
    } cases[] = {
        {"English", "This game version is fully supported."},
        {"English [0000002a]",
         "This game version is not recognized by BRANOX and has not been verified to work. If this is an "
         "official "
         "release, please contact *[support@branox.invalid~mailto:support@branox.invalid?subject=BRANOX "
         "Support]* "
         "to add support."},
        {"German", "Needs the second disc."},
    };
    // Variants in label order: English, English [0000002a], German.
    m.open_game(0);
    // open_game(0) starts on the first label and show_variant(+1) moves to the next, so the cases
    // must stay in label order. The step taken after the last case is not checked.
    for (const status_case_t& c : cases) {
        SCOPED_TRACE(c.variant);
        EXPECT_EQ(m.variant_text.text, c.variant);
        EXPECT_EQ(m.status_text.text, c.status);
        EXPECT_TRUE(m.status_text.visible);
        m.show_variant(+1);
    }
}

TEST_F(ManagerGamePage, LongTitleShrinksInStepsOfFivePercent) {
    const std::string long_name = "The Very Long Adventure of a Title That Goes On and On Across Many Lines "
                                  "Until It No Longer Fits At All";
    describe("long", long_name, "long.png", {variant("English", "en")});
    describe("short", "Short", "short.png", {variant("English", "en")});
    install_game("long/en");
    install_game("short/en");
    make_manager();
    frontend_t& m = *manager;
    // "Short" sorts before "(The) Very Long...".
    ASSERT_EQ(m.games[0].title, "Short");
    m.selected_game = 0;
    m.open_game(0);
    // A short title keeps full scale; the variant line is drawn at three quarters.
    EXPECT_FLOAT_EQ(m.title_text.scale, 1.0f);
    EXPECT_FLOAT_EQ(m.variant_text.scale, 0.75f);

    m.command(1001);
    m.selected_game = 1;
    m.open_game(0);
    ui_text_element_t& title = m.title_text;
    // The title area stays 110 high whatever the scale; only the text shrinks.
    EXPECT_EQ(title.height, 110);
    const float scale = title.scale;
    ASSERT_LT(scale, 1.0f);
    // A whole number of 5 % steps...
    const double steps = std::log(double(scale)) / std::log(0.95);
    EXPECT_NEAR(steps, std::round(steps), 1e-3);
    // ...the fewest that fit: it fits now, and did not one step before.
    EXPECT_LE(title.measure().second, 110);
    // Undoing one step (dividing by 0.95) and laying out again must overflow 110. That proves no
    // larger scale in the series fits.
    title.scale = scale / 0.95f;
    title.layout();
    EXPECT_GT(title.measure().second, 110);
}

TEST_F(ManagerGamePage, OptionButtonsInTwoColumnsOrOne) {
    // Expected top y of every shown button, in button order, and whether the buttons pair up in
    // two columns.
    struct layout_case_t {
        int items;
        std::vector<int32_t> ys;
        bool two_columns;
    } cases[] = {
        // Four: rows r = 2, y0 = 668 + 128 - (144 - 8) / 2 = 728.
        {4, {728, 728, 800, 800}, true},
        // Three: y0 = 796 - (216 - 8) / 2 = 692, one centred column.
        {3, {692, 764, 836}, false},
        // Seven groups: six buttons (three rows from 668 + 128 - 104 = 692),
        // the seventh placed nowhere.
        {7, {692, 692, 764, 764, 836, 836}, true},
    };
    // One game per case, named "Options opt0", "Options opt1" and so on. These names sort in case
    // order, so games[k] below is the game made for cases[k].
    int next = 0;
    for (const layout_case_t& c : cases) {
        SCOPED_TRACE(c.items);
        const std::string id = "opt" + std::to_string(next++);
        describe(id, "Options " + id, id + ".png", {variant("English", "en")}, groups(c.items));
    }
    for (int n = 0; n < next; ++n)
        install_game("opt" + std::to_string(n) + "/en");
    make_manager();
    frontend_t& m = *manager;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const layout_case_t& c = cases[k];
        SCOPED_TRACE(c.items);
        m.selected_game = int32_t(k);
        m.open_game(0);
        ASSERT_NE(m.configure_menu, nullptr);
        EXPECT_TRUE(m.configure_tab.visible);
        m.command(1125);
        EXPECT_TRUE(m.configure_tab.active);
        EXPECT_FALSE(m.status_text.visible);
        const size_t shown = c.ys.size();
        int32_t widest = 0;
        // All six button slots are checked. Slots past the shown count must be hidden and
        // unlabeled, so the seventh group of the last case gets no button.
        for (size_t i = 0; i < 6; ++i) {
            ui_button_t& b = m.option_buttons[i];
            EXPECT_EQ(b.visible, i < shown) << i;
            if (i >= shown) {
                EXPECT_TRUE(b.label.text.empty());
                continue;
            }
            EXPECT_EQ(b.label.text, "Choice " + std::to_string(i)) << "hot-key marks removed";
            EXPECT_EQ(b.id, 4100 + int32_t(i));
            EXPECT_EQ(b.y, c.ys[i]) << i;
            EXPECT_EQ(b.height, 64);
            // Expected width is the widest label plus 104; a label measuring 100 gives 204, below
            // either cap.
            widest = std::max(widest, b.label.measure().first + 104);
        }
        EXPECT_EQ(m.ui.selected_id(), 4100) << "the first option";
        const int32_t width = m.option_buttons[0].width;
        // Two columns are capped at 362 each, and 362 + 8 + 362 = 732 is the one-column cap. The
        // columns sit 4 pixels either side of the panel's centre x, 240 + 780 / 2 = 630: the left
        // column ends at 626 and the right starts at 634. A single column is centred on 630.
        if (c.two_columns) {
            EXPECT_EQ(width, std::min(362, widest));
            for (size_t i = 0; i < shown; ++i)
                EXPECT_EQ(m.option_buttons[i].x, i % 2 == 0 ? 626 - width : 634) << i;
        } else {
            EXPECT_EQ(width, std::min(732, widest));
            for (size_t i = 0; i < shown; ++i)
                EXPECT_EQ(m.option_buttons[i].x, 630 - width / 2) << i;
        }
        // Leaves the page so the next case starts from a fresh open.
        m.command(1001);
    }
}

TEST_F(ManagerGamePage, TabsFolderCommandsAndArrowKeys) {
    describe("trio", "Trio", "trio.png", {variant("A", "a"), variant("B", "b")});
    const fs::path installed = install_game("trio/a");
    install_game("trio/b");
    make_manager();
    frontend_t& m = *manager;
    m.selected_game = 0;
    m.command(1002);
    EXPECT_FALSE(m.configure_tab.visible) << "no choices, no CONFIGURE tab";
    EXPECT_EQ(m.ui.selected_id(), 1003);
    m.command(1125);
    EXPECT_TRUE(m.status_tab.active) << "CONFIGURE without a menu is STATUS";
    // 1124 shows the MANAGE tab. Its folder and install buttons take the place of the status text,
    // and the selection moves to 1132.
    m.command(1124);
    EXPECT_TRUE(m.manage_tab.active);
    EXPECT_FALSE(m.status_text.visible);
    EXPECT_TRUE(m.verify_install.visible && m.uninstall.visible && m.view_install_folder.visible &&
                m.view_data_folder.visible);
    EXPECT_FALSE(m.view_screenshots.visible) << "no screenshot folder yet";
    EXPECT_EQ(m.ui.selected_id(), 1132);
    // The screenshot button appears only once the game's screenshot folder exists and the tab is
    // shown again, so 1124 is sent a second time after the folder is created.
    fs::create_directories(folder / "user" / "screenshots" / "trio");
    m.command(1124);
    EXPECT_TRUE(m.view_screenshots.visible);

    host->shown.clear();
    // Commands 1127, 1126 and 1128 each hand one folder to the host, which records them in order
    // in host->shown: the install folder, the data folder under user/gamedata, then the screenshot
    // folder.
    for (int32_t id : {1127, 1126, 1128})
        m.command(id);
    const fs::path user = folder / "user";
    EXPECT_EQ(host->shown,
              (std::vector<qel::string_t>{installed.string(), (user / "gamedata" / "trio").string(),
                                          (user / "screenshots" / "trio").string()}));

    // An arrow key steps the variant and brings back STATUS with Launch
    // Game selected.
    m.ui.select_id(1124);
    SDL_Event right = key_event(SDLK_RIGHT);
    m.key_down(right.key);
    EXPECT_EQ(m.variant_text.text, "B");
    EXPECT_TRUE(m.status_tab.active);
    EXPECT_EQ(m.ui.selected_id(), 1003);
}

TEST_F(ManagerGamePage, UninstallRemovesTheVariantAndThenTheGame) {
    describe("trio", "Trio", "trio.png", {variant("A", "a"), variant("B", "b")});
    install_game("trio/a");
    install_game("trio/b");
    make_manager();
    frontend_t& m = *manager;
    m.selected_game = 0;
    m.command(1002);
    // 1133 only asks. The answer arrives through uninstall_game: 1 cancels and 0 confirms.
    m.command(1133);
    EXPECT_EQ(box_title(), "UNINSTALL GAME?");
    m.uninstall_game(1); // Cancel
    EXPECT_TRUE(fs::exists(install / "trio" / "a"));
    // Confirming removes only the shown variant's folder. The page stays open on the remaining
    // variant, B.
    m.uninstall_game(0);
    EXPECT_FALSE(fs::exists(install / "trio" / "a"));
    EXPECT_EQ(m.page, 3);
    EXPECT_EQ(m.variant_text.text, "B");
    // Removing the last variant drops the game from the list. With no game left, the manager
    // leaves the game page.
    m.uninstall_game(0);
    EXPECT_FALSE(fs::exists(install / "trio" / "b"));
    EXPECT_TRUE(fs::is_directory(install)) << "the install folder itself stays";
    EXPECT_TRUE(m.games.empty());
    EXPECT_EQ(m.page, 6) << "no game left: the welcome page";
}

// A configuration utility's button launches the game with the utility's
// launch text and message; a choice's button opens its sub-menu.
TEST_F(ManagerGamePage, OptionButtonsOpenChoicesAndLaunchUtilities) {
    // groups(1) gives one choice button, 4100. The utility's button follows it with id 4151.
    describe("util", "Util", "util.png", {variant("English", "en")},
             groups(1) + R"j("configutil": [{"name": "Sound Setup", "launch": "SETUP.EXE /S",
                                             "message": "Choose the sound card"}], )j");
    install_game("util/en");
    make_manager();
    frontend_t& m = *manager;
    m.selected_game = 0;
    m.command(1002);
    m.command(1125);
    ASSERT_EQ(m.option_buttons[0].id, 4100);
    ASSERT_EQ(m.option_buttons[1].id, 4151);
    EXPECT_EQ(m.option_buttons[1].label.text, "Sound Setup");
    EXPECT_TRUE(m.option_buttons[1].visible);

    // The choice: the host opens the group's options over the page.
    EXPECT_TRUE(host->on_host_command(4100));
    EXPECT_EQ(host->menu_count(), 1u);
    // The utility: every menu closes and the launch is asked for.
    m.command(4151);
    EXPECT_EQ(host->menu_count(), 0u);
    // full_id joins configid and variant id, giving "util/en".
    EXPECT_EQ(m.launch_selection.full_id(), "util/en");
    EXPECT_EQ(m.launch_text, "SETUP.EXE /S");
    EXPECT_EQ(m.start_message, "Choose the sound card");
    // Clears any SDL_QUIT waiting on SDL's event queue, which outlives this test.
    SDL_FlushEvent(SDL_QUIT);
}

// The buttons are made from the host's configure-game menu without taking
// anything from it: it keeps its title, separators and Back item, and the
// group menus the buttons open end with their Back item.
TEST_F(ManagerGamePage, OptionButtonsLeaveTheConfigureMenusWhole) {
    describe("pair", "Pair", "pair.png", {variant("English", "en")}, groups(2));
    install_game("pair/en");
    make_manager();
    frontend_t& m = *manager;
    m.selected_game = 0;
    m.command(1002);
    m.command(1125);
    ASSERT_EQ(m.option_buttons[0].id, 4100);
    ASSERT_EQ(m.option_buttons[1].id, 4101);
    ui_menu_t* configure = host->configure_menu();
    ASSERT_NE(configure, nullptr);
    // Each menu item becomes one row: "title", "-" for a separator, or its id and raw label with
    // hot-key marks. The expected list therefore shows the menu exactly as the host built it.
    std::vector<std::string> rows;
    for (const auto& item : configure->items)
        rows.push_back(item->is_title       ? "title"
                       : item->is_separator ? "-"
                                            : std::to_string(item->id) + " " + item->label.text.c_str());
    EXPECT_EQ(rows, (std::vector<std::string>{"title", "4100 *_C_*hoice 0", "4101 C*_h_*oice 1", "-",
                                              "999 *_B_*ack"}));

    // Each group's menu, opened as a button opens it, ends with a Back
    // that is shown.
    for (int32_t id : {4100, 4101}) {
        EXPECT_TRUE(host->on_host_command(id));
        ui_menu_t* menu = host->top_menu();
        ASSERT_NE(menu, nullptr) << id;
        const ui_menu_item_t* last = nullptr;
        // Only visible items count, so a hidden trailing item cannot satisfy the check.
        for (const auto& item : menu->items)
            if (item->visible) last = item.get();
        ASSERT_NE(last, nullptr) << id;
        EXPECT_EQ(last->id, 999) << id;
        EXPECT_EQ(last->label.text, "*_B_*ack") << id;
        // Closes the opened group menu so the next id is tested with only the configure menu open.
        host->close_all_overlays();
    }
}

// A variant whose configuration cannot be completed (its disc image is
// missing) still shows, without a CONFIGURE tab; launching it is what
// reports the fault.
TEST_F(ManagerGamePage, AConfigurationThatFailsStillShowsItsPage) {
    line->database.add(R"j({"name": "Broken", "configid": "broken", "icon": "broken.png", "osenv": "dos",
        "rootpath": "C:\\", "launch": "MARK.COM",
        "mount": [{"vpath": "C:\\", "hostpath": "$(INSTALLPATH)"},
                  {"vpath": "D:\\", "hostpath": "/nonexistent/branox/disc.iso", "disc": 1}],
        "config": [{"title": "Choice", "id": "c", "options": [{"name": "One", "id": "one"}]}],
        "variants": [{"name": "English", "id": "en", "anchorfiles": ["MARK.COM"]}]})j");
    install_game("broken/en");
    make_manager();
    frontend_t& m = *manager;
    m.selected_game = 0;
    m.command(1002);
    EXPECT_EQ(m.page, 3);
    EXPECT_EQ(m.title_text.text, "Broken");
    // Building the configuration failed, so the page has no configure menu and the selection falls
    // to 1003.
    EXPECT_EQ(m.configure_menu, nullptr);
    EXPECT_FALSE(m.configure_tab.visible);
    EXPECT_EQ(m.ui.selected_id(), 1003);
    // The fault the page passed over.
    game_config_t config(m.games[0].variants[0].selection, m.game_host);
    EXPECT_ANY_THROW(config.finalize());
}

} // namespace
