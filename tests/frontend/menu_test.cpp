// Menus: rows and their three styles, the menu's size and stacking, hiding
// rows, and the keyboard walk over the selectable rows.
#include "frontend/ui/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The visible items of a menu in `children` order (after the panel).
std::vector<ui_element_t*> rows_of(const ui_menu_t& menu) {
    // Skips children[0], which is the panel, so only rows remain; hidden rows are not in
    // `children` at all.
    return std::vector<ui_element_t*>(menu.children.begin() + 1, menu.children.end());
}

TEST(UiMenuItem, StartsEmptyAndCentred) {
    auto item = make_ui_menu_item();
    // The default width equals the menu's width limit tested below.
    EXPECT_EQ(item->width, 1152);
    EXPECT_EQ(item->color, 0u);
    EXPECT_EQ(item->value_x, 0);
    EXPECT_FALSE(item->value.visible);
    EXPECT_FALSE(item->highlight.visible);
    EXPECT_EQ(item->highlight.kind, 1);
    EXPECT_EQ(item->highlight.color, 0xFF20207Fu);
    // The highlight is the first of the item's three children.
    ASSERT_EQ(item->children.size(), 3u);
    EXPECT_EQ(item->children[0], &item->highlight);

    item->set_label("Resume");
    const int32_t lw = item->label.width, lh = item->label.height;
    ASSERT_GT(lw, 10);
    // 12 pixels of padding around the label, with the label centred both ways. For example, a
    // 20-high, 60-wide label gives height 32, label.y 16 - 10 = 6 and label.x 576 - 30 = 546.
    EXPECT_EQ(item->height, lh + 12);
    EXPECT_EQ(item->label.x, 1152 / 2 - lw / 2);
    EXPECT_EQ(item->label.y, (lh + 12) / 2 - lh / 2);
}

TEST(UiMenuItem, SelectionAndHighlightColours) {
    auto item = make_ui_menu_item();
    item->set_label("Quit");
    item->selected = true;
    item->layout();
    EXPECT_TRUE(item->highlight.visible);
    EXPECT_EQ(item->highlight.width, 1152);
    EXPECT_EQ(item->highlight.height, item->height);
    // A selected row has a white label, highlighted turns it yellow, and hiding the row hides both
    // the bar and the label.
    EXPECT_EQ(item->label.color, 0xFFFFFFFFu);
    item->highlighted = true;
    item->layout();
    EXPECT_EQ(item->label.color, 0xFFFFFF00u);
    item->visible = false;
    item->layout();
    EXPECT_FALSE(item->highlight.visible);
    EXPECT_FALSE(item->label.visible);
}

TEST(UiMenu, TitleAndItemsSizeTheMenu) {
    ui_menu_t menu;
    ui_menu_item_t* title = menu.add_title("VOLUME CONTROLS");
    ui_menu_item_t* rows[] = {menu.add_item("Master", 1), menu.add_item("Music", 2),
                              menu.add_item("Sound effects", 3)};
    int32_t widest = title->label.width;
    int32_t total = title->height;
    for (ui_menu_item_t* row : rows) {
        widest = std::max(widest, row->label.width);
        total += row->height;
    }
    // The width is the widest label plus 48 and the height is the sum of the rows plus 4. For
    // example, a widest label of 200 gives a width of 248.
    EXPECT_EQ(menu.width, widest + 48);
    EXPECT_EQ(menu.height, total + 4);
    EXPECT_EQ(menu.panel.width, menu.width);
    EXPECT_EQ(menu.panel.height, menu.height);
    EXPECT_EQ(menu.panel.edge_flags, 1);
    EXPECT_EQ(menu.panel.inner_color, 0xFF000040u);
    EXPECT_EQ(menu.panel.outer_color, 0xFF101060u);

    // The title: a bar over all but the bottom 6 pixels, white text 12 down.
    EXPECT_EQ(title->id, -1);
    // The title adds 30 to its label height. Its bar leaves 6 pixels below, and its label sits 12
    // down, centred across the whole menu.
    EXPECT_EQ(title->height, title->label.height + 30);
    EXPECT_EQ(title->highlight.color, 0xFF4040FFu);
    EXPECT_TRUE(title->highlight.visible);
    EXPECT_EQ(title->highlight.height, title->height - 6);
    EXPECT_EQ(title->label.y, 12);
    EXPECT_EQ(title->label.x, menu.width / 2 - title->label.width / 2);

    // Rows stacked in order, each as wide as the menu.
    ASSERT_EQ(menu.children.size(), 5u);
    EXPECT_EQ(menu.children[0], &menu.panel);
    int32_t y = 0;
    for (ui_element_t* row : rows_of(menu)) {
        EXPECT_EQ(row->y, y);
        EXPECT_EQ(row->x, 0);
        EXPECT_EQ(row->width, menu.width);
        y += row->height;
    }
}

TEST(UiMenu, SeparatorIsAThinLine) {
    ui_menu_t menu;
    menu.add_item("Load", 1);
    ui_menu_item_t* line = menu.add_separator();
    EXPECT_EQ(line->id, -1);
    EXPECT_TRUE(line->is_separator);
    // A 16-high row with a 4-high bar at y 6, leaving 6 pixels above and below it.
    EXPECT_EQ(line->height, 16);
    EXPECT_FALSE(line->label.visible);
    EXPECT_TRUE(line->highlight.visible);
    EXPECT_EQ(line->highlight.color, 0xFF181860u);
    EXPECT_EQ(line->highlight.y, 6);
    EXPECT_EQ(line->highlight.height, 4);
    EXPECT_EQ(line->highlight.width, menu.width);
}

TEST(UiMenu, ValueColumnMovesLabelsOfRowsWithValues) {
    ui_menu_t menu;
    ui_menu_item_t* plain = menu.add_item("Back", 1);
    ui_menu_item_t* check = menu.add_check_item("Smooth scaling", 2, true);
    ui_menu_item_t* radio = menu.add_radio_item("Window", 3, false);
    // Check and radio rows each show one of two glyph strings, chosen by their on or off state.
    EXPECT_EQ(check->value.text, "\xE2\x98\x91");
    EXPECT_EQ(radio->value.text, "\xEE\x80\x80");
    EXPECT_EQ(menu.add_check_item("Off", 4, false)->value.text, "\xE2\x98\x90");
    EXPECT_EQ(menu.add_radio_item("On", 5, true)->value.text, "\xEE\x80\x81");

    const int32_t widest_value = std::max(check->value.width, radio->value.width);
    // The value column sits 19 past the widest value. Labels of rows with values start 24 right of
    // it, and values end 5 past it. For example, a value width of 20 gives column 39, label x 63
    // and value x 24.
    const int32_t column = widest_value + 19;
    int32_t widest_label = 0;
    for (const auto& item : menu.items)
        widest_label = std::max(widest_label, item->label.width + 48);
    EXPECT_EQ(menu.width, column + widest_label);
    for (ui_menu_item_t* item : {check, radio}) {
        EXPECT_EQ(item->value_x, column);
        EXPECT_TRUE(item->value.visible);
        EXPECT_EQ(item->label.x, column + 24);
        EXPECT_EQ(item->value.x, column - item->value.width + 5);
    }
    // A row without a value stays centred.
    EXPECT_EQ(plain->label.x, menu.width / 2 - plain->label.width / 2);
    EXPECT_FALSE(plain->value.visible);

    // A null value clears the text and hides it.
    check->set_value(nullptr);
    EXPECT_TRUE(check->value.text.empty());
    EXPECT_FALSE(check->value.visible);
}

TEST(UiMenu, HidingARowClosesTheGap) {
    ui_menu_t menu;
    ui_menu_item_t* a = menu.add_item("First", 1);
    ui_menu_item_t* b = menu.add_item("Second", 2);
    ui_menu_item_t* c = menu.add_item("Third", 3);
    const int32_t full = menu.height;
    // Rows are hidden by id. A hidden row leaves `children`, rows below it move up by its height,
    // and the menu shrinks by the same amount.
    menu.set_item_visible(2, false);
    EXPECT_FALSE(b->visible);
    EXPECT_EQ(rows_of(menu), (std::vector<ui_element_t*>{a, c}));
    EXPECT_EQ(c->y, a->height);
    EXPECT_EQ(menu.height, full - b->height);
    // Ids that match no row are ignored.
    menu.set_item_visible(-1, false); // no row has "no command"
    menu.set_item_visible(99, false);
    EXPECT_EQ(rows_of(menu).size(), 2u);
    menu.set_item_visible(2, true);
    EXPECT_EQ(rows_of(menu), (std::vector<ui_element_t*>{a, b, c}));
    EXPECT_EQ(menu.height, full);
}

TEST(UiMenu, TallMenusStopAtTheScreenHeight) {
    ui_menu_t menu;
    // Starts at 4, the menu's padding beyond its rows.
    int32_t total = 4;
    for (int32_t n = 0; n < 40; n++)
        total += menu.add_item("Slot", n)->height;
    ASSERT_GT(total, 960);
    // The height is capped at 960. Rows past the cap keep their stacked positions below it.
    EXPECT_EQ(menu.height, 960);
    EXPECT_EQ(menu.panel.height, 960);
    EXPECT_GE(menu.items.back()->y, 960);
}

TEST(UiMenu, WidthStopsAtTheLimit) {
    ui_menu_t menu;
    menu.add_item("An entry of a menu that is much too long to be shown whole on the overlay screen", 1);
    // The width is capped at 1152, however long the label.
    EXPECT_EQ(menu.width, 1152);
}

// Rows: 0 title, 1 "A" (10), 2 separator, 3 "B" (20), 4 "C" (30, disabled),
// 5 "D" (40, hidden), 6 "E" (50), 7 "F" (60).
struct MenuWalk : ::testing::Test {
    ui_menu_t menu;
    void SetUp() override {
        menu.add_title("MENU");
        menu.add_item("A", 10);
        menu.add_separator();
        menu.add_item("B", 20);
        menu.add_item("C", 30)->disabled = true;
        menu.add_item("D", 40);
        // D is hidden by its id after being added, so it stays in `items`.
        menu.set_item_visible(40, false);
        menu.add_item("E", 50);
        menu.add_item("F", 60);
    }
};

TEST_F(MenuWalk, MovesOverSelectableRowsOnly) {
    struct walk_case_t {
        int32_t from, step;
        bool wrap;
        int32_t expected;
    } cases[] = {
        {10, 1, true, 20},    {20, 1, true, 50},    {50, -1, true, 20},  {20, -1, true, 10},
        {60, 1, true, 10},    {10, -1, true, 60},   // Up and Down wrap
        {60, 1, false, 60},   {10, -1, false, 10},  // without wrap they stop
        {20, 100, false, 60}, {50, -100, false, 10}, // End and Home
        {10, 2, true, 50},    {60, 2, true, 20},    {10, 4, true, 10},  // a full round
        {-1, 1, true, 10},    {-1, -1, true, 60},   // nothing selected: the first row reached counts
        {99, 2, true, 20},    {-1, 100, false, 60}, {-1, -100, false, 10},
        {20, 0, true, 20},    {30, 0, true, 30},    // step 0 stays, even on an unselectable row
        {30, 1, true, 50},    {-1, 0, true, 10},    {99, 0, false, 10}, // step 0 from nowhere ends
    };
    // Only 10, 20, 50 and 60 are selectable, since the title, separator, disabled C and hidden D
    // are skipped. From 60, step 2 with wrap goes 10 then 20. An unknown start acts as if before
    // the first row, so 99 step 2 gives 20. Without wrap, large steps stop at the ends. Step 0
    // keeps a known id, even the disabled 30, and otherwise gives the first selectable row.
    for (const walk_case_t& c : cases)
        EXPECT_EQ(menu.move_selection(c.from, c.step, c.wrap), c.expected)
            << "from " << c.from << " step " << c.step << (c.wrap ? " wrapping" : "");
}

TEST(UiMenuWalk, NoSelectableRowGivesNone) {
    ui_menu_t menu;
    // An empty menu has nothing to select, so the result is -1.
    EXPECT_EQ(menu.move_selection(-1, 1, true), -1);
    menu.add_title("EMPTY");
    menu.add_separator();
    menu.add_item("Off", 7)->disabled = true;
    // Every row is unselectable, so every step, wrap setting and start, whether unknown or not,
    // gives -1.
    for (int32_t step : {1, -1, 100, -100, 0, 1000000})
        for (bool wrap : {false, true}) {
            EXPECT_EQ(menu.move_selection(-1, step, wrap), -1) << step;
            EXPECT_EQ(menu.move_selection(12345, step, wrap), -1) << step;
        }
}

TEST_F(MenuWalk, SelectIdShowsTheBar) {
    const int32_t target = menu.move_selection(-1, 1, true);
    // select_id returns the id it selected and shows that row's bar. items[1] is A because the
    // title is items[0].
    EXPECT_EQ(menu.select_id(target), 10);
    EXPECT_TRUE(menu.items[1]->selected);
    EXPECT_TRUE(menu.items[1]->highlight.visible);
    // Selecting 20 moves the bar: A's bar hides and B's, at items[3] after the separator, shows.
    EXPECT_EQ(menu.select_id(menu.move_selection(10, 1, true)), 20);
    EXPECT_FALSE(menu.items[1]->highlight.visible);
    EXPECT_TRUE(menu.items[3]->highlight.visible);
}

} // namespace
