// The "SysTabControl32" procedure on the control rig: inserting and the
// layout of the row, selecting with the parent's veto, clicks and keys, the
// fatal texts, and the pixels of the tabs and the body's frame. Expected
// values are worked by hand from the control's rules: a tab is its text's
// width + 12 but at least min_tab_width (45) wide, the row starts at x 2,
// the tabs run from y 2 to the font height + 6. The "Courier" raster font
// is 13 high with an 8-pixel advance for every character; SYSTEM_FONT is 16
// high with 'A' 7 wide. The message numbers and codes are the published
// commctrl.h values (TCM_FIRST 1300h, TCN_FIRST -550).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/windows/ctl_rig.h"
#include "windows/controls/tab_control.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/user_ui_api.h"

namespace {

using namespace control_test;
using windows::tab_data_t;

constexpr uint32_t tcm_getitemcount = 0x1304;
constexpr uint32_t tcm_insertitema = 0x1307;
constexpr uint32_t tcm_getcursel = 0x130B;
constexpr uint32_t tcm_setcursel = 0x130C;
constexpr uint32_t tcm_setmintabwidth = 0x1331;
constexpr uint32_t tcm_insertitemw = 0x133E;
constexpr uint32_t tcif_text = 1;
constexpr uint32_t tcif_image = 2;
constexpr uint32_t tcif_param = 8;
constexpr int32_t tcn_selchange = -551;
constexpr int32_t tcn_selchanging = -552;
constexpr uint32_t wm_notify = 0x4E;
constexpr uint32_t wm_killfocus = 0x08;
constexpr uint32_t wm_updateuistate = 0x128;
constexpr uint32_t vk_end = 0x23;
constexpr uint32_t vk_home = 0x24;
constexpr uint32_t vk_left = 0x25;
constexpr uint32_t vk_up = 0x26;
constexpr uint32_t vk_right = 0x27;
constexpr uint32_t vk_down = 0x28;
constexpr uint32_t none = 0xFFFFFFFF;
constexpr uint32_t tab_id = 12;

struct note_t {
    int32_t code;
    uint32_t from;
    uint32_t id;
    uint32_t wparam;
    bool operator==(const note_t&) const = default;
};

class TabControl : public control_rig_t {
protected:
    static constexpr uint32_t item = scratch;
    static constexpr uint32_t text_in = scratch + 0x100;
    static constexpr uint32_t face_name = scratch + 0x200;

    void SetUp() override {
        control_rig_t::SetUp();
        if (HasFatalFailure()) return;
        tabs = recorded(&windows::__TabWndProc);
        parent_answer = [this](const std::vector<uint32_t>& v) -> std::optional<uint32_t> {
            if (v[1] != wm_notify) return std::nullopt;
            const note_t n{int32_t(cpu().read_linear32(v[3] + 8)), cpu().read_linear32(v[3]),
                           cpu().read_linear32(v[3] + 4), v[2]};
            notes.push_back(n);
            // The selection the parent sees while it is told.
            selections.push_back(int32_t(process->SendMessageA(n.from, tcm_getcursel, 0, 0)));
            return n.code == tcn_selchanging && refused >= 0 && selections.back() == refused ? 1u : 0u;
        };
    }
    void TearDown() override {
        if (thread) thread->focus_window.reset();
        control_rig_t::TearDown();
    }

    // At (10, 10), 200 x 100.
    uint32_t make_tabs(bool with_courier = true) {
        const uint32_t h = control(tabs, ws_visible, 10, 10, 200, 100, tab_id);
        if (with_courier) send(h, wm_setfont, courier(), 0);
        return h;
    }
    uint32_t courier() {
        cpu().write_linear(face_name, "Courier", 8);
        return call_from_guest(
            [this] { return CreateFontA(*process, 0, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, face_name); });
    }
    // TCITEM {mask, dwState, dwStateMask, pszText, cchTextMax, iImage, lParam}.
    uint32_t insert(uint32_t h, uint32_t index, const char* text, uint32_t mask = tcif_text,
                    int32_t image = 0, uint32_t param = 0) {
        cpu().write_linear(text_in, text, uint32_t(std::strlen(text) + 1));
        const uint32_t words[7] = {mask, 0, 0, text_in, 2, uint32_t(image), param};
        for (uint32_t i = 0; i < 7; ++i)
            cpu().write_linear32(item + 4 * i, words[i]);
        return send(h, tcm_insertitema, index, item);
    }
    tab_data_t& data(uint32_t h) { return *windows::control_data<tab_data_t>(window(h)); }
    std::vector<rect_t> rects(uint32_t h) {
        std::vector<rect_t> out;
        for (const windows::tab_item_t& it : data(h).items)
            out.push_back(it.rect);
        return out;
    }
    std::vector<std::u16string> texts(uint32_t h) {
        std::vector<std::u16string> out;
        for (const windows::tab_item_t& it : data(h).items)
            out.emplace_back(it.text);
        return out;
    }
    int32_t cur(uint32_t h) { return int32_t(send(h, tcm_getcursel, 0, 0)); }
    // A click at the control's client point.
    void click(uint32_t h, int32_t x, int32_t y) { send(h, wm_lbuttondown, 1, point(x, y)); }
    void key(uint32_t h, uint32_t vk) { send(h, wm_keydown, vk, 0); }

    uint32_t tabs = 0;
    std::vector<note_t> notes;
    std::vector<int32_t> selections;
    // The parent answers TCN_SELCHANGING with 1 while this tab is selected
    // (-1: it never refuses).
    int32_t refused = -1;
    void refuse_leaving(int32_t t) { refused = t; }
};

TEST_F(TabControl, CourierEightPixelGlyphs) {
    // The premise of the widths below: every character used is 8 wide.
    const uint32_t font = courier();
    const auto* f = machine->handles.find<windows::font_t>(font);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(int16_t(f->metrics.tmHeight), 13);
    for (char16_t c : std::u16string(u"GeneralAdvancdSoud\u00C4"))
        EXPECT_EQ(f->char_width(c), 8) << char(c);
}

TEST_F(TabControl, InsertingLaysTheRowOut) {
    const uint32_t h = make_tabs();
    EXPECT_EQ(send(h, tcm_getitemcount, 0, 0), 0u);
    EXPECT_EQ(cur(h), -1);
    EXPECT_EQ(insert(h, 0, "General"), 0u);
    EXPECT_EQ(insert(h, 1, "Advanced"), 1u);
    // max(56 + 12, 45) = 68 and max(64 + 12, 45) = 76, from x 2; 13 + 6 = 19.
    EXPECT_EQ(rects(h), (std::vector<rect_t>{{2, 2, 70, 19}, {70, 2, 146, 19}}));
    EXPECT_EQ(send(h, tcm_getitemcount, 0, 0), 2u);
    EXPECT_EQ(cur(h), -1);
    // Inserting neither selects nor repaints.
    EXPECT_EQ(count_of("WM_PAINT", h), 0u);
    EXPECT_TRUE(notes.empty());

    // At 0: first, and every tab moves along.
    EXPECT_EQ(insert(h, 0, "Sound"), 0u);
    EXPECT_EQ(texts(h), (std::vector<std::u16string>{u"Sound", u"General", u"Advanced"}));
    // "Sound": 40 + 12 = 52.
    EXPECT_EQ(rects(h), (std::vector<rect_t>{{2, 2, 54, 19}, {54, 2, 122, 19}, {122, 2, 198, 19}}));
    // An index past the end appends.
    EXPECT_EQ(insert(h, 40, "Ad"), 3u);
    EXPECT_EQ(rects(h)[3], (rect_t{198, 2, 243, 19}));
    EXPECT_EQ(insert(h, none, "Ad"), 4u);
}

TEST_F(TabControl, ItemFields) {
    const uint32_t h = make_tabs();
    struct case_t {
        uint32_t mask;
        const char* text;
        int32_t image;
        uint32_t param;
        std::u16string want_text;
        int32_t want_image;
        uint32_t want_param;
    } cases[] = {
        {tcif_text | tcif_image | tcif_param, "All", 5, 0x1234, u"All", 5, 0x1234},
        // Without TCIF_TEXT the text is not read; a tab with none is 45 wide.
        {tcif_image, "Ignored", 7, 0x99, u"", 7, 0},
        {tcif_param, "Ignored", 7, 0x99, u"", 0, 0x99},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const case_t& c = cases[i];
        insert(h, 99, c.text, c.mask, c.image, c.param);
        const windows::tab_item_t& it = data(h).items[i];
        EXPECT_EQ(std::u16string(it.text), c.want_text) << i;
        EXPECT_EQ(it.image, c.want_image) << i;
        EXPECT_EQ(it.lparam, c.want_param) << i;
    }
    // TCIF_TEXT with a null pszText: an empty tab.
    for (uint32_t i = 0; i < 7; ++i)
        cpu().write_linear32(item + 4 * i, 0);
    cpu().write_linear32(item, tcif_text);
    EXPECT_EQ(send(h, tcm_insertitema, 99, item), 3u);
    EXPECT_TRUE(data(h).items[3].text.empty());
    // "All" 24 + 12 = 36, so 45; the empty ones 45.
    EXPECT_EQ(rects(h),
              (std::vector<rect_t>{{2, 2, 47, 19}, {47, 2, 92, 19}, {92, 2, 137, 19}, {137, 2, 182, 19}}));

    // TCM_INSERTITEMW reads UTF-16: "Ändern" is 6 x 8 + 12 = 60.
    const char16_t wide[] = u"\u00C4ndern";
    cpu().write_linear(text_in, wide, sizeof wide);
    const uint32_t words[7] = {tcif_text, 0, 0, text_in, 0, 0, 0};
    for (uint32_t i = 0; i < 7; ++i)
        cpu().write_linear32(item + 4 * i, words[i]);
    EXPECT_EQ(send(h, tcm_insertitemw, 0, item), 0u);
    EXPECT_EQ(std::u16string(data(h).items[0].text), u"\u00C4ndern");
    EXPECT_EQ(rects(h)[0], (rect_t{2, 2, 62, 19}));
}

TEST_F(TabControl, MinimumWidthAndTheSystemFont) {
    // No WM_SETFONT: the tabs are measured in SYSTEM_FONT, 16 high.
    const uint32_t h = make_tabs(false);
    insert(h, 9, "AAAA");
    insert(h, 9, "AAAAAAA");
    // 4 x 7 + 12 = 40, so 45; 7 x 7 + 12 = 61; 16 + 6 = 22.
    EXPECT_EQ(rects(h), (std::vector<rect_t>{{2, 2, 47, 22}, {47, 2, 108, 22}}));
    EXPECT_EQ(send(h, tcm_setmintabwidth, 0, 100), 0u);
    EXPECT_EQ(rects(h), (std::vector<rect_t>{{2, 2, 102, 22}, {102, 2, 202, 22}}));
    // A later font does not re-measure until the next layout step.
    send(h, wm_setfont, courier(), 0);
    EXPECT_EQ(rects(h)[1], (rect_t{102, 2, 202, 22}));
    EXPECT_EQ(send(h, tcm_setmintabwidth, 0, 0), 0u);
    // 32 + 12 = 44 and 56 + 12 = 68 in Courier, nothing narrower than the text.
    EXPECT_EQ(rects(h), (std::vector<rect_t>{{2, 2, 46, 19}, {46, 2, 114, 19}}));
}

TEST_F(TabControl, HugeWidthsStopAtTheEdgeOfThe32BitRange) {
    const uint32_t h = make_tabs();
    insert(h, 9, "General");
    insert(h, 9, "Advanced");
    insert(h, 9, "Sound");
    constexpr int32_t top = std::numeric_limits<int32_t>::max();
    send(h, tcm_setmintabwidth, 0, uint32_t(top));
    EXPECT_EQ(rects(h), (std::vector<rect_t>{{2, 2, top, 19}, {top, 2, top, 19}, {top, 2, top, 19}}));
    // Painting and clicking such a row is safe.
    send(h, tcm_setcursel, 2, 0);
    repaint(h);
    click(h, 5, 5);
    EXPECT_EQ(cur(h), 0);
    // A negative minimum leaves every tab its text's width.
    send(h, tcm_setmintabwidth, 0, uint32_t(-50));
    EXPECT_EQ(rects(h), (std::vector<rect_t>{{2, 2, 70, 19}, {70, 2, 146, 19}, {146, 2, 198, 19}}));
}

TEST_F(TabControl, SetCurSelNotifiesAndAlwaysAnswersZero) {
    const uint32_t h = make_tabs();
    insert(h, 9, "General");
    insert(h, 9, "Advanced");
    const struct {
        uint32_t index;
        int32_t after;
        std::vector<int32_t> codes;
    } cases[] = {
        {1, 1, {tcn_selchanging, tcn_selchange}},
        // The current tab, or one out of range: nothing, no notification.
        {1, 1, {}},
        {2, 1, {}},
        {none, 1, {}},
        {0, 0, {tcn_selchanging, tcn_selchange}},
    };
    for (const auto& c : cases) {
        notes.clear();
        delivered.clear();
        EXPECT_EQ(send(h, tcm_setcursel, c.index, 0), 0u) << c.index;
        EXPECT_EQ(cur(h), c.after) << c.index;
        std::vector<int32_t> codes;
        for (const note_t& n : notes)
            codes.push_back(n.code);
        EXPECT_EQ(codes, c.codes) << c.index;
        // A change repaints; no change does not.
        EXPECT_EQ(count_of("WM_PAINT", h), c.codes.empty() ? 0u : 1u) << c.index;
        // No WM_COMMAND at all.
        EXPECT_TRUE(commands().empty());
    }
    // The NMHDR names the control; wParam is 0.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], (note_t{tcn_selchanging, h, tab_id, 0}));
    EXPECT_EQ(notes[1], (note_t{tcn_selchange, h, tab_id, 0}));
    // TCN_SELCHANGING comes while the old tab is still selected,
    // TCN_SELCHANGE after the new one is.
    EXPECT_EQ(selections, (std::vector<int32_t>{-1, 1, 1, 0}));
}

TEST_F(TabControl, ClicksWithTheParentsVeto) {
    const uint32_t h = make_tabs();
    insert(h, 9, "General");
    insert(h, 9, "Advanced");
    insert(h, 9, "Sound");
    // The rects: {2, 2, 70, 19}, {70, 2, 146, 19}, {146, 2, 198, 19}.
    const struct {
        const char* what;
        int32_t x, y;
        int32_t refuse;
        int32_t after;
        std::vector<int32_t> codes;
    } cases[] = {
        {"tab 1", 100, 10, -1, 1, {tcn_selchanging, tcn_selchange}},
        {"tab 1 again", 70, 2, -1, 1, {}},
        {"tab 2 refused", 150, 18, 1, 1, {tcn_selchanging}},
        {"tab 0 allowed", 2, 10, 0, 0, {tcn_selchanging, tcn_selchange}},
        {"tab 0's last column", 69, 10, -1, 0, {}},
        {"below the tabs", 100, 19, -1, 0, {}},
        {"above the tabs", 100, 1, -1, 0, {}},
        {"right of the row", 198, 10, -1, 0, {}},
        {"left of the row", 1, 10, -1, 0, {}},
        {"tab 2", 197, 10, -1, 2, {tcn_selchanging, tcn_selchange}},
    };
    for (const auto& c : cases) {
        notes.clear();
        refuse_leaving(c.refuse);
        click(h, c.x, c.y);
        EXPECT_EQ(cur(h), c.after) << c.what;
        std::vector<int32_t> codes;
        for (const note_t& n : notes)
            codes.push_back(n.code);
        EXPECT_EQ(codes, c.codes) << c.what;
    }
    // The click gave the control the focus.
    ASSERT_TRUE(thread->focus_window);
    EXPECT_EQ(thread->focus_window.handle, h);
    EXPECT_TRUE(data(h).state_flags & windows::tab_state::focus);
    // A click left of the control, x -5 in the low word, hits no tab.
    notes.clear();
    click(h, -5, 10);
    EXPECT_TRUE(notes.empty());
}

TEST_F(TabControl, Keys) {
    const uint32_t h = make_tabs();
    EXPECT_EQ(send(h, wm_getdlgcode, 0, 0), 1u);
    // No tabs: nothing moves.
    for (uint32_t vk : {vk_end, vk_home, vk_left, vk_right})
        key(h, vk);
    EXPECT_EQ(cur(h), -1);
    EXPECT_TRUE(notes.empty());
    insert(h, 9, "General");
    insert(h, 9, "Advanced");
    insert(h, 9, "Sound");
    const struct {
        uint32_t vk;
        int32_t after;
        size_t notes;
    } cases[] = {
        {vk_right, -1, 0}, // no selection: Right does nothing
        {vk_left, -1, 0},  {vk_home, 0, 2},  {vk_home, 0, 0}, {vk_left, 0, 0}, {vk_right, 1, 2},
        {vk_right, 2, 2},  {vk_right, 2, 0}, {vk_end, 2, 0},  {vk_left, 1, 2}, {vk_up, 1, 0},
        {vk_down, 1, 0},   {vk_end, 2, 2},   {vk_home, 0, 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        notes.clear();
        EXPECT_EQ(send(h, wm_keydown, cases[i].vk, 0), 0u);
        EXPECT_EQ(cur(h), cases[i].after) << i;
        EXPECT_EQ(notes.size(), cases[i].notes) << i;
    }
    // A refused change by key keeps the tab.
    refuse_leaving(0);
    notes.clear();
    key(h, vk_right);
    EXPECT_EQ(cur(h), 0);
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(TabControl, StateMessages) {
    const uint32_t h = make_tabs();
    const struct {
        uint32_t message, wparam;
        uint32_t flags;
    } cases[] = {
        {wm_setfocus, 0, 4},
        {wm_enable, 0, 5},
        {wm_killfocus, 0, 1},
        {wm_enable, 1, 0},
        {wm_updateuistate, 0x10001, 0},
    };
    for (const auto& c : cases) {
        delivered.clear();
        EXPECT_EQ(send(h, c.message, c.wparam, 0), 0u);
        EXPECT_EQ(data(h).state_flags, c.flags) << c.message;
        EXPECT_EQ(count_of("WM_PAINT", h), 1u) << c.message;
    }
    // WM_UPDATEUISTATE went to DefWindowProcA: UIS_SET of UISF_HIDEFOCUS.
    EXPECT_EQ(window(h).ui_state & 1, 1);
    // Not a tab control's window: DefWindowProcA, even for a fatal message.
    EXPECT_EQ(__TabWndProc(*process, parent, tcm_getitemcount, 0, 0), 0u);
    EXPECT_EQ(__TabWndProc(*process, parent, 0x1308, 0, 0), 0u);
    EXPECT_TRUE(host->fatal_errors().empty());
    EXPECT_EQ(__TabWndProc(*process, 0x1234, tcm_getcursel, 0, 0), 0u);
}

TEST_F(TabControl, UnservedMessagesStopTheMachine) {
    const uint32_t h = make_tabs();
    const struct {
        uint32_t message;
        const char* text;
    } cases[] = {
        {0x1302, "tcm_GETIMAGELIST"},     {0x1303, "tcm_SETIMAGELIST"},  {0x1305, "tcm_GETITEMA"},
        {0x1306, "tcm_SETITEMA"},         {0x1308, "tcm_DELETEITEM"},    {0x1309, "tcm_DELETEALLITEMS"},
        {0x130A, "tcm_GETITEMRECT"},      {0x130D, "tcm_HITTEST"},       {0x130E, "tcm_SETITEMEXTRA"},
        {0x1328, "tcm_ADJUSTRECT"},       {0x1329, "tcm_SETITEMSIZE"},   {0x132A, "tcm_REMOVEIMAGE"},
        {0x132B, "tcm_SETPADDING"},       {0x132C, "tcm_GETROWCOUNT"},   {0x132D, "tcm_GETTOOLTIPS"},
        {0x132E, "tcm_SETTOOLTIPS"},      {0x132F, "tcm_GETCURFOCUS"},   {0x1330, "tcm_SETCURFOCUS"},
        {0x1332, "tcm_DESELECTALL"},      {0x1333, "tcm_HIGHLIGHTITEM"}, {0x1334, "tcm_SETEXTENDEDSTYLE"},
        {0x1335, "tcm_GETEXTENDEDSTYLE"}, {0x133C, "tcm_GETITEMW"},      {0x133D, "tcm_SETITEMW"},
    };
    static_assert(std::size(cases) == 24);
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(__TabWndProc(*process, h, c.message, 1, 2)) << c.text;
        EXPECT_EQ(fatal_text(), c.text);
    }
    // Messages of the range it does not name go to DefWindowProcA.
    const size_t fatal_count = host->fatal_errors().size();
    for (uint32_t m : {0x1300u, 0x1301u, 0x1336u, 0x133Fu})
        EXPECT_EQ(send(h, m, 0, 0), 0u);
    EXPECT_EQ(host->fatal_errors().size(), fatal_count);
}

TEST_F(TabControl, Pixels) {
    clear_screen(0x102030);
    const uint32_t h = make_tabs();
    insert(h, 9, "General");
    insert(h, 9, "Advanced");
    insert(h, 9, "Sound");
    send(h, tcm_setcursel, 0, 0);
    // Screen = client + (10, 10). Tab 0 {2, 2, 70, 19} is selected: its
    // outline D is {0, 0, 72, 20}. Tab 1 {70, 2, 146, 19} lies right of it,
    // tab 2 {146, 2, 198, 19}. The body's frame starts at y 19.
    const struct {
        const char* what;
        int32_t x, y;
        uint32_t rgb;
    } probes[] = {
        {"strip above the body", 190, 5, face},
        {"body frame top", 120, 19, white},
        {"body frame left", 0, 60, white},
        {"body frame inner top", 100, 20, face},
        {"body frame inner left", 1, 60, face},
        {"body frame bottom", 100, 99, dark_shadow},
        {"body frame right", 199, 60, dark_shadow},
        {"body frame inner bottom", 100, 98, shadow},
        {"body frame inner right", 198, 60, shadow},
        {"body inside left alone", 100, 60, 0x102030},
        // Selected tab: white left edge from D.bottom - 1 up, the corner, the top.
        {"selected left edge", 0, 19, white},
        {"selected left edge top", 0, 3, white},
        {"selected corner", 1, 1, white},
        {"selected top", 2, 0, white},
        {"selected top end", 68, 0, white},
        {"selected top past end", 69, 0, face},
        // Its right side: dark shadow at D.right - 1, shadow at D.right - 2.
        {"selected right corner", 70, 1, dark_shadow},
        {"selected right dark", 71, 10, dark_shadow},
        {"selected right shadow", 70, 10, shadow},
        {"selected right dark end", 71, 18, dark_shadow},
        // The face line over the body frame opens the tab into the body.
        {"opening", 30, 19, face},
        {"opening start", 1, 19, face},
        {"opening end", 69, 19, face},
        {"frame after the opening", 70, 19, white},
        // Tab 1: no left edge (the selected tab overlaps it), its top from
        // x 72, its right side at 144 and 145.
        {"tab 1 top", 100, 2, white},
        {"tab 1 top start", 72, 2, white},
        {"tab 1 top end", 142, 2, white},
        {"tab 1 right corner", 144, 3, dark_shadow},
        {"tab 1 right dark", 145, 10, dark_shadow},
        {"tab 1 right shadow", 144, 10, shadow},
        // Tab 2 has its left edge and corner.
        {"tab 2 left edge", 146, 10, white},
        {"tab 2 corner", 147, 3, white},
        {"tab 2 right dark", 197, 10, dark_shadow},
    };
    for (const auto& p : probes)
        EXPECT_EQ(pixel(10 + p.x, 10 + p.y), p.rgb) << p.what << " at " << p.x << ", " << p.y;
    // Some text in black in each tab: left from x + 6, one lower when not
    // selected.
    const auto black_in = [&](int32_t left, int32_t right, int32_t top, int32_t bottom) {
        int n = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                n += pixel(10 + x, 10 + y) == black;
        return n;
    };
    EXPECT_GT(black_in(8, 70, 3, 16), 20);
    EXPECT_GT(black_in(76, 146, 4, 17), 20);
    EXPECT_EQ(black_in(0, 8, 0, 19), 0);
    EXPECT_EQ(black_in(70, 76, 0, 19), 0);
    // The pens made for a paint go with it: many paints take no slots of the
    // handle table.
    const size_t free_before = machine->handles.free_slots.size();
    for (int i = 0; i < 100; ++i)
        repaint(h);
    EXPECT_GE(machine->handles.free_slots.size() + 3, free_before);
}

} // namespace
