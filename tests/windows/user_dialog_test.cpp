// Dialogs on the control rig: creation from hand-made templates (classes,
// default push button, focus candidate, DS_NOFAILCREATE, placement), the
// default dialog procedure's protocol, the dialog-item functions and the
// keyboard navigation through IsDialogMessageA. The rig registers the
// dialog class "#32770" (procedure DefDlgProcA), "Button" and "Static" with
// host procedures that record and call the built-in ones.
//
// Expected values are worked by hand from the dialog rules: DM_GETDEFID
// answers 534B0000h OR the default id; an item's pixels are
// floor((v x base_x + 2) / 4) across and floor((v x base_y + 4) / 8) down,
// with the base units of the stock system font read from its own advance
// table; a dialog frame with a caption has 3-pixel borders and a 19-pixel
// caption.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "tests/windows/ctl_rig.h"
#include "tests/windows/dialog_bytes.h"
#include "windows/core/guest_strings.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/dialog.h"
#include "windows/user/message_names.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"

namespace {

using namespace control_test;
using dialog_test::bytes_t;
using windows::live_handle_t;
using windows::wnd_t;

constexpr uint32_t memory = 0x500000;
constexpr uint32_t template_address = memory;
constexpr uint32_t names_address = memory + 0x1800;
constexpr uint32_t msg_at = memory + 0x1C00;

constexpr uint32_t ds_setfont = 0x40;
constexpr uint32_t ds_nofailcreate = 0x10;
constexpr uint32_t ws_sysmenu = 0x00080000;
constexpr uint32_t ws_ex_controlparent = 0x10000;
constexpr uint32_t bs_pushbutton = 0;
constexpr uint32_t bs_defpushbutton = 1;
constexpr uint32_t bs_autocheckbox = 3;
constexpr uint32_t bs_autoradiobutton = 9;
constexpr uint32_t wm_destroy = 0x02;
constexpr uint32_t wm_char = 0x102;
constexpr uint32_t wm_close = 0x10;
constexpr uint32_t wm_initdialog = 0x110;
constexpr uint32_t wm_changeuistate = 0x127;
constexpr uint32_t wm_ctlcolormsgbox = 0x132;
constexpr uint32_t wm_ctlcolordlg = 0x136;
constexpr uint32_t wm_ctlcolorstatic = 0x138;
constexpr uint32_t wm_getfont = 0x31;
constexpr uint32_t dm_getdefid = 0x400;
constexpr uint32_t dm_setdefid = 0x401;
constexpr uint32_t dm_reposition = 0x402;
constexpr uint32_t bm_getcheck = 0xF0;
constexpr uint32_t bm_setcheck = 0xF1;
constexpr uint32_t vk_tab = 0x09;
constexpr uint32_t vk_return = 0x0D;
constexpr uint32_t vk_shift = 0x10;
constexpr uint32_t vk_escape = 0x1B;
constexpr uint32_t vk_down = 0x28;

// One control of a template: a class ordinal (80h Button, 82h Static) or a
// class name.
struct item_t {
    uint32_t style;
    int16_t x, y;
    uint16_t cx, cy;
    uint16_t id;
    uint16_t ordinal;
    std::u16string class_name = u"";
    std::u16string title = u"";
    uint32_t extended_style = 0;
};

// A DLGTEMPLATE: no menu, the class given, a caption, and a font when
// `point_size` is not 0.
bytes_t dialog_template(uint32_t style, int16_t x, int16_t y, uint16_t cx, uint16_t cy,
                        const std::vector<item_t>& items, const std::u16string& class_name = u"",
                        uint16_t point_size = 0) {
    bytes_t b;
    b.u32(style | (point_size ? ds_setfont : 0)).u32(0).u16(uint16_t(items.size()));
    b.u16(uint16_t(x)).u16(uint16_t(y)).u16(cx).u16(cy).u16(0).wide(class_name).wide(u"Dialog");
    if (point_size) b.u16(point_size).wide(u"MS Sans Serif");
    for (const item_t& item : items) {
        b.align4().u32(item.style).u32(item.extended_style);
        b.u16(uint16_t(item.x)).u16(uint16_t(item.y)).u16(item.cx).u16(item.cy).u16(item.id);
        if (item.ordinal)
            b.u16(0xFFFF).u16(item.ordinal);
        else
            b.wide(item.class_name);
        b.wide(item.title).u16(0);
    }
    return b;
}

item_t button_item(uint32_t style, uint16_t id, int16_t y = 0) {
    return {ws_child | ws_visible | style, 4, y, 40, 12, id, 0x80};
}

class Dialogs : public control_rig_t {
protected:
    void SetUp() override {
        control_rig_t::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(process->alloc_virtual(0x2000, memory).start, 0u);
        dialog_class_procedure = recorded(&windows::DefDlgProcA);
        dialog_procedure = host_procedure(4, [this](const std::vector<uint32_t>& v) -> uint32_t {
            log.push_back({v[0], v[1], v[2], v[3]});
            return answer ? answer(v) : 0;
        });
        add_class(u"#32770", 32770, dialog_class_procedure, 30);
        add_class(u"Button", write_name(0, "Button"), button, 8);
        add_class(u"Static", write_name(1, "Static"), static_control, 8);
    }

    uint32_t write_name(uint32_t slot, const char* text) {
        const uint32_t at = names_address + 32 * slot;
        cpu().write_linear(at, text, uint32_t(std::strlen(text) + 1));
        return at;
    }
    void add_class(const char16_t* name, uint32_t name_value, uint32_t procedure, int32_t extra) {
        windows::handle_table_t& table = machine->handles;
        const uint32_t handle = table.allocate(std::make_unique<windows::windowclass_t>(
            &table, 0x8, procedure, 0, extra, 0, 0, 0, 0, 0, name_value, qel::wstring_t(name)));
        ASSERT_NE(handle, 0u);
        process->user_state->window_classes.emplace_back(&table, handle);
    }

    // Creates the dialog of `b` (inside a host call); its handle.
    uint32_t create(const bytes_t& b, uint32_t owner, uint32_t size = 0xFFFFFFFF, bool as_child = false) {
        cpu().write_linear(template_address, b.v.data(), uint32_t(b.v.size()));
        const live_handle_t<wnd_t> d = CreateDialogIndirectParam(*process, template_address, size, 0, owner,
                                                                 dialog_procedure, 0x1234, as_child);
        return d ? d.handle : 0;
    }

    // The messages the dialog procedure got of one number.
    std::vector<std::array<uint32_t, 4>> logged(uint32_t message) const {
        std::vector<std::array<uint32_t, 4>> out;
        for (const auto& m : log)
            if (m[1] == message) out.push_back(m);
        return out;
    }
    // The wParams of the messages of one name that `window` received.
    std::vector<uint32_t> received(uint32_t window, uint32_t message) const {
        std::vector<uint32_t> out;
        const std::string name(windows::message_name(message).c_str());
        for (const user_test::delivered_t& m : delivered)
            if (m.window == window && m.name == name) out.push_back(m.wparam);
        return out;
    }
    uint32_t type_of(uint32_t control) { return window(control).style() & 0xF; }
    // Makes the dialog the foreground window (the rig's thread is the
    // foreground thread).
    void bring_forward(uint32_t dialog) {
        thread->active_window = live_handle_t<wnd_t>(&machine->handles, dialog);
    }

    // IsDialogMessageA for a key message to `target`.
    uint32_t key(uint32_t dialog, uint32_t target, uint32_t message, uint32_t vk) {
        const uint32_t m[7] = {target, message, vk, 1, 0, 0, 0};
        for (uint32_t i = 0; i < 7; ++i)
            cpu().write_linear32(msg_at + 4 * i, m[i]);
        return IsDialogMessageA(*process, dialog, msg_at);
    }

    // The base units of the stock system font, from its own advance table.
    std::pair<uint32_t, uint32_t> system_base_units() {
        const auto* font = machine->handles.find<windows::font_t>(stock(13));
        uint32_t sum = 0;
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            sum += uint32_t(font->glyph(c).advance);
        for (char16_t c = u'a'; c <= u'z'; ++c)
            sum += uint32_t(font->glyph(c).advance);
        return {sum / 52, uint32_t(font->metrics.tmHeight)};
    }

    uint32_t dialog_class_procedure = 0;
    uint32_t dialog_procedure = 0;
    std::vector<std::array<uint32_t, 4>> log;
    std::function<uint32_t(const std::vector<uint32_t>&)> answer;
};

TEST_F(Dialogs, CreationDefaultIdFocusCandidateAndPlacement) {
    // A static without WS_TABSTOP, two plain push buttons and a
    // BS_DEFPUSHBUTTON last: the default id is the last's; every button
    // ends as BS_PUSHBUTTON; the first push button (visible, enabled,
    // WS_TABSTOP) is the focus candidate. No WS_VISIBLE: a hidden dialog.
    const bytes_t b = dialog_template(ws_popup | ws_caption | ws_sysmenu, 10, 40, 100, 50,
                                      {{ws_child | ws_visible, 2, 2, 30, 8, 50, 0x82, u"", u"Name:"},
                                       button_item(bs_pushbutton | ws_tabstop, 10, 10),
                                       button_item(bs_pushbutton | ws_tabstop, 11, 24),
                                       button_item(bs_defpushbutton | ws_tabstop, 12, 38)});
    uint32_t d = 0, defid = 0;
    call_from_guest([&] {
        d = create(b, parent);
        defid = process->SendMessageA(d, dm_getdefid, 0, 0);
        return 0u;
    });
    ASSERT_NE(d, 0u);
    EXPECT_EQ(defid, 0x534B000Cu);
    const uint32_t b10 = dialog_item(*process, d, 10).handle, b11 = dialog_item(*process, d, 11).handle;
    const uint32_t b12 = dialog_item(*process, d, 12).handle;
    ASSERT_NE(b10, 0u);
    EXPECT_EQ(type_of(b10), bs_pushbutton);
    EXPECT_EQ(type_of(b11), bs_pushbutton);
    EXPECT_EQ(type_of(b12), bs_pushbutton);
    ASSERT_EQ(logged(wm_initdialog).size(), 1u);
    EXPECT_EQ(logged(wm_initdialog)[0][2], b10);
    EXPECT_EQ(logged(wm_initdialog)[0][3], 0x1234u);
    EXPECT_EQ(logged(wm_changeuistate).size(), 1u);
    EXPECT_FALSE(window(d).is_visible());
    // The dialog procedure saw none of the creation messages.
    EXPECT_EQ(log.front()[1], 0x30u); // WM_SETFONT

    // Placement: client area from the template, a 3-pixel frame and the
    // caption around it, over the owner at (0, 0).
    const auto [bx, by] = system_base_units();
    const int32_t x_px = int32_t((10 * bx + 2) / 4), y_px = int32_t((40 * by + 4) / 8);
    const int32_t w_px = int32_t((100 * bx + 2) / 4), h_px = int32_t((50 * by + 4) / 8);
    EXPECT_EQ(window(d).x, x_px - 3);
    EXPECT_EQ(window(d).y, y_px - 19 - 3);
    EXPECT_EQ(window(d).width, w_px + 6);
    EXPECT_EQ(window(d).height, h_px + 19 + 6);
    EXPECT_EQ(window(b11).y, int32_t((24 * by + 4) / 8));
    EXPECT_EQ(window(b11).width, int32_t((40 * bx + 2) / 4));
}

TEST_F(Dialogs, TwoPushButtonsWithoutDefaultTakeTheFirst) {
    const bytes_t b = dialog_template(ws_popup, 0, 0, 100, 50,
                                      {button_item(bs_pushbutton, 21), button_item(bs_pushbutton, 22, 20)});
    uint32_t defid = 0, page_font = 0;
    call_from_guest([&] {
        const uint32_t d = create(b, parent);
        defid = process->SendMessageA(d, dm_getdefid, 0, 0);
        // A page inside a window that has no font takes the stock font.
        const uint32_t page = create(b, parent, 0xFFFFFFFF, true);
        page_font = process->SendMessageA(page, wm_getfont, 0, 0);
        return 0u;
    });
    EXPECT_EQ(defid, 0x534B0015u);
    EXPECT_EQ(page_font, stock(13));
}

TEST_F(Dialogs, ItemClassesAndFailedControls) {
    // "#1290" goes to window creation as the atom 1290; an unregistered
    // class fails the item: left out with DS_NOFAILCREATE, else the whole
    // dialog goes (its procedure sees WM_DESTROY).
    add_class(u"#1290", 1290, static_control, 8);
    const std::vector<item_t> items = {{ws_child | ws_visible, 0, 0, 10, 10, 5, 0, u"#1290", u"atom"},
                                       {ws_child | ws_visible, 0, 0, 10, 10, 6, 0, u"NoSuchClass", u""},
                                       button_item(bs_pushbutton, 7)};
    uint32_t lenient = 0, strict = 0;
    call_from_guest([&] {
        lenient = create(dialog_template(ws_popup | ds_nofailcreate, 0, 0, 50, 50, items), parent);
        strict = create(dialog_template(ws_popup, 0, 0, 50, 50, items), parent);
        return 0u;
    });
    ASSERT_NE(lenient, 0u);
    EXPECT_EQ(strict, 0u);
    const live_handle_t<wnd_t> atom_item = dialog_item(*process, lenient, 5);
    ASSERT_TRUE(atom_item);
    EXPECT_EQ(atom_item->window_class->atom(), 1290);
    EXPECT_FALSE(dialog_item(*process, lenient, 6));
    EXPECT_TRUE(dialog_item(*process, lenient, 7));
    EXPECT_EQ(window(lenient).window_class.get(),
              process->user_state->window_classes[process->user_state->window_classes.size() - 4].get());
    EXPECT_EQ(logged(wm_destroy).size(), 1u);
    EXPECT_EQ(logged(wm_initdialog).size(), 1u);
}

TEST_F(Dialogs, CutShortTemplateMakesNoWindow) {
    const bytes_t b = dialog_template(ws_popup, 0, 0, 50, 50, {button_item(bs_pushbutton, 1)});
    uint32_t cut = 1, whole = 0;
    call_from_guest([&] {
        cut = create(b, parent, uint32_t(b.v.size() - 1));
        whole = create(b, parent, uint32_t(b.v.size()));
        return 0u;
    });
    EXPECT_EQ(cut, 0u);
    EXPECT_NE(whole, 0u);
    EXPECT_EQ(count_of("WM_NCCREATE", cut), 0u);
    EXPECT_EQ(logged(wm_initdialog).size(), 1u);
}

TEST_F(Dialogs, TopLevelWithoutOwnerIsHeldOnTheScreen) {
    // Far right and below: moved back so that its right and bottom edges
    // are the screen's.
    const bytes_t b = dialog_template(ws_popup | ws_border, 2000, 2000, 40, 20, {});
    uint32_t d = 0;
    call_from_guest([&] {
        d = create(b, desktop);
        return 0u;
    });
    ASSERT_NE(d, 0u);
    EXPECT_EQ(window(d).owner_handle, 0u);
    EXPECT_EQ(window(d).x + window(d).width, 640);
    EXPECT_EQ(window(d).y + window(d).height, 480);
}

TEST_F(Dialogs, PlacementOverTheOwnerAndCentring) {
    // The owner's client area starts at (100, 50). A WS_BORDER dialog at
    // template (0, 0), 40 x 20: its frame is 1 pixel, so it would start at
    // (99, 49) and is moved onto the owner's client area; DS_ABSALIGN takes
    // (0, 0) as screen coordinates and leaves it at (-1, -1); DS_CENTER
    // moves it by half the difference of the widths and heights (owner
    // 640 x 480, or the 640 x 480 screen without owner).
    window(parent).x = 100;
    window(parent).y = 50;
    const auto [bx, by] = system_base_units();
    const int32_t w = int32_t((40 * bx + 2) / 4) + 2, h = int32_t((20 * by + 4) / 8) + 2;
    struct row_t {
        uint32_t ds;
        bool owned;
        int32_t x, y;
    };
    const row_t rows[] = {{0, true, 100, 50},
                          {0x01, true, -1, -1},
                          {0x800, true, 100 + (640 - w) / 2, 50 + (480 - h) / 2},
                          {0x1000, false, -1 + (640 - w) / 2, -1 + (480 - h) / 2},
                          {0x801, true, -1 + (640 - w) / 2, -1 + (480 - h) / 2}};
    std::vector<std::pair<int32_t, int32_t>> places;
    call_from_guest([&] {
        for (const row_t& r : rows) {
            const uint32_t d = create(dialog_template(ws_popup | ws_border | r.ds, 0, 0, 40, 20, {}),
                                      r.owned ? parent : desktop);
            places.push_back({window(d).x, window(d).y});
        }
        return 0u;
    });
    ASSERT_EQ(places.size(), std::size(rows));
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(places[i], std::make_pair(rows[i].x, rows[i].y)) << i;
}

TEST_F(Dialogs, DefaultProcedureResultProtocol) {
    // The procedure stores 5 in DWL_MSGRESULT and answers TRUE, except for
    // WM_CTLCOLORSTATIC, which it answers with a brush value.
    answer = [this](const std::vector<uint32_t>& v) -> uint32_t {
        if (v[1] == wm_ctlcolorstatic) return 0xB00;
        if (v[1] == wm_ctlcolordlg) return 0;
        window(v[0]).set_long(windows::window_long::extra, 5);
        return 1;
    };
    const bytes_t b = dialog_template(ws_popup, 0, 0, 50, 50, {});
    struct row_t {
        uint32_t message, wparam, expected;
    };
    std::vector<std::pair<uint32_t, uint32_t>> results;
    call_from_guest([&] {
        const uint32_t d = create(b, parent);
        for (const row_t& r : {row_t{0x111, 1, 5}, row_t{wm_initdialog, 0, 1},
                               row_t{wm_ctlcolorstatic, 0, 0xB00}, row_t{wm_ctlcolormsgbox, 0, 5}})
            results.push_back({process->SendMessageA(d, r.message, r.wparam, 0), r.expected});
        answer = nullptr;
        results.push_back({process->SendMessageA(d, dm_getdefid, 0, 0), 0x534B0001});
        results.push_back({process->SendMessageA(d, dm_setdefid, 0, 0), 1});
        results.push_back({process->SendMessageA(d, dm_getdefid, 0, 0), 0});
        return 0u;
    });
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].first, results[i].second) << i;
}

TEST_F(Dialogs, CloseAsksForCancel) {
    const auto cancel = [](uint32_t style) {
        return std::vector<item_t>{button_item(bs_pushbutton | style, 2)};
    };
    uint32_t enabled = 0, disabled = 0, none = 0;
    call_from_guest([&] {
        enabled = create(dialog_template(ws_popup, 0, 0, 50, 50, cancel(0)), parent);
        disabled = create(dialog_template(ws_popup, 0, 0, 50, 50, cancel(ws_disabled)), parent);
        none = create(dialog_template(ws_popup, 0, 0, 50, 50, {}), parent);
        thread->posted_messages.clear();
        for (uint32_t d : {enabled, disabled, none})
            process->SendMessageA(d, wm_close, 0, 0);
        return 0u;
    });
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> posted;
    for (const windows::guest_message_t& m : thread->posted_messages)
        if (m.message == wm_command) posted.push_back({m.hwnd, m.wparam, m.lparam});
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> expected = {
        {enabled, 2, dialog_item(*process, enabled, 2).handle}, {none, 2, 0}};
    EXPECT_EQ(posted, expected);
}

TEST_F(Dialogs, RepositionHoldsTheDialogOnTheScreen) {
    machine->display_mode.width = 800;
    machine->display_mode.height = 600;
    std::vector<std::pair<int32_t, int32_t>> places;
    call_from_guest([&] {
        const uint32_t d = create(dialog_template(ws_popup, 0, 0, 10, 10, {}), desktop);
        for (auto [w, h] : {std::pair{300, 200}, std::pair{900, 700}}) {
            SetWindowPos(*process, d, 0, 700, 500, w, h, 0x14);
            process->SendMessageA(d, dm_reposition, 0, 0);
            places.push_back({window(d).x, window(d).y});
        }
        return 0u;
    });
    EXPECT_EQ(places, (std::vector<std::pair<int32_t, int32_t>>{{500, 400}, {0, 0}}));
}

TEST_F(Dialogs, CheckRadioButtonSendsInIdOrderOverAnyRange) {
    const bytes_t b =
        dialog_template(ws_popup, 0, 0, 50, 50,
                        {button_item(bs_autoradiobutton, 12), button_item(bs_autoradiobutton, 10),
                         button_item(bs_autoradiobutton, 11)});
    uint32_t d = 0;
    std::vector<uint32_t> results;
    std::vector<std::vector<uint32_t>> sends;
    std::vector<uint32_t> order;
    call_from_guest([&] {
        d = create(b, parent);
        const uint32_t r[3] = {dialog_item(*process, d, 10).handle, dialog_item(*process, d, 11).handle,
                               dialog_item(*process, d, 12).handle};
        for (auto [first, last, checked] :
             {std::tuple{10u, 12u, 11u}, std::tuple{12u, 10u, 11u}, std::tuple{0u, 0xFFFFFFFFu, 5u}}) {
            delivered.clear();
            results.push_back(CheckRadioButton(*process, d, first, last, checked));
            std::vector<uint32_t> s;
            for (const user_test::delivered_t& m : delivered)
                if (m.name == std::string(windows::message_name(bm_setcheck).c_str())) {
                    const size_t i = size_t(std::find(r, r + 3, m.window) - r);
                    s.push_back(uint32_t(i) * 10 + m.wparam);
                }
            sends.push_back(s);
        }
        return 0u;
    });
    EXPECT_EQ(results, (std::vector<uint32_t>{1, 1, 1}));
    // Button index * 10 + check: 10 unchecked, 11 checked, 12 unchecked.
    EXPECT_EQ(sends[0], (std::vector<uint32_t>{0, 11, 20}));
    EXPECT_TRUE(sends[1].empty());
    EXPECT_EQ(sends[2], (std::vector<uint32_t>{0, 10, 20}));
}

TEST_F(Dialogs, KeyboardNavigation) {
    // OK (default), Cancel, a group of three radio buttons and a check box.
    const bytes_t b =
        dialog_template(ws_popup, 0, 0, 100, 100,
                        {button_item(bs_defpushbutton | ws_tabstop | ws_group, 1, 0),
                         button_item(bs_pushbutton | ws_tabstop, 2, 14),
                         button_item(bs_autoradiobutton | ws_tabstop | ws_group, 10, 28),
                         button_item(bs_autoradiobutton, 11, 40), button_item(bs_autoradiobutton, 12, 52),
                         button_item(bs_autocheckbox | ws_tabstop | ws_group, 20, 64)});
    answer = [](const std::vector<uint32_t>& v) -> uint32_t { return v[1] == wm_initdialog ? 1 : 0; };
    uint32_t d = 0;
    std::vector<uint32_t> focus_ids;
    std::vector<uint32_t> types;
    std::vector<uint32_t> checks;
    uint32_t char_answer = 0;
    const auto focus_id = [&] {
        const uint32_t f = GetFocus(*process);
        return f ? window(f).get_id() : 0xFFFFu;
    };
    const auto press = [&](uint32_t vk, bool shift = false) {
        process->user_state->key_state[vk_shift] = shift ? 0x80 : 0;
        key(d, GetFocus(*process), 0x100, vk);
        process->user_state->key_state[vk_shift] = 0;
        focus_ids.push_back(focus_id());
    };
    // Each step in a host call of its own: guest code runs for a bounded
    // number of slices per call.
    const auto step = [&](std::function<void()> body) {
        ASSERT_EQ(call_from_guest([&] {
                      body();
                      return 0u;
                  }),
                  0u);
    };
    step([&] {
        d = create(b, desktop);
        bring_forward(d);
        // A checked radio button carries the group's tab stop.
        CheckRadioButton(*process, d, 10, 12, 10);
        process->SendMessageA(d, 0x28, dialog_item(*process, d, 1).handle, 1); // WM_NEXTDLGCTL to OK
        focus_ids.push_back(focus_id());
    });
    step([&] {
        press(vk_tab); // Cancel
        types.push_back(type_of(dialog_item(*process, d, 1).handle));
        types.push_back(type_of(dialog_item(*process, d, 2).handle));
    });
    step([&] { press(vk_tab); }); // radio 10, clicked
    step([&] {
        press(vk_down); // radio 11, clicked
        for (uint32_t id : {10u, 11u, 12u})
            checks.push_back(process->SendMessageA(dialog_item(*process, d, id).handle, bm_getcheck, 0, 0));
    });
    step([&] {
        press(vk_tab); // check box
        types.push_back(type_of(dialog_item(*process, d, 1).handle));
    });
    step([&] {
        press(vk_tab);       // wraps to OK
        press(vk_tab, true); // back to the check box
    });
    step([&] {
        press(vk_tab, true); // the radio group's tab stop, now 11
        // A Tab character after the key-down is swallowed.
        char_answer = key(d, GetFocus(*process), wm_char, vk_tab);
    });
    step([&] {
        log.clear();
        key(d, GetFocus(*process), 0x100, vk_return); // not a push button: the default id
        key(d, dialog_item(*process, d, 20).handle, 0x100, vk_escape);
    });
    EXPECT_EQ(focus_ids, (std::vector<uint32_t>{1, 2, 10, 11, 20, 1, 20, 11}));
    // Cancel focused: it looks default, OK does not; back to a check box:
    // OK looks default again.
    EXPECT_EQ(types, (std::vector<uint32_t>{bs_pushbutton, bs_defpushbutton, bs_defpushbutton}));
    EXPECT_EQ(checks, (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(char_answer, 1u);
    const auto commands = logged(wm_command);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0][2], 1u);
    EXPECT_EQ(commands[0][3], dialog_item(*process, d, 1).handle);
    EXPECT_EQ(commands[1][2], 2u);
    EXPECT_EQ(commands[1][3], 0u);
}

TEST_F(Dialogs, WalksEndAfterOneCircuit) {
    // A hidden container holding the only tab stop, a disabled button, and
    // (second dialog) an empty visible container before two tab stops.
    const bytes_t hidden = dialog_template(ws_popup, 0, 0, 100, 100,
                                           {{ws_child, 0, 0, 50, 50, 30, 0x82, u"", u"", ws_ex_controlparent},
                                            button_item(bs_pushbutton | ws_tabstop | ws_disabled, 31)});
    const bytes_t empty =
        dialog_template(ws_popup, 0, 0, 100, 100,
                        {{ws_child | ws_visible, 0, 0, 50, 50, 40, 0x82, u"", u"", ws_ex_controlparent},
                         button_item(bs_pushbutton | ws_tabstop, 41, 20),
                         button_item(bs_pushbutton | ws_tabstop, 42, 40)});
    uint32_t inner = 0, forward = 0, backward = 0, group = 0, disabled = 0, before_empty = 0;
    uint32_t after_42 = 0, d2 = 0;
    call_from_guest([&] {
        const uint32_t d = create(hidden, parent);
        const uint32_t container = dialog_item(*process, d, 30).handle;
        disabled = dialog_item(*process, d, 31).handle;
        inner = process->CreateWindowExA(0, names_address, 0, ws_child | ws_visible | ws_tabstop, 0, 0, 10,
                                         10, container, 32, 0, 0);
        forward = GetNextDlgTabItem(*process, d, inner, 0);
        backward = GetNextDlgTabItem(*process, d, inner, 1);
        group = GetNextDlgGroupItem(*process, d, disabled, 0);
        d2 = create(empty, parent);
        before_empty = GetNextDlgTabItem(*process, d2, dialog_item(*process, d2, 41).handle, 1);
        after_42 = GetNextDlgTabItem(*process, d2, dialog_item(*process, d2, 42).handle, 0);
        return 0u;
    });
    ASSERT_NE(inner, 0u);
    EXPECT_EQ(forward, inner);
    EXPECT_EQ(backward, inner);
    EXPECT_EQ(group, disabled);
    EXPECT_EQ(before_empty, dialog_item(*process, d2, 42).handle);
    EXPECT_EQ(after_42, dialog_item(*process, d2, 41).handle);
}

TEST_F(Dialogs, PageSharesItsOwnersFontWithoutClosingIt) {
    const bytes_t owner_template = dialog_template(ws_popup, 0, 0, 100, 100, {}, u"", 8);
    const bytes_t page_template = dialog_template(ws_popup, 0, 0, 50, 50, {}, u"", 8);
    uint32_t owner = 0, owner_font = 0, page_font = 0;
    bool alive_after_page = false, alive_after_owner = true;
    call_from_guest([&] {
        owner = create(owner_template, parent);
        owner_font = process->SendMessageA(owner, wm_getfont, 0, 0);
        const uint32_t page = create(page_template, owner, 0xFFFFFFFF, true);
        page_font = process->SendMessageA(page, wm_getfont, 0, 0);
        process->DestroyWindow(page);
        alive_after_page = machine->handles.find<windows::font_t>(owner_font) != nullptr;
        process->DestroyWindow(owner);
        alive_after_owner = machine->handles.find<windows::font_t>(owner_font) != nullptr;
        return 0u;
    });
    ASSERT_NE(owner, 0u);
    EXPECT_NE(owner_font, stock(13));
    EXPECT_EQ(page_font, owner_font);
    EXPECT_TRUE(alive_after_page);
    EXPECT_FALSE(alive_after_owner);
}

TEST_F(Dialogs, MenuStopsTheRun) {
    bytes_t b;
    b.u32(ws_popup).u32(0).u16(0).u16(0).u16(0).u16(10).u16(10).u16(0xFFFF).u16(7).u16(0).wide(u"");
    cpu().write_linear(template_address, b.v.data(), uint32_t(b.v.size()));
    // The machine's fatal report ends the call.
    EXPECT_ANY_THROW(CreateDialogIndirectParam(*process, template_address, 0xFFFFFFFF, 0, parent,
                                               dialog_procedure, 0, false));
    EXPECT_EQ(fatal_text(), "CreateDialogIndirectParam: unsupported menu");
}

} // namespace
