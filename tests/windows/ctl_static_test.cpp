// The "Static" procedure on the control rig: text alignment, frames and
// filled rectangles, the sunken ring, the icon messages, SS_NOTIFY and the
// hit test. The images loaded from resources are driven by the guest
// program ctl_buttons.c. Expected values are worked by hand.
#include <gtest/gtest.h>

#include "tests/windows/ctl_rig.h"
#include "windows/user/user_api.h"

namespace {

using namespace control_test;

// Tests the "Static" window procedure through the control rig. Each test creates static controls
// with chosen style bits, paints them or sends them messages from the guest side, and then checks
// screen pixels, return values, counted messages or the command pairs the rig records. The
// fixture's two helpers scan painted text for black columns and make a painted, labelled control.
constexpr uint32_t ss_left = 0;
constexpr uint32_t ss_center = 1;
constexpr uint32_t ss_blackrect = 4;
constexpr uint32_t ss_grayrect = 5;
constexpr uint32_t ss_whiterect = 6;
constexpr uint32_t ss_blackframe = 7;
constexpr uint32_t ss_grayframe = 8;
constexpr uint32_t ss_whiteframe = 9;
constexpr uint32_t ss_etchedframe = 0x12;
constexpr uint32_t ss_notify = 0x100;
constexpr uint32_t ss_rightjust = 0x400;
constexpr uint32_t ss_sunken = 0x1000;
constexpr uint32_t stm_seticon = 0x170;
constexpr uint32_t stm_geticon = 0x171;

class Static : public control_rig_t {
protected:
    // Columns of the control's client area that hold text-coloured pixels.
    std::vector<int32_t> text_columns(int32_t left, int32_t top, int32_t width, int32_t height) {
        std::vector<int32_t> out;
        for (int32_t x = left; x < left + width; ++x)
            for (int32_t y = top; y < top + height; ++y)
                if (pixel(x, y) == black) {
                    out.push_back(x);
                    // Stopping at the first black pixel lists each column once, in increasing x,
                    // so front() and back() are the text's leftmost and rightmost columns; a
                    // control with no black pixels gives an empty vector.
                    break;
                }
        return out;
    }
    uint32_t label(uint32_t style, int32_t x, int32_t y, const char16_t* title) {
        const uint32_t h = control(static_control, style | ws_visible, x, y, 100, 20, 1);
        // The title is set straight on the rig's window record rather than through a message, so
        // the control is repainted here to draw it.
        window(h).title = title;
        repaint(h);
        return h;
    }
};

TEST_F(Static, TextAlignment) {
    label(ss_left, 0, 0, u"WW");
    label(ss_center, 0, 30, u"WW");
    // SS_RIGHTJUST wins over the type.
    label(ss_center | ss_rightjust, 0, 60, u"WW");
    const std::vector<int32_t> left = text_columns(0, 0, 100, 20);
    const std::vector<int32_t> centre = text_columns(0, 30, 100, 20);
    const std::vector<int32_t> right = text_columns(0, 60, 100, 20);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(centre.empty());
    ASSERT_FALSE(right.empty());
    // Two W glyphs in a 100-wide box: left text ends before x 40, centred text lies inside 20..80,
    // and right-justified text starts past 60.
    EXPECT_LT(left.back(), 40);
    EXPECT_GT(centre.front(), 20);
    EXPECT_LT(centre.back(), 80);
    EXPECT_GT(right.front(), 60);
    // The background is the parent's default LTGRAY_BRUSH.
    EXPECT_EQ(pixel(99, 19), light_grey);
}

TEST_F(Static, FramesAndRectangles) {
    struct case_t {
        uint32_t type;
        uint32_t corner, opposite, inside;
    };
    // For a 30 x 20 control at (10, 10), corner is (10, 10) and opposite is (10 + 30 - 1, 10 + 20
    // - 1) = (39, 29). An inside value of 0x123456 means the frame leaves the cleared screen
    // showing in its middle. The etched frame pairs a shadow outer corner with a white opposite
    // one.
    const case_t cases[] = {
        {ss_blackframe, black, black, 0x123456}, {ss_grayframe, shadow, shadow, 0x123456},
        {ss_whiteframe, white, white, 0x123456}, {ss_etchedframe, shadow, white, 0x123456},
        {ss_blackrect, black, black, black},     {ss_grayrect, shadow, shadow, shadow},
        {ss_whiterect, white, white, white},
    };
    for (const case_t& c : cases) {
        clear_screen(0x123456);
        const uint32_t h = control(static_control, c.type | ws_visible, 10, 10, 30, 20, 1);
        repaint(h);
        EXPECT_EQ(pixel(10, 10), c.corner) << c.type;
        EXPECT_EQ(pixel(39, 29), c.opposite) << c.type;
        EXPECT_EQ(pixel(20, 20), c.inside) << c.type;
        if (c.type == ss_etchedframe) {
            // The inner ring: white over shadow.
            EXPECT_EQ(pixel(11, 11), white);
            EXPECT_EQ(pixel(38, 28), shadow);
        }
        // All the cases use the same rectangle, so each control is destroyed before the next case
        // clears and paints.
        call_from_guest([&] { return DestroyWindow(*process, h); });
    }
}

TEST_F(Static, SunkenRingWithoutBorder) {
    const uint32_t h = control(static_control, ss_sunken | ws_visible, 10, 10, 40, 20, 1);
    // The client rectangle is inset by 1, so WM_NCPAINT with wParam 1 draws only the one-pixel
    // band. Shadow appears at (10, 10), white at (49, 29), and (11, 11) keeps the cleared colour.
    window(h).client = {1, 1, 39, 19};
    clear_screen(0x123456);
    EXPECT_EQ(call_from_guest([&] { return SendMessageA(*process, h, wm_ncpaint, 1, 0); }), 0u);
    EXPECT_EQ(pixel(10, 10), shadow);
    EXPECT_EQ(pixel(49, 29), white);
    EXPECT_EQ(pixel(11, 11), 0x123456u);
}

TEST_F(Static, IconMessagesDoNotRepaint) {
    const uint32_t h = control(static_control, 3 | ws_visible, 10, 10, 32, 32, 1);
    EXPECT_EQ(send(h, stm_geticon, 0, 0), 0u);
    EXPECT_EQ(send(h, stm_seticon, 0x2468, 0), 0u);
    // STM_SETICON answers the handle it replaces: 0 the first time, then 0x2468.
    EXPECT_EQ(send(h, stm_seticon, 0x1357, 0), 0x2468u);
    EXPECT_EQ(send(h, stm_geticon, 0, 0), 0x1357u);
    EXPECT_EQ(count_of("WM_PAINT", h), 0u);
    // A handle that names no icon draws nothing over the background.
    repaint(h);
    EXPECT_EQ(pixel(20, 20), light_grey);
    // 0x100 is DLGC_STATIC.
    EXPECT_EQ(send(h, wm_getdlgcode, 0, 0), 0x100u);
}

TEST_F(Static, ClicksNotifyOnlyWithSsNotify) {
    const uint32_t quiet = control(static_control, ss_left | ws_visible, 0, 0, 50, 20, 11);
    const uint32_t notify = control(static_control, ss_left | ss_notify | ws_visible, 0, 30, 50, 20, 12);
    // The quiet control lacks SS_NOTIFY, so its click records nothing; the notifying one has ID
    // 12.
    send(quiet, wm_lbuttondown, 1, point(5, 5));
    EXPECT_TRUE(commands().empty());
    send(notify, wm_lbuttondown, 1, point(5, 5));
    // STN_CLICKED is 0, sent at once.
    EXPECT_EQ(commands(), (std::vector<std::pair<uint32_t, uint32_t>>{{12, 0}}));
}

TEST_F(Static, FramesAreTransparentToTheMouse) {
    for (uint32_t type : {ss_blackframe, ss_grayframe, ss_whiteframe, ss_etchedframe}) {
        const uint32_t h = control(static_control, type | ws_visible, 0, 0, 50, 20, 1);
        // 0xFFFFFFFF is HTTRANSPARENT (-1), letting clicks fall through to whatever lies beneath.
        EXPECT_EQ(send(h, wm_nchittest, 0, point(5, 5)), 0xFFFFFFFFu) << type;
    }
    // A text control is hit: HTCLIENT.
    const uint32_t text = control(static_control, ss_left | ws_visible, 0, 0, 50, 20, 1);
    EXPECT_EQ(send(text, wm_nchittest, 0, point(5, 5)), 1u);
}

} // namespace
