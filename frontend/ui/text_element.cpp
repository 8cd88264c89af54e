/*
 * Turns a marked-up UTF-8 string into a list of flagged code points, breaks them into lines and
 * paints them into the element's texture. set_text parses the markup and sizes an element that has
 * no size at once; otherwise layout_pending defers line breaking until measure, render or hit_test
 * needs it. render paints the background, the border and the glyphs line by line and records the
 * rectangles of the links, which hit_test reads afterwards, so link hits follow the last render.
 * Positions inside the texture are font pixels, the element size divided by scale.
 */
#include "frontend/ui/text_element.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t line_feed = 0x0A;
constexpr uint32_t ellipsis = 0x2026;

// The ASCII white space the markup and the line breaker treat as blank.
bool is_blank(uint32_t code_point) {
    return code_point == ' ' || (code_point >= 0x09 && code_point <= 0x0D);
}

// Where a word may be broken after.
bool is_break_after(uint32_t code_point) {
    return is_blank(code_point) || code_point == '-' || code_point == '/' || code_point == '\\';
}

// Drops any pixel outside the texture, so glyphs and borders may be drawn partly off the edge.
void set_pixel(const ui_texture_lock_t& target, int32_t tw, int32_t th, int64_t px, int64_t py, uint32_t value) {
    if (px >= 0 && px < tw && py >= 0 && py < th) target.row(int32_t(py))[px] = value;
}

// Clamps the half-open range [from, to) to the row; an empty or reversed range writes nothing.
void fill_span(const ui_texture_lock_t& target, int32_t tw, int32_t row, int64_t from, int64_t to, uint32_t value) {
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, tw);
    if (from < to) std::fill(target.row(row) + from, target.row(row) + to, value);
}

// A square root that takes a slightly negative argument (a circle row just
// outside its radius) as 0 rather than producing NaN.
double root(double value) { return std::sqrt(std::max(value, 0.0)); }

} // namespace

ui_text_element_t::ui_text_element_t() {
    color = 0xFFFFFFFF;
    ui_font_build_map();
}

// --- Markup ------------------------------------------------------------------------

void ui_text_element_t::set_text(const qel::string_t& new_text) {
    text = new_text;
    codes.clear();
    links.clear();
    uint32_t link_flags = 0, underline = 0;
    qel::string_t target;
    bool collecting = false; // the target is being read after "~"
    const size_t length = text.size();
    const char* data = text.c_str();
    size_t pos = 0;
    // True when the two bytes at pos form the marker; a marker's first character as the very last
    // byte is taken as plain text.
    auto marker = [&](char first, char second) {
        return pos + 1 < length && data[pos] == first && data[pos + 1] == second;
    };
    while (pos < length) {
        if (marker('*', '[')) {
            // Links are underlined too, and a second "*[" inside a link starts the link and its
            // target afresh.
            link_flags = link_flag | underline_flag;
            target.clear();
            collecting = false;
            pos += 2;
            continue;
        }
        if (link_flags) {
            if (marker(']', '*')) {
                link_flags = 0;
                // Only a closing "]*" adds a target to links.
                links.push_back(target);
                pos += 2;
                continue;
            }
            if (data[pos] == '~') {
                target.clear();
                // The byte right after "~" joins the target unchecked and is skipped; later bytes
                // up to "]*" go to the target as well, and none of them is shown.
                if (pos + 1 < length) target.push_back(data[pos + 1]);
                collecting = true;
                pos += 2;
                continue;
            }
            if (collecting) {
                target.push_back(data[pos]);
                pos += 1;
                continue;
            }
        }
        // With plain_underscores the underline markers are ordinary text.
        if (!plain_underscores) {
            if (marker('*', '_')) {
                underline = underline_flag;
                pos += 2;
                continue;
            }
            if (marker('_', '*')) {
                underline = 0;
                pos += 2;
                continue;
            }
        }
        const char* p = data + pos;
        uint32_t code_point = qel::utf8_decode_next(p);
        size_t next = size_t(p - data);
        // A link without "~" links to its shown text: the characters as
        // written, without the markers between them.
        if (link_flags && !collecting) target.append(data + pos, std::min(next, length) - pos);
        pos = next;
        // Code points above U+FFFF, and those without a glyph source or with zero advance, are
        // stored as '?'.
        if (code_point > 0xFFFF) code_point = '?';
        ui_glyph_source_t source = ui_glyph_source(code_point, images);
        if (!source.exists() || source.advance() == 0) code_point = '?';
        // Leading ASCII white space is dropped here and trailing white space after the loop, so
        // codes neither begins nor ends with it.
        if (code_point < 0x80 && is_blank(code_point) && codes.empty()) continue;
        codes.push_back(code_point | link_flags | underline);
    }
    while (!codes.empty() && (codes.back() & code_point_mask) < 0x80 && is_blank(codes.back() & code_point_mask))
        codes.pop_back();

    layout_pending = true;
    // An element without a size is sized to its text at once: the lines are broken at wrap_width
    // or 1280, and the extent is scaled and rounded up to at least 1 by 1. A 101-pixel-wide text
    // at scale 1.5 gives width ceil(151.5) = 152.
    if (width == 0 || height == 0) {
        layout_pending = false;
        relayout();
        auto [w, h] = text_extent();
        int32_t new_width = std::max(1, int32_t(std::ceil(w * scale)));
        int32_t new_height = std::max(1, int32_t(std::ceil(h * scale)));
        if (new_width != width || new_height != height) {
            width = new_width;
            height = new_height;
            dirty = true;
            // Marks a fresh relayout pending, since the element now has a width that the wrapping
            // will use.
            layout();
        }
    }
}

// --- Measuring and line breaking -----------------------------------------------------

ui_glyph_source_t ui_text_element_t::source_of(uint32_t code) const {
    ui_glyph_source_t source = ui_glyph_source(code, images);
    // An image slot or list entry can be empty (U+E80C-U+E80F always are):
    // such a code is measured and drawn as '?'.
    if (!source.exists()) source.glyph = &ui_font_glyphs[1];
    return source;
}

int32_t ui_text_element_t::glyph_advance(uint32_t code) const { return source_of(code).advance(); }

// Puts one line_spacing between neighbouring lines: starting at minus one spacing cancels the one
// added after the last line.
int32_t ui_text_element_t::total_height() const {
    int64_t total = -int64_t(line_spacing);
    for (const line_t& line : lines)
        total += line.height + line_spacing;
    return int32_t(total);
}

std::pair<int32_t, int32_t> ui_text_element_t::text_extent() {
    if (layout_pending) relayout();
    int32_t widest = 0;
    for (const line_t& line : lines)
        widest = std::max(widest, line.width);
    return {widest, total_height()};
}

std::pair<int32_t, int32_t> ui_text_element_t::measure() {
    auto [w, h] = text_extent();
    return {int32_t(std::ceil(w * scale)), int32_t(std::ceil(h * scale))};
}

void ui_text_element_t::relayout() {
    layout_pending = false;
    // The limit is in element pixels: wrap_width, else the element width, else 1280.
    int32_t limit = wrap_width ? wrap_width : width ? width : 1280;
    break_lines(limit);
    if (fit != fit_balanced) return;
    // Narrow the limit a pixel at a time while the number of lines holds;
    // the narrowest limit that kept the height wins.
    auto [w, h] = measure();
    int32_t candidate = std::max(w - 1, 10);
    for (;;) {
        break_lines(candidate);
        auto [w2, h2] = measure();
        if (h2 != h || candidate == 10) break;
        w = std::min(candidate, w2);
        candidate = std::max(w - 1, 10);
    }
    // Rebreaks at the last limit that kept the height, since the loop leaves the lines broken at a
    // rejected candidate.
    break_lines(w);
}

void ui_text_element_t::break_lines(int32_t limit) {
    // The font pixels a line may use: scale 1.5 and limit 300 give 200. A result of 0 turns
    // wrapping off below.
    const int64_t wf = int64_t(std::floor(double(limit) / scale));
    lines.clear();
    dirty = true;
    const size_t count = codes.size();
    auto code_point = [&](size_t n) { return codes[n] & code_point_mask; };
    auto advance = [&](size_t n) { return int64_t(source_of(codes[n]).advance()); };

    size_t i = 0;
    while (i < count) {
        // Two line feeds in a row make an empty line as wide as a space and half its height, with
        // the first feed as its only code, which draws nothing; a single feed just ends a line and
        // is skipped as white space below.
        if (i + 1 < count && code_point(i) == line_feed && code_point(i + 1) == line_feed) {
            ui_glyph_source_t space = source_of(' ');
            lines.push_back({space.advance(), space.bitmap_height() / 2, uint32_t(i), uint32_t(i), false});
            i += 1;
            continue;
        }
        // Line feeds count as blank, so this also skips the feed that ended the previous line.
        while (i < count && is_blank(code_point(i)))
            i++;
        if (i == count) break;

        int64_t sum = 0;
        size_t j = i, end = count;
        bool with_ellipsis = false;
        for (;; j++) {
            if (j == count) {
                end = count;
                break;
            }
            if (code_point(j) == line_feed) {
                end = j;
                break;
            }
            int64_t a = advance(j);
            // A code fits while the advances so far, each with its letter_spacing, plus its own
            // advance stay within wf.
            if (wf != 0 && sum + a > wf) {
                // Overflow at j: the code does not fit.
                const size_t j0 = j;
                bool trim = true;
                // With fit_ellipsis the overflowing code and the '…' are added, then codes are
                // dropped from the end, j0 first, until the rest and the '…' fit. If none would
                // remain, the line keeps every code that fit and still gets the '…'.
                if (fit == fit_ellipsis) {
                    with_ellipsis = true;
                    sum += source_of(ellipsis).advance() + a;
                    while (j > i && sum > wf) {
                        sum -= advance(j);
                        j--;
                    }
                    if (j > i) {
                        end = j;
                    } else {
                        end = j0;
                        trim = false;
                    }
                } else if (is_blank(code_point(j0))) {
                    end = j0;
                } else {
                    end = j0;
                    trim = false;
                    for (size_t k = j0; k > i; k--)
                        if (is_break_after(code_point(k - 1))) {
                            end = k;
                            trim = true;
                            break;
                        }
                }
                if (trim) {
                    while (end > i && is_blank(code_point(end - 1)))
                        end--;
                    // If trimming leaves nothing, the line goes back to ending at the overflow.
                    if (end == i) end = j0;
                }
                // A code wider than the whole limit still takes a line of its
                // own; otherwise the breaker would never move on.
                if (end == i) end = i + 1;
                break;
            }
            sum += a + letter_spacing;
        }

        line_t line;
        line.first = uint32_t(i);
        line.last = uint32_t(end - 1);
        line.ellipsis = with_ellipsis;
        // Width and height are recomputed over the kept codes: one letter_spacing fewer than there
        // are codes, plus the '…' advance, and the tallest glyph bitmap.
        int64_t width_sum = 0;
        int32_t height_max = 0;
        for (size_t n = i; n < end; n++) {
            ui_glyph_source_t source = source_of(codes[n]);
            width_sum += source.advance() + letter_spacing;
            height_max = std::max(height_max, source.bitmap_height());
        }
        if (end > i) width_sum -= letter_spacing;
        if (with_ellipsis) width_sum += source_of(ellipsis).advance();
        line.width = int32_t(width_sum);
        line.height = height_max;
        lines.push_back(line);
        i = end;
        // fit_ellipsis keeps only the first line; the rest of the text is not broken into lines.
        if (fit == fit_ellipsis) break;
    }
}

// --- Drawing -----------------------------------------------------------------------

void ui_text_element_t::draw_square_border(const ui_texture_lock_t& target, int32_t tw, int32_t th) {
    const int32_t b = border_width;
    for (int32_t row = 0; row < th; row++) {
        if (row < b || row >= th - b) {
            fill_span(target, tw, row, 0, tw, border_color);
        } else {
            fill_span(target, tw, row, 0, b, border_color);
            fill_span(target, tw, row, int64_t(tw) - b, tw, border_color);
        }
    }
}

void ui_text_element_t::draw_rounded_border(const ui_texture_lock_t& target, int32_t tw, int32_t th) {
    const int32_t b = border_width;
    const uint32_t c = border_color, g = background;
    const int32_t m = std::min(width, height);
    // A radius above half the smaller element side becomes that half; otherwise it is raised to at
    // least border_width. The inner curve's radius is half a border width smaller.
    const int32_t r = corner_radius > m / 2 ? m / 2 : std::max(corner_radius, b);
    const int32_t ri = std::max(r - b / 2, 0);
    auto both_sides = [&](int32_t row, int64_t index, uint32_t value) {
        set_pixel(target, tw, th, index, row, value);
        set_pixel(target, tw, th, int64_t(tw) - 1 - index, row, value);
    };
    for (int32_t j = 0; j < th; j++) {
        // d is the row's distance from the nearer of top and bottom, or from the top alone with
        // top_corners_only, so the bottom corners mirror the top ones.
        const int32_t d = (!top_corners_only && j > th / 2) ? th - j - 1 : j;
        int64_t k = 0;
        if (d < r) {
            // Outside the outer circle the row is cleared; its edge pixel
            // takes the border colour at the share of it inside the circle.
            const double u = r - d;
            // t is how far in from the side the outer circle lies at this row's centre. With r = 8
            // and d = 0, t = 8 - sqrt(64 - 56.25) ≈ 5.22: five pixels on each side are cleared and
            // the sixth keeps about 78% of the border alpha.
            const double t = r - root(double(r) * r - (u - 0.5) * (u - 0.5));
            const int64_t n = int64_t(std::floor(t));
            fill_span(target, tw, j, 0, n, 0);
            fill_span(target, tw, j, int64_t(tw) - n, tw, 0);
            const uint32_t f = uint32_t(std::floor((t - double(n)) * 256));
            const uint32_t alpha = ((c >> 24) * (256 - f)) >> 8;
            both_sides(j, n, (alpha << 24) | (c & 0x00FFFFFF));
            k = n + 1;
        }
        // Rows within border_width of the edge, and with top_corners_only the bottom border rows,
        // are solid from the cleared corner inward.
        if (d < b || (top_corners_only && j >= th - b)) {
            fill_span(target, tw, j, k, int64_t(tw) - k, c);
        } else if (k == 0 && d >= ri + b && d >= r) {
            fill_span(target, tw, j, 0, b, c);
            fill_span(target, tw, j, int64_t(tw) - b, tw, c);
        } else {
            // Inside a corner below the band: the border runs to the inner
            // circle, whose edge pixel mixes border and background.
            const double v = double(b) + ri - d;
            const double s = double(b) + ri - root(double(ri) * ri - (v - 0.5) * (v - 0.5));
            const int64_t q = int64_t(std::floor(s));
            for (int64_t p = k; p < q; p++)
                both_sides(j, p, c);
            // The fractional part of s is the border's share of the edge pixel, mixed channel by
            // channel with the background, alpha included.
            const uint32_t f = uint32_t(std::floor((s - double(q)) * 256));
            uint32_t mixed = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t cc = (c >> shift) & 0xFF, gc = (g >> shift) & 0xFF;
                mixed |= (((cc * f + gc * (256 - f)) >> 8) & 0xFF) << shift;
            }
            both_sides(j, std::max(k, q), mixed);
        }
    }
}

bool ui_text_element_t::render() {
    if (layout_pending) relayout();
    if (!dirty) return false;

    const double inverse = 1.0 / scale;
    // The texture holds font pixels: the element size divided by scale, rounded up.
    const int32_t tw = std::max(0, int32_t(std::ceil(width * inverse)));
    const int32_t th = std::max(0, int32_t(std::ceil(height * inverse)));
    ui_texture_lock_t target(&texture_of_size(tw, th), true);
    // Without pixels, dirty stays set, so the next render tries again.
    if (!target.pixels) return false;
    dirty = false;

    for (int32_t row = 0; row < th; row++)
        std::fill_n(target.row(row), tw, background);
    if (border_color && border_width) {
        if (corner_radius)
            draw_rounded_border(target, tw, th);
        else
            draw_square_border(target, tw, th);
    }
    if (lines.empty()) return true;

    int64_t y = 0;
    if (valign != valign_top) {
        const int64_t total = total_height();
        // The vertical offset is in font pixels: middle splits the spare height, bottom puts all
        // of it above, and a text taller than the element starts at a negative y.
        const int64_t th2 = int64_t(std::floor(height / scale));
        y = valign == valign_middle ? (th2 - total) / 2 : th2 - total;
    }
    link_rects.clear();
    int32_t link = -1;
    bool previous_was_link = false;
    // The hovered link is painted in its colour only while the element is highlighted.
    const int32_t hovered = highlighted ? hover_link : -1;

    for (const line_t& line : lines) {
        int64_t pen = halign == halign_centre ? (tw - line.width) / 2 : halign == halign_right ? tw - line.width : 0;
        int64_t link_start = -1, link_end = 0;
        // A line whose last is below its first holds no codes, and a line with an ellipsis takes
        // one extra step for the '…'.
        const size_t code_count = line.last >= line.first ? size_t(line.last - line.first) + 1 : 0;
        const size_t steps = code_count + (line.ellipsis ? 1 : 0);
        for (size_t n = 0; n < steps; n++) {
            const uint32_t code = n < code_count ? codes[line.first + n] : ellipsis;
            const ui_glyph_source_t source = source_of(code);
            const int32_t a = source.advance(), bw = source.bitmap_width(), bh = source.bitmap_height();
            const int32_t xo = source.x_offset();
            const int64_t step = int64_t(a) + letter_spacing;
            const bool is_link = code & link_flag;
            if (is_link) {
                // Link numbers count runs of link-flagged codes in text order and carry over line
                // ends, so a link wrapped onto the next line keeps its number.
                if (!previous_was_link) link++;
                if (link_start == -1) link_start = pen;
                link_end = pen + a;
            }
            previous_was_link = is_link;

            // Each glyph is centred vertically in its line.
            const int64_t top = y + line.height / 2 - bh / 2;
            const uint32_t rgb = is_link && link == hovered ? 0xFFFF00 : color & 0x00FFFFFF;
            if ((code & code_point_mask) == line_feed) {
                // Takes its room, draws nothing.
            } else if (source.image) {
                const qel::direct_bitmap_t& image = *source.image;
                for (uint32_t r = 0; r < image.height; r++)
                    for (uint32_t col = 0; col < image.width; col++) {
                        uint32_t value = image.pixels[size_t(r) * image.stride + col];
                        // Image pixels are copied as they are wherever their alpha is nonzero,
                        // with no blending and no tint.
                        if (value >> 24) set_pixel(target, tw, th, pen + col, top + r, value);
                    }
            } else {
                ui_decode_glyph(*source.glyph, rgb, [&](int32_t col, int32_t r, uint32_t value) {
                    set_pixel(target, tw, th, pen + xo + col, top + r, value);
                });
                if (code & underline_flag) {
                    const bool next_underlined = n + 1 < code_count && (codes[line.first + n + 1] & underline_flag);
                    // The underline runs on to the next code when that one is underlined too, so a
                    // run draws as one bar; otherwise it covers the bitmap width. It fills rows
                    // bh-5 and bh-4 of the glyph box, opaque in the text colour.
                    const int64_t run = (next_underlined ? step : bw) + std::max(xo, 0);
                    for (int32_t r = bh - 5; r <= bh - 4; r++)
                        for (int64_t p = 0; p < run; p++)
                            set_pixel(target, tw, th, pen + p, top + r, rgb | 0xFF000000);
                }
            }
            pen += step;
        }
        // One rectangle per line spans from the first linked code to the end of the last one, at
        // the line's height, tagged with the current link number.
        if (link_start != -1)
            link_rects.push_back({int32_t(link_start), int32_t(y), int32_t(link_end), int32_t(y + line.height), link});
        y += line.height + line_spacing;
    }
    return true;
}

// --- Pointer -----------------------------------------------------------------------

int32_t ui_text_element_t::hit_test(int32_t px, int32_t py) {
    // A link hit left by the previous call is undone first, and hover_link cleared, so only the
    // current position can report a link.
    if (id == link_hit) id = no_id;
    hover_link = -1;
    // An element with id 0 that is visible, enabled and under the pointer reports 0 at once,
    // without looking at links.
    if (visible && id == 0 && !disabled && px >= x && int64_t(px) < int64_t(x) + width && py >= y &&
        int64_t(py) < int64_t(y) + height)
        return 0;
    if (layout_pending) relayout();
    const double inverse = 1.0 / scale;
    // The pointer is taken at its pixel centre and converted into the texture's font pixels, the
    // space in which the last render recorded link_rects.
    const int64_t fx = int64_t(std::floor((double(px) - x + 0.5) * inverse));
    const int64_t fy = int64_t(std::floor((double(py) - y + 0.5) * inverse));
    for (const link_rect_t& rect : link_rects) {
        if (fx >= rect.x0 && fx < rect.x1 && fy >= rect.y0 && fy < rect.y1) {
            // A rectangle whose number has no entry in links gives no link hit, and the current id
            // is returned unchanged.
            if (rect.link >= 0 && size_t(rect.link) < links.size()) {
                hover_link = rect.link;
                id = link_hit;
            }
            return id;
        }
    }
    return no_id;
}
