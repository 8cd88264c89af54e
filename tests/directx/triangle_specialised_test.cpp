// The specialised triangle entries: every key of the row lists decoded field
// by field against the columns beside it; the registration in the maps with
// the shared keys; and each entry against the generic entry with the same
// key on random triangles, for one, three and seven workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/directx/triangle_canvas.h"
#include "windows/directx/raster/rasteriser_lookup.h"
#include "windows/directx/raster/triangle_generic.h"
#include "windows/directx/raster/triangle_specialised.h"

namespace {

using namespace triangle_test;

vertex_t at(float x, float y, std::uint32_t diffuse = 0xFFFFFFFFu) {
    vertex_t v;
    v.x = x, v.y = y, v.diffuse = diffuse;
    return v;
}

// The fields of `k` that disagree with `row`, by name; empty when the key is
// what its row says. Decoded here from the bit layout of the key, not with
// the rasteriser's own field readers.
std::vector<std::string> disagreements(const triangle_row_t& row, rasteriser_key k) {
    std::vector<std::string> bad;
    const auto bit = [k](int n) { return (k >> n & 1) != 0; };
    const std::uint32_t format = std::uint32_t(k >> 32 & 0xFFF);
    const bool coordinates = (format >> 8 & 0xF) != 0;
    const auto check = [&](bool same, const char* name) {
        if (!same) {
            bad.emplace_back(name);
        }
    };
    check(bit(0) == row.gouraud, "gouraud");
    switch (row.texture) {
    case texture_column_t::untextured:
        check(!bit(1) && !bit(3) && !bit(4) && !bit(5) && !bit(6), "texture");
        break;
    case texture_column_t::point: check(bit(1) && bit(5) && !bit(6) && coordinates, "texture"); break;
    case texture_column_t::bilinear: check(bit(1) && bit(5) && bit(6) && coordinates, "texture"); break;
    case texture_column_t::no_coordinates: check(bit(1) && !coordinates, "texture"); break;
    }
    check(bit(3) == row.clamp_u, "u address");
    check(bit(4) == row.clamp_v, "v address");
    check((k >> 12 & 7) == std::uint64_t(row.depth), "depth test");
    check(bit(2) == row.depth_write, "depth write");
    check((k >> 16 & 7) == std::uint64_t(row.alpha), "alpha test");
    // The combine is a stage only where there are texels to combine.
    const bool stage = bit(1) && coordinates;
    if (!bit(1)) {
        check((k >> 20 & 15) == 0, "combine");
    }
    check((stage ? (k >> 20 & 3) : 0) == std::uint64_t(row.colour_op), "colour op");
    check((stage ? (k >> 22 & 3) : 0) == std::uint64_t(row.alpha_op), "alpha op");
    check(bit(8) == row.fog, "fog");
    check((k >> 24 & 15) == std::uint64_t(row.source), "source blend");
    check((k >> 28 & 15) == std::uint64_t(row.dest), "destination blend");
    check(bit(7) == row.dither, "dither");
    check(format == row.format, "vertex format");
    check((k & 0xFFFFF00000088E00ull) == 0, "unused bits");
    check(row.fog_free == (row.fog ? (k & ~0x100ull) : 0), "fog-free key");
    return bad;
}

TEST(D3dSpecialisedTriangles, EveryKeyDecodesToItsRow) {
    EXPECT_EQ(std::size(triangle16_rows), 67u);
    EXPECT_EQ(std::size(triangle32_rows), 41u);
    std::set<rasteriser_key> keys16, keys32;
    for (const auto& row : triangle16_rows) {
        EXPECT_EQ(disagreements(row, row.key), std::vector<std::string>{}) << std::hex << row.key;
        EXPECT_TRUE(keys16.insert(row.key).second) << std::hex << row.key;
        // Every 16-bit entry takes format 0x1C4.
        EXPECT_EQ(row.format, 0x1C4u);
    }
    for (const auto& row : triangle32_rows) {
        EXPECT_EQ(disagreements(row, row.key), std::vector<std::string>{}) << std::hex << row.key;
        EXPECT_TRUE(keys32.insert(row.key).second) << std::hex << row.key;
        EXPECT_FALSE(row.dither) << std::hex << row.key; // 32-bit targets never dither
    }
    // The fogged rows: twelve at 16 bits, seven at 32.
    const auto fogged = [](const auto& rows) {
        int n = 0;
        for (const auto& r : rows) {
            n += r.fog;
        }
        return n;
    };
    EXPECT_EQ(fogged(triangle16_rows), 12);
    EXPECT_EQ(fogged(triangle32_rows), 7);
}

// The check itself catches a key that disagrees with its row, field by field.
TEST(D3dSpecialisedTriangles, AKeyThatDisagreesWithItsRowFails) {
    const triangle_row_t row = triangle16_rows[0]; // 1c400044085
    ASSERT_EQ(row.key, 0x1c400044085ull);
    struct case_t {
        rasteriser_key key;
        const char* field;
    };
    const case_t cases[] = {
        {0x1c400044084ull, "gouraud"},      {0x1c400043085ull, "depth test"},
        {0x1c400044081ull, "depth write"},  {0x1c400054085ull, "alpha test"},
        {0x1c400044005ull, "dither"},       {0x14400044085ull, "vertex format"},
        {0x1c465044085ull, "source blend"}, {0x1c400044185ull, "fog"},
        {0x1c400044087ull, "texture"},      {0x1c400044285ull, "unused bits"},
    };
    for (const auto& t : cases) {
        const auto bad = disagreements(row, t.key);
        EXPECT_NE(std::find(bad.begin(), bad.end(), std::string(t.field)), bad.end()) << std::hex << t.key;
    }
}

TEST(D3dSpecialisedTriangles, RegisteredUnderTheirKeysAndSharedKeys) {
    rasteriser_maps_t maps;
    install_generic_triangles(maps);
    install_specialised_triangles(maps);
    EXPECT_EQ(maps.triangle16.size(), 1u + 67u);
    EXPECT_EQ(maps.triangle32.size(), 1u + 41u + 5u);
    EXPECT_EQ(maps.triangle16.at(0x1c4005530e7ull), &triangle16_1c4005530e7);
    EXPECT_EQ(maps.triangle32.at(0x1446554307full), &triangle32_1446554307f);
    EXPECT_EQ(maps.triangle16.at(0x1c400077000ull), &triangle16_1c400077000);
    const std::pair<rasteriser_key, rasteriser_fn> shared[] = {
        {0x1c465077001ull, &triangle32_4465077001},  {0x4465577063ull, &triangle32_4465577023},
        {0x446557707bull, &triangle32_4465577023},   {0x1c400073005ull, &triangle32_14400073005},
        {0x1c465043005ull, &triangle32_14465043005},
    };
    for (const auto& [key, fn] : shared) {
        EXPECT_EQ(maps.triangle32.at(key), fn) << std::hex << key;
    }
    // Each fogged key's fog-free drawing is an entry of the same map, or the
    // unregistered entry made for it.
    for (const auto& row : triangle16_rows) {
        if (row.fog && row.key != 0x1c4655431e3ull) {
            EXPECT_TRUE(maps.triangle16.count(row.fog_free)) << std::hex << row.key;
        }
    }
    for (const auto& row : triangle32_rows) {
        if (row.fog && row.key != 0x1c465543163ull) {
            EXPECT_TRUE(maps.triangle32.count(row.fog_free)) << std::hex << row.key;
        }
    }
    EXPECT_FALSE(maps.triangle16.count(0x1c4655430e3ull));
    EXPECT_FALSE(maps.triangle32.count(0x1c465543063ull));
    // A second installation is a fault in the lists.
    EXPECT_THROW(install_specialised_triangles(maps), std::logic_error);
}

// Listed keys are found and not reported; a key one bit away from a member
// (the dither bit here) draws with the generic entry and is reported.
TEST(D3dSpecialisedTriangles, LookupFindsMembersAndReportsOthers) {
    rasteriser_maps_t maps;
    install_generic_triangles(maps);
    install_specialised_triangles(maps);
    rasteriser_fn slot = nullptr;
    for (const auto& [key, fn] : triangle16_entries) {
        lookup_rasteriser(slot, maps.triangle16, maps.missing, key, primitive_kind_t::triangle, 16);
        EXPECT_EQ(slot, fn);
    }
    for (const auto& [key, fn] : triangle32_entries) {
        lookup_rasteriser(slot, maps.triangle32, maps.missing, key, primitive_kind_t::triangle, 32);
        EXPECT_EQ(slot, fn);
    }
    for (const auto& alias : triangle32_aliases) {
        lookup_rasteriser(slot, maps.triangle32, maps.missing, alias.key, primitive_kind_t::triangle, 32);
    }
    EXPECT_TRUE(maps.missing.empty());
    lookup_rasteriser(slot, maps.triangle32, maps.missing, 0x1446554307full | 0x80,
                      primitive_kind_t::triangle, 32);
    EXPECT_EQ(slot, &triangle32_generic);
    std::map<rasteriser_key, std::int32_t> reported;
    const std::map<rasteriser_key, std::int32_t>* workers[] = {&maps.missing};
    EXPECT_EQ(gather_missing_rasterisers(workers, reported), "Missing rasterizers: TRIANGLE32:144655430ff;");
}

// From render states to the entry: a version-7 device drawing D3DFVF_TLVERTEX
// with a bilinear texture modulating colour and alpha, a LESSEQUAL depth test
// with writes, a GREATER alpha test, SRCALPHA / INVSRCALPHA blending and
// dithering selects the specialised entry of its key on either depth, and
// nothing is recorded as missing.
TEST(D3dSpecialisedTriangles, SelectedFromRenderStates) {
    for (std::uint32_t bits : {16u, 32u}) {
        raster_context_t c;
        auto& rs = c.render_states;
        rs[9] = 2;              // D3DRENDERSTATE_SHADEMODE: GOURAUD
        rs[4] = 1;              // TEXTUREPERSPECTIVE
        rs[7] = 1, rs[14] = 1;  // ZENABLE, ZWRITEENABLE
        rs[23] = 4;             // ZFUNC: LESSEQUAL
        rs[15] = 1, rs[25] = 5; // ALPHATESTENABLE, ALPHAFUNC: GREATER
        rs[27] = 1;             // ALPHABLENDENABLE
        rs[19] = 5, rs[20] = 6; // SRCALPHA, INVSRCALPHA
        rs[26] = 1;             // DITHERENABLE
        rs[22] = 1;             // CULLMODE: NONE
        auto& ss = c.stage_states;
        ss[1] = 4, ss[2] = 2, ss[3] = 1; // COLOROP MODULATE of TEXTURE and CURRENT
        ss[4] = 4, ss[5] = 2, ss[6] = 1; // ALPHAOP the same
        ss[13] = ss[14] = 1;             // ADDRESSU, ADDRESSV: WRAP
        ss[16] = ss[17] = 2;             // MAGFILTER, MINFILTER: LINEAR
        c.interface_version = 7;
        c.vertex_format = 0x1C4;
        c.target.bits = bits;
        static std::uint8_t z[2];
        c.zbuffer.pixels = z;
        c.texture_bound = true;
        install_generic_triangles(c.maps);
        install_specialised_triangles(c.maps);
        select_rasteriser(c, primitive_kind_t::triangle);
        if (bits == 16) {
            EXPECT_EQ(c.key, 0x1C4655430E7ull);
            EXPECT_EQ(c.slots.triangle, &triangle16_1c4655430e7);
        } else {
            EXPECT_EQ(c.key, 0x1C465543067ull);
            EXPECT_EQ(c.slots.triangle, &triangle32_1c465543067);
        }
        EXPECT_TRUE(c.maps.missing.empty());
    }
}

// The states most scenes draw with and no alpha test: Gouraud, z-test
// LESSEQUAL with writes, untextured or one bilinear texture modulated, and
// SRCALPHA / INVSRCALPHA blending without z-writes, fogged or not, at 16
// bits dithered or not and at 32. Each reaches a specialised entry. The keys
// are put together by hand from the key's layout (shading bit 0, texture 1,
// depth write 2, perspective 5, bilinear 6, dither 7, fog 8, depth function
// 12, alpha function 16 (7: no test), colour and alpha operations 20 and 22,
// blend pair 24 and 28, vertex format 32).
TEST(D3dSpecialisedTriangles, CommonStatesWithoutAlphaTestReachSpecialisedEntries) {
    struct case_t {
        std::uint32_t bits;
        bool dither, textured, blended, fog;
        rasteriser_key key;
    };
    const case_t cases[] = {
        {16, true, false, false, false, 0x1c400073085ull},  {16, false, false, false, false, 0x1c400073005ull},
        {16, true, true, false, false, 0x1c4005730e7ull},   {16, false, true, false, false, 0x1c400573067ull},
        {16, true, true, true, false, 0x1c4655730e3ull},    {16, false, true, true, false, 0x1c465573063ull},
        {16, true, true, true, true, 0x1c4655731e3ull},     {16, false, true, true, true, 0x1c465573163ull},
        {32, false, false, false, false, 0x1c400073005ull}, {32, false, true, false, false, 0x1c400573067ull},
        {32, false, true, true, false, 0x1c465573063ull},   {32, false, true, true, true, 0x1c465573163ull},
    };
    for (const case_t& k : cases) {
        raster_context_t c;
        auto& rs = c.render_states;
        rs[9] = 2;                          // SHADEMODE: GOURAUD
        rs[4] = 1;                          // TEXTUREPERSPECTIVE
        rs[7] = 1, rs[14] = k.blended ? 0 : 1; // ZENABLE, ZWRITEENABLE
        rs[23] = 4;                         // ZFUNC: LESSEQUAL
        rs[27] = k.blended ? 1 : 0;         // ALPHABLENDENABLE
        rs[19] = 5, rs[20] = 6;             // SRCALPHA, INVSRCALPHA
        rs[26] = k.dither ? 1 : 0;          // DITHERENABLE
        rs[28] = k.fog ? 1 : 0;             // FOGENABLE
        rs[22] = 1;                         // CULLMODE: NONE
        auto& ss = c.stage_states;
        ss[1] = 4, ss[2] = 2, ss[3] = 1; // COLOROP MODULATE of TEXTURE and CURRENT
        ss[4] = 4, ss[5] = 2, ss[6] = 1; // ALPHAOP the same
        ss[13] = ss[14] = 1;             // ADDRESSU, ADDRESSV: WRAP
        ss[16] = ss[17] = 2;             // MAGFILTER, MINFILTER: LINEAR
        c.interface_version = 7;
        c.vertex_format = 0x1C4;
        c.target.bits = k.bits;
        static std::uint8_t z[2];
        c.zbuffer.pixels = z;
        c.texture_bound = k.textured;
        install_generic_triangles(c.maps);
        install_specialised_triangles(c.maps);
        select_rasteriser(c, primitive_kind_t::triangle);
        const rasteriser_fn generic = k.bits == 16 ? &triangle16_generic : &triangle32_generic;
        EXPECT_EQ(c.key, k.key) << k.bits << " bits, expected key " << std::hex << k.key;
        EXPECT_NE(c.slots.triangle, generic) << std::hex << k.key << " at " << std::dec << k.bits;
        EXPECT_TRUE(c.maps.missing.empty()) << std::hex << k.key << " at " << std::dec << k.bits;
    }
}

// ---------------------------------------------------------------------------
// Each entry against the generic entry.

struct scene_t {
    std::vector<std::array<vertex_t, 3>> triangles;
    std::vector<std::uint32_t> texels;
    std::vector<std::uint8_t> background, depth;
};

// Seeded random triangles of several kinds, over a 64 x 48 target whose clip
// rectangle they partly cross.
scene_t make_scene(std::uint32_t seed, int bits) {
    std::mt19937 rng(seed);
    const auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto snap = [](float f) { return std::round(f * 256) / 256; };
    scene_t s;
    const auto attributes = [&](vertex_t& k) {
        k.z = real(-0.05f, 1.05f), k.rhw = real(0.04f, 1.0f);
        k.diffuse = rng(), k.u = real(-1.5f, 2.5f), k.v = real(-1.5f, 2.5f);
    };
    for (int n = 0; n < 36; ++n) {
        std::array<vertex_t, 3> t;
        for (auto& k : t) {
            attributes(k);
        }
        switch (n % 6) {
        case 0:
        case 1: // ordinary, partly off the clip rectangle
            for (auto& k : t) {
                k.x = snap(real(-10, 74)), k.y = snap(real(-10, 58));
            }
            break;
        case 2: // a sliver: the third vertex nearly on the line of the other two
            t[0].x = snap(real(-5, 69)), t[0].y = snap(real(-5, 53));
            t[1].x = snap(real(-5, 69)), t[1].y = snap(real(-5, 53));
            t[2].x = snap((t[0].x + t[1].x) / 2 + real(-0.3f, 0.3f));
            t[2].y = snap((t[0].y + t[1].y) / 2 + real(-0.3f, 0.3f));
            break;
        case 3: // huge: far beyond the target on every side
            for (auto& k : t) {
                k.x = snap(real(-4000, 4000)), k.y = snap(real(-4000, 4000));
            }
            break;
        case 4: { // tiny: within a pixel or two
            const float cx = real(0, 64), cy = real(0, 48);
            for (auto& k : t) {
                k.x = snap(cx + real(-1, 1)), k.y = snap(cy + real(-1, 1));
            }
            break;
        }
        default: // equal diffuse words: the generic entry's flat path
            for (auto& k : t) {
                k.x = snap(real(-10, 74)), k.y = snap(real(-10, 58));
                k.diffuse = t[0].diffuse;
            }
            break;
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

void prepare(canvas_t& c, const scene_t& s, rasteriser_key key) {
    c.ctx.key = key;
    c.texture(16, 8, 4, s.texels);
    c.ctx.clip = {3, 2, 56, 42};
    c.ctx.render_states[render_state::cull_mode] = 1;
    c.ctx.render_states[render_state::alpha_ref] = 0x60;
    c.ctx.render_states[render_state::fog_table_start] = std::bit_cast<std::uint32_t>(2.0f);
    c.ctx.render_states[render_state::fog_table_end] = std::bit_cast<std::uint32_t>(12.0f);
    c.ctx.render_states[render_state::fog_colour] = 0x00C08040u;
    const int bytes = c.bits / 8;
    for (int y = 0; y < c.height; ++y) {
        std::memcpy(&c.pixels[std::size_t(y) * c.pitch], &s.background[std::size_t(y) * c.width * bytes],
                    std::size_t(c.width) * bytes);
        std::memcpy(&c.depth[std::size_t(y) * c.zpitch], &s.depth[std::size_t(y) * c.width * 2],
                    std::size_t(c.width) * 2);
    }
}

// Draws the scene through `fn` with `key` in the context, as `workers`
// workers each drawing its own rows.
void draw_scene(canvas_t& c, const scene_t& s, rasteriser_fn fn, std::uint32_t workers) {
    c.ctx.count = workers;
    for (const auto& t : s.triangles) {
        for (std::uint32_t i = 0; i < workers; ++i) {
            c.ctx.index = i;
            c.draw(fn, t[0], t[1], t[2]);
        }
    }
}

void expect_same_as_generic(int bits, rasteriser_key key, rasteriser_fn fn, rasteriser_fn generic) {
    const scene_t s = make_scene(std::uint32_t(key ^ key >> 32), bits);
    for (std::uint32_t workers : {1u, 3u, 7u}) {
        canvas_t a(64, 48, bits, true), b(64, 48, bits, true);
        prepare(a, s, key);
        prepare(b, s, key);
        draw_scene(a, s, generic, workers);
        draw_scene(b, s, fn, workers);
        EXPECT_TRUE(a.pixels == b.pixels)
            << std::hex << key << " at " << std::dec << bits << " with " << workers;
        EXPECT_TRUE(a.depth == b.depth)
            << std::hex << key << " at " << std::dec << bits << " with " << workers;
        EXPECT_TRUE(b.guards_intact()) << std::hex << key;
        // The scene draws something, or the comparison would prove little.
        canvas_t untouched(64, 48, bits, true);
        prepare(untouched, s, key);
        EXPECT_TRUE(a.pixels != untouched.pixels) << std::hex << key;
    }
}

TEST(D3dSpecialisedTriangles, Triangle16EntriesDrawAsTheGenericEntry) {
    for (const auto& [key, fn] : triangle16_entries) {
        expect_same_as_generic(16, key, fn, &triangle16_generic);
    }
}

TEST(D3dSpecialisedTriangles, Triangle32EntriesDrawAsTheGenericEntry) {
    for (const auto& [key, fn] : triangle32_entries) {
        expect_same_as_generic(32, key, fn, &triangle32_generic);
    }
}

// A shared key draws with its target's function exactly what the generic
// entry draws for the shared key itself.
TEST(D3dSpecialisedTriangles, SharedKeysDrawAsTheGenericEntry) {
    rasteriser_maps_t maps;
    install_specialised_triangles(maps);
    for (const auto& alias : triangle32_aliases) {
        expect_same_as_generic(32, alias.key, maps.triangle32.at(alias.key), &triangle32_generic);
    }
}

// The fog-free drawings no map holds draw as their fog-free keys.
TEST(D3dSpecialisedTriangles, FogFreeDrawingsOutsideTheMaps) {
    expect_same_as_generic(16, 0x1c4655430e3ull, &triangle16_1c4655431e3_nofog, &triangle16_generic);
    expect_same_as_generic(32, 0x1c465543063ull, &triangle32_1c465543163_nofog, &triangle32_generic);
}

// ---------------------------------------------------------------------------
// Edge cases with hand-computed pixels.

// SRCALPHA / INVSRCALPHA weighs the destination by 256 - alpha: white at
// alpha 255 over black gives (255 * 255) >> 8 = 254.
TEST(D3dSpecialisedTriangles, OpaqueAlphaOverBlackGives254) {
    canvas_t c(16, 16, 32, false, 0xFF000000u);
    c.ctx.key = 0x4465077001ull;
    c.draw(&triangle32_4465077001, at(0, 0), at(16, 0), at(0, 16));
    EXPECT_EQ(c.at(2, 2) & 0x00FFFFFFu, 0x00FEFEFEu);
}

// NOTEQUAL with ALPHAREF equal to the texel alpha rejects every pixel and
// leaves target and z-buffer as they were; one below it passes every pixel,
// and an ALWAYS member with depth write then stores z whatever was stored.
TEST(D3dSpecialisedTriangles, NotEqualAlphaTestAndAlwaysDepthWrite) {
    for (const auto& [key, fn] : {triangle_entry_t{0x1c400d570a7ull, &triangle16_1c400d570a7},
                                  triangle_entry_t{0x1c400d570e7ull, &triangle16_1c400d570e7}}) {
        canvas_t c(16, 16, 16, true, 0x1234);
        c.ctx.key = key;
        c.texture(4, 4, 2, std::vector<std::uint32_t>(16, 0x80FFFFFFu));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                c.set_z(x, y, std::uint16_t(x * 16 + y)); // nearer than the triangle
            }
        }
        const std::vector<std::uint8_t> pixels = c.pixels, depth = c.depth;
        vertex_t a = at(0, 0, 0xFFFFFFFFu), b = at(16, 0, 0xFFFFFFFFu), d = at(0, 16, 0xFFFFFFFFu);
        a.z = b.z = d.z = 0.5f;
        c.ctx.render_states[render_state::alpha_ref] = 0x80;
        c.draw(fn, a, b, d);
        EXPECT_TRUE(c.pixels == pixels) << std::hex << key;
        EXPECT_TRUE(c.depth == depth) << std::hex << key;
        c.ctx.render_states[render_state::alpha_ref] = 0x7F;
        c.draw(fn, a, b, d);
        // 0.5 * 65535 + 0.5 is 32768, but the depth lane is held to the
        // vertices' range, 32767.5 at both ends, and truncates to 32767.
        EXPECT_EQ(c.z(2, 2), 32767u) << std::hex << key;
        EXPECT_EQ(c.z(12, 1), 32767u) << std::hex << key;
        EXPECT_NE(c.at(2, 2), 0x1234u) << std::hex << key;
        EXPECT_EQ(c.z(15, 15),
                  depth[15 * c.zpitch + 30] | depth[15 * c.zpitch + 31] << 8); // outside the triangle
    }
}

// Members without depth write never change the z-buffer.
TEST(D3dSpecialisedTriangles, MembersWithoutDepthWriteLeaveTheZBuffer) {
    const auto check = [](int bits, const auto& rows, const auto& entries) {
        for (std::size_t n = 0; n < std::size(rows); ++n) {
            if (rows[n].depth_write) {
                continue;
            }
            const scene_t s = make_scene(std::uint32_t(rows[n].key), bits);
            canvas_t c(64, 48, bits, true);
            prepare(c, s, rows[n].key);
            const std::vector<std::uint8_t> depth = c.depth;
            draw_scene(c, s, entries[n].entry, 3);
            EXPECT_TRUE(c.depth == depth) << std::hex << rows[n].key;
        }
    };
    check(16, triangle16_rows, triangle16_entries);
    check(32, triangle32_rows, triangle32_entries);
}

// The flat, untested 16-bit member fills each clipped span of a row with
// vertex 0's colour packed once: 0x00FF8040 is red 31, green 32, blue 8: 0xFC08.
TEST(D3dSpecialisedTriangles, FlatUntestedMemberFillsSpansWithOneValue) {
    canvas_t c(40, 30, 16, true, 0);
    c.ctx.key = 0x1c400077000ull;
    c.ctx.clip = {5, 4, 28, 20};
    const std::vector<std::uint8_t> depth = c.depth;
    c.draw(&triangle16_1c400077000, at(-10, -5, 0x00FF8040u), at(50, 2, 0xFF00FF00u),
           at(12, 40, 0x12345678u));
    int drawn = 0;
    for (int y = 0; y < 30; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < 40; ++x) {
            const std::uint32_t p = c.at(x, y);
            if (p == 0) {
                continue;
            }
            EXPECT_EQ(p, 0xFC08u) << x << "," << y;
            EXPECT_TRUE(x >= 5 && x < 33 && y >= 4 && y < 24) << x << "," << y;
            first = first < 0 ? x : first;
            last = x;
            ++drawn;
        }
        for (int x = first; first >= 0 && x <= last; ++x) {
            EXPECT_EQ(c.at(x, y), 0xFC08u) << "gap at " << x << "," << y;
        }
    }
    EXPECT_GT(drawn, 300);
    EXPECT_TRUE(c.depth == depth);
}

// A shared key draws as the key it shares a function with: 0x1c465077001 as
// 0x4465077001, and 0x446557707b (texture, bilinear, clamped, but no
// coordinates in format 0x44) as the untextured 0x4465077001.
TEST(D3dSpecialisedTriangles, SharedKeysDrawAsTheirTargets) {
    rasteriser_maps_t maps;
    install_specialised_triangles(maps);
    const auto draw = [&](rasteriser_key key, bool textured) {
        auto c = std::make_unique<canvas_t>(32, 32, 32, true, 0xFF204060u);
        c->ctx.key = key;
        if (textured) {
            c->texture(4, 4, 2, std::vector<std::uint32_t>(16, 0xFF00FF00u));
        }
        c->draw(maps.triangle32.at(key), at(1, 1, 0x80FF0000u), at(30, 3, 0x400000FFu),
                at(5, 29, 0xC000FF00u));
        return c;
    };
    const auto plain = draw(0x4465077001ull, false);
    EXPECT_TRUE(draw(0x1c465077001ull, false)->pixels == plain->pixels);
    EXPECT_TRUE(draw(0x446557707bull, true)->pixels == plain->pixels);
    EXPECT_TRUE(draw(0x4465577023ull, true)->pixels == plain->pixels);
    EXPECT_NE(plain->at(8, 8), 0xFF204060u);
}

// Sampling along row 2 of a triangle whose u runs from 0 at x = 0 to 2 at
// x = 128 (u = x / 64 exactly), over a 4 x 4 texture whose rows are alike.
// Colour, texel alpha and vertex alpha are 255 and the target black, so a
// blended entry stores (t * 255) >> 8 of the sampled texel channel t.
struct strip_t {
    std::unique_ptr<canvas_t> c;
    std::uint32_t blue(int x) const { return c->at(x, 2) & 0xFF; }
    std::uint32_t rgb(int x) const { return c->at(x, 2) & 0xFFFFFF; }
};

strip_t draw_strip(rasteriser_key key, rasteriser_fn fn, std::array<std::uint32_t, 4> columns) {
    strip_t s{std::make_unique<canvas_t>(128, 8, 32, true, 0xFF000000u)};
    s.c->ctx.key = key;
    std::vector<std::uint32_t> texels;
    for (int r = 0; r < 4; ++r) {
        texels.insert(texels.end(), columns.begin(), columns.end());
    }
    s.c->texture(4, 4, 2, texels);
    vertex_t a = at(0, 0), b = at(128, 0), d = at(0, 64);
    for (vertex_t* v : {&a, &b, &d}) {
        v->z = 0.5f, v->v = 0.125f; // the centre of texel row 0 at bilinear precision
    }
    b.u = 2.0f;
    s.c->draw(fn, a, b, d);
    return s;
}

TEST(D3dSpecialisedTriangles, ClampedBilinearShowsTheEdgeColumnsUnmixed) {
    constexpr std::uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    const strip_t s = draw_strip(0x1446554307full, &triangle32_1446554307f, {white, black, black, white});
    // u up to 0.5 / W (x up to 8) is column 0 alone; from (W - 0.5) / W
    // (x from 56) column 3 alone; between, the black columns mix in.
    for (int x : {0, 4, 8, 56, 60, 100, 123}) {
        EXPECT_EQ(s.blue(x), 254u) << x;
    }
    for (int x : {9, 55}) {
        EXPECT_LT(s.blue(x), 254u) << x;
        EXPECT_GT(s.blue(x), 0u) << x;
    }
    EXPECT_EQ(s.blue(32), 0u);
}

TEST(D3dSpecialisedTriangles, WrappedBilinearAtCentresAndBetween) {
    constexpr std::uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    const strip_t s = draw_strip(0x14465543067ull, &triangle32_14465543067, {white, black, black, black});
    // u W = n + 0.5 (x = 16 n + 8) is column n alone.
    EXPECT_EQ(s.blue(8), 254u);
    EXPECT_EQ(s.blue(24), 0u);
    EXPECT_EQ(s.blue(72), 254u); // u W = 4.5 wraps to column 0
    // u W = 4 (u = 1, x = 64) mixes the last column with the first equally:
    // (255 * 32 + 0 * 32) >> 6 = 127, then (127 * 255) >> 8 = 126.
    EXPECT_EQ(s.blue(64), 126u);
    // u W = 1 (x = 16) mixes columns 0 and 1 equally too.
    EXPECT_EQ(s.blue(16), 126u);
}

TEST(D3dSpecialisedTriangles, PointSamplingTakesTheColumnHoldingTheSample) {
    const strip_t s = draw_strip(0x1c465577023ull, &triangle32_1c465577023,
                                 {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
    // Column floor(u W), u W = x / 16: sixteen pixels a texel.
    EXPECT_EQ(s.rgb(7), 0x0000FEu);  // 0.4375 -> 0
    EXPECT_EQ(s.rgb(15), 0x0000FEu); // 0.9375 -> 0
    EXPECT_EQ(s.rgb(16), 0x00FE00u); // 1 -> 1
    EXPECT_EQ(s.rgb(31), 0x00FE00u); // 1.9375 -> 1
    EXPECT_EQ(s.rgb(32), 0xFE0000u); // 2 -> 2
    EXPECT_EQ(s.rgb(47), 0xFE0000u); // 2.9375 -> 2
    EXPECT_EQ(s.rgb(56), 0xFEFEFEu); // 3.5 -> 3
}

} // namespace
