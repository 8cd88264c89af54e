// One pixel through all stages in order: what a failed test leaves alone,
// when the depth word is written, and the scalar and SSE2 pipelines against
// each other on random fields and inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "windows/directx/raster/pixel_pipeline.h"

namespace {

using namespace windows::raster;

lanes_t argb(int a, int r, int g, int b) {
    return {b, g, r, a};
}

struct outcome_t {
    bool drawn;
    std::uint32_t target;
    std::uint16_t zword;
};

// Runs the pixel through both pipelines on copies of the target and
// z-buffer words and checks they agree.
template <int bits>
outcome_t run(const pixel_fields_t& f, const pixel_context_t& ctx, const pixel_position_t& p,
              const lanes_t& diffuse, int x, int y, std::uint32_t target, std::uint16_t zword) {
    std::uint32_t t32[2] = {target, target};
    std::uint16_t t16[2] = {std::uint16_t(target), std::uint16_t(target)};
    std::uint16_t z[2] = {zword, zword};
    void* out[2] = {bits == 32 ? static_cast<void*>(&t32[0]) : &t16[0],
                    bits == 32 ? static_cast<void*>(&t32[1]) : &t16[1]};
    const bool a = scalar::shade_pixel<bits>(f, ctx, p, diffuse, scalar::dither_offsets(x, y), out[0], &z[0]);
    const bool b =
        sse2::shade_pixel<bits>(f, ctx, p, sse2::load(diffuse), sse2::dither_offsets(x, y), out[1], &z[1]);
    EXPECT_EQ(a, b);
    EXPECT_EQ(t32[0], t32[1]);
    EXPECT_EQ(t16[0], t16[1]);
    EXPECT_EQ(z[0], z[1]);
    return {a, bits == 32 ? t32[0] : t16[0], z[0]};
}

TEST(D3dPixelPipeline, FieldsFromKeys) {
    const pixel_fields_t line = pixel_fields(0x1C465043085ull);
    EXPECT_EQ(line.depth_function, compare_t::less_equal);
    EXPECT_TRUE(line.depth_write);
    EXPECT_FALSE(line.texture_stage);
    EXPECT_EQ(line.alpha_function, compare_t::greater);
    EXPECT_EQ(line.source, blend_t::src_alpha);
    EXPECT_EQ(line.dest, blend_t::inv_src_alpha);
    EXPECT_TRUE(line.dither);
    const pixel_fields_t textured = pixel_fields(0x1446554307Full);
    EXPECT_TRUE(textured.texture_stage);
    EXPECT_TRUE(textured.bilinear);
    EXPECT_FALSE(textured.without_texture().texture_stage);
    // Textured key, vertex format without texture coordinates: no texture stage.
    EXPECT_FALSE(pixel_fields(0x4465577023ull).texture_stage);
}

TEST(D3dPixelPipeline, FailedTestsWriteNothing) {
    pixel_context_t ctx; // no sampler: a texel read would fault
    ctx.alpha_reference = 0x80;
    pixel_fields_t f;
    f.depth_function = compare_t::less;
    f.depth_write = true;
    f.texture_stage = true;
    f.colour_op = f.alpha_op = combine_op_t::modulate;
    // Equal depth fails LESS before the texel is fetched.
    outcome_t o = run<32>(f, ctx, {5, 0, 0, 0}, argb(255, 1, 2, 3), 0, 0, 0xCAFEBABEu, 5);
    EXPECT_FALSE(o.drawn);
    EXPECT_EQ(o.target, 0xCAFEBABEu);
    EXPECT_EQ(o.zword, 5);
    // Passing depth, failing alpha (GREATER 80h with alpha 80h): the depth
    // word keeps its value although depth writes are on.
    f.texture_stage = false;
    f.alpha_function = compare_t::greater;
    o = run<16>(f, ctx, {4, 0, 0, 0}, argb(0x80, 1, 2, 3), 0, 0, 0x1234, 5);
    EXPECT_FALSE(o.drawn);
    EXPECT_EQ(o.target, 0x1234u);
    EXPECT_EQ(o.zword, 5);
    // Alpha field 0 draws nothing; depth field 0 (no z-buffer) tests nothing.
    f.alpha_function = compare_t::never;
    EXPECT_FALSE(run<32>(f, ctx, {4, 0, 0, 0}, argb(255, 1, 2, 3), 0, 0, 0, 5).drawn);
    f.alpha_function = compare_t::always;
    f.depth_function = compare_t::never;
    f.depth_write = false;
    EXPECT_TRUE(run<32>(f, ctx, {9, 0, 0, 0}, argb(255, 1, 2, 3), 0, 0, 0, 5).drawn);
}

TEST(D3dPixelPipeline, DepthWrites) {
    pixel_context_t ctx;
    ctx.alpha_reference = 0x80;
    pixel_fields_t f;
    // ALWAYS with depth writes: a farther pixel overwrites the word.
    f.depth_write = true;
    outcome_t o = run<32>(f, ctx, {60000, 0, 0, 0}, argb(1, 2, 3, 4), 0, 0, 0, 100);
    EXPECT_TRUE(o.drawn);
    EXPECT_EQ(o.zword, 60000);
    EXPECT_EQ(o.target, 0x01020304u);
    // ALWAYS without depth writes never touches the z-buffer.
    f.depth_write = false;
    EXPECT_TRUE(scalar::shade_pixel<32>(f, ctx, {1, 0, 0, 0}, argb(1, 2, 3, 4), {}, &o.target, nullptr));
    EXPECT_TRUE(sse2::shade_pixel<32>(f, ctx, {1, 0, 0, 0}, sse2::load(argb(1, 2, 3, 4)), _mm_setzero_si128(),
                                      &o.target, nullptr));
    // Alpha 0 passing NOTEQUAL 80h under the 65h blend: the depth is stored,
    // the 32-bit colour is unchanged, and on a 16-bit target the green of
    // 1234h still dithers up one step at (0, 0).
    f = pixel_fields(0x1C465053085ull); // LESSEQUAL, write, NOTEQUAL, 65h, dither
    o = run<32>(f, ctx, {7, 0, 0, 0}, argb(0, 200, 100, 50), 0, 0, 0x12345678u, 9);
    EXPECT_TRUE(o.drawn);
    EXPECT_EQ(o.zword, 7);
    EXPECT_EQ(o.target, 0x12345678u);
    o = run<16>(f, ctx, {7, 0, 0, 0}, argb(0, 200, 100, 50), 0, 0, 0x1234, 9);
    EXPECT_EQ(o.target, 0x1254u);
    o = run<16>(f, ctx, {7, 0, 0, 0}, argb(0, 200, 100, 50), 1, 0, 0x1234, 9);
    EXPECT_EQ(o.target, 0x1234u);
}

TEST(D3dPixelPipeline, TextureFogAndOutput) {
    // A 2 x 1 texture, point sampled (positions in 1/64 texel: 64 is texel
    // 1): modulating white returns the texel.
    const std::vector<std::uint32_t> texels = {0x40102030u, 0x80605040u};
    texture_sampler_t sampler;
    ASSERT_TRUE(sampler.prepare({texels.data(), 2, 1, 1}, false, false, false, {0, 1, 1}, {0, 0, 1}, false));
    pixel_context_t ctx;
    ctx.sampler = &sampler;
    ctx.fog = make_fog(0x41200000u /* 10 */, 0x41A00000u /* 20 */, 0x00FF0000u);
    pixel_fields_t f;
    f.texture_stage = true;
    f.colour_op = f.alpha_op = combine_op_t::modulate;
    EXPECT_EQ(run<32>(f, ctx, {0, 64, 0, 0}, argb(255, 255, 255, 255), 0, 0, 0, 0).target, 0x80605040u);
    // DIFFUSE alpha keeps the diffuse alpha and a white texel keeps the colour.
    f.alpha_op = combine_op_t::diffuse;
    EXPECT_EQ(run<32>(f, ctx, {0, 64, 0, 0}, argb(0x33, 100, 50, 19), 0, 0, 0, 0).target,
              (0x33u << 24) | std::uint32_t((101 * 0x60) >> 8) << 16 | std::uint32_t((51 * 0x50) >> 8) << 8 |
                  std::uint32_t((20 * 0x40) >> 8));
    // Fog at the end (distance 10, f 256): the fog colour, alpha unchanged.
    f = pixel_fields_t{};
    f.fog = true;
    EXPECT_EQ(run<32>(f, ctx, {0, 0, 0, 10.0f}, argb(0x44, 1, 2, 3), 0, 0, 0, 0).target, 0x44FF0000u);
    // Distance 0: no fog.
    EXPECT_EQ(run<32>(f, ctx, {0, 0, 0, 0.0f}, argb(0x44, 1, 2, 3), 0, 0, 0, 0).target, 0x44010203u);
    // 16-bit grey with dither at (1, 0).
    f = pixel_fields_t{};
    f.dither = true;
    EXPECT_EQ(run<16>(f, ctx, {0, 0, 0, 0}, argb(255, 100, 100, 100), 1, 0, 0, 0).target, 0x6B2Du);
}

TEST(D3dPixelPipeline, ScalarAndVectorAgreeOnRandomPixels) {
    std::mt19937 rng(21);
    std::vector<std::uint32_t> texels(16 * 8);
    for (auto& w : texels)
        w = rng();
    for (int i = 0; i < 200000; ++i) {
        pixel_fields_t f;
        f.depth_function = static_cast<compare_t>(rng() % 8);
        f.depth_write = rng() & 1;
        f.texture_stage = rng() & 1;
        f.bilinear = rng() & 1;
        f.colour_op = static_cast<combine_op_t>(rng() % 4);
        f.alpha_op = static_cast<combine_op_t>(rng() % 4);
        f.alpha_function = static_cast<compare_t>(rng() % 8);
        f.fog = rng() & 1;
        f.source = static_cast<blend_t>(rng() % 16);
        f.dest = static_cast<blend_t>(rng() % 16);
        f.dither = rng() & 1;
        texture_sampler_t sampler;
        ASSERT_TRUE(sampler.prepare({texels.data(), 13, 8, 4}, f.bilinear, rng() & 1, rng() & 1, {0, 1, 1},
                                    {0, 0, 1}, true));
        pixel_context_t ctx;
        ctx.sampler = &sampler;
        ctx.alpha_reference = rng() & 0xFF;
        ctx.fog = make_fog(0x3F800000u, rng() & 1 ? 0x42C80000u : 0x00000100u /* denormal end */, rng());
        const std::uint32_t d = rng();
        const pixel_position_t p{std::uint32_t(rng() % 65536), static_cast<std::int32_t>(rng()),
                                 static_cast<std::int32_t>(rng()), float(rng() % 2000) * 0.1f - 50.0f};
        const lanes_t diffuse{int(d & 255), int(d >> 8 & 255), int(d >> 16 & 255), int(d >> 24)};
        const int x = int(rng() % 64), y = int(rng() % 64);
        const std::uint32_t target = rng();
        const std::uint16_t z = std::uint16_t(rng());
        if (rng() & 1) {
            run<32>(f, ctx, p, diffuse, x, y, target, z);
        } else {
            run<16>(f, ctx, p, diffuse, x, y, target, z);
        }
        if (HasFailure()) {
            FAIL() << "pixel " << i;
        }
    }
}

} // namespace
