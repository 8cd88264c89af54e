// The "ComboBox" and "ComboLBox" procedures on the control rig, with the
// three classes registered so that the combo box makes its drop-down and
// list through the real window creation: the height fit, the drop height,
// items, keys, the drop-down sliding open over 200 ms of the virtual clock,
// choices by key and mouse with the order of their notifications, a click
// outside, the fatal texts, the field's and the button's pixels, and
// drop-downs whose combo box is not (or no longer) there. Expected values
// are worked by hand: SYSTEM_FONT items are 16 high; WS_BORDER makes the
// combo box 16 + 8 + 2 + 2 high; an opened list of 3 items is 3 x 16 + 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/ctl_rig.h"
#include "windows/controls/combo_box.h"
#include "windows/controls/list_box.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/user_api.h"

namespace {

using namespace control_test;
using windows::combobox_data_t;
using windows::listbox_data_t;

constexpr uint32_t cb_addstring = 0x143;
constexpr uint32_t cb_getcount = 0x146;
constexpr uint32_t cb_getcursel = 0x147;
constexpr uint32_t cb_resetcontent = 0x14B;
constexpr uint32_t cb_findstring = 0x14C;
constexpr uint32_t cb_setcursel = 0x14E;
constexpr uint32_t cb_showdropdown = 0x14F;
constexpr uint32_t cb_getitemdata = 0x150;
constexpr uint32_t cb_setitemdata = 0x151;
constexpr uint32_t cb_findstringexact = 0x158;
constexpr uint32_t lb_getcount = 0x18B;
constexpr uint32_t lb_getcursel = 0x188;
constexpr uint32_t cbs_sort = 0x100;
constexpr uint32_t cbs_dropdownlist = 3;
constexpr uint32_t cbn_selchange = 1;
constexpr uint32_t cbn_setfocus = 3;
constexpr uint32_t cbn_killfocus = 4;
constexpr uint32_t cbn_dropdown = 7;
constexpr uint32_t cbn_closeup = 8;
constexpr uint32_t cbn_selendok = 9;
constexpr uint32_t cbn_selendcancel = 10;
constexpr uint32_t wm_syskeydown = 0x104;
constexpr uint32_t wm_timer = 0x113;
constexpr uint32_t stm_geticon = 0x171;
constexpr uint32_t err = 0xFFFFFFFF;
constexpr uint32_t combo_id = 30;

class ComboBox : public control_rig_t {
protected:
    static constexpr uint32_t text_in = scratch;
    static constexpr uint32_t names = scratch + 0x100;
    static constexpr uint32_t wndclass = scratch + 0x200;
    static constexpr uint32_t msg_block = scratch + 0x300;

    void SetUp() override {
        control_rig_t::SetUp();
        if (HasFatalFailure()) return;
        list_box = recorded(&windows::__ListboxWndProc);
        combo_box = recorded(&windows::__ComboboxWndProc);
        drop_down = recorded(&windows::__ComboLboxWndProc);
        register_class(0, "ListBox", 0x88, list_box);
        register_class(16, "ComboLBox", 0x808, drop_down);
        register_class(32, "ComboBox", 0x8B, combo_box);
        // The slide's start tick must not be 0, which means "slid open".
        step_ms(1000);
    }
    void TearDown() override {
        if (thread) {
            thread->focus_window.reset();
            thread->capture_window.reset();
        }
        control_rig_t::TearDown();
    }

    void register_class(uint32_t offset, const char* name, uint32_t style, uint32_t procedure) {
        cpu().write_linear(names + offset, name, uint32_t(std::strlen(name) + 1));
        const uint32_t words[10] = {style, procedure, 0, 8, 0, 0, 0, 0, 0, names + offset};
        for (uint32_t i = 0; i < 10; ++i)
            cpu().write_linear32(wndclass + 4 * i, words[i]);
        ASSERT_NE(RegisterClassA(*process, wndclass), 0u) << name;
    }
    // A window of a registered class by name, a child of the parent unless
    // `popup`, made through CreateWindowExA.
    uint32_t create(uint32_t name_offset, uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t id, uint32_t parameter = 0, bool popup = false) {
        return call_from_guest([=, this] {
            return CreateWindowExA(*process, 0, names + name_offset, 0, (popup ? ws_popup : ws_child) | style,
                                   x, y, w, h, popup ? 0 : parent, id, 0, parameter);
        });
    }
    // At (20, 20), 120 wide, made 100 high.
    uint32_t combo(uint32_t style = ws_border | cbs_dropdownlist) {
        const uint32_t h = create(32, style | ws_visible, 20, 20, 120, 100, combo_id);
        delivered.clear();
        return h;
    }
    uint32_t with_string(uint32_t h, uint32_t message, uint32_t wparam, const char* text) {
        cpu().write_linear(text_in, text, uint32_t(std::strlen(text) + 1));
        return send(h, message, wparam, text_in);
    }
    void add_all(uint32_t h, const std::vector<const char*>& texts) {
        for (const char* t : texts)
            with_string(h, cb_addstring, 0, t);
    }
    combobox_data_t& data(uint32_t h) { return *windows::control_data<combobox_data_t>(window(h)); }
    uint32_t dropdown(uint32_t h) { return data(h).dropdown ? data(h).dropdown.handle : 0; }
    uint32_t list_of(uint32_t drop) { return window(drop).get_long(windows::window_long::extra + 4); }
    uint32_t pump() {
        return call_from_guest([this] {
            uint32_t n = 0;
            while (PeekMessage(*process, msg_block, 0, 0, 0, 1)) {
                DispatchMessage(*process, msg_block);
                ++n;
            }
            return n;
        });
    }
    // The host pointer at a screen point with the left button up or down,
    // its messages delivered.
    void mouse(int32_t x, int32_t y, bool down) {
        // The host's pointer too, which the retraces poll while the
        // virtual clock runs on.
        host->mouse_absolute.x = (float(x) + 0.5f) / 640;
        host->mouse_absolute.y = (float(y) + 0.5f) / 480;
        host->mouse_absolute.buttons = down ? 1 : 0;
        machine->post_mouse_input(x, y, down ? 1 : 0);
        pump();
    }
    // The parent active (as a clicked window would make it) and the focus
    // on `h`.
    void focus(uint32_t h) {
        call_from_guest([=, this] {
            SetActiveWindow(*process, parent);
            return SetFocus(*process, h);
        });
        delivered.clear();
    }
    std::vector<uint32_t> codes() const {
        std::vector<uint32_t> out;
        for (const auto& [id, code] : commands())
            out.push_back(code);
        return out;
    }
    size_t timers_of(uint32_t h) const {
        size_t n = 0;
        for (const auto& t : thread->timers)
            n += t.window == h;
        return n;
    }

    uint32_t list_box = 0;
    uint32_t combo_box = 0;
    uint32_t drop_down = 0;
};

TEST_F(ComboBox, FontFitsTheHeight) {
    const uint32_t h = combo();
    EXPECT_EQ(window(h).height, 28);
    EXPECT_EQ(window(h).client.bottom - window(h).client.top, 22);
    EXPECT_EQ(window(h).client.right - window(h).client.left, 112);
    // Whatever height it is given, WM_SETFONT fits it again; the resize's
    // WM_NCCALCSIZE records the same height for the drop-down.
    call_from_guest([=, this] { return SetWindowPos(*process, h, 0, 0, 0, 120, 200, 6); });
    EXPECT_EQ(window(h).height, 200);
    send(h, wm_setfont, stock(windows::system_font), 0);
    EXPECT_EQ(window(h).height, 28);
    EXPECT_EQ(data(h).dropped_height, 28);
    // A handle that names no font lays out in SYSTEM_FONT as well.
    send(h, wm_setfont, 0x1234, 0);
    EXPECT_EQ(window(h).height, 28);
    const uint32_t borderless = create(32, ws_visible, 20, 200, 120, 100, 31);
    EXPECT_EQ(window(borderless).height, 24);
    EXPECT_EQ(send(h, wm_getdlgcode, 0, 0), 1u);
}

TEST_F(ComboBox, DropHeights) {
    const struct {
        int32_t dropped, window, h, count;
        bool no_integral;
        int32_t height;
    } cases[] = {
        {28, 28, 16, 3, false, 50}, {28, 28, 16, 0, false, 50},    {28, 28, 16, 9, false, 50},
        {28, 28, 16, 2, false, 34}, {76, 28, 16, 0, false, 50},    {77, 28, 16, 0, false, 66},
        {77, 28, 16, 0, true, 49},  {200, 28, 16, 100, true, 172}, {200, 28, 16, 3, true, 50},
        {28, 28, 12, 0, false, 50}, {28, 28, 10, 0, false, 52},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows::combobox_drop_height(c.dropped, c.window, c.h, c.count, c.no_integral), c.height)
            << c.dropped << " " << c.h << " " << c.count << " " << c.no_integral;
}

TEST_F(ComboBox, ItemsSelectionAndData) {
    const uint32_t h = combo(ws_border | cbs_sort);
    EXPECT_EQ(with_string(h, cb_addstring, 0, "b"), 0u);
    EXPECT_EQ(with_string(h, cb_addstring, 0, "a"), 0u);
    EXPECT_EQ(with_string(h, cb_addstring, 0, "B"), 2u);
    EXPECT_EQ(send(h, cb_getcount, 0, 0), 3u);
    EXPECT_EQ(with_string(h, cb_findstringexact, err, "A"), 0u);
    EXPECT_EQ(with_string(h, cb_findstringexact, 1, "b"), 2u);
    EXPECT_EQ(with_string(h, cb_findstringexact, 2, "b"), 1u);
    EXPECT_EQ(with_string(h, cb_findstring, 1, "b"), 2u);
    EXPECT_EQ(with_string(h, cb_findstring, err, "c"), err);
    EXPECT_EQ(send(h, cb_getcursel, 0, 0), err);
    EXPECT_EQ(send(h, cb_setcursel, 5, 0), err);
    EXPECT_EQ(send(h, cb_setcursel, 1, 0), 1u);
    EXPECT_EQ(send(h, cb_setcursel, 5, 0), err);
    EXPECT_EQ(send(h, cb_getcursel, 0, 0), err);
    send(h, cb_setcursel, 2, 0);
    EXPECT_EQ(send(h, cb_setitemdata, 1, 0x99), 0u);
    EXPECT_EQ(send(h, cb_getitemdata, 1, 0), 0x99u);
    EXPECT_EQ(send(h, cb_setitemdata, 3, 1), err);
    EXPECT_EQ(send(h, cb_getitemdata, 3, 0), err);
    EXPECT_EQ(send(h, cb_resetcontent, 0, 0), 0u);
    EXPECT_EQ(send(h, cb_getcount, 0, 0), 0u);
    EXPECT_EQ(send(h, cb_getcursel, 0, 0), 2u);
    // No selection change notifies.
    EXPECT_TRUE(commands().empty());
}

TEST_F(ComboBox, ArrowKeysWithoutNotifications) {
    const struct {
        uint32_t key;
        int32_t from, to;
    } cases[] = {
        {0x26, -1, 2}, {0x25, -1, 2}, {0x28, -1, 0}, {0x27, -1, 0}, {0x26, 0, 0},
        {0x26, 2, 1},  {0x28, 2, 2},  {0x28, 1, 2},  {0x21, 1, 1},  {0x0D, 1, 1},
    };
    const uint32_t h = combo();
    add_all(h, {"x", "y", "z"});
    delivered.clear();
    for (const auto& c : cases) {
        data(h).cur_sel = c.from;
        EXPECT_EQ(send(h, wm_keydown, c.key, 0), 0u);
        EXPECT_EQ(data(h).cur_sel, c.to) << std::hex << c.key << " " << c.from;
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(ComboBox, AltDownOpensAndTheListSlidesOpenIn200Ms) {
    const uint32_t h = combo();
    add_all(h, {"x", "y", "z"});
    send(h, cb_setcursel, 1, 0);
    focus(h);
    send(h, wm_syskeydown, 0x26, 0);
    EXPECT_EQ(dropdown(h), 0u);
    send(h, wm_syskeydown, 0x28, 0);
    const uint32_t drop = dropdown(h);
    ASSERT_NE(drop, 0u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{cbn_dropdown, cbn_killfocus}));
    // Below the combo box, as wide, 2 high to begin with.
    EXPECT_EQ(window(drop).x, 20);
    EXPECT_EQ(window(drop).y, 48);
    EXPECT_EQ(window(drop).width, 120);
    EXPECT_EQ(window(drop).height, 2);
    EXPECT_TRUE(window(drop).is_visible());
    EXPECT_EQ(data(h).drop_rect.bottom - data(h).drop_rect.top, 50);
    const uint32_t list = list_of(drop);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(send(list, lb_getcount, 0, 0), 3u);
    EXPECT_EQ(send(list, lb_getcursel, 0, 0), 1u);
    EXPECT_EQ(GetCapture(*process), list);
    EXPECT_EQ(GetFocus(*process), list);
    EXPECT_EQ(windows::control_data<listbox_data_t>(window(list))->track_mode, 4u);
    EXPECT_NE(data(h).drop_start_tick, 0u);
    // Halfway after 100 ms: 25 of 50 shown, the list's bottom at the
    // drop-down's.
    step_ms(100);
    pump();
    EXPECT_EQ(window(drop).height, 25);
    EXPECT_EQ(window(list).y, -25);
    EXPECT_EQ(window(list).x, 0);
    step_ms(100);
    pump();
    EXPECT_EQ(window(drop).height, 50);
    EXPECT_EQ(window(list).y, 0);
    EXPECT_EQ(data(h).drop_start_tick, 0u);
    EXPECT_EQ(windows::control_data<listbox_data_t>(window(list))->track_mode, 3u);
    EXPECT_EQ(timers_of(drop), 0u);
    // Open again only repaints.
    delivered.clear();
    send(h, cb_showdropdown, 1, 0);
    EXPECT_EQ(dropdown(h), drop);
    EXPECT_TRUE(commands().empty());
}

TEST_F(ComboBox, ChoiceByKeysNotifiesInOrder) {
    const uint32_t h = combo();
    add_all(h, {"x", "y", "z"});
    send(h, cb_setcursel, 0, 0);
    focus(h);
    send(h, cb_showdropdown, 1, 0);
    const uint32_t drop = dropdown(h);
    const uint32_t list = list_of(drop);
    send(list, wm_keydown, 0x28, 0);
    EXPECT_EQ(send(h, cb_getcursel, 0, 0), 0u);
    send(list, wm_keydown, 0x0D, 0);
    EXPECT_EQ(send(h, cb_getcursel, 0, 0), 1u);
    EXPECT_EQ(dropdown(h), 0u);
    EXPECT_FALSE(process->find_window(drop));
    EXPECT_EQ(GetFocus(*process), h);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{cbn_dropdown, cbn_killfocus, cbn_selchange, cbn_selendok,
                                              cbn_setfocus, cbn_closeup}));
    // Escape closes without a choice.
    send(h, cb_showdropdown, 1, 0);
    delivered.clear();
    send(list_of(dropdown(h)), wm_keydown, 0x1B, 0);
    EXPECT_EQ(dropdown(h), 0u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{cbn_setfocus, cbn_closeup}));
    EXPECT_EQ(send(h, cb_getcursel, 0, 0), 1u);
}

TEST_F(ComboBox, ChoiceByMouseDragNotifiesInOrder) {
    const uint32_t h = combo();
    add_all(h, {"x", "y", "z"});
    focus(h);
    mouse(60, 30, true);
    const uint32_t drop = dropdown(h);
    ASSERT_NE(drop, 0u);
    // Held while the list slides open, then dragged onto row 1 and let go.
    step_ms(200);
    pump();
    const uint32_t list = list_of(drop);
    const windows::point_t origin = window(list).client_origin();
    mouse(origin.x + 10, origin.y + 16 + 8, true);
    EXPECT_EQ(send(list, lb_getcursel, 0, 0), 1u);
    mouse(origin.x + 10, origin.y + 16 + 8, false);
    EXPECT_EQ(send(h, cb_getcursel, 0, 0), 1u);
    EXPECT_EQ(dropdown(h), 0u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{cbn_dropdown, cbn_killfocus, cbn_selchange, cbn_selendok,
                                              cbn_setfocus, cbn_closeup}));
    EXPECT_EQ(GetCapture(*process), 0u);
}

TEST_F(ComboBox, ClickOutsideTheOpenListCancels) {
    const uint32_t h = combo();
    add_all(h, {"x", "y", "z"});
    send(h, cb_setcursel, 2, 0);
    focus(h);
    // Pressed and released on the combo box while the list slides.
    mouse(60, 30, true);
    mouse(60, 30, false);
    const uint32_t drop = dropdown(h);
    ASSERT_NE(drop, 0u);
    EXPECT_EQ(windows::control_data<listbox_data_t>(window(list_of(drop)))->track_mode, 1u);
    step_ms(300);
    pump();
    mouse(400, 300, true);
    mouse(400, 300, false);
    EXPECT_EQ(dropdown(h), 0u);
    EXPECT_EQ(send(h, cb_getcursel, 0, 0), 2u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{cbn_dropdown, cbn_killfocus, cbn_selendcancel, cbn_setfocus,
                                              cbn_closeup}));
}

TEST_F(ComboBox, UnservedMessagesStopTheMachineWithTheirArguments) {
    const uint32_t h = combo();
    const struct {
        uint32_t message;
        const char* name;
    } cases[] = {
        {0x140, "GETEDITSEL"},
        {0x141, "LIMITTEXT"},
        {0x142, "SETEDITSEL"},
        {0x144, "DELETESTRING"},
        {0x145, "DIR"},
        {0x148, "GETLBTEXT"},
        {0x149, "GETLBTEXTLEN"},
        {0x14A, "INSERTSTRING"},
        {0x14D, "SELECTSTRING"},
        {0x152, "GETDROPPEDCONTROLRECT"},
        {0x153, "SETITEMHEIGHT"},
        {0x154, "GETITEMHEIGHT"},
        {0x155, "SETEXTENDEDUI"},
        {0x156, "GETEXTENDEDUI"},
        {0x157, "GETDROPPEDSTATE"},
        {0x159, "SETLOCALE"},
        {0x15A, "GETLOCALE"},
        {0x15B, "GETTOPINDEX"},
        {0x15C, "SETTOPINDEX"},
        {0x15D, "GETHORIZONTALEXTENT"},
        {0x15E, "SETHORIZONTALEXTENT"},
        {0x15F, "GETDROPPEDWIDTH"},
        {0x160, "SETDROPPEDWIDTH"},
        {0x161, "INITSTORAGE"},
    };
    EXPECT_EQ(std::size(cases), 24u);
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(__ComboboxWndProc(*process, h, c.message, 2, 0xABCD));
        EXPECT_EQ(fatal_text(), std::string("cb_") + c.name + " 2h, ABCDh") << c.name;
    }
    EXPECT_ANY_THROW(__ComboboxWndProc(*process, h, wm_nccalcsize, 1, scratch));
    EXPECT_EQ(fatal_text(), "WM_NCCALCSIZE called with wparam != 0");
}

TEST_F(ComboBox, FieldAndButtonPixels) {
    const uint32_t h = combo();
    add_all(h, {"x", "y", "z"});
    send(h, cb_setcursel, 0, 0);
    // The client area starts at (24, 23): 2 of border, then 2 more at the
    // sides and 1 at the top. W 112, H 22: the button's side is 16, its
    // left edge r = 93, its outer box {93, 2, 110, 20}.
    const int32_t cx = 24, cy = 23;
    const struct {
        const char* what;
        int32_t x, y;
        uint32_t rgb;
    } raised[] = {
        {"field ring 1", 0, 0, shadow},
        {"field ring 2", 1, 1, dark_shadow},
        {"field ring 3", 2, 2, white},
        {"field", 60, 10, white},
        {"button outer top-left", 93, 2, face},
        {"button outer bottom-right", 109, 19, dark_shadow},
        {"button inner top-left", 94, 3, white},
        {"button inner bottom-right", 108, 18, shadow},
        {"button face", 96, 5, face},
        // The arrow glyph at (93, 3): rows 6 to 9 from columns 4-10 to 7.
        {"arrow top left", 93 + 4, 3 + 6, black},
        {"arrow top right", 93 + 10, 3 + 6, black},
        {"arrow tip", 93 + 7, 3 + 9, black},
        {"beside the tip", 93 + 6, 3 + 9, face},
        {"left of the arrow", 93 + 3, 3 + 6, face},
    };
    for (const auto& p : raised)
        EXPECT_EQ(pixel(cx + p.x, cy + p.y), p.rgb) << p.what;
    // Opened: the button is pressed while the list slides, the arrow one
    // pixel right and down; the focus went to the list.
    send(h, cb_showdropdown, 1, 0);
    const struct {
        const char* what;
        int32_t x, y;
        uint32_t rgb;
    } pressed[] = {
        {"pressed outer top-left", 93, 2, shadow},
        {"pressed outer bottom-right", 109, 19, shadow},
        {"pressed face", 94, 3, face},
        {"pressed arrow top left", 93 + 5, 3 + 7, black},
        {"pressed arrow tip", 93 + 8, 3 + 10, black},
        {"pressed: no arrow on row 6", 93 + 4, 3 + 6, face},
    };
    for (const auto& p : pressed)
        EXPECT_EQ(pixel(cx + p.x, cy + p.y), p.rgb) << p.what;
    // Closed and focused: the field in the selection blue up to r - 1.
    send(h, cb_showdropdown, 0, 0);
    EXPECT_EQ(pixel(cx + 80, cy + 10), 0x0A246Au);
    EXPECT_EQ(pixel(cx + 90, cy + 10), 0x0A246Au);
    EXPECT_EQ(pixel(cx + 92, cy + 10), white);
    EXPECT_EQ(pixel(cx + 93 + 7, cy + 3 + 9), black);
}

TEST_F(ComboBox, GuestDropDownNamingAnotherWindowIsAPlainWindow) {
    // A guest's own "ComboLBox" whose creation parameter names a static
    // control, and one naming a combo box whose list is closed.
    const uint32_t label = control(static_control, ws_visible, 300, 300, 40, 20, 50);
    const uint32_t h = combo();
    add_all(h, {"x"});
    for (const uint32_t named : {label, h}) {
        const uint32_t drop = create(16, ws_visible | ws_border, 100, 100, 80, 60, 0, named, true);
        ASSERT_NE(drop, 0u);
        EXPECT_EQ(window(drop).get_long(windows::window_long::extra), named);
        EXPECT_EQ(list_of(drop), 0u);
        EXPECT_EQ(window(drop).first_child, 0u);
        EXPECT_EQ(window(drop).height, 60);
        EXPECT_EQ(timers_of(drop), 0u);
        // What would reach a combo box's data goes to DefWindowProcA.
        delivered.clear();
        send(drop, wm_timer, 1, 0);
        send(drop, wm_command, 1000u << 16, 0);
        send(drop, wm_setfocus, 0, 0);
        EXPECT_EQ(window(drop).height, 60);
        EXPECT_TRUE(commands().empty());
    }
    EXPECT_EQ(send(label, stm_geticon, 0, 0), 0u);
    EXPECT_EQ(dropdown(h), 0u);
    EXPECT_EQ(data(h).drop_start_tick, 0u);
}

TEST_F(ComboBox, DropDownOutlivingItsComboBoxHidesItself) {
    for (const bool by_timer : {true, false}) {
        const uint32_t h = combo();
        add_all(h, {"x", "y"});
        send(h, cb_showdropdown, 1, 0);
        const uint32_t drop = dropdown(h);
        ASSERT_NE(drop, 0u);
        const uint32_t list = list_of(drop);
        const windows::point_t origin = window(list).client_origin();
        call_from_guest([=, this] { return DestroyWindow(*process, h); });
        EXPECT_FALSE(process->find_window(h));
        ASSERT_TRUE(process->find_window(drop));
        EXPECT_EQ(GetCapture(*process), list);
        if (by_timer) {
            // The next slide step finds no combo box.
            step_ms(16);
            pump();
        } else {
            // Clicks on the list: the first release only ends the slide's
            // mode, the second chooses for a combo box that is gone.
            for (int i = 0; i < 2; ++i) {
                mouse(origin.x + 5, origin.y + 5, true);
                mouse(origin.x + 5, origin.y + 5, false);
            }
        }
        EXPECT_FALSE(window(drop).is_visible()) << by_timer;
        EXPECT_EQ(timers_of(drop), 0u) << by_timer;
        EXPECT_NE(GetCapture(*process), list) << by_timer;
        // Further messages are plain.
        send(drop, wm_command, 1000u << 16, list);
        send(drop, wm_timer, 1, 0);
        EXPECT_FALSE(window(drop).is_visible());
        call_from_guest([=, this] { return DestroyWindow(*process, drop); });
        step_ms(20);
    }
}

} // namespace
