// The rasteriser key from render states, the lookup with its memoised
// generic fallback and missing-key record, the report text, the
// diagnostics written once per text, and the worker thread's start routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "windows/directx/raster/rasteriser_lookup.h"
#include "windows/directx/raster/triangle_generic.h"
#include "windows/directx/raster/worker_thread.h"

namespace {

using namespace windows::raster;

// D3DRENDERSTATETYPE and D3DTEXTURESTAGESTATETYPE numbers and values as
// the DirectX headers give them.
enum : std::uint32_t {
    // The numbers on the left are the state indices used to index render_states and stage_states;
    // only the ones these cases touch are listed.
    RS_TEXTUREPERSPECTIVE = 4,
    RS_WRAPU = 5,
    RS_WRAPV = 6,
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_MONOENABLE = 11,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_TEXTUREMAG = 17,
    RS_TEXTUREMIN = 18,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_TEXTUREMAPBLEND = 21,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_ZBIAS = 47,
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_ADDRESSU = 13,
    TSS_ADDRESSV = 14,
    TSS_MAGFILTER = 16,
    TSS_MINFILTER = 17,
};

// A version-7 device's default states, drawing D3DFVF_TLVERTEX (0x1C4)
// with a texture bound and a z-buffer attached, on a 16-bit target.
raster_context_t default_device(std::uint32_t bits = 16) {
    // Only the states assigned below are set, and the key cases below are read against these
    // values.
    raster_context_t c;
    auto& rs = c.render_states;
    rs[RS_SHADEMODE] = 2;     // GOURAUD
    rs[RS_FILLMODE] = 3;      // SOLID
    // ZENABLE stays 0 even though a z-buffer is attached, so the default key carries depth field 7
    // and the depth-write bit; cases turn it on to exercise the function field.
    rs[RS_ZENABLE] = 0;
    rs[RS_ZWRITEENABLE] = 1;
    rs[RS_ZFUNC] = 4;         // LESSEQUAL
    rs[RS_ALPHAFUNC] = 8;     // ALWAYS
    rs[RS_SRCBLEND] = 2;      // ONE
    rs[RS_DESTBLEND] = 1;     // ZERO
    rs[RS_CULLMODE] = 2;
    rs[RS_TEXTUREMAPBLEND] = 2; // MODULATE
    rs[RS_TEXTUREMAG] = 1;
    rs[RS_TEXTUREMIN] = 1;
    auto& ss = c.stage_states;
    ss[TSS_COLOROP] = 4; // MODULATE
    ss[TSS_COLORARG1] = 2; // TEXTURE
    ss[TSS_COLORARG2] = 1; // CURRENT
    ss[TSS_ALPHAOP] = 2;   // SELECTARG1
    ss[TSS_ALPHAARG1] = 2;
    ss[TSS_ALPHAARG2] = 1;
    ss[TSS_ADDRESSU] = ss[TSS_ADDRESSV] = 1; // WRAP
    ss[TSS_MAGFILTER] = ss[TSS_MINFILTER] = 1; // POINT
    c.interface_version = 7;
    c.vertex_format = 0x1C4;
    c.target.bits = bits;
    // Static storage keeps the pointer valid after return; the key cases only check whether it is
    // null, never its contents.
    static std::uint8_t z[2];
    c.zbuffer.pixels = z;
    c.texture_bound = true;
    return c;
}

// Each row's change is applied to a fresh default device, the key is then built for its kind, and
// the result is compared with the whole expected key.
struct key_case_t {
    const char* name;
    void (*change)(raster_context_t&);
    primitive_kind_t kind;
    rasteriser_key expected;
};

TEST(D3dRasteriserKey, FromRenderStates) {
    // Reading the rows against the defaults shows the layout. Bits 0, 1 and 2 are Gouraud, texture
    // and depth write; bits 3 and 4 are the u and v address flags, 5 perspective, 6 filter, 7
    // dither and 8 fog. Bits 12 and 16 start the depth and alpha function fields, each stored as
    // the function minus one. Bit 20 starts a nibble with colour in the low two bits and alpha
    // above, then come the source and destination blend nibbles, and the vertex format from bit
    // 32.
    const key_case_t cases[] = {
        // Gouraud, textured, depth write, perspective; depth 7, alpha 7;
        // colour MODULATE (1), alpha SELECTARG1 of TEXTURE (3); no blend.
        {"version-7 defaults", [](raster_context_t&) {}, primitive_kind_t::triangle, 0x1C400D77027ull},
        {"32-bit target", [](raster_context_t& c) { c.target.bits = 32; }, primitive_kind_t::triangle,
         0x1C400D77027ull},
        {"z-buffer enabled, LESSEQUAL", [](raster_context_t& c) { c.render_states[RS_ZENABLE] = 1; },
         primitive_kind_t::triangle, 0x1C400D73027ull},
        {"no z-buffer: no depth write, depth field 0",
         [](raster_context_t& c) {
             // Depth is enabled but there is no buffer, so the depth field drops to 0 and bit 2
             // clears, taking the low nibble from 7 to 3.
             c.zbuffer.pixels = nullptr;
             c.render_states[RS_ZENABLE] = 1;
         },
         primitive_kind_t::triangle, 0x1C400D70023ull},
        {"ZFUNC 0 wraps to 7", [](raster_context_t& c) {
             // ZFUNC 0 minus one is masked to 7 in the depth field, giving the same key as depth
             // disabled.
             c.render_states[RS_ZENABLE] = 1;
             c.render_states[RS_ZFUNC] = 0;
         }, primitive_kind_t::triangle, 0x1C400D77027ull},
        {"blend ONE, ZERO is no blend", [](raster_context_t& c) { c.render_states[RS_ALPHABLENDENABLE] = 1; },
         primitive_kind_t::triangle, 0x1C400D77027ull},
        {"blend SRCALPHA, INVSRCALPHA",
         [](raster_context_t& c) {
             // The factors 5 and 6 land unchanged in the source and destination nibbles, which
             // read 0x65 above the combine nibble.
             c.render_states[RS_ALPHABLENDENABLE] = 1;
             c.render_states[RS_SRCBLEND] = 5;
             c.render_states[RS_DESTBLEND] = 6;
         },
         primitive_kind_t::triangle, 0x1C465D77027ull},
        {"blend factors off without ALPHABLENDENABLE",
         [](raster_context_t& c) {
             c.render_states[RS_SRCBLEND] = 5;
             c.render_states[RS_DESTBLEND] = 6;
         },
         primitive_kind_t::triangle, 0x1C400D77027ull},
        {"alpha test GREATER",
         [](raster_context_t& c) {
             // GREATER is 5 and is stored as 5 - 1 = 4 in the alpha-function nibble.
             c.render_states[RS_ALPHATESTENABLE] = 1;
             c.render_states[RS_ALPHAFUNC] = 5;
         },
         primitive_kind_t::triangle, 0x1C400D47027ull},
        {"dither on a 16-bit target", [](raster_context_t& c) { c.render_states[RS_DITHERENABLE] = 1; },
         primitive_kind_t::triangle, 0x1C400D770A7ull},
        {"no dither on a 32-bit target",
         [](raster_context_t& c) {
             // The dither bit (0x80) is kept only for a 16-bit target; at 32 bits it is dropped.
             c.render_states[RS_DITHERENABLE] = 1;
             c.target.bits = 32;
         },
         primitive_kind_t::triangle, 0x1C400D77027ull},
        {"fog", [](raster_context_t& c) { c.render_states[RS_FOGENABLE] = 1; }, primitive_kind_t::triangle,
         0x1C400D77127ull},
        {"flat shading", [](raster_context_t& c) { c.render_states[RS_SHADEMODE] = 1; },
         primitive_kind_t::triangle, 0x1C400D77026ull},
        {"no texture: no texture fields",
         [](raster_context_t& c) {
             // With no texture bound, the address and filter changes leave no trace; the texture
             // bit and the combine nibble clear, so 7 becomes 5 and D becomes 0.
             c.texture_bound = false;
             c.stage_states[TSS_ADDRESSU] = 3;
             c.stage_states[TSS_MAGFILTER] = 2;
         },
         primitive_kind_t::triangle, 0x1C400077005ull},
        {"clamp u and v, linear minification",
         [](raster_context_t& c) {
             // Clamping both axes sets bits 3 and 4 and linear minification sets bit 6, so the low
             // byte goes from 0x27 to 0x7F.
             c.stage_states[TSS_ADDRESSU] = c.stage_states[TSS_ADDRESSV] = 3;
             c.stage_states[TSS_MINFILTER] = 2;
         },
         primitive_kind_t::triangle, 0x1C400D7707Full},
        {"argument with a modifier matches nothing",
         [](raster_context_t& c) { c.stage_states[TSS_COLORARG1] = 0x12; }, primitive_kind_t::triangle,
         0x1C400C77027ull},
        {"argument beyond a byte matches nothing",
         [](raster_context_t& c) { c.stage_states[TSS_ALPHAARG1] = 0x102; }, primitive_kind_t::triangle,
         0x1C400177027ull},
        {"SELECTARG2 of DIFFUSE, MODULATE of CURRENT and TEXTURE",
         [](raster_context_t& c) {
             // Colour SELECTARG2 of DIFFUSE gives colour 2 and alpha MODULATE of CURRENT and
             // TEXTURE gives alpha 1, so the combine nibble is binary 0110, which is 6.
             c.stage_states[TSS_COLOROP] = 3;
             c.stage_states[TSS_COLORARG2] = 0;
             c.stage_states[TSS_ALPHAOP] = 4;
             c.stage_states[TSS_ALPHAARG1] = 1;
             c.stage_states[TSS_ALPHAARG2] = 2;
         },
         primitive_kind_t::triangle, 0x1C400677027ull},
        {"vertex format 0x144", [](raster_context_t& c) { c.vertex_format = 0xF144; }, primitive_kind_t::triangle,
         0x14400D77027ull},
        // Points: no Gouraud, texture or dither bits; depth and fog stay.
        {"point",
         [](raster_context_t& c) {
             // A point keeps only depth write and fog in the low bits (0x104), and its combine
             // nibble is 0.
             c.render_states[RS_DITHERENABLE] = 1;
             c.render_states[RS_FOGENABLE] = 1;
         },
         primitive_kind_t::point, 0x1C400077104ull},
        {"line", [](raster_context_t& c) { c.render_states[RS_DITHERENABLE] = 1; }, primitive_kind_t::line,
         0x1C400D770A7ull},
        // Older interfaces: WRAPU and WRAPV set the address flags,
        // TEXTUREPERSPECTIVE the perspective bit, TEXTUREMAG the filter, and
        // TEXTUREMAPBLEND the combine (MODULATE on a texture with alpha: 1, 3).
        {"version 2, MODULATE with texture alpha",
         [](raster_context_t& c) {
             // In version 2, WRAPU sets bit 3 and TEXTUREMAG 2 sets bit 6; with no
             // TEXTUREPERSPECTIVE, bit 5 is clear, so the low byte is 0x4F.
             c.interface_version = 2;
             c.texture_has_alpha = true;
             c.render_states[RS_WRAPU] = 1;
             c.render_states[RS_TEXTUREMAG] = 2;
         },
         primitive_kind_t::triangle, 0x1C400D7704Full},
        {"version 2, MODULATE, opaque texture, perspective",
         [](raster_context_t& c) {
             // WRAPV sets bit 4 and TEXTUREPERSPECTIVE sets bit 5, giving a low byte of 0x37;
             // MODULATE on an opaque texture combines as colour 1 and alpha 1, which is nibble 5.
             c.interface_version = 2;
             c.render_states[RS_WRAPV] = 1;
             c.render_states[RS_TEXTUREPERSPECTIVE] = 1;
         },
         primitive_kind_t::triangle, 0x1C400577037ull},
        {"version 2, DECAL",
         [](raster_context_t& c) {
             // DECAL combines as colour 3 and alpha 3, nibble F, and without perspective the low
             // byte is 0x07.
             c.interface_version = 2;
             c.render_states[RS_TEXTUREMAPBLEND] = 1;
         },
         primitive_kind_t::triangle, 0x1C400F77007ull},
        {"version 2, DECALALPHA has no combine",
         [](raster_context_t& c) {
             c.interface_version = 2;
             c.render_states[RS_TEXTUREMAPBLEND] = 3;
         },
         primitive_kind_t::triangle, 0x1C400077007ull},
    };
    // Every row starts from its own default device, so no change carries over to the next row; the
    // key is built a second time only for the failure message.
    for (const auto& t : cases) {
        raster_context_t c = default_device();
        t.change(c);
        EXPECT_EQ(build_rasteriser_key(c, t.kind), t.expected)
            << t.name << ": got " << std::hex << build_rasteriser_key(c, t.kind);
    }
}

// These are distinct empty functions, so a lookup result can be identified by its address.
void fake_specialised(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                      const screen_vertex_t*) {}
void fake_generic(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*, const screen_vertex_t*) {}

TEST(D3dRasteriserLookup, MemoisedFallbackRecordedOnce) {
    // Key 0 is the generic entry that any miss falls back to.
    rasteriser_map_t map = {{0, &fake_generic}, {0x1C400D77027ull, &fake_specialised}};
    std::map<rasteriser_key, std::int32_t> missing;
    rasteriser_fn slot = nullptr;
    // A key in the map is never recorded.
    lookup_rasteriser(slot, map, missing, 0x1C400D77027ull, primitive_kind_t::triangle, 32);
    EXPECT_EQ(slot, &fake_specialised);
    EXPECT_TRUE(missing.empty());
    // A miss: the generic entry, entered under the key and recorded.
    lookup_rasteriser(slot, map, missing, 0x1234ull, primitive_kind_t::triangle, 32);
    EXPECT_EQ(slot, &fake_generic);
    // The map now has its two entries plus the miss memoised under 0x1234.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(0x1234ull), &fake_generic);
    // 5 is the kind recorded for a 32-bit triangle, as the next test's table shows.
    EXPECT_EQ(missing.at(0x1234ull), 5);
    // The second lookup finds it and records nothing new.
    missing.clear();
    slot = nullptr;
    lookup_rasteriser(slot, map, missing, 0x1234ull, primitive_kind_t::triangle, 32);
    EXPECT_EQ(slot, &fake_generic);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_TRUE(missing.empty());
    // A map without a generic entry leaves the slot empty and adds nothing.
    rasteriser_map_t empty;
    slot = &fake_generic;
    // Without key 0 the slot is reset to null and the map stays empty, yet the miss is still
    // recorded, as 4 for a 32-bit line.
    lookup_rasteriser(slot, empty, missing, 0x99ull, primitive_kind_t::line, 32);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(missing.at(0x99ull), 4);
}

TEST(D3dRasteriserLookup, KindsByPrimitiveAndTargetDepth) {
    struct kind_case_t {
        primitive_kind_t kind;
        std::uint32_t bits;
        std::int32_t recorded;
        const char* name;
    };
    const kind_case_t cases[] = {
        {primitive_kind_t::point, 16, 0, "POINT16"},        {primitive_kind_t::line, 16, 1, "LINE16"},
        {primitive_kind_t::triangle, 16, 2, "TRIANGLE16"},  {primitive_kind_t::point, 32, 3, "POINT32"},
        {primitive_kind_t::line, 32, 4, "LINE32"},          {primitive_kind_t::triangle, 32, 5, "TRIANGLE32"},
        {primitive_kind_t::triangle, 24, 2, "TRIANGLE16"},
    };
    for (const auto& t : cases) {
        rasteriser_map_t map = {{0, &fake_generic}};
        std::map<rasteriser_key, std::int32_t> missing;
        rasteriser_fn slot = nullptr;
        lookup_rasteriser(slot, map, missing, 0x77ull, t.kind, t.bits);
        EXPECT_EQ(missing.at(0x77ull), t.recorded);
        // raster_kind_name turns the recorded number back into the name used in the report text.
        EXPECT_STREQ(raster_kind_name(t.recorded), t.name);
    }
}

// Points and triangles share the map: a triangle drawn after points with the
// very same key finds the memoised entry, and the record stays POINT32.
TEST(D3dRasteriserLookup, SelectionThroughTheContext) {
    raster_context_t c = default_device(32);
    raster_diagnostics_t quiet([](std::string_view) {});
    c.diagnostics = &quiet;
    // This puts the generic entries into the context's own maps, so selection has a fallback.
    install_generic_triangles(c.maps);
    // Flat shading with no texture means the triangle key carries none of the bits a point drops,
    // so both primitives build the same key.
    c.render_states[RS_SHADEMODE] = 1; // flat
    c.texture_bound = false;
    select_rasteriser(c, primitive_kind_t::point);
    const rasteriser_key point_key = c.key;
    EXPECT_EQ(point_key, 0x1C400077004ull);
    // Points on a 32-bit target are served from the triangle32 map, the same one the triangle
    // selection uses below.
    EXPECT_EQ(c.slots.point, &triangle32_generic);
    EXPECT_EQ(c.maps.missing.at(point_key), 3);
    select_rasteriser(c, primitive_kind_t::triangle);
    EXPECT_EQ(c.key, point_key);
    EXPECT_EQ(c.slots.triangle, &triangle32_generic);
    EXPECT_EQ(c.maps.missing.size(), 1u);
    EXPECT_EQ(c.maps.missing.at(point_key), 3);
    // The map holds the generic entry plus the point key memoised by the first selection.
    EXPECT_EQ(c.maps.triangle32.size(), 2u);
    // A 16-bit target uses the 16-bit map.
    raster_context_t d = default_device(16);
    d.diagnostics = &quiet;
    install_generic_triangles(d.maps);
    select_rasteriser(d, primitive_kind_t::triangle);
    EXPECT_EQ(d.slots.triangle, &triangle16_generic);
    EXPECT_EQ(d.maps.missing.at(0x1C400D77027ull), 2);
    // The 16-bit selection records kind 2 and leaves the 32-bit map untouched.
    EXPECT_TRUE(d.maps.triangle32.count(0x1C400D77027ull) == 0);
}

TEST(D3dRasteriserLookup, ReportOfMissingKeys) {
    // Both workers miss the default triangle key, yet the report lists it once.
    const std::map<rasteriser_key, std::int32_t> worker0 = {{0x1C400D77027ull, 2}, {0x1C400077004ull, 3}};
    const std::map<rasteriser_key, std::int32_t> worker1 = {{0x1C400D77027ull, 2}, {0x4400073005ull, 4}};
    const std::vector<const std::map<rasteriser_key, std::int32_t>*> workers = {&worker0, &worker1};
    std::map<rasteriser_key, std::int32_t> reported;
    // Workers are walked in order and each map in key order; every key not yet in reported is
    // written as its kind name, a colon, lowercase hex with no leading zeros and a semicolon, and
    // is then added to reported.
    EXPECT_EQ(gather_missing_rasterisers(workers, reported),
              "Missing rasterizers: POINT32:1c400077004;TRIANGLE16:1c400d77027;LINE32:4400073005;");
    // Reported keys are not reported again.
    EXPECT_EQ(gather_missing_rasterisers(workers, reported), "");
    // Only the all-ones key is new here; a call that finds nothing new returns an empty string,
    // without the prefix.
    const std::map<rasteriser_key, std::int32_t> later = {{0x1C400D77027ull, 2}, {0xFFFFFFFFFFFFFFFFull, 5}};
    const std::vector<const std::map<rasteriser_key, std::int32_t>*> again = {&later};
    EXPECT_EQ(gather_missing_rasterisers(again, reported), "Missing rasterizers: TRIANGLE32:ffffffffffffffff;");
}

// A selection happens after every state, texture or format change on every
// worker: each distinct text is written once, not at each of them.
TEST(D3dRasteriserDiagnostics, EachTextOnce) {
    std::vector<std::string> lines;
    raster_diagnostics_t diagnostics([&](std::string_view s) { lines.emplace_back(s); });
    raster_context_t workers[3] = {default_device(), default_device(), default_device()};
    for (auto& c : workers) {
        c.diagnostics = &diagnostics;
        install_generic_triangles(c.maps);
        // The blend text packs op << 16 | arg1 << 8 | arg2, so COLOROP 4 with arguments 3 and 1
        // gives 40301h, and the alpha defaults 2, 2, 1 give 20201h.
        c.stage_states[TSS_COLORARG1] = 3; // TFACTOR: no combine
        c.render_states[RS_SPECULARENABLE] = 1;
    }
    // 150 selections across three contexts write only two lines, because the shared diagnostics
    // object remembers each text rather than each context.
    for (int i = 0; i < 50; ++i) {
        for (auto& c : workers) {
            select_rasteriser(c, primitive_kind_t::triangle);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Texture blend: Color=40301h Alpha=20201h\n", "Specular enable = 1\n"}));
    // Another pair is a new text.
    workers[0].stage_states[TSS_ALPHAOP] = 7;
    select_rasteriser(workers[0], primitive_kind_t::triangle);
    // Only workers[0] changed state, so workers[1] repeats a text that is already written.
    select_rasteriser(workers[1], primitive_kind_t::triangle);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Texture blend: Color=40301h Alpha=70201h\n");
    // Points have no texture: no texture blend line.
    lines.clear();
    workers[2].stage_states[TSS_COLOROP] = 9;
    select_rasteriser(workers[2], primitive_kind_t::point);
    EXPECT_TRUE(lines.empty());
}

// The workers of a queue select on their own threads and share one
// diagnostics object: whatever the interleaving, each text is written once.
TEST(D3dRasteriserDiagnostics, SharedByWorkerThreads) {
    // The sink is called from several threads, so the vector is guarded here; the once-per-text
    // behaviour is expected from the diagnostics object itself.
    std::mutex lines_mutex;
    std::vector<std::string> lines;
    raster_diagnostics_t diagnostics([&](std::string_view s) {
        std::lock_guard lock(lines_mutex);
        lines.emplace_back(s);
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w) {
        threads.emplace_back([&diagnostics] {
            raster_context_t c = default_device();
            c.diagnostics = &diagnostics;
            install_generic_triangles(c.maps);
            for (std::uint32_t i = 0; i < 200; ++i) {
                // i & 3 cycles the argument through 3 to 6, giving the colour texts 40301h to
                // 40601h.
                c.stage_states[TSS_COLORARG1] = 3 + (i & 3); // four unsupported combines
                select_rasteriser(c, primitive_kind_t::triangle);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Thread interleaving fixes no order of writes, so the lines are sorted before the comparison.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Texture blend: Color=40301h Alpha=20201h\n",
                                               "Texture blend: Color=40401h Alpha=20201h\n",
                                               "Texture blend: Color=40501h Alpha=20201h\n",
                                               "Texture blend: Color=40601h Alpha=20201h\n"}));
}

TEST(D3dRasteriserDiagnostics, OtherUnsupportedStates) {
    std::vector<std::string> lines;
    raster_diagnostics_t diagnostics([&](std::string_view s) { lines.emplace_back(s); });
    raster_context_t c = default_device();
    c.diagnostics = &diagnostics;
    c.interface_version = 2;
    // In version 2 the map blend drives the combine, and an unknown value produces both the raw
    // hex line and the same value printed as signed, -1.
    c.render_states[RS_TEXTUREMAPBLEND] = 0xFFFFFFFFu;
    c.render_states[RS_SHADEMODE] = 3;
    c.render_states[RS_FILLMODE] = 2;
    c.render_states[RS_ZBIAS] = 4;
    c.render_states[RS_MONOENABLE] = 1;
    report_unsupported_states(c, build_rasteriser_key(c, primitive_kind_t::triangle), &diagnostics);
    // The repeated call writes nothing new; the expected list is the first call's output alone.
    report_unsupported_states(c, build_rasteriser_key(c, primitive_kind_t::triangle), &diagnostics);
    EXPECT_EQ(lines, (std::vector<std::string>{"Texture blend: FFFFFFFFh\n", "Texture map blend = -1\n",
                                               "Shade mode = 3\n", "Fill mode = 2\n", "Mono enable = 1\n",
                                               "Z bias = 4\n"}));
    // MONOENABLE only the first time in the life of the process.
    lines.clear();
    // A fresh diagnostics object writes the per-object texts again, but not MONOENABLE, whose
    // once-only memory outlives any one object.
    raster_diagnostics_t other([&](std::string_view s) { lines.emplace_back(s); });
    c.render_states[RS_MONOENABLE] = 2;
    report_unsupported_states(c, build_rasteriser_key(c, primitive_kind_t::triangle), &other);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Mono enable = 2\n"), 0);
    // Five is the six earlier lines minus the mono line.
    EXPECT_EQ(lines.size(), 5u);
}

// ---------------------------------------------------------------------------
// The start routine.

struct counting_worker_t {
    std::atomic<int> runs{0};
    std::atomic<bool> fail{false};
    std::thread::id thread;
    // The thread and count are recorded before the possible throw, so the count shows the loop ran
    // even when it fails.
    void thread_main() {
        thread = std::this_thread::get_id();
        ++runs;
        if (fail) {
            throw std::runtime_error("worker failed");
        }
    }
};

TEST(D3dWorkerThread, StartRoutineRunsTheLoopAndFreesTheCell) {
    counting_worker_t w;
    // The start routine takes a heap cell holding the worker pointer, runs thread_main once and
    // returns 0.
    EXPECT_EQ(render_worker_thread_start(new counting_worker_t*(&w)), 0);
    EXPECT_EQ(w.runs, 1);
    // A loop that throws still frees the cell (the leak checker sees it).
    w.fail = true;
    // The worker's exception propagates out of the start routine to the caller.
    EXPECT_THROW(render_worker_thread_start(new counting_worker_t*(&w)), std::runtime_error);
    EXPECT_EQ(w.runs, 2);
}

// The loop runs on the new thread; the test gates it open and joins it.
struct gated_worker_t {
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    std::atomic<int> replayed{0};
    std::thread::id thread;
    // Waiting with a predicate means a notify sent before the wait begins is not lost.
    void thread_main() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return open; });
        thread = std::this_thread::get_id();
        ++replayed;
    }
};

TEST(D3dWorkerThread, StartedThreadRunsTheWorker) {
    std::vector<gated_worker_t> workers(4);
    std::vector<std::thread> threads;
    for (auto& w : workers) {
        // start_render_worker_thread returns a std::thread running w.thread_main; the vector is
        // sized up front and never resized, so these references stay valid.
        threads.push_back(start_render_worker_thread(w));
    }
    for (auto& w : workers) {
        std::lock_guard lock(w.mutex);
        // The flag is set under the worker's mutex, so the store is ordered with the waiter's
        // predicate check.
        w.open = true;
        w.wake.notify_one();
    }
    for (auto& t : threads) {
        t.join();
    }
    for (auto& w : workers) {
        EXPECT_EQ(w.replayed, 1);
        // The recorded id shows thread_main ran on the started thread, not the test's own thread.
        EXPECT_NE(w.thread, std::this_thread::get_id());
    }
}

} // namespace
