// Glyph records of the built-in raster fonts and the line layout that
// DrawText, the edit control and the other built-in controls share.
//
// A glyph block is a 28-byte header followed by 28-byte glyph entries; an
// index of 65,536 16-bit numbers gives each UTF-16 code unit its entry (1 is
// the first entry after the header, 0 means none). A code unit without an
// entry is drawn and measured with the font's default glyph.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace windows {

struct raster_font_header_t {
    uint32_t magic;            // 999999 in every font
    int16_t height;            // cell height in pixels
    int16_t average_width;
    int16_t descent;
    int16_t ascent;
    int16_t external_leading;
    int16_t internal_leading;
    uint16_t weight;
    uint16_t style;            // bit 0 italic, 1 underline, 2 strikeout
    uint16_t break_char;
    uint16_t default_char;     // its low byte names the stand-in glyph
    uint32_t reserved;
};
static_assert(sizeof(raster_font_header_t) == 28);

// One glyph. The bitmap is bitmap_height rows of ceil(bitmap_width / 8) bytes
// at bits_offset in the font's glyph bits, top row on the top of the text
// line, most significant bit leftmost, 1 = ink; a width or height of 0 or
// less means no bitmap.
struct raster_glyph_t {
    uint32_t code;
    int32_t advance;
    int32_t bitmap_width;
    int32_t bitmap_height;
    int32_t x_offset;
    int32_t descent;
    int32_t bits_offset;
};
static_assert(sizeof(raster_glyph_t) == 28);

// Finds the glyph of a code unit: `index` (65,536 entries) numbers entries of
// `glyphs` from 1; a unit whose number is 0 takes the glyph of the default
// character's low byte, and when that has none either, an empty glyph.
struct glyph_lookup_t {
    const uint16_t* index = nullptr;
    const raster_glyph_t* glyphs = nullptr;
    uint16_t default_char = 0;

    const raster_glyph_t& glyph(char16_t unit) const;
    int32_t advance(char16_t unit) const { return glyph(unit).advance; }
};

// One laid-out line: characters first..last (inclusive) of the text, its
// width in pixels (the three dots included) and whether three "." follow it.
struct text_line_t {
    int32_t first = 0;
    uint32_t last = 0;
    int32_t width = 0;
    uint8_t ellipsis = 0;

    bool operator==(const text_line_t&) const = default;
};

// Blanks that end and follow a wrapped line: U+00A0, and below 80h the
// characters the system's own isspace accepts (tab to CR, space).
bool is_layout_blank(char16_t unit);

// Breaks `text` into lines no wider than `width` pixels (0: no limit), after
// CR, LF and CR LF unless DT_SINGLELINE, at blanks by word wrap, or cut with
// three dots for DT_END_ELLIPSIS. An "&" before another character is a
// prefix mark and not measured unless DT_NOPREFIX. `lines` is emptied first;
// an empty text gives no line; otherwise the lines are in order, each starts
// after the previous one's last character, and they cover the text (with
// DT_SINGLELINE only the first line is made).
void layout_text(std::u16string_view text, std::vector<text_line_t>& lines, int32_t width, uint32_t flags,
                 const glyph_lookup_t& font);

} // namespace windows
