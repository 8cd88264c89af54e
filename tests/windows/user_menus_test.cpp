// Menus: the MENU template reader over hand-made bytes (both text layouts),
// label and popup widths in the stock menu font, the item functions of a
// menu loaded from guest memory, and the refusals and walks that keep a
// guest's odd submenu values from looping or unpinning what is no menu.
//
// Widths are worked by hand from the advance table of the Tahoma 13 raster
// row (windows/gdi/font_tables.inc, row 6): O 8, p 6, e 6, n 6, C 8, t 4,
// r 4, l 2, + 8, a 6, b 6, & 9, P 7, o 6, i 2, s 5, A 7, W 9, F 6; its
// cell height is 13, so a popup item is 17 pixels high and a separator 9.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dispatch_rig.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/menu.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace {

using windows::menu_t;
using windows::mf_bitmap;
using windows::mf_byposition;
using windows::mf_checked;
using windows::mf_disabled;
using windows::mf_end;
using windows::mf_grayed;
using windows::mf_popup;
using windows::mf_separator;

// --- Template bytes ----------------------------------------------------------------------------

using bytes_t = std::vector<uint8_t>;

void add16(bytes_t& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A 32-bit item: flags, the id unless MF_POPUP, UTF-16 text and its 0.
void item32(bytes_t& b, uint16_t flags, uint16_t id, std::u16string_view text) {
    add16(b, flags);
    if (!(flags & mf_popup)) add16(b, id);
    for (char16_t c : text)
        add16(b, c);
    add16(b, 0);
}

// A 16-bit item: the text in bytes.
void item16(bytes_t& b, uint16_t flags, uint16_t id, const std::string& text) {
    add16(b, flags);
    if (!(flags & mf_popup)) add16(b, id);
    for (char c : text)
        b.push_back(uint8_t(c));
    b.push_back(0);
}

bytes_t header() {
    return {0, 0, 0, 0};
}

struct expected_item_t {
    uint32_t depth;
    uint32_t flags;
    uint32_t id;
    std::u16string text;
};

windows::menu_template_t read(const bytes_t& bytes, bool sixteen_bit) {
    windows::template_bytes_t source({bytes.data(), bytes.size()});
    return windows::read_menu_template(source, sixteen_bit);
}

TEST(MenuTemplate, ReadsItemsAndLevels) {
    struct case_t {
        const char* name;
        bool sixteen_bit;
        bytes_t bytes;
        std::vector<expected_item_t> items;
        bool cut_short;
    };
    std::vector<case_t> cases;
    {
        // Flags 0, id 0 and no text: a separator; MF_END alone with id 0
        // and no text stays an ordinary (empty) item and ends the menu.
        bytes_t b = header();
        item32(b, 0, 0, u"");
        item32(b, mf_end, 0, u"");
        item32(b, 0, 7, u"never read");
        cases.push_back(
            {"separator and bare end", false, b, {{0, mf_separator, 0, u""}, {0, mf_end, 0, u""}}, false});
    }
    {
        // The last root item is a popup with MF_END: its own last item
        // closes both levels.
        bytes_t b = header();
        item32(b, 0, 1, u"&Open\tCtrl+O");
        item32(b, mf_popup | mf_end, 0, u"&More");
        item32(b, 0, 2, u"a");
        item32(b, mf_end | mf_checked, 3, u"b");
        item32(b, 0, 9, u"after");
        cases.push_back({"last popup closes two levels",
                         false,
                         b,
                         {{0, 0, 1, u"&Open\tCtrl+O"},
                          {0, mf_popup | mf_end, 0, u"&More"},
                          {1, 0, 2, u"a"},
                          {1, mf_end | mf_checked, 3, u"b"}},
                         false});
    }
    {
        // 16-bit texts are Windows-1252: 80h is the euro sign, 81h one of
        // the five unassigned bytes (U+0000 inside the text), 9Fh Ÿ, E9h é.
        bytes_t b = header();
        item16(b, mf_end, 5, "\x80\x81\x9F\xE9");
        cases.push_back(
            {"16-bit text", true, b, {{0, mf_end, 5, std::u16string(u"\u20AC\0\u0178\u00E9", 4)}}, false});
    }
    {
        // A popup that never meets MF_END: the template ends first.
        bytes_t b = header();
        item32(b, mf_popup, 0, u"P");
        item32(b, 0, 4, u"x");
        cases.push_back({"unclosed popup", false, b, {{0, mf_popup, 0, u"P"}, {1, 0, 4, u"x"}}, true});
    }
    {
        // An item cut inside its text is dropped.
        bytes_t b = header();
        item32(b, 0, 4, u"x");
        b.push_back(0);
        b.push_back(0);
        b.push_back(1);
        b.push_back(0);
        b.push_back(u'y');
        cases.push_back({"cut in a text", false, b, {{0, 0, 4, u"x"}}, true});
    }
    cases.push_back({"header only", false, header(), {}, true});
    cases.push_back({"no header", false, {0}, {}, true});

    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const windows::menu_template_t t = read(c.bytes, c.sixteen_bit);
        EXPECT_FALSE(t.extended);
        EXPECT_EQ(t.cut_short, c.cut_short);
        ASSERT_EQ(t.items.size(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(t.items[i].depth, c.items[i].depth) << i;
            EXPECT_EQ(t.items[i].flags, c.items[i].flags) << i;
            EXPECT_EQ(t.items[i].id, c.items[i].id) << i;
            EXPECT_EQ(std::u16string(t.items[i].text), c.items[i].text) << i;
        }
    }
}

TEST(MenuTemplate, ExtendedTemplateIsNotRead) {
    bytes_t b = {1, 0, 4, 0};
    item32(b, mf_end, 1, u"x");
    const windows::menu_template_t t = read(b, false);
    EXPECT_TRUE(t.extended);
    EXPECT_TRUE(t.items.empty());
}

// Zeros are an endless run of separators: 64 KB of them end at the size,
// (65,536 - 4) / 6 = 10,922 items; a source that never ends stops after
// 65,535 items.
TEST(MenuTemplate, ZerosStopAtTheEndOrTheItemLimit) {
    const windows::menu_template_t sized = read(bytes_t(65536, 0), false);
    EXPECT_TRUE(sized.cut_short);
    ASSERT_EQ(sized.items.size(), 10922u);
    EXPECT_EQ(sized.items.back().flags, mf_separator);

    struct endless_t final : windows::template_source_t {
        bool read8(uint32_t, uint8_t& out) override {
            out = 0;
            return true;
        }
    } endless;
    const windows::menu_template_t unbounded = windows::read_menu_template(endless, false);
    EXPECT_TRUE(unbounded.cut_short);
    EXPECT_EQ(unbounded.items.size(), 65535u);
}

TEST(MenuTemplate, Cp1252HighHalf) {
    const struct {
        uint8_t byte;
        char16_t unit;
    } table[] = {{0x7F, 0x7F},   {0x80, 0x20AC}, {0x81, 0},      {0x8A, 0x0160}, {0x8D, 0},
                 {0x8F, 0},      {0x90, 0},      {0x91, 0x2018}, {0x99, 0x2122}, {0x9D, 0},
                 {0x9F, 0x0178}, {0xA0, 0xA0},   {0xFF, 0xFF}};
    for (const auto& row : table)
        EXPECT_EQ(windows::cp1252_menu_char(row.byte), row.unit) << int(row.byte);
}

// --- Menus in a process ------------------------------------------------------------------------

class UserMenus : public dispatch_test::dispatch_rig_t {
protected:
    uint32_t scratch = 0;

    void SetUp() override {
        dispatch_rig_t::SetUp();
        if (HasFatalFailure()) return;
        const uint32_t tag = machine->handles.current_tag;
        machine->handles.current_tag = 0;
        machine->create_stock_objects();
        machine->handles.current_tag = tag;
        const windows::virtual_range_t block = process->alloc_virtual(0x20000, 0);
        ASSERT_NE(block.host, nullptr);
        scratch = block.start;
    }

    windows::handle_table_t& table() { return machine->handles; }
    const windows::font_t& font() { return *table().menu_font; }
    menu_t& menu(uint32_t handle) { return *table().find<menu_t>(handle); }
    uint32_t last_error() const { return thread->last_error; }

    // The template at the scratch block, read as LoadMenuIndirect does.
    uint32_t load(const bytes_t& bytes) {
        cpu().write_linear(scratch, bytes.data(), uint32_t(bytes.size()));
        return LoadMenuIndirect(*process, scratch);
    }

    uint32_t text(const char* s) {
        const uint32_t at = scratch + 0x10000;
        cpu().write_linear(at, s, uint32_t(std::string(s).size() + 1));
        return at;
    }

    // File (Open, separator, Exit) and Options (Sound, Level (Easy, Hard)).
    uint32_t file_and_options() {
        bytes_t b = header();
        item32(b, mf_popup, 0, u"&File");
        item32(b, 0, 101, u"&Open\tCtrl+O");
        item32(b, 0, 0, u"");
        item32(b, mf_end, 102, u"E&xit");
        item32(b, mf_popup | mf_end, 0, u"&Options");
        item32(b, mf_checked, 201, u"&Sound");
        item32(b, mf_popup | mf_end, 0, u"&Level");
        item32(b, 0, 211, u"&Easy");
        item32(b, mf_end, 212, u"&Hard");
        return load(b);
    }
};

TEST_F(UserMenus, LabelWidths) {
    const struct {
        const char16_t* text;
        uint32_t label;
        uint32_t accelerator;
    } rows[] = {
        {u"&Open\tCtrl+O", 26, 34}, // Open; C t r l + O
        {u"a&&b", 21, 0},           // a & b
        {u"ab&", 21, 0},            // a final & counts
        {u"&", 9, 0},
        {u"", 0, 0},
        {u"\tAlt+W", 0, 30},
        {u"x\ty\tz", 6, 6 + 7 + 5}, // a tab has no glyph: the default character, 7
    };
    for (const auto& row : rows) {
        const windows::menu_item_t item = windows::construct_menu_item(&font(), 0, 0, row.text);
        EXPECT_EQ(item.label_width, row.label) << std::string(item.text.begin(), item.text.end());
        EXPECT_EQ(item.accelerator_width, row.accelerator) << std::string(item.text.begin(), item.text.end());
    }
    const windows::menu_item_t open = windows::construct_menu_item(&font(), 0, 0, u"&Open\tCtrl+O");
    EXPECT_EQ(std::u16string(open.label), u"&Open");
    EXPECT_EQ(std::u16string(open.accelerator_text), u"Ctrl+O");
}

TEST_F(UserMenus, PopupAndBarLayout) {
    ASSERT_EQ(font().metrics.tmHeight, 13);
    const struct {
        const char* name;
        std::vector<std::u16string> items;
        int32_t width, height;
        uint32_t label_column;
    } rows[] = {
        // Properties is 50 wide: 50 + 36; with Alt+W (30): 50 + 30 + 44.
        {"labels only", {u"&Properties", u"Open"}, 86, 34, 50},
        {"with an accelerator", {u"&Properties\tAlt+W", u"", u"Open"}, 124, 17 + 9 + 17, 50},
        {"empty", {}, 36, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto m = std::make_unique<menu_t>(&table());
        for (const std::u16string& t : row.items)
            m->items.push_back(windows::construct_menu_item(&font(), t.empty() ? mf_separator : 0, 0, t));
        const auto [w, h] = m->layout(true, 13);
        EXPECT_EQ(w, row.width);
        EXPECT_EQ(h, row.height);
        EXPECT_EQ(m->label_column_width, row.label_column);
        int32_t y = 0;
        for (const windows::menu_item_t& item : m->items) {
            const int32_t ih = (item.flags & mf_separator) ? 9 : 17;
            EXPECT_EQ(item.rect.left, 0);
            EXPECT_EQ(item.rect.top, y);
            EXPECT_EQ(item.rect.right, row.width);
            EXPECT_EQ(item.rect.bottom, y + ih);
            y += ih;
        }
    }
    // The bar: File 16 + 12, Options 37 + 12, left to right, 19 high.
    auto bar = std::make_unique<menu_t>(&table());
    bar->items.push_back(windows::construct_menu_item(&font(), mf_popup, 0, u"&File"));
    bar->items.push_back(windows::construct_menu_item(&font(), mf_popup, 0, u"&Options"));
    bar->label_column_width = 5;
    const auto [w, h] = bar->layout(false, 13);
    EXPECT_EQ(w, 77);
    EXPECT_EQ(h, 19);
    EXPECT_EQ(bar->items[0].rect, (windows::rect_t{0, 0, 28, 19}));
    EXPECT_EQ(bar->items[1].rect, (windows::rect_t{28, 0, 77, 19}));
    EXPECT_EQ(bar->label_column_width, 5u);
}

TEST_F(UserMenus, LoadedMenuAndItemFunctions) {
    const uint32_t bar = file_and_options();
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(GetMenuItemCount(*process, bar), 2u);
    const uint32_t file = GetSubMenu(*process, bar, 0);
    const uint32_t options = GetSubMenu(*process, bar, 1);
    const uint32_t level = GetSubMenu(*process, options, 1);
    ASSERT_TRUE(table().find<menu_t>(file) && table().find<menu_t>(options) && table().find<menu_t>(level));
    EXPECT_EQ(GetMenuItemCount(*process, file), 3u);
    EXPECT_EQ(menu(file).items[1].flags, mf_separator);
    EXPECT_EQ(menu(file).items[0].label_width, 26u);
    EXPECT_EQ(GetMenuItemID(*process, file, 0), 101u);
    EXPECT_EQ(GetMenuItemID(*process, file, 1), 0u);
    EXPECT_EQ(GetMenuItemID(*process, bar, 0), 0xFFFFFFFFu); // a popup
    EXPECT_EQ(GetMenuItemID(*process, file, 3), 0xFFFFFFFFu);
    EXPECT_EQ(GetMenuItemID(*process, 0x1234, 0), 0u);
    EXPECT_EQ(GetSubMenu(*process, file, 0), 0u);
    EXPECT_EQ(GetMenuItemCount(*process, 0x1234), 0xFFFFFFFFu);

    // By command, two submenus down; only MF_CHECKED comes back.
    EXPECT_EQ(CheckMenuItem(*process, bar, 212, mf_checked | mf_grayed), 0u);
    EXPECT_EQ(menu(level).items[1].flags, mf_end | mf_checked);
    EXPECT_EQ(CheckMenuItem(*process, bar, 212, 0), 8u);
    EXPECT_EQ(CheckMenuItem(*process, bar, 201, mf_checked), 8u);
    EXPECT_EQ(CheckMenuItem(*process, options, 0, mf_byposition), 8u);
    EXPECT_EQ(menu(options).items[0].flags, 0u);
    // Enabling: the two bits, by command and by position.
    EXPECT_EQ(EnableMenuItem(*process, bar, 101, mf_grayed | mf_checked), 0u);
    EXPECT_EQ(menu(file).items[0].flags, mf_grayed);
    EXPECT_EQ(EnableMenuItem(*process, file, 0, mf_byposition | mf_disabled), 1u);
    EXPECT_EQ(EnableMenuItem(*process, file, 0, mf_byposition), 2u);

    struct failure_t {
        const char* name;
        uint32_t result;
    };
    const failure_t failures[] = {
        {"enable past the end", EnableMenuItem(*process, file, 3, mf_byposition)},
        {"check a missing command", CheckMenuItem(*process, bar, 999, 0)},
        {"check no menu", CheckMenuItem(*process, 0x1234, 0, mf_byposition)},
    };
    for (const failure_t& f : failures)
        EXPECT_EQ(f.result, 0xFFFFFFFFu) << f.name;
    EXPECT_EQ(last_error(), 87u);

    EXPECT_EQ(GetSystemMenu(*process, 0x1234, 0), 0u);

    // DestroyMenu: the submenus first, then the menu; a second call finds
    // no menu.
    EXPECT_EQ(DestroyMenu(*process, bar), 1u);
    for (uint32_t m : {bar, file, options, level})
        EXPECT_EQ(table().find<menu_t>(m), nullptr);
    EXPECT_EQ(DestroyMenu(*process, bar), 0u);
    EXPECT_EQ(DestroyMenu(*process, level), 0u);
}

TEST_F(UserMenus, AppendMenuRefusesSubmenusThatAreNoMenuOrACycle) {
    const uint32_t a = file_and_options();
    const uint32_t b = file_and_options();
    const uint32_t level_of_b = GetSubMenu(*process, GetSubMenu(*process, b, 1), 1);
    const uint32_t window = table().allocate(std::make_unique<windows::wnd_t>(&table(), 0));
    ASSERT_NE(window, 0u);

    EXPECT_EQ(AppendMenuA(*process, a, 0, 500, text("Extra")), 1u);
    EXPECT_EQ(std::u16string(menu(a).items.back().text), u"Extra");
    EXPECT_EQ(AppendMenuA(*process, a, 0x800, 0, 0), 1u);
    EXPECT_EQ(menu(a).items.back().text.size(), 0u);
    EXPECT_EQ(AppendMenuA(*process, a, mf_bitmap, 7, 0x12345678), 1u); // the value is no text
    EXPECT_EQ(AppendMenuA(*process, a, mf_popup, b, text("&b")), 1u);
    EXPECT_EQ(AppendMenuA(*process, b, 0, 777, text("b only")), 1u);
    const size_t count = menu(a).items.size();

    const struct {
        const char* name;
        uint32_t menu, submenu;
    } refused[] = {
        {"itself", a, a},        {"a two-menu cycle", b, a}, {"a cycle through a submenu", level_of_b, a},
        {"a window", a, window}, {"nothing", a, 0x7FFC},
    };
    for (const auto& r : refused) {
        thread->last_error = 0;
        EXPECT_EQ(AppendMenuA(*process, r.menu, mf_popup, r.submenu, text("x")), 0u) << r.name;
        EXPECT_EQ(last_error(), 87u) << r.name;
    }
    thread->last_error = 0;
    EXPECT_EQ(AppendMenuW(*process, 0x1234, 0, 1, 0), 0u);
    EXPECT_EQ(last_error(), 87u);
    EXPECT_EQ(menu(a).items.size(), count);

    // The search goes depth first in item order: a's own Hard before b's,
    // then b's own item; destruction takes b along.
    const uint32_t level_of_a = GetSubMenu(*process, GetSubMenu(*process, a, 1), 1);
    EXPECT_EQ(windows::find_menu_item(table(), a, 212), (std::pair<uint32_t, uint32_t>{level_of_a, 1}));
    EXPECT_EQ(windows::find_menu_item(table(), a, 777), (std::pair<uint32_t, uint32_t>{b, 2}));
    EXPECT_EQ(DestroyMenu(*process, a), 1u);
    EXPECT_EQ(table().find<menu_t>(b), nullptr);
    EXPECT_EQ(table().find<menu_t>(level_of_b), nullptr);
    EXPECT_NE(table().find<windows::wnd_t>(window), nullptr);
}

// A popup item whose id names something else (as a menu of another
// program's making could hold): searches pass over it, and neither
// DestroyMenu nor the menu's destructor unpins that object.
TEST_F(UserMenus, PopupIdThatIsNoMenuIsPassedOver) {
    const uint32_t window = table().allocate(std::make_unique<windows::wnd_t>(&table(), 0));
    const uint32_t m = file_and_options();
    menu(m).items.insert(menu(m).items.begin(),
                         windows::construct_menu_item(&font(), mf_popup, window, u"w"));
    menu(m).items.push_back(windows::construct_menu_item(&font(), mf_popup, m, u"self"));
    EXPECT_EQ(windows::find_menu_item(table(), m, 102).second, 2u);
    EXPECT_EQ(windows::find_menu_item(table(), m, 999), (std::pair<uint32_t, uint32_t>{0, 0}));
    const int32_t pins = table().find<windows::wnd_t>(window)->pins;
    EXPECT_EQ(DestroyMenu(*process, m), 1u);
    EXPECT_EQ(table().find<menu_t>(m), nullptr);
    ASSERT_NE(table().find<windows::wnd_t>(window), nullptr);
    EXPECT_EQ(table().find<windows::wnd_t>(window)->pins, pins);
}

// A template from a resource is read within its size: 64 KB of zeros make
// 10,922 separators and no more.
TEST_F(UserMenus, ResourceTemplateIsReadWithinItsSize) {
    cpu().fill_linear(scratch, 0, 0x10000);
    cpu().fill_linear(scratch + 0x10000, 0xFF, 0x100);
    const uint32_t m = load_menu_template(*process, scratch, 0x10000);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(GetMenuItemCount(*process, m), 10922u);
    EXPECT_EQ(DestroyMenu(*process, m), 1u);
}

} // namespace
