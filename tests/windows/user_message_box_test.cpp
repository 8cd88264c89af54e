// The built-in message box's geometry, worked by hand from its rules: text
// block H = max(L x font height, 32), button row Bw = count x 81 + 16,
// client width max(Bw, widest line + 73), client height H + 62, the text at
// (62, 11 + H/2 - Ht/2), button i at (Cw/2 - Bw/2 + 11 + 81 i, H + 28).
// A type without an MB_ICON value has no icon: the text starts at the
// 11-pixel margin and the client width is max(Bw, widest line + 22).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "windows/core/handles.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/message_box.h"

namespace {

using windows::message_box_layout_t;

class MessageBoxLayout : public ::testing::Test {
protected:
    void SetUp() override {
        font.metrics.tmHeight = 16;
        // A run of one letter exactly `px` wide (the font's own advance).
        const int32_t advance = font.char_width(u'l');
        ASSERT_GT(advance, 0);
        unit = advance;
    }
    std::u16string run_of(int32_t px) const {
        EXPECT_EQ(px % unit, 0) << "advance " << unit;
        return std::u16string(size_t(px / unit), u'l');
    }
    windows::handle_table_t table;
    windows::font_t font{&table, u"MS Sans Serif", 8, 400, 0, 0, 0};
    int32_t unit = 1;
};

TEST_F(MessageBoxLayout, OneLineOneButton) {
    // MB_ICONEXCLAMATION and 100 px of text: Cw = max(97, 173) = 173; Ht
    // 16, H 32, the text at (62, 11 + 16 - 8) = (62, 19); the button at
    // 86 - 48 + 11 = 49, y 60; client 173 x 94, window 179 x 119 with a
    // 3-pixel frame.
    ASSERT_EQ(100 % unit, 0) << "no 100-pixel run in this font";
    const message_box_layout_t l = windows::layout_message_box(font, run_of(100), 0x30, false);
    EXPECT_TRUE(l.icon);
    EXPECT_EQ(l.client_width, 173);
    EXPECT_EQ(l.client_height, 94);
    EXPECT_EQ(l.text.x, 62);
    EXPECT_EQ(l.text.y, 19);
    EXPECT_EQ(l.text.width, 100);
    EXPECT_EQ(l.text.height, 16);
    ASSERT_EQ(l.buttons, 1u);
    EXPECT_EQ(l.button[0].x, 49);
    EXPECT_EQ(l.button[0].y, 60);
    EXPECT_EQ(l.button[0].width, 75);
    EXPECT_EQ(l.button[0].height, 23);
    EXPECT_EQ(l.client_width + 2 * l.frame, 179);
    EXPECT_EQ(l.client_height + 19 + 2 * l.frame, 119);
    EXPECT_EQ(windows::layout_message_box(font, run_of(100), 0, true).frame, 1);
}

TEST_F(MessageBoxLayout, IconOnlyWithAnIconValue) {
    // 100 px of text, one line. With an icon: the text at x 62, Cw =
    // max(Bw, 173). Without: x 11, Cw = max(Bw, 122); the rows stay where
    // the row and the 32-pixel block put them (text y 19, buttons y 60).
    ASSERT_EQ(100 % unit, 0) << "no 100-pixel run in this font";
    struct case_t {
        uint32_t type;
        bool icon;
        int32_t text_x, width, button_x;
    };
    const case_t cases[] = {
        {0x00, false, 11, 122, 24},  // MB_OK: 61 - 48 + 11
        {0x01, false, 11, 178, 11},  // MB_OKCANCEL: the row decides
        {0x30, true, 62, 173, 49},   // MB_ICONEXCLAMATION
        {0x10, true, 62, 173, 49},   // MB_ICONHAND
        {0x20, true, 62, 173, 49},   // MB_ICONQUESTION
        {0x40, true, 62, 173, 49},   // MB_ICONASTERISK
        {0x50, true, 62, 173, 49},   // no Windows value: the exclamation mark
        {0x300, false, 11, 122, 24}, // MB_DEFBUTTON4 bits alone are no icon
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.type);
        const message_box_layout_t l = windows::layout_message_box(font, run_of(100), c.type, false);
        EXPECT_EQ(l.icon, c.icon);
        EXPECT_EQ(l.text.x, c.text_x);
        EXPECT_EQ(l.text.y, 19);
        EXPECT_EQ(l.text.width, 100);
        EXPECT_EQ(l.client_width, c.width);
        EXPECT_EQ(l.client_height, 94);
        EXPECT_EQ(l.button[0].x, c.button_x);
        EXPECT_EQ(l.button[0].y, 60);
    }
}

TEST_F(MessageBoxLayout, ButtonRows) {
    // Narrow text: the row decides. Bw = 259 for three buttons, 178 for
    // two; the first button at Cw/2 - Bw/2 + 11 = 11 (259/2 = 129).
    struct case_t {
        uint32_t type;
        uint32_t count;
        int32_t width;
        int32_t xs[3];
    };
    const case_t cases[] = {
        {0, 1, 97, {11}},      {1, 2, 178, {11, 92}}, {2, 3, 259, {11, 92, 173}}, {3, 3, 259, {11, 92, 173}},
        {4, 2, 178, {11, 92}}, {5, 2, 178, {11, 92}}, {6, 3, 259, {11, 92, 173}}, {7, 1, 97, {11}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.type);
        const message_box_layout_t l = windows::layout_message_box(font, u"", c.type | 0x300, false);
        ASSERT_EQ(l.buttons, c.count);
        EXPECT_EQ(l.client_width, c.width);
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(l.button[i].x, c.xs[i]) << i;
    }
}

TEST_F(MessageBoxLayout, LinesWrappingPrefixesAndTallText) {
    const std::u16string a = run_of(40 - 40 % unit);
    // CR LF makes two lines: Ht 32 = H, the text at y 11.
    message_box_layout_t l = windows::layout_message_box(font, a + u"\r\n" + a, 0, false);
    EXPECT_EQ(l.text.height, 32);
    EXPECT_EQ(l.text.y, 11);
    EXPECT_EQ(l.client_height, 94);
    // Three lines: H = 48, the buttons at y 76.
    l = windows::layout_message_box(font, a + u"\r\n" + a + u"\n" + a, 0, false);
    EXPECT_EQ(l.text.height, 48);
    EXPECT_EQ(l.button[0].y, 76);
    EXPECT_EQ(l.client_height, 110);
    // Words wider than 520 together wrap: no line is wider than 520.
    std::u16string words;
    for (int i = 0; i < 40; ++i)
        words += u"word ";
    l = windows::layout_message_box(font, words, 0, false);
    EXPECT_LE(l.text.width, 520);
    EXPECT_GT(l.text.height, 16);
    // An '&' is a prefix mark to the measure: "&l" measures as "l".
    EXPECT_EQ(windows::layout_message_box(font, u"&" + a, 0, false).text.width,
              windows::layout_message_box(font, a, 0, false).text.width);
    // Nothing holds a tall box on the screen: 100 lines give H = 1600.
    std::u16string tall;
    for (int i = 0; i < 100; ++i)
        tall += u"x\n";
    EXPECT_EQ(windows::layout_message_box(font, tall, 0, false).client_height, 1662);
}

} // namespace
