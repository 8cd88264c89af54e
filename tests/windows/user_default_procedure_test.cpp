// The default window procedure on the painting rig (640 x 480 screen, the
// rig's thread in the foreground, windows made by hand): every window's
// procedure records what it is sent and hands it to DefWindowProcA, so the
// chains the default procedure starts (a close box released, Alt alone)
// run as a guest's would. Expected values are worked by hand from the
// classic frame: border 3 for WS_OVERLAPPEDWINDOW (1 for WS_BORDER and for
// a 16-bit caption), a 19-pixel caption and menu bar, 16-pixel scroll bars,
// the close button 16 wide at the caption's right end less 5, maximize 18
// and minimize 18 wide to its left, the corner codes 16 pixels beyond the
// border along each edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/paint_rig.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/guest_rect.h"
#include "windows/gdi/icon.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/frame.h"
#include "windows/user/menu.h"
#include "windows/user/user_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"

namespace {

using user_test::live_handle_t;
using user_test::wnd_t;
using windows::rect_t;

// Window style bits; ws_child, ws_visible and ws_popup come from the rig so both agree.
constexpr uint32_t ws_overlappedwindow = 0x00CF0000;
constexpr uint32_t ws_caption = 0x00C00000;
constexpr uint32_t ws_border = 0x00800000;
constexpr uint32_t ws_thickframe = 0x00040000;
constexpr uint32_t ws_vscroll = 0x00200000;
constexpr uint32_t ws_hscroll = 0x00100000;
constexpr uint32_t ws_maximize = 0x01000000;
constexpr uint32_t ws_child = user_test::ws_child;
constexpr uint32_t ws_visible = user_test::ws_visible;
constexpr uint32_t ws_popup = user_test::ws_popup;

constexpr uint32_t wm_paint = 0x0F;
constexpr uint32_t wm_close = 0x10;
constexpr uint32_t wm_settext = 0x0C;
constexpr uint32_t wm_gettext = 0x0D;
constexpr uint32_t wm_gettextlength = 0x0E;
constexpr uint32_t wm_erasebkgnd = 0x14;
constexpr uint32_t wm_setcursor = 0x20;
constexpr uint32_t wm_mouseactivate = 0x21;
constexpr uint32_t wm_setfont = 0x30;
constexpr uint32_t wm_getfont = 0x31;
constexpr uint32_t wm_windowposchanged = 0x47;
constexpr uint32_t wm_seticon = 0x80;
constexpr uint32_t wm_nccreate = 0x81;
constexpr uint32_t wm_nccalcsize = 0x83;
constexpr uint32_t wm_nchittest = 0x84;
constexpr uint32_t wm_ncpaint = 0x85;
constexpr uint32_t wm_nclbuttondown = 0xA1;
constexpr uint32_t wm_syskeydown = 0x104;
constexpr uint32_t wm_syscommand = 0x112;
constexpr uint32_t wm_mousemove = 0x200;
constexpr uint32_t wm_lbuttonup = 0x202;
constexpr uint32_t wm_setredraw = 0x0B;

constexpr uint32_t sc_minimize = 0xF020;
constexpr uint32_t sc_maximize = 0xF030;
constexpr uint32_t sc_close = 0xF060;
constexpr uint32_t sc_restore = 0xF120;

// A guest linear address where tests write strings, rects and structures passed by pointer and
// read answers back.
constexpr uint32_t scratch = 0x402800;

class DefaultProcedure : public paint_test::paint_rig_t {
protected:
    void SetUp() override {
        // Stops here if the rig's own setup failed, so no stock objects or procedure are made on a
        // broken rig.
        paint_rig_t::SetUp();
        if (HasFatalFailure()) return;
        // The stock objects belong to no process, as at machine start.
        const uint32_t tag = machine->handles.current_tag;
        machine->handles.current_tag = 0;
        machine->create_stock_objects();
        machine->handles.current_tag = tag;
        // Four guest arguments: window, message, wparam, lparam. Each call is recorded with the
        // current thread id and the nesting depth, then a test's answer is used if it gives one,
        // else DefWindowProcA, so default chains keep running through this procedure.
        procedure = host_procedure(4, [this](const std::vector<uint32_t>& v) -> uint32_t {
            const windows::thread_t* current = process->current_thread.get();
            delivered.push_back({current ? current->thread_id : 0, v[0],
                                 std::string(windows::message_name(v[1])), v[2], v[3], depth});
            if (answer)
                if (const std::optional<uint32_t> a = answer(v)) return *a;
            return DefWindowProcA(*process, v[0], v[1], v[2], v[3]);
        });
    }

    uint32_t make_window(uint32_t style, uint32_t parent, int32_t x, int32_t y, int32_t w, int32_t h,
                         rect_t client) {
        // Every window made here uses the recording procedure.
        return make(style, parent, x, y, w, h, client, procedure);
    }

    // A top-level WS_OVERLAPPEDWINDOW at (10, 20), 200 x 150, its frame
    // painted so that its parts are where the hit test looks.
    uint32_t make_overlapped(bool visible = true) {
        // Client (3, 22)-(197, 147): border 3, caption 19 so 3 + 19 = 22, and 150 - 3 = 147 at the
        // bottom.
        const uint32_t h = make_window(ws_overlappedwindow | (visible ? ws_visible : 0), desktop, 10, 20, 200,
                                       150, {3, 22, 197, 147});
        // Painting the frame fills frame_parts, which the hit test and caption buttons read; the
        // recorded messages are then cleared so each test sees only its own.
        if (visible) EXPECT_EQ(guest_default(h, wm_ncpaint, 1, 0), 0u);
        delivered.clear();
        return h;
    }

    // An object of the menu type as the window's menu bar.
    void give_menu(uint32_t handle) {
        auto menu = std::make_unique<windows::menu_t>(&machine->handles);
        const uint32_t value = machine->handles.allocate(std::move(menu));
        window(handle).menu = live_handle_t<windows::handle_base_t>(&machine->handles, value);
        // The menu has no items; its presence alone adds the 19-pixel menu bar that
        // NcCalcSizeTakesTheFrameOff expects (22 + 19 = 41).
        machine->handles.close(value);
    }

    uint32_t pixel(int32_t x, int32_t y) {
        uint32_t v;
        // Four bytes per pixel in row y; the high byte is masked off. Brush COLORREF 0x00336699
        // reads back as 996633h.
        std::memcpy(&v, machine->handles.screen_bitmap->row(uint32_t(y)) + 4 * x, 4);
        return v & 0xFFFFFF;
    }

    std::vector<windows::guest_message_t> posted() const {
        // A copy, so tests can change the time and point fields without touching the thread's
        // queue.
        return {thread->posted_messages.begin(), thread->posted_messages.end()};
    }

    // DefWindowProcA called from guest code, as a procedure calls it: what
    // it sends reaches the recording procedure.
    uint32_t guest_default(uint32_t h, uint32_t message, uint32_t wparam, uint32_t lparam) {
        // Run as from guest code so the messages DefWindowProcA sends reach the recording
        // procedure and are delivered.
        return call_from_guest([=, this] { return DefWindowProcA(*process, h, message, wparam, lparam); });
    }

    // The names of the messages delivered, leaving out the WM_GETTEXT with
    // which every frame painting asks for the title.
    std::string sent() const {
        std::string out;
        for (const user_test::delivered_t& m : delivered)
            if (m.name != "WM_GETTEXT") out += (out.empty() ? "" : " ") + m.name;
        return out;
    }

    uint32_t stock(size_t index) const { return machine->handles.stock_objects[index].handle; }

    void write_ansi(uint32_t address, const char* text) {
        cpu().write_linear(address, text, uint32_t(std::strlen(text) + 1));
    }
    std::string read_ansi(uint32_t address) {
        std::string out;
        // Reads at most 256 bytes, stopping at the first NUL.
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t c = cpu().read_linear8(address + i);
            if (!c) break;
            out.push_back(char(c));
        }
        return out;
    }

    uint32_t procedure = 0;
    // A test's own answers (none: DefWindowProcA's).
    std::function<std::optional<uint32_t>(const std::vector<uint32_t>&)> answer;
};

uint32_t point(int32_t x, int32_t y) {
    // x in the low word, y in the high, each cut to 16 bits, so negatives wrap: x = -5 gives
    // FFFBh.
    return uint32_t(uint16_t(y)) << 16 | uint16_t(x);
}

// --- Handles, creation, text and fonts ---------------------------------------------------------

TEST_F(DefaultProcedure, HandleThatNamesNoWindowAnswersZero) {
    // 0x1234 names no window, so both the A and W forms answer 0 for each message.
    for (uint32_t message : {wm_nccreate, wm_nchittest, wm_gettextlength, wm_mouseactivate, wm_erasebkgnd,
                             0x135u, wm_seticon, wm_settext}) {
        EXPECT_EQ(DefWindowProcA(*process, 0x1234, message, 0, 0), 0u) << std::hex << message;
        EXPECT_EQ(DefWindowProcW(*process, 0x1234, message, 0, 0), 0u) << std::hex << message;
    }
}

TEST_F(DefaultProcedure, CreationAndIconsAnswerOne) {
    const uint32_t h = make_window(ws_popup, desktop, 0, 0, 50, 50, {0, 0, 50, 50});
    EXPECT_EQ(DefWindowProcA(*process, h, wm_nccreate, 0, 0), 1u);
    // wparam 1 sets the big icon and 0 the small one, each answered 1.
    EXPECT_EQ(DefWindowProcA(*process, h, wm_seticon, 1, 0x777), 1u);
    EXPECT_EQ(DefWindowProcA(*process, h, wm_seticon, 0, 0x888), 1u);
    EXPECT_EQ(window(h).icon, 0x777u);
    EXPECT_EQ(window(h).small_icon, 0x888u);
    // A hidden window is not repainted.
    EXPECT_TRUE(delivered.empty());
}

TEST_F(DefaultProcedure, TextInBothTwins) {
    const uint32_t h = make_window(ws_popup, desktop, 0, 0, 50, 50, {0, 0, 50, 50});
    write_ansi(scratch, "Hello");
    call_from_guest([&] {
        EXPECT_EQ(DefWindowProcA(*process, h, wm_settext, 0, scratch), 1u);
        EXPECT_EQ(window(h).title, qel::wstring_t(u"Hello"));
        // Fits: the characters without the NUL.
        EXPECT_EQ(DefWindowProcA(*process, h, wm_gettext, 6, scratch + 0x40), 5u);
        EXPECT_EQ(read_ansi(scratch + 0x40), "Hello");
        // Too small: the size needed with the NUL, last error 122, cut text.
        process->current_thread->last_error = 0;
        // A buffer of 3 holds "He" and the NUL; the answer 6 is the size that would fit all of it.
        EXPECT_EQ(DefWindowProcA(*process, h, wm_gettext, 3, scratch + 0x40), 6u);
        EXPECT_EQ(last_error(), 122u);
        EXPECT_EQ(read_ansi(scratch + 0x40), "He");
        // No buffer at all.
        process->current_thread->last_error = 0;
        EXPECT_EQ(DefWindowProcA(*process, h, wm_gettext, 10, 0), 6u);
        EXPECT_EQ(last_error(), 122u);

        // A wide title outside Windows-1252 counts UTF-16 units in both.
        const char16_t wide[] = {u'a', 0xD83D, 0xDE00, u'\x4E2D', 0};
        cpu().write_linear(scratch, wide, sizeof wide);
        EXPECT_EQ(DefWindowProcW(*process, h, wm_settext, 0, scratch), 1u);
        EXPECT_EQ(DefWindowProcA(*process, h, wm_gettextlength, 0, 0), 4u);
        EXPECT_EQ(DefWindowProcW(*process, h, wm_gettextlength, 0, 0), 4u);
        EXPECT_EQ(DefWindowProcW(*process, h, wm_gettext, 8, scratch + 0x40), 4u);
        // The unit after 'a' is the pair's first half, and the NUL ends at unit 4, byte offset 8.
        EXPECT_EQ(cpu().read_linear16(scratch + 0x40 + 2), 0xD83Du);
        EXPECT_EQ(cpu().read_linear16(scratch + 0x40 + 8), 0u);
        // A number below 10000h reads as "#" and the number.
        EXPECT_EQ(DefWindowProcA(*process, h, wm_settext, 0, 42), 1u);
        EXPECT_EQ(window(h).title, qel::wstring_t(u"#42"));
        return 0u;
    });
}

TEST_F(DefaultProcedure, SetTextRepaintsWhatShows) {
    const uint32_t hidden = make_window(ws_overlappedwindow, desktop, 0, 0, 100, 100, {3, 22, 97, 97});
    const uint32_t top =
        make_window(ws_overlappedwindow | ws_visible, desktop, 0, 0, 100, 100, {3, 22, 97, 97});
    const uint32_t child = make_window(ws_child | ws_visible, top, 5, 5, 20, 20, {0, 0, 20, 20});
    write_ansi(scratch, "Title");
    // For each window in turn: the hidden one sends nothing, the shown top-level one repaints its
    // frame, and the child, with no caption, gets WM_PAINT first.
    const std::string expected[] = {"", "WM_NCPAINT", "WM_PAINT"};
    const uint32_t windows_[] = {hidden, top, child};
    for (int i = 0; i < 3; ++i) {
        delivered.clear();
        call_from_guest([&] { return DefWindowProcA(*process, windows_[i], wm_settext, 0, scratch); });
        // The child's WM_PAINT runs BeginPaint, whose own messages follow.
        EXPECT_EQ(delivered.empty() ? std::string() : delivered.front().name, expected[i]) << i;
        EXPECT_EQ(window(windows_[i]).title, qel::wstring_t(u"Title"));
    }
}

TEST_F(DefaultProcedure, FontZeroIsTheSystemFont) {
    const uint32_t h = make_window(ws_popup, desktop, 0, 0, 50, 50, {0, 0, 50, 50});
    // A font of 0 makes WM_GETFONT answer the stock system font; a nonzero font is then stored and
    // answered as it is.
    EXPECT_EQ(DefWindowProcA(*process, h, wm_setfont, 0, 0), 0u);
    EXPECT_EQ(DefWindowProcA(*process, h, wm_getfont, 0, 0), stock(windows::system_font));
    EXPECT_NE(stock(windows::system_font), 0u);
    EXPECT_EQ(DefWindowProcA(*process, h, wm_setfont, 0x4321, 0), 0u);
    EXPECT_EQ(DefWindowProcA(*process, h, wm_getfont, 0, 0), 0x4321u);
}

// --- The client area and the frame -------------------------------------------------------------

TEST_F(DefaultProcedure, NcCalcSizeTakesTheFrameOff) {
    struct case_t {
        uint32_t style;
        bool menu, sixteen_bit;
        rect_t expected;
    };
    // Worked: border 3 and caption 19 give top 22, a menu 19 more gives 41; right 640 - 3 = 637,
    // bottom 477; a vertical bar takes 16 off the right (621), a horizontal one 16 off the bottom
    // (461); WS_BORDER alone is 1, with WS_THICKFRAME 1 + 3 = 4; the 16-bit caption is 1 + 19 =
    // 20.
    const case_t cases[] = {
        {ws_overlappedwindow, true, false, {3, 41, 637, 477}},
        {ws_overlappedwindow | ws_vscroll, true, false, {3, 41, 621, 477}},
        {ws_overlappedwindow | ws_hscroll, false, false, {3, 22, 637, 461}},
        {ws_overlappedwindow, false, false, {3, 22, 637, 477}},
        {ws_popup | ws_border, false, false, {1, 1, 639, 479}},
        {ws_popup | ws_border | ws_thickframe, false, false, {4, 4, 636, 476}},
        {ws_popup, false, false, {0, 0, 640, 480}},
        {ws_popup | ws_vscroll | ws_hscroll, false, false, {0, 0, 624, 464}},
        // A 16-bit window's caption has a one-pixel border.
        {ws_caption, false, true, {1, 20, 639, 479}},
    };
    for (const case_t& c : cases) {
        const uint32_t h = make_window(c.style, desktop, 0, 0, 640, 480, {0, 0, 640, 480});
        if (c.menu) give_menu(h);
        // Only the sixteen_bit case sets this procedure long; the other cases keep the recording
        // procedure.
        if (c.sixteen_bit) window(h).set_long(windows::window_long::window_procedure, 0x80001234);
        windows::write_guest_rect(cpu(), scratch, {0, 0, 640, 480});
        EXPECT_EQ(DefWindowProcA(*process, h, wm_nccalcsize, 0, scratch), 0u);
        EXPECT_EQ(windows::read_guest_rect(cpu(), scratch), c.expected) << std::hex << c.style;
    }
}

TEST_F(DefaultProcedure, NcCalcSizeWithTheOtherFormStopsTheMachine) {
    const uint32_t h = make_window(ws_overlappedwindow, desktop, 0, 0, 640, 480, {0, 0, 640, 480});
    // wparam 1 throws and leaves a fatal error report, whose last entry is compared below.
    EXPECT_ANY_THROW(DefWindowProcA(*process, h, wm_nccalcsize, 1, scratch));
    ASSERT_FALSE(host->fatal_errors().empty());
    // The report's text, line end aside.
    std::string text = host->fatal_errors().back().c_str();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(text, "WM_NCCALCSIZE called with wparam != 0");
}

TEST_F(DefaultProcedure, HitTestOfEachFramePart) {
    const uint32_t h = make_overlapped();
    // Window coordinates (e, f); the window lies at (10, 20), 200 x 150:
    // caption (3, 3)-(197, 22), close (179, 5)-(195, 20), maximize (161,
    // 5)-(179, 20), minimize (145, 5)-(163, 20), client (3, 22)-(197, 147).
    struct case_t {
        int32_t e, f;
        uint32_t expected;
    };
    // Points on shared edges test which part wins: (179, 5) lies on both the close and maximize
    // rects and gives close; 161 and 162 lie in both maximize and minimize and give maximize; 160
    // gives minimize. The left and top corner bands run to 18 (x or y 19 is a plain edge), the
    // right and bottom ones start at 182 and 132.
    const case_t cases[] = {
        {40, 30, 1},    {3, 22, 1},     {196, 146, 1},                  // client
        {50, 10, 2},    {195, 10, 2},   {144, 10, 2},                   // caption
        {179, 5, 20},   {194, 19, 20},  {185, 12, 20},                  // close
        {170, 12, 9},   {161, 12, 9},   {162, 12, 9},   {178, 19, 9},   // maximize, the overlap included
        {160, 12, 8},   {145, 5, 8},                                    // minimize
        {0, 0, 13},     {2, 18, 13},    {18, 0, 13},                    // top left
        {2, 19, 10},    {2, 131, 10},   {2, 132, 16},   {18, 149, 16},  // left, bottom left
        {19, 0, 12},    {181, 2, 12},   {182, 0, 14},   {199, 18, 14},  // top, top right
        {197, 19, 11},  {199, 131, 11}, {197, 132, 17}, {182, 147, 17}, // right, bottom right
        {100, 147, 15}, {19, 149, 15},  {181, 148, 15},                 // bottom
        {-5, 50, 10},                                                   // signed: left of the window
    };
    for (const case_t& c : cases)
        EXPECT_EQ(DefWindowProcA(*process, h, wm_nchittest, 0, point(10 + c.e, 20 + c.f)), c.expected)
            << c.e << "," << c.f;
}

TEST_F(DefaultProcedure, HitTestOfMenuBarScrollBarsAndNowhere) {
    const uint32_t framed =
        make_window(ws_overlappedwindow | ws_visible, desktop, 10, 20, 200, 150, {3, 41, 197, 147});
    give_menu(framed);
    guest_default(framed, wm_ncpaint, 1, 0);
    // Screen (60, 50) is window (50, 30), inside the menu bar (3, 22)-(197, 41); (60, 61) is
    // window y 41, the first client row.
    EXPECT_EQ(DefWindowProcA(*process, framed, wm_nchittest, 0, point(60, 50)),
              5u); // menu bar (3, 22)-(197, 41)
    EXPECT_EQ(DefWindowProcA(*process, framed, wm_nchittest, 0, point(60, 61)), 1u);

    const uint32_t scrolled = make_window(ws_popup | ws_visible | ws_vscroll | ws_hscroll, desktop, 300, 100,
                                          200, 100, {0, 0, 184, 84});
    // The window at (300, 100), 200 x 100, with client 184 x 84: x 490 is window x 190, in the
    // 16-pixel vertical bar; y 190 is window y 90, in the horizontal bar.
    EXPECT_EQ(DefWindowProcA(*process, scrolled, wm_nchittest, 0, point(490, 150)), 7u);
    EXPECT_EQ(DefWindowProcA(*process, scrolled, wm_nchittest, 0, point(400, 190)), 6u);
    EXPECT_EQ(DefWindowProcA(*process, scrolled, wm_nchittest, 0, point(400, 150)), 1u);

    const uint32_t bare = make_window(ws_popup | ws_visible, desktop, 300, 300, 200, 100, {0, 0, 150, 100});
    // A pop-up with no frame parts whose client rect is only 150 wide: window x 170 lies outside
    // the client area and hits nothing (0).
    EXPECT_EQ(DefWindowProcA(*process, bare, wm_nchittest, 0, point(470, 350)), 0u);
}

TEST_F(DefaultProcedure, NcPaintDrawsTheFrame) {
    const uint32_t h = make_overlapped();
    // The outer ring face and black, the caption's gradient starting dark
    // blue when active, the close button's place recorded.
    EXPECT_EQ(pixel(10, 20), 0xD4D0C8u);
    EXPECT_EQ(pixel(209, 169), 0x000000u);
    EXPECT_EQ(pixel(11, 21), 0xFFFFFFu);
    EXPECT_EQ(window(h).frame_parts[windows::frame_part::close].rect, (rect_t{179, 5, 195, 20}));
    EXPECT_EQ(window(h).frame_parts[windows::frame_part::caption].rect, (rect_t{3, 3, 197, 22}));
    // WM_NCACTIVATE answers 1 and paints a shown captioned window.
    EXPECT_EQ(guest_default(h, 0x86, 0, 0), 1u);
}

// --- Erasing -------------------------------------------------------------------------------------

TEST_F(DefaultProcedure, EraseFillsTheClientAreaWithTheClassBrush) {
    const uint32_t h = make_overlapped();
    window(h).background = CreateSolidBrush(*process, 0x00336699);
    const uint32_t hdc = GetDCEx(*process, h, 0, 0);
    ASSERT_NE(hdc, 0u);
    EXPECT_EQ(DefWindowProcA(*process, h, wm_erasebkgnd, hdc, 0), 1u);
    // Client (3, 22)-(197, 147) of the window at (10, 20).
    EXPECT_EQ(pixel(13, 42), 0x996633u);
    EXPECT_EQ(pixel(206, 166), 0x996633u);
    EXPECT_NE(pixel(12, 42), 0x996633u);
    EXPECT_NE(pixel(207, 166), 0x996633u);
    // No DC: 1 too.
    EXPECT_EQ(DefWindowProcA(*process, h, wm_erasebkgnd, 0x5555, 0), 1u);
    ReleaseDC(*process, h, hdc);
}

TEST_F(DefaultProcedure, EraseTakesASystemColourIndexPlusOne) {
    // (HBRUSH)(COLOR_x + 1) as programs register it: the colours of the
    // system colour table, worked from COLOR_x = value - 1. 0, a value past
    // the 29 colours, and one whose high word is set are no colour: the
    // window's earlier brush colour (996633h) stays. The answer is 1.
    struct case_t {
        uint32_t background, rgb;
    };
    const uint32_t kept = 0x996633;
    const case_t cases[] = {
        {2, 0x3A6EA5},  // COLOR_BACKGROUND
        {6, 0xFFFFFF},  // COLOR_WINDOW
        {25, 0xFFFFE1}, // COLOR_INFOBK
        {29, 0xC0C0C0}, // COLOR_GRADIENTINACTIVECAPTION, the last
        {0, kept},      {30, kept}, {0x10006, kept},
    };
    // Pixels (300..349, 300..339), so (350, 340) lies outside.
    const uint32_t w = make_window(ws_popup | ws_visible, desktop, 300, 300, 50, 40, {0, 0, 50, 40});
    const uint32_t brush = CreateSolidBrush(*process, 0x00336699);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.background);
        const uint32_t hdc = GetDCEx(*process, w, 0, 0);
        window(w).background = brush;
        // Each case first fills with the brush, so a case that is no colour is seen to leave
        // 996633h in place.
        EXPECT_EQ(DefWindowProcA(*process, w, wm_erasebkgnd, hdc, 0), 1u);
        ASSERT_EQ(pixel(300, 300), kept);
        window(w).background = c.background;
        EXPECT_EQ(DefWindowProcA(*process, w, wm_erasebkgnd, hdc, 0), 1u);
        EXPECT_EQ(pixel(300, 300), c.rgb);
        EXPECT_EQ(pixel(349, 339), c.rgb);
        EXPECT_NE(pixel(350, 340), c.rgb);
        ReleaseDC(*process, w, hdc);
    }
}

TEST_F(DefaultProcedure, DesktopErasesInItsColourAndStaysPending) {
    // Flags 1 is DCX_WINDOW as defined in the DC tests; the desktop procedure answers 0 after
    // filling the whole screen.
    const uint32_t hdc = GetDCEx(*process, desktop, 0, 1);
    EXPECT_EQ(desktop_window_procedure(*process, desktop, wm_erasebkgnd, hdc, 0), 0u);
    EXPECT_EQ(pixel(0, 0), 0x3A6EA5u);
    EXPECT_EQ(pixel(639, 479), 0x3A6EA5u);
    ReleaseDC(*process, desktop, hdc);
    // The rest is the default procedure's.
    EXPECT_EQ(desktop_window_procedure(*process, desktop, wm_nccreate, 0, 0), 1u);
    EXPECT_EQ(desktop_window_procedure(*process, desktop, wm_nchittest, 0, point(5, 5)), 1u);
}

TEST_F(DefaultProcedure, PaintValidates) {
    const uint32_t h = make_overlapped();
    // 194 x 125 is the whole client area of the overlapped window.
    window(h).update_region.set_rect({0, 0, 194, 125});
    call_from_guest([&] { return DefWindowProcA(*process, h, wm_paint, 0, 0); });
    EXPECT_TRUE(window(h).update_region.empty());
}

// Messages the default procedure answers by calling on another part of the
// window manager, told by what that part sends.
TEST_F(DefaultProcedure, MessagesHandedToOtherParts) {
    const uint32_t h = make_overlapped();
    struct case_t {
        uint32_t message, wparam;
        bool captured;
        std::string sent;
    };
    const case_t cases[] = {
        {0x88, 0, false, "WM_NCPAINT WM_ERASEBKGND"}, // WM_SYNCPAINT: erased now
        {0x46, 0, false, "WM_GETMINMAXINFO"},         // WM_WINDOWPOSCHANGING: the tracking sizes
        {0x1F, 0, true, "WM_CAPTURECHANGED"},         // WM_CANCELMODE while captured
        {0x1F, 0, false, ""},                         // and while not
    };
    for (const case_t& c : cases) {
        // Capture is given to h or taken away per case, so WM_CANCELMODE is seen both with and
        // without it.
        thread->capture_window =
            c.captured ? live_handle_t<wnd_t>(&machine->handles, h) : live_handle_t<wnd_t>();
        delivered.clear();
        // scratch goes in as the lparam for every case.
        call_from_guest([&] { return DefWindowProcA(*process, h, c.message, c.wparam, scratch); });
        EXPECT_EQ(sent(), c.sent) << std::hex << c.message;
        if (c.captured) EXPECT_FALSE(thread->capture_window) << std::hex << c.message;
    }
}

// --- Control colours -----------------------------------------------------------------------------

TEST_F(DefaultProcedure, ControlColoursByMessage) {
    const uint32_t h = make_overlapped();
    struct case_t {
        uint32_t message, text, background;
        size_t brush;
    };
    const case_t cases[] = {
        {0x132, 0xFF000000, 0xFFD4D0C8, windows::ltgray_brush},
        {0x133, 0xFF000000, 0xFFFFFFFF, windows::white_brush},
        {0x134, 0xFF000000, 0xFFFFFFFF, windows::white_brush},
        {0x135, 0xFF000000, 0xFFD4D0C8, windows::ltgray_brush},
        {0x136, 0xFF000000, 0xFFD4D0C8, windows::ltgray_brush},
        {0x137, 0xFFD4D0C8, 0xFFFFFFFF, windows::white_brush},
        {0x138, 0xFF000000, 0xFFD4D0C8, windows::ltgray_brush},
    };
    const uint32_t hdc = GetDCEx(*process, h, 0, 0);
    for (const case_t& c : cases) {
        // The DC's colours are seeded with other values first, so each case shows what the message
        // sets.
        dc(hdc).text_colour = 0xFF123456;
        dc(hdc).background_colour = 0xFF654321;
        EXPECT_EQ(DefWindowProcA(*process, h, c.message, hdc, 0), stock(c.brush)) << std::hex << c.message;
        EXPECT_EQ(dc(hdc).text_colour, c.text) << std::hex << c.message;
        EXPECT_EQ(dc(hdc).background_colour, c.background) << std::hex << c.message;
        // No DC: the brush all the same.
        EXPECT_EQ(DefWindowProcA(*process, h, c.message, 0x77, 0), stock(c.brush)) << std::hex << c.message;
    }
    ReleaseDC(*process, h, hdc);
}

// --- Activation by mouse and cursors ------------------------------------------------------------

TEST_F(DefaultProcedure, MouseActivateAsksTheParentOfAChild) {
    const uint32_t top = make_overlapped();
    const uint32_t child = make_window(ws_child | ws_visible, top, 5, 5, 20, 20, {0, 0, 20, 20});
    uint32_t parent_answer = 0;
    answer = [&](const std::vector<uint32_t>& v) -> std::optional<uint32_t> {
        // Only the parent's WM_MOUSEACTIVATE is answered by the test; every other message goes to
        // DefWindowProcA.
        if (v[0] == top && v[1] == wm_mouseactivate) return parent_answer;
        return std::nullopt;
    };
    // MA_ACTIVATE, MA_ACTIVATEANDEAT, MA_NOACTIVATE, MA_NOACTIVATEANDEAT.
    const uint32_t expected[] = {1, 1, 1, 3, 4};
    for (uint32_t a = 0; a <= 4; ++a) {
        parent_answer = a;
        EXPECT_EQ(call_from_guest(
                      [&] { return DefWindowProcA(*process, child, wm_mouseactivate, top, 0x02010001); }),
                  expected[a])
            << a;
    }
    // A top-level window asks no parent and answers 1.
    EXPECT_EQ(
        call_from_guest([&] { return DefWindowProcA(*process, top, wm_mouseactivate, top, 0x02010001); }),
        1u);
}

TEST_F(DefaultProcedure, CursorByHitCodeAndSizableFrame) {
    // Stand-in handles for the system cursors, by IDC_ number.
    for (uint32_t id : {32512u, 32642u, 32643u, 32644u, 32645u})
        process->user_state->cursors[id] = live_handle_t<windows::icon_t>(nullptr, 0x100000 + id);
    const uint32_t sizable = make_overlapped();
    const uint32_t fixed =
        make_window(ws_popup | ws_border | ws_visible, desktop, 300, 300, 50, 50, {1, 1, 49, 49});
    struct case_t {
        uint32_t hit;
        bool sizable;
        uint32_t cursor;
    };
    // On the sizable window the left and right edges (10, 11) get 32644, top and bottom (12, 15)
    // 32645, corners 13 and 17 get 32642, 14 and 16 get 32643; the same edges on the
    // WS_BORDER-only window, and the caption, close, nowhere and client hits, all get 32512.
    const case_t cases[] = {
        {4, false, 32642}, {10, true, 32644},  {11, true, 32644},  {10, false, 32512}, {12, true, 32645},
        {15, true, 32645}, {15, false, 32512}, {13, true, 32642},  {17, true, 32642},  {17, false, 32512},
        {14, true, 32643}, {16, true, 32643},  {16, false, 32512}, {2, true, 32512},   {20, true, 32512},
        {0, true, 32512},  {1, true, 32512},
    };
    for (const case_t& c : cases) {
        const uint32_t under = c.sizable ? sizable : fixed;
        SetCursor(*process, 0);
        // The lparam's low word is the hit code, its high word 200h, the value of wm_mousemove.
        EXPECT_EQ(DefWindowProcA(*process, under, wm_setcursor, under, 0x02000000 | c.hit), 0u);
        EXPECT_EQ(GetCursor(*process), 0x100000 + c.cursor) << c.hit << " " << c.sizable;
    }
    // A client hit takes the window's own cursor; no window is an arrow.
    window(fixed).cursor = 0xC0C0;
    DefWindowProcA(*process, fixed, wm_setcursor, fixed, 1);
    EXPECT_EQ(GetCursor(*process), 0xC0C0u);
    // wparam 0x9999 names no window, so the arrow (32512) is set even with a client hit.
    DefWindowProcA(*process, fixed, wm_setcursor, 0x9999, 1);
    EXPECT_EQ(GetCursor(*process), 0x100000u + 32512);
}

TEST_F(DefaultProcedure, CursorOfAChildIsTheParentsWhenItTakesIt) {
    const uint32_t top = make_overlapped();
    const uint32_t child = make_window(ws_child | ws_visible, top, 5, 5, 20, 20, {0, 0, 20, 20});
    window(child).cursor = 0xC1C1;
    uint32_t parent_answer = 1;
    answer = [&](const std::vector<uint32_t>& v) -> std::optional<uint32_t> {
        if (v[0] == top && v[1] == wm_setcursor) return parent_answer;
        return std::nullopt;
    };
    SetCursor(*process, 0x42);
    // The parent answers 1, so the child's answer is 1 and the cursor is left as it was.
    EXPECT_EQ(call_from_guest([&] { return DefWindowProcA(*process, child, wm_setcursor, child, 1); }), 1u);
    EXPECT_EQ(GetCursor(*process), 0x42u);
    parent_answer = 0;
    // The parent answers 0, so the child sets its own cursor.
    EXPECT_EQ(call_from_guest([&] { return DefWindowProcA(*process, child, wm_setcursor, child, 1); }), 0u);
    EXPECT_EQ(GetCursor(*process), 0xC1C1u);
    // A top-level window does not ask the desktop.
    delivered.clear();
    call_from_guest([&] { return DefWindowProcA(*process, top, wm_setcursor, top, 1); });
    EXPECT_TRUE(delivered.empty());
}

// --- System commands and closing -----------------------------------------------------------------

TEST_F(DefaultProcedure, SystemCommandsByTheirHighTwelveBits) {
    const uint32_t h = make_overlapped();
    struct case_t {
        uint32_t command;
        std::vector<windows::guest_message_t> posted;
    };
    // The low four bits are ignored: SC_CLOSE | 3 posts the same WM_CLOSE as SC_CLOSE, and
    // SC_MINIMIZE | 0xF posts WM_SYSCOMMAND with SC_RESTORE.
    const std::vector<case_t> cases = {
        {sc_close | 3, {{h, wm_close, 0, 0}}},
        {sc_close, {{h, wm_close, 0, 0}}},
        {sc_minimize | 0xF, {{h, wm_syscommand, sc_restore, 0}}},
        {sc_restore, {}},
        {0xF000, {}}, // SC_SIZE
        {0xF010, {}}, // SC_MOVE
        {0xF090, {}}, // SC_MOUSEMENU: the menus track it
    };
    for (const case_t& c : cases) {
        thread->posted_messages.clear();
        EXPECT_EQ(DefWindowProcA(*process, h, wm_syscommand, c.command, 0x00500060), 0u);
        std::vector<windows::guest_message_t> got = posted();
        for (auto& m : got)
            m.time = 0, m.x = 0, m.y = 0;
        EXPECT_TRUE(got == c.posted) << std::hex << c.command << " posted " << got.size();
    }
    // A hidden window comes up maximized.
    const uint32_t hidden = make_overlapped(false);
    // h is shown; this one is made without WS_VISIBLE to see that maximizing also shows it.
    EXPECT_EQ(DefWindowProcA(*process, hidden, wm_syscommand, sc_maximize, 0), 0u);
    EXPECT_NE(window(hidden).style() & ws_maximize, 0u);
    EXPECT_NE(window(hidden).style() & ws_visible, 0u);
}

TEST_F(DefaultProcedure, CloseDestroys) {
    const uint32_t h = make_overlapped();
    call_from_guest([&] { return DefWindowProcA(*process, h, wm_close, 0, 0); });
    EXPECT_EQ(IsWindow(*process, h), 0u);
    EXPECT_NE(names().find("WM_DESTROY"), std::string::npos) << names();
}

// --- Caption buttons -----------------------------------------------------------------------------

TEST_F(DefaultProcedure, CloseButtonReleasedOutsideThenInside) {
    const uint32_t h = make_overlapped();
    windows::wnd_t& w = window(h);
    const uint32_t pressed = windows::frame_part::pressed;
    auto& close = w.frame_parts[windows::frame_part::close];
    // Client coordinates of window points: client origin (3, 22).
    const uint32_t on_close = point(185 - 3, 12 - 22), off_close = point(100 - 3, 80 - 22);
    call_from_guest([&] {
        // Hit 20 at screen (10 + 185, 20 + 12): capture goes to the window and the close part is
        // marked pressed.
        DefWindowProcA(*process, h, wm_nclbuttondown, 20, point(10 + 185, 20 + 12));
        EXPECT_EQ(thread->capture_window.handle, h);
        EXPECT_EQ(w.pressed_frame_part, windows::frame_part::close);
        EXPECT_TRUE(close.flags & pressed);
        // Off the button it pops up, back on it goes down again.
        DefWindowProcA(*process, h, wm_mousemove, 1, off_close);
        EXPECT_FALSE(close.flags & pressed);
        // Leaving while already off repaints nothing; only changes of the pressed state send
        // WM_NCPAINT.
        DefWindowProcA(*process, h, wm_mousemove, 1, off_close);
        DefWindowProcA(*process, h, wm_mousemove, 1, on_close);
        EXPECT_TRUE(close.flags & pressed);
        DefWindowProcA(*process, h, wm_mousemove, 1, off_close);
        // Released outside: nothing posted, the capture gone.
        DefWindowProcA(*process, h, wm_lbuttonup, 0, off_close);
        EXPECT_FALSE(thread->capture_window);
        EXPECT_EQ(w.pressed_frame_part, 0u);
        EXPECT_TRUE(posted().empty());
        return 0u;
    });
    // Four repaints: press, off, back on, off again; then the capture is released.
    EXPECT_EQ(sent(), "WM_NCPAINT WM_NCPAINT WM_NCPAINT WM_NCPAINT WM_CAPTURECHANGED");

    delivered.clear();
    call_from_guest([&] {
        DefWindowProcA(*process, h, wm_nclbuttondown, 20, point(10 + 185, 20 + 12));
        DefWindowProcA(*process, h, wm_lbuttonup, 0, on_close);
        return 0u;
    });
    // Released inside: the button pops up and SC_CLOSE is posted with the
    // release's point.
    EXPECT_EQ(sent(), "WM_NCPAINT WM_CAPTURECHANGED WM_NCPAINT");
    EXPECT_FALSE(close.flags & pressed);
    const std::vector<windows::guest_message_t> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].message, wm_syscommand);
    EXPECT_EQ(p[0].wparam, sc_close);
    EXPECT_EQ(p[0].lparam, on_close);
}

TEST_F(DefaultProcedure, EachButtonPostsItsCommand) {
    const uint32_t h = make_overlapped();
    struct case_t {
        uint32_t hit;
        int32_t e, f;
        std::optional<uint32_t> command;
    };
    const case_t cases[] = {
        {20, 185, 12, sc_close},   {9, 170, 12, sc_maximize},
        {8, 150, 12, sc_minimize}, {2, 60, 12, std::nullopt}, // the caption only marks itself
        {3, 8, 8, std::nullopt},                              // the system-menu icon selects no part
    };
    for (const case_t& c : cases) {
        thread->posted_messages.clear();
        // The release point is in client coordinates, the press point on the screen.
        const uint32_t release = point(c.e - 3, c.f - 22);
        call_from_guest([&] {
            DefWindowProcA(*process, h, wm_nclbuttondown, c.hit, point(10 + c.e, 20 + c.f));
            DefWindowProcA(*process, h, wm_lbuttonup, 0, release);
            return 0u;
        });
        const std::vector<windows::guest_message_t> p = posted();
        if (c.command) {
            ASSERT_EQ(p.size(), 1u) << c.hit;
            EXPECT_EQ(p[0].wparam, *c.command);
        } else {
            EXPECT_TRUE(p.empty()) << c.hit;
        }
        EXPECT_EQ(window(h).pressed_frame_part, 0u);
        for (const auto& part : window(h).frame_parts)
            EXPECT_EQ(part.flags & windows::frame_part::pressed, 0u);
    }
}

TEST_F(DefaultProcedure, MouseMoveWithoutAPressedPartDropsTheHotMenuItem) {
    const uint32_t h = make_overlapped();
    // Moving the mouse with no part pressed resets hot_menu_item to -1 and repaints the frame
    // once; the second move finds it already -1 and sends nothing.
    window(h).hot_menu_item = 2;
    call_from_guest([&] { return DefWindowProcA(*process, h, wm_mousemove, 0, point(5, 5)); });
    EXPECT_EQ(window(h).hot_menu_item, -1);
    EXPECT_EQ(sent(), "WM_NCPAINT");
    delivered.clear();
    call_from_guest([&] { return DefWindowProcA(*process, h, wm_mousemove, 0, point(5, 5)); });
    EXPECT_EQ(names(), "");
}

// --- Keyboard cues -------------------------------------------------------------------------------

TEST_F(DefaultProcedure, AltAloneSetsTheKeyboardCuesThroughTheTopLevelWindow) {
    const uint32_t top = make_overlapped();
    const uint32_t child = make_window(ws_child | ws_visible, top, 5, 5, 50, 50, {0, 0, 50, 50});
    const uint32_t grandchild = make_window(ws_child | ws_visible, child, 5, 5, 20, 20, {0, 0, 20, 20});
    const uint32_t sibling = make_window(ws_child | ws_visible, top, 80, 5, 20, 20, {0, 0, 20, 20});
    machine->last_input_mouse = 1;
    // 0x12 is VK_MENU, Alt; 0xA4 and 0xA5 below are the left and right Alt keys.
    call_from_guest([&] { return DefWindowProcA(*process, grandchild, wm_syskeydown, 0x12, 0x20380001); });
    // To the window itself, up to the top-level window, then down: UIS_SET
    // of both cues.
    const std::vector<user_test::delivered_t> expected = {
        {thread->thread_id, grandchild, "WM_CHANGEUISTATE", 0x30003, 0, 1},
        {thread->thread_id, child, "WM_CHANGEUISTATE", 0x30003, 0, 2},
        {thread->thread_id, top, "WM_CHANGEUISTATE", 0x30003, 0, 3},
        {thread->thread_id, top, "WM_UPDATEUISTATE", 0x30003, 0, 4},
        {thread->thread_id, sibling, "WM_UPDATEUISTATE", 0x30001, 0, 5},
        {thread->thread_id, child, "WM_UPDATEUISTATE", 0x30001, 0, 5},
        {thread->thread_id, grandchild, "WM_UPDATEUISTATE", 0x30001, 0, 6},
    };
    expect_delivered(expected);
    for (uint32_t h : {top, child, grandchild, sibling})
        EXPECT_EQ(window(h).ui_state, 3u);

    // Again: nothing changes, so nothing goes down.
    delivered.clear();
    // The states are already 3, so top sends only its own change and update and nothing goes down
    // to the children.
    call_from_guest([&] { return DefWindowProcA(*process, top, wm_syskeydown, 0xA4, 0); });
    EXPECT_EQ(names(), "WM_CHANGEUISTATE WM_UPDATEUISTATE");
    // After typing the cues are cleared.
    machine->last_input_mouse = 0;
    delivered.clear();
    call_from_guest([&] { return DefWindowProcA(*process, top, wm_syskeydown, 0xA5, 0); });
    for (uint32_t h : {top, child, grandchild, sibling})
        EXPECT_EQ(window(h).ui_state, 0u);
    // Any other key has no default action.
    delivered.clear();
    call_from_guest([&] { return DefWindowProcA(*process, top, wm_syskeydown, 0x73, 0); });
    EXPECT_EQ(names(), "");
}

// A guest can link children in a cycle of parents; passing a message up
// along it would nest sends without end.
TEST_F(DefaultProcedure, ParentCycleEndsTheMessagesPassedUp) {
    const uint32_t top = make_overlapped();
    const uint32_t b = make_window(ws_child | ws_visible, top, 5, 5, 50, 50, {0, 0, 50, 50});
    const uint32_t a = make_window(ws_child | ws_visible, b, 5, 5, 20, 20, {0, 0, 20, 20});
    // b's owner is a, a child of b, so walking up from a loops back through b to a; none of the
    // three messages below reaches any window's procedure.
    window(b).owner_handle = a;
    call_from_guest([&] {
        // 0x127 with the same wparam as the Alt test's WM_CHANGEUISTATE.
        EXPECT_EQ(DefWindowProcA(*process, a, 0x127, 0x30003, 0), 0u);
        EXPECT_EQ(DefWindowProcA(*process, a, wm_mouseactivate, top, 0x02010001), 1u);
        EXPECT_EQ(DefWindowProcA(*process, a, wm_setcursor, a, 1), 0u);
        return 0u;
    });
    EXPECT_EQ(names(), "");
}

// --- Placement messages --------------------------------------------------------------------------

TEST_F(DefaultProcedure, WindowPosChangedSendsMoveAndSize) {
    const uint32_t h = make_overlapped();
    struct case_t {
        uint32_t flags;
        std::string names;
    };
    // Flag 1 leaves out WM_SIZE and flag 2 leaves out WM_MOVE; with both, nothing is sent.
    const case_t cases[] = {{0, "WM_MOVE WM_SIZE"}, {2, "WM_SIZE"}, {1, "WM_MOVE"}, {3, ""}};
    for (const case_t& c : cases) {
        // Fields in order: window, insert-after, x, y, width, height, flags.
        const uint32_t pos[7] = {h, 0, uint32_t(-5), 40, 300, 200, c.flags};
        cpu().write_linear(scratch, pos, sizeof pos);
        delivered.clear();
        call_from_guest([&] { return DefWindowProcW(*process, h, wm_windowposchanged, 0, scratch); });
        EXPECT_EQ(names(), c.names) << c.flags;
        for (const auto& m : delivered) {
            // x = -5 and y = 40 give FFFBh and 28h; 300 x 200 gives 12Ch and C8h.
            if (m.name == "WM_MOVE") EXPECT_EQ(m.lparam, 0x0028FFFBu);
            if (m.name == "WM_SIZE") EXPECT_EQ(m.lparam, 0x00C8012Cu);
        }
    }
}

TEST_F(DefaultProcedure, SetRedrawShowsAndHides) {
    const uint32_t h = make_overlapped();
    // wparam 0 clears WS_VISIBLE and answers 0.
    EXPECT_EQ(DefWindowProcA(*process, h, wm_setredraw, 0, 0), 0u);
    EXPECT_EQ(window(h).style() & ws_visible, 0u);
    // The update region is emptied first so the check below sees only what turning redraw on adds:
    // the whole 194 x 125 client area.
    window(h).update_region.set_empty();
    EXPECT_EQ(DefWindowProcA(*process, h, wm_setredraw, 1, 0), 0u);
    EXPECT_NE(window(h).style() & ws_visible, 0u);
    EXPECT_PIXELS(update_of(h), paint_test::box(0, 0, 194, 125));
}

} // namespace
