// USER.EXE's window, class, message and input handlers, called as a 16-bit
// caller calls them: argument words pushed first to last under a far return
// address, far pointers through LDT selectors, results in DX:AX. The window
// manager behind them is the real one, with the window-life rig's recording
// "Probe" class. Expected values are worked out by hand from the Win16
// layouts (MSG 18 bytes, WNDCLASS 26 bytes) and the renumbering rules.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "qel/little_endian.h"
#include "tests/windows/ansi_upper_table.h"
#include "tests/windows/win16_call_rig.h"
#include "tests/windows/window_life_rig.h"
#include "windows/gdi/gdi_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window_position.h"
#include "windows/win16/user16.h"
#include "windows/win16/win16_state.h"

namespace {

using windows::windows_process_t;
using namespace win16_test;
using namespace window_life_test;

// --- Structures and renumbering, without a machine --------------------------------------------

TEST(User16Structures, MsgWidensAndNarrowsByFieldType) {
    windows::msg16_t m16;
    const uint8_t bytes[18] = {0x10, 0x0C, 0x13, 0x01, 0xFF, 0xFF, 0x78, 0x56, 0x34,
                               0x12, 0x44, 0x33, 0x22, 0x11, 0xFB, 0xFF, 0x00, 0x80};
    std::memcpy(m16.bytes.data(), bytes, sizeof bytes);
    const windows::msg32_t m32 = windows::widen(m16);
    const uint32_t expected[7] = {0x0C10,     0x0113,       0xFFFF,          0x12345678,
                                  0x11223344, uint32_t(-5), uint32_t(-32768)};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(qel::le::get32(m32.bytes.data() + 4 * i), expected[i]) << "field " << i;
    // Back: the low words, lParam and time whole.
    windows::msg32_t wide;
    const uint32_t values[7] = {0x00100C10, 0x10113, 0x2FFFF, 0x12345678, 0x11223344, uint32_t(-5), 70000};
    for (uint32_t i = 0; i < 7; ++i)
        qel::le::put32(wide.bytes.data() + 4 * i, values[i]);
    const windows::msg16_t narrow = windows::narrow(wide);
    const uint8_t narrowed[18] = {0x10, 0x0C, 0x13, 0x01, 0xFF, 0xFF, 0x78, 0x56, 0x34,
                                  0x12, 0x44, 0x33, 0x22, 0x11, 0xFB, 0xFF, 0x70, 0x11};
    EXPECT_EQ(0, std::memcmp(narrow.bytes.data(), narrowed, sizeof narrowed));
}

TEST(User16Structures, ControlMessagesRenumberedInTheirRangesOnly) {
    struct case_t {
        const char* procedure;
        uint32_t message, delivered;
    };
    const case_t cases[] = {
        {"__BUTTONWNDPROC", 0x400, 0x0F0},  {"__BUTTONWNDPROC", 0x402, 0x0F2},
        {"__BUTTONWNDPROC", 0x404, 0x0F4},  {"__BUTTONWNDPROC", 0x405, 0x405},
        {"__STATICWNDPROC", 0x400, 0x170},  {"__STATICWNDPROC", 0x401, 0x171},
        {"__STATICWNDPROC", 0x402, 0x402},  {"__EDITWNDPROC", 0x400, 0x0B0},
        {"__EDITWNDPROC", 0x422, 0x0D2},    {"__EDITWNDPROC", 0x423, 0x423},
        {"__LISTBOXWNDPROC", 0x400, 0x400}, {"__LISTBOXWNDPROC", 0x401, 0x180},
        {"__LISTBOXWNDPROC", 0x423, 0x1A2}, {"__LISTBOXWNDPROC", 0x424, 0x424},
        {"__MENUWNDPROC", 0x402, 0x402},    {"__BUTTONWNDPROC", 0x00F2, 0x00F2},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::renumber_control_message16(c.procedure, c.message), c.delivered)
            << c.procedure << " " << std::hex << c.message;
}

// --- Handlers on the window manager -----------------------------------------------------------

class User16 : public win16_caller_t<window_life_rig_t> {
protected:
    void SetUp() override {
        win16_caller_t::SetUp();
        if (HasFatalFailure()) return;
        process->win16_state->instances[0x0040] = instance;
    }

    // A "Probe" window made by the 32-bit entry point.
    uint32_t probe(uint32_t style = ws_popup) {
        if (!probe_procedure) EXPECT_NE(register_probe(), 0u);
        const uint32_t w = create(style);
        EXPECT_NE(w, 0u);
        return w;
    }

    // CREATEWINDOW of "Probe" by its atom with the words given for X, Y,
    // nWidth, nHeight and the rest fixed.
    uint32_t createwindow16(uint16_t atom, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                            uint32_t param = 0) {
        return call16(win16_test::handler16("CREATEWINDOW"),
                      {0, atom, 0, 0, hi(ws_popup), lo(ws_popup), x, y, width, height, 0, 0, 0x0040,
                       hi(param), lo(param)});
    }

    // The recording 32-bit procedure of the thunk tests.
    struct seen_t {
        uint32_t hwnd, message, wparam, lparam;
        bool operator==(const seen_t&) const = default;
    };
    std::vector<seen_t> seen;
    void record(std::function<uint32_t(const seen_t&)> then = nullptr) {
        process->window_procedure = [this, then](uint32_t h, uint32_t m, uint32_t w, uint32_t l) {
            seen.push_back({h, m, w, l});
            return then ? then(seen.back()) : 0x5A5A5A5Au;
        };
    }
    static windows::wndproc32_t recorder() { return &dispatch_test::test_process_t::test_window_procedure; }
    std::array<int32_t, 4> rect_in{};
    std::vector<int32_t> stops;
};

TEST_F(User16, BuiltinProcedureExportsDeliverRenumberedMessages) {
    record();
    struct case_t {
        const char* procedure;
        uint16_t message;
        uint32_t delivered;
    };
    const case_t cases[] = {
        {"__BUTTONWNDPROC", 0x402, 0x0F2},  {"__LISTBOXWNDPROC", 0x401, 0x180},
        {"__LISTBOXWNDPROC", 0x423, 0x1A2}, {"__EDITWNDPROC", 0x422, 0x0D2},
        {"__STATICWNDPROC", 0x401, 0x171},
    };
    for (const case_t& c : cases) {
        seen.clear();
        EXPECT_EQ(windows::builtin_procedure16(*process, c.procedure, recorder(), 0x0C10, c.message, 3, 0),
                  0x5A5A5A5Au);
        ASSERT_EQ(seen.size(), 1u) << c.procedure;
        EXPECT_EQ(seen[0], (seen_t{0x0C10, c.delivered, 3, 0})) << c.procedure;
    }
    // Messages outside a range go on as they are, and the thunk names them
    // when it has no conversion for them.
    struct unchanged_t {
        const char* procedure;
        uint16_t message;
        const char* text;
    };
    const unchanged_t unchanged[] = {
        {"__BUTTONWNDPROC", 0x405, "call_wndproc32_from_16 unsupported message WM_USER:405h\n"},
        {"__LISTBOXWNDPROC", 0x400, "call_wndproc32_from_16 unsupported message WM_USER:400h\n"},
        {"__EDITWNDPROC", 0x423, "call_wndproc32_from_16 unsupported message WM_USER:423h\n"},
    };
    for (const unchanged_t& u : unchanged)
        EXPECT_EQ(thrown([&] {
                      windows::builtin_procedure16(*process, u.procedure, recorder(), 1, u.message, 0, 0);
                  }),
                  u.text);
}

TEST_F(User16, ScrollBarRowsGoDirectOrThroughTheThunk) {
    record();
    // SBM_GETPOS: lParam as it is, far-looking or not.
    windows::builtin_procedure16(*process, "__SCROLLBARWNDPROC", recorder(), 1, 0xE1, 2, far(0x10));
    // SBM_GETSCROLLINFO: the record's far pointer made linear.
    windows::builtin_procedure16(*process, "__SCROLLBARWNDPROC", recorder(), 1, 0xEA, 0, far(0x20));
    // WM_SETTEXT through the thunk: a far pointer made linear as well.
    windows::builtin_procedure16(*process, "__SCROLLBARWNDPROC", recorder(), 1, 0x0C, 0, far(0x30));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].lparam, far(0x10));
    EXPECT_EQ(seen[1].lparam, data_base + 0x20);
    EXPECT_EQ(seen[2].lparam, data_base + 0x30);
}

TEST_F(User16, ListBoxMessagesConvertTheirPointers) {
    const uint32_t plain = probe(ws_popup);
    const uint32_t owner_drawn = probe(ws_popup | 0x10);          // LBS_OWNERDRAWFIXED
    const uint32_t owner_strings = probe(ws_popup | 0x10 | 0x40); // ... | LBS_HASSTRINGS
    record([this](const seen_t& s) -> uint32_t {
        if (s.message == 0x198) {
            // LB_GETITEMRECT: the widened RECT in, one that narrows with a wrap out.
            for (uint32_t i = 0; i < 4; ++i)
                rect_in[i] = int32_t(cpu().read_linear32(s.lparam + 4 * i));
            const int32_t out[4] = {1, -2, 70000, 4};
            for (uint32_t i = 0; i < 4; ++i)
                cpu().write_linear32(s.lparam + 4 * i, uint32_t(out[i]));
            return 1;
        }
        if (s.message == 0x191) {
            // LB_GETSELITEMS: three ints.
            const uint32_t items[3] = {5, 7, 0x10009};
            for (uint32_t i = 0; i < 3; ++i)
                cpu().write_linear32(s.lparam + 4 * i, items[i]);
            return 3;
        }
        if (s.message == 0x192) {
            for (uint32_t i = 0; i < s.wparam; ++i)
                stops.push_back(int32_t(cpu().read_linear32(s.lparam + 4 * i)));
            return 1;
        }
        return 0;
    });
    // LB_ADDSTRING (401h): text for a list box that keeps strings, item
    // data for an owner-drawn one without LBS_HASSTRINGS.
    struct text_case_t {
        uint32_t window;
        uint32_t lparam;
    };
    const text_case_t text_cases[] = {{plain, data_base + 0x40},
                                      {owner_drawn, far(0x40)},
                                      {owner_strings, data_base + 0x40},
                                      {0x0FFC, data_base + 0x40}};
    for (const text_case_t& c : text_cases) {
        seen.clear();
        windows::builtin_procedure16(*process, "__LISTBOXWNDPROC", recorder(), lo(c.window), 0x401, 0,
                                     far(0x40));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].lparam, c.lparam) << std::hex << c.window;
    }

    put(0x100, {0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80, guard});
    EXPECT_EQ(windows::builtin_procedure16(*process, "__LISTBOXWNDPROC", recorder(), lo(plain), 0x419, 0,
                                           far(0x100)),
              1u);
    EXPECT_EQ(rect_in, (std::array<int32_t, 4>{-1, -2, 32767, -32768}));
    EXPECT_EQ(get(0x100, 9), (bytes_t{0x01, 0x00, 0xFE, 0xFF, 0x70, 0x11, 0x04, 0x00, guard}));

    put(0x200, bytes_t(8, guard));
    EXPECT_EQ(windows::builtin_procedure16(*process, "__LISTBOXWNDPROC", recorder(), lo(plain), 0x412, 3,
                                           far(0x200)),
              3u);
    EXPECT_EQ(get(0x200, 8), (bytes_t{5, 0, 7, 0, 9, 0, guard, guard}));

    put(0x300, {0xFC, 0xFF, 0x08, 0x00});
    windows::builtin_procedure16(*process, "__LISTBOXWNDPROC", recorder(), lo(plain), 0x413, 2, far(0x300));
    EXPECT_EQ(stops, (std::vector<int32_t>{-4, 8}));
}

TEST_F(User16, DefaultDialogProcedureWithoutDialogProcedure) {
    record();
    // No window: 0, and nothing is called.
    EXPECT_EQ(windows::default_dialog_procedure16(*process, recorder(), 0x0FFC, 0x111, 1, 0), 0u);
    EXPECT_TRUE(seen.empty());
    // A window whose longs hold no dialog procedure: the default processing,
    // with WM_COMMAND's words widened.
    const uint32_t w = probe();
    EXPECT_EQ(windows::default_dialog_procedure16(*process, recorder(), lo(w), 0x111, 0x0077, 0x00050C20),
              0x5A5A5A5Au);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (seen_t{lo(w), 0x111, 0x00050077, 0x0C20}));
}

TEST_F(User16, CreateWindowWidensItsWords) {
    const uint32_t atom = register_probe();
    ASSERT_NE(atom, 0u);
    // 0000:atom names the class; X FFF6h is -10; lpParam passes as sel:off;
    // hInstance goes through the 16-bit module map.
    uint32_t w = 0;
    uint16_t high_word = 0;
    // Inside an API call, so that WM_CREATE goes out.
    call_from_guest([&] {
        w = createwindow16(lo(atom), 0xFFF6, 20, 200, 100, 0x80070010);
        high_word = dx();
        return 0;
    });
    ASSERT_NE(w, 0u);
    EXPECT_EQ(high_word, hi(w));
    EXPECT_EQ(int32_t(create_struct[7]), -10);
    EXPECT_EQ(create_struct[0], 0x80070010u);
    EXPECT_EQ(win(w)->x, -10);
    EXPECT_EQ(win(w)->width, 200);
    EXPECT_EQ(win(w)->get_long(windows::window_long::instance), instance);
}

TEST_F(User16, CreateWindowTakesCwUseDefault) {
    const uint32_t atom = register_probe();
    struct case_t {
        uint16_t x, y, width, height;
        int32_t ex, ey, ewidth, eheight;
    };
    // 8000h is CW_USEDEFAULT: a top-level window goes to (100, 100); a
    // default width reaches the screen's (640 x 480) right and bottom edges.
    const case_t cases[] = {
        {0x8000, 0x8000, 0x8000, 0x8000, 100, 100, 540, 380},
        {0x8000, 7, 150, 60, 100, 100, 150, 60},
        {20, 30, 0x8000, 50, 20, 30, 620, 450},
    };
    for (const case_t& c : cases) {
        const uint32_t w = createwindow16(lo(atom), c.x, c.y, c.width, c.height);
        ASSERT_NE(w, 0u);
        EXPECT_EQ(win(w)->x, c.ex) << std::hex << c.x;
        EXPECT_EQ(win(w)->y, c.ey) << std::hex << c.x;
        EXPECT_EQ(win(w)->width, c.ewidth) << std::hex << c.width;
        EXPECT_EQ(win(w)->height, c.eheight) << std::hex << c.width;
    }
}

// Sizes and positions are ints in Win16 as in Win32: a 16-bit call with the
// words of -1 and -2 places a window as the 32-bit call with -1 and -2 does.
TEST_F(User16, SizesAndPositionsWidenWithTheirSign) {
    const uint32_t atom = register_probe();
    struct place_t {
        int32_t x, y, width, height;
        bool operator==(const place_t&) const = default;
    };
    const auto place = [&](uint32_t w) {
        return place_t{win(w)->x, win(w)->y, win(w)->width, win(w)->height};
    };
    struct case_t {
        const char* name;
        int16_t x, y, width, height;
    };
    const case_t cases[] = {
        {"negative size", 10, 20, -1, -2},
        {"negative position", -10, -20, 30, 40},
        {"largest", 32767, 32767, 32767, 32767},
    };
    constexpr uint16_t swp_nozorder_noactivate = 0x14;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t w16 =
            createwindow16(lo(atom), uint16_t(c.x), uint16_t(c.y), uint16_t(c.width), uint16_t(c.height));
        const uint32_t w32 = create(ws_popup, c.x, c.y, c.width, c.height);
        ASSERT_NE(w16, 0u);
        ASSERT_NE(w32, 0u);
        EXPECT_EQ(place(w16), place(w32));
        EXPECT_EQ(call16(win16_test::handler16("SETWINDOWPOS"),
                         {lo(w16), 0, uint16_t(c.y), uint16_t(c.x), uint16_t(c.height), uint16_t(c.width),
                          swp_nozorder_noactivate}),
                  1u);
        ASSERT_EQ(SetWindowPos(*process, w32, 0, c.y, c.x, c.height, c.width, swp_nozorder_noactivate), 1u);
        EXPECT_EQ(place(w16), place(w32));
    }
}

TEST_F(User16, RegisterClassAndGetClassInfo) {
    put(0x80, {'W', '1', '6', 0});
    // style 3, lpfnWndProc 8007:1234, cbClsExtra 0, cbWndExtra 8, hInstance
    // 0040h, hIcon, hCursor, hbrBackground, no menu, the name at ds:0080.
    const bytes_t wndclass = {
        3, 0,    0x34, 0x12, 0x07, 0x80, 0,    0,    8,    0,    0x40, 0,           0,
        0, 0x11, 0,    0x22, 0,    0x00, 0x00, 0x00, 0x00, 0x80, 0x00, uint8_t(ds), uint8_t(ds >> 8)};
    put(0x00, wndclass);
    const uint32_t atom = call16(win16_test::handler16("REGISTERCLASS"), {ds, 0x00});
    ASSERT_NE(atom, 0u);
    // The class keeps the 16-bit hInstance and the far procedure.
    put(0x40, bytes_t(27, guard));
    EXPECT_EQ(call16(win16_test::handler16("GETCLASSINFO"), {0x0040, ds, 0x80, ds, 0x40}), 1u);
    EXPECT_EQ(get(0x40, 27), (bytes_t{3,    0, 0x34, 0x12, 0x07, 0x80, 0, 0, 8, 0, 0x40, 0, 0,    0,
                                      0x11, 0, 0x22, 0,    0,    0,    0, 0, 0, 0, 0,    0, guard}));
    // No such class: 0 and the structure untouched.
    put(0x90, {'N', 'o', 0});
    put(0x40, bytes_t(26, guard));
    EXPECT_EQ(call16(win16_test::handler16("GETCLASSINFO"), {0x0040, ds, 0x90, ds, 0x40}), 0u);
    EXPECT_EQ(dx(), 0);
    EXPECT_EQ(get(0x40, 26), bytes_t(26, guard));
    // cbWndExtra FFFFh reaches RegisterClassA as -1, which it refuses.
    bytes_t bad = wndclass;
    bad[8] = bad[9] = 0xFF;
    put(0x80, {'B', 'a', 'd', 0});
    put(0x00, bad);
    EXPECT_EQ(call16(win16_test::handler16("REGISTERCLASS"), {ds, 0x00}), 0u);
    EXPECT_EQ(last_error(), 87u);
}

TEST_F(User16, PeekMessageWritesOnlyWhatItFound) {
    const uint32_t w = probe();
    // Stack garbage where the temporary will lie.
    const uint32_t below = cpu().regs[4] - 0x100;
    for (uint32_t i = 0; i < 0x100; i += 4)
        cpu().write_linear32(below + i, 0x5A5A5A5A);
    put(0x10, bytes_t(19, guard));
    EXPECT_EQ(call16(win16_test::handler16("PEEKMESSAGE"), {ds, 0x10, lo(w), 0, 0, 1}), 0u);
    EXPECT_EQ(get(0x10, 19), bytes_t(19, guard));
    // A posted message with the cursor at x = -5.
    machine->cursor_x = -5;
    machine->cursor_y = 7;
    ASSERT_EQ(call16(win16_test::handler16("POSTMESSAGE"), {lo(w), 0x0401, 0x2345, 0xCAFE, 0xF00D}), 1u);
    EXPECT_EQ(call16(win16_test::handler16("PEEKMESSAGE"), {ds, 0x10, lo(w), 0, 0, 1}), 1u);
    const bytes_t m = get(0x10, 19);
    EXPECT_EQ(bytes_t(m.begin(), m.begin() + 10),
              (bytes_t{uint8_t(w), uint8_t(w >> 8), 0x01, 0x04, 0x45, 0x23, 0x0D, 0xF0, 0xFE, 0xCA}));
    EXPECT_EQ(bytes_t(m.begin() + 14, m.end()), (bytes_t{0xFB, 0xFF, 7, 0, guard}));
}

TEST_F(User16, DispatchAndTranslateWidenTheMsg) {
    const uint32_t w = probe();
    delivered.clear();
    // hwnd, WM_KEYDOWN, VK_A, lParam 001E0001h, time, pt (3, 8000h).
    const bytes_t msg = {
        uint8_t(w), uint8_t(w >> 8), 0x00, 0x01, 0x41, 0, 0x01, 0, 0x1E, 0, 0x10, 0, 0, 0, 3, 0, 0x00, 0x80};
    put(0x20, msg);
    EXPECT_EQ(call16(win16_test::handler16("TRANSLATEMESSAGE"), {ds, 0x20}), 1u);
    EXPECT_EQ(get(0x20, 18), msg);
    call_from_guest([&] { return call16(win16_test::handler16("DISPATCHMESSAGE"), {ds, 0x20}); });
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back().name, "WM_KEYDOWN");
    EXPECT_EQ(delivered.back().window, w & 0xFFFF);
    EXPECT_EQ(delivered.back().wparam, 0x41u);
    EXPECT_EQ(delivered.back().lparam, 0x001E0001u);
}

TEST_F(User16, AsyncKeyStateKeepsOnlyTheDownBit) {
    process->user_state->async_key_state[0x20] = 0x81;
    EXPECT_EQ(call16(win16_test::handler16("GETASYNCKEYSTATE"), {0x0020}), 0xFFFFFF80u);
    EXPECT_EQ(dx(), 0xFFFF);
    EXPECT_EQ(call16(win16_test::handler16("GETASYNCKEYSTATE"), {0x0120}), 0xFFFFFF80u);
    process->user_state->async_key_state[0x20] = 0x01;
    EXPECT_EQ(call16(win16_test::handler16("GETASYNCKEYSTATE"), {0x0020}), 0u);
    EXPECT_EQ(dx(), 0);
}

TEST_F(User16, TimersAndQuit) {
    const uint32_t w = probe();
    EXPECT_EQ(call16(win16_test::handler16("SETTIMER"), {lo(w), 5, 100, 0, 0}), 5u);
    EXPECT_EQ(call16(win16_test::handler16("KILLTIMER"), {lo(w), 5}), 1u);
    EXPECT_EQ(call16(win16_test::handler16("KILLTIMER"), {lo(w), 5}), 0u);
    EXPECT_EQ(dx(), 0);
    // POSTQUITMESSAGE zero-extends its code.
    EXPECT_EQ(call16(win16_test::handler16("POSTQUITMESSAGE"), {0xFFFF}), 0u);
    put(0x10, bytes_t(18, 0));
    EXPECT_EQ(call16(win16_test::handler16("PEEKMESSAGE"), {ds, 0x10, 0, 0, 0, 1}), 1u);
    EXPECT_EQ(word_at(0x12), 0x0012);
    EXPECT_EQ(word_at(0x14), 0xFFFF);
}

TEST_F(User16, PositionsTakeTheirInsertAfterWords) {
    const uint32_t w = probe();
    const uint32_t above = probe();
    ASSERT_EQ(children(desktop).front(), above);
    // SETWINDOWPOS: FFFFh is HWND_TOPMOST, which puts the window above the
    // other (SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE); a zero-extended FFFFh
    // would name no sibling and leave the order.
    EXPECT_EQ(call16(win16_test::handler16("SETWINDOWPOS"), {lo(w), 0xFFFF, 0, 0, 0, 0, 0x13}), 1u);
    EXPECT_EQ(children(desktop).front(), w);
    // DEFERWINDOWPOS reads FFFFh as HWND_TOPMOST too; cx and cy are signed.
    const uint32_t list = call16(win16_test::handler16("BEGINDEFERWINDOWPOS"), {4});
    ASSERT_NE(list, 0u);
    EXPECT_EQ(call16(win16_test::handler16("DEFERWINDOWPOS"), {lo(list), lo(w), 0xFFFF, 1, 2, 0xFFFF, 4, 3}),
              lo(list));
    auto* positions = machine->handles.find<windows::windowposlist_t>(list);
    ASSERT_NE(positions, nullptr);
    ASSERT_EQ(positions->entries.size(), 1u);
    EXPECT_EQ(positions->entries[0].insert_after, 0xFFFFFFFFu);
    EXPECT_EQ(positions->entries[0].cx, -1);
    EXPECT_EQ(call16(win16_test::handler16("ENDDEFERWINDOWPOS"), {lo(list)}), 1u);
}

TEST_F(User16, HandlersThatAnswerThemselves) {
    const uint32_t w = probe();
    EXPECT_EQ(call16(win16_test::handler16("GETLASTACTIVEPOPUP"), {0x1234}), 0x1234u);
    EXPECT_EQ(dx(), 0);
    EXPECT_EQ(call16(win16_test::handler16("CALLNEXTHOOKEX"), {1, 2, 3, 4, 5, 6}), 0u);
    EXPECT_EQ(dx(), 0);
    // SHOWOWNEDPOPUPS only checks the handle.
    thread->last_error = 0;
    EXPECT_EQ(call16(win16_test::handler16("SHOWOWNEDPOPUPS"), {0x0FFC, 1}), 0u);
    EXPECT_EQ(last_error(), 1400u);
    const uint32_t style = win(w)->style();
    EXPECT_EQ(call16(win16_test::handler16("SHOWOWNEDPOPUPS"), {lo(w), 0}), 1u);
    EXPECT_EQ(win(w)->style(), style);
    // SHOWWINDOW of no window: 0 without a last error.
    thread->last_error = 0;
    EXPECT_EQ(call16(win16_test::handler16("SHOWWINDOW"), {0x0FFC, 1}), 0u);
    EXPECT_EQ(last_error(), 0u);
    // GETDLGCTRLID: the id long; no window sets 1400.
    win(w)->set_long(windows::window_long::id, 0x00012345);
    EXPECT_EQ(call16(win16_test::handler16("GETDLGCTRLID"), {lo(w)}), 0x00012345u);
    EXPECT_EQ(call16(win16_test::handler16("GETDLGCTRLID"), {0x0FFC}), 0u);
    EXPECT_EQ(last_error(), 1400u);
}

// --- Painting, rectangles, menus, resources, system information and strings -------------------

// Rectangle bytes as a 16-bit program lays them out.
bytes_t rect16(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    bytes_t b;
    for (int16_t v : {left, top, right, bottom}) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return b;
}

TEST_F(User16, PointInRectangleTakesTheEdgesAsTheWin16RulesSay) {
    put(0x10, rect16(-10, -10, 10, 10));
    struct case_t {
        int16_t x, y;
        uint32_t inside;
    };
    // Left and top edges inside, right and bottom edges outside.
    const case_t cases[] = {{-5, -5, 1}, {-10, 0, 1}, {10, 0, 0}, {0, 10, 0}, {9, 9, 1}, {-11, 0, 0}};
    for (const case_t& c : cases) {
        // The point by value: y's word pushed first, x at the lower address.
        EXPECT_EQ(call16(win16_test::handler16("PTINRECT"), {ds, 0x10, uint16_t(c.y), uint16_t(c.x)}),
                  c.inside)
            << c.x << "," << c.y;
        EXPECT_EQ(dx(), 0);
    }
}

TEST_F(User16, RectangleFunctionsWorkOnTheCallersWords) {
    // OFFSETRECT wraps within 16 bits: 32760 + 10 is -32766.
    put(0x10, rect16(32760, 0, 32767, 10));
    EXPECT_EQ(call16(win16_test::handler16("OFFSETRECT"), {ds, 0x10, 10, 0xFFFE}), 1u);
    EXPECT_EQ(get(0x10, 8), rect16(-32766, -2, -32759, 8));
    // EQUALRECT: two empty rectangles with different corners differ.
    struct equal_t {
        bytes_t a, b;
        uint32_t equal;
    };
    const equal_t equal[] = {
        {rect16(0, 0, 0, 0), rect16(5, 5, 5, 5), 0},
        {rect16(1, 2, 3, 4), rect16(1, 2, 3, 4), 1},
        {rect16(1, 2, 3, 4), rect16(1, 2, 3, 5), 0},
        {rect16(-1, 2, 3, 4), rect16(1, 2, 3, 4), 0},
    };
    for (const equal_t& c : equal) {
        put(0x20, c.a);
        put(0x30, c.b);
        EXPECT_EQ(call16(win16_test::handler16("EQUALRECT"), {ds, 0x20, ds, 0x30}), c.equal);
        EXPECT_EQ(dx(), 0);
    }
    // SETRECTEMPTY writes eight zero bytes and nothing beside them.
    put(0x40, bytes_t(10, guard));
    EXPECT_EQ(call16(win16_test::handler16("SETRECTEMPTY"), {ds, 0x40}), 1u);
    EXPECT_EQ(dx(), 0);
    bytes_t empty(8, 0);
    empty.push_back(guard);
    empty.push_back(guard);
    EXPECT_EQ(get(0x40, 10), empty);
    // COPYRECT onto an overlapping destination copies the source as it was.
    put(0x50, rect16(1, 2, 3, 4));
    EXPECT_EQ(call16(win16_test::handler16("COPYRECT"), {ds, 0x54, ds, 0x50}), 1u);
    EXPECT_EQ(get(0x54, 8), rect16(1, 2, 3, 4));
}

TEST_F(User16, SystemColoursAsColorrefs) {
    // The 29 colours, transcribed once as red, green, blue.
    const uint8_t rgb[29][3] = {
        {212, 208, 200}, {58, 110, 165},  {0, 0, 128},     {128, 128, 128}, {212, 208, 200}, {255, 255, 255},
        {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {255, 255, 255}, {212, 208, 200}, {212, 208, 200},
        {128, 128, 128}, {0, 0, 128},     {255, 255, 255}, {212, 208, 200}, {128, 128, 128}, {128, 128, 128},
        {0, 0, 0},       {212, 208, 200}, {255, 255, 255}, {0, 0, 0},       {212, 208, 200}, {0, 0, 0},
        {255, 255, 225}, {192, 192, 192}, {0, 0, 255},     {166, 202, 240}, {192, 192, 192},
    };
    for (uint16_t i = 0; i < 29; ++i) {
        const uint32_t colorref = uint32_t(rgb[i][2]) << 16 | uint32_t(rgb[i][1]) << 8 | rgb[i][0];
        EXPECT_EQ(call16(win16_test::handler16("GETSYSCOLOR"), {i}), colorref) << i;
        EXPECT_EQ(dx(), uint16_t(colorref >> 16)) << i;
    }
    EXPECT_EQ(call16(win16_test::handler16("GETSYSCOLOR"), {5}), 0x00FFFFFFu);
    EXPECT_EQ(dx(), 0x00FF);
    EXPECT_EQ(lo(call16(win16_test::handler16("GETSYSCOLOR"), {1})), 0x6E3A);
    EXPECT_EQ(dx(), 0x00A5);
    // Past the table, a negative index included (it arrives zero-extended).
    for (uint16_t i : {uint16_t(29), uint16_t(0xFFFF)}) {
        EXPECT_EQ(call16(win16_test::handler16("GETSYSCOLOR"), {i}), 0u);
        EXPECT_EQ(dx(), 0);
    }
    for (uint16_t which : {0, 1, 2, 0xFFFF}) {
        EXPECT_EQ(call16(win16_test::handler16("GETFREESYSTEMRESOURCES"), {which}), 90u);
        EXPECT_EQ(dx(), 0);
    }
}

TEST_F(User16, AnsiStringFunctions) {
    // A character given as 0000:00nn, every byte of the code page.
    for (uint32_t c = 0; c < 0x100; ++c) {
        EXPECT_EQ(call16(win16_test::handler16("ANSIUPPER"), {0, uint16_t(c)}),
                  windows_test::ansi_upper_table[c])
            << std::hex << c;
        EXPECT_EQ(dx(), 0) << std::hex << c;
    }
    // A string in place: every byte but the NUL in one string, the code
    // page's holes and Shift-JIS lead bytes among them, which neither cut
    // the string nor change; nothing past the NUL.
    bytes_t every, upper;
    for (uint32_t c = 1; c < 0x100; ++c) {
        every.push_back(uint8_t(c));
        upper.push_back(windows_test::ansi_upper_table[c]);
    }
    every.insert(every.end(), {0, 'q'});
    upper.insert(upper.end(), {0, 'q'});
    put(0x400, every);
    EXPECT_EQ(call16(win16_test::handler16("ANSIUPPER"), {ds, 0x400}), far(0x400));
    EXPECT_EQ(dx(), ds);
    EXPECT_EQ(get(0x400, uint32_t(upper.size())), upper);
    put(0x20, {'a', 0x81, 0x8D, 0x8F, 0x90, 0x9D, 'b', 0});
    // ANSINEXT: the offset plus one, the same pointer at the NUL.
    EXPECT_EQ(call16(win16_test::handler16("ANSINEXT"), {ds, 0x20}), far(0x21));
    EXPECT_EQ(dx(), ds);
    EXPECT_EQ(call16(win16_test::handler16("ANSINEXT"), {ds, 0x27}), far(0x27));
    // LSTRCMP: -1 with DX FFFFh, 0, 1.
    put(0x30, {'a', 'b', 'c', 0});
    put(0x34, {'a', 'b', 'd', 0});
    put(0x38, {'a', 'b', 'c', 0});
    EXPECT_EQ(call16(win16_test::handler16("LSTRCMP"), {ds, 0x30, ds, 0x34}), 0xFFFFFFFFu);
    EXPECT_EQ(dx(), 0xFFFF);
    EXPECT_EQ(call16(win16_test::handler16("LSTRCMP"), {ds, 0x30, ds, 0x38}), 0u);
    EXPECT_EQ(dx(), 0);
    EXPECT_EQ(call16(win16_test::handler16("LSTRCMP"), {ds, 0x34, ds, 0x30}), 1u);
}

TEST_F(User16, QueriesOfNoWindowLeaveTheCallersStructure) {
    // Stack garbage where the temporaries will lie: a handler that copied
    // its unfilled block back would hand it to the caller.
    const uint32_t below = cpu().regs[4] - 0x100;
    for (uint32_t i = 0; i < 0x100; i += 4)
        cpu().write_linear32(below + i, 0x5A5A5A5A);
    for (auto handler : {win16_test::handler16("GETWINDOWRECT"), win16_test::handler16("GETCLIENTRECT")}) {
        put(0x10, bytes_t(8, guard));
        thread->last_error = 0;
        EXPECT_EQ(call16(handler, {0x0FFC, ds, 0x10}), 0u);
        EXPECT_EQ(get(0x10, 8), bytes_t(8, guard));
        EXPECT_EQ(last_error(), 1400u);
    }
    put(0x20, bytes_t(32, guard));
    thread->last_error = 0;
    EXPECT_EQ(call16(win16_test::handler16("BEGINPAINT"), {0x0FFC, ds, 0x20}), 0u);
    EXPECT_EQ(get(0x20, 32), bytes_t(32, guard));
    EXPECT_EQ(last_error(), 1400u);
    // A window fills the rectangles: a 200 x 150 pop-up at (10, 20).
    const uint32_t w = probe();
    EXPECT_EQ(call16(win16_test::handler16("GETWINDOWRECT"), {lo(w), ds, 0x10}), 1u);
    EXPECT_EQ(get(0x10, 8), rect16(10, 20, 210, 170));
    EXPECT_EQ(call16(win16_test::handler16("GETCLIENTRECT"), {lo(w), ds, 0x10}), 1u);
    EXPECT_EQ(get(0x10, 8), rect16(0, 0, 200, 150));
    // Points cross signed: client (-5, 3) is screen (5, 23) and back.
    put(0x30, {0xFB, 0xFF, 3, 0});
    EXPECT_EQ(call16(win16_test::handler16("CLIENTTOSCREEN"), {lo(w), ds, 0x30}), 1u);
    EXPECT_EQ(get(0x30, 4), (bytes_t{5, 0, 23, 0}));
    EXPECT_EQ(call16(win16_test::handler16("SCREENTOCLIENT"), {lo(w), ds, 0x30}), 1u);
    EXPECT_EQ(get(0x30, 4), (bytes_t{0xFB, 0xFF, 3, 0}));
}

TEST_F(User16, PaintingAWindowThroughThe16BitPaintstruct) {
    const uint32_t w = probe(ws_popup | 0x10000000); // WS_VISIBLE
    // BEGINPAINT erases through the window's procedure: the calls run
    // inside an API call of the guest thread.
    call_from_guest([&] {
        put(0x20, bytes_t(32, guard));
        const uint32_t dc = call16(win16_test::handler16("BEGINPAINT"), {lo(w), ds, 0x20});
        EXPECT_NE(dc, 0u);
        const bytes_t paint = get(0x20, 32);
        EXPECT_EQ(qel::le::get16(paint.data()), lo(dc));
        // The whole client area is to be painted; the reserved bytes are zeros.
        EXPECT_EQ(bytes_t(paint.begin() + 4, paint.begin() + 12), rect16(0, 0, 200, 150));
        EXPECT_EQ(bytes_t(paint.begin() + 16, paint.end()), bytes_t(16, 0));
        // FILLRECT through the temporary; a DC of no window answers 0.
        put(0x50, rect16(1, 1, 5, 5));
        const uint32_t brush = process->GetSysColorBrush(5);
        EXPECT_EQ(call16(win16_test::handler16("FILLRECT"), {lo(dc), ds, 0x50, lo(brush)}), 1u);
        EXPECT_EQ(call16(win16_test::handler16("FILLRECT"), {0x0FFC, ds, 0x50, lo(brush)}), 0u);
        EXPECT_EQ(call16(win16_test::handler16("ENDPAINT"), {lo(w), ds, 0x20}), 1u);
        EXPECT_EQ(call16(win16_test::handler16("ENDPAINT"), {0x0FFC, ds, 0x20}), 0u);
        // GETDC(0): a DC of the whole desktop.
        const uint32_t desktop_dc = call16(win16_test::handler16("GETDC"), {0});
        EXPECT_NE(desktop_dc, 0u);
        EXPECT_EQ(call16(win16_test::handler16("RELEASEDC"), {0, lo(desktop_dc)}), 1u);
        EXPECT_EQ(call16(win16_test::handler16("RELEASEDC"), {0, 0x0FFC}), 0u);
        // REDRAWWINDOW with and without a rectangle.
        put(0x60, rect16(0, 0, 10, 10));
        EXPECT_EQ(call16(win16_test::handler16("REDRAWWINDOW"), {lo(w), ds, 0x60, 0, 0x0001}), 1u);
        EXPECT_EQ(call16(win16_test::handler16("REDRAWWINDOW"), {lo(w), 0, 0, 0, 0x0001}), 1u);
        return 0u;
    });
}

TEST_F(User16, DefaultErasePaintsAColourIndexPlusOneBackground) {
    // A class registered as Windows 3.x programs do, hbrBackground
    // COLOR_WINDOW + 1 (6) in its word; its procedure is the rig's recording
    // one. DEFWINDOWPROC's WM_ERASEBKGND on a memory DC fills the client
    // area white (GetPixel's COLORREF FFFFFFh), where the bitmap was black.
    ASSERT_NE(register_probe(), 0u);
    put(0x80, {'E', 'r', 'a', 's', 'e', 0});
    // WNDCLASS: lpfnWndProc at 2, hInstance 10, hbrBackground 16, the name 22.
    bytes_t wndclass(26, 0);
    qel::le::put32(wndclass.data() + 2, probe_procedure);
    qel::le::put16(wndclass.data() + 10, 0x0040);
    qel::le::put16(wndclass.data() + 16, 6);
    qel::le::put32(wndclass.data() + 22, far(0x80));
    put(0x00, wndclass);
    const uint32_t atom = call16(win16_test::handler16("REGISTERCLASS"), {ds, 0x00});
    ASSERT_NE(atom, 0u);
    call_from_guest([&] {
        const uint32_t w = createwindow16(lo(atom), 0, 0, 16, 8);
        EXPECT_NE(w, 0u);
        const uint32_t dc = CreateCompatibleDC(*process, 0);
        const uint32_t bitmap = CreateBitmap(*process, 24, 12, 1, 32, 0);
        EXPECT_NE(SelectObject(*process, dc, bitmap), 0u);
        EXPECT_EQ(GetPixel(*process, dc, 0, 0), 0u);
        EXPECT_EQ(call16(win16_test::handler16("DEFWINDOWPROC"), {lo(w), 0x0014, lo(dc), 0, 0}), 1u);
        // The popup's client area is the whole 16 x 8 window.
        EXPECT_EQ(GetPixel(*process, dc, 0, 0), 0xFFFFFFu);
        EXPECT_EQ(GetPixel(*process, dc, 15, 7), 0xFFFFFFu);
        EXPECT_EQ(GetPixel(*process, dc, 16, 7), 0u);
        EXPECT_EQ(GetPixel(*process, dc, 15, 8), 0u);
        DeleteDC(*process, dc);
        DeleteObject(*process, bitmap);
        return 0u;
    });
}

TEST_F(User16, MenusLookedUpByTheirHandles) {
    {
        const uint32_t tag = machine->handles.current_tag;
        machine->handles.current_tag = 0;
        machine->create_stock_objects();
        machine->handles.current_tag = tag;
    }
    // A bar of a pop-up "F" (item 5) and a plain item "Y" (7), in the
    // template form of this process.
    bytes_t t = {0, 0, 0, 0};
    auto item = [&](uint16_t flags, uint16_t id, char16_t c) {
        t.push_back(uint8_t(flags));
        t.push_back(uint8_t(flags >> 8));
        if (!(flags & 0x10)) {
            t.push_back(uint8_t(id));
            t.push_back(uint8_t(id >> 8));
        }
        t.insert(t.end(), {uint8_t(c), 0, 0, 0});
    };
    item(0x10, 0, u'F');
    item(0x80, 5, u'X');
    item(0x80, 7, u'Y');
    put(0x100, t);
    const uint32_t menu = LoadMenuIndirect(*process, data_base + 0x100);
    ASSERT_NE(menu, 0u);
    struct case_t {
        windows::api_handler_t handler;
        std::initializer_list<uint16_t> words;
        uint32_t result;
    };
    const uint32_t submenu = call16(win16_test::handler16("GETSUBMENU"), {lo(menu), 0});
    ASSERT_NE(submenu, 0u);
    const case_t cases[] = {
        {win16_test::handler16("GETMENUITEMCOUNT"), {lo(menu)}, 2},
        {win16_test::handler16("GETMENUITEMCOUNT"), {lo(submenu)}, 1},
        {win16_test::handler16("GETMENUITEMCOUNT"), {0x0FFC}, 0xFFFFFFFF},
        {win16_test::handler16("GETMENUITEMID"), {lo(menu), 1}, 7},
        {win16_test::handler16("GETMENUITEMID"), {lo(menu), 0}, 0xFFFFFFFF}, // a pop-up
        {win16_test::handler16("GETMENUITEMID"), {lo(menu), 0xFFFF}, 0xFFFFFFFF},
        {win16_test::handler16("GETMENUITEMID"), {lo(menu), 2}, 0xFFFFFFFF},
        {win16_test::handler16("GETMENUITEMID"), {0x0FFC, 0}, 0},
        {win16_test::handler16("GETMENUITEMID"), {lo(submenu), 0}, 5},
        {win16_test::handler16("GETSUBMENU"), {lo(menu), 0xFFFF}, 0},
        {win16_test::handler16("GETSUBMENU"), {lo(menu), 1}, 0},
        {win16_test::handler16("GETSUBMENU"), {0x0FFC, 0}, 0},
        {win16_test::handler16("CHECKMENUITEM"), {lo(menu), 7, 8}, 0},
        {win16_test::handler16("CHECKMENUITEM"), {lo(menu), 7, 0}, 8},
        {win16_test::handler16("ENABLEMENUITEM"), {lo(menu), 5, 1}, 0},
        {win16_test::handler16("ENABLEMENUITEM"), {lo(menu), 5, 0}, 1},
        {win16_test::handler16("ENABLEMENUITEM"), {lo(menu), 99, 0}, 0xFFFFFFFF},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(call16(cases[i].handler, cases[i].words), cases[i].result) << "case " << i;
        EXPECT_EQ(dx(), hi(cases[i].result)) << "case " << i;
    }
}

TEST_F(User16, CaretCursorsAndAccelerators) {
    // HIDECARET checks its window only.
    const uint32_t w = probe();
    thread->last_error = 0;
    EXPECT_EQ(call16(win16_test::handler16("HIDECARET"), {0x0FFC}), 0u);
    EXPECT_EQ(dx(), 0);
    EXPECT_EQ(last_error(), 1400u);
    EXPECT_EQ(call16(win16_test::handler16("HIDECARET"), {lo(w)}), 1u);
    // TRANSLATEACCELERATOR gives the caller's MSG back as it was, also
    // when no table answers.
    const bytes_t msg = {uint8_t(w), uint8_t(w >> 8),
                         0x00,       0x01,
                         0x41,       0,
                         0x01,       0,
                         0x1E,       0x80,
                         0x10,       0,
                         0,          0x12,
                         0xFD,       0xFF,
                         0x00,       0x80};
    put(0x20, msg);
    EXPECT_EQ(call16(win16_test::handler16("TRANSLATEACCELERATOR"), {lo(w), 0x0FFC, ds, 0x20}), 0u);
    EXPECT_EQ(get(0x20, 18), msg);
    // GETSYSTEMMETRICS: an index that arrives zero-extended and unknown.
    EXPECT_EQ(call16(win16_test::handler16("GETSYSTEMMETRICS"), {0}), 640u);
    EXPECT_EQ(call16(win16_test::handler16("GETSYSTEMMETRICS"), {0xFFFF}), 0u);
}

TEST_F(User16, ShowScrollBarChangesTheFrame) {
    // The values a bar takes are the 16-bit guest's to check (USER16D.EXE
    // under win-run): the rig's windows have no bar windows behind them.
    constexpr uint16_t sb_horz = 0;
    constexpr uint32_t ws_hscroll = 0x00100000;
    const uint32_t w = probe(ws_popup | ws_hscroll);
    // SHOWSCROLLBAR changes the frame of a window only.
    EXPECT_EQ(call16(win16_test::handler16("SHOWSCROLLBAR"), {lo(w), sb_horz, 0}), 1u);
    EXPECT_EQ(win(w)->style() & ws_hscroll, 0u);
    thread->last_error = 0;
    EXPECT_EQ(call16(win16_test::handler16("SHOWSCROLLBAR"), {0x0FFC, sb_horz, 1}), 0u);
    EXPECT_EQ(last_error(), 1400u);
}

TEST_F(User16, ScrollRangeOfNoBarLeavesTheCallersWords) {
    // Stack garbage where the temporaries will lie.
    const uint32_t below = cpu().regs[4] - 0x100;
    for (uint32_t i = 0; i < 0x100; i += 4)
        cpu().write_linear32(below + i, 0x5A5A5A5A);
    const uint32_t w = probe();
    struct case_t {
        uint16_t hwnd, bar;
    };
    // A handle that is no window, and a bar number nothing answers.
    for (const case_t& c : {case_t{0x0FFC, 1}, case_t{lo(w), 7}}) {
        put(0x10, bytes_t(4, guard));
        EXPECT_EQ(call16(win16_test::handler16("GETSCROLLRANGE"), {c.hwnd, c.bar, ds, 0x10, ds, 0x12}), 0u);
        EXPECT_EQ(get(0x10, 4), bytes_t(4, guard)) << c.hwnd << " " << c.bar;
    }
}

TEST_F(User16, DialogItemsByTheirIdWord) {
    constexpr uint32_t ws_child = 0x40000000;
    const uint32_t parent = probe();
    const uint32_t child = create(ws_child, 0, 0, 20, 20, parent, 0x0123);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(lo(call16(win16_test::handler16("GETDLGITEM"), {lo(parent), 0x0123})), lo(child));
    EXPECT_EQ(call16(win16_test::handler16("GETDLGITEM"), {lo(parent), 0x0124}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("GETDLGITEM"), {0x0FFC, 0x0123}), 0u);
}

} // namespace
