// The "SysListView32" procedure on the control rig: items and columns,
// sorting, the selection with its notifications, keys, the mouse, deleting,
// hit testing, the unserved messages and the pixels of selected rows.
// Expected values are worked by hand from the list view's rules: the rig's
// SYSTEM_FONT is 16 high, so the header is 16 + 4 + 1 = 21 high (20 with
// LVS_NOSORTHEADER), rows are 16 high and start at 21; a 181-pixel client
// shows (181 - 21) / 16 = 10 rows.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/windows/ctl_rig.h"
#include "windows/controls/list_view.h"
#include "windows/core/process.h"
#include "windows/user/user_ui_api.h"

namespace {

using namespace control_test;
using windows::listview_data_t;

// These message, style, flag and key values are the public Win32 list-view and user-interface
// numbers named after them. Tests send them through the rig's send helper to the window procedure.
constexpr uint32_t lvm_getbkcolor = 0x1000;
constexpr uint32_t lvm_setbkcolor = 0x1001;
constexpr uint32_t lvm_getimagelist = 0x1002;
constexpr uint32_t lvm_setimagelist = 0x1003;
constexpr uint32_t lvm_getitemcount = 0x1004;
constexpr uint32_t lvm_getitema = 0x1005;
constexpr uint32_t lvm_setitema = 0x1006;
constexpr uint32_t lvm_insertitema = 0x1007;
constexpr uint32_t lvm_deleteitem = 0x1008;
constexpr uint32_t lvm_deleteallitems = 0x1009;
constexpr uint32_t lvm_getnextitem = 0x100C;
constexpr uint32_t lvm_hittest = 0x1012;
constexpr uint32_t lvm_insertcolumna = 0x101B;
constexpr uint32_t lvm_getcolumnwidth = 0x101D;
constexpr uint32_t lvm_setcolumnwidth = 0x101E;
constexpr uint32_t lvm_getcountperpage = 0x1028;
constexpr uint32_t lvm_setitemstate = 0x102B;
constexpr uint32_t lvm_getitemstate = 0x102C;
constexpr uint32_t lvm_getitemtexta = 0x102D;
constexpr uint32_t lvm_setitemtexta = 0x102E;
constexpr uint32_t lvm_getselectedcount = 0x1032;
constexpr uint32_t lvm_setextendedstyle = 0x1036;
constexpr uint32_t lvm_subitemhittest = 0x1039;
constexpr uint32_t lvs_sortascending = 0x10;
constexpr uint32_t lvs_sortdescending = 0x20;
constexpr uint32_t lvs_ownerdata = 0x1000;
constexpr uint32_t lvs_nocolumnheader = 0x4000;
constexpr uint32_t lvs_nosortheader = 0x8000;
constexpr uint32_t lvs_ex_fullrowselect = 0x20;
constexpr uint32_t lvif_text = 1;
constexpr uint32_t lvif_param = 4;
constexpr uint32_t lvif_state = 8;
constexpr uint32_t lvni_selected = 2;
constexpr uint32_t lvht_nowhere = 1;
constexpr uint32_t lvht_onitemlabel = 4;
constexpr uint32_t lvht_above = 8;
constexpr uint32_t lvht_below = 0x10;
constexpr uint32_t lvht_toleft = 0x40;
// Notification codes are negative and kept as int32_t, so they compare directly with the code word
// that parent_answer reads from NMHDR.
constexpr int32_t nm_click = -2;
constexpr int32_t lvn_itemchanging = -100;
constexpr int32_t lvn_itemchanged = -101;
constexpr int32_t lvn_insertitem = -102;
constexpr int32_t lvn_deleteitem = -103;
constexpr int32_t lvn_deleteallitems = -104;
constexpr int32_t lvn_keydown = -155;
constexpr uint32_t wm_notify = 0x4E;
constexpr uint32_t wm_killfocus = 0x08;
constexpr uint32_t vk_next = 0x22;
constexpr uint32_t vk_up = 0x26;
constexpr uint32_t vk_down = 0x28;
// The all-ones index takes its list-view meaning per message. LVM_INSERTITEMA with it appends,
// LVM_SETITEMSTATE with it touches every item, and LVM_GETNEXTITEM with it searches from the
// start. It is also the "no item" reply.
constexpr uint32_t none = 0xFFFFFFFF;
constexpr uint32_t view_id = 9;

// One WM_NOTIFY the parent received, reduced to code, item and states. Fields a code does not
// carry stay 0, so expected vectors list zeros for them. The defaulted == lets whole sequences be
// checked with one EXPECT_EQ.
struct note_t {
    int32_t code;
    int32_t item;
    uint32_t new_state;
    uint32_t old_state;
    bool operator==(const note_t&) const = default;
};

// The fixture makes list views with the list-view procedure. It answers the parent's WM_NOTIFY by
// decoding each notification into notes, and lets a test pick the reply through on_notify.
class ListView : public control_rig_t {
protected:
    // Three regions of the rig's scratch memory, 0x100 apart: the struct passed as lParam, the
    // text it points at, and the buffer the control writes text into. Every helper reuses record,
    // so a helper call overwrites the previous struct; read results before the next call.
    static constexpr uint32_t record = scratch;
    static constexpr uint32_t text_in = scratch + 0x100;
    static constexpr uint32_t text_out = scratch + 0x200;

    void SetUp() override {
        control_rig_t::SetUp();
        // A fatal failure in the base set-up leaves the rig half built, so the procedure and the
        // parent hook are not installed on it.
        if (HasFatalFailure()) return;
        // list_view is what control() takes to create windows run by __ListviewWndProc; view() and
        // HitTests both pass it.
        list_view = recorded(&windows::__ListviewWndProc);
        // v holds the message words, with v[1] the message and v[3] lParam. Returning nullopt for
        // anything but WM_NOTIFY leaves that message to the rig.
        parent_answer = [this](const std::vector<uint32_t>& v) -> std::optional<uint32_t> {
            if (v[1] != wm_notify) return std::nullopt;
            // NMHDR's code is the third word (offset 8). In NMLISTVIEW, iItem is at 12, uNewState
            // at 20 and uOldState at 24, and NM_CLICK's structure also has iItem at 12.
            note_t n{int32_t(cpu().read_linear32(v[3] + 8)), 0, 0, 0};
            // The codes from -100 down to -104 are the five LVN notifications that carry an
            // NMLISTVIEW. Others, such as NM_SETFOCUS or LVN_KEYDOWN, keep item and states at 0.
            const bool list_record = n.code <= lvn_itemchanging && n.code >= lvn_deleteallitems;
            if (list_record || n.code == nm_click) n.item = int32_t(cpu().read_linear32(v[3] + 12));
            if (list_record) {
                n.new_state = cpu().read_linear32(v[3] + 20);
                n.old_state = cpu().read_linear32(v[3] + 24);
            }
            // The note is logged before on_notify runs, so messages a handler sends back into the
            // view add their nested notes after it, in the order they happen.
            notes.push_back(n);
            // A handler may return a reply, such as 1 to veto LVN_ITEMCHANGING or to skip the
            // per-item LVN_DELETEITEM notes. Nullopt, or no handler, replies 0.
            if (on_notify)
                if (const std::optional<uint32_t> a = on_notify(n)) return *a;
            return 0u;
        };
    }
    // Clears the thread's focus and capture windows, which the clicks and WM_SETFOCUS in these
    // tests can set, before the base class takes the rig down.
    void TearDown() override {
        if (thread) {
            thread->focus_window.reset();
            thread->capture_window.reset();
        }
        control_rig_t::TearDown();
    }

    // At (10, 10), 300 wide; 181 high shows ten rows under the header.
    uint32_t view(uint32_t style, int32_t height = 181) {
        // ws_visible is always added so the view paints; HitTests calls control() itself to leave
        // it out.
        return control(list_view, style | ws_visible, 10, 10, 300, height, view_id, 20);
    }
    // The copy includes the terminating zero byte.
    void write_text(uint32_t address, const char* text) {
        cpu().write_linear(address, text, uint32_t(std::strlen(text) + 1));
    }
    // Lays out an LVITEMA at record in the order mask, iItem, iSubItem, state, stateMask, pszText,
    // cchTextMax, iImage, lParam. The 15 words are zeroed first so the later fields are 0. pszText
    // is text_in only when text is given, otherwise null.
    void write_item(uint32_t mask, uint32_t item, uint32_t sub_item, const char* text, uint32_t state = 0,
                    uint32_t state_mask = 0, uint32_t param = 0) {
        for (uint32_t i = 0; i < 15; ++i)
            cpu().write_linear32(record + 4 * i, 0);
        const uint32_t fields[] = {mask, item, sub_item, state, state_mask, text ? text_in : 0, 0, 0, param};
        for (uint32_t i = 0; i < 9; ++i)
            cpu().write_linear32(record + 4 * i, fields[i]);
        if (text) write_text(text_in, text);
    }
    // Inserts with text and lParam and returns the index the view assigned, which in a sorted view
    // can differ from at.
    uint32_t insert(uint32_t h, uint32_t at, const char* text, uint32_t param = 0) {
        write_item(lvif_text | lvif_param, at, 0, text, 0, 0, param);
        return send(h, lvm_insertitema, 0, record);
    }
    // Lays out an LVCOLUMNA with mask 7 (format, width and text), followed by fmt, cx and pszText.
    // It returns the assigned index; a position past the end appends, as ColumnsWidthsAndAlignment
    // shows with 5 giving 1.
    uint32_t column(uint32_t h, uint32_t at, uint32_t fmt, uint32_t cx, const char* text) {
        const uint32_t fields[] = {0x7, fmt, cx, text_in, 0, 0, 0, 0};
        for (uint32_t i = 0; i < 8; ++i)
            cpu().write_linear32(record + 4 * i, fields[i]);
        write_text(text_in, text);
        return send(h, lvm_insertcolumna, at, record);
    }
    // LVM_SETITEMSTATE takes the index in wParam and changes only the state bits named in
    // stateMask; 2 is selected, 1 focused, 3 both.
    uint32_t set_state(uint32_t h, uint32_t index, uint32_t state, uint32_t mask) {
        write_item(lvif_state, 0, 0, nullptr, state, mask);
        return send(h, lvm_setitemstate, index, record);
    }
    std::string text_of(uint32_t h, uint32_t index, uint32_t sub_item = 0) {
        write_item(lvif_text, index, sub_item, nullptr);
        // write_item left pszText null, so it is pointed at text_out with a 64-byte cchTextMax at
        // offsets 20 and 24.
        cpu().write_linear32(record + 20, text_out);
        cpu().write_linear32(record + 24, 64);
        send(h, lvm_getitemtexta, index, record);
        std::string s;
        // The loop condition reads a byte and stops at the first zero, collecting the string the
        // control wrote.
        for (uint32_t a = text_out; char c = char(cpu().read_linear8(a)); ++a)
            s.push_back(c);
        return s;
    }
    // The labels in display order, index 0 upward, which in a sorted view is the sort order.
    std::vector<std::string> texts(uint32_t h) {
        std::vector<std::string> out;
        const uint32_t n = send(h, lvm_getitemcount, 0, 0);
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(text_of(h, i));
        return out;
    }
    // LVM_HITTEST or LVM_SUBITEMHITTEST at a client point: result, flags,
    // iItem, iSubItem.
    std::array<uint32_t, 4> hit(uint32_t h, int32_t x, int32_t y, bool sub_items = true) {
        // LVHITTESTINFO is pt.x, pt.y, flags, iItem, iSubItem. The last three are seeded with
        // 0xAA, so a field the control leaves untouched reads back as 0xAA.
        const uint32_t fields[] = {uint32_t(x), uint32_t(y), 0xAA, 0xAA, 0xAA};
        for (uint32_t i = 0; i < 5; ++i)
            cpu().write_linear32(record + 4 * i, fields[i]);
        const uint32_t r = send(h, sub_items ? lvm_subitemhittest : lvm_hittest, 0, record);
        return {r, cpu().read_linear32(record + 8), cpu().read_linear32(record + 12),
                cpu().read_linear32(record + 16)};
    }
    // Reaches the control's own listview_data_t by reference, so tests can read or change columns,
    // items, top_index or label_width on the live window.
    listview_data_t& data(uint32_t h) { return *windows::control_data<listview_data_t>(window(h)); }
    // Codes alone in arrival order, for checks on sequence rather than item or state.
    std::vector<int32_t> codes() const {
        std::vector<int32_t> out;
        for (const note_t& n : notes)
            out.push_back(n.code);
        return out;
    }

    uint32_t list_view = 0;
    // Accumulates across the whole test until a test clears it.
    std::vector<note_t> notes;
    // Empty means every notification gets the reply 0.
    std::function<std::optional<uint32_t>(const note_t&)> on_notify;
};

TEST_F(ListView, NewViewIsEmpty) {
    const uint32_t h = view(0);
    // A new view answers 0xFFFFFFFF (CLR_NONE) for its background, has no items, columns or
    // selection.
    EXPECT_EQ(send(h, lvm_getbkcolor, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(send(h, lvm_getitemcount, 0, 0), 0u);
    EXPECT_TRUE(data(h).columns.empty());
    EXPECT_EQ(send(h, lvm_getnextitem, none, lvni_selected), none);
    // COLORREF 00BBGGRRh in, the previous one out.
    EXPECT_EQ(send(h, lvm_setbkcolor, 0, 0x00112233), 0xFFFFFFFFu);
    // The internal copy has red and blue swapped: 0x00112233 is kept as 0x00332211, and
    // LVM_GETBKCOLOR swaps it back.
    EXPECT_EQ(data(h).background_colour, 0x00332211u);
    EXPECT_EQ(send(h, lvm_getbkcolor, 0, 0), 0x00112233u);
    EXPECT_EQ(send(h, lvm_getcountperpage, 0, 0), 10u);
}

// Unsorted case: x goes at 0, y at none appends as 1, z at 7 with two items clamps to 2, and w at
// 1 pushes y and z down. Sorted cases ignore the position: "ab" sorts before "b", and "B" equals
// "b", so it lands first. Descending puts c at 0 and a after b at 1.
TEST_F(ListView, InsertPositionsAndSorting) {
    const struct {
        uint32_t style;
        std::vector<std::pair<uint32_t, const char*>> inserts;
        std::vector<uint32_t> indexes;
        std::vector<std::string> order;
    } cases[] = {
        {0, {{0, "x"}, {none, "y"}, {7, "z"}, {1, "w"}}, {0, 1, 2, 1}, {"x", "w", "y", "z"}},
        {lvs_sortascending, {{0, "b"}, {0, "a"}, {0, "c"}}, {0, 0, 2}, {"a", "b", "c"}},
        // Equal keys: the newest goes first.
        {lvs_sortascending, {{5, "b"}, {5, "B"}, {0, "ab"}}, {0, 0, 0}, {"ab", "B", "b"}},
        {lvs_sortdescending, {{0, "b"}, {0, "a"}, {0, "c"}}, {0, 1, 0}, {"c", "b", "a"}},
    };
    // A fresh view per case keeps earlier inserts out.
    for (const auto& c : cases) {
        const uint32_t h = view(c.style);
        std::vector<uint32_t> got;
        for (const auto& [at, text] : c.inserts)
            got.push_back(insert(h, at, text));
        EXPECT_EQ(got, c.indexes);
        EXPECT_EQ(texts(h), c.order);
    }
}

TEST_F(ListView, InsertNotifiesAndRelabellingMovesSortedItems) {
    const uint32_t h = view(lvs_sortascending);
    // In the ascending view "m" goes to 0, then "n" sorts after it to 1, so the two LVN_INSERTITEM
    // notes name items 0 and 1.
    insert(h, 0, "m");
    insert(h, 0, "n");
    EXPECT_EQ(notes, (std::vector<note_t>{{lvn_insertitem, 0, 0, 0}, {lvn_insertitem, 1, 0, 0}}));
    // Relabelling item 0 from "m" to "z" moves it after "n", so the order becomes n, z.
    write_item(lvif_text, 0, 0, "z");
    EXPECT_EQ(send(h, lvm_setitemtexta, 0, record), 1u);
    EXPECT_EQ(texts(h), (std::vector<std::string>{"n", "z"}));
    // Sub-items grow the texts; the label's key is untouched by them.
    write_item(lvif_text, 0, 2, "two");
    EXPECT_EQ(send(h, lvm_setitemtexta, 1, record), 1u);
    EXPECT_EQ(text_of(h, 1, 2), "two");
    EXPECT_EQ(text_of(h, 1, 1), "");
    EXPECT_EQ(data(h).items[1].texts.size(), 3u);
}

// Sub-items 0x7FFFFFFF, 0xFFFFFFFF and 256 are refused by LVM_SETITEMTEXTA and leave one text. 255
// is taken and grows the vector to 256: the label plus 255. LVM_SETITEMA answers 1 every time,
// while adding nothing for the refused indexes.
TEST_F(ListView, SubItemIndexesAreBounded) {
    const uint32_t h = view(0);
    insert(h, 0, "a");
    const struct {
        uint32_t sub_item;
        uint32_t result;
        size_t texts;
    } cases[] = {{0x7FFFFFFF, 0, 1}, {0xFFFFFFFF, 0, 1}, {256, 0, 1}, {255, 1, 256}};
    for (const auto& c : cases) {
        write_item(lvif_text, 0, c.sub_item, "s");
        EXPECT_EQ(send(h, lvm_setitemtexta, 0, record), c.result) << c.sub_item;
        write_item(lvif_text, 0, c.sub_item, "s");
        EXPECT_EQ(send(h, lvm_setitema, 0, record), 1u);
        EXPECT_EQ(data(h).items[0].texts.size(), c.texts) << c.sub_item;
    }
    // A missing item or sub-item reads nothing.
    write_item(lvif_text, 0, 300, nullptr);
    EXPECT_EQ(send(h, lvm_getitema, 0, record), 0u);
    EXPECT_EQ(send(h, lvm_getitemtexta, 3, record), 0u);
}

TEST_F(ListView, ItemStateNotifications) {
    const uint32_t h = view(0);
    for (const char* t : {"a", "b", "c"})
        insert(h, none, t, 0x50);
    notes.clear();
    // Selecting item 1 sends LVN_ITEMCHANGING then LVN_ITEMCHANGED, both with new state 2 and old
    // 0; setting the same bits again sends nothing.
    EXPECT_EQ(set_state(h, 1, 2, 2), 1u);
    EXPECT_EQ(notes, (std::vector<note_t>{{lvn_itemchanging, 1, 2, 0}, {lvn_itemchanged, 1, 2, 0}}));
    notes.clear();
    set_state(h, 1, 2, 2);
    EXPECT_TRUE(notes.empty());
    // LVM_GETNEXTITEM wraps round to the only selected item.
    EXPECT_EQ(send(h, lvm_getnextitem, 1, lvni_selected), 1u);
    EXPECT_EQ(send(h, lvm_getnextitem, none, lvni_selected), 1u);
    // With flags 0 the search from the last item, 2, wraps to item 0.
    EXPECT_EQ(send(h, lvm_getnextitem, 2, 0), 0u);
    // A veto keeps the state.
    on_notify = [](const note_t& n) -> std::optional<uint32_t> {
        return n.code == lvn_itemchanging ? std::optional<uint32_t>(1) : std::nullopt;
    };
    notes.clear();
    // The veto stops the change, so only LVN_ITEMCHANGING is noted and item 0's state stays 0.
    set_state(h, 0, 2, 2);
    EXPECT_EQ(codes(), (std::vector<int32_t>{lvn_itemchanging}));
    EXPECT_EQ(send(h, lvm_getitemstate, 0, 3), 0u);
    // Every item at once: one LVN_ITEMCHANGED for -1.
    notes.clear();
    // Focusing every item sends one LVN_ITEMCHANGED with item -1 and zero states. Item 2 then
    // reads focused, and item 1's selection still counts 1.
    set_state(h, none, 1, 1);
    EXPECT_EQ(notes, (std::vector<note_t>{{lvn_itemchanged, -1, 0, 0}}));
    EXPECT_EQ(send(h, lvm_getitemstate, 2, 3), 1u);
    EXPECT_EQ(send(h, lvm_getselectedcount, 0, 0), 1u);
}

// In an LVS_OWNERDATA view a state change sends LVN_ITEMCHANGED without the LVN_ITEMCHANGING
// before it.
TEST_F(ListView, OwnerDataSendsOnlyItemChanged) {
    const uint32_t h = view(lvs_ownerdata);
    insert(h, 0, "a");
    notes.clear();
    set_state(h, 0, 2, 2);
    EXPECT_EQ(notes, (std::vector<note_t>{{lvn_itemchanged, 0, 2, 0}}));
}

// Up on the first item and Down on the last stay put, and Page Down in three items goes to the
// last. With nothing selected, Down picks item 0 while Up picks nothing. Page Down from item 3 in
// 25 items moves ten rows to 13.
TEST_F(ListView, KeysMoveTheSelection) {
    const struct {
        int32_t items;
        int32_t selected;
        uint32_t key;
        int32_t expected;
    } cases[] = {
        {3, 0, vk_up, 0},    {3, 0, vk_next, 2}, {3, 2, vk_down, 2},
        {3, -1, vk_down, 0}, {3, -1, vk_up, -1}, {25, 3, vk_next, 13},
    };
    for (const auto& c : cases) {
        const uint32_t h = view(0);
        for (int32_t i = 0; i < c.items; ++i)
            insert(h, none, "item");
        if (c.selected >= 0) set_state(h, uint32_t(c.selected), 3, 3);
        notes.clear();
        send(h, wm_keydown, c.key, 0);
        // LVN_KEYDOWN comes first for every key, even one that moves nothing, so front() always
        // has a note.
        EXPECT_EQ(notes.front().code, lvn_keydown);
        EXPECT_EQ(int32_t(send(h, lvm_getnextitem, none, lvni_selected)), c.expected)
            << c.items << " " << c.selected << " " << c.key;
        // Any notes past LVN_KEYDOWN come only from a change of selection; Up with nothing
        // selected compares -1 with -1 and counts as unmoved.
        const bool moved = c.expected != c.selected;
        EXPECT_EQ(notes.size() > 1, moved);
        // Page Down in 25 items brings item 13 onto the last of ten rows.
        if (c.items == 25) EXPECT_EQ(data(h).top_index, 4);
    }
}

TEST_F(ListView, ClickSelectsAndClickBelowClears) {
    const uint32_t h = view(0);
    for (const char* t : {"a", "b", "c"})
        insert(h, none, t);
    notes.clear();
    // Row 1 is y 37 to 52; anywhere on it selects it.
    send(h, wm_lbuttondown, 1, point(250, 40));
    // NM_SETFOCUS first (the click takes the focus), then NM_CLICK.
    ASSERT_GE(notes.size(), 2u);
    // notes[1] is NM_CLICK for row 1, and afterwards item 1 is both selected and focused (3).
    EXPECT_EQ(notes[1], (note_t{nm_click, 1, 0, 0}));
    EXPECT_EQ(send(h, lvm_getnextitem, none, lvni_selected), 1u);
    EXPECT_EQ(send(h, lvm_getitemstate, 1, 3), 3u);
    send(h, wm_lbuttonup, 0, point(250, 40));
    notes.clear();
    // Below the last row: NM_CLICK for item 0, then nothing selected.
    send(h, wm_lbuttondown, 1, point(20, 21 + 3 * 16 + 4));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), (note_t{nm_click, 0, 0, 0}));
    EXPECT_EQ(send(h, lvm_getnextitem, none, lvni_selected), none);
    EXPECT_EQ(send(h, lvm_getselectedcount, 0, 0), 0u);
}

TEST_F(ListView, DeleteAllNotifiesLastToFirstAndPaintsOnce) {
    const uint32_t h = view(0);
    for (const char* t : {"a", "b", "c"})
        insert(h, none, t);
    notes.clear();
    // Emptying the rig's record makes count_of see only the paints this deletion causes.
    delivered.clear();
    std::vector<size_t> paints_seen;
    // Each notification logs how many WM_PAINTs the view has had so far; all zeros shows none
    // arrives while the notes go out, and at least one follows.
    on_notify = [&](const note_t&) -> std::optional<uint32_t> {
        paints_seen.push_back(count_of("WM_PAINT", h));
        return std::nullopt;
    };
    EXPECT_EQ(send(h, lvm_deleteallitems, 0, 0), 0u);
    EXPECT_EQ(notes, (std::vector<note_t>{{lvn_deleteallitems, -1, 0, 0},
                                          {lvn_deleteitem, 2, 0, 0},
                                          {lvn_deleteitem, 1, 0, 0},
                                          {lvn_deleteitem, 0, 0, 0}}));
    EXPECT_EQ(paints_seen, (std::vector<size_t>{0, 0, 0, 0}));
    EXPECT_GE(count_of("WM_PAINT", h), 1u);
    EXPECT_EQ(send(h, lvm_getitemcount, 0, 0), 0u);
    // A non-zero reply removes everything without per-item notes.
    for (const char* t : {"a", "b"})
        insert(h, none, t);
    notes.clear();
    // A non-zero reply to LVN_DELETEALLITEMS drops the per-item notes. Afterwards deleting item 0
    // of the empty list answers 0.
    on_notify = [](const note_t&) -> std::optional<uint32_t> { return 1u; };
    send(h, lvm_deleteallitems, 0, 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{lvn_deleteallitems}));
    EXPECT_EQ(send(h, lvm_getitemcount, 0, 0), 0u);
    EXPECT_EQ(send(h, lvm_deleteitem, 0, 0), 0u);
    on_notify = nullptr;
}

TEST_F(ListView, ParentDeletingInsideNotificationsIsHarmless) {
    const uint32_t h = view(0);
    for (const char* t : {"a", "b", "c", "d"})
        insert(h, none, t);
    // Deleting the item whose state is about to change.
    on_notify = [&](const note_t& n) -> std::optional<uint32_t> {
        // The parent deletes item 3 while its selection is pending, so three items remain and
        // nothing ends up selected.
        if (n.code == lvn_itemchanging) process->SendMessageA(h, lvm_deleteitem, uint32_t(n.item), 0);
        return std::nullopt;
    };
    set_state(h, 3, 2, 2);
    EXPECT_EQ(send(h, lvm_getitemcount, 0, 0), 3u);
    EXPECT_EQ(send(h, lvm_getselectedcount, 0, 0), 0u);
    // Deleting item 0 while the last one is being deleted: the index
    // notified no longer names an item when the note returns.
    bool once = true;
    on_notify = [&](const note_t& n) -> std::optional<uint32_t> {
        // std::exchange lets only the first LVN_DELETEITEM trigger the nested deletion, keeping
        // the nested delete from recursing again.
        if (n.code == lvn_deleteitem && std::exchange(once, false))
            process->SendMessageA(h, lvm_deleteitem, 0, 0);
        return std::nullopt;
    };
    notes.clear();
    send(h, lvm_deleteallitems, 0, 0);
    // Item 2 (the last of three) notified, item 0 deleted inside; then the
    // two left, last to first.
    EXPECT_EQ(notes, (std::vector<note_t>{{lvn_deleteallitems, -1, 0, 0},
                                          {lvn_deleteitem, 2, 0, 0},
                                          {lvn_deleteitem, 0, 0, 0},
                                          {lvn_deleteitem, 1, 0, 0},
                                          {lvn_deleteitem, 0, 0, 0}}));
    EXPECT_EQ(send(h, lvm_getitemcount, 0, 0), 0u);
    // deleting_all is 0 again once the call returns, although a nested deletion ran inside it.
    EXPECT_EQ(data(h).deleting_all, 0);
    on_notify = nullptr;
}

TEST_F(ListView, ColumnsWidthsAndAlignment) {
    const uint32_t h = view(0);
    // fmt 1 asks for right alignment.
    EXPECT_EQ(column(h, 0, 1, 200, "Name"), 0u);
    EXPECT_EQ(column(h, 5, 1, 60, "ab"), 1u);
    // Column 0 loses its right alignment; a later one keeps it.
    EXPECT_EQ(data(h).columns[0].align(), 0u);
    EXPECT_EQ(data(h).columns[1].align(), 1u);
    // The last column fills the 300-pixel client: max("ab" + 12, 100).
    EXPECT_EQ(send(h, lvm_setcolumnwidth, 1, uint32_t(-2)), 1u);
    EXPECT_EQ(send(h, lvm_getcolumnwidth, 1, 0), 100u);
    EXPECT_EQ(send(h, lvm_setcolumnwidth, 0, 150), 1u);
    EXPECT_EQ(send(h, lvm_getcolumnwidth, 0, 0), 150u);
    // Column 2 does not exist: setting its width fails with 0, and reading it gives 0.
    EXPECT_EQ(send(h, lvm_setcolumnwidth, 2, 10), 0u);
    EXPECT_EQ(send(h, lvm_getcolumnwidth, 2, 0), 0u);
}

TEST_F(ListView, ImageListSlots) {
    const uint32_t h = view(0);
    const uint32_t list = call_from_guest([&] { return process->ImageList_Create(16, 16, 0, 1, 1); });
    ASSERT_NE(list, 0u);
    // Slot 5 is not a list slot, so getting and setting both answer 0. Slot 1 returns the previous
    // list on set, so the first set gives 0. After 0x1234 is set the slot reads 0.
    EXPECT_EQ(send(h, lvm_getimagelist, 5, 0), 0u);
    EXPECT_EQ(send(h, lvm_setimagelist, 5, list), 0u);
    EXPECT_EQ(send(h, lvm_setimagelist, 1, list), 0u);
    EXPECT_EQ(send(h, lvm_getimagelist, 1, 0), list);
    EXPECT_EQ(send(h, lvm_setimagelist, 1, 0x1234), list);
    EXPECT_EQ(send(h, lvm_getimagelist, 1, 0), 0u);
    send(h, lvm_setimagelist, 1, list);
    // Rows grow to the image height + 1: (181 - 21) / 17.
    EXPECT_EQ(send(h, lvm_getcountperpage, 0, 0), 9u);
    // An image index outside the list draws nothing and stops nothing.
    write_item(lvif_text | 2, 0, 0, "x");
    cpu().write_linear32(record + 28, 99);
    EXPECT_EQ(send(h, lvm_insertitema, 0, record), 0u);
    EXPECT_EQ(data(h).items[0].image(), 99);
    repaint(h);
    EXPECT_TRUE(host->fatal_errors().empty());
}

// LVM_GETSTRINGWIDTHA and W measure with the window's font: the rig's
// SYSTEM_FONT advances every character of its table by 7 pixels (the font
// table's row 0), so a string is 7 times its length; an empty one is 0.
TEST_F(ListView, StringWidths) {
    constexpr uint32_t lvm_getstringwidtha = 0x1011, lvm_getstringwidthw = 0x1057;
    const uint32_t h = view(0);
    struct case_t {
        const char* text;
        uint32_t width;
    };
    for (const case_t& c : {case_t{"", 0}, {"W", 7}, {"Name", 28}, {"item a", 42}, {"i i", 21}}) {
        write_text(text_in, c.text);
        EXPECT_EQ(send(h, lvm_getstringwidtha, 0, text_in), c.width) << c.text;
        const size_t n = std::strlen(c.text);
        // Each character is written zero-extended to 16 bits, terminator included, making the
        // UTF-16 copy. The uint8_t cast stops chars above 0x7F from sign-extending.
        for (size_t i = 0; i <= n; ++i)
            cpu().write_linear16(text_out + 2 * uint32_t(i), uint8_t(c.text[i]));
        EXPECT_EQ(send(h, lvm_getstringwidthw, 0, text_out), c.width) << c.text;
    }
    // U+00E9 in the wide form, E9h in the ANSI one: one character of 7.
    cpu().write_linear32(text_out, 0x000000E9);
    EXPECT_EQ(send(h, lvm_getstringwidthw, 0, text_out), 7u);
    write_text(text_in, "\xE9");
    EXPECT_EQ(send(h, lvm_getstringwidtha, 0, text_in), 7u);
}

TEST_F(ListView, HitTests) {
    // Not shown: nothing is painted, so every label width is still 0.
    const uint32_t h = control(list_view, 0, 10, 10, 300, 181, view_id, 20);
    // Column 0 spans x 0 to 199 and column 1 spans 200 to 259.
    column(h, 0, 0, 200, "Name");
    column(h, 1, 0, 60, "Size");
    for (const char* t : {"a", "b", "c"})
        insert(h, none, t);
    // y 5 and y -1 fall in or above the header and give LVHT_ABOVE; x -1 gives LVHT_TOLEFT; y 181
    // is past the client and gives LVHT_BELOW. y 69 is just below row 2. x 250 lands in column 1,
    // and x 290, past both columns, reports sub-item 2. Every flag is LVHT_NOWHERE because label
    // widths are 0. Misses still write 0 over the 0xAA in iItem and iSubItem.
    const struct {
        int32_t x, y;
        std::array<uint32_t, 4> expected;
    } cases[] = {
        {5, 5, {none, lvht_above, 0, 0}},
        {5, -1, {none, lvht_above, 0, 0}},
        {-1, 30, {none, lvht_toleft, 0, 0}},
        {5, 181, {none, lvht_below, 0, 0}},
        {5, 21 + 3 * 16, {none, lvht_nowhere, 0, 0}},
        {6, 21 + 16, {1, lvht_nowhere, 1, 0}},
        {250, 21 + 32, {2, lvht_nowhere, 2, 1}},
        {290, 21, {0, lvht_nowhere, 0, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hit(h, c.x, c.y), c.expected) << c.x << "," << c.y;
    // LVM_HITTEST leaves iSubItem alone.
    EXPECT_EQ(hit(h, 250, 21, false), (std::array<uint32_t, 4>{0, lvht_nowhere, 0, 0xAA}));
    // Once painted, the label answers.
    data(h).items[1].label_width = 10;
    EXPECT_EQ(hit(h, 6, 21 + 16), (std::array<uint32_t, 4>{1, lvht_onitemlabel, 1, 0}));
}

TEST_F(ListView, UnservedMessagesStopTheMachine) {
    const uint32_t h = view(0);
    const struct {
        uint32_t message;
        const char* text;
    } cases[] = {
        {0x100A, "lvm_GETCALLBACKMASK 1h, 2h"},  {0x1019, "lvm_GETCOLUMNA 1h, 2h"},
        {0x1030, "lvm_SORTITEMS 1h, 2h"},        {0x108E, "lvm_SETVIEW 1h, 2h"},
        {0x10D3, "lvm_GETNEXTITEMINDEX 1h, 2h"},
    };
    for (const auto& c : cases) {
        // Calling the procedure directly lets its exception reach EXPECT_ANY_THROW. fatal_text
        // holds the message name with wParam and lParam in hex, "1h, 2h".
        EXPECT_ANY_THROW(__ListviewWndProc(*process, h, c.message, 1, 2));
        EXPECT_EQ(fatal_text(), c.text);
    }
    // WM_NCCALCSIZE with wParam 1 also throws.
    EXPECT_ANY_THROW(__ListviewWndProc(*process, h, wm_nccalcsize, 1, 0));
    const size_t fatal_count = host->fatal_errors().size();
    // These three sent messages add no fatal error.
    for (uint32_t m : {0x1020u, 0x1050u, 0x10D4u})
        send(h, m, 0, 0);
    EXPECT_EQ(host->fatal_errors().size(), fatal_count);
}

TEST_F(ListView, FirstRowPlacement) {
    const struct {
        uint32_t style;
        int32_t first;
    } cases[] = {{0, 21}, {lvs_nosortheader, 20}, {lvs_nocolumnheader, 0}};
    // With LVS_EX_FULLROWSELECT, selection and focus, the highlight covers y first to first + 15
    // at x 250 and stops one pixel either side: rows are 16 high from 21, 20 or 0.
    for (const auto& c : cases) {
        const uint32_t h = view(c.style);
        column(h, 0, 0, 300, "Name");
        insert(h, 0, "row");
        send(h, lvm_setextendedstyle, lvs_ex_fullrowselect, lvs_ex_fullrowselect);
        set_state(h, 0, 3, 3);
        send(h, wm_setfocus, 0, 0);
        // The view has no border, so client (x, y) is screen (10 + x, 10 + y).
        EXPECT_EQ(pixel(10 + 250, 10 + c.first), 0x0A246Au) << c.style;
        EXPECT_EQ(pixel(10 + 250, 10 + c.first + 15), 0x0A246Au) << c.style;
        EXPECT_NE(pixel(10 + 250, 10 + c.first - 1), 0x0A246Au) << c.style;
        EXPECT_NE(pixel(10 + 250, 10 + c.first + 16), 0x0A246Au) << c.style;
        send(h, wm_killfocus, 0, 0);
    }
}

TEST_F(ListView, SelectedRowColours) {
    const struct {
        bool focus;
        bool full_row;
        uint32_t bpp;
        uint32_t label, beyond;
    } cases[] = {
        {false, false, 32, face, white},   {true, false, 32, 0x0A246A, white},
        {true, false, 8, 0x000080, white}, {true, true, 32, 0x0A246A, 0x0A246A},
        {false, true, 32, face, face},
    };
    for (const auto& c : cases) {
        // The display depth is set before the view is made and put back to 32 after the loop, so
        // later cases and tests draw at 32.
        machine->display_mode.bits_per_pixel = c.bpp;
        const uint32_t h = view(0);
        column(h, 0, 0, 200, "Name");
        column(h, 1, 0, 100, "Size");
        for (const char* t : {"one", "two", "three"})
            insert(h, none, t);
        if (c.full_row) send(h, lvm_setextendedstyle, lvs_ex_fullrowselect, lvs_ex_fullrowselect);
        set_state(h, 1, 3, 3);
        if (c.focus) send(h, wm_setfocus, 0, 0);
        repaint(h);
        // Row 1 is y 37 to 52: its label's left edge, then past the label.
        EXPECT_EQ(pixel(10 + 3, 10 + 45), c.label) << c.focus << c.full_row << c.bpp;
        EXPECT_EQ(pixel(10 + 150, 10 + 45), c.beyond) << c.focus << c.full_row << c.bpp;
        // Row 0 at y 25 stays white, so the highlight is confined to row 1.
        EXPECT_EQ(pixel(10 + 150, 10 + 25), white);
        bool white_text = false;
        // Scans x 14 to 39 over row 1's y 37 to 52 for white pixels, which only the focused
        // highlight's text produces.
        for (int32_t x = 14; x < 40; ++x)
            for (int32_t y = 10 + 37; y < 10 + 53; ++y)
                white_text |= pixel(x, y) == white;
        EXPECT_EQ(white_text, c.focus);
        if (c.focus) send(h, wm_killfocus, 0, 0);
    }
    machine->display_mode.bits_per_pixel = 32;
}

TEST_F(ListView, PaintsLeaveNoHandlesBehind) {
    const uint32_t h = view(0);
    column(h, 0, 0, 200, "Name");
    insert(h, none, "one");
    // One paint before measuring lets any handles taken once be counted in free_before.
    repaint(h);
    // The header's pen is made for each paint: a thousand paints must not
    // take a thousand slots of the handle table.
    const size_t free_before = machine->handles.free_slots.size();
    for (int i = 0; i < 1000; ++i)
        repaint(h);
    // Allows the free list to shrink by at most 3 over the thousand paints.
    EXPECT_GE(machine->handles.free_slots.size() + 3, free_before);
}

TEST_F(ListView, HeaderAndTopIndexPastTheEnd) {
    const uint32_t h = view(0);
    // Right-aligned, not first: the header text keeps 6 pixels at the right.
    column(h, 0, 0, 100, "Name");
    // Column 1 spans x 100 to 199 with right-aligned text, so its header text should end before x
    // 194.
    column(h, 1, 1, 100, "Size");
    insert(h, 0, "one");
    // The header: face, the separator line at fh + 2, then the body.
    EXPECT_EQ(pixel(10 + 250, 10 + 10), face);
    // The header's line sits at y 18.
    EXPECT_EQ(pixel(10 + 250, 10 + 18), dark_shadow);
    bool text_in_margin = false, text_near = false;
    for (int32_t y = 10 + 1; y < 10 + 17; ++y) {
        for (int32_t x = 10 + 194; x < 10 + 199; ++x)
            text_in_margin |= pixel(x, y) == black;
        for (int32_t x = 10 + 170; x < 10 + 194; ++x)
            text_near |= pixel(x, y) == black;
    }
    EXPECT_FALSE(text_in_margin);
    EXPECT_TRUE(text_near);
    // The label is drawn: some black in row 0.
    bool label = false;
    for (int32_t x = 10 + 4; x < 10 + 40; ++x)
        for (int32_t y = 10 + 21; y < 10 + 37; ++y)
            label |= pixel(x, y) == black;
    EXPECT_TRUE(label);
    // With top_index 5 past the single item, the first row's area paints white while the header is
    // still drawn in the face colour.
    data(h).top_index = 5;
    repaint(h);
    for (int32_t x = 10 + 4; x < 10 + 40; ++x)
        for (int32_t y = 10 + 21; y < 10 + 37; ++y)
            ASSERT_EQ(pixel(x, y), white);
    EXPECT_EQ(pixel(10 + 250, 10 + 10), face);
}

} // namespace
