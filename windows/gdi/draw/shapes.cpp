// Slots 6 to 10 of every row: the rectangle, the rounded rectangle, the pie,
// the chord and the polygon, outlined in the pen's colour and filled with the
// brush's.
//
// Each entry keeps the rules of slot_rules.h, turns the pen and brush colours
// into pixel values once, works out the shape in bitmap coordinates and walks
// the clip region over the shape's box, running the shape's kernel once per
// piece. The curved shapes and the polygon find one or two spans per row and
// turn each sequence of spans into an outline around an inside with the row
// outline step below.
//
// Geometry is single precision with one rounding per operation in the order
// written (this file is built without contraction into fused multiply-adds):
// the pixels must not depend on the host's floating-point unit. A kernel does
// not step a shape from its top for every piece: the state a row needs is the
// previous row's span (and, for the pie and the polygon, which half or which
// edges are current), so each piece seeds that state from the row above it
// and steps only the rows that can write into it, from the row above to the
// row below. The pixels are those of stepping every row from the top, and a
// shape millions of rows tall costs no more per piece than a small one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/draw/clip_walk.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/pixel_formats.h"
#include "windows/gdi/draw/slot_rules.h"
#include "windows/gdi/draw/span_fill.h"

namespace windows::draw {

namespace {

// --- Arithmetic --------------------------------------------------------------------------

// A float to int32 by truncation toward zero; a value that is not a number
// or lies outside the int32 range gives INT32_MIN (a plain cast would be
// undefined there).
int32_t truncate(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return int32_t(v);
}

// The two's complement sums and differences of the set-up.
int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Slopes are kept finite: above a million becomes a million, anything not at
// least minus a million (not a number included) becomes minus a million.
float clamp_slope(float s) {
    if (s > 1000000.0f) return 1000000.0f;
    if (!(s >= -1000000.0f)) return -1000000.0f;
    return s;
}

// --- Writing one piece -------------------------------------------------------------------

// The pen and brush values of a call and the piece being drawn: every span
// and pixel is cut to the piece, rows outside it write nothing.
template <uint32_t Bpp>
struct painter_t {
    surface_t surface;
    rect_t piece;
    uint32_t pen = 0;
    uint32_t brush = 0;

    void span(int64_t y, int64_t a, int64_t c, uint32_t value) const {
        if (y < piece.top || y >= piece.bottom) return;
        if (a < piece.left) a = piece.left;
        if (c > piece.right) c = piece.right;
        if (a >= c) return;
        uint8_t* row = surface.row(int32_t(y));
        if constexpr (Bpp == 24)
            fill_row_24(row, uint32_t(a), uint32_t(c), value, value);
        else
            fill_row_words<Bpp>(row, surface.row_bytes, uint32_t(a), uint32_t(c), fill_word<Bpp>(value, value));
    }
    void pen_span(int64_t y, int64_t a, int64_t c) const { span(y, a, c, pen); }
    void brush_span(int64_t y, int64_t a, int64_t c) const { span(y, a, c, brush); }
    void pen_pixel(int64_t x, int64_t y) const {
        if (x < piece.left || x >= piece.right || y < piece.top || y >= piece.bottom) return;
        pixel_format_t<Bpp>::write(surface.row(int32_t(y)), uint32_t(x), pen);
    }
};

// --- The row outline step ----------------------------------------------------------------

// The span of the row last stepped and that row; a new state is (0, 0) on
// row 0. `open` says that the last step drew (its span was not empty) and
// nothing has closed it yet.
struct outline_state_t {
    int32_t left = 0;
    int32_t right = 0;
    int32_t row = 0;
    bool open = false;
};

// The state after stepping row y with the span [l, r), without drawing:
// what a piece starts from when the row above it is y.
outline_state_t seeded(int32_t y, int32_t l, int32_t r) { return {l, r, y, l < r}; }

// Pen over the state's span on its row: closes the outline below the last
// row drawn.
template <uint32_t Bpp>
void close_outline(const painter_t<Bpp>& out, outline_state_t& s) {
    if (s.open) out.pen_span(s.row, s.left, s.right);
    s.open = false;
}

// One row of a span sequence: the span's ends in the pen, the inside in the
// brush, and the previous row's outline carried out to meet this row's ends
// wherever the span grew or shrank by more than a pixel. The first row after
// a new state is all pen. With `close_gaps` (the pie and the chord) a row
// whose span is empty closes the last row drawn before it.
template <uint32_t Bpp, bool CloseGaps>
void outline_step(const painter_t<Bpp>& out, outline_state_t& s, int32_t y, int32_t l, int32_t r) {
    const outline_state_t p = s;
    if (l >= r) {
        if constexpr (CloseGaps)
            if (p.open) out.pen_span(p.row, p.left, p.right);
        s = {l, r, y, false};
        return;
    }
    s = {l, r, y, true};
    int32_t inner_left, inner_right;
    if (l < p.left) {
        out.pen_span(y, l, std::min(r, p.left));
        inner_left = p.left;
    } else {
        if (l != p.left) out.pen_span(p.row, p.left, std::min(l, p.right));
        out.pen_pixel(l, y);
        inner_left = l + 1;
    }
    if (p.right < r) {
        out.pen_span(y, std::max(p.right, inner_left), r);
        inner_right = p.right;
    } else {
        if (r != p.right) out.pen_span(p.row, std::max(r, p.left), p.right);
        inner_right = r - 1;
        out.pen_pixel(inner_right, y);
    }
    if (inner_left < inner_right) out.brush_span(y, inner_left, inner_right);
}

// Rows [first, last] of a piece's kernel: the shape's rows from the one above
// the piece to the one below it (a row's step writes on that row and on the
// row before it in the sequence), within [top, bottom].
struct row_range_t {
    int64_t first;
    int64_t last;
};
row_range_t rows_touching(const rect_t& piece, int64_t top, int64_t bottom) {
    return {std::max<int64_t>(top, piece.top), std::min<int64_t>(bottom, piece.bottom)};
}

// The colours of a call as pixel values, pen first.
template <uint32_t Bpp>
painter_t<Bpp> painter_for(const bitmap_t& bitmap, uint32_t pen_colour, uint32_t brush_colour) {
    painter_t<Bpp> out;
    out.surface = surface_of<Bpp>(&bitmap);
    out.pen = pixel_format_t<Bpp>::value_of(bitmap, pen_colour);
    out.brush = pixel_format_t<Bpp>::value_of(bitmap, brush_colour);
    return out;
}

// --- The rounded rectangle -----------------------------------------------------------------

struct round_rect_t {
    int32_t l, t, r, b;
    // The middle row: rows t to middle - 1 are stepped with their mirrors.
    int32_t middle;
    // Corners of no height or no width: the plain rectangle.
    bool plain;
    float cy, ratio, b2, cx_left, cx_right;

    // The span of upper row i (and of its mirror).
    void span(int32_t i, int32_t& l_out, int32_t& r_out) const {
        if (plain) {
            l_out = l, r_out = r;
            return;
        }
        float dy = (float(i) + 0.5f) - cy;
        if (!(dy < 0.0f)) dy = 0.0f;
        const float half = std::sqrt(b2 - dy * dy) * ratio;
        l_out = truncate((cx_left - half) + 0.5f);
        r_out = truncate((half + cx_right) + 0.5f);
    }
    int32_t mirror(int64_t i) const { return wrap_sub(wrap_add(t, b), wrap_add(int32_t(i), 1)); }
};

round_rect_t round_rect_geometry(const rect_t& moved, int32_t corner_width, int32_t corner_height) {
    round_rect_t g{};
    g.l = moved.left, g.t = moved.top, g.r = moved.right, g.b = moved.bottom;
    // Negative corner sizes count by their magnitude; sizes beyond the
    // rectangle are cut to it, compared signed, and become floats as the
    // unsigned numbers they then are.
    const int64_t w = wrap_sub(g.r, g.l), h = wrap_sub(g.b, g.t);
    const int32_t cw = int32_t(std::min<int64_t>(std::llabs(int64_t(corner_width)), w));
    const int32_t ch = int32_t(std::min<int64_t>(std::llabs(int64_t(corner_height)), h));
    g.plain = cw == 0 || ch == 0;
    const float fw = float(uint32_t(cw)), fh = float(uint32_t(ch));
    const float a = fw * 0.5f, v = fh * 0.5f;
    g.b2 = (fh * fh) * 0.25f;
    g.ratio = a / v;
    g.cx_left = float(g.l) + a;
    g.cx_right = float(g.r) - a;
    g.cy = float(g.t) + v;
    g.middle = wrap_add(wrap_add(g.t, g.b), 1) / 2;
    return g;
}

// Upper row i walks top-down and writes on rows i and i - 1; its mirror walks
// bottom-up and writes on rows mirror(i) and mirror(i) + 1.
template <uint32_t Bpp>
void round_rect_kernel(const painter_t<Bpp>& out, const round_rect_t& g) {
    const int64_t last_upper = int64_t(g.middle) - 1;
    if (last_upper < g.t) return;
    int32_t l, r;
    // Upper rows.
    {
        const row_range_t rows = rows_touching(out.piece, g.t, last_upper);
        outline_state_t s;
        if (rows.first > g.t) {
            g.span(int32_t(rows.first - 1), l, r);
            s = seeded(int32_t(rows.first - 1), l, r);
        }
        for (int64_t i = rows.first; i <= rows.last; ++i) {
            g.span(int32_t(i), l, r);
            outline_step<Bpp, false>(out, s, int32_t(i), l, r);
        }
    }
    // Mirror rows: row j = t + b - 1 - i, in 32 bits, steps after row j + 1
    // and writes on both, so the rows i whose j lies in [piece.top - 1,
    // piece.bottom - 1]. Where t + b leaves the int32 range the mirror wraps
    // once past INT32_MIN: the rows i beyond that point have j = t + b - 1 -
    // i + 2^32, a second run of rows walked in the same order.
    const int64_t sum = int64_t(g.t) + g.b - 1;
    const int64_t wrap_at = sum - INT32_MIN; // the last i before the mirror wraps
    const int64_t runs[2][3] = {{g.t, std::min(last_upper, wrap_at), 0},
                                {std::max<int64_t>(g.t, wrap_at + 1), last_upper, int64_t(1) << 32}};
    for (const auto& run : runs) {
        const int64_t first = std::max(run[0], sum + run[2] - (int64_t(out.piece.bottom) - 1));
        const int64_t last = std::min(run[1], sum + run[2] - (int64_t(out.piece.top) - 1));
        if (first > last) continue;
        outline_state_t s;
        if (first > g.t) {
            g.span(int32_t(first - 1), l, r);
            s = seeded(g.mirror(first - 1), l, r);
        }
        for (int64_t i = first; i <= last; ++i) {
            g.span(int32_t(i), l, r);
            outline_step<Bpp, false>(out, s, g.mirror(i), l, r);
        }
    }
}

// --- The ellipse of the pie and the chord ------------------------------------------------------

struct ellipse_t {
    int32_t t, b;
    float cx, cy, ratio, b2;

    // The row's distance below the centre, g > 0 for the lower half.
    float g(int32_t i) const { return (float(i) + 0.5f) - cy; }
    // The ellipse's span of the row at distance g.
    void span(float g, int32_t& el, int32_t& er) const {
        const float half = std::sqrt(b2 - g * g) * ratio;
        el = truncate((cx - half) + 0.5f);
        er = truncate((cx + half) + 0.5f);
    }
    // The column on the row at distance g of the ray of slope s from the centre.
    int32_t column(float g, float s) const { return truncate(((g * s) + cx) + 0.5f); }
    // The slope of the ray from the centre through (x, y); whether the point
    // lies in the lower half.
    float slope(int32_t x, int32_t y, bool& lower) const {
        const float dx = float(x) - cx, dy = float(y) - cy;
        lower = dy > 0.0f;
        return clamp_slope(dx / (dy - 0.001f));
    }
};

ellipse_t ellipse_of(const rect_t& r, float& width, float& height) {
    ellipse_t e{};
    e.t = r.top, e.b = r.bottom;
    height = float(wrap_sub(r.bottom, r.top));
    width = float(wrap_sub(r.right, r.left));
    e.b2 = (height * height) * 0.25f;
    e.ratio = width / height;
    e.cx = float(wrap_add(r.left, r.right)) * 0.5f;
    e.cy = float(wrap_add(r.top, r.bottom)) * 0.5f;
    return e;
}

// The last row of the upper half (g <= 0), t - 1 when there is none: g grows
// with the row (every step of it rounds monotonically), so the halves split
// the rows in two.
int64_t last_upper_row(const ellipse_t& e) {
    int64_t lo = int64_t(e.t) - 1, hi = int64_t(e.b) - 1; // g(lo) <= 0 by definition, find the last such
    if (hi < e.t) return lo;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (e.g(int32_t(mid)) <= 0.0f)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// --- The pie ---------------------------------------------------------------------------------

// A half's code holds one span code in its low four bits and, when not 0, a
// second in its high four; a code of 0 draws nothing in that half. A span
// code's bits 0-1 choose the left end (1: the first ray's column, 2: the
// second's, else the ellipse's), bits 2-3 the right end likewise, one past
// the ray's column; both within the ellipse's span.
struct pie_t {
    ellipse_t e;
    float s1, s2;
    uint8_t upper_code, lower_code;
    int64_t last_upper;
    // The rows each span sequence steps, [first, last] (empty when first > last).
    int64_t first1, last1, first2, last2;

    uint8_t code_of(int64_t i) const { return i > last_upper ? lower_code : upper_code; }

    static void span_of(uint32_t bits, int32_t el, int32_t er, int32_t u1, int32_t u2, int32_t& l, int32_t& r) {
        switch (bits & 3) {
        case 1: l = std::max(el, u1); break;
        case 2: l = std::max(el, u2); break;
        default: l = el;
        }
        switch ((bits >> 2) & 3) {
        case 1: r = std::min(u1 + 1, er); break;
        case 2: r = std::min(u2 + 1, er); break;
        default: r = er;
        }
    }
    // The row's spans under the code of its half.
    void spans(int32_t i, int32_t (&l)[2], int32_t (&r)[2]) const {
        const float g = e.g(i);
        int32_t el, er;
        e.span(g, el, er);
        const int32_t u1 = e.column(g, s1), u2 = e.column(g, s2);
        const uint8_t code = code_of(i);
        span_of(code & 15, el, er, u1, u2, l[0], r[0]);
        span_of(code >> 4, el, er, u1, u2, l[1], r[1]);
    }
};

pie_t pie_geometry(const rect_t& moved, point_t p1, point_t p2) {
    pie_t pie{};
    float width, height;
    pie.e = ellipse_of(moved, width, height);
    bool lower1, lower2;
    pie.s1 = pie.e.slope(p1.x, p1.y, lower1);
    pie.s2 = pie.e.slope(p2.x, p2.y, lower2);
    // Counter-clockwise on the screen from the first ray to the second.
    if (!lower1 && lower2)
        pie.upper_code = 0x07, pie.lower_code = 0x0B;
    else if (lower1 && !lower2)
        pie.upper_code = 0x0E, pie.lower_code = 0x0D;
    else if (!lower1)
        pie.s1 >= pie.s2 ? (pie.upper_code = 0xE7, pie.lower_code = 0x0F)
                         : (pie.upper_code = 0x06, pie.lower_code = 0x00);
    else
        pie.s1 >= pie.s2 ? (pie.upper_code = 0x0F, pie.lower_code = 0xDB)
                         : (pie.upper_code = 0x00, pie.lower_code = 0x09);
    pie.last_upper = last_upper_row(pie.e);
    const int64_t t = pie.e.t, b = pie.e.b, lu = pie.last_upper;
    pie.first1 = pie.upper_code ? t : std::max(t, lu + 1);
    pie.last1 = pie.lower_code ? b - 1 : std::min(lu, b - 1);
    if (pie.upper_code >= 16)
        pie.first2 = t, pie.last2 = std::min(lu, b - 1);
    else if (pie.lower_code >= 16)
        pie.first2 = std::max(t, lu + 1), pie.last2 = b - 1;
    else
        pie.first2 = 1, pie.last2 = 0;
    return pie;
}

template <uint32_t Bpp>
void pie_kernel(const painter_t<Bpp>& out, const pie_t& pie) {
    const int64_t t = pie.e.t, b = pie.e.b;
    const row_range_t rows = rows_touching(out.piece, t, b);
    const int64_t first[2] = {pie.first1, pie.first2}, last[2] = {pie.last1, pie.last2};
    // Only the first sequence, and the second when it runs through the lower
    // half, close their last row.
    const bool closes[2] = {true, pie.lower_code >= 16};
    // Each sequence as the step of the row above the piece left it.
    outline_state_t s[2];
    for (int k = 0; k < 2; ++k) {
        const int64_t above = rows.first - 1;
        if (above < first[k] || first[k] > last[k]) continue;
        const int64_t row = std::min(above, last[k]);
        int32_t l[2], r[2];
        pie.spans(int32_t(row), l, r);
        s[k] = seeded(int32_t(row), l[k], r[k]);
        // Closed already, above the piece.
        if (row < above) s[k].open = false;
    }
    bool lower_reached = rows.first - 1 >= t && rows.first - 1 > pie.last_upper;
    for (int64_t i = rows.first; i <= rows.last; ++i) {
        for (int k = 0; k < 2; ++k)
            if (closes[k] && first[k] <= last[k] && i == last[k] + 1) close_outline(out, s[k]);
        if (i == b) break;
        if (i > pie.last_upper && !lower_reached) {
            lower_reached = true;
            if (pie.upper_code >= 16) {
                // The two upper spans become one: the gap between them on
                // the last upper row, within that row's ellipse, is outline.
                if (s[0].right < s[1].left && i > t) {
                    int32_t el, er;
                    pie.e.span(pie.e.g(int32_t(i - 1)), el, er);
                    out.pen_span(s[0].row, std::max(s[0].right, el), std::min(s[1].left, er));
                }
                s[0].left = std::min(s[0].left, s[1].left);
                s[0].right = std::max(s[0].right, s[1].right);
                s[0].open = s[0].open || s[1].open;
            } else if (pie.lower_code >= 16) {
                // One span becomes two, split at the centre column.
                const int32_t cc = truncate(pie.e.cx + 0.5f);
                s[1] = {std::max(cc, s[0].left), std::max(cc, s[0].right), s[0].row, s[0].open};
                s[0].left = std::min(cc, s[0].left);
                s[0].right = std::min(cc, s[0].right);
            }
        }
        if (!pie.code_of(i)) continue;
        int32_t l[2], r[2];
        pie.spans(int32_t(i), l, r);
        for (int k = 0; k < 2; ++k)
            if (i >= first[k] && i <= last[k]) outline_step<Bpp, true>(out, s[k], int32_t(i), l[k], r[k]);
    }
}

// --- The chord -------------------------------------------------------------------------------

struct chord_t {
    ellipse_t e;
    // The line through both crossings: its column on row distance g is
    // ((g x m) + c0) + (cx + 0.5); the part right of it is kept or the part left.
    float m, c0;
    bool keep_right;

    void span(int32_t i, int32_t& l, int32_t& r) const {
        const float g = e.g(i);
        int32_t el, er;
        e.span(g, el, er);
        const int32_t k = truncate(((g * m) + c0) + (e.cx + 0.5f));
        if (keep_right)
            l = std::max(k, el), r = er;
        else
            l = el, r = std::min(er, k + 1);
    }
};

chord_t chord_geometry(const rect_t& moved, point_t p1, point_t p2) {
    chord_t chord{};
    float width, height;
    chord.e = ellipse_of(moved, width, height);
    const float a2 = (width * width) * 0.25f, b2 = chord.e.b2, g = b2 * a2;
    // Where the ray through each point crosses the ellipse, relative to the centre.
    float x[2], y[2];
    const point_t points[2] = {p1, p2};
    for (int n = 0; n < 2; ++n) {
        bool lower;
        const float s = chord.e.slope(points[n].x, points[n].y, lower);
        const float q = s * s;
        const float dx = float(points[n].x) - chord.e.cx, dy = float(points[n].y) - chord.e.cy;
        x[n] = std::sqrt(g / ((a2 / q) + b2));
        if (!(dx >= 0.0f)) x[n] = -x[n];
        y[n] = std::sqrt(g / ((q * b2) + a2));
        if (!(dy >= 0.0f)) y[n] = -y[n];
    }
    chord.m = clamp_slope((x[1] - x[0]) / ((y[1] - y[0]) - 0.001f));
    chord.c0 = x[0] - (chord.m * y[0]);
    chord.keep_right = y[0] > y[1];
    return chord;
}

template <uint32_t Bpp>
void chord_kernel(const painter_t<Bpp>& out, const chord_t& chord) {
    const int64_t t = chord.e.t, b = chord.e.b;
    const row_range_t rows = rows_touching(out.piece, t, b);
    outline_state_t s;
    int32_t l, r;
    if (rows.first > t) {
        chord.span(int32_t(rows.first - 1), l, r);
        s = seeded(int32_t(rows.first - 1), l, r);
    }
    for (int64_t i = rows.first; i <= rows.last; ++i) {
        if (i == b) {
            close_outline(out, s);
            break;
        }
        chord.span(int32_t(i), l, r);
        outline_step<Bpp, true>(out, s, int32_t(i), l, r);
    }
}

// --- The polygon -----------------------------------------------------------------------------

constexpr int32_t max_polygon_points = 16;

struct polygon_edge_t {
    float slope;
    float intercept;
    int32_t top;
    int32_t bottom;

    bool horizontal() const { return top == bottom; }
    int32_t column(int32_t y) const { return truncate(((float(y) * slope) + intercept) + 0.5f); }
};

struct polygon_t {
    polygon_edge_t edges[max_polygon_points];
    int32_t n = 0;
    int32_t left_start = 0, right_start = 0, direction = 1;
    rect_t box;

    // The next edge of a chain that is not horizontal, `step` edges at a time.
    int32_t next(int32_t j, int32_t step) const {
        do
            j = ((j + step) % n + n) % n;
        while (edges[j].horizontal());
        return j;
    }
};

// False when there is nothing to draw: no points, more than the edge table
// holds, or every point on one row (no edge a chain could follow).
bool polygon_geometry(const dc_t& dc, const point_t* points, int32_t count, polygon_t& p) {
    if (!points || count <= 0 || count > max_polygon_points) return false;
    p.n = count;
    point_t v[max_polygon_points];
    for (int32_t k = 0; k < count; ++k)
        v[k] = to_bitmap(dc, points[k].x, points[k].y);
    int32_t top_vertex = 0;
    int32_t min_x = v[0].x, max_x = v[0].x, max_y = v[0].y;
    bool any_slanted = false;
    for (int32_t k = 0; k < count; ++k) {
        const point_t a = v[k], c = v[(k + 1) % count];
        polygon_edge_t& e = p.edges[k];
        e.slope = float(wrap_sub(c.x, a.x)) / (float(wrap_sub(c.y, a.y)) - 0.001f);
        e.intercept = float(a.x) - float(a.y) * e.slope;
        e.top = std::min(a.y, c.y);
        e.bottom = std::max(a.y, c.y);
        any_slanted = any_slanted || !e.horizontal();
        if (a.y < v[top_vertex].y) top_vertex = k;
        min_x = std::min(min_x, a.x), max_x = std::max(max_x, a.x), max_y = std::max(max_y, a.y);
    }
    if (!any_slanted) return false;
    const int32_t top = v[top_vertex].y;
    p.box = {min_x, top, wrap_add(max_x, 1), wrap_add(max_y, 1)};
    int32_t a = (top_vertex + count - 1) % count;
    while (p.edges[a].horizontal())
        a = (a + count - 1) % count;
    int32_t b = top_vertex;
    while (p.edges[b].horizontal())
        b = (b + 1) % count;
    const int32_t below = wrap_add(top, 1);
    const float xa = (float(below) * p.edges[a].slope) + p.edges[a].intercept;
    const float xb = (float(below) * p.edges[b].slope) + p.edges[b].intercept;
    if (xa > xb)
        p.left_start = b, p.right_start = a, p.direction = -1;
    else
        p.left_start = a, p.right_start = b, p.direction = 1;
    return true;
}

// The edges current on row y (before that row's own advance): a chain moves
// on at the bottom row of its edge, so the advances before y happen at
// increasing rows, at most one per edge.
void chain_edges_at(const polygon_t& p, int64_t y, int32_t& left, int32_t& right) {
    left = p.left_start, right = p.right_start;
    for (int64_t row = p.box.top;;) {
        const int64_t at = p.edges[left].bottom;
        if (at < row || at >= y) break;
        left = p.next(left, -p.direction);
        row = at + 1;
    }
    for (int64_t row = p.box.top;;) {
        const int64_t at = p.edges[right].bottom;
        if (at < row || at >= y) break;
        right = p.next(right, p.direction);
        row = at + 1;
    }
}

template <uint32_t Bpp>
void polygon_kernel(const painter_t<Bpp>& out, const polygon_t& p) {
    const int64_t top = p.box.top, bottom = p.box.bottom;
    const row_range_t rows = rows_touching(out.piece, top, bottom);
    int32_t left, right;
    outline_state_t s;
    int64_t y = rows.first;
    // One row before the piece steps without drawing (its writes fall
    // outside the piece) and seeds the state and the chains.
    if (y > top) --y;
    chain_edges_at(p, y, left, right);
    if (y < rows.first) {
        const int32_t xl = p.edges[left].column(int32_t(y)), xr = p.edges[right].column(int32_t(y));
        s = seeded(int32_t(y), xl, xr + 1);
        if (y == p.edges[left].bottom) left = p.next(left, -p.direction);
        if (y == p.edges[right].bottom) right = p.next(right, p.direction);
        ++y;
    }
    for (; y <= rows.last; ++y) {
        if (y == bottom) {
            out.pen_span(s.row, s.left, s.right);
            break;
        }
        const int32_t xl = p.edges[left].column(int32_t(y)), xr = p.edges[right].column(int32_t(y));
        outline_step<Bpp, false>(out, s, int32_t(y), xl, xr + 1);
        if (y == p.edges[left].bottom) left = p.next(left, -p.direction);
        if (y == p.edges[right].bottom) right = p.next(right, p.direction);
    }
}

} // namespace

// --- Slot 6: the rectangle -----------------------------------------------------------------

template <uint32_t Bpp>
void draw_rectangle(dc_t& dc, const rect_t& rect, live_handle_t<pen_t> pen, live_handle_t<brush_t> brush) {
    {
        slot_bitmap_t target(dc);
        if (target.bitmap && pen && brush) {
            painter_t<Bpp> out = painter_for<Bpp>(*target.bitmap, pen->colour, brush->colour);
            const int32_t w = pen->width_x > 1 ? pen->width_x : 1;
            const bool hollow = brush->style == bs_null;
            const rect_t moved = to_bitmap(dc, rect);
            const rect_t outer{wrap_sub(moved.left, w >> 1), wrap_sub(moved.top, w >> 1),
                               wrap_add(moved.right, (w - 1) >> 1), wrap_add(moved.bottom, (w - 1) >> 1)};
            const rect_t inner{wrap_add(outer.left, w), wrap_add(outer.top, w), wrap_sub(outer.right, w),
                               wrap_sub(outer.bottom, w)};
            walk_dc_clip(dc, out.surface, outer, [&](const rect_t& piece) {
                out.piece = piece;
                for (int32_t y = piece.top; y < piece.bottom; ++y) {
                    if (y < inner.top || y >= inner.bottom) {
                        out.pen_span(y, piece.left, piece.right);
                        continue;
                    }
                    int32_t a = piece.left, c = piece.right;
                    if (piece.left < inner.left) {
                        out.pen_span(y, piece.left, std::min(inner.left, piece.right));
                        a = inner.left;
                    }
                    if (inner.right < piece.right) {
                        out.pen_span(y, std::max(inner.right, a), piece.right);
                        c = inner.right;
                    }
                    if (a < c && !hollow) out.brush_span(y, a, c);
                }
            });
        }
    }
    pen.reset();
    brush.reset();
}

// --- Slot 7: the rounded rectangle -----------------------------------------------------------

template <uint32_t Bpp>
void draw_round_rect(dc_t& dc, const rect_t& rect, int32_t corner_width, int32_t corner_height,
                     live_handle_t<pen_t> pen, live_handle_t<brush_t> brush) {
    {
        slot_bitmap_t target(dc);
        if (target.bitmap && pen && brush) {
            painter_t<Bpp> out = painter_for<Bpp>(*target.bitmap, pen->colour, brush->colour);
            const rect_t moved = to_bitmap(dc, rect);
            const round_rect_t g = round_rect_geometry(moved, corner_width, corner_height);
            walk_dc_clip(dc, out.surface, moved, [&](const rect_t& piece) {
                out.piece = piece;
                round_rect_kernel<Bpp>(out, g);
            });
        }
    }
    pen.reset();
    brush.reset();
}

// --- Slots 8 and 9: the pie and the chord ----------------------------------------------------

template <uint32_t Bpp>
void draw_pie(dc_t& dc, const rect_t& rect, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              live_handle_t<pen_t> pen, live_handle_t<brush_t> brush) {
    {
        slot_bitmap_t target(dc);
        if (target.bitmap && pen && brush) {
            painter_t<Bpp> out = painter_for<Bpp>(*target.bitmap, pen->colour, brush->colour);
            const rect_t moved = to_bitmap(dc, rect);
            const pie_t pie = pie_geometry(moved, to_bitmap(dc, x1, y1), to_bitmap(dc, x2, y2));
            walk_dc_clip(dc, out.surface, moved, [&](const rect_t& piece) {
                out.piece = piece;
                pie_kernel<Bpp>(out, pie);
            });
        }
    }
    pen.reset();
    brush.reset();
}

template <uint32_t Bpp>
void draw_chord(dc_t& dc, const rect_t& rect, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                live_handle_t<pen_t> pen, live_handle_t<brush_t> brush) {
    {
        slot_bitmap_t target(dc);
        if (target.bitmap && pen && brush) {
            painter_t<Bpp> out = painter_for<Bpp>(*target.bitmap, pen->colour, brush->colour);
            const rect_t moved = to_bitmap(dc, rect);
            const chord_t chord = chord_geometry(moved, to_bitmap(dc, x1, y1), to_bitmap(dc, x2, y2));
            walk_dc_clip(dc, out.surface, moved, [&](const rect_t& piece) {
                out.piece = piece;
                chord_kernel<Bpp>(out, chord);
            });
        }
    }
    pen.reset();
    brush.reset();
}

// --- Slot 10: the polygon ---------------------------------------------------------------------

template <uint32_t Bpp>
void draw_polygon(dc_t& dc, const point_t* points, int32_t count, live_handle_t<pen_t> pen,
                  live_handle_t<brush_t> brush) {
    {
        slot_bitmap_t target(dc);
        polygon_t polygon;
        if (target.bitmap && pen && brush && polygon_geometry(dc, points, count, polygon)) {
            painter_t<Bpp> out = painter_for<Bpp>(*target.bitmap, pen->colour, brush->colour);
            walk_dc_clip(dc, out.surface, polygon.box, [&](const rect_t& piece) {
                out.piece = piece;
                polygon_kernel<Bpp>(out, polygon);
            });
        }
    }
    pen.reset();
    brush.reset();
}

template void draw_rectangle<1>(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);
template void draw_rectangle<2>(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);
template void draw_rectangle<4>(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);
template void draw_rectangle<8>(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);
template void draw_rectangle<16>(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);
template void draw_rectangle<24>(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);
template void draw_rectangle<32>(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);

#define ROUND_RECT_AT(depth)                                                                                 \
    template void draw_round_rect<depth>(dc_t&, const rect_t&, int32_t, int32_t, live_handle_t<pen_t>,      \
                                         live_handle_t<brush_t>);
ROUND_RECT_AT(1)
ROUND_RECT_AT(2)
ROUND_RECT_AT(4)
ROUND_RECT_AT(8)
ROUND_RECT_AT(16)
ROUND_RECT_AT(24)
ROUND_RECT_AT(32)
#undef ROUND_RECT_AT

#define ARC_SHAPES_AT(depth)                                                                                 \
    template void draw_pie<depth>(dc_t&, const rect_t&, int32_t, int32_t, int32_t, int32_t,                  \
                                  live_handle_t<pen_t>, live_handle_t<brush_t>);                             \
    template void draw_chord<depth>(dc_t&, const rect_t&, int32_t, int32_t, int32_t, int32_t,                \
                                    live_handle_t<pen_t>, live_handle_t<brush_t>);                           \
    template void draw_polygon<depth>(dc_t&, const point_t*, int32_t, live_handle_t<pen_t>,                 \
                                      live_handle_t<brush_t>);
ARC_SHAPES_AT(1)
ARC_SHAPES_AT(2)
ARC_SHAPES_AT(4)
ARC_SHAPES_AT(8)
ARC_SHAPES_AT(16)
ARC_SHAPES_AT(24)
ARC_SHAPES_AT(32)
#undef ARC_SHAPES_AT

} // namespace windows::draw
