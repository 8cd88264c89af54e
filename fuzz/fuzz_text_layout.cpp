// Line layout of arbitrary text: the first bytes choose the width, the flags
// and the font (one of the built-in rows or a font of chosen advances, some
// of them 0 or negative), the rest is UTF-16 text. Every layout must end,
// and its lines must be in order, each starting after the last one's end,
// inside the text, and (unless DT_SINGLELINE) cover it to its last unit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/text_layout.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int32_t width = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                  uint32_t(data[3]) << 24);
    const uint32_t flags = uint32_t(data[4]) | uint32_t(data[5]) << 8;
    const uint8_t font_choice = data[6];
    const uint8_t advance_seed = data[7];
    data += 8;
    size -= 8;

    // A small font of its own: advances from the seed for a handful of
    // units (0 and negative ones included), the rest on the default glyph.
    static std::vector<uint16_t> index(65536, 0);
    std::vector<windows::raster_glyph_t> glyphs;
    const char16_t own[] = {u'a', u' ', u'&', u'.', u'\r', u'\n', 0xA0, 0x1F};
    for (char16_t c : own) index[c] = 0;
    for (size_t k = 0; k < sizeof(own) / sizeof(own[0]); ++k) {
        const int32_t advance = int32_t((advance_seed >> (k % 4)) & 15) - 2;
        glyphs.push_back({own[k], advance, 0, 0, 0, 0, 0});
        index[own[k]] = uint16_t(glyphs.size());
    }

    windows::glyph_lookup_t font{index.data(), glyphs.data(), 0x1F};
    if (font_choice < windows::raster_font_rows) {
        const windows::raster_font_row_t& row = windows::raster_font_table[font_choice];
        font = {windows::raster_glyph_index(row), row.glyphs, row.header->default_char};
    }

    std::u16string_view text(reinterpret_cast<const char16_t*>(data), size / 2);
    std::u16string copy(text); // aligned
    std::vector<windows::text_line_t> lines;
    windows::layout_text(copy, lines, width, flags, font);

    if (copy.empty()) {
        check(lines.empty());
        return 0;
    }
    check(!lines.empty());
    uint32_t next = 0;
    for (const windows::text_line_t& line : lines) {
        check(line.first >= 0 && uint32_t(line.first) == next);
        check(line.last >= uint32_t(line.first) && line.last < copy.size());
        check(line.ellipsis <= 1);
        next = line.last + 1;
    }
    if (flags & windows::dt_singleline)
        check(lines.size() == 1);
    else
        check(next == copy.size());
    return 0;
}
