/*
 * Binds each created font to one row of the generated raster font table and gives it that row's
 * metrics and glyph lookup. match_raster_font scores every row with raster_font_score, after
 * raster_cell_height turns the requested height into a cell height. The constructor keeps the
 * winning row, and fill_metrics copies that row's header into logfont and metrics, then takes the
 * row's shared index from raster_glyph_index. glyph_indices builds all fourteen indices on its
 * first call and keeps them for the process; text_width and the header's inline lookups read
 * glyphs through that index.
 */
#include "windows/gdi/raster_fonts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "windows/kernel/string_functions.h"

namespace windows {

namespace {

// A glyph block as the generated tables spell it: the header, then N
// entries, the last with code 0.
template <size_t N>
struct glyph_block_t {
    raster_font_header_t header;
    raster_glyph_t glyphs[N];
};

#include "windows/gdi/font_tables.inc"

using glyph_index_t = std::array<uint16_t, 65536>;

// Every row's index, made on first use (thread-safe: machines on several
// threads may create fonts at once) and kept for the process: a font then
// costs a row match and a few metrics, not 128 KB of index.
const std::array<glyph_index_t, raster_font_rows>& glyph_indices() {
    // Each index maps a UTF-16 code to its entry number plus 1, so 0 means the row has no glyph
    // for that code. The fourteen indices are built on the heap and held by this static pointer.
    static const std::unique_ptr<std::array<glyph_index_t, raster_font_rows>> indices = [] {
        auto made = std::make_unique<std::array<glyph_index_t, raster_font_rows>>();
        for (size_t row = 0; row < raster_font_rows; ++row) {
            glyph_index_t& index = (*made)[row];
            index.fill(0);
            const raster_glyph_t* glyphs = raster_font_table[row].glyphs;
            // A later entry of the same code would win, as in a block scan.
            for (size_t k = 0; glyphs[k].code != 0; ++k)
                if (glyphs[k].code < index.size()) index[glyphs[k].code] = uint16_t(k + 1);
        }
        return made;
    }();
    return *indices;
}

// Counts whole steps outside [least, greatest], rounded up. With a range of 400..400 and step 300,
// a weight of 700 gives (300 + 299) / 300 = 1, a weight of 401 also gives 1, and any value inside
// the range gives 0.
uint32_t distance_cost(uint32_t value, uint32_t least, uint32_t greatest, uint32_t step) {
    if (value < least) return (uint64_t(least - value) + step - 1) / step;
    if (value > greatest) return uint32_t((uint64_t(value - greatest) + step - 1) / step);
    return 0;
}

} // namespace

const uint16_t* raster_glyph_index(const raster_font_row_t& row) {
    const ptrdiff_t position = &row - raster_font_table;
    // A row that does not lie inside raster_font_table falls back to row 0's index.
    const size_t index = position >= 0 && size_t(position) < raster_font_rows ? size_t(position) : 0;
    return glyph_indices()[index].data();
}

uint32_t raster_cell_height(int32_t height) {
    if (height >= 0) return uint32_t(height);
    // For example, a height of -12 gives (-1152 + 36) / -72 = 15.5, which truncates to 15.
    return uint32_t((int64_t(height) * 96 + 36) / -72);
}

int64_t raster_font_score(const raster_font_row_t& row, std::u16string_view face, uint32_t cell_height,
                          uint32_t weight, uint8_t italic, uint8_t underline, uint8_t strikeout) {
    // The name is compared whole with the system's own case fold, never the
    // host locale's.
    int64_t score = compare_lstr(face, row.face_name, true) == 0 ? 10 : 7;
    // Height costs one point per pixel outside the row's range. A cell height of 20 against a
    // range of 13..16 loses 4.
    if (cell_height < row.least_height) score -= int64_t(row.least_height) - cell_height;
    if (cell_height > row.greatest_height) score -= int64_t(cell_height) - row.greatest_height;
    score -= distance_cost(weight, row.least_weight, row.greatest_weight, 300);
    const uint16_t style = row.header->style;
    // Bit 0 of the header style is italic, bit 1 underline and bit 2 strikeout; each one that
    // differs from the request costs 1.
    score -= (italic ^ (style & 1)) + (underline ^ ((style >> 1) & 1)) + (strikeout ^ ((style >> 2) & 1));
    return score;
}

const raster_font_row_t& match_raster_font(std::u16string_view face, int32_t height, uint32_t weight,
                                           uint8_t italic, uint8_t underline, uint8_t strikeout) {
    // Only the text before the first NUL takes part in the face-name comparison.
    if (const size_t nul = face.find(u'\0'); nul != face.npos) face = face.substr(0, nul);
    const uint32_t cell_height = raster_cell_height(height);
    const raster_font_row_t* best_row = &raster_font_table[0];
    // A row replaces the best only on a strictly higher score. Ties therefore keep the earlier
    // row, and row 0 stands when every row scores 0 or less.
    int64_t best = 0;
    // The scan stops at the all-zero row after the fourteen, whose face_name is null.
    for (const raster_font_row_t* row = raster_font_table; row->face_name; ++row) {
        const int64_t score = raster_font_score(*row, face, cell_height, weight, italic, underline, strikeout);
        if (score > best) {
            best = score;
            best_row = row;
        }
    }
    return *best_row;
}

font_t::font_t(handle_table_t* table, std::u16string_view face, int32_t height, uint32_t weight, uint8_t italic,
               uint8_t underline, uint8_t strikeout)
    : gdiobj_t(table, type_id),
      raster_font(&match_raster_font(face, height, weight, italic, underline, strikeout)) {
    fill_metrics();
}

void font_t::fill_metrics() {
    const raster_font_header_t& header = *raster_font->header;
    const uint8_t italic = header.style & 1, underline = (header.style >> 1) & 1,
                  strikeout = (header.style >> 2) & 1;

    // Zeroing first leaves every field not set below at 0, including the bytes of lfFaceName after
    // the copied name.
    logfont = {};
    logfont.lfHeight = header.height;
    logfont.lfWidth = header.average_width;
    logfont.lfWeight = header.weight;
    logfont.lfItalic = italic;
    logfont.lfUnderline = underline;
    logfont.lfStrikeOut = strikeout;
    qel::string_t name;
    name.append_utf16(raster_font->face_name);
    // At most 31 bytes are copied, so the last byte of lfFaceName keeps the 0 from the reset above
    // and the name stays terminated.
    std::memcpy(logfont.lfFaceName, name.c_str(), std::min(name.size(), sizeof(logfont.lfFaceName) - 1));

    int32_t widest = 0;
    // tmMaxCharWidth is the largest advance among the row's entries, scanned up to the entry with
    // code 0.
    for (const raster_glyph_t* g = raster_font->glyphs; g->code != 0; ++g) widest = std::max(widest, g->advance);
    metrics = {};
    metrics.tmHeight = header.height;
    metrics.tmAscent = header.ascent;
    metrics.tmDescent = header.descent;
    metrics.tmInternalLeading = header.internal_leading;
    metrics.tmExternalLeading = header.external_leading;
    metrics.tmAveCharWidth = header.average_width;
    metrics.tmMaxCharWidth = widest;
    metrics.tmWeight = header.weight;
    metrics.tmDigitizedAspectX = 1;
    metrics.tmDigitizedAspectY = 1;
    metrics.tmFirstChar = 0;
    metrics.tmLastChar = 0xFF;
    metrics.tmDefaultChar = uint8_t(header.default_char);
    metrics.tmBreakChar = uint8_t(header.break_char);
    metrics.tmItalic = italic;
    metrics.tmUnderlined = underline;
    metrics.tmStruckOut = strikeout;
    metrics.tmPitchAndFamily = 1;
    metrics.tmCharSet = 0;

    // lookup() reads this pointer, so glyph, char_width, text_width and layout_text depend on
    // fill_metrics having run.
    glyph_index = raster_glyph_index(*raster_font);
}

void font_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Font:%s,%d,%d]", value, logfont.lfFaceName, logfont.lfHeight, logfont.lfWeight);
}

int64_t font_t::text_width(std::u16string_view text) const {
    const glyph_lookup_t font = lookup();
    int64_t sum = 0;
    // A 0 unit ends the text, as it ends a C string.
    for (char16_t unit : text) {
        if (unit == 0) break;
        sum += font.advance(unit);
    }
    return sum;
}

} // namespace windows
