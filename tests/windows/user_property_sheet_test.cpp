// Property sheets on the control rig. The rig registers "#32770" (DefDlgProcA
// recorded), "Button" and a stand-in "SysTabControl32" whose host procedure
// keeps the items it is given and the selection, and notifies its parent
// with TCN_SELCHANGING and TCN_SELCHANGE as the tab control does. The
// sheet's own procedure is the user32 row "__PropertySheetDialogProc" that
// the sheet looks up. Pages are hand-made dialog templates whose procedure
// gives each page its pixel size in WM_INITDIALOG (from the page's lParam),
// records the PSN_ notifications and answers them from a table; the page
// callback records its calls and may refuse a page.
//
// Expected values are worked by hand from the sheet's rules: a 32-bit sheet
// is W + 26 by H + 92 for pages of at most W x H, centred on its owner; the
// tab control is (W + 8) x (H + 26) at (6, 6); the buttons are 75 x 23 at
// y = H + 38, 81 apart from x = W + 10 - 233 (- 314 with Help).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/windows/ctl_rig.h"
#include "tests/windows/dialog_bytes.h"
#include "windows/core/guest_strings.h"
#include "windows/user/dialog.h"
#include "windows/user/property_sheet.h"
#include "windows/user/user_api.h"
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"

namespace {

using namespace control_test;
using dialog_test::bytes_t;
using windows::live_handle_t;
using windows::wnd_t;

constexpr uint32_t memory = 0x500000;
constexpr uint32_t header_at = memory;
constexpr uint32_t caption_at = memory + 0x80;
constexpr uint32_t pages_at = memory + 0x100;
constexpr uint32_t templates_at = memory + 0x400;
constexpr uint32_t names_at = memory + 0x1800;

constexpr uint32_t dwl_msgresult = windows::window_long::extra;
constexpr uint32_t dwl_dlgproc = windows::window_long::extra + 4;
constexpr uint32_t wm_notify = 0x4E;
constexpr uint32_t wm_initdialog = 0x110;
constexpr uint32_t wm_syscommand = 0x112;
constexpr uint32_t tcm_getcursel = 0x130B;
constexpr uint32_t tcm_setcursel = 0x130C;
constexpr uint32_t tcm_insertitemw = 0x133E;
constexpr int32_t tcn_selchanging = -552;
constexpr int32_t tcn_selchange = -551;
constexpr uint32_t psm_setcursel = 0x465;
constexpr uint32_t psm_apply = 0x46E;
constexpr uint32_t psm_getcurrentpagehwnd = 0x476;
constexpr int32_t psn_setactive = -200;
constexpr int32_t psn_killactive = -201;
constexpr int32_t psn_apply = -202;
constexpr int32_t psn_help = -205;
constexpr int32_t psn_querycancel = -209;
constexpr int32_t psn_queryinitialfocus = -213;
constexpr uint32_t ws_ex_controlparent = 0x10000;

// One notification a page received: page number, code, PSHNOTIFY lParam,
// and the sender fields.
struct note_t {
    int page;
    int32_t code;
    uint32_t lparam;
    bool operator==(const note_t&) const = default;
};

std::string describe(const std::vector<note_t>& notes) {
    std::string out;
    for (const note_t& n : notes)
        out += "  page " + std::to_string(n.page) + " code " + std::to_string(n.code) + " lParam " +
               std::to_string(n.lparam) + "\n";
    return out;
}

struct page_spec_t {
    std::u16string caption;
    uint16_t width;
    uint16_t height;
    uint32_t flags = 0x81;
};

class PropertySheets : public control_rig_t {
protected:
    void SetUp() override {
        control_rig_t::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(process->alloc_virtual(0x2000, memory).start, 0u);
        add_class(u"#32770", 32770, recorded(&windows::DefDlgProcA), 30);
        add_class(u"Button", name(0, "Button"), button, 8);
        add_class(u"SysTabControl32", name(1, "SysTabControl32"),
                  host_procedure(4, [this](const auto& v) { return tab_procedure(v[0], v[1], v[2], v[3]); }),
                  4);
        page_procedure =
            host_procedure(4, [this](const auto& v) { return page_dialog(v[0], v[1], v[2], v[3]); });
        page_callback = host_procedure(3, [this](const auto& v) {
            const int page = int(cpu().read_linear32(v[2] + 20));
            callbacks.push_back({page, int32_t(v[1]), 0});
            if (v[1] == windows::pspcb_create) return refused.count(page) ? 0u : 1u;
            return 0u;
        });
        // The sheet's procedure as the user32 export the sheet looks up.
        attach(index_of("user32.dll", "__PropertySheetDialogProc"), 4, [this] {
            return PropertySheetDialogProc(
                *process, windows::stack_argument(*process, 1), windows::stack_argument(*process, 2),
                windows::stack_argument(*process, 3), windows::stack_argument(*process, 4));
        });
    }

    uint32_t name(uint32_t slot, const char* text) {
        const uint32_t at = names_at + 32 * slot;
        cpu().write_linear(at, text, uint32_t(std::strlen(text) + 1));
        return at;
    }
    void add_class(const char16_t* class_name, uint32_t name_value, uint32_t procedure, int32_t extra) {
        windows::handle_table_t& table = machine->handles;
        const uint32_t handle = table.allocate(std::make_unique<windows::windowclass_t>(
            &table, 0x8, procedure, 0, extra, 0, 0, 0, 0, 0, name_value, qel::wstring_t(class_name)));
        ASSERT_NE(handle, 0u);
        process->user_state->window_classes.emplace_back(&table, handle);
    }

    // --- The stand-in tab control ---

    uint32_t notify_parent(uint32_t tab, int32_t code) {
        windows::guest_stack_temp_t block(*process, 12);
        const uint32_t fields[3] = {tab, window(tab).get_id(), uint32_t(code)};
        cpu().write_linear(block.address, fields, sizeof fields);
        return SendMessageA(*process, window(tab).parent_handle(), wm_notify, 0, block.address);
    }
    uint32_t tab_procedure(uint32_t w, uint32_t message, uint32_t wparam, uint32_t lparam) {
        switch (message) {
        case tcm_insertitemw: {
            const uint32_t text = cpu().read_linear32(lparam + 12);
            tab_items.push_back({wparam, std::u16string(windows::read_guest_string_w(*process, text)),
                                 cpu().read_linear32(lparam), cpu().read_linear32(lparam + 16),
                                 cpu().read_linear32(lparam + 24)});
            return wparam;
        }
        case tcm_getcursel: return uint32_t(tab_selection);
        case tcm_setcursel: {
            if (wparam >= tab_items.size() || int32_t(wparam) == tab_selection) return uint32_t(-1);
            tab_notes.push_back(int32_t(wparam));
            if (notify_parent(w, tcn_selchanging) != 0) return uint32_t(-1);
            const int32_t old = tab_selection;
            tab_selection = int32_t(wparam);
            notify_parent(w, tcn_selchange);
            return uint32_t(old);
        }
        default: return DefWindowProcA(*process, w, message, wparam, lparam);
        }
    }

    // --- Pages ---

    uint32_t page_dialog(uint32_t w, uint32_t message, uint32_t, uint32_t lparam) {
        if (message == wm_initdialog) {
            // lParam: the page's PROPSHEETPAGE; its own lParam the size.
            const int page = int(cpu().read_linear32(lparam + 20));
            page_of[w] = page;
            const uint32_t size = cpu().read_linear32(lparam + 28);
            window(w).width = int32_t(size & 0xFFFF);
            window(w).height = int32_t(size >> 16);
            return 1;
        }
        if (message != wm_notify) return 0;
        const int page = page_of.count(w) ? page_of[w] : -1;
        const int32_t code = int32_t(cpu().read_linear32(lparam + 8));
        notes.push_back({page, code, cpu().read_linear32(lparam + 12)});
        senders.push_back({cpu().read_linear32(lparam), cpu().read_linear32(lparam + 4)});
        uint32_t value = 0;
        if (auto found = answers.find({page, code}); found != answers.end()) value = found->second;
        window(w).set_long(dwl_msgresult, value);
        return 1;
    }

    // Writes the header and the pages.
    void write_sheet(const std::vector<page_spec_t>& pages, uint32_t flags, uint32_t start, uint32_t owner,
                     uint32_t page_size = 56) {
        cpu().write_linear(caption_at, "Options", 8);
        bytes_t h;
        h.u32(52).u32(flags).u32(owner).u32(0).u32(0).u32(caption_at).u32(uint32_t(pages.size())).u32(start);
        h.u32(pages_at).u32(0).u32(0).u32(0).u32(0);
        cpu().write_linear(header_at, h.v.data(), uint32_t(h.v.size()));
        for (size_t i = 0; i < pages.size(); ++i) {
            const uint32_t at_template = templates_at + 0x100 * uint32_t(i);
            bytes_t t;
            t.u32(ws_child | ws_caption | 0x04).u32(0).u16(0).u16(0).u16(0).u16(50).u16(40).u16(0).u16(0);
            t.wide(pages[i].caption);
            cpu().write_linear(at_template, t.v.data(), uint32_t(t.v.size()));
            bytes_t p;
            p.u32(page_size).u32(pages[i].flags).u32(0).u32(at_template).u32(0).u32(uint32_t(i));
            p.u32(page_procedure).u32(uint32_t(pages[i].height) << 16 | pages[i].width).u32(page_callback);
            while (p.v.size() < page_size)
                p.u8(0);
            cpu().write_linear(pages_at + page_size * uint32_t(i), p.v.data(), uint32_t(p.v.size()));
        }
    }
    // The same, then PropertySheetA from guest code.
    uint32_t make_sheet(const std::vector<page_spec_t>& pages, uint32_t flags = 0x408, uint32_t start = 0,
                        uint32_t owner = 0) {
        write_sheet(pages, flags, start, owner);
        uint32_t sheet = 0;
        call_from_guest([&] {
            sheet = PropertySheetA(*process, header_at);
            return 0u;
        });
        return sheet;
    }

    // The top-level windows.
    size_t count_children() {
        size_t n = 0;
        for (uint32_t w = window(desktop).first_child; w; w = window(w).next_sibling)
            ++n;
        return n;
    }
    windows::property_sheet_data_t& data(uint32_t sheet) {
        return *windows::property_sheet_data(window(sheet));
    }
    uint32_t page_window(uint32_t sheet, size_t i) { return data(sheet).pages.at(i).window.handle; }
    // A message to the sheet from guest code; the sheet's answer.
    uint32_t to_sheet(uint32_t sheet, uint32_t message, uint32_t wparam, uint32_t lparam) {
        return call_from_guest([=, this] { return SendMessageA(*process, sheet, message, wparam, lparam); });
    }
    // The value EndDialog gave the sheet, or -1 while it is open.
    int64_t ended(uint32_t sheet) const {
        auto found = process->user_state->ended_dialog_results.find(sheet);
        return found == process->user_state->ended_dialog_results.end() ? -1 : int64_t(found->second);
    }
    void expect_notes(const std::vector<note_t>& expected) {
        EXPECT_TRUE(notes == expected) << "expected:\n" << describe(expected) << "got:\n" << describe(notes);
        notes.clear();
    }

    struct tab_item_t {
        uint32_t index;
        std::u16string text;
        uint32_t mask;
        uint32_t length;
        uint32_t param;
    };
    std::vector<tab_item_t> tab_items;
    std::vector<int32_t> tab_notes;
    int32_t tab_selection = -1;
    uint32_t page_procedure = 0;
    uint32_t page_callback = 0;
    std::map<uint32_t, int> page_of;
    std::map<std::pair<int, int32_t>, uint32_t> answers;
    std::vector<note_t> notes;
    std::vector<std::pair<uint32_t, uint32_t>> senders;
    std::vector<note_t> callbacks;
    std::set<int> refused;
};

TEST_F(PropertySheets, LayoutOfTwoPagesWithAndWithoutHelp) {
    // Pages of 200 x 150 and 180 x 160: W 200, H 160; the sheet 226 x 252
    // centred on the 640 x 480 owner at ((640 - 226) / 2, (480 - 252) / 2).
    struct case_t {
        uint32_t flags;
        std::vector<std::pair<uint32_t, int32_t>> buttons; // id, x
    } cases[] = {
        {0x408, {{1, -23}, {2, 58}, {0x3021, 139}}},
        {0x608, {{1, -104}, {2, -23}, {0x3021, 58}, {9, 139}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.flags);
        tab_items.clear();
        tab_selection = -1;
        const uint32_t sheet = make_sheet({{u"General", 200, 150}, {u"Sound", 180, 160}}, c.flags, 0, parent);
        ASSERT_NE(sheet, 0u);
        const wnd_t& s = window(sheet);
        EXPECT_EQ(s.style(), 0x84C800CCu);
        EXPECT_EQ(s.extended_style(), 0x10101u);
        EXPECT_EQ(std::u16string(s.title), u"Options");
        EXPECT_EQ(s.width, 226);
        EXPECT_EQ(s.height, 252);
        EXPECT_EQ(s.x, 207);
        EXPECT_EQ(s.y, 114);
        EXPECT_EQ(s.get_long(dwl_dlgproc), stub_of(index_of("user32.dll", "__PropertySheetDialogProc")));
        EXPECT_EQ(data(sheet).font, stock(17));

        const live_handle_t<wnd_t> tab = dialog_item(*process, sheet, 0x3020);
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->style(), 0x54030200u);
        EXPECT_EQ(tab->x, 6);
        EXPECT_EQ(tab->y, 6);
        EXPECT_EQ(tab->width, 208);
        EXPECT_EQ(tab->height, 186);
        EXPECT_EQ(data(sheet).tab.handle, tab.handle);

        for (const auto& [id, x] : c.buttons) {
            const live_handle_t<wnd_t> b = dialog_item(*process, sheet, id);
            ASSERT_TRUE(b) << id;
            EXPECT_EQ(b->x, x) << id;
            EXPECT_EQ(b->y, 198) << id;
            EXPECT_EQ(b->width, 75) << id;
            EXPECT_EQ(b->height, 23) << id;
            EXPECT_EQ(b->style(), 0x50030000u | (id == 1 ? 1u : 0u)) << id;
        }
        EXPECT_EQ(bool(dialog_item(*process, sheet, 9)), c.buttons.size() == 4);

        // The tabs carry the pages' captions and windows.
        ASSERT_EQ(tab_items.size(), 2u);
        EXPECT_EQ(tab_items[0].text, u"General");
        EXPECT_EQ(tab_items[1].text, u"Sound");
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(tab_items[i].index, i);
            EXPECT_EQ(tab_items[i].mask, 9u);
            EXPECT_EQ(tab_items[i].param, page_window(sheet, i));
        }
        EXPECT_EQ(tab_items[1].length, 5u);

        // The pages sit at (10, 28), only the first shown and enabled.
        for (size_t i = 0; i < 2; ++i) {
            const wnd_t& p = window(page_window(sheet, i));
            EXPECT_EQ(p.x, 10);
            EXPECT_EQ(p.y, 28);
            EXPECT_TRUE(p.is_child());
            EXPECT_EQ(p.is_visible(), i == 0) << i;
            EXPECT_EQ(p.is_disabled(), i == 1) << i;
            EXPECT_TRUE(p.extended_style() & ws_ex_controlparent);
        }
        EXPECT_EQ(data(sheet).current, 0);
        EXPECT_EQ(tab_selection, 0);
    }
}

TEST_F(PropertySheets, StartActivatesTheStartPageAndCallbacksMayRefuse) {
    // The second of three pages refuses at PSPCB_CREATE: two tabs, the
    // others in their order, no dialog for it.
    refused.insert(1);
    const uint32_t sheet =
        make_sheet({{u"One", 100, 100}, {u"Two", 300, 300}, {u"Three", 120, 90}}, 0x408, 1, parent);
    ASSERT_NE(sheet, 0u);
    ASSERT_EQ(data(sheet).pages.size(), 2u);
    EXPECT_EQ(data(sheet).pages[0].address, pages_at);
    EXPECT_EQ(data(sheet).pages[1].address, pages_at + 112);
    ASSERT_EQ(tab_items.size(), 2u);
    EXPECT_EQ(tab_items[0].text, u"One");
    EXPECT_EQ(tab_items[1].text, u"Three");
    EXPECT_EQ(window(sheet).width, 146);
    EXPECT_EQ(page_of.size(), 2u);
    const std::vector<note_t> created{{0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    EXPECT_TRUE(callbacks == created) << describe(callbacks);
    // Start page 1 is "Three": activated once, asked for its first focus.
    expect_notes({{2, psn_setactive, 0}, {2, psn_queryinitialfocus, 0}});
    EXPECT_EQ(data(sheet).current, 1);
    for (const auto& [from, id] : senders) {
        EXPECT_EQ(from, sheet);
        EXPECT_EQ(id, 0u);
    }
}

TEST_F(PropertySheets, ApplyOkAndCancel) {
    const uint32_t sheet = make_sheet({{u"A", 100, 100}, {u"B", 100, 100}}, 0x408, 0, parent);
    ASSERT_NE(sheet, 0u);
    notes.clear();
    callbacks.clear();

    // Apply: PSN_KILLACTIVE to the current page, PSN_APPLY 0 to all; open.
    to_sheet(sheet, 0x111, 0x3021, 0);
    expect_notes({{0, psn_killactive, 0}, {0, psn_apply, 0}, {1, psn_apply, 0}});
    EXPECT_EQ(ended(sheet), -1);

    // Cancel refused by the current page keeps the sheet.
    answers[{0, psn_querycancel}] = 1;
    to_sheet(sheet, 0x111, 2, 0);
    expect_notes({{0, psn_querycancel, 0}});
    EXPECT_EQ(ended(sheet), -1);

    // A page answering PSN_APPLY 1 becomes current and stops OK.
    answers[{1, psn_apply}] = 1;
    to_sheet(sheet, 0x111, 1, 0);
    expect_notes({{0, psn_killactive, 0},
                  {0, psn_apply, 1},
                  {1, psn_apply, 1},
                  {0, psn_killactive, 0},
                  {1, psn_setactive, 0},
                  {1, psn_queryinitialfocus, 0}});
    EXPECT_EQ(data(sheet).current, 1);
    EXPECT_EQ(ended(sheet), -1);
    EXPECT_TRUE(callbacks.empty());

    // OK with every page content: released and ended with IDOK.
    answers.clear();
    to_sheet(sheet, 0x111, 1, 0);
    expect_notes({{1, psn_killactive, 0}, {0, psn_apply, 1}, {1, psn_apply, 1}});
    const std::vector<note_t> released{{0, 1, 0}, {1, 1, 0}};
    EXPECT_TRUE(callbacks == released) << describe(callbacks);
    EXPECT_EQ(data(sheet).current, -1);
    EXPECT_EQ(ended(sheet), 1);
}

TEST_F(PropertySheets, CancelHelpAndSystemClose) {
    struct case_t {
        uint32_t message, wparam;
        int32_t code;
        int64_t result;
    } cases[] = {
        {0x111, 2, psn_querycancel, 2},
        {wm_syscommand, 0xF060, psn_querycancel, 0xF060},
        {0x111, 9, psn_help, -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.wparam);
        tab_items.clear();
        tab_selection = -1;
        const uint32_t sheet = make_sheet({{u"A", 100, 100}}, 0x608, 0, parent);
        ASSERT_NE(sheet, 0u);
        notes.clear();
        callbacks.clear();
        EXPECT_EQ(to_sheet(sheet, c.message, c.wparam, 0), 0u);
        expect_notes({{0, c.code, 0}});
        EXPECT_EQ(ended(sheet), c.result);
        EXPECT_EQ(callbacks.size(), c.result == -1 ? 0u : 1u);
    }
}

TEST_F(PropertySheets, PageChangesAndRefusals) {
    const uint32_t sheet = make_sheet({{u"A", 100, 100}, {u"B", 100, 100}}, 0x408, 0, parent);
    ASSERT_NE(sheet, 0u);
    notes.clear();
    // PSM_SETCURSEL by the page's window handle (low 16 bits).
    EXPECT_EQ(to_sheet(sheet, psm_setcursel, 0, page_window(sheet, 1) & 0xFFFF), 1u);
    expect_notes({{0, psn_killactive, 0}, {1, psn_setactive, 0}, {1, psn_queryinitialfocus, 0}});
    EXPECT_EQ(data(sheet).current, 1);
    EXPECT_TRUE(window(page_window(sheet, 1)).is_visible());
    EXPECT_FALSE(window(page_window(sheet, 0)).is_visible());
    EXPECT_EQ(to_sheet(sheet, psm_getcurrentpagehwnd, 0, 0), page_window(sheet, 1));

    // A page refusing PSN_KILLACTIVE keeps its place; the tab has moved.
    answers[{1, psn_killactive}] = 1;
    EXPECT_EQ(to_sheet(sheet, psm_setcursel, 0, 0), 1u);
    expect_notes({{1, psn_killactive, 0}});
    EXPECT_EQ(data(sheet).current, 1);
    EXPECT_EQ(tab_selection, 0);

    // A refused PSN_KILLACTIVE also stops Apply, which answers 0.
    EXPECT_EQ(to_sheet(sheet, psm_apply, 0, 0), 0u);
    expect_notes({{1, psn_killactive, 0}});

    // A page refusing PSN_SETACTIVE is not entered.
    answers.clear();
    answers[{0, psn_setactive}] = 1;
    tab_selection = 1;
    EXPECT_EQ(to_sheet(sheet, psm_setcursel, 0, 0), 1u);
    expect_notes({{1, psn_killactive, 0}, {0, psn_setactive, 0}});
    EXPECT_EQ(data(sheet).current, 1);
}

TEST_F(PropertySheets, NoCurrentPage) {
    // Start page 7 is no page: the tab control and the sheet ignore it.
    const uint32_t sheet = make_sheet({{u"A", 100, 100}, {u"B", 100, 100}}, 0x608, 7, parent);
    ASSERT_NE(sheet, 0u);
    EXPECT_EQ(data(sheet).current, -1);
    EXPECT_EQ(to_sheet(sheet, psm_getcurrentpagehwnd, 0, 0), 0u);
    // A TCN_SELCHANGE whose selection is no page changes nothing.
    tab_selection = 5;
    call_from_guest([&] { return notify_parent(data(sheet).tab.handle, tcn_selchange); });
    EXPECT_EQ(data(sheet).current, -1);
    // Help asks nobody; Apply asks no page to leave and applies them all.
    EXPECT_EQ(to_sheet(sheet, 0x111, 9, 0), 0u);
    EXPECT_EQ(to_sheet(sheet, psm_apply, 0, 0), 1u);
    expect_notes({{0, psn_apply, 0}, {1, psn_apply, 0}});
    // Cancel with no page to ask ends the sheet.
    EXPECT_EQ(to_sheet(sheet, 0x111, 2, 0), 0u);
    expect_notes({});
    EXPECT_EQ(ended(sheet), 2);
}

TEST_F(PropertySheets, UnsupportedFormsStop) {
    // Header flags other than 408h (help aside).
    for (const uint32_t flags : {0x8u, 0x400u, 0x409u, 0x1408u}) {
        write_sheet({{u"A", 10, 10}}, flags, 0, 0);
        EXPECT_ANY_THROW(PropertySheetA(*process, header_at));
        char text[64];
        std::snprintf(text, sizeof text, "Unexpected PropertySheet flags: %Xh", flags);
        EXPECT_EQ(fatal_text(), text);
    }
    // Page flags other than 81h (help aside).
    write_sheet({{u"A", 10, 10, 0xA1}, {u"B", 10, 10, 0x1}}, 0x408, 0, 0);
    EXPECT_ANY_THROW(PropertySheetA(*process, header_at));
    EXPECT_EQ(fatal_text(), "Unexpected PropertySheet page flags: 1h");
}

TEST_F(PropertySheets, MorePagesThanTheLimitFail) {
    // 101 pages of size 0 would all be the one page at the array's start:
    // refused before any is read or any window made.
    write_sheet({{u"A", 10, 10}}, 0x408, 0, parent);
    cpu().write_linear32(header_at + 24, 101);
    cpu().write_linear32(pages_at, 0);
    const size_t children = count_children();
    EXPECT_EQ(PropertySheetA(*process, header_at), 0u);
    EXPECT_TRUE(callbacks.empty());
    EXPECT_EQ(count_children(), children);
    EXPECT_TRUE(host->fatal_errors().empty());
}

TEST_F(PropertySheets, UnsupportedMessagesStop) {
    const uint32_t sheet = make_sheet({{u"A", 100, 100}}, 0x408, 0, parent);
    ASSERT_NE(sheet, 0u);
    const struct {
        uint32_t message;
        const char* text;
    } cases[] = {
        {0x466, "psm_REMOVEPAGE called"}, {0x467, "psm_ADDPAGE called"},
        {0x468, "psm_CHANGED called"},    {0x46F, "psm_SETTITLEA called"},
        {0x477, "psm_INSERTPAGE called"}, {0x47D, "psm_SETHEADERTITLEA called"},
        {0x487, "psm_GETRESULT called"},  {0x48C, "psm_SETBUTTONTEXTW called"},
    };
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(PropertySheetDialogProc(*process, sheet, c.message, 0, 0));
        EXPECT_EQ(fatal_text(), c.text);
    }
    // Neither 47Ah to 47Ch nor a message past 48Ch is the sheet's.
    const size_t stops = host->fatal_errors().size();
    for (const uint32_t message : {0x47Au, 0x47Cu, 0x48Du, 0x464u})
        EXPECT_EQ(PropertySheetDialogProc(*process, sheet, message, 0, 0), 0u) << message;
    EXPECT_EQ(host->fatal_errors().size(), stops);
    // A window that is no sheet is left to the default procedure.
    EXPECT_EQ(PropertySheetDialogProc(*process, parent, psm_apply, 0, 0), 0u);
}

} // namespace
