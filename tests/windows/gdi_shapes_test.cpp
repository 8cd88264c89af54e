// Rectangles, rounded rectangles, pies, chords and polygons of all seven
// drawing rows, against hand-worked pixel tables and a per-pixel model
// written here: every shape stepped row by row from its top for the whole
// shape, in single precision, writing each pixel through a point-in-band-
// list test. The model shares no code with the drawing kernels, which step
// only the rows near each clip piece.
//
// Every pixel block ends at an inaccessible page, so a write past the last
// row faults. After every call the bitmap is marked modified and every
// reference count in the handle table is where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "windows/core/handles.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"
#include "tests/windows/gdi_draw_rig.h"

namespace {

using windows::bitmap_t;
using windows::brush_t;
using windows::dc_t;
using windows::live_handle_t;
using windows::pen_t;
using windows::point_t;
using windows::rect_t;

using gdi_draw_test::depths;
using gdi_draw_test::end_marker;
using gdi_draw_test::in_bands;
using gdi_draw_test::picture_t;
constexpr uint32_t pen_colour = 0xFFFF0000;   // red
constexpr uint32_t brush_colour = 0xFF0000FF; // blue
constexpr uint32_t ps_null = 5;

// The colour table of the paletted formats: red, blue, then other colours,
// so that the pen is index 0 and the brush index 1 at every depth.
std::vector<uint32_t> palette(uint32_t bpp) {
    const uint32_t colours[] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFFFFFFFF, 0xFF000000, 0xFF808080,
                                0xFFFFFF00, 0xFF00FFFF};
    std::vector<uint32_t> table(size_t(1) << bpp, 0xFF400040);
    for (size_t i = 0; i < table.size() && i < 8; ++i)
        table[i] = colours[i];
    return table;
}

// The pixel values of the pen and the brush, written out per format.
uint32_t value_of(uint32_t bpp, uint32_t argb) {
    if (bpp <= 8) return argb == pen_colour ? 0 : 1;
    if (bpp == 16) return ((argb >> 19) & 0x1F) << 11 | ((argb >> 10) & 0x3F) << 5 | ((argb >> 3) & 0x1F);
    // The top byte of a 32 bpp pixel stays 0.
    return argb & 0xFFFFFF;
}

// --- The model -----------------------------------------------------------------------------

int32_t trunc_f(float v) {
    if (std::isnan(v) || v >= 2147483648.0f || v < -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}
float clamp_f(float s) {
    if (std::isnan(s) || s < -1000000.0f) return -1000000.0f;
    return s > 1000000.0f ? 1000000.0f : s;
}
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Writes into an expected picture: only inside the clip bands, the bitmap
// and the shape's box.
struct canvas_t {
    picture_t pic;
    const std::vector<int32_t>* bands;
    int64_t box_l, box_t, box_r, box_b;
    uint32_t pen, brush;

    void put(int64_t x, int64_t y, uint32_t v) const {
        if (x < 0 || y < 0 || x >= pic.width || y >= pic.height) return;
        if (x < box_l || x >= box_r || y < box_t || y >= box_b) return;
        if (!in_bands(*bands, x, y)) return;
        pic.set(int32_t(x), int32_t(y), v);
    }
    void run(int64_t y, int64_t a, int64_t c, uint32_t v) const {
        a = std::max<int64_t>(a, std::max<int64_t>(0, box_l));
        c = std::min<int64_t>(c, std::min<int64_t>(pic.width, box_r));
        for (int64_t x = a; x < c; ++x)
            put(x, y, v);
    }
};

// The outline of a sequence of spans, one row after another.
struct walker_t {
    const canvas_t& c;
    bool close_gaps;
    int64_t pl = 0, pr = 0, prow = 0;
    bool drew = false;

    void step(int64_t y, int64_t l, int64_t r) {
        const int64_t ol = pl, orr = pr, orow = prow;
        const bool odrew = drew;
        pl = l, pr = r, prow = y, drew = l < r;
        if (l >= r) {
            if (close_gaps && odrew) c.run(orow, ol, orr, c.pen);
            return;
        }
        int64_t e, f;
        if (l < ol) {
            c.run(y, l, std::min(r, ol), c.pen);
            e = ol;
        } else {
            if (l != ol) c.run(orow, ol, std::min(l, orr), c.pen);
            c.put(l, y, c.pen);
            e = l + 1;
        }
        if (orr < r) {
            c.run(y, std::max(orr, e), r, c.pen);
            f = orr;
        } else {
            if (r != orr) c.run(orow, std::max(r, ol), orr, c.pen);
            f = r - 1;
            c.put(f, y, c.pen);
        }
        if (e < f) c.run(y, e, f, c.brush);
    }
    void close() {
        if (drew || !close_gaps) c.run(prow, pl, pr, c.pen);
        drew = false;
    }
};

struct shape_t {
    enum kind_t { rectangle, round_rect, pie, chord, polygon } kind = rectangle;
    rect_t rect;
    int32_t cw = 0, ch = 0;
    point_t p1, p2;
    std::vector<point_t> points;
    int32_t pen_width = 1;
    uint32_t pen_style = 0;
    bool hollow = false;
};

void model_rectangle(const shape_t& s, canvas_t c, point_t origin) {
    const int32_t w = s.pen_width > 1 ? s.pen_width : 1;
    const int64_t l = wrap(int64_t(s.rect.left) + origin.x), t = wrap(int64_t(s.rect.top) + origin.y);
    const int64_t r = wrap(int64_t(s.rect.right) + origin.x), b = wrap(int64_t(s.rect.bottom) + origin.y);
    c.box_l = wrap(l - w / 2), c.box_t = wrap(t - w / 2), c.box_r = wrap(r + (w - 1) / 2),
    c.box_b = wrap(b + (w - 1) / 2);
    const int64_t il = wrap(c.box_l + w), it = wrap(c.box_t + w), ir = wrap(c.box_r - w), ib = wrap(c.box_b - w);
    for (int64_t y = std::max<int64_t>(c.box_t, 0); y < std::min<int64_t>(c.box_b, c.pic.height); ++y)
        for (int64_t x = std::max<int64_t>(c.box_l, 0); x < std::min<int64_t>(c.box_r, c.pic.width); ++x) {
            const bool inside = x >= il && x < ir && y >= it && y < ib;
            if (!inside)
                c.put(x, y, c.pen);
            else if (!s.hollow)
                c.put(x, y, c.brush);
        }
}

void model_round_rect(const shape_t& s, canvas_t c, point_t origin) {
    const int32_t l = wrap(int64_t(s.rect.left) + origin.x), t = wrap(int64_t(s.rect.top) + origin.y);
    const int32_t r = wrap(int64_t(s.rect.right) + origin.x), b = wrap(int64_t(s.rect.bottom) + origin.y);
    c.box_l = l, c.box_t = t, c.box_r = r, c.box_b = b;
    const int32_t w = wrap(int64_t(r) - l), h = wrap(int64_t(b) - t);
    const int64_t mw = std::llabs(s.cw), mh = std::llabs(s.ch);
    const int32_t ew = int32_t(mw < w ? mw : w), eh = int32_t(mh < h ? mh : h);
    const bool plain = ew == 0 || eh == 0;
    const float fw = float(uint32_t(ew)), fh = float(uint32_t(eh));
    const float a = fw * 0.5f, v = fh * 0.5f;
    const float b2 = (fh * fh) * 0.25f, ratio = a / v;
    const float cl = float(l) + a, cr = float(r) - a, cy = float(t) + v;
    const int32_t mid = wrap(int64_t(t) + b + 1) / 2;
    walker_t upper{c, false}, lower{c, false};
    for (int64_t i = t; i < mid; ++i) {
        int64_t sl = l, sr = r;
        if (!plain) {
            float d = (float(int32_t(i)) + 0.5f) - cy;
            if (!(d < 0.0f)) d = 0.0f;
            volatile float sq = b2 - d * d;
            const float half = std::sqrt(float(sq)) * ratio;
            sl = trunc_f((cl - half) + 0.5f);
            sr = trunc_f((half + cr) + 0.5f);
        }
        upper.step(i, sl, sr);
        lower.step(wrap(int64_t(t) + b - 1 - i), sl, sr);
    }
}

struct ellipse_model_t {
    float cx, cy, ratio, b2, a2;
    float g(int64_t i) const { return (float(int32_t(i)) + 0.5f) - cy; }
    void span(float g, int64_t& el, int64_t& er) const {
        const float sq = b2 - g * g;
        const float half = std::sqrt(sq) * ratio;
        el = trunc_f((cx - half) + 0.5f);
        er = trunc_f((cx + half) + 0.5f);
    }
};

ellipse_model_t ellipse_model(int32_t l, int32_t t, int32_t r, int32_t b) {
    ellipse_model_t e;
    const float hh = float(wrap(int64_t(b) - t)), ww = float(wrap(int64_t(r) - l));
    e.b2 = (hh * hh) * 0.25f;
    e.a2 = (ww * ww) * 0.25f;
    e.ratio = ww / hh;
    e.cx = float(wrap(int64_t(l) + r)) * 0.5f;
    e.cy = float(wrap(int64_t(t) + b)) * 0.5f;
    return e;
}

void model_pie(const shape_t& s, canvas_t c, point_t origin) {
    const int32_t l = wrap(int64_t(s.rect.left) + origin.x), t = wrap(int64_t(s.rect.top) + origin.y);
    const int32_t r = wrap(int64_t(s.rect.right) + origin.x), b = wrap(int64_t(s.rect.bottom) + origin.y);
    c.box_l = l, c.box_t = t, c.box_r = r, c.box_b = b;
    const ellipse_model_t e = ellipse_model(l, t, r, b);
    const float x1 = float(wrap(int64_t(s.p1.x) + origin.x)), y1 = float(wrap(int64_t(s.p1.y) + origin.y));
    const float x2 = float(wrap(int64_t(s.p2.x) + origin.x)), y2 = float(wrap(int64_t(s.p2.y) + origin.y));
    const float k1 = clamp_f((x1 - e.cx) / ((y1 - e.cy) - 0.001f));
    const float k2 = clamp_f((x2 - e.cx) / ((y2 - e.cy) - 0.001f));
    const bool below1 = y1 - e.cy > 0, below2 = y2 - e.cy > 0;
    uint32_t mask;
    if (!below1 && !below2)
        mask = k1 >= k2 ? 0x0FE7 : 0x0006;
    else if (below1 && below2)
        mask = k1 >= k2 ? 0xDB0F : 0x0900;
    else
        mask = below2 ? 0x0B07 : 0x0D0E;
    walker_t w1{c, true}, w2{c, true};
    bool lower_started = false;
    for (int64_t i = t; i < b; ++i) {
        const float g = e.g(i);
        int64_t h, ll;
        e.span(g, h, ll);
        const bool lower = g > 0;
        if (lower && !lower_started) {
            lower_started = true;
            if ((mask & 0xFF) >= 16) {
                if (w1.pr < w2.pl && i > t) {
                    int64_t ph, pl;
                    e.span(e.g(i - 1), ph, pl);
                    c.run(w1.prow, std::max(w1.pr, ph), std::min(w2.pl, pl), c.pen);
                }
                w1.pl = std::min(w1.pl, w2.pl);
                w1.pr = std::max(w1.pr, w2.pr);
                w1.drew = w1.drew || w2.drew;
            } else if ((mask >> 8) >= 16) {
                const int64_t m = trunc_f(e.cx + 0.5f);
                w2.prow = w1.prow;
                w2.pr = std::max(m, w1.pr);
                w2.pl = std::max(m, w1.pl);
                w2.drew = w1.drew;
                w1.pl = std::min(m, w1.pl);
                w1.pr = std::min(m, w1.pr);
            }
        }
        const uint32_t code = lower ? mask >> 8 : mask & 0xFF;
        if (!code) continue;
        const int64_t r1 = trunc_f(((g * k1) + e.cx) + 0.5f), r2 = trunc_f(((g * k2) + e.cx) + 0.5f);
        const auto span = [&](uint32_t nib, int64_t& sl, int64_t& sr) {
            sl = (nib & 3) == 1 ? std::max(h, r1) : (nib & 3) == 2 ? std::max(h, r2) : h;
            sr = (nib >> 2) == 1 ? std::min(r1 + 1, ll) : (nib >> 2) == 2 ? std::min(r2 + 1, ll) : ll;
        };
        int64_t sl, sr;
        span(code & 15, sl, sr);
        w1.step(i, sl, sr);
        if (code >= 16) {
            span(code >> 4, sl, sr);
            w2.step(i, sl, sr);
        }
    }
    w1.close();
    if ((mask >> 8) >= 16) w2.close();
}

void model_chord(const shape_t& s, canvas_t c, point_t origin) {
    const int32_t l = wrap(int64_t(s.rect.left) + origin.x), t = wrap(int64_t(s.rect.top) + origin.y);
    const int32_t r = wrap(int64_t(s.rect.right) + origin.x), b = wrap(int64_t(s.rect.bottom) + origin.y);
    c.box_l = l, c.box_t = t, c.box_r = r, c.box_b = b;
    const ellipse_model_t e = ellipse_model(l, t, r, b);
    float px[2], py[2];
    const point_t pts[2] = {s.p1, s.p2};
    for (int n = 0; n < 2; ++n) {
        const float x = float(wrap(int64_t(pts[n].x) + origin.x)), y = float(wrap(int64_t(pts[n].y) + origin.y));
        const float k = clamp_f((x - e.cx) / ((y - e.cy) - 0.001f));
        const float k2 = k * k;
        const float ab = e.b2 * e.a2;
        px[n] = std::sqrt(ab / ((e.a2 / k2) + e.b2));
        if (x - e.cx < 0) px[n] = -px[n];
        py[n] = std::sqrt(ab / ((k2 * e.b2) + e.a2));
        if (y - e.cy < 0) py[n] = -py[n];
    }
    const float slope = clamp_f((px[1] - px[0]) / ((py[1] - py[0]) - 0.001f));
    const float offset = px[0] - (slope * py[0]);
    const bool right_side = py[0] > py[1];
    walker_t w{c, true};
    for (int64_t i = t; i < b; ++i) {
        const float g = e.g(i);
        int64_t h, ll;
        e.span(g, h, ll);
        const int64_t col = trunc_f(((g * slope) + offset) + (e.cx + 0.5f));
        if (right_side)
            w.step(i, std::max(col, h), ll);
        else
            w.step(i, h, std::min(ll, col + 1));
    }
    w.close();
}

void model_polygon(const shape_t& s, canvas_t c, point_t origin) {
    const int n = int(s.points.size());
    if (n == 0 || n > 16) return;
    struct edge_t {
        float k, off;
        int64_t ymin, ymax;
    };
    std::vector<point_t> v;
    for (const point_t& p : s.points)
        v.push_back({wrap(int64_t(p.x) + origin.x), wrap(int64_t(p.y) + origin.y)});
    std::vector<edge_t> edges;
    int top = 0;
    int64_t minx = v[0].x, maxx = v[0].x, maxy = v[0].y;
    bool slanted = false;
    for (int j = 0; j < n; ++j) {
        const point_t a = v[j], b = v[(j + 1) % n];
        const float k = float(wrap(int64_t(b.x) - a.x)) / (float(wrap(int64_t(b.y) - a.y)) - 0.001f);
        edges.push_back({k, float(a.x) - float(a.y) * k, std::min(a.y, b.y), std::max(a.y, b.y)});
        slanted = slanted || a.y != b.y;
        if (a.y < v[top].y) top = j;
        minx = std::min<int64_t>(minx, a.x), maxx = std::max<int64_t>(maxx, a.x), maxy = std::max<int64_t>(maxy, a.y);
    }
    if (!slanted) return;
    const int64_t miny = v[top].y;
    c.box_l = minx, c.box_t = miny, c.box_r = wrap(maxx + 1), c.box_b = wrap(maxy + 1);
    int left = (top + n - 1) % n, right = top;
    while (edges[left].ymin == edges[left].ymax)
        left = (left + n - 1) % n;
    while (edges[right].ymin == edges[right].ymax)
        right = (right + 1) % n;
    int dir = 1;
    const float yy = float(wrap(miny + 1));
    if ((yy * edges[left].k) + edges[left].off > (yy * edges[right].k) + edges[right].off) {
        std::swap(left, right);
        dir = -1;
    }
    const auto move = [&](int j, int by) {
        do
            j = ((j + by) % n + n) % n;
        while (edges[j].ymin == edges[j].ymax);
        return j;
    };
    walker_t w{c, false};
    const int64_t bottom = wrap(maxy + 1);
    for (int64_t i = miny; i < bottom; ++i) {
        const float fi = float(int32_t(i));
        const int64_t a = trunc_f(((fi * edges[left].k) + edges[left].off) + 0.5f);
        const int64_t b = trunc_f(((fi * edges[right].k) + edges[right].off) + 0.5f);
        w.step(i, a, b + 1);
        if (i == edges[left].ymax) left = move(left, -dir);
        if (i == edges[right].ymax) right = move(right, dir);
    }
    if (miny < bottom) w.close();
}

void model(const shape_t& s, canvas_t c, point_t origin) {
    switch (s.kind) {
    case shape_t::rectangle: return model_rectangle(s, c, origin);
    case shape_t::round_rect: return model_round_rect(s, c, origin);
    case shape_t::pie: return model_pie(s, c, origin);
    case shape_t::chord: return model_chord(s, c, origin);
    case shape_t::polygon: return model_polygon(s, c, origin);
    }
}

// --- The fixture ---------------------------------------------------------------------------

class GdiShapes : public gdi_draw_test::DrawRig {
protected:
    // The paletted formats get the table that makes the pen index 0 and the
    // brush index 1.
    void colour_bitmap(bitmap_t& made) override {
        if (made.bits_per_pixel() <= 8) made.set_colour_table(palette(made.bits_per_pixel()));
    }

    void clip_whole() {
        set_clip({0, int32_t(bitmap->rows()), 1, 0, int32_t(bitmap->width()), end_marker});
    }

    // Draws the shape through the DC's row with a pen and a brush of the
    // test's colours; checks the modified mark and the counts.
    void draw(const shape_t& s, bool with_pen = true, bool with_brush = true) {
        live_handle_t<pen_t> pen;
        live_handle_t<brush_t> brush;
        if (with_pen)
            pen = live_handle_t<pen_t>(&table, table.allocate(std::make_unique<pen_t>(&table, s.pen_style,
                                                                                      s.pen_width, 0, pen_colour)));
        if (with_brush)
            brush = live_handle_t<brush_t>(
                &table, table.allocate(std::make_unique<brush_t>(
                            &table, s.hollow ? windows::bs_null : windows::bs_solid, brush_colour, 0)));
        bitmap->modified = 0;
        const auto before = counts();
        const windows::drawing_ops_t* row = dc->drawing_row;
        switch (s.kind) {
        case shape_t::rectangle: row->draw_rectangle(*dc, s.rect, pen, brush); break;
        case shape_t::round_rect: row->draw_round_rect(*dc, s.rect, s.cw, s.ch, pen, brush); break;
        case shape_t::pie: row->draw_pie(*dc, s.rect, s.p1.x, s.p1.y, s.p2.x, s.p2.y, pen, brush); break;
        case shape_t::chord: row->draw_chord(*dc, s.rect, s.p1.x, s.p1.y, s.p2.x, s.p2.y, pen, brush); break;
        case shape_t::polygon:
            row->draw_polygon(*dc, s.points.data(), int32_t(s.points.size()), pen, brush);
            break;
        }
        EXPECT_EQ(bitmap->modified, 1);
        EXPECT_TRUE(counts() == before);
        if (pen) table.close(pen.handle);
        if (brush) table.close(brush.handle);
    }

    // The model's pixels for the shape over `start`, through the DC's clip.
    std::vector<uint8_t> modelled(const shape_t& s, const std::vector<uint8_t>& start) const {
        std::vector<uint8_t> expected = start;
        const picture_t pic = picture();
        canvas_t c{pic.over(expected.data()),
                   &dc->clip_region->bands,
                   INT64_MIN,
                   INT64_MIN,
                   INT64_MAX,
                   INT64_MAX,
                   value_of(pic.bpp, pen_colour),
                   value_of(pic.bpp, brush_colour)};
        model(s, c, dc->origin);
        return expected;
    }

    // The shape drawn over random pixels equals the model's pixels.
    void expect_model(const shape_t& s, const std::string& what) {
        const std::vector<uint8_t> start = block();
        const std::vector<uint8_t> expected = modelled(s, start);
        draw(s);
        expect_block(expected, what);
        restore(start);
    }

    void expect_model(const shape_t& s, const testing::Message& what) { expect_model(s, what.GetString()); }

    // A hand-worked table: rows of 'P' (pen), 'F' (brush) and '.' (kept),
    // the first character at (x0, y0); every pixel outside it keeps its value.
    void expect_art(const shape_t& s, int32_t x0, int32_t y0, const std::vector<std::string>& art,
                    const std::string& what) {
        for (uint32_t bpp : depths) {
            SCOPED_TRACE(testing::Message() << what << " at " << bpp << " bpp");
            make_bitmap(40, 30, bpp, bpp == 8, bpp);
            const std::vector<uint8_t> start = block();
            std::vector<uint8_t> expected = start;
            const picture_t pic = picture();
            const picture_t want = pic.over(expected.data());
            for (size_t y = 0; y < art.size(); ++y)
                for (size_t x = 0; x < art[y].size(); ++x) {
                    const char c = art[y][x];
                    if (c == '.') continue;
                    want.set(x0 + int32_t(x), y0 + int32_t(y), value_of(bpp, c == 'P' ? pen_colour : brush_colour));
                }
            draw(s);
            expect_block(expected, what);
        }
    }

    // Which pixels of the picture hold the pen or brush value, as art rows
    // over the whole bitmap (the start had neither value anywhere).
    std::vector<std::string> drawn() const {
        const picture_t pic = picture();
        std::vector<std::string> rows(size_t(pic.height), std::string(size_t(pic.width), '.'));
        for (int32_t y = 0; y < pic.height; ++y)
            for (int32_t x = 0; x < pic.width; ++x) {
                const uint32_t v = pic.get(x, y);
                if (v == value_of(pic.bpp, pen_colour)) rows[y][x] = 'P';
                else if (v == value_of(pic.bpp, brush_colour)) rows[y][x] = 'F';
            }
        return rows;
    }
    // A 32 bpp bitmap of a colour neither the pen nor the brush has.
    void make_blank(int32_t width, int32_t height) {
        make_bitmap(width, height, 32, false);
        const picture_t pic = picture();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                pic.set(x, y, 0xFF123456);
    }
};

shape_t rectangle(rect_t r, int32_t pen_width = 1) {
    shape_t s;
    s.kind = shape_t::rectangle;
    s.rect = r;
    s.pen_width = pen_width;
    return s;
}
shape_t round_rect(rect_t r, int32_t cw, int32_t ch) {
    shape_t s;
    s.kind = shape_t::round_rect;
    s.rect = r;
    s.cw = cw, s.ch = ch;
    return s;
}
shape_t arc(shape_t::kind_t kind, rect_t r, point_t p1, point_t p2) {
    shape_t s;
    s.kind = kind;
    s.rect = r;
    s.p1 = p1, s.p2 = p2;
    return s;
}
shape_t polygon(std::vector<point_t> points) {
    shape_t s;
    s.kind = shape_t::polygon;
    s.points = std::move(points);
    return s;
}

// --- Hand-worked tables ----------------------------------------------------------------------

TEST_F(GdiShapes, RectangleTables) {
    const std::vector<std::string> small = {"PPPP", "PFFP", "PPPP"};
    expect_art(rectangle({0, 0, 4, 3}), 0, 0, small, "(0,0,4,3)");
    shape_t hollow = rectangle({0, 0, 4, 3});
    hollow.hollow = true;
    expect_art(hollow, 0, 0, {"PPPP", "P..P", "PPPP"}, "hollow brush");
    expect_art(rectangle({0, 0, 4, 3}, 0), 0, 0, small, "pen width 0");
    expect_art(rectangle({0, 0, 4, 3}, -5), 0, 0, small, "pen width -5");
    shape_t null_pen = rectangle({0, 0, 4, 3});
    null_pen.pen_style = ps_null;
    expect_art(null_pen, 0, 0, small, "PS_NULL pen");

    std::vector<std::string> big(8, "P" + std::string(16, 'F') + "P");
    big.front() = big.back() = std::string(18, 'P');
    expect_art(rectangle({2, 2, 20, 10}), 2, 2, big, "(2,2,20,10)");

    // Width 2 on (4,4,12,10): outer (3,3,12,10), inner (5,5,10,8).
    expect_art(rectangle({4, 4, 12, 10}, 2), 3, 3,
               {"PPPPPPPPP", "PPPPPPPPP", "PPFFFFFPP", "PPFFFFFPP", "PPFFFFFPP", "PPPPPPPPP", "PPPPPPPPP"},
               "pen width 2");
    // Width 3: outer (3,3,13,11), inner (6,6,10,8).
    expect_art(rectangle({4, 4, 12, 10}, 3), 3, 3,
               {"PPPPPPPPPP", "PPPPPPPPPP", "PPPPPPPPPP", "PPPFFFFPPP", "PPPFFFFPPP", "PPPPPPPPPP",
                "PPPPPPPPPP", "PPPPPPPPPP"},
               "pen width 3");
    expect_art(rectangle({4, 4, 5, 5}), 4, 4, {"P"}, "one pixel");
    expect_art(rectangle({4, 4, 4, 8}), 0, 0, {}, "no width");
}

TEST_F(GdiShapes, RoundRectTables) {
    // (2,2,30,16) with 10 x 8 corners, row by row.
    std::vector<std::string> art(14, "P" + std::string(26, 'F') + "P");
    art[0] = art[13] = "..." + std::string(22, 'P') + "...";
    art[1] = art[12] = ".PP" + std::string(22, 'F') + "PP.";
    expect_art(round_rect({2, 2, 30, 16}, 10, 8), 2, 2, art, "10 x 8 corners");
    // Negative corners count by their magnitude.
    expect_art(round_rect({2, 2, 30, 16}, -10, -8), 2, 2, art, "-10 x -8 corners");

    std::vector<std::string> plain(14, "P" + std::string(26, 'F') + "P");
    plain.front() = plain.back() = std::string(28, 'P');
    expect_art(round_rect({2, 2, 30, 16}, 0, 8), 2, 2, plain, "corners 0 wide");
    expect_art(round_rect({2, 2, 30, 16}, 10, 0), 2, 2, plain, "corners 0 high");
    expect_art(round_rect({2, 2, 30, 16}, 0, 0), 2, 2, plain, "no corners");
    expect_art(round_rect({4, 4, 5, 5}, 3, 3), 4, 4, {"P"}, "one pixel");
    // A hollow brush and a wide pen make no difference.
    shape_t wide = round_rect({2, 2, 30, 16}, 10, 8);
    wide.pen_width = 5;
    wide.hollow = true;
    expect_art(wide, 2, 2, art, "wide pen, hollow brush");
}

TEST_F(GdiShapes, RoundRectLargeCornersDrawTheEllipse) {
    const rect_t boxes[] = {{2, 2, 32, 22}, {0, 0, 31, 25}, {3, 1, 9, 29}};
    for (const rect_t& r : boxes) {
        make_blank(40, 30);
        draw(round_rect(r, 1000, 1000));
        const auto huge = drawn();
        make_blank(40, 30);
        draw(round_rect(r, r.right - r.left, r.bottom - r.top));
        EXPECT_EQ(drawn(), huge);
        // Every row's extent is the pie's ellipse span of that row (the pie
        // of two equal points covers the whole ellipse).
        make_blank(40, 30);
        draw(arc(shape_t::pie, r, {r.right, r.top}, {r.right, r.top}));
        const auto pie = drawn();
        for (size_t y = 0; y < huge.size(); ++y) {
            EXPECT_EQ(huge[y].find_first_not_of('.'), pie[y].find_first_not_of('.')) << "row " << y;
            EXPECT_EQ(huge[y].find_last_not_of('.'), pie[y].find_last_not_of('.')) << "row " << y;
        }
    }
}

TEST_F(GdiShapes, PolygonTables) {
    std::vector<std::string> square(6, "PFFFFFFP");
    square.front() = square.back() = "PPPPPPPP";
    expect_art(polygon({{1, 1}, {8, 1}, {8, 6}, {1, 6}}), 1, 1, square, "four-point rectangle");
    expect_art(polygon({{1, 1}, {9, 1}, {1, 8}}), 1, 1,
               {"PPPPPPPPP", "PFFFFFFP.", "PFFFFFP..", "PFFFPP...", "PFFP.....", "PFP......", "PP.......",
                "P........"},
               "triangle");
    expect_art(polygon({{2, 2}, {6, 6}}), 2, 2, {"P....", ".P...", "..P..", "...P.", "....P"}, "two points");
    // A wide pen, a null pen style and a hollow brush change nothing.
    shape_t odd = polygon({{1, 1}, {8, 1}, {8, 6}, {1, 6}});
    odd.pen_width = 4, odd.pen_style = ps_null, odd.hollow = true;
    expect_art(odd, 1, 1, square, "wide null pen, hollow brush");
    // Nothing: no points, one point, every point on one row.
    expect_art(polygon({}), 0, 0, {}, "no points");
    expect_art(polygon({{5, 5}}), 0, 0, {}, "one point");
    expect_art(polygon({{1, 5}, {9, 5}, {4, 5}}), 0, 0, {}, "one row");
}

TEST_F(GdiShapes, PolygonRows) {
    make_blank(40, 30);
    draw(polygon({{5, 0}, {10, 5}, {5, 9}, {0, 5}}));
    auto d = drawn();
    EXPECT_EQ(d[0].substr(0, 12), ".....P......");
    EXPECT_EQ(d[9].substr(0, 12), ".....P......");
    EXPECT_EQ(d[5].substr(0, 12), "PFFFFFFFFFP.");

    make_blank(40, 30);
    draw(polygon({{0, 0}, {10, 0}, {5, 5}, {10, 9}, {0, 9}}));
    d = drawn();
    EXPECT_EQ(d[5].substr(0, 7), "PFFFFP.");

    // The U shape: its left arm and the rows below the arms, none of the right arm.
    make_blank(40, 30);
    draw(polygon({{1, 1}, {3, 1}, {3, 6}, {7, 6}, {7, 1}, {9, 1}, {9, 8}, {1, 8}}));
    d = drawn();
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool arm = y >= 1 && y <= 6 && x >= 1 && x <= 3;
            const bool base = y >= 7 && y <= 8 && x >= 1 && x <= 7;
            EXPECT_EQ(d[y][x] != '.', arm || base) << x << "," << y;
        }
}

// --- Pies and chords -------------------------------------------------------------------------

// The extent of what is drawn: [left, right] columns and [top, bottom] rows.
struct extent_t {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
extent_t extent_of(const std::vector<std::string>& d) {
    extent_t e;
    for (int y = 0; y < int(d.size()); ++y)
        for (int x = 0; x < int(d[y].size()); ++x)
            if (d[y][x] != '.') {
                e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
            }
    return e;
}

TEST_F(GdiShapes, PieQuarters) {
    const rect_t r{2, 2, 32, 22};
    // Three o'clock to twelve o'clock: the upper right quarter.
    make_blank(40, 30);
    draw(arc(shape_t::pie, r, {32, 12}, {17, 2}));
    auto d = drawn();
    extent_t e = extent_of(d);
    EXPECT_EQ(e.top, 2);
    EXPECT_EQ(e.bottom, 11);
    EXPECT_EQ(e.left, 17);
    for (int y = 2; y <= 11; ++y)
        EXPECT_EQ(d[y][17], 'P') << "row " << y;
    EXPECT_EQ(d[11].substr(17, 15), std::string(15, 'P'));
    EXPECT_EQ(d[11][32], '.');

    // The narrow wedge below the centre, and the whole ellipse but that wedge.
    make_blank(40, 30);
    draw(arc(shape_t::pie, r, {9, 22}, {25, 22}));
    e = extent_of(drawn());
    EXPECT_EQ(e.top, 12);
    EXPECT_EQ(e.bottom, 21);
    make_blank(40, 30);
    draw(arc(shape_t::pie, r, {25, 22}, {9, 22}));
    d = drawn();
    e = extent_of(d);
    EXPECT_EQ(e.top, 2);
    // The bottom rows' spans near the centre lie inside the wedge.
    EXPECT_GE(e.bottom, 19);
    // Inside the wedge, on row 20, the columns around the centre are kept.
    EXPECT_EQ(d[20][17], '.');
    // The wedge's sides are pen where they cross row 16.
    const size_t f = d[16].find('F');
    ASSERT_NE(f, std::string::npos);

    // Two equal points: the whole ellipse, the radial a pen line up to the centre.
    make_blank(40, 30);
    draw(arc(shape_t::pie, r, {17, 2}, {17, 2}));
    d = drawn();
    for (int y = 3; y <= 11; ++y)
        EXPECT_EQ(d[y][17], 'P') << "row " << y;
    EXPECT_EQ(d[14][17], 'F');
    e = extent_of(d);
    EXPECT_EQ(e.top, 2);
    EXPECT_EQ(e.bottom, 21);

    // On (0,0,100,100) from (100,50) to (50,0): both count as upper, the
    // upper right quarter.
    make_blank(110, 110);
    draw(arc(shape_t::pie, {0, 0, 100, 100}, {100, 50}, {50, 0}));
    e = extent_of(drawn());
    EXPECT_EQ(e.left, 50);
    EXPECT_LE(e.bottom, 49);
    EXPECT_EQ(e.top, 0);
}

TEST_F(GdiShapes, Chords) {
    const rect_t r{2, 2, 32, 22};
    make_blank(40, 30);
    draw(arc(shape_t::chord, r, {32, 12}, {17, 2}));
    auto d = drawn();
    extent_t e = extent_of(d);
    // The cap up and right of the line from three o'clock to twelve o'clock.
    EXPECT_EQ(e.top, 2);
    EXPECT_GE(e.left, 16);
    EXPECT_LE(e.bottom, 12);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            // On the far side of the line from (17, 2) to (32, 12), with a pixel to spare.
            if (d[y][x] != '.') EXPECT_LE(15 * (y - 2) - 10 * (x - 17), 20) << x << "," << y;

    // Level with the centre: the upper half, and with the points exchanged the lower.
    make_blank(40, 30);
    draw(arc(shape_t::chord, r, {2, 12}, {32, 12}));
    e = extent_of(drawn());
    EXPECT_EQ(e.top, 2);
    EXPECT_EQ(e.bottom, 11);
    make_blank(40, 30);
    draw(arc(shape_t::chord, r, {32, 12}, {2, 12}));
    e = extent_of(drawn());
    EXPECT_EQ(e.top, 12);
    EXPECT_EQ(e.bottom, 21);

    make_blank(110, 110);
    draw(arc(shape_t::chord, {0, 0, 100, 100}, {0, 50}, {100, 50}));
    e = extent_of(drawn());
    EXPECT_EQ(e.top, 0);
    EXPECT_EQ(e.bottom, 49);
    make_blank(110, 110);
    draw(arc(shape_t::chord, {0, 0, 100, 100}, {100, 50}, {0, 50}));
    e = extent_of(drawn());
    EXPECT_EQ(e.top, 50);
    EXPECT_EQ(e.bottom, 99);

    // Equal points: the part left of the column through the crossing.
    make_blank(40, 30);
    draw(arc(shape_t::chord, r, {32, 12}, {32, 12}));
    e = extent_of(drawn());
    EXPECT_EQ(e.left, 2);
    EXPECT_EQ(e.right, 31);
    make_blank(40, 30);
    draw(arc(shape_t::chord, r, {2, 12}, {2, 12}));
    e = extent_of(drawn());
    EXPECT_LE(e.right, 3);
}

// Small pies and chords worked by hand on (0,0,8,8): centre (4, 4), the
// ellipse's rows [2,6), [1,7), [0,8), [0,8) and their mirrors.
TEST_F(GdiShapes, SmallPieAndChordTables) {
    // Three o'clock to twelve o'clock: codes 06h and 00h; the ray to (4, 0)
    // has column 4 on every upper row, the ray to (8, 4) lies far right; the
    // last upper row is closed in the pen.
    expect_art(arc(shape_t::pie, {0, 0, 8, 8}, {8, 4}, {4, 0}), 4, 0, {"PP..", "PFP.", "PFFP", "PPPP"},
               "quarter pie");
    // Both points at (4, 0): codes E7h and 0Fh, the whole ellipse; the two
    // upper spans meet at the ray's column 4, which is pen down to the centre.
    expect_art(arc(shape_t::pie, {0, 0, 8, 8}, {4, 0}, {4, 0}), 0, 0,
               {"..PPPP..", ".PFFPFP.", "PFFFPFFP", "PFFFPFFP", "PFFFFFFP", "PFFFFFFP", ".PFFFFP.", "..PPPP.."},
               "whole pie");
    // Level points (0,4) then (8,4): the chord line is nearly horizontal
    // through the centre and the upper half is kept; row 3, the last with a
    // span, is closed in the pen (rows 4 to 7 step empty spans).
    expect_art(arc(shape_t::chord, {0, 0, 8, 8}, {0, 4}, {8, 4}), 0, 0,
               {"..PPPP..", ".PFFFFP.", "PFFFFFFP", "PPPPPPPP"}, "upper half chord");
}

TEST_F(GdiShapes, PiesAndChordsCloseTheirLastDrawnRow) {
    // The chord keeps the part above a line: the rows below it are empty, and
    // the last drawn row is closed in the pen.
    make_blank(40, 30);
    draw(arc(shape_t::chord, {2, 2, 32, 22}, {2, 12}, {32, 12}));
    const auto d = drawn();
    EXPECT_EQ(d[11].find('F'), std::string::npos) << d[11];
    EXPECT_NE(d[11].find('P'), std::string::npos);
}

TEST_F(GdiShapes, MatchesTheModelInEveryFormat) {
    const std::vector<shape_t> shapes = {
        rectangle({2, 2, 20, 10}),
        rectangle({4, 4, 12, 10}, 3),
        round_rect({2, 2, 30, 16}, 10, 8),
        round_rect({1, 3, 38, 28}, 50, 7),
        arc(shape_t::pie, {2, 2, 32, 22}, {32, 12}, {17, 2}),
        arc(shape_t::pie, {2, 2, 32, 22}, {9, 22}, {25, 22}),
        arc(shape_t::pie, {2, 2, 32, 22}, {25, 22}, {9, 22}),
        arc(shape_t::pie, {2, 2, 32, 22}, {17, 2}, {17, 2}),
        arc(shape_t::pie, {2, 2, 32, 22}, {5, 3}, {30, 20}),
        arc(shape_t::pie, {2, 2, 32, 22}, {30, 20}, {5, 3}),
        arc(shape_t::chord, {2, 2, 32, 22}, {32, 12}, {17, 2}),
        arc(shape_t::chord, {2, 2, 32, 22}, {2, 12}, {32, 12}),
        arc(shape_t::chord, {2, 2, 32, 22}, {17, 2}, {17, 2}),
        polygon({{5, 0}, {10, 5}, {5, 9}, {0, 5}}),
        polygon({{1, 1}, {3, 1}, {3, 6}, {7, 6}, {7, 1}, {9, 1}, {9, 8}, {1, 8}}),
    };
    for (uint32_t bpp : depths)
        for (bool bottom_up : {false, true}) {
            make_bitmap(37, 27, bpp, bottom_up, bpp * 3 + bottom_up);
            set_clip({0, 9, 2, 0, 15, 17, 37, 9, 27, 1, 3, 30, end_marker});
            dc->origin = {1, -1};
            for (size_t k = 0; k < shapes.size(); ++k)
                expect_model(shapes[k], testing::Message() << "shape " << k << " at " << bpp << " bpp");
        }
}

TEST_F(GdiShapes, NoPenOrNoBrushDrawsNothing) {
    make_bitmap(40, 30, 8, false);
    const std::vector<uint8_t> start = block();
    const shape_t shapes[] = {rectangle({2, 2, 20, 10}), round_rect({2, 2, 20, 10}, 4, 4),
                              arc(shape_t::pie, {2, 2, 20, 10}, {0, 0}, {5, 5}),
                              arc(shape_t::chord, {2, 2, 20, 10}, {0, 0}, {5, 5}),
                              polygon({{1, 1}, {8, 1}, {8, 6}})};
    for (const shape_t& s : shapes) {
        draw(s, false, true);
        draw(s, true, false);
        expect_block(start, "no pen or no brush");
    }
}

// --- Random shapes, random clip cuts ---------------------------------------------------------

// The band list of `r` cut into random bands, each cut into random spans
// (some spans dropped when `holes`).
std::vector<int32_t> cut(const rect_t& r, std::mt19937& random, int pieces, bool holes) {
    std::vector<int32_t> ys = {r.top, r.bottom};
    const int bands = 1 + int(random() % uint32_t(std::max(1, pieces / 3)));
    for (int i = 1; i < bands && r.bottom - r.top > 1; ++i)
        ys.push_back(r.top + 1 + int32_t(random() % uint32_t(r.bottom - r.top - 1)));
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<int32_t> list;
    for (size_t b = 0; b + 1 < ys.size(); ++b) {
        std::vector<int32_t> xs = {r.left, r.right};
        const int spans = 1 + int(random() % uint32_t(std::max(1, pieces / bands)));
        for (int i = 1; i < spans && r.right - r.left > 1; ++i)
            xs.push_back(r.left + 1 + int32_t(random() % uint32_t(r.right - r.left - 1)));
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::vector<int32_t> kept;
        for (size_t s = 0; s + 1 < xs.size(); ++s)
            if (!holes || random() % 4) kept.push_back(xs[s]), kept.push_back(xs[s + 1]);
        if (kept.empty()) continue;
        list.push_back(ys[b]), list.push_back(ys[b + 1]), list.push_back(int32_t(kept.size() / 2));
        list.insert(list.end(), kept.begin(), kept.end());
    }
    list.push_back(end_marker);
    return list;
}

shape_t random_shape(std::mt19937& random, int32_t w, int32_t h) {
    const auto coord = [&](int32_t size) { return int32_t(random() % uint32_t(size + 20)) - 10; };
    shape_t s;
    s.kind = shape_t::kind_t(random() % 5);
    int32_t a = coord(w), b = coord(w), c = coord(h), d = coord(h);
    if (random() % 8) {
        if (a > b) std::swap(a, b);
        if (c > d) std::swap(c, d);
    }
    s.rect = {a, c, b, d};
    s.cw = int32_t(random() % 40) - 8;
    s.ch = int32_t(random() % 40) - 8;
    s.p1 = {coord(w), coord(h)};
    s.p2 = random() % 6 ? point_t{coord(w), coord(h)} : s.p1;
    // Points on the centre row now and then.
    if (random() % 5 == 0) s.p1.y = int32_t((int64_t(c) + d) / 2);
    s.pen_width = int32_t(random() % 6) - 1;
    s.hollow = random() % 5 == 0;
    const int n = 1 + int(random() % 9);
    for (int i = 0; i < n; ++i)
        s.points.push_back({coord(w), coord(h)});
    return s;
}

TEST_F(GdiShapes, RandomShapesMatchTheModelThroughRandomCuts) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        const uint32_t bpp = depths[round % 7];
        make_bitmap(61, 47, bpp, round % 2, uint32_t(round));
        const rect_t area{int32_t(random() % 10), int32_t(random() % 10), 61 - int32_t(random() % 10),
                          47 - int32_t(random() % 10)};
        set_clip(cut(area, random, 12, round % 3 == 0));
        dc->origin = {int32_t(random() % 7) - 3, int32_t(random() % 7) - 3};
        const shape_t s = random_shape(random, 61, 47);
        expect_model(s, testing::Message() << "round " << round << " kind " << int(s.kind) << " at " << bpp
                                           << " bpp");
        if (HasFailure()) break;
    }
}

TEST_F(GdiShapes, ClipCutsDoNotChangeThePixels) {
    std::mt19937 random(77);
    for (int round = 0; round < 200; ++round) {
        const uint32_t bpp = depths[round % 7];
        make_bitmap(64, 48, bpp, false, uint32_t(round));
        const rect_t area{3, 2, 60, 45};
        const shape_t s = random_shape(random, 64, 48);
        const std::vector<uint8_t> start = block();
        set_clip({area.top, area.bottom, 1, area.left, area.right, end_marker});
        draw(s);
        const std::vector<uint8_t> whole = block();
        restore(start);
        set_clip(cut(area, random, 50, false));
        draw(s);
        expect_block(whole, testing::Message() << "round " << round << " kind " << int(s.kind));
        if (HasFailure()) break;
    }
}

// A triangle whose edge column changes when multiply and add are fused: the
// edge from A = (-2428, -3000) to B = (31, 60) has slope k and column c at
// row 0 (c rounded from A.x - A.y x k); on row 32, ((32 x k) + c) + 0.5
// rounded after every operation truncates to 8, and with both multiply-adds
// fused to 9. The drawing follows the first.
TEST_F(GdiShapes, GeometryIsRoundedOncePerOperation) {
    const int32_t xa = -2428, ya = -3000, xb = 31, yb = 60, y = 32;
    volatile float k = float(xb - xa) / (float(yb - ya) - 0.001f);
    volatile float yk = float(ya) * k;
    const float c = float(xa) - float(yk);
    const float c_fused = std::fma(-float(ya), float(k), float(xa));
    volatile float product = float(y) * k;
    volatile float sum = float(product) + c;
    const int32_t twice = int32_t(float(sum) + 0.5f);
    const int32_t fused = int32_t(std::fma(float(y), float(k), c_fused) + 0.5f);
    ASSERT_EQ(twice, 8);
    ASSERT_EQ(fused, 9);
    // A is the top vertex and A-B the right chain.
    const shape_t s = polygon({{xa, ya}, {xb, yb}, {-3000, yb}});
    for (uint32_t bpp : depths) {
        make_bitmap(64, 64, bpp, false, bpp);
        clip_whole();
        expect_model(s, testing::Message() << "fused triangle at " << bpp << " bpp");
    }
    make_blank(64, 64);
    clip_whole();
    draw(s);
    EXPECT_EQ(int32_t(drawn()[y].find_last_not_of('.')), twice);
}

// --- Huge coordinates --------------------------------------------------------------------------

// Shapes that reach near the ends of the int32 range, through fifty clip
// pieces: each call returns (a kernel that stepped every row from the top
// would not, within the test's time), and every piece shows the pixels the
// shape has through a single clip rectangle.
TEST_F(GdiShapes, HugeShapesThroughFiftyPieces) {
    const int32_t g = 1 << 30;
    const std::vector<shape_t> shapes = {
        rectangle({-g, -g, g, g}),
        round_rect({-g, -g, g, g}, g, g),
        round_rect({-g, 5, g, g}, 1000, 2000000),
        round_rect({-2147483647, -2147483647, 2147483647, 2147483647}, -2147483647 - 1, 7),
        arc(shape_t::pie, {-g, -g, g, g}, {g, 0}, {0, -g}),
        arc(shape_t::pie, {-g, -g, g, 40}, {5, 0}, {5, 0}),
        arc(shape_t::pie, {-g, -g, g, g}, {-g, 3}, {g, 3}),
        arc(shape_t::chord, {-g, -g, g, g}, {-g, 0}, {g, 0}),
        arc(shape_t::chord, {-g, -g, 50, g}, {7, -g}, {-g, 9}),
        arc(shape_t::chord, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0}, {1, 1}),
        polygon({{-g, -g}, {g, -g + 7}, {30, g}}),
        polygon({{0, -g}, {g, 0}, {0, g}, {-g, 0}}),
        polygon({{INT32_MAX, INT32_MIN}, {INT32_MIN, 20}, {10, INT32_MAX}}),
    };
    std::mt19937 random(5);
    for (uint32_t bpp : {1u, 24u, 32u}) {
        make_bitmap(64, 64, bpp, false, bpp);
        for (size_t k = 0; k < shapes.size(); ++k) {
            const std::vector<uint8_t> start = block();
            clip_whole();
            draw(shapes[k]);
            const std::vector<uint8_t> whole = block();
            restore(start);
            set_clip(cut({0, 0, 64, 64}, random, 50, false));
            draw(shapes[k]);
            expect_block(whole, testing::Message() << "huge shape " << k << " at " << bpp << " bpp");
            restore(start);
        }
    }
}

// Tall shapes the model can still walk from their top (half a million rows),
// with columns near the ends of the range: spans that are not a number or
// out of range, clamped slopes and wrapped sums, through fifty pieces.
TEST_F(GdiShapes, TallShapesMatchTheModel) {
    const int32_t tall = 1 << 18, wide = 1 << 30;
    const std::vector<shape_t> shapes = {
        round_rect({-wide, -tall, wide, tall}, wide, tall),
        round_rect({-5, -tall, 60, 40}, 30, tall),
        arc(shape_t::pie, {-wide, -tall, wide, tall}, {wide, 0}, {0, -tall}),
        arc(shape_t::pie, {-20, -tall, 90, tall}, {5, 0}, {5, 0}),
        arc(shape_t::pie, {-20, -tall, 90, 30}, {-20, 3}, {90, 3}),
        arc(shape_t::chord, {-wide, -tall, wide, tall}, {-wide, 0}, {wide, 0}),
        arc(shape_t::chord, {-tall, -tall, 50, tall}, {7, -tall}, {-tall, 9}),
        arc(shape_t::chord, {INT32_MIN, -tall, INT32_MAX, tall}, {0, 0}, {1, 1}),
        polygon({{-wide, -tall}, {wide, -tall + 7}, {30, tall}}),
        polygon({{0, -tall}, {tall, 0}, {0, tall}, {-tall, 0}}),
    };
    std::mt19937 random(9);
    for (uint32_t bpp : {4u, 16u}) {
        make_bitmap(64, 64, bpp, true, bpp);
        set_clip(cut({0, 0, 64, 64}, random, 50, true));
        for (size_t k = 0; k < shapes.size(); ++k)
            expect_model(shapes[k], testing::Message() << "tall shape " << k << " at " << bpp << " bpp");
    }
}

// --- Geometry --------------------------------------------------------------------------------

// Every brush pixel's centre lies within one pixel of the true shape: the
// ellipse inscribed in the rectangle, or the convex polygon.
TEST_F(GdiShapes, BrushPixelsLieInsideTheTrueShape) {
    std::mt19937 random(3);
    for (int round = 0; round < 100; ++round) {
        make_blank(80, 60);
        const int32_t l = int32_t(random() % 30), t = int32_t(random() % 20);
        const int32_t r = l + 3 + int32_t(random() % 45), b = t + 3 + int32_t(random() % 38);
        const int which = round % 3;
        const std::vector<point_t> tri = {{l, t}, {r, t + int32_t(random() % 10)}, {l + int32_t(random() % 20), b}};
        if (which == 0)
            draw(round_rect({l, t, r, b}, r - l, b - t));
        else if (which == 1)
            draw(arc(shape_t::pie, {l, t, r, b}, {l, t}, {l, t}));
        else
            draw(polygon(tri));
        // The triangle's orientation, so that inside is the positive side of every edge.
        const double area = double(tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) -
                            double(tri[1].y - tri[0].y) * (tri[2].x - tri[0].x);
        const auto d = drawn();
        int brushed = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                if (d[y][x] != 'F') continue;
                ++brushed;
                if (which < 2) {
                    const double cx = (l + r) / 2.0, cy = (t + b) / 2.0, a = (r - l) / 2.0 + 1, e = (b - t) / 2.0 + 1;
                    const double px = x + 0.5 - cx, py = y + 0.5 - cy;
                    EXPECT_LE(px * px / (a * a) + py * py / (e * e), 1.0) << round << ": " << x << "," << y;
                } else {
                    // A polygon's pixel x stands for the point (x, y).
                    for (int k = 0; k < 3; ++k) {
                        const point_t p = tri[k], q = tri[(k + 1) % 3];
                        const double ex = q.x - p.x, ey = q.y - p.y;
                        const double side = (ex * (y - p.y) - ey * (x - p.x)) * (area > 0 ? 1 : -1);
                        EXPECT_GE(side / std::sqrt(ex * ex + ey * ey), -1.0) << round << ": " << x << "," << y;
                    }
                }
            }
        // A thin triangle may be all outline; an ellipse never is here.
        if (which < 2) EXPECT_GT(brushed, 0) << round;
        if (HasFailure()) break;
    }
}

} // namespace
