// font_t::text_width as the built-in controls use it: the System font's
// advances (A 7 pixels; a character without a glyph measures as the default
// character U+00AC, 7 pixels too, worked out from the font's table), summed
// up to the end of the text or its first 0 unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "windows/core/handles.h"
#include "windows/gdi/raster_fonts.h"

namespace {

TEST(GdiTextWidth, MissingGlyphsAndZeroUnits) {
    windows::handle_table_t table;
    const windows::font_t system(&table, u"", 0, 400, 0, 0, 0);
    ASSERT_EQ(system.metrics.tmDefaultChar, 0xAC);
    const int32_t a = system.char_width(u'A');
    const int32_t fallback = system.char_width(0xAC);
    ASSERT_EQ(a, 7);
    struct case_t {
        std::u16string_view text;
        int64_t width;
    };
    const case_t cases[] = {
        {u"", 0},
        {u"A", a},
        // Three characters without glyphs: three default characters.
        {u"\x4E00\x4E01\x4E02", 3 * fallback},
        // A 0 unit ends the measurement, whatever follows it.
        {std::u16string_view(u"AA\0AAAA", 7), 2 * a},
        {std::u16string_view(u"\0A", 2), 0},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(system.text_width(c.text), c.width) << c.text.size();
}

} // namespace
