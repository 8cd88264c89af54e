// The flat-colour twins of the specialised triangle entries and the fog-free
// hand-off: each twin against its entry's Gouraud drawing on triangles of one
// colour, the hand-off decisions, fogged keys against their fog-free keys on
// triangles nearer than the fog start, and the twins' own corner cases.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "tests/directx/triangle_canvas.h"
#include "windows/directx/raster/triangle_generic.h"
#include "windows/directx/raster/triangle_specialised.h"
#include "windows/directx/raster/triangle_specialised_body.h"

namespace {

using namespace triangle_test;

constexpr rasteriser_key fog_bit = 0x100;

vertex_t at(float x, float y, std::uint32_t diffuse = 0xFFFFFFFFu, float rhw = 1.0f) {
    vertex_t v;
    v.x = x, v.y = y, v.diffuse = diffuse, v.rhw = rhw;
    return v;
}

rasteriser_fn generic(int bits) {
    return bits == 16 ? &triangle16_generic : &triangle32_generic;
}

// The entry that no map holds for a fogged key without a fog-free entry, or
// the map's entry, of `key`.
rasteriser_fn find(std::span<const triangle_entry_t> table, rasteriser_key key) {
    for (const auto& e : table) {
        if (e.key == key) {
            return e.entry;
        }
    }
    return nullptr;
}

std::span<const triangle_entry_t> twins_of(int bits) {
    if (bits == 16) {
        return triangle16_flat_twins;
    }
    return triangle32_flat_twins;
}

std::span<const triangle_row_t> rows_of(int bits) {
    if (bits == 16) {
        return triangle16_rows;
    }
    return triangle32_rows;
}

rasteriser_fn entry_of(int bits, rasteriser_key key) {
    rasteriser_fn fn = bits == 16 ? find(triangle16_entries, key) : find(triangle32_entries, key);
    if (fn == nullptr) {
        fn = bits == 16 ? find(triangle16_nofog_entries, key) : find(triangle32_nofog_entries, key);
    }
    return fn;
}

struct scene_t {
    std::vector<std::array<vertex_t, 3>> triangles;
    std::vector<std::uint32_t> texels;
    std::vector<std::uint8_t> background, depth;
};

// Seeded triangles over a 64 x 48 target, partly off the clip rectangle,
// some huge, some tiny. `equal_colour`: the three diffuse words of each are
// equal. rhw is drawn from [rhw_lo, rhw_hi].
scene_t make_scene(std::uint32_t seed, int bits, bool equal_colour, float rhw_lo, float rhw_hi) {
    std::mt19937 rng(seed);
    const auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto snap = [](float f) { return std::round(f * 256) / 256; };
    scene_t s;
    for (int n = 0; n < 30; ++n) {
        std::array<vertex_t, 3> t;
        const std::uint32_t colour = rng();
        for (auto& k : t) {
            k.z = real(-0.05f, 1.05f), k.rhw = real(rhw_lo, rhw_hi);
            k.diffuse = equal_colour ? colour : std::uint32_t(rng());
            k.u = real(-1.5f, 2.5f), k.v = real(-1.5f, 2.5f);
            const float span = n % 5 == 3 ? 4000.0f : 80.0f;
            if (n % 5 == 4) {
                k.x = snap(real(20, 22)), k.y = snap(real(20, 22));
            } else {
                k.x = snap(real(-span / 8, span)), k.y = snap(real(-span / 8, span * 0.7f));
            }
        }
        s.triangles.push_back(t);
    }
    s.texels.resize(16 * 8);
    for (auto& t : s.texels) {
        t = rng();
    }
    s.background.resize(std::size_t(64) * 48 * (bits / 8));
    for (auto& b : s.background) {
        b = std::uint8_t(rng());
    }
    s.depth.resize(std::size_t(64) * 48 * 2);
    for (auto& b : s.depth) {
        b = std::uint8_t(rng());
    }
    return s;
}

void prepare(canvas_t& c, const scene_t& s, rasteriser_key key, float fog_start = 2.0f, float fog_end = 12.0f) {
    c.ctx.key = key;
    c.texture(16, 8, 4, s.texels);
    c.ctx.clip = {3, 2, 56, 42};
    c.ctx.render_states[render_state::cull_mode] = 1;
    c.ctx.render_states[render_state::alpha_ref] = 0x60;
    c.ctx.render_states[render_state::fog_table_start] = std::bit_cast<std::uint32_t>(fog_start);
    c.ctx.render_states[render_state::fog_table_end] = std::bit_cast<std::uint32_t>(fog_end);
    c.ctx.render_states[render_state::fog_colour] = 0x00C08040u;
    const int bytes = c.bits / 8;
    for (int y = 0; y < c.height; ++y) {
        std::memcpy(&c.pixels[std::size_t(y) * c.pitch], &s.background[std::size_t(y) * c.width * bytes],
                    std::size_t(c.width) * bytes);
        std::memcpy(&c.depth[std::size_t(y) * c.zpitch], &s.depth[std::size_t(y) * c.width * 2],
                    std::size_t(c.width) * 2);
    }
}

void draw_scene(canvas_t& c, const scene_t& s, rasteriser_fn fn, std::uint32_t workers) {
    c.ctx.count = workers;
    for (const auto& t : s.triangles) {
        for (std::uint32_t i = 0; i < workers; ++i) {
            c.ctx.index = i;
            c.draw(fn, t[0], t[1], t[2]);
        }
    }
}

// Draws `s` through `a` and through `b` with `key` and expects the same
// target and z-buffer, and that the scene drew something.
void expect_same_drawing(int bits, rasteriser_key key, const scene_t& s, rasteriser_fn a, rasteriser_fn b,
                         float fog_start = 2.0f, float fog_end = 12.0f) {
    for (std::uint32_t workers : {1u, 3u}) {
        canvas_t ca(64, 48, bits, true), cb(64, 48, bits, true), untouched(64, 48, bits, true);
        prepare(ca, s, key, fog_start, fog_end);
        prepare(cb, s, key, fog_start, fog_end);
        prepare(untouched, s, key, fog_start, fog_end);
        draw_scene(ca, s, a, workers);
        draw_scene(cb, s, b, workers);
        EXPECT_TRUE(ca.pixels == cb.pixels) << std::hex << key << " at " << std::dec << bits << " with " << workers;
        EXPECT_TRUE(ca.depth == cb.depth) << std::hex << key << " at " << std::dec << bits << " with " << workers;
        EXPECT_TRUE(ca.guards_intact() && cb.guards_intact()) << std::hex << key;
        EXPECT_TRUE(ca.pixels != untouched.pixels || ca.depth != untouched.depth) << std::hex << key;
    }
}

TEST(D3dTriangleTwins, EveryGouraudEntryHasItsTwin) {
    // 66 of the 67 16-bit rows are Gouraud; every 32-bit row is. Each fog-free
    // drawing that no map holds has its twin under its fog-free key.
    EXPECT_EQ(std::size(triangle16_flat_twins), 66u + 1u);
    EXPECT_EQ(std::size(triangle32_flat_twins), 41u + 1u);
    EXPECT_EQ(find(triangle16_flat_twins, 0x1c4655430e3ull), &triangle16_1c4655431e3_nofog_flat);
    EXPECT_EQ(find(triangle32_flat_twins, 0x1c465543063ull), &triangle32_1c465543163_nofog_flat);
    for (const auto& row : triangle16_rows) {
        EXPECT_EQ(find(triangle16_flat_twins, row.key) != nullptr, row.gouraud) << std::hex << row.key;
    }
    for (const auto& row : triangle32_rows) {
        EXPECT_NE(find(triangle32_flat_twins, row.key), nullptr) << std::hex << row.key;
    }
}

// Triangles of one colour: the entry (which hands them to its twin), the twin
// called directly and the generic entry's Gouraud drawing of the same key
// agree pixel for pixel and in depth, at one and three workers.
TEST(D3dTriangleTwins, TwinDrawsAsItsEntryOnEqualColours) {
    for (int bits : {16, 32}) {
        for (const auto& [key, twin] : twins_of(bits)) {
            const scene_t s = make_scene(std::uint32_t(key ^ key >> 32), bits, true, 0.04f, 1.0f);
            expect_same_drawing(bits, key, s, twin, generic(bits));
            expect_same_drawing(bits, key, s, twin, entry_of(bits, key));
        }
    }
}

// The first vertex's diffuse word taken exactly: alpha 128, red 255, green
// 127, blue 0 at every pixel of an untextured, unblended 32-bit twin, all
// four bytes stored, however large the triangle.
TEST(D3dTriangleTwins, UntexturedUnblendedTwinStoresTheDiffuseWord) {
    canvas_t c(32, 24, 32, true);
    c.ctx.key = 0x14400073005ull;
    const std::uint32_t word = 0x80FF7F00u;
    vertex_t a = at(-3000.3f, -2000.7f, word), b = at(3100.1f, -1900.2f, word), d = at(10.4f, 4000.9f, word);
    for (vertex_t* v : {&a, &b, &d}) {
        v->z = 0.25f;
    }
    c.draw(&triangle32_14400073005_flat, a, b, d);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(c.at(x, y), word) << x << "," << y;
            // trunc(65535 * 0.25): the depth is held within the vertices' range.
            ASSERT_EQ(c.z(x, y), 16383) << x << "," << y;
        }
    }
    EXPECT_TRUE(c.guards_intact());
    // The entry hands it over: the same words.
    canvas_t e(32, 24, 32, true);
    e.ctx.key = c.ctx.key;
    e.draw(&triangle32_14400073005, a, b, d);
    EXPECT_TRUE(e.pixels == c.pixels);
}

// The hand-off decisions, made on what is drawn.
TEST(D3dTriangleTwins, FlatHandOffDecisions) {
    // Words differing in alpha alone stay on the Gouraud path: the alpha
    // blended result varies across the triangle, which a flat colour never does.
    canvas_t g(32, 24, 32, false, 0x00000000u);
    g.ctx.key = 0x4465077001ull; // untextured, SRCALPHA / INVSRCALPHA, format 0x44
    g.draw(&triangle32_4465077001, at(0, 0, 0x00FFFFFFu), at(32, 0, 0xFFFFFFFFu), at(0, 24, 0x00FFFFFFu));
    EXPECT_NE(g.at(1, 1) & 0xFF, g.at(28, 1) & 0xFF);
    // Equal diffuse words and different specular words: the twin's drawing.
    // Format 0x1C4 carries a specular word, which neither path reads.
    canvas_t fz(32, 24, 32, true), tz(32, 24, 32, true);
    fz.ctx.key = tz.ctx.key = 0x1c465073005ull;
    fz.draw(&triangle32_1c465073005, at(1, 1, 0x80406080u), at(30, 2, 0x80406080u), at(3, 22, 0x80406080u));
    tz.draw(&triangle32_1c465073005_flat, at(1, 1, 0x80406080u), at(30, 2, 0x80406080u), at(3, 22, 0x80406080u));
    EXPECT_TRUE(fz.pixels == tz.pixels);
    EXPECT_TRUE(fz.depth == tz.depth);
    // A culled triangle is culled by the twin: clockwise under CULL_CW.
    canvas_t cw(32, 24, 32, true), blank(32, 24, 32, true);
    cw.ctx.key = 0x14400073005ull;
    cw.ctx.render_states[render_state::cull_mode] = 2;
    cw.draw(&triangle32_14400073005, at(1, 1, 0x11223344u), at(30, 1, 0x11223344u), at(1, 22, 0x11223344u));
    EXPECT_TRUE(cw.pixels == blank.pixels);
    EXPECT_TRUE(cw.depth == blank.depth);
}

TEST(D3dTriangleTwins, FogFreeTestTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct case_t {
        float rhw0, rhw1, rhw2, start;
        bool fog_free;
    };
    const case_t cases[] = {
        {1.0f, 1.0f, 1.0f, 2.0f, true},      // w = 1 everywhere, below 2
        {1.0f, 0.5f, 1.0f, 2.0f, false},     // w exactly at the start keeps fog
        {0.5f, 1.0f, 1.0f, 2.0f, false},     // the smallest rhw first
        {1.0f, 1.0f, 0.25f, 2.0f, false},    // ... or last
        {0.6f, 0.7f, 0.8f, 2.0f, true},      // every w below 2
        {1.0f, 1.0f, 1.0f, nan, true},       // a start that is not a number
        {nan, 1.0f, 1.0f, 2.0f, true},       // a first rhw that is not a number
        {0.0f, 1.0f, 1.0f, 2.0f, false},     // infinite w reaches any start
        {1.0f, 1.0f, 1.0f, -1.0f, false},    // a start behind the eye
    };
    for (const case_t& k : cases) {
        raster_context_t ctx;
        ctx.render_states[render_state::fog_table_start] = std::bit_cast<std::uint32_t>(k.start);
        const std::array<std::uint32_t, 4> a = {0, 0, 0, std::bit_cast<std::uint32_t>(k.rhw0)};
        const std::array<std::uint32_t, 4> b = {0, 0, 0, std::bit_cast<std::uint32_t>(k.rhw1)};
        const std::array<std::uint32_t, 4> c = {0, 0, 0, std::bit_cast<std::uint32_t>(k.rhw2)};
        EXPECT_EQ(wholly_before_fog_start(ctx, a.data(), b.data(), c.data()), k.fog_free)
            << k.rhw0 << " " << k.rhw1 << " " << k.rhw2 << " start " << k.start;
    }
}

// Each fogged entry and twin is bound to the entry and twin of its fog-free
// key, the two keys without one to their dedicated drawings; a fog-free
// target makes no test of its own.
TEST(D3dTriangleTwins, FogFreeTargets) {
    using h16g = specialised_handoffs<16, 0x1c4655431e3ull, false>;
    using h16f = specialised_handoffs<16, 0x1c4655431e3ull, true>;
    static_assert(h16g::flat_twin && h16g::fog_free && !h16f::flat_twin && h16f::fog_free);
    static_assert(flat_twin_of<16>(0x1c4655431e3ull) == &triangle16_1c4655431e3_flat);
    static_assert(flat_twin_of<16>(h16f::fog_free_key) == &triangle16_1c4655431e3_nofog_flat);
    static_assert(specialised_entry_of<16>(h16g::fog_free_key) == &triangle16_1c4655431e3_nofog);
    static_assert(specialised_entry_of<32>(0x1c465543063ull) == &triangle32_1c465543163_nofog);
    static_assert(flat_twin_of<32>(0x1c465543063ull) == &triangle32_1c465543163_nofog_flat);
    static_assert(!specialised_handoffs<32, 0x1c465543063ull, false>::fog_free);
    static_assert(specialised_handoffs<32, 0x1c465543063ull, false>::flat_twin);
    static_assert(flat_twin_of<32>(0x1c465543167ull & ~fog_bit) == &triangle32_1c465543067_flat);
    static_assert(flat_twin_of<16>(0x1c465d531e7ull & ~fog_bit) == &triangle16_1c465d530e7_flat);
    int fogged = 0;
    for (int bits : {16, 32}) {
        const auto rows = rows_of(bits);
        for (const auto& row : rows) {
            if (row.fog) {
                ++fogged;
                EXPECT_NE(entry_of(bits, row.fog_free), nullptr) << std::hex << row.key;
            }
        }
    }
    EXPECT_EQ(fogged, 19);
}

// Triangles with every w below the fog start: the fogged generic drawing
// (fog stage and all), the fogged entry (which hands them over) and the
// fog-free entry give the same pixels, for every fogged key and its twin. A
// fog end at or below the start changes nothing.
TEST(D3dTriangleTwins, FoggedAgainstFogFreeNearerThanTheStart) {
    for (int bits : {16, 32}) {
        const auto rows = rows_of(bits);
        const auto twins = twins_of(bits);
        for (const auto& row : rows) {
            if (!row.fog) {
                continue;
            }
            const rasteriser_fn fog_free = entry_of(bits, row.fog_free);
            const scene_t mixed = make_scene(std::uint32_t(row.key), bits, false, 0.55f, 1.0f);
            expect_same_drawing(bits, row.key, mixed, generic(bits), entry_of(bits, row.key));
            expect_same_drawing(bits, row.key, mixed, fog_free, entry_of(bits, row.key));
            expect_same_drawing(bits, row.key, mixed, fog_free, entry_of(bits, row.key), 2.0f, 2.0f);
            expect_same_drawing(bits, row.key, mixed, fog_free, entry_of(bits, row.key), 2.0f, 0.5f);
            const scene_t equal = make_scene(std::uint32_t(row.key) + 1, bits, true, 0.55f, 1.0f);
            expect_same_drawing(bits, row.key, equal, find(twins, row.fog_free), entry_of(bits, row.key));
            expect_same_drawing(bits, row.key, equal, find(twins, row.fog_free), find(twins, row.key));
            // A fog start that is not a number: everything goes fog-free, even
            // triangles far beyond where the start would have been.
            const scene_t far = make_scene(std::uint32_t(row.key) + 2, bits, false, 0.04f, 0.2f);
            const float nan = std::numeric_limits<float>::quiet_NaN();
            expect_same_drawing(bits, row.key, far, fog_free, entry_of(bits, row.key), nan, 12.0f);
        }
    }
}

// Beyond the start the fogged path is kept: the same far scene with an
// ordinary start differs from the fog-free drawing.
TEST(D3dTriangleTwins, FarTrianglesKeepTheirFog) {
    const rasteriser_key key = 0x1c465543167ull;
    const scene_t far = make_scene(7, 32, false, 0.04f, 0.2f);
    canvas_t a(64, 48, 32, true), b(64, 48, 32, true), g(64, 48, 32, true);
    prepare(a, far, key);
    prepare(b, far, key);
    prepare(g, far, key);
    draw_scene(a, far, &triangle32_1c465543167, 1);
    draw_scene(b, far, &triangle32_1c465543067, 1);
    draw_scene(g, far, &triangle32_generic, 1);
    EXPECT_TRUE(a.pixels != b.pixels);
    EXPECT_TRUE(a.pixels == g.pixels);
}

// SRCALPHA / ONE with a flat alpha of 0 adds nothing to the target, but the
// key writes depth, so the depth is stored.
TEST(D3dTriangleTwins, SourceAlphaOneWithZeroAlphaStoresDepthOnly) {
    canvas_t c(32, 24, 32, true, 0x12345678u);
    c.ctx.key = 0x14425573067ull; // bilinear, LESSEQUAL with write, SRCALPHA / ONE
    std::vector<std::uint32_t> texels(16 * 8, 0xFFFFFFFFu);
    c.texture(16, 8, 4, texels);
    vertex_t a = at(0, 0, 0x00FFFFFFu), b = at(32, 0, 0x00FFFFFFu), d = at(0, 48, 0x00FFFFFFu);
    for (vertex_t* v : {&a, &b, &d}) {
        v->z = 0.5f;
    }
    c.draw(&triangle32_14425573067_flat, a, b, d);
    EXPECT_EQ(c.at(2, 2), 0x12345678u);
    EXPECT_EQ(c.at(10, 5), 0x12345678u);
    EXPECT_EQ(c.z(2, 2), 32767); // trunc(65535 * 0.5), held within the vertices' range
    EXPECT_EQ(c.z(31, 23), 0xFFFF); // outside the triangle
    EXPECT_TRUE(c.guards_intact());
}

// An untextured NOT_EQUAL twin whose alpha equals the reference draws
// nothing, the z-buffer included; any other alpha draws.
TEST(D3dTriangleTwins, NotEqualAlphaAtTheReferenceDrawsNothing) {
    for (std::uint32_t alpha : {0x60u, 0x61u}) {
        canvas_t c(32, 24, 16, true, 0x1234), blank(32, 24, 16, true, 0x1234);
        for (canvas_t* k : {&c, &blank}) {
            for (int y = 0; y < 24; ++y) {
                for (int x = 0; x < 32; ++x) {
                    k->set_z(x, y, 0);
                }
            }
        }
        c.ctx.key = 0x1c400054085ull; // GREATER depth test with write, NOT_EQUAL alpha test
        c.ctx.render_states[render_state::alpha_ref] = 0x60;
        const std::uint32_t word = alpha << 24 | 0x00808080u;
        vertex_t a = at(0, 0, word), b = at(32, 0, word), d = at(0, 24, word);
        for (vertex_t* v : {&a, &b, &d}) {
            v->z = 0.5f;
        }
        c.draw(&triangle16_1c400054085_flat, a, b, d);
        EXPECT_EQ(c.pixels == blank.pixels && c.depth == blank.depth, alpha == 0x60) << alpha;
        EXPECT_TRUE(c.guards_intact());
    }
}

// Every pixel of a 16-bit twin is dithered by its position: a grey of 132
// gets the 4 x 4 ordered offsets (the Bayer matrix halved, channel c reading
// column x + c) before the 5- and 6-bit truncation, just as the Gouraud
// drawing dithers it.
TEST(D3dTriangleTwins, SixteenBitTwinDithersByPosition) {
    constexpr int bayer_half[4][4] = {{0, 4, 1, 5}, {6, 2, 7, 3}, {1, 5, 0, 4}, {7, 3, 6, 2}};
    canvas_t c(16, 16, 16, true), g(16, 16, 16, true);
    for (canvas_t* k : {&c, &g}) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                k->set_z(x, y, 0);
            }
        }
        k->ctx.key = 0x1c400044085ull; // GREATER depth test with write, dithered
    }
    const std::uint32_t word = 0xFF848484u;
    vertex_t a = at(0, 0, word), b = at(64, 0, word), d = at(0, 64, word);
    for (vertex_t* v : {&a, &b, &d}) {
        v->z = 0.5f;
    }
    c.draw(&triangle16_1c400044085_flat, a, b, d);
    g.draw(&triangle16_generic, a, b, d);
    EXPECT_TRUE(c.pixels == g.pixels);
    int distinct = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int ob = bayer_half[y & 3][x & 3], og = bayer_half[y & 3][(x + 1) & 3],
                      orr = bayer_half[y & 3][(x + 2) & 3];
            const std::uint32_t expected =
                ((132 + orr) & 0xF8) << 8 | ((132 + og) & 0xFC) << 3 | ((132 + ob) & 0xF8) >> 3;
            EXPECT_EQ(c.at(x, y), expected) << x << "," << y;
            distinct += c.at(x, y) != c.at(0, 0);
        }
    }
    EXPECT_GT(distinct, 0);
    EXPECT_TRUE(c.guards_intact());
}

} // namespace
