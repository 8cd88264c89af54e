// Line layout on a small font whose advances the test chooses: lowercase
// letters 10, 'W' 30, space and U+00A0 4, '.' 2, '&' 7, and the default
// glyph (1Fh, which CR and LF fall back to) 5. Expected lines worked by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/text_layout.h"

namespace {

using windows::dt_end_ellipsis;
using windows::dt_noprefix;
using windows::dt_singleline;
using windows::raster_glyph_t;
using windows::text_line_t;

class GdiTextLayout : public ::testing::Test {
protected:
    std::vector<uint16_t> index = std::vector<uint16_t>(65536, 0);
    std::vector<raster_glyph_t> glyphs;

    GdiTextLayout() {
        for (char16_t c = u'a'; c <= u'z'; ++c) add(c, 10);
        add(u'W', 30);
        add(u' ', 4);
        add(0xA0, 4);
        add(u'.', 2);
        add(u'&', 7);
        add(0x1F, 5);
    }
    void add(char16_t code, int32_t advance) {
        glyphs.push_back({code, advance, 0, 0, 0, 0, 0});
        index[code] = uint16_t(glyphs.size());
    }
    std::vector<text_line_t> lay(std::u16string_view text, int32_t width, uint32_t flags) {
        std::vector<text_line_t> lines{{9, 9, 9, 9}}; // emptied first
        windows::layout_text(text, lines, width, flags, {index.data(), glyphs.data(), 0x1F});
        return lines;
    }
};

TEST_F(GdiTextLayout, LinesWorkedByHand) {
    struct case_t {
        const char* name;
        std::u16string_view text;
        int32_t width;
        uint32_t flags;
        std::vector<text_line_t> lines;
    };
    const case_t cases[] = {
        {"empty text", u"", 100, 0, {}},
        // 'c' overflows (34 > 30): the line ends at the blank before it.
        {"wrap at a blank", u"ab cd", 30, 0, {{0, 2, 24, 0}, {3, 4, 20, 0}}},
        // The blank that overflows (38 > 35) and the one after it stay.
        {"blanks kept on the line", u"abc   de", 35, 0, {{0, 5, 42, 0}, {6, 7, 20, 0}}},
        {"U+00A0 overflowing ends the line", u"ab\u00A0cd", 22, 0, {{0, 2, 24, 0}, {3, 4, 20, 0}}},
        // No blank: the overflowing letter starts the next line.
        {"a word wider than the limit", u"abcde", 25, 0, {{0, 1, 20, 0}, {2, 3, 20, 0}, {4, 4, 10, 0}}},
        {"a first character wider than the limit", u"Wab", 20, 0, {{0, 0, 30, 0}, {1, 2, 20, 0}}},
        {"width 0 is no limit", u"ab cd ef", 0, 0, {{0, 7, 68, 0}}},
        // CR and LF measure with the default glyph (5 each).
        {"width 0 still breaks at CR LF", u"ab\r\ncd", 0, 0, {{0, 3, 30, 0}, {4, 5, 20, 0}}},
        {"CR LF", u"ab\r\ncd", 100, 0, {{0, 3, 30, 0}, {4, 5, 20, 0}}},
        {"lone LF", u"a\nb", 100, 0, {{0, 1, 15, 0}, {2, 2, 10, 0}}},
        {"CR at the end", u"ab\r", 100, 0, {{0, 2, 25, 0}}},
        {"blanks do not pass a line end", u"a \r\n b", 100, 0, {{0, 3, 24, 0}, {4, 5, 14, 0}}},
        // The first '&' is a prefix mark: one ampersand and the letter.
        {"&&x", u"&&x", 100, 0, {{0, 2, 17, 0}}},
        {"&&x without prefixes", u"&&x", 100, dt_noprefix, {{0, 2, 24, 0}}},
        {"&x", u"&x", 100, 0, {{0, 1, 10, 0}}},
        {"a final & is itself", u"ab&", 100, 0, {{0, 2, 27, 0}}},
        {"single line: CR LF are characters", u"ab\r\ncd", 0, dt_singleline, {{0, 5, 50, 0}}},
        {"single line cut at the limit", u"abcd", 25, dt_singleline, {{0, 1, 20, 0}}},
        // 20 + three dots (6) > 12: cut to one character, which stays.
        {"ellipsis keeps one character", u"abcd", 12, dt_singleline | dt_end_ellipsis, {{0, 0, 16, 1}}},
        {"ellipsis cut until the dots fit", u"abcdef", 40, dt_singleline | dt_end_ellipsis, {{0, 2, 36, 1}}},
        {"ellipsis lines go on without single line",
         u"abcdef",
         40,
         dt_end_ellipsis,
         {{0, 2, 36, 1}, {3, 5, 30, 0}}},
        {"ellipsis not needed", u"abc", 40, dt_end_ellipsis, {{0, 2, 30, 0}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<text_line_t> lines = lay(c.text, c.width, c.flags);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t k = 0; k < lines.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(lines[k].first, c.lines[k].first);
            EXPECT_EQ(lines[k].last, c.lines[k].last);
            EXPECT_EQ(lines[k].width, c.lines[k].width);
            EXPECT_EQ(lines[k].ellipsis, c.lines[k].ellipsis);
        }
    }
}

TEST_F(GdiTextLayout, BlanksAreTheSystemsNotTheLocales) {
    for (char16_t c : {u' ', u'\t', u'\n', u'\v', u'\f', u'\r', char16_t(0xA0)})
        EXPECT_TRUE(windows::is_layout_blank(c)) << int(c);
    // Wide blanks of other scripts are not blanks to the layout.
    for (char16_t c : {u'a', char16_t(0x85), char16_t(0x2003), char16_t(0x3000), char16_t(0x1F)})
        EXPECT_FALSE(windows::is_layout_blank(c)) << int(c);
}

// The same layout through a real font: MS Sans Serif wraps a sentence at its
// blanks and every line but the last ends on one.
TEST(GdiTextLayoutFont, BuiltInFontWrapsAtBlanks) {
    windows::handle_table_t table;
    windows::font_t font(&table, u"MS Sans Serif", 8, 400, 0, 0, 0);
    const std::u16string text = u"The quick brown fox jumps over the lazy dog";
    std::vector<text_line_t> lines;
    font.layout_text(text, lines, 60, 0);
    ASSERT_GT(lines.size(), 1u);
    uint32_t next = 0;
    for (const text_line_t& line : lines) {
        EXPECT_EQ(uint32_t(line.first), next);
        next = line.last + 1;
        if (&line != &lines.back()) EXPECT_EQ(text[line.last], u' ');
        EXPECT_EQ(int64_t(line.width),
                  font.text_width(std::u16string_view(text).substr(line.first, line.last - line.first + 1)));
    }
    EXPECT_EQ(next, text.size());
}

} // namespace
