#pragma once
// A render target, z-buffer and raster context for the triangle tests, with
// guard bytes right of every row, and a coverage model of the fill rules
// written from the rules themselves: edge functions evaluated in doubles.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "windows/directx/raster/raster_context.h"

namespace triangle_test {

using namespace windows::raster;

inline constexpr std::uint8_t guard_byte = 0xA5;

// A vertex of format 0x144 (XYZRHW, DIFFUSE, TEX1): x, y, z, rhw, diffuse, u, v.
struct vertex_t {
    float x = 0, y = 0, z = 0, rhw = 1;
    std::uint32_t diffuse = 0xFFFFFFFFu;
    float u = 0, v = 0;

    std::vector<std::uint32_t> words(std::uint32_t format = 0x144) const {
        std::vector<std::uint32_t> w = {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y),
                                        std::bit_cast<std::uint32_t>(z), std::bit_cast<std::uint32_t>(rhw)};
        if (format & 0x40) {
            w.push_back(diffuse);
        }
        if (format & 0x80) {
            w.push_back(0x00ABCDEFu); // specular, never read
        }
        if (format & 0x100) {
            w.push_back(std::bit_cast<std::uint32_t>(u));
            w.push_back(std::bit_cast<std::uint32_t>(v));
        }
        return w;
    }
};

struct canvas_t {
    int width, height, bits;
    std::int32_t pitch;  // bytes, with guard bytes after each row
    std::int32_t zpitch; // bytes, with guard bytes too
    std::vector<std::uint8_t> pixels, depth;
    std::vector<std::uint32_t> texels;
    raster_context_t ctx;

    canvas_t(int w, int h, int target_bits, bool zbuffer = false, std::uint32_t background = 0)
        : width(w), height(h), bits(target_bits) {
        pitch = w * (bits / 8) + 12;
        zpitch = w * 2 + 6;
        // Exact sizes, so that AddressSanitizer sees a write past the last row.
        pixels.assign(std::size_t(pitch) * h, guard_byte);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                set(x, y, background);
            }
        }
        ctx.target = {pixels.data(), pitch, std::uint32_t(bits), std::uint32_t(w), std::uint32_t(h)};
        if (zbuffer) {
            depth.assign(std::size_t(zpitch) * h, guard_byte);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    set_z(x, y, 0xFFFF);
                }
            }
            ctx.zbuffer = {depth.data(), zpitch, std::uint32_t(w), std::uint32_t(h)};
        }
        ctx.clip = {0, 0, w, h};
        ctx.render_states[render_state::cull_mode] = 1;
    }
    canvas_t(const canvas_t&) = delete;

    std::uint32_t at(int x, int y) const {
        if (bits == 32) {
            std::uint32_t v;
            std::memcpy(&v, &pixels[std::size_t(y) * pitch + x * 4], 4);
            return v;
        }
        std::uint16_t v;
        std::memcpy(&v, &pixels[std::size_t(y) * pitch + x * 2], 2);
        return v;
    }
    void set(int x, int y, std::uint32_t value) {
        if (bits == 32) {
            std::memcpy(&pixels[std::size_t(y) * pitch + x * 4], &value, 4);
        } else {
            const std::uint16_t v = std::uint16_t(value);
            std::memcpy(&pixels[std::size_t(y) * pitch + x * 2], &v, 2);
        }
    }
    std::uint16_t z(int x, int y) const {
        std::uint16_t v;
        std::memcpy(&v, &depth[std::size_t(y) * zpitch + x * 2], 2);
        return v;
    }
    void set_z(int x, int y, std::uint16_t value) {
        std::memcpy(&depth[std::size_t(y) * zpitch + x * 2], &value, 2);
    }
    // Every guard byte right of the rows still holds its pattern.
    bool guards_intact() const {
        const int row_bytes = width * (bits / 8);
        for (int y = 0; y < height; ++y) {
            for (int b = row_bytes; b < pitch; ++b) {
                if (pixels[std::size_t(y) * pitch + b] != guard_byte) {
                    return false;
                }
            }
            if (!depth.empty()) {
                for (int b = width * 2; b < zpitch; ++b) {
                    if (depth[std::size_t(y) * zpitch + b] != guard_byte) {
                        return false;
                    }
                }
            }
        }
        return true;
    }
    void texture(std::uint32_t w, std::uint32_t h, std::uint32_t shift, std::vector<std::uint32_t> words) {
        texels = std::move(words);
        ctx.texture_bound = true;
        ctx.texture = {texels.data(), w, h, shift};
    }
    void draw(rasteriser_fn fn, const vertex_t& a, const vertex_t& b, const vertex_t& c) {
        const std::uint32_t format = std::uint32_t(ctx.key >> 32 & 0xFFF);
        const auto wa = a.words(format), wb = b.words(format), wc = c.words(format);
        fn(ctx, wa.data(), wb.data(), wc.data());
    }
};

// ---------------------------------------------------------------------------
// The coverage model. A pixel centre (px, py) is inside when it lies on the
// inner side of all three edges; a centre exactly on an edge counts when the
// edge bounds the triangle on the left, or is a horizontal top edge. A
// triangle whose top is a single vertex starts at the row ceil(yT + 0.001)
// (in single precision), one with a horizontal top edge at ceil(yT). Centres
// closer to an edge than the single-precision walk can decide are `unsure`.

enum class cover_t { out, in, unsure };

// `exact_ties`: the vertices are such that single precision finds the edge
// exactly on a centre (vertical edges, slopes that are powers of two), so a
// centre on an edge is decided by the rule instead of left unsure.
inline cover_t reference_cover(const vertex_t& a, const vertex_t& b, const vertex_t& c, double px, double py,
                               bool exact_ties = false) {
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
    const double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (area == 0) {
        return cover_t::out;
    }
    const double sign = area > 0 ? 1 : -1;
    bool unsure = false;
    const auto edge = [&](double x0, double y0, double x1, double y1) {
        // Positive inside.
        const double e = sign * ((x1 - x0) * (py - y0) - (y1 - y0) * (px - x0));
        const double length = std::hypot(x1 - x0, y1 - y0);
        if (std::fabs(e) < 1e-3 * length && (e != 0 || !exact_ties)) {
            unsure = true;
        }
        if (e > 0) {
            return true;
        }
        if (e < 0) {
            return false;
        }
        const double dx = -sign * (y1 - y0); // d e / d px
        if (dx != 0) {
            return dx > 0; // a left edge
        }
        return sign * (x1 - x0) > 0; // horizontal: the top edge has the inside below
    };
    const bool inside = edge(ax, ay, bx, by) && edge(bx, by, cx, cy) && edge(cx, cy, ax, ay);
    // The top rule.
    const float ys[3] = {a.y, b.y, c.y};
    const float top = std::min({ys[0], ys[1], ys[2]});
    const int at_top = int(ys[0] == top) + int(ys[1] == top) + int(ys[2] == top);
    bool row_ok = true;
    if (at_top == 1) {
        const float first = std::ceil(top + 0.001f);
        row_ok = py >= first;
        if (std::fabs(py - (double(top) + 0.001)) < 1e-4) {
            unsure = true;
        }
    }
    if (unsure) {
        return cover_t::unsure;
    }
    return inside && row_ok ? cover_t::in : cover_t::out;
}

} // namespace triangle_test
