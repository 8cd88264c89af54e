// The line rasterisers: the diamond-exit end rules on hand-worked lines,
// values interpolated from t, the split of rows among workers, the
// specialised entries and their flat-colour twins against the generic
// entries, their tests and stores, the lookup through the context's line
// slot, and lines whose ends lie far outside the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/directx/triangle_canvas.h"
#include "windows/directx/raster/line_entries.h"
#include "windows/directx/raster/line_generic.h"
#include "windows/directx/raster/line_template.h"
#include "windows/directx/raster/rasteriser_key.h"
#include "windows/directx/raster/rasteriser_lookup.h"

namespace {

using namespace triangle_test;
using pixel_set_t = std::set<std::pair<int, int>>;

// Flat colour, no depth, no alpha test, format 0x144: every pixel drawn
// takes the first end's colour.
constexpr rasteriser_key coverage_key = 0x14400070000ull;
// Gouraud, depth written without a test.
constexpr rasteriser_key gouraud_depth_key = 0x14400077005ull;

rasteriser_fn generic(int bits) {
    return bits == 32 ? &line32_generic : &line16_generic;
}

vertex_t at(float x, float y, std::uint32_t diffuse = 0xFFFFFFFFu, float z = 0) {
    vertex_t v;
    v.x = x, v.y = y, v.diffuse = diffuse, v.z = z;
    return v;
}

void draw(canvas_t& c, rasteriser_fn fn, const vertex_t& a, const vertex_t& b) {
    const std::uint32_t format = std::uint32_t(c.ctx.key >> 32 & 0xFFF);
    const auto wa = a.words(format), wb = b.words(format);
    fn(c.ctx, wa.data(), wb.data(), nullptr);
}

pixel_set_t drawn(const canvas_t& c, std::uint32_t background = 0) {
    pixel_set_t set;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            if (c.at(x, y) != background) {
                set.emplace(x, y);
            }
        }
    }
    return set;
}

pixel_set_t row(int y, int from, int to) {
    pixel_set_t set;
    for (int x = std::min(from, to); x <= std::max(from, to); ++x) {
        set.emplace(x, y);
    }
    return set;
}

struct end_case_t {
    const char* name;
    vertex_t a, b;
    pixel_set_t expected;
};

// Worked out by hand from the rule: a pixel holds the points nearer its
// centre; the first pixel is dropped when the line starts outside its
// diamond at or past its centre, the last when the line ends inside its
// diamond or short of its centre.
TEST(D3dLine, EndRules) {
    const end_case_t cases[] = {
        {"(10.5, 5)-(20.5, 5): both ends on their diamonds' edges", at(10.5f, 5), at(20.5f, 5), row(5, 11, 20)},
        {"(10, 5)-(20, 5): the last centre is not drawn", at(10, 5), at(20, 5), row(5, 10, 19)},
        {"(20, 5)-(10, 5): reversed", at(20, 5), at(10, 5), row(5, 11, 20)},
        {"(0, 0)-(4, 0)", at(0, 0), at(4, 0), row(0, 0, 3)},
        {"(4, 0)-(0, 0)", at(4, 0), at(0, 0), row(0, 1, 4)},
        {"(0, 0)-(3.6, 0): ends past the centre of 4, outside its diamond", at(0, 0), at(3.6f, 0), row(0, 0, 3)},
        {"(0.3, 0.3)-(3, 0): starts outside the diamond, past the centre", at(0.3f, 0.3f), at(3, 0),
         {{1, 0}, {2, 0}}},
        {"(0, 0)-(3, 1)", at(0, 0), at(3, 1), {{0, 0}, {1, 0}, {2, 1}}},
        {"(0, 0)-(0, 3): y-major", at(0, 0), at(0, 3), {{0, 0}, {0, 1}, {0, 2}}},
        {"(0, 0)-(3, 3): 45 degrees", at(0, 0), at(3, 3), {{0, 0}, {1, 1}, {2, 2}}},
        {"(0.5, 0.5)-(4.5, 0.5)", at(0.5f, 0.5f), at(4.5f, 0.5f), row(1, 1, 4)},
        {"(10.3, 5)-(2, 5)", at(10.3f, 5), at(2, 5), row(5, 3, 10)},
        {"(9.7, 5)-(2, 5): starts inside the diamond of 10", at(9.7f, 5), at(2, 5), row(5, 3, 10)},
        {"(-0.4, 0.3)-(0.4, 0.3): crosses the pixel's centre line", at(-0.4f, 0.3f), at(0.4f, 0.3f), {{0, 0}}},
        {"(-0.3, 0.4)-(0.3, -0.4): crosses the diamond from outside to outside", at(-0.3f, 0.4f),
         at(0.3f, -0.4f), {{0, 0}}},
        {"(0.7, 0)-(1.2, 0): inside one diamond", at(0.7f, 0), at(1.2f, 0), {}},
        {"(0, 0)-(0.4, 0)", at(0, 0), at(0.4f, 0), {}},
        {"(0.2, 0.4)-(0.4, 0.2): both outside, same side", at(0.2f, 0.4f), at(0.4f, 0.2f), {}},
        {"zero length at a centre", at(7, 7), at(7, 7), {}},
        {"zero length off the diamond", at(7.4f, 7.4f), at(7.4f, 7.4f), {}},
    };
    for (int bits : {16, 32}) {
        for (const auto& t : cases) {
            // Shifted by (8, 8) so that the lines near 0 stay on the canvas.
            canvas_t c(40, 40, bits);
            c.ctx.key = coverage_key;
            vertex_t a = t.a, b = t.b;
            a.x += 8, a.y += 8, b.x += 8, b.y += 8;
            draw(c, generic(bits), a, b);
            pixel_set_t expected;
            for (const auto& [x, y] : t.expected) {
                expected.emplace(x + 8, y + 8);
            }
            EXPECT_EQ(drawn(c), expected) << t.name << " at " << bits << " bits";
            EXPECT_TRUE(c.guards_intact()) << t.name;
        }
    }
}

// A 45-degree line is walked along x: its values follow t along x. From
// (-0.375, 0.25) to (2.625, 3.25) both axes would draw (0, 1), (1, 2),
// (2, 3), but along x pixel (k, k + 1) has t = (k + 0.375) / 3 and along y
// t = (k + 0.75) / 3.
TEST(D3dLine, FortyFiveDegreesIsXMajor) {
    canvas_t c(16, 16, 32, true);
    c.ctx.key = gouraud_depth_key;
    draw(c, &line32_generic, at(4 - 0.375f, 4.25f, 0xFFFFFFFF, 0), at(4 + 2.625f, 7.25f, 0xFFFFFFFF, 1));
    EXPECT_EQ(drawn(c), (pixel_set_t{{4, 5}, {5, 6}, {6, 7}}));
    for (int k = 0; k < 3; ++k) {
        const double t = (k + 0.375) / 3;
        EXPECT_NEAR(c.z(4 + k, 5 + k), std::floor(t * 65535 + 0.5), 1) << k;
    }
}

TEST(D3dLine, DepthAndColourFromT) {
    for (int bits : {16, 32}) {
        // z = 0.5 at both ends: 32768 (0.5 x 65535 + 0.5, truncated) everywhere.
        canvas_t c(64, 8, bits, true);
        c.ctx.key = gouraud_depth_key;
        draw(c, generic(bits), at(0, 3, 0xFF000000, 0.5f), at(60, 3, 0xFF000000, 0.5f));
        for (int x = 0; x < 60; ++x) {
            EXPECT_EQ(c.z(x, 3), 32768) << x;
        }
        EXPECT_EQ(c.z(60, 3), 0xFFFF);
    }
    // z from 0 to 1 over ten pixels: 0 at t = 0, 32768 at t = 0.5; the line
    // drawn the other way has 65535 at t = 0. Blue from 0 to 200 the same way.
    canvas_t c(16, 8, 32, true);
    c.ctx.key = gouraud_depth_key;
    draw(c, &line32_generic, at(0, 2, 0xFF000000, 0), at(10, 2, 0xFF0000C8, 1));
    EXPECT_EQ(c.z(0, 2), 0);
    EXPECT_EQ(c.z(5, 2), 32768);
    EXPECT_EQ(c.at(0, 2) & 0xFF, 0u);
    EXPECT_EQ(c.at(5, 2) & 0xFF, 100u);
    for (int x = 1; x < 10; ++x) {
        EXPECT_NEAR(c.z(x, 2), std::floor(x / 10.0 * 65535 + 0.5), 1) << x;
        EXPECT_NEAR(int(c.at(x, 2) & 0xFF), int(x * 20), 1) << x;
    }
    EXPECT_EQ(c.z(10, 2), 0xFFFF);
    draw(c, &line32_generic, at(10, 4, 0xFF0000C8, 1), at(0, 4, 0xFF000000, 0));
    EXPECT_EQ(c.z(10, 4), 65535);
    EXPECT_EQ(c.at(10, 4) & 0xFF, 200u);
    EXPECT_EQ(c.z(0, 4), 0xFFFF);
}

// The clip rectangle removes pixels; those left keep the values of the
// whole line.
TEST(D3dLine, ClipKeepsTheParametrisation) {
    for (int bits : {16, 32}) {
        const vertex_t a = at(-5.3f, 2.2f, 0x80102030, 0.1f), b = at(37.6f, 19.7f, 0xF0E0D0C0, 0.9f);
        canvas_t whole(32, 24, bits, true);
        whole.ctx.key = gouraud_depth_key;
        draw(whole, generic(bits), a, b);
        canvas_t clipped(32, 24, bits, true);
        clipped.ctx.key = gouraud_depth_key;
        clipped.ctx.clip = {6, 5, 17, 9};
        draw(clipped, generic(bits), a, b);
        int inside = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                const bool in = x >= 6 && x < 23 && y >= 5 && y < 14;
                inside += in && whole.at(x, y) != 0;
                EXPECT_EQ(clipped.at(x, y), in ? whole.at(x, y) : 0u) << x << "," << y;
                EXPECT_EQ(clipped.z(x, y), in ? whole.z(x, y) : 0xFFFF) << x << "," << y;
            }
        }
        EXPECT_GT(inside, 5);
        EXPECT_TRUE(clipped.guards_intact());
    }
}

// Texture coordinates follow t like the other attributes: with the texel
// selected (colour and alpha operation TEXTURE) and point sampling, pixel j
// of a line from u = 0 to u = 1 over four texels shows texel floor(4u) at
// u = t; with perspective the position is (4 u rhw) / rhw interpolated.
TEST(D3dLine, TextureCoordinatesFromT) {
    const std::vector<std::uint32_t> texels = {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040};
    struct texture_case_t {
        rasteriser_key key;
        float rhw1;
        std::uint32_t expected[4];
    };
    const texture_case_t cases[] = {
        {0x14400F70002ull, 1.0f, {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040}},
        // q = 1 - t / 2, s = 2t / q: 0, 0.57, 1.33, 2.4.
        {0x14400F70022ull, 0.5f, {0xFF000010, 0xFF000010, 0xFF000020, 0xFF000030}},
    };
    for (const auto& t : cases) {
        canvas_t c(8, 2, 32);
        c.texture(4, 1, 2, texels);
        c.ctx.key = t.key;
        vertex_t a = at(0, 1), b = at(4, 1);
        a.u = 0, b.u = 1, b.rhw = t.rhw1;
        draw(c, &line32_generic, a, b);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(c.at(x, 1), t.expected[x]) << std::hex << t.key << " x " << x;
        }
        EXPECT_EQ(c.at(4, 1), 0u);
    }
}

std::vector<std::pair<vertex_t, vertex_t>> seeded_lines(unsigned seed, int count, float width, float height) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> px(-8, width + 8), py(-8, height + 8), pz(0, 1);
    std::uniform_int_distribution<std::uint32_t> colour;
    std::vector<std::pair<vertex_t, vertex_t>> lines;
    for (int i = 0; i < count; ++i) {
        vertex_t a = at(px(rng), py(rng), colour(rng), pz(rng));
        vertex_t b = at(px(rng), py(rng), colour(rng), pz(rng));
        if (i % 5 == 0) {
            b.x = a.x + float(i % 7) - 3; // short lines
            b.y = a.y + float(i % 3) - 1;
        }
        lines.emplace_back(a, b);
    }
    return lines;
}

// Every worker writes only the rows of its bands (h rows each, band b
// belonging to worker b mod N), and together they draw the one-worker image.
TEST(D3dLine, RowsOfEachWorker) {
    for (const std::uint32_t h : {20u, 16u, 15u, 12u, 5u, 1u}) {
        for (int bits : {16, 32}) {
            const auto lines = seeded_lines(7, 60, 48, 40);
            canvas_t one(48, 40, bits, true);
            one.ctx.key = gouraud_depth_key;
            for (const auto& [a, b] : lines) {
                draw(one, generic(bits), a, b);
            }
            for (std::uint32_t n : {2u, 3u, 4u, 7u}) {
                canvas_t merged(48, 40, bits, true);
                for (std::uint32_t i = 0; i < n; ++i) {
                    canvas_t w(48, 40, bits, true);
                    w.ctx.key = gouraud_depth_key;
                    w.ctx.count = n, w.ctx.index = i, w.ctx.band_rows = h;
                    for (const auto& [a, b] : lines) {
                        draw(w, generic(bits), a, b);
                    }
                    for (int y = 0; y < 40; ++y) {
                        for (int x = 0; x < 48; ++x) {
                            if (std::uint32_t(y) / h % n != i) {
                                EXPECT_EQ(w.at(x, y), 0u) << "worker " << i << " of " << n << " row " << y;
                                EXPECT_EQ(w.z(x, y), 0xFFFF);
                            } else {
                                merged.set(x, y, w.at(x, y));
                                merged.set_z(x, y, w.z(x, y));
                            }
                        }
                    }
                }
                EXPECT_EQ(merged.pixels, one.pixels)
                    << n << " workers at " << bits << " bits, bands of " << h;
                EXPECT_EQ(merged.depth, one.depth) << n << " workers, bands of " << h;
            }
        }
    }
    // A y-major line over rows 10 to 21, two workers: rows 10 to 15 are
    // worker 0's, 16 to 21 worker 1's, whichever way the line runs.
    for (const bool downward : {true, false}) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            canvas_t c(16, 40, 32);
            c.ctx.key = coverage_key;
            c.ctx.count = 2, c.ctx.index = i;
            if (downward) {
                draw(c, &line32_generic, at(3, 10), at(5, 22));
            } else {
                draw(c, &line32_generic, at(5, 21), at(3, 9));
            }
            const pixel_set_t set = drawn(c);
            EXPECT_EQ(set.size(), 6u) << "worker " << i;
            for (const auto& [x, y] : set) {
                EXPECT_EQ(i == 0 ? y >= 10 && y <= 15 : y >= 16 && y <= 21, true) << "worker " << i << " row " << y;
            }
        }
    }
}

// A canvas in the state the specialised keys read: random background and
// depths, so that depth tests and blends both pass and fail.
void fill_random(canvas_t& c, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            c.set(x, y, rng());
            c.set_z(x, y, std::uint16_t(rng() & 0x7FFF) | 0x4000);
        }
    }
}

// `entry` draws under `key` what the generic entry of its depth draws, on
// one worker and on one of three.
void expect_same_as_generic(rasteriser_key key, int target_bits, rasteriser_fn entry) {
    const auto lines = seeded_lines(unsigned(key), 300, 40, 32);
    for (std::uint32_t n : {1u, 3u}) {
        canvas_t g(40, 32, target_bits, true), s(40, 32, target_bits, true);
        fill_random(g, 11), fill_random(s, 11);
        const auto background = g.pixels;
        for (canvas_t* c : {&g, &s}) {
            c->ctx.key = key;
            // Worker 1 of 3 owns rows 16 to 31, where the lines draw too.
            c->ctx.count = n, c->ctx.index = n > 1 ? 1 : 0;
            c->ctx.render_states[render_state::alpha_ref] = 0x60;
        }
        for (const auto& [a, b] : lines) {
            draw(g, generic(target_bits), a, b);
            draw(s, entry, a, b);
        }
        EXPECT_NE(g.pixels, background) << std::hex << key; // the lines drew
        EXPECT_EQ(g.pixels, s.pixels) << std::hex << key;
        EXPECT_EQ(g.depth, s.depth) << std::hex << key;
        EXPECT_TRUE(s.guards_intact());
    }
}

TEST(D3dLineEntries, SpecialisedMatchGenericBitForBit) {
    for (const line_entry_t& e : line_entries) {
        expect_same_as_generic(e.key, e.target_bits, e.entry);
    }
}

// A shared key draws with its target's function exactly what the generic
// entry draws for the shared key itself.
TEST(D3dLineEntries, SharedKeysDrawAsTheGenericEntry) {
    rasteriser_maps_t maps;
    install_specialised_lines(maps);
    for (const auto& alias : line32_aliases) {
        ASSERT_EQ(maps.line32.count(alias.key), 1u) << std::hex << alias.key;
        expect_same_as_generic(alias.key, 32, maps.line32.at(alias.key));
    }
}

// Equal colours go to the twin; it draws what the entry would, the pixels
// and depths of the generic entry with the diffuse word's own bytes.
TEST(D3dLineEntries, TwinsOnEqualColours) {
    for (const line_entry_t& e : line_entries) {
        auto lines = seeded_lines(unsigned(e.key) + 1, 200, 40, 32);
        for (auto& [a, b] : lines) {
            b.diffuse = a.diffuse;
        }
        canvas_t g(40, 32, e.target_bits, true), s(40, 32, e.target_bits, true), t(40, 32, e.target_bits, true);
        for (canvas_t* c : {&g, &s, &t}) {
            fill_random(*c, 5);
            c->ctx.key = e.key;
            c->ctx.render_states[render_state::alpha_ref] = 0x40;
        }
        for (const auto& [a, b] : lines) {
            draw(g, generic(e.target_bits), a, b);
            draw(s, e.entry, a, b);
            draw(t, e.flat_twin, a, b);
        }
        EXPECT_EQ(t.pixels, g.pixels) << std::hex << e.key;
        EXPECT_EQ(t.depth, g.depth) << std::hex << e.key;
        EXPECT_EQ(s.pixels, g.pixels) << std::hex << e.key;
        EXPECT_EQ(s.depth, g.depth) << std::hex << e.key;
    }
    // The plain-write twin stores the diffuse word itself; the
    // Gouraud entry hands it over even with a far depth range.
    canvas_t c(16, 8, 32, true);
    c.ctx.key = 0x4400073005ull;
    draw(c, &line32_4400073005, at(1, 2, 0x12345678, 0.25f), at(9, 2, 0x12345678, 0.75f));
    EXPECT_EQ(drawn(c), row(2, 1, 8));
    for (int x = 1; x <= 8; ++x) {
        EXPECT_EQ(c.at(x, 2), 0x12345678u);
    }
}

int twin_calls = 0;
void recording_twin(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                    const screen_vertex_t* third) {
    ++twin_calls;
    EXPECT_EQ(third, nullptr);
}

// The hand-off compares all 32 bits: colours that differ only in alpha are
// drawn by the entry itself.
TEST(D3dLineEntries, HandOffComparesTheWholeWord) {
    struct handoff_case_t {
        std::uint32_t c0, c1;
        int calls;
    };
    const handoff_case_t cases[] = {
        {0xFF102030, 0xFF102030, 1},
        {0xFF102030, 0xFE102030, 0},
        {0xFF102030, 0xFF102031, 0},
    };
    for (const auto& t : cases) {
        canvas_t c(16, 4, 32, true);
        c.ctx.key = 0x4400073005ull;
        twin_calls = 0;
        const auto wa = at(1, 1, t.c0, 0.5f).words(0x44), wb = at(9, 1, t.c1, 0.5f).words(0x44);
        draw_line<32, constant_key<0x4400073005ull>, false, &recording_twin>(c.ctx, wa.data(), wb.data());
        EXPECT_EQ(twin_calls, t.calls) << std::hex << t.c1;
        EXPECT_EQ(drawn(c).size(), t.calls ? 0u : 8u) << std::hex << t.c1;
    }
}

TEST(D3dLineEntries, BlendedPixelsByHand) {
    // 32 bits: colour (B 50, G 100, R 200, A 128) over 0: each lane, alpha
    // included, x 128 >> 8.
    canvas_t c(8, 4, 32, true);
    c.ctx.key = 0x1c465043001ull;
    draw(c, &line32_1c465043001, at(1, 1, 0x80C86432, 0.5f), at(3, 1, 0x80C86432, 0.5f));
    EXPECT_EQ(c.at(1, 1), 0x40643219u);
    EXPECT_EQ(c.at(2, 1), 0x40643219u);
    EXPECT_EQ(c.z(1, 1), 0xFFFF); // ...001 writes no depth
    // 16 bits: opaque white over black blends to 254 per channel, which the
    // dither offsets (0 to 7, capped at 255) keep at FFFFh.
    for (const auto& e : {line_entries[0], line_entries[1]}) {
        canvas_t d(8, 8, 16, true);
        d.ctx.key = e.key;
        for (int y = 0; y < 4; ++y) {
            draw(d, e.entry, at(0, float(y), 0xFFFFFFFF, 0.5f), at(8, float(y), 0xFFFFFFFF, 0.5f));
        }
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(d.at(x, y), 0xFFFFu);
                EXPECT_EQ(d.z(x, y), e.key == 0x1c465043085ull ? 32768 : 0xFFFF) << std::hex << e.key;
            }
        }
    }
}

TEST(D3dLineEntries, FailedTestsChangeNothing) {
    for (const line_entry_t& e : line_entries) {
        for (rasteriser_fn fn : {e.entry, e.flat_twin, generic(e.target_bits)}) {
            const bool alpha_tested = e.key != 0x4400073005ull;
            // ALPHAREF 255 with GREATER: nothing passes.
            if (alpha_tested) {
                canvas_t c(16, 8, e.target_bits, true, 0x1234);
                c.ctx.key = e.key;
                c.ctx.render_states[render_state::alpha_ref] = 0x3FF; // the low byte counts
                const auto pixels = c.pixels, depth = c.depth;
                draw(c, fn, at(0, 1, 0xFFFFFFFF, 0), at(16, 6, 0xFFFFFFFF, 0.1f));
                draw(c, fn, at(0, 2, 0xFF000000, 0), at(16, 2, 0xFFFFFFFF, 0.1f));
                EXPECT_EQ(c.pixels, pixels) << std::hex << e.key;
                EXPECT_EQ(c.depth, depth) << std::hex << e.key;
                // Reference 128: alpha 128 is skipped, 129 drawn.
                c.ctx.render_states[render_state::alpha_ref] = 128;
                draw(c, fn, at(0, 3, 0x80FFFFFF, 0), at(16, 3, 0x80FFFFFF, 0));
                EXPECT_EQ(c.pixels, pixels) << std::hex << e.key;
                draw(c, fn, at(0, 4, 0x81FFFFFF, 0), at(16, 4, 0x81FFFFFF, 0));
                EXPECT_EQ(drawn(c, 0x1234), row(4, 0, 15)) << std::hex << e.key;
            }
            // Nearer depths stored: LESSEQUAL fails.
            canvas_t c(16, 8, e.target_bits, true, 0x1234);
            c.ctx.key = e.key;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 16; ++x) {
                    c.set_z(x, y, 1000);
                }
            }
            const auto pixels = c.pixels, depth = c.depth;
            draw(c, fn, at(0, 1, 0xFFFFFFFF, 0.5f), at(16, 6, 0xFF00FF00, 0.9f));
            EXPECT_EQ(c.pixels, pixels) << std::hex << e.key;
            EXPECT_EQ(c.depth, depth) << std::hex << e.key;
        }
    }
}

// The lookup through the context: the specialised keys find their entries,
// any other key the generic entry of the target's depth.
TEST(D3dLineEntries, SelectedThroughTheLineSlot) {
    raster_diagnostics_t quiet([](std::string_view) {});
    struct select_case_t {
        std::uint32_t bits, format, z_write, alpha_test, blend, dither;
        rasteriser_fn expected;
    };
    const select_case_t cases[] = {
        {32, 0x44, 1, 0, 0, 0, &line32_4400073005},
        {32, 0x1C4, 1, 0, 0, 0, &line32_4400073005},
        {32, 0x1C4, 0, 1, 1, 0, &line32_1c465043001},
        {32, 0x1C4, 1, 1, 1, 0, &line32_1c465043005},
        {16, 0x1C4, 0, 1, 1, 1, &line16_1c465043081},
        {16, 0x1C4, 1, 1, 1, 1, &line16_1c465043085},
        {16, 0x1C4, 1, 1, 1, 0, &line16_generic},
        {32, 0x44, 1, 1, 0, 0, &line32_generic},
    };
    for (const auto& t : cases) {
        canvas_t c(8, 8, int(t.bits), true);
        auto& rs = c.ctx.render_states;
        c.ctx.diagnostics = &quiet;
        c.ctx.vertex_format = t.format;
        rs[render_state::shade_mode] = 2;
        rs[render_state::fill_mode] = 3;
        rs[render_state::z_enable] = 1;
        rs[render_state::z_func] = 4;
        rs[render_state::z_write_enable] = t.z_write;
        rs[render_state::alpha_test_enable] = t.alpha_test;
        rs[render_state::alpha_func] = 5;
        rs[render_state::alpha_blend_enable] = t.blend;
        rs[render_state::source_blend] = 5;
        rs[render_state::dest_blend] = 6;
        rs[render_state::dither_enable] = t.dither;
        install_generic_lines(c.ctx.maps);
        install_specialised_lines(c.ctx.maps);
        select_rasteriser(c.ctx, primitive_kind_t::line);
        EXPECT_EQ(c.ctx.slots.line, t.expected) << std::hex << c.ctx.key;
        // Only a key that fell back to the generic entry is recorded, as a
        // line of the target's depth (LINE16 1, LINE32 4).
        const bool fell_back = t.expected == &line16_generic || t.expected == &line32_generic;
        EXPECT_EQ(c.ctx.maps.missing.count(c.ctx.key), fell_back ? 1u : 0u);
        if (fell_back) {
            EXPECT_EQ(c.ctx.maps.missing.at(c.ctx.key), t.bits == 32 ? 4 : 1);
        }
        // The slot draws.
        draw(c, c.ctx.slots.line, at(1, 3, 0xFF808080, 0.2f), at(7, 3, 0xFFFFFFFF, 0.4f));
        EXPECT_EQ(drawn(c).size(), 6u) << std::hex << c.ctx.key;
    }
}

// Far ends (clipping off): the walk covers only the clip rectangle's part of
// the major range, and draws what the line cut by hand draws.
TEST(D3dLine, FarEndsWalkOnlyTheTarget) {
    struct far_case_t {
        const char* name;
        vertex_t a, b, cut_a, cut_b;
    };
    const far_case_t cases[] = {
        {"x from -2e9 to 2e9", at(-2e9f, 5), at(2e9f, 5), at(-0.5f, 5), at(64, 5)},
        {"x from 2e9 to -2e9", at(2e9f, 5), at(-2e9f, 5), at(64.4f, 5), at(-1, 5)},
        {"y from -2e9 to 2e9", at(7, -2e9f), at(7, 2e9f), at(7, -1), at(7, 64)},
        {"y from 3e38 to -3e38", at(7, 3e38f), at(7, -3e38f), at(7, 64), at(7, -1)},
        {"x from -3e38 to 3e38", at(-3e38f, 9), at(3e38f, 9), at(-1, 9), at(64, 9)},
    };
    for (int bits : {16, 32}) {
        for (const auto& t : cases) {
            canvas_t far(64, 64, bits), cut(64, 64, bits);
            far.ctx.key = cut.ctx.key = coverage_key;
            const auto wa = t.a.words(), wb = t.b.words();
            std::uint64_t steps = 0;
            if (bits == 32) {
                draw_line<32, runtime_key>(far.ctx, wa.data(), wb.data(), &steps);
            } else {
                draw_line<16, runtime_key>(far.ctx, wa.data(), wb.data(), &steps);
            }
            draw(cut, generic(bits), t.cut_a, t.cut_b);
            EXPECT_EQ(drawn(far), drawn(cut)) << t.name;
            EXPECT_EQ(drawn(far).size(), 64u) << t.name;
            EXPECT_LE(steps, 64u) << t.name;
            EXPECT_TRUE(far.guards_intact());
        }
    }
    // With four workers a y-major walk visits only the worker's own rows.
    for (std::uint32_t i = 0; i < 4; ++i) {
        canvas_t c(64, 64, 32);
        c.ctx.key = coverage_key;
        c.ctx.count = 4, c.ctx.index = i;
        std::uint64_t steps = 0;
        const auto wa = at(7, 2e9f).words(), wb = at(9, -2e9f).words();
        draw_line<32, runtime_key>(c.ctx, wa.data(), wb.data(), &steps);
        EXPECT_EQ(steps, 16u);
        const pixel_set_t set = drawn(c);
        EXPECT_EQ(set.size(), 16u);
        for (const auto& [x, y] : set) {
            EXPECT_EQ(std::uint32_t(y) / 16, i);
        }
    }
    // An x-major walk too visits only the worker's rows (bands of 15),
    // whichever way it runs; together the workers draw the one-worker line.
    // A line whose ends lie beyond any integer row takes the full walk (no
    // worker converts them to rows: the sanitizers see that) and still
    // splits its rows the same way.
    struct split_case_t {
        const char* name;
        vertex_t a, b;
        bool own_columns_only;
        std::size_t least_pixels;
    };
    const split_case_t splits[] = {
        {"rightward", at(0.2f, 1.3f), at(63.4f, 62.1f), true, 60},
        {"leftward", at(63.4f, 62.1f), at(0.2f, 1.3f), true, 60},
        {"ends beyond any row", at(-3e38f, -1.7e38f), at(3e38f, 1.7e38f), false, 0},
    };
    for (const split_case_t& t : splits) {
        const auto wa = t.a.words(), wb = t.b.words();
        canvas_t one(64, 64, 32);
        one.ctx.key = coverage_key;
        draw_line<32, runtime_key>(one.ctx, wa.data(), wb.data());
        pixel_set_t merged;
        for (std::uint32_t i = 0; i < 4; ++i) {
            canvas_t c(64, 64, 32);
            c.ctx.key = coverage_key;
            c.ctx.count = 4, c.ctx.index = i, c.ctx.band_rows = 15;
            std::uint64_t steps = 0;
            draw_line<32, runtime_key>(c.ctx, wa.data(), wb.data(), &steps);
            const pixel_set_t set = drawn(c);
            if (t.own_columns_only) EXPECT_EQ(steps, set.size()) << t.name << " worker " << i;
            for (const auto& [x, y] : set) {
                EXPECT_EQ(std::uint32_t(y) / 15 % 4, i) << t.name << " worker " << i << " row " << y;
                merged.insert({x, y});
            }
        }
        EXPECT_EQ(merged, drawn(one)) << t.name;
        EXPECT_GE(merged.size(), t.least_pixels) << t.name;
    }
    // A far line off the target: a walk no longer than the target's side,
    // none at all when its major range misses the target.
    const std::pair<vertex_t, vertex_t> off[] = {{at(-2e9f, 100), at(2e9f, 100)}, {at(2e9f, 5), at(3e9f, 5)}};
    for (const auto& [a, b] : off) {
        canvas_t c(64, 64, 32);
        c.ctx.key = coverage_key;
        std::uint64_t steps = 0;
        const auto wa = a.words(), wb = b.words();
        draw_line<32, runtime_key>(c.ctx, wa.data(), wb.data(), &steps);
        EXPECT_LE(steps, a.y == 100 ? 64u : 0u);
        EXPECT_TRUE(drawn(c).empty());
    }
}

TEST(D3dLine, EndsThatAreNotFiniteDrawNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<vertex_t, vertex_t> lines[] = {
        {at(nan, 5), at(20, 5)}, {at(1, 5), at(20, nan)}, {at(nan, nan), at(nan, nan)},
        {at(-inf, 5), at(inf, 5)}, {at(3, 3), at(3, inf)},
    };
    for (int bits : {16, 32}) {
        for (const auto& [a, b] : lines) {
            canvas_t c(32, 32, bits, true);
            c.ctx.key = gouraud_depth_key;
            const auto wa = a.words(), wb = b.words();
            std::uint64_t steps = 0;
            if (bits == 32) {
                draw_line<32, runtime_key>(c.ctx, wa.data(), wb.data(), &steps);
            } else {
                draw_line<16, runtime_key>(c.ctx, wa.data(), wb.data(), &steps);
            }
            EXPECT_EQ(steps, 0u);
            EXPECT_TRUE(drawn(c).empty());
            EXPECT_TRUE(c.guards_intact());
        }
    }
    // A depth that is not a number is held within the depth range.
    canvas_t c(32, 4, 32, true);
    c.ctx.key = gouraud_depth_key;
    draw(c, &line32_generic, at(0, 1, 0xFFFFFFFF, nan), at(10, 1, 0xFFFFFFFF, 0.5f));
    EXPECT_EQ(drawn(c).size(), 10u);
}

// An entry draws only on a target of its own depth, and a key with depth
// only over a z-buffer.
TEST(D3dLine, WrongTargetsDrawNothing) {
    canvas_t c16(16, 4, 16, true), c32(16, 4, 32);
    c16.ctx.key = 0x4400073005ull;
    c32.ctx.key = 0x4400073005ull;
    draw(c16, &line32_4400073005, at(0, 1, 0xFFFFFFFF), at(10, 1, 0xFF00FF00));
    draw(c16, &line32_generic, at(0, 1, 0xFFFFFFFF), at(10, 1, 0xFF00FF00));
    draw(c32, &line32_4400073005, at(0, 1, 0xFFFFFFFF), at(10, 1, 0xFF00FF00));
    draw(c32, &line16_generic, at(0, 1, 0xFFFFFFFF), at(10, 1, 0xFFFFFFFF));
    EXPECT_TRUE(drawn(c16).empty());
    EXPECT_TRUE(drawn(c32).empty());
    EXPECT_TRUE(c16.guards_intact() && c32.guards_intact());
}

} // namespace
