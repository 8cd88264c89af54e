// What the built-in controls share, on the control rig: the non-client size
// of a control's frame, the paint frame with nothing to paint, strings
// passed to guest code, the data object made on WM_NCCREATE, a procedure
// given another class's window, and the WM_CTLCOLOR fallback. Expected
// values are worked by hand: 3 pixels of dialog frame, 2 of border, 16 of
// scroll bar, 1 of sunken ring.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/ctl_rig.h"
#include "windows/core/guest_strings.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/guest_rect.h"
#include "windows/user/user_ui_api.h"

namespace {

using namespace control_test;

constexpr uint32_t ss_sunken = 0x1000;
constexpr uint32_t stm_seticon = 0x170;
constexpr uint32_t stm_geticon = 0x171;
constexpr uint32_t pbm_getrange = 0x407;
constexpr uint32_t pbm_setpos = 0x402;
constexpr uint32_t pbm_getpos = 0x408;

class ControlFramework : public control_rig_t {};

TEST_F(ControlFramework, NcCalcSizeTakesTheFrameByStyle) {
    struct case_t {
        uint32_t style;
        rect_t expected;
    };
    const case_t cases[] = {
        {0, {10, 20, 110, 120}},
        {ws_border, {12, 22, 108, 118}},
        // WS_BORDER and WS_VSCROLL: 2 on every side and 16 more on the right.
        {ws_border | ws_vscroll, {12, 22, 92, 118}},
        {ws_hscroll, {10, 20, 110, 104}},
        {ws_dlgframe, {13, 23, 107, 117}},
        // WS_CAPTION is both WS_BORDER and WS_DLGFRAME: 5 on every side.
        {ws_caption, {15, 25, 105, 115}},
        // The static control's sunken ring without a border: 1 more.
        {ss_sunken, {11, 21, 109, 119}},
        {ss_sunken | ws_border, {12, 22, 108, 118}},
    };
    for (const case_t& c : cases) {
        const uint32_t h = control(static_control, c.style, 0, 0, 100, 100, 1);
        windows::write_guest_rect(cpu(), scratch, {10, 20, 110, 120});
        EXPECT_EQ(send(h, wm_nccalcsize, 0, scratch), 0u);
        EXPECT_EQ(windows::read_guest_rect(cpu(), scratch), c.expected) << std::hex << c.style;
    }
}

TEST_F(ControlFramework, NcCalcSizeWrapsAtTheEndsOfTheRange) {
    const uint32_t h = control(static_control, ws_caption | ws_vscroll, 0, 0, 100, 100, 1);
    windows::write_guest_rect(cpu(), scratch, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
    EXPECT_EQ(send(h, wm_nccalcsize, 0, scratch), 0u);
    EXPECT_EQ(windows::read_guest_rect(cpu(), scratch),
              (rect_t{INT32_MIN + 4, INT32_MIN + 4, INT32_MAX - 20, INT32_MAX - 4}));
}

TEST_F(ControlFramework, NcCalcSizeWithTheOtherFormStopsTheMachine) {
    const uint32_t h = control(static_control, ws_border, 0, 0, 100, 100, 1);
    EXPECT_ANY_THROW(__StaticWndProc(*process, h, wm_nccalcsize, 1, scratch));
    EXPECT_EQ(fatal_text(), "WM_NCCALCSIZE called with wparam != 0");
}

TEST_F(ControlFramework, HandleThatNamesNoWindowGoesToTheDefaultProcedure) {
    // DefWindowProcA answers 0 for a handle that names no window, where the
    // static control would answer DLGC_STATIC and the bar its range.
    EXPECT_EQ(__StaticWndProc(*process, 0x1234, wm_getdlgcode, 0, 0), 0u);
    EXPECT_EQ(__ProgressWndProc(*process, 0x1234, pbm_getrange, 0, 0), 0u);
    EXPECT_EQ(__ButtonWndProc(*process, 0x1234, wm_getdlgcode, 0, 0), 0u);
    EXPECT_EQ(__AnimateWndProc(*process, 0x1234, wm_nccreate, 0, 0), 0u);
}

TEST_F(ControlFramework, NothingIsDrawnWithAnEmptyClipRegion) {
    // A hidden control has no visible region: the paint ends without
    // drawing, and the guest stack is as it was.
    const uint32_t h = control(progress, 0, 10, 10, 104, 16, 1);
    clear_screen(0x123456);
    const uint32_t esp = cpu().regs[4];
    EXPECT_EQ(send(h, wm_paint, 0, 0), 0u);
    EXPECT_EQ(cpu().regs[4], esp);
    EXPECT_EQ(count_of("WM_PAINT", h), 1u);
    for (int32_t y = 10; y < 26; ++y)
        for (int32_t x = 10; x < 114; ++x)
            ASSERT_EQ(pixel(x, y), 0x123456u) << x << "," << y;
    // Shown, the same message paints.
    window(h).set_long(windows::window_long::style, window(h).style() | ws_visible);
    window(h).invalidate_visible_region(true);
    repaint(h);
    EXPECT_EQ(pixel(10, 10), shadow);
}

TEST_F(ControlFramework, GuestStringsAndResourceNumbers) {
    struct case_t {
        const char16_t* text;
        bool as_number;
        uint32_t size;
        uint32_t number;
    };
    const case_t cases[] = {
        {u"#65", true, 0, 65},
        // The last character is no digit, too long, a plain word, no flag.
        {u"#12a", true, 5, 0},
        {u"#1234567", true, 9, 0},
        {u"Hello", true, 6, 0},
        {u"#65", false, 4, 0},
    };
    for (const case_t& c : cases) {
        const uint32_t esp = cpu().regs[4];
        {
            windows::guest_stack_temp_t block = windows::push_guest_string(*process, c.text, c.as_number);
            const std::u16string text(c.text);
            EXPECT_EQ(block.size, c.size) << std::string(text.begin(), text.end());
            if (c.size == 0) {
                EXPECT_EQ(block.address, c.number);
                EXPECT_EQ(cpu().regs[4], esp);
            } else {
                EXPECT_LE(cpu().regs[4], esp - c.size);
                for (size_t i = 0; i <= text.size(); ++i)
                    EXPECT_EQ(cpu().read_linear8(block.address + uint32_t(i)),
                              i < text.size() ? uint8_t(text[i]) : 0u);
            }
        }
        EXPECT_EQ(cpu().regs[4], esp);
    }
}

TEST_F(ControlFramework, WmNcCreateReplacesTheDataObject) {
    const uint32_t h = control(static_control, 0, 0, 0, 50, 20, 1);
    EXPECT_EQ(send(h, stm_seticon, 0x1234, 0), 0u);
    EXPECT_EQ(send(h, stm_geticon, 0, 0), 0x1234u);
    // A second WM_NCCREATE (a subclass that passes it on late) makes a new
    // object; the old one goes.
    EXPECT_EQ(send(h, wm_nccreate, 0, createstruct), 1u);
    EXPECT_EQ(send(h, stm_geticon, 0, 0), 0u);
}

// A procedure given a window whose data is another class's, or none, passes
// the message to DefWindowProcA and leaves the data alone.
TEST_F(ControlFramework, ForeignWindowsGoToTheDefaultProcedure) {
    const uint32_t bar = control(progress, 0, 0, 0, 104, 16, 1);
    EXPECT_EQ(send(bar, pbm_setpos, 40, 0), 0u);
    // STM_SETICON would write an icon reference over the bar's fields.
    EXPECT_EQ(call_from_guest([&] { return __StaticWndProc(*process, bar, stm_seticon, 0x7777, 0); }), 0u);
    EXPECT_EQ(call_from_guest([&] { return __StaticWndProc(*process, bar, stm_geticon, 0, 0); }), 0u);
    EXPECT_EQ(call_from_guest([&] { return __StaticWndProc(*process, bar, wm_getdlgcode, 0, 0); }), 0u);
    EXPECT_EQ(send(bar, pbm_getpos, 0, 0), 40u);
    EXPECT_EQ(send(bar, pbm_getrange, 0, 0), 100u);

    const uint32_t label = control(static_control, 0, 0, 40, 50, 20, 2);
    EXPECT_EQ(send(label, stm_seticon, 0x5555, 0), 0u);
    EXPECT_EQ(call_from_guest([&] { return __ProgressWndProc(*process, label, pbm_setpos, 90, 0); }), 0u);
    EXPECT_EQ(call_from_guest([&] { return __AnimateWndProc(*process, label, wm_paint, 0, 0); }), 0u);
    EXPECT_EQ(send(label, stm_geticon, 0, 0), 0x5555u);

    // A window whose WM_NCCREATE never reached the procedure.
    const uint32_t bare = control(static_control, 0, 0, 80, 50, 20, 3, 8, false);
    EXPECT_EQ(send(bare, wm_getdlgcode, 0, 0), 0u);
    EXPECT_EQ(send(bare, stm_seticon, 0x1111, 0), 0u);
    EXPECT_EQ(send(bare, stm_geticon, 0, 0), 0u);
    const uint32_t bare_bar = control(progress, ws_visible, 0, 120, 104, 16, 4, 8, false);
    EXPECT_EQ(send(bare_bar, pbm_getrange, 1, 0), 0u);
    send(bare_bar, wm_paint, 0, 0);
}

TEST_F(ControlFramework, ColourAnswerThatIsNoBrushFallsBackToTheDefault) {
    // The parent answers WM_CTLCOLORSTATIC with a value that is no brush,
    // then with a brush of its own.
    uint32_t answer = 0x4321;
    parent_answer = [&](const std::vector<uint32_t>& v) -> std::optional<uint32_t> {
        if (v[1] == 0x138) return answer;
        return std::nullopt;
    };
    const uint32_t h = control(static_control, ws_visible, 20, 20, 60, 20, 1);
    clear_screen(0x123456);
    repaint(h);
    EXPECT_EQ(pixel(79, 39), light_grey);
    answer = CreateSolidBrush(*process, 0x00336699);
    repaint(h);
    EXPECT_EQ(pixel(79, 39), 0x996633u);
}

} // namespace
