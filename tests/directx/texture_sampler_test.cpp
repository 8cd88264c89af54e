// Texture sampling: positions worked out by hand for point and bilinear
// filtering under wrap and clamp, the texture without texels, and the
// scalar and SSE2 texel fetches against each other.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "windows/directx/raster/texture_sampler.h"

namespace {

using namespace windows::raster;

// A W x H texture whose texel (x, y) has blue 10 + x, green 100 + y, red
// 200 and alpha 255, rows of 2^row_shift words (padding 0xDEADBEEF).
struct texture_t {
    std::uint32_t width, height, row_shift;
    std::vector<std::uint32_t> words;

    texture_t(std::uint32_t w, std::uint32_t h) : width(w), height(h), row_shift(0) {
        while ((1u << row_shift) < w)
            ++row_shift;
        words.assign(std::size_t(h) << row_shift, 0xDEADBEEFu);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                words[(y << row_shift) + x] = 0xFFC80000u | (100 + y) << 8 | (10 + x);
    }
    texture_view_t view() const { return {words.data(), width, height, row_shift}; }
};

lanes_t column_row(int x, int y) {
    return {10 + x, 100 + y, 200, 255};
}

// The per-pixel stage at u, v (q = 1), both fetch forms.
lanes_t sample_at(const texture_sampler_t& sampler, float u, float v, bool bilinear,
                  bool force_opaque = false) {
    const std::array<float, 3> p = sampler.vertex_values(1.0f, u, v);
    const lanes_t s = scalar::sample(sampler, p[0], p[1], p[2], bilinear, force_opaque);
    const std::int32_t si =
        scalar::texture_position(p[1], p[0], sampler.offset, sampler.lower_u, sampler.upper_u);
    const std::int32_t ti =
        scalar::texture_position(p[2], p[0], sampler.offset, sampler.lower_v, sampler.upper_v);
    EXPECT_EQ(sse2::store(sse2::sample_texel(sampler, si, ti, bilinear, force_opaque)), s) << u << " " << v;
    return s;
}

// Point sampling takes the texel whose area holds u x W, floor(u x W), and
// wraps after: the texel addresses of Direct3D's texel coordinate system.
// Positions are 1/64 texel (rounded to the nearest), so a sample a hair
// below a boundary, as interpolation leaves one, takes the texel after it.
TEST(D3dTextureSampler, PointSamplingTakesTheTexelHoldingTheSample) {
    const texture_t tex(4, 4);
    texture_sampler_t sampler;
    // A quad whose u runs from -1 to 1 and v from 0 to 1, wrapping.
    ASSERT_TRUE(sampler.prepare(tex.view(), false, false, false, {-1, 1, 1}, {0, 0, 1}, false));
    EXPECT_EQ(sampler.scale_u, 256.0f);
    EXPECT_EQ(sampler.offset, 0.5f);
    struct row_t {
        float u_times_w;
        int column;
    };
    const row_t rows[] = {
        {2.49f, 2}, {2.5f, 2}, {2.99f, 2}, {3.0f, 3}, {2.9999f, 3}, {0.0f, 0}, {3.9f, 3},
        {4.0f, 0},   // the upper bound 4, wrapped to column 0
        {-0.2f, 3},  // floor -1, wrapped to column 3
        {-1.2f, 2},  // floor -2
        {-1.8f, 2},  // floor -2
        {-4.0f, 0},  // the lower bound -4, wrapped to column 0
    };
    for (const row_t& r : rows) {
        EXPECT_EQ(sample_at(sampler, r.u_times_w / 4.0f, 0.0f, false), column_row(r.column, 0))
            << r.u_times_w;
    }
}

TEST(D3dTextureSampler, BilinearAtTheQuadEdges) {
    const texture_t tex(4, 4);
    texture_sampler_t wrap, clamp;
    ASSERT_TRUE(wrap.prepare(tex.view(), true, false, false, {0, 1, 1}, {0, 0, 1}, false));
    ASSERT_TRUE(clamp.prepare(tex.view(), true, true, true, {0, 1, 1}, {0, 0, 1}, false));
    EXPECT_EQ(wrap.scale_u, 256.0f);
    EXPECT_EQ(wrap.offset, -31.5f);
    EXPECT_EQ(clamp.upper_u, 192.0f);
    // u = 0: -31.5 is raised to 0, column 0 alone (v = 0 likewise: row 0).
    EXPECT_EQ(sample_at(wrap, 0.0f, 0.0f, true), column_row(0, 0));
    EXPECT_EQ(sample_at(clamp, 0.0f, 0.0f, true), column_row(0, 0));
    // u = 1 under wrap: 256 - 31.5 truncates to 224, fraction 32 between
    // column 3 and column 0: blue (32 * 13 + 32 * 10) >> 6 = 11.
    EXPECT_EQ(sample_at(wrap, 1.0f, 0.0f, true), (lanes_t{11, 100, 200, 255}));
    // u = 1 under clamp: lowered to 192, column 3 alone.
    EXPECT_EQ(sample_at(clamp, 1.0f, 0.0f, true), column_row(3, 0));
    // Centre of texel (1, 2): u = 1.5 / 4, v = 2.5 / 4 gives positions 64 and 128.
    EXPECT_EQ(sample_at(wrap, 1.5f / 4, 2.5f / 4, true), column_row(1, 2));
}

TEST(D3dTextureSampler, ClampOutsideTheTextureOnEverySide) {
    const texture_t tex(4, 4);
    texture_sampler_t below, above;
    // All three vertices left of the texture, all three right of it.
    ASSERT_TRUE(below.prepare(tex.view(), true, true, true, {-2, -1, -0.5f}, {-3, -2, -1}, false));
    ASSERT_TRUE(above.prepare(tex.view(), true, true, true, {1.5f, 2, 3}, {1.2f, 4, 9}, false));
    for (float u : {-2.0f, -1.0f, -0.7f}) {
        EXPECT_EQ(sample_at(below, u, -1.5f, true), column_row(0, 0)) << u;
    }
    for (float u : {1.5f, 2.0f, 3.0f}) {
        EXPECT_EQ(sample_at(above, u, 2.0f, true), column_row(3, 3)) << u;
    }
    texture_sampler_t point_below;
    ASSERT_TRUE(point_below.prepare(tex.view(), false, true, true, {-2, -1, -0.5f}, {-3, -2, -1}, false));
    EXPECT_EQ(sample_at(point_below, -1.0f, -2.0f, false), column_row(0, 0));
}

TEST(D3dTextureSampler, DegenerateTriangleUsesTheAddressModeBoundsAlone) {
    const texture_t tex(8, 2);
    texture_sampler_t wrap, clamp;
    ASSERT_TRUE(wrap.prepare(tex.view(), false, false, false, {5, 6, 7}, {5, 6, 7}, true));
    ASSERT_TRUE(clamp.prepare(tex.view(), true, true, true, {5, 6, 7}, {5, 6, 7}, true));
    EXPECT_EQ(wrap.lower_u, -2147483648.0f);
    EXPECT_EQ(wrap.upper_u, 2147483648.0f);
    EXPECT_EQ(clamp.lower_u, 0.0f);
    EXPECT_EQ(clamp.upper_u, 448.0f);
    EXPECT_EQ(clamp.upper_v, 64.0f);
    // Wrapped far from the texture: 8 * 100.3 + 0.5 = 802.9 gives 802 AND 7 = 2.
    EXPECT_EQ(sample_at(wrap, 100.3f, 0.0f, false), column_row(2, 0));
}

TEST(D3dTextureSampler, FilteringKeepsAlphaAndOneColour) {
    // Alpha 0 beside alpha 255 at fu = 32, fv = 0: (32 * 255) >> 6 = 127.
    std::vector<std::uint32_t> pair = {0x00000000u, 0xFF000000u};
    texture_sampler_t sampler;
    ASSERT_TRUE(sampler.prepare({pair.data(), 2, 1, 1}, true, false, false, {0, 1, 1}, {0, 0, 1}, false));
    EXPECT_EQ(scalar::sample_texel(sampler, 32, 0, true, false), (lanes_t{0, 0, 0, 127}));
    EXPECT_EQ(sse2::store(sse2::sample_texel(sampler, 32, 0, true, false)), (lanes_t{0, 0, 0, 127}));
    // DIFFUSE alpha forces every texel read opaque.
    EXPECT_EQ(scalar::sample_texel(sampler, 32, 0, true, true), (lanes_t{0, 0, 0, 255}));
    EXPECT_EQ(sse2::store(sse2::sample_texel(sampler, 32, 0, true, true)), (lanes_t{0, 0, 0, 255}));
    EXPECT_EQ(scalar::sample_texel(sampler, 0, 0, false, true), (lanes_t{0, 0, 0, 255}));

    // One colour filters to itself at every fraction.
    std::vector<std::uint32_t> flat(4, 0x80402010u);
    ASSERT_TRUE(sampler.prepare({flat.data(), 2, 2, 1}, true, false, false, {0, 1, 1}, {0, 0, 1}, false));
    for (std::int32_t t = 0; t < 128; ++t) {
        for (std::int32_t s = 0; s < 128; ++s) {
            ASSERT_EQ(scalar::sample_texel(sampler, s, t, true, false), (lanes_t{0x10, 0x20, 0x40, 0x80}));
            ASSERT_EQ(sse2::store(sse2::sample_texel(sampler, s, t, true, false)),
                      (lanes_t{0x10, 0x20, 0x40, 0x80}));
        }
    }
}

// Width or height 0: no texel is read; the rasteriser draws without a texture stage.
TEST(D3dTextureSampler, TextureWithoutTexelsIsNotSampled) {
    const std::uint32_t word = 0;
    texture_sampler_t sampler;
    EXPECT_FALSE(sampler.prepare({&word, 0, 4, 0}, true, false, false, {0, 1, 1}, {0, 0, 1}, false));
    EXPECT_FALSE(sampler.prepare({&word, 4, 0, 2}, false, true, true, {0, 1, 1}, {0, 0, 1}, false));
    EXPECT_FALSE(sampler.prepare({nullptr, 4, 4, 2}, false, false, false, {0, 1, 1}, {0, 0, 1}, false));
    EXPECT_TRUE(sampler.prepare({&word, 1, 1, 0}, true, false, false, {0, 1, 1}, {0, 0, 1}, false));
}

// Any position on textures of any size, powers of two or not, both forms:
// the same texel, and every index inside the array (the padding word
// 0xDEADBEEF is never filtered in).
TEST(D3dTextureSampler, ScalarAndVectorAgreeEverywhere) {
    std::mt19937 rng(9);
    const std::uint32_t sizes[] = {1, 2, 3, 4, 5, 8, 64, 100, 256};
    for (std::uint32_t w : sizes) {
        for (std::uint32_t h : sizes) {
            texture_t tex(w, h);
            for (auto& word : tex.words)
                if (word != 0xDEADBEEFu) word = rng() & 0x7F7F7F7Fu; // no byte of the padding pattern
            for (bool bilinear : {false, true}) {
                texture_sampler_t sampler;
                ASSERT_TRUE(sampler.prepare(tex.view(), bilinear, false, false, {0, 1, 1}, {0, 0, 1}, true));
                for (int i = 0; i < 3000; ++i) {
                    const std::int32_t s = static_cast<std::int32_t>(rng()),
                                       t = static_cast<std::int32_t>(rng());
                    for (bool opaque : {false, true}) {
                        const lanes_t a = scalar::sample_texel(sampler, s, t, bilinear, opaque);
                        ASSERT_EQ(sse2::store(sse2::sample_texel(sampler, s, t, bilinear, opaque)), a);
                        for (int c = 0; c < 3; ++c)
                            ASSERT_LE(a[c], 0x7F);
                        ASSERT_LE(a[3], opaque ? 255 : 0x7F);
                    }
                }
            }
        }
    }
}

} // namespace
