// The fog stage and the depth vector's evaluation: hand-computed cases, the
// bounded factor for ranges and distances that are not ordinary numbers, and
// a model of linear fog written from its rule on random inputs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "windows/directx/raster/pixel_stages.h"

namespace {

using namespace windows::raster;

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

fog_t fog_of(float start, float end, std::uint32_t colour) {
    return make_fog(std::bit_cast<std::uint32_t>(start), std::bit_cast<std::uint32_t>(end), colour);
}

// The fogged lanes of one pixel at w in both forms; they must agree.
lanes_t fogged(const fog_t& fog, float w, const lanes_t& colour) {
    const std::int32_t f = fog_factor(fog_distance(w, fog), fog.scale);
    const lanes_t s = scalar::apply_fog(colour, f, fog.colour);
    const lanes_t v = sse2::store(sse2::apply_fog(sse2::load(colour), f, sse2::load(fog.colour)));
    EXPECT_EQ(s, v) << w;
    return s;
}

TEST(D3dFog, SetupReadsTheRenderStateWords) {
    const fog_t fog = make_fog(0x41200000u /* 10.0 */, 0x41A00000u /* 20.0 */, 0xAA112233u);
    EXPECT_EQ(fog.start, 10.0f);
    EXPECT_EQ(fog.range, 10.0f);
    EXPECT_EQ(fog.scale, 25.6f);
    EXPECT_EQ(fog.colour, (lanes_t{0x33, 0x22, 0x11, 0})); // the alpha byte is dropped
}

TEST(D3dFog, ApplyExample) {
    // Colour (blue 200, green 100, red 50, alpha 255), fog colour red, f = 64.
    const lanes_t colour{200, 100, 50, 255}, fog_colour{0, 0, 255, 0};
    EXPECT_EQ(scalar::apply_fog(colour, 64, fog_colour), (lanes_t{150, 75, 101, 255}));
    EXPECT_EQ(sse2::store(sse2::apply_fog(sse2::load(colour), 64, sse2::load(fog_colour))),
              (lanes_t{150, 75, 101, 255}));
    // f = 256 gives the fog colour exactly; f = 255 gives (c + 255 * fog) >> 8.
    EXPECT_EQ(scalar::apply_fog({200, 100, 50, 9}, 256, {1, 2, 3, 0}), (lanes_t{1, 2, 3, 9}));
    EXPECT_EQ(scalar::apply_fog({200, 100, 50, 9}, 255, {0, 255, 3, 0}), (lanes_t{0, 254, 3, 9}));
}

TEST(D3dFog, FactorAlongW) {
    struct row_t {
        float start, end, w;
        std::int32_t f;
    };
    const row_t rows[] = {
        {10, 20, 5, 0},                       // nearer than the start: no fog
        {10, 20, 10, 0},   {10, 20, 15, 128}, // 5 * 25.6
        {10, 20, 20, 256},                    // at the end: the fog colour
        {10, 20, 30, 256},                    // beyond the end: as at the end
        {0, 41, 41, 255},                     // 41 * fl(256 / 41) falls just below 256
        {0, 41, 100, 255}, {10, 10, 50, 0},   // end equal to start: nothing is fogged
        {20, 10, 0, 256},                     // end below start: everything as at the end
        {20, 10, 50, 256},
    };
    for (const row_t& r : rows) {
        const fog_t fog = fog_of(r.start, r.end, 0);
        EXPECT_EQ(fog_factor(fog_distance(r.w, fog), fog.scale), r.f)
            << r.start << " " << r.end << " " << r.w;
    }
}

// Ranges and distances that are not ordinary numbers: the factor stays
// within 0..256 and the lanes within 0..255, so nothing spills between the
// channels of a 16-bit word.
TEST(D3dFog, FactorStaysBoundedForDenormalInfiniteAndNaN) {
    const float denormal = std::numeric_limits<float>::denorm_min() * 1000;
    struct row_t {
        float start, end, w;
        std::int32_t f;
    };
    const row_t rows[] = {
        {0, denormal, 1, 0}, // infinite scale: the product truncates to -2^31, held at 0
        {0, denormal, 0, 0}, // distance 0 times an infinite scale is not a number
        {0, inf, 5, 0},      // infinite range: scale 0
        {0, inf, inf, 0},    // infinite distance times 0
        {0, 100, inf, 256},  // infinite w is at the end
        {0, 100, nan, 0},    // a w that is not a number is at the start
        {0, nan, 50, 0},      {nan, 100, 50, 0},   {-inf, 100, 50, 0},
        {0, -denormal, 1, 0}, {0, 1e-30f, 1, 256}, // a tiny but normal range: 1e-30 * 2.56e32
    };
    const lanes_t colour{255, 0, 128, 200};
    for (const row_t& r : rows) {
        const fog_t fog = fog_of(r.start, r.end, 0x00FF00FFu);
        const std::int32_t f = fog_factor(fog_distance(r.w, fog), fog.scale);
        EXPECT_EQ(f, r.f) << r.start << " " << r.end << " " << r.w;
        const lanes_t out = fogged(fog, r.w, colour);
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(out[i], 0);
            EXPECT_LE(out[i], 255);
        }
        EXPECT_EQ(out[3], 200);
        const std::uint16_t word = scalar::pack_rgb565(out, dither_table[15]);
        EXPECT_EQ(word, sse2::pack_rgb565(sse2::load(out), sse2::load(dither_table[15])));
    }
    // The denormal-range pixel keeps its colour; the tiny normal range fogs fully (magenta).
    EXPECT_EQ(fogged(fog_of(0, denormal, 0x00FF00FFu), 1, colour), colour);
    EXPECT_EQ(fogged(fog_of(0, 1e-30f, 0x00FF00FFu), 1, colour), (lanes_t{255, 0, 255, 200}));
}

// Linear fog from its rule: the distance w - start bounded to 0..range, the
// factor the truncated single-precision product with 256 / range, and each
// colour channel (c * (256 - f) + fog * f) / 256; alpha untouched.
TEST(D3dFog, RandomPixelsAgainstAModel) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> start_d(-10.0f, 100.0f), length_d(-50.0f, 500.0f),
        w_d(-20.0f, 700.0f);
    for (int i = 0; i < 200000; ++i) {
        const float start = start_d(rng), end = start + length_d(rng), w = w_d(rng);
        const std::uint32_t fog_word = rng(), colour_word = rng();
        const lanes_t colour{int(colour_word & 255), int(colour_word >> 8 & 255),
                             int(colour_word >> 16 & 255), int(colour_word >> 24)};
        const float range = end - start;
        float d = w - start;
        if (!(d > 0)) d = 0;
        if (!(d < range)) d = range;
        const float scale = 256.0f / range;
        const float product = d * scale;
        std::int32_t f = 0;
        if (d != 0 && product == product) {
            f = static_cast<std::int32_t>(product);
        }
        ASSERT_GE(f, 0);
        ASSERT_LE(f, 256);
        lanes_t expected = colour;
        const int fog_channel[3] = {int(fog_word & 255), int(fog_word >> 8 & 255), int(fog_word >> 16 & 255)};
        for (int c = 0; c < 3; ++c) {
            expected[c] = (colour[c] * (256 - f) + fog_channel[c] * f) / 256;
        }
        const fog_t fog = fog_of(start, end, fog_word);
        ASSERT_EQ(fogged(fog, w, colour), expected) << start << " " << end << " " << w;
    }
}

// ---------------------------------------------------------------------------
// Depth vector to integers.

lanes_t vector_integers(const float_lanes_t& v, bool divide, bool fog, const float_lanes_t& bias,
                        const float_lanes_t& lower, const float_lanes_t& upper, float* fog_distance_out) {
    const auto load = [](const float_lanes_t& a) { return _mm_loadu_ps(a.data()); };
    const sse2::depth_lanes_t out =
        sse2::evaluate_depth_vector(load(v), divide, fog, load(bias), load(lower), load(upper));
    float clamped[4];
    _mm_storeu_ps(clamped, out.clamped);
    *fog_distance_out = clamped[1];
    return sse2::store(out.integers);
}

TEST(D3dDepthVector, HandCases) {
    // Depth 100.2 + 0.5 within 0..65535; w = 1 / 0.25 = 4 less the fog
    // start 1; u = 10 / 0.25 = 40, +0.5; v = -8 / 0.25 = -32 raised to -20.
    const float_lanes_t v{100.2f, 0.25f, 10.0f, -8.0f};
    const float_lanes_t bias{0.5f, -1.0f, 0.5f, 0.5f};
    const float_lanes_t lower{0, 0, -1000, -20};
    const float_lanes_t upper{65535, 100, 1000, 1000};
    const scalar::depth_lanes_t s = scalar::evaluate_depth_vector(v, true, true, bias, lower, upper);
    EXPECT_EQ(s.integers, (lanes_t{100, 3, 40, -20}));
    EXPECT_EQ(s.clamped[1], 3.0f);
    float fd = 0;
    EXPECT_EQ(vector_integers(v, true, true, bias, lower, upper, &fd), s.integers);
    EXPECT_EQ(fd, 3.0f);
    // Without division the lanes are used as interpolated; crossed bounds
    // give the upper one; a lane that is not a number gives the lower bound.
    const float_lanes_t w{70000.0f, nan, 5.0f, 5.0f};
    const scalar::depth_lanes_t t = scalar::evaluate_depth_vector(
        w, false, false, {0.5f, 0, 0, 0}, {0, -3, 9, 0}, {65535, 3, 4, 2147483648.0f});
    EXPECT_EQ(t.integers, (lanes_t{65535, -3, 4, 5}));
}

TEST(D3dDepthVector, ScalarAndVectorAgree) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> any(-3e9f, 3e9f), small(-2.0f, 2.0f);
    const float specials[] = {0.0f,          -0.0f,          inf,          -inf, nan, 1e-40f,
                              2147483648.0f, -2147483648.0f, 2147483520.0f};
    for (int i = 0; i < 200000; ++i) {
        float_lanes_t v, bias, lower, upper;
        for (int k = 0; k < 4; ++k) {
            v[k] = (rng() % 16 == 0) ? specials[rng() % 9] : (rng() % 2 ? any(rng) : small(rng));
            bias[k] = small(rng);
            lower[k] = (rng() % 8 == 0) ? specials[rng() % 9] : any(rng);
            upper[k] = (rng() % 8 == 0) ? specials[rng() % 9] : any(rng);
        }
        const bool divide = rng() & 1, fog = rng() & 1;
        const scalar::depth_lanes_t s = scalar::evaluate_depth_vector(v, divide, fog, bias, lower, upper);
        float fd = 0;
        ASSERT_EQ(vector_integers(v, divide, fog, bias, lower, upper, &fd), s.integers) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fd), std::bit_cast<std::uint32_t>(s.clamped[1])) << i;
    }
}

} // namespace
