// Message boxes and menus over a running game: which key or click chooses
// which button, what a box's completion hears, the menu stack and the hot
// keys menu items are given.
#include "host/overlay_keys.h"
#include "tests/host/input_rig.h"

namespace {

using host_test::input_rig_t;

// Id of a box's first button; the second is button0 + 1.
constexpr int32_t button0 = ui_messagebox_t::first_button_id;

using OverlayTest = input_rig_t;

struct box_case_t {
    const char* name;
    int labels;                       // 0 to 3 buttons
    std::vector<SDL_Scancode> keys;   // typed in order
    int expected;                     // the completion's answer; -1 not run
    bool closed;                      // the box is gone afterwards
};

TEST_F(OverlayTest, KeysChooseButtons) {
    // Labels Yes, No and Abort are used up to the case's count. Escape answers the last button and
    // Return the selected one, Tab and the arrows move the selection with wrap-around, and a hot
    // key answers its button. Neither a hot key nor Return answers the third button. A box without
    // buttons ignores modifier keys and closes unanswered on any other key.
    const box_case_t cases[] = {
        {"Escape chooses the last of two", 2, {SDL_SCANCODE_ESCAPE}, 1, true},
        {"Return chooses the selected first", 2, {SDL_SCANCODE_RETURN}, 0, true},
        {"Tab then Return", 2, {SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN}, 1, true},
        {"Tab cycles 0, 1, 0", 2, {SDL_SCANCODE_TAB, SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN}, 0, true},
        {"Right then Left", 2, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN}, 0, true},
        {"Left wraps to the last", 2, {SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN}, 1, true},
        {"the second button's hot key", 2, {SDL_SCANCODE_N}, 1, true},
        {"a key of no button", 2, {SDL_SCANCODE_Q}, -1, false},
        {"Escape chooses the last of three", 3, {SDL_SCANCODE_ESCAPE}, 2, true},
        {"the third button's hot key is refused", 3, {SDL_SCANCODE_A}, -1, false},
        {"Return on the third button is refused", 3, {SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN}, -1, false},
        {"one button answers 0 to Escape", 1, {SDL_SCANCODE_ESCAPE}, 0, true},
        {"one button answers 0 to Tab and Return", 1, {SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN}, 0, true},
        {"no buttons: modifiers leave it", 0, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_CAPSLOCK}, -1, false},
        {"no buttons: any other key closes it unanswered", 0, {SDL_SCANCODE_X}, -1, true},
    };
    for (const box_case_t& c : cases) {
        int answer = -1;
        const char* labels[3] = {c.labels > 0 ? "Yes" : nullptr, c.labels > 1 ? "No" : nullptr,
                                 c.labels > 2 ? "Abort" : nullptr};
        host->message_box("QUESTION", c.name, labels[0], labels[1], labels[2], [&](int b) { answer = b; });
        // message_box posts the box rather than showing it, so pump() must run before exactly one
        // box is showing.
        pump();
        ASSERT_EQ(host->message_box_count(), 1u) << c.name;
        for (SDL_Scancode k : c.keys) tap(k);
        EXPECT_EQ(answer, c.expected) << c.name;
        EXPECT_EQ(host->message_box_count(), c.closed ? 0u : 1u) << c.name;
        // Clearing every overlay after each case starts the next case with no box, even where the
        // keys left one open.
        host->close_all_overlays();
    }
    EXPECT_TRUE(taken().empty()) << "keys for the boxes reached the game";
}

// The overlay is 1280 x 960 in the 640 x 480 window: half size, at 0, 0.
TEST_F(OverlayTest, ClicksOnButtonsAndBesideThem) {
    int answer = -1;
    // show_message_box takes labels already marked and their hot keys, shows the box at once and
    // selects its first button.
    ui_messagebox_t* box = host->show_message_box("ADD ERROR", "Something", "*_O_*K", 'o', "*_C_*ancel", 'c',
                                                  [&](int b) { answer = b; });
    ASSERT_EQ(host->overlay().selected_id(), button0);
    const ui_button_t& second = box->buttons[1];
    // Overlay coordinates are halved into window pixels: the second button's centre is box offset
    // plus button offset plus half its size, divided by 2.
    const int bx = (box->x + second.x + second.width / 2) / 2, by = (box->y + second.y + second.height / 2) / 2;
    // Pressed on the button, moved off and released beside it: nothing.
    host->overlay_pointer(bx, by, os_interface_sdl_base_t::pointer_press);
    EXPECT_EQ(host->hovered_overlay_id(), button0 + 1);
    host->overlay_pointer(2, 2, os_interface_sdl_base_t::pointer_move);
    host->overlay_pointer(2, 2, os_interface_sdl_base_t::pointer_release);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(host->message_box_count(), 1u);
    // Pressed and released on it: the second button.
    host->overlay_pointer(bx, by, os_interface_sdl_base_t::pointer_press);
    host->overlay_pointer(bx, by, os_interface_sdl_base_t::pointer_release);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(host->message_box_count(), 0u);

    // A box without buttons: a click on nothing answers 0.
    answer = -1;
    host->show_message_box("PLEASE WAIT", "Working", nullptr, 0, nullptr, 0, [&](int b) { answer = b; });
    host->overlay_pointer(2, 2, os_interface_sdl_base_t::pointer_press);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(host->message_box_count(), 0u);
}

// A box opened from inside the first box's completion is left as the only box, with its first
// button selected; the answers arrive as 0, then 10 + 0.
TEST_F(OverlayTest, AnAnswerMayOpenTheNextBox) {
    std::vector<int> answers;
    host->show_message_box("FIRST", "1", "*_Y_*es", 'y', "*_N_*o", 'n', [&](int b) {
        answers.push_back(b);
        host->show_message_box("SECOND", "2", "*_O_*K", 'o', nullptr, 0, [&](int c) { answers.push_back(10 + c); });
    });
    tap(SDL_SCANCODE_Y);
    ASSERT_EQ(host->message_box_count(), 1u);
    EXPECT_EQ(host->top_message_box()->title.text, "SECOND");
    EXPECT_EQ(host->overlay().selected_id(), button0);
    tap(SDL_SCANCODE_O);
    EXPECT_EQ(answers, (std::vector<int>{0, 10}));
}

// A title, three items, a separator and Resume Game with id 4205. Bravo and Resume Game are marked
// by hand with keys b and r, and assign_menu_hotkeys fills in the rest.
struct menu_fixture_t {
    ui_menu_t menu;
    menu_fixture_t() {
        menu.add_title("OPTIONS");
        menu.add_item("Alpha", 11);
        menu.add_item("Beta", 12);
        menu.add_item("*_B_*ravo", 13)->hotkey = 'b';
        menu.add_separator();
        menu.add_item("*_R_*esume Game", 4205)->hotkey = 'r';
        assign_menu_hotkeys(menu);
    }
};

TEST_F(OverlayTest, MenuHotKeysTakeTheFirstFreeLetter) {
    menu_fixture_t f;
    const auto& items = f.menu.items;
    // Letters already used by any item are taken first, hand-marked ones later in the menu
    // included. Each other item then gets the first free letter of its label, so Alpha takes a.
    EXPECT_EQ(items[1]->label.text, "*_A_*lpha");
    EXPECT_EQ(items[1]->hotkey, 'a');
    EXPECT_EQ(items[2]->label.text, "B*_e_*ta"); // B is Bravo's
    EXPECT_EQ(items[2]->hotkey, 'e');
    EXPECT_EQ(items[3]->label.text, "*_B_*ravo");
    EXPECT_EQ(items[3]->hotkey, 'b');
    EXPECT_EQ(items[0]->hotkey, 0); // the title
    EXPECT_EQ(items[4]->hotkey, 0); // the separator

    // Twelve characters all taken already: no hot key. Digits stay digits.
    ui_menu_t crowded;
    const char* marked[] = {"*_0_*", "*_1_*", "*_2_*", "*_3_*", "*_4_*", "*_5_*",
                            "*_6_*", "*_7_*", "*_8_*", "*_9_*", "*_A_*", "*_B_*"};
    for (int i = 0; i < 12; ++i) crowded.add_item(marked[i], i);
    crowded.add_item("0123456789AB", 100);
    crowded.add_item("9 lives", 101);
    // a and b are held by the crowded items, so abc gets c, kept in the case it is written in.
    crowded.add_item("abc", 102);
    assign_menu_hotkeys(crowded);
    EXPECT_EQ(crowded.items[12]->hotkey, 0);
    EXPECT_EQ(crowded.items[12]->label.text, "0123456789AB");
    EXPECT_EQ(crowded.items[13]->label.text, "9 *_l_*ives"); // 9 and the blank are no candidates
    EXPECT_EQ(crowded.items[13]->hotkey, 'l');
    EXPECT_EQ(crowded.items[14]->label.text, "ab*_c_*");
    EXPECT_EQ(crowded.items[14]->hotkey, 'c');
}

TEST_F(OverlayTest, MenuKeysMoveActivateAndGoBack) {
    menu_fixture_t f;
    // Pushing a menu pauses the game and selects the given id.
    host->push_menu(&f.menu, 11);
    EXPECT_TRUE(host->is_paused());
    EXPECT_EQ(host->overlay().selected_id(), 11);
    // Moving reaches items only and wraps at both ends; Home and End jump to the first and last
    // item.
    tap(SDL_SCANCODE_DOWN);
    EXPECT_EQ(host->overlay().selected_id(), 12);
    tap(SDL_SCANCODE_END);
    EXPECT_EQ(host->overlay().selected_id(), 4205);
    tap(SDL_SCANCODE_DOWN); // wraps past the separator and the title
    EXPECT_EQ(host->overlay().selected_id(), 11);
    tap(SDL_SCANCODE_UP);
    EXPECT_EQ(host->overlay().selected_id(), 4205);
    tap(SDL_SCANCODE_HOME);
    EXPECT_EQ(host->overlay().selected_id(), 11);
    // Return activates the selection, and a hot key selects its item and activates it; each
    // appends the item's id to commands.
    tap(SDL_SCANCODE_RETURN);
    tap(SDL_SCANCODE_E);
    EXPECT_EQ(host->commands, (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(host->overlay().selected_id(), 12);
    tap(SDL_SCANCODE_ESCAPE); // back: the only menu closes
    // Closing the last menu also records command 999 and unpauses the game.
    EXPECT_EQ(host->commands.back(), 999);
    EXPECT_EQ(host->menu_count(), 0u);
    EXPECT_FALSE(host->is_paused());
    EXPECT_TRUE(taken().empty()) << "menu keys reached the game";

    // Resume Game closes every menu.
    menu_fixture_t g;
    host->push_menu(&f.menu, 11);
    host->push_menu(&g.menu, 11);
    tap(SDL_SCANCODE_R);
    EXPECT_EQ(host->menu_count(), 0u);
}

TEST_F(OverlayTest, AClickBesideTheTopMenuClosesThatMenuOnly) {
    menu_fixture_t f, g;
    host->push_menu(&f.menu, 11);
    host->push_menu(&g.menu, 12);
    // Window point 1,1 lies outside the top menu, so the press pops that menu and leaves f on top.
    host->overlay_pointer(1, 1, os_interface_sdl_base_t::pointer_press);
    ASSERT_EQ(host->menu_count(), 1u);
    EXPECT_EQ(host->top_menu(), &f.menu);
    // A click on an item activates it on release.
    const ui_menu_item_t& beta = *f.menu.items[2];
    // Items are hit at half their overlay coordinates, like box buttons; the press only selects,
    // and the release activates.
    const int x = (f.menu.x + beta.x + beta.width / 2) / 2, y = (f.menu.y + beta.y + beta.height / 2) / 2;
    host->overlay_pointer(x, y, os_interface_sdl_base_t::pointer_press);
    host->overlay_pointer(x, y, os_interface_sdl_base_t::pointer_release);
    EXPECT_EQ(host->commands, std::vector<int32_t>{12});
}

TEST_F(OverlayTest, AnIdOfNoMenuItemIsReportedAndIgnored) {
    menu_fixture_t f;
    host->push_menu(&f.menu, 11);
    testing::internal::CaptureStderr();
    // An id that belongs to no item writes one line to stderr and sends no command.
    host->activate_menu_item(777);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ui_menu_handle_select with non-menu item 777\n");
    EXPECT_TRUE(host->commands.empty());
}

// The box is drawn over the game picture: the blue of its panel lies inside
// it, the black of the dimmed picture beside it.
TEST_F(OverlayTest, TheTopBoxIsDrawnOverTheGame) {
    ui_messagebox_t* box = host->show_message_box("DRAWN", "Over the picture", "*_O_*K", 'o', nullptr, 0, {});
    // present_window(false) draws the game and the overlay into the renderer, whose 640 x 480
    // output is then read back as ARGB.
    host->present_window(false);
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(host->sdl_renderer(), &width, &height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    std::vector<uint32_t> pixels(size_t(width) * height);
    ASSERT_EQ(SDL_RenderReadPixels(host->sdl_renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4),
              0);
    // at() maps an overlay point to its halved window pixel and drops the alpha byte.
    auto at = [&](int logical_x, int logical_y) { return pixels[size_t(logical_y / 2) * width + logical_x / 2] & 0xFFFFFF; };
    const uint32_t inside = at(box->x + 8, box->y + box->height - 8);
    // Inside the panel blue must exceed red by more than 0x20; 8 units left of the box, the dimmed
    // picture reads pure black.
    EXPECT_GT(inside & 0xFF, ((inside >> 16) & 0xFF) + 0x20) << std::hex << inside;
    EXPECT_EQ(at(box->x - 8, box->y + box->height / 2), 0u);
}

} // namespace
