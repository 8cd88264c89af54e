// The built-in raster fonts: every font a guest creates (CreateFont, the
// stock fonts) is bound to the best matching of fourteen bitmap fonts and
// takes that font's exact metrics. Their glyphs are generated source
// (font_tables.inc, tools/fontgen/make_raster_fonts.py).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/text_layout.h"

namespace windows {

// One row of the font table: the heights and weights it serves, its face
// name (UTF-16, NUL-terminated) and its glyphs. `header` and `glyphs` are the
// two halves of one glyph block; the entries end with one whose code is 0.
struct raster_font_row_t {
    uint16_t least_height;
    uint16_t greatest_height;
    uint16_t least_weight;
    uint16_t greatest_weight;
    const char16_t* face_name;
    const raster_font_header_t* header;
    const raster_glyph_t* glyphs;
    const uint8_t* glyph_bits;
};

inline constexpr size_t raster_font_rows = 14;
// The fourteen rows and an all-zero row that ends them.
extern const raster_font_row_t raster_font_table[raster_font_rows + 1];

// The glyph index of a table row (65,536 entries, numbering glyph entries
// from 1), made once per row and shared by every font bound to it.
const uint16_t* raster_glyph_index(const raster_font_row_t& row);

// LOGFONTA and TEXTMETRICA as the guest sees them.
struct logfont_a_t {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
static_assert(sizeof(logfont_a_t) == 60);

struct textmetric_a_t {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
    int32_t tmWeight = 0;
    int32_t tmOverhang = 0;
    int32_t tmDigitizedAspectX = 0;
    int32_t tmDigitizedAspectY = 0;
    uint8_t tmFirstChar = 0;
    uint8_t tmLastChar = 0;
    uint8_t tmDefaultChar = 0;
    uint8_t tmBreakChar = 0;
    uint8_t tmItalic = 0;
    uint8_t tmUnderlined = 0;
    uint8_t tmStruckOut = 0;
    uint8_t tmPitchAndFamily = 0;
    uint8_t tmCharSet = 0;
};
static_assert(sizeof(textmetric_a_t) == 56);

// The requested height in the table's terms: a negative (character) height
// becomes a cell height, (height x 96 + 36) / -72 truncated toward zero,
// worked in 64 bits so that heights near INT_MIN do not overflow. Matching
// compares it unsigned.
uint32_t raster_cell_height(int32_t height);

// The score of one row for a request (10 for a face-name match, 7 otherwise,
// less the height, weight and style distances). 64-bit: a far-off height or
// weight costs its whole distance without wrapping.
int64_t raster_font_score(const raster_font_row_t& row, std::u16string_view face, uint32_t cell_height,
                          uint32_t weight, uint8_t italic, uint8_t underline, uint8_t strikeout);

// The row that serves a request: the first of the best scores, System
// (row 0) unless another row scores above 0.
const raster_font_row_t& match_raster_font(std::u16string_view face, int32_t height, uint32_t weight,
                                           uint8_t italic, uint8_t underline, uint8_t strikeout);

class font_t : public gdiobj_t {
public:
    static constexpr uint8_t type_id = handle_type::font;

    // Binds to the best matching row and fills the metrics. `face` ends at
    // its first NUL. Pin count 1, not yet registered.
    font_t(handle_table_t* table, std::u16string_view face, int32_t height, uint32_t weight, uint8_t italic,
           uint8_t underline, uint8_t strikeout);

    // "C08h[Font:Arial,16,700]": the handle, face name, height and weight.
    void describe(qel::string_t& out, uint32_t value) const override;

    // logfont, metrics and the glyph index from raster_font.
    void fill_metrics();

    const raster_glyph_t& glyph(char16_t unit) const { return lookup().glyph(unit); }
    int32_t char_width(char16_t unit) const { return lookup().advance(unit); }
    // The advances of the units of `text` up to its first 0 unit, summed; a
    // unit without a glyph counts as the default character.
    int64_t text_width(std::u16string_view text) const;
    void layout_text(std::u16string_view text, std::vector<text_line_t>& lines, int32_t width,
                     uint32_t flags) const {
        windows::layout_text(text, lines, width, flags, lookup());
    }
    glyph_lookup_t lookup() const { return {glyph_index, raster_font->glyphs, raster_font->header->default_char}; }

    const raster_font_row_t* raster_font = &raster_font_table[0];
    logfont_a_t logfont;
    textmetric_a_t metrics;
    // Shared with every font of the same row (raster_glyph_index).
    const uint16_t* glyph_index = nullptr;
};

} // namespace windows
