// The trackbar's arithmetic: the tick sides of a style, the layout of its
// parts, the position a dragged thumb stands for, and the pointer glyphs.
#include <algorithm>
#include <climits>

#include "windows/controls/trackbar.h"
#include "windows/core/win_constants/controls.h"

namespace windows {

namespace {

int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

using glyph_rows_t = std::array<const char*, 11>;

constexpr uint8_t glyph_value(char c) {
    switch (c) {
    case 'D': return 4;
    case 'S': return 1;
    case 'F': return 2;
    case 'W': return 3;
    default: return 15;
    }
}

constexpr size_t length_of(const char* s) {
    size_t n = 0;
    while (s && s[n])
        ++n;
    return n;
}

// `turn`: 0 as written, 1 rows upside down, 2 columns mirrored within the
// first `columns`.
constexpr trackbar_glyphs_t make_pointer(const glyph_rows_t& normal, const glyph_rows_t& variant, size_t rows,
                                         size_t columns, int turn) {
    trackbar_glyphs_t table{};
    for (uint64_t& word : table)
        word = ~uint64_t(0);
    for (size_t g = 0; g < 2; ++g) {
        const glyph_rows_t& picture = g == 0 ? normal : variant;
        for (size_t r = 0; r < rows; ++r) {
            const char* source = picture[turn == 1 ? rows - 1 - r : r];
            for (size_t c = 0; c < columns && c < length_of(source); ++c) {
                const size_t x = turn == 2 ? columns - 1 - c : c;
                const int shift = int(4 * (15 - x));
                uint64_t& word = table[2 * r + g];
                word = (word & ~(uint64_t(0xF) << shift)) | uint64_t(glyph_value(source[c])) << shift;
            }
        }
    }
    return table;
}

constexpr glyph_rows_t up_normal = {".....D.....", "....WSD....", "...WFFSD...", "..WFFFFSD..",
                                    ".WFFFFFFSD.", "WFFFFFFFFSD", "WFFFFFFFFSD"};
constexpr glyph_rows_t up_variant = {".....D.....", "....WSD....", "...WFWSD...", "..WFWFWSD..",
                                     ".WFWFWFWSD.", "WFWFWFWFWSD", "WFFWFWFWFSD"};
constexpr glyph_rows_t left_normal = {".....WW", "....WFF", "...WFFF", "..WFFFF", ".WFFFFF", "DSFFFFF",
                                      ".DSFFFF", "..DSFFF", "...DSFF", "....DSS", ".....DD"};
constexpr glyph_rows_t left_variant = {".....WW", "....WFW", "...WFWF", "..WFWFW", ".WFWFWF", "DSWFWFW",
                                       ".DSWFWF", "..DSWFW", "...DSWF", "....DSS", ".....DD"};

} // namespace

trackbar_sides_t trackbar_sides(uint32_t style) {
    trackbar_sides_t s;
    if (style & tbs_noticks) return s;
    s.tl = (style & (tbs_top | tbs_both)) != 0;
    s.br = (style & (tbs_top | tbs_both)) != tbs_top;
    return s;
}

trackbar_layout_t trackbar_layout(int32_t width, int32_t height, uint32_t style, int32_t min, int32_t max,
                                  int32_t pos) {
    const trackbar_sides_t sides = trackbar_sides(style);
    const int32_t tl = sides.tl, br = sides.br;
    const int32_t depth = 21 + 4 * (tl + br);
    // Where the thumb's leading edge lies along a channel from `start` of
    // `length` pixels: 64-bit, as the range's span and its product with the
    // length overflow 32 bits.
    const int64_t span = std::max<int64_t>(int64_t(max) - min, 1);
    auto along = [&](int32_t start, int32_t end) {
        return saturate(start + (int64_t(end) - start) * (int64_t(pos) - min) / span - 5);
    };
    trackbar_layout_t l;
    rect_t& r = l.outer;
    rect_t& c = l.channel;
    rect_t& g = l.groove;
    rect_t& t = l.thumb;
    r = {1, 1, width - 1, height - 1};
    // The nudge of the groove toward the side without ticks.
    const int32_t nudge = tl && !br ? 1 : (br && !tl ? -1 : 0);
    if (!(style & tbs_vert)) {
        r.bottom = r.top + depth;
        c = {r.left + 11, r.top + 4 * tl, r.right - 11, r.bottom - 4 * br};
        g.left = r.left + 6;
        g.right = r.right - 6;
        g.top = c.top + (c.bottom - c.top - 4) / 2 + nudge;
        g.bottom = g.top + 4;
        t.top = c.top + 4 * tl;
        t.bottom = t.top + 21;
        t.left = along(c.left, c.right);
        t.right = t.left + 11;
    } else {
        r.right = r.left + depth;
        c = {r.left + 4 * tl, r.top + 11, r.right - 4 * br, r.bottom - 11};
        g.top = r.top + 6;
        g.bottom = r.bottom - 6;
        g.left = c.left + (c.right - c.left - 4) / 2 + nudge;
        g.right = g.left + 4;
        t.left = c.left + 4 * tl;
        t.right = t.left + 21;
        t.top = along(c.top, c.bottom);
        t.bottom = t.top + 11;
    }
    return l;
}

int32_t trackbar_drag_position(int32_t min, int32_t max, int32_t pos, int64_t u, int64_t length) {
    // A channel of no length (a trackbar 24 pixels long) has no pixel to
    // stand for any position.
    if (length <= 0) return pos;
    u = std::clamp<int64_t>(u, 0, length);
    // Nearest by rounding half up; the quotient lies between 0 and the
    // span, so the sum is between min and max.
    return int32_t(min + ((int64_t(max) - min) * u + length / 2) / length);
}

constexpr trackbar_glyphs_t trackbar_up_pointer = make_pointer(up_normal, up_variant, 7, 11, 0);
constexpr trackbar_glyphs_t trackbar_down_pointer = make_pointer(up_normal, up_variant, 7, 11, 1);
constexpr trackbar_glyphs_t trackbar_left_pointer = make_pointer(left_normal, left_variant, 11, 7, 0);
constexpr trackbar_glyphs_t trackbar_right_pointer = make_pointer(left_normal, left_variant, 11, 7, 2);

} // namespace windows
