#include "windows/gdi/text_layout.h"

#include <algorithm>
#include <limits>

#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/string_functions.h"

namespace windows {

namespace {

constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';

bool is_line_end(char16_t unit) {
    return unit == cr || unit == lf;
}

// A blank below 80h that a wrapped line may end at (U+00A0 does not count
// here: it only ends a line when it is the character that overflowed).
bool is_ascii_blank(char16_t unit) {
    return unit < 0x80 && (character_type1(unit) & c1_space) != 0;
}

} // namespace

const raster_glyph_t& glyph_lookup_t::glyph(char16_t unit) const {
    static constexpr raster_glyph_t none{};
    uint16_t number = index[unit];
    if (number == 0) number = index[default_char & 0xFF];
    return number == 0 ? none : glyphs[number - 1];
}

bool is_layout_blank(char16_t unit) {
    return unit == 0xA0 || is_ascii_blank(unit);
}

void layout_text(std::u16string_view text, std::vector<text_line_t>& lines, int32_t width, uint32_t flags,
                 const glyph_lookup_t& font) {
    lines.clear();
    const size_t n = text.size();
    if (n == 0) return;
    // Sums are 64-bit: a long text of wide glyphs must not wrap past the limit.
    const int64_t limit = width == 0 ? std::numeric_limits<int64_t>::max() : width;
    const bool prefix = (flags & dt_noprefix) == 0;
    const bool single = (flags & dt_singleline) != 0;
    const bool ellipsis = (flags & dt_end_ellipsis) != 0;
    const int64_t dots = 3 * int64_t(font.advance(u'.'));

    size_t b = 0;
    do {
        // 1. Measure up to a line end, the character that overflows, or the end.
        size_t i = b;
        int64_t sum = 0;
        for (;;) {
            if (prefix && text[i] == u'&' && i + 1 < n) ++i;
            const char16_t c = text[i];
            sum += font.advance(c);
            if (!single && is_line_end(c)) {
                if (c == cr && i + 1 < n && text[i + 1] == lf) ++i;
                break;
            }
            if (sum > limit || i + 1 >= n) break;
            ++i;
        }
        size_t e = i;
        text_line_t line;

        // 2. Too wide: cut (single line or ellipsis) or wrap at a blank.
        if (sum > limit) {
            if (single || ellipsis) {
                if (ellipsis) {
                    line.ellipsis = 1;
                    sum += dots;
                }
                while (e > b && sum > limit) {
                    if (!(prefix && text[e] == u'&')) sum -= font.advance(text[e]);
                    --e;
                }
            } else if (!is_layout_blank(text[e])) {
                size_t k = e;
                while (k > b + 1 && !is_ascii_blank(text[k - 1]))
                    --k;
                if (k > b + 1) {
                    e = k - 1;
                } else if (e > b) {
                    // No blank to wrap at: the overflowing character starts the
                    // next line, unless it is the line's first.
                    --e;
                }
            }
        }

        // 3. Blanks after the break stay on this line, so the next one starts
        // with a visible character.
        if (!is_line_end(text[e]))
            while (e + 1 < n && is_layout_blank(text[e + 1]) && !is_line_end(text[e + 1]))
                ++e;

        // 4. The width anew over the line's characters.
        int64_t measured = 0;
        for (size_t k = b; k <= e; ++k) {
            if (prefix && text[k] == u'&' && k < e) ++k;
            measured += font.advance(text[k]);
        }
        if (line.ellipsis) measured += dots;

        line.first = int32_t(b);
        line.last = uint32_t(e);
        line.width = int32_t(std::min<int64_t>(measured, std::numeric_limits<int32_t>::max()));
        lines.push_back(line);
        b = e + 1;
    } while (!single && b < n);
}

} // namespace windows
