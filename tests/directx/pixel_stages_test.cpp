// The per-pixel stages: expected values worked out by hand from the rules of
// each stage, exhaustive small domains comparing the scalar and SSE2 forms,
// and test-side models of fog and blending on random inputs.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "windows/directx/raster/pixel_stages.h"

namespace {

using namespace windows::raster;

// (alpha, red, green, blue) as the lanes blue, green, red, alpha.
lanes_t argb(int a, int r, int g, int b) {
    // Lane index 0 holds blue and index 3 holds alpha, so argb(128, 10, 20, 30) matches the word
    // 800A141Eh in the unpack test below.
    return {b, g, r, a};
}

// Round-trips both inputs through the SSE2 registers and back to lanes, so the vector combine can
// be compared directly with scalar::combine_texel.
lanes_t vec_combine(const lanes_t& d, const lanes_t& t, combine_op_t c, combine_op_t a) {
    return sse2::store(sse2::combine_texel(sse2::load(d), sse2::load(t), c, a));
}

// ---------------------------------------------------------------------------
// Tables.

TEST(D3dPixelTables, BilinearWeightsFollowTheirRuleAndSumTo64) {
    // fu and fv are the fractional texel positions in 1/64 steps; the table has 64 * 64 entries,
    // indexed row fv, column fu.
    for (std::uint32_t fv = 0; fv < 64; ++fv) {
        for (std::uint32_t fu = 0; fu < 64; ++fu) {
            // Each entry packs four byte weights: w00 in the low byte, then w10, w01, and w11 in
            // the top byte.
            const std::uint32_t e = bilinear_weight_table[fv * 64 + fu];
            const std::uint32_t w00 = e & 0xFF, w10 = e >> 8 & 0xFF, w01 = e >> 16 & 0xFF, w11 = e >> 24;
            // Three weights are truncated products; w11 has no formula of its own and is checked
            // only through the sum. For fu = fv = 1, w00 = 63 * 63 / 64 = 62, w10 = w01 = 0, and
            // w11 takes the remaining 2.
            ASSERT_EQ(w00, (64 - fu) * (64 - fv) / 64) << fu << "," << fv;
            ASSERT_EQ(w10, fu * (64 - fv) / 64) << fu << "," << fv;
            ASSERT_EQ(w01, (64 - fu) * fv / 64) << fu << "," << fv;
            // The weights always sum to 64, so a bilinear sample of four equal texels returns that
            // texel exactly.
            ASSERT_EQ(w00 + w10 + w01 + w11, 64u) << fu << "," << fv;
        }
    }
}

// Hand-worked rows. For (20, 10): w00 = 44 * 54 / 64 = 37, w10 = 20 * 54 / 64 = 16, w01 = 44 * 10
// / 64 = 6, and w11 = 64 - 59 = 5.
TEST(D3dPixelTables, BilinearWeightExamples) {
    struct row_t {
        std::uint32_t fu, fv, w00, w10, w01, w11;
    };
    const row_t rows[] = {
        {0, 0, 64, 0, 0, 0}, {1, 0, 63, 1, 0, 0},      {0, 1, 63, 0, 1, 0},   {1, 1, 62, 0, 0, 2},
        {8, 8, 49, 7, 7, 1}, {32, 32, 16, 16, 16, 16}, {63, 63, 0, 0, 0, 64}, {20, 10, 37, 16, 6, 5},
    };
    for (const row_t& r : rows) {
        // The expected entry is packed in the same byte order the rule test unpacks.
        EXPECT_EQ(bilinear_weight_table[r.fv * 64 + r.fu], r.w00 | r.w10 << 8 | r.w01 << 16 | r.w11 << 24)
            << r.fu << "," << r.fv;
    }
}

TEST(D3dPixelTables, DitherTableMatchesTheListedEntries) {
    // Entry (y & 3) * 4 + (x & 3) holds the offsets for four consecutive columns starting at x.
    // Entries in one row are the same four values rotated one lane each, and rows 2 and 3 reuse
    // rows 0 and 1 shifted by two columns.
    const std::array<lanes_t, 16> expected = {{
        {0, 4, 1, 5},
        {4, 1, 5, 0},
        {1, 5, 0, 4},
        {5, 0, 4, 1},
        {6, 2, 7, 3},
        {2, 7, 3, 6},
        {7, 3, 6, 2},
        {3, 6, 2, 7},
        {1, 5, 0, 4},
        {5, 0, 4, 1},
        {0, 4, 1, 5},
        {4, 1, 5, 0},
        {7, 3, 6, 2},
        {3, 6, 2, 7},
        {6, 2, 7, 3},
        {2, 7, 3, 6},
    }};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dither_table[i], expected[i]) << "entry " << i;
    }
}

// Rotating the row start's entry one lane per column gives every column's
// own entry, in both forms, for any start column and row (negative ones too).
TEST(D3dPixelTables, DitherRotationFollowsTheColumns) {
    // Starting at -4 covers negative coordinates, where & 3 wraps -1 to column or row 3.
    for (int y = -4; y < 8; ++y) {
        for (int x0 = -4; x0 < 8; ++x0) {
            lanes_t s = scalar::dither_offsets(x0, y);
            __m128i v = sse2::dither_offsets(x0, y);
            // Nine steps from any start column pass through each of the four rotations more than
            // twice.
            for (int x = x0; x < x0 + 9; ++x) {
                const lanes_t own = dither_table[(y & 3) * 4 + (x & 3)];
                ASSERT_EQ(s, own) << x << "," << y;
                ASSERT_EQ(sse2::store(v), own) << x << "," << y;
                for (int c = 0; c < 4; ++c) {
                    // Lane c of column x's entry is the matrix value at column x + c, so each
                    // entry is a four-column window that slides by one per column.
                    ASSERT_EQ(own[c], dither_matrix[y & 3][(x + c) & 3]);
                }
                // Both forms advance one column from the previous result rather than recomputing,
                // which checks that repeated rotation never drifts from the table.
                s = scalar::next_dither_column(s);
                v = sse2::next_dither_column(v);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Key fields.

TEST(D3dPixelKey, FieldsDecode) {
    // The blend byte 65h splits as the later helper does: low nibble 5 is the source factor
    // (SRCALPHA), and high nibble 6 is the destination factor (INVSRCALPHA).
    const rasteriser_key k = 0x1C465043085ull;
    EXPECT_TRUE(key::gouraud(k));
    EXPECT_FALSE(key::textured(k));
    EXPECT_TRUE(key::depth_write(k));
    EXPECT_TRUE(key::dither(k));
    EXPECT_FALSE(key::fog(k));
    EXPECT_EQ(key::depth_function(k), compare_t::less_equal);
    EXPECT_EQ(key::alpha_function(k), compare_t::greater);
    EXPECT_EQ(key::colour_op(k), combine_op_t::none);
    EXPECT_EQ(key::blend_byte(k), 0x65u);
    EXPECT_EQ(key::source_blend(k), blend_t::src_alpha);
    EXPECT_EQ(key::dest_blend(k), blend_t::inv_src_alpha);
    EXPECT_EQ(key::vertex_format(k), 0x1C4u);
    EXPECT_TRUE(key::has_texture_coordinates(k));
    // A textured key with clamping, perspective and bilinear filtering, whose colour and alpha
    // operations are both modulate.
    const rasteriser_key t = 0x1446554307Full;
    EXPECT_TRUE(key::textured(t));
    EXPECT_TRUE(key::clamp_u(t));
    EXPECT_TRUE(key::clamp_v(t));
    EXPECT_TRUE(key::perspective(t));
    EXPECT_TRUE(key::bilinear(t));
    EXPECT_TRUE(key::fog(t) == false);
    EXPECT_EQ(key::colour_op(t), combine_op_t::modulate);
    EXPECT_EQ(key::alpha_op(t), combine_op_t::modulate);
    EXPECT_EQ(key::vertex_format(t), 0x144u);
    // This key has no texture coordinates in its vertex format; pixel_fields therefore clears the
    // texture stage for it even though the key asks for texturing.
    EXPECT_FALSE(key::has_texture_coordinates(0x4465577023ull));
}

// ---------------------------------------------------------------------------
// Depth and alpha tests.

TEST(D3dPixelTests, DepthCompare) {
    // d is the incoming depth and s the stored 16-bit word; the test compares d against s.
    struct row_t {
        compare_t f;
        std::uint32_t d;
        std::uint16_t s;
        bool pass;
    };
    // Equal pairs at 0, 5 and 65535 separate the strict from the non-strict compares at both ends
    // of the word's range.
    const row_t rows[] = {
        {compare_t::less, 5, 5, false},
        {compare_t::less_equal, 5, 5, true},
        {compare_t::greater, 5, 5, false},
        {compare_t::less, 65535, 65535, false},
        {compare_t::less_equal, 65535, 65535, true},
        {compare_t::less, 0, 0, false},
        {compare_t::less_equal, 0, 0, true},
        {compare_t::less_equal, 1, 0, false},
        {compare_t::greater, 1, 0, true},
        {compare_t::greater, 0, 0, false},
        {compare_t::less, 4, 5, true},
        {compare_t::equal, 7, 7, true},
        {compare_t::equal, 7, 8, false},
        {compare_t::not_equal, 7, 8, true},
        {compare_t::not_equal, 8, 8, false},
        {compare_t::greater_equal, 8, 8, true},
        {compare_t::greater_equal, 7, 8, false},
        {compare_t::never, 9, 1, true}, // no z-buffer: no test
        {compare_t::always, 65535, 0, true},
    };
    for (const row_t& r : rows) {
        EXPECT_EQ(test_depth(r.f, r.d, r.s), r.pass) << int(r.f) << " " << r.d << " " << r.s;
    }
    // Neither NEVER nor ALWAYS needs a compare: NEVER here means there is no z-buffer, and ALWAYS
    // passes every pixel.
    EXPECT_FALSE(has_depth_test(compare_t::never));
    EXPECT_FALSE(has_depth_test(compare_t::always));
    EXPECT_TRUE(has_depth_test(compare_t::less_equal));
}

// Unlike depth, an alpha function of NEVER rejects every pixel, as the row with alpha 255 shows.
TEST(D3dPixelTests, AlphaCompare) {
    struct row_t {
        compare_t f;
        std::int32_t alpha;
        std::uint32_t state; // raw D3DRENDERSTATE_ALPHAREF
        bool pass;
    };
    // alpha_reference keeps only the low 8 bits of the raw state, so 180h gives a reference of
    // 80h. Equality at 0 and 255 checks that GREATER and NOTEQUAL reject a pixel equal to the
    // reference.
    const row_t rows[] = {
        {compare_t::greater, 0, 0, false},
        {compare_t::greater, 1, 0, true},
        {compare_t::greater, 255, 255, false},
        {compare_t::not_equal, 0, 0, false},
        {compare_t::not_equal, 1, 0, true},
        {compare_t::not_equal, 255, 255, false},
        {compare_t::not_equal, 254, 255, true},
        {compare_t::greater, 129, 0x180, true}, // reference 80h
        {compare_t::greater, 128, 0x180, false},
        {compare_t::equal, 128, 0x180, true},
        {compare_t::never, 255, 0, false},
        {compare_t::always, 0, 255, true},
        {compare_t::less, 9, 10, true},
        {compare_t::less_equal, 10, 10, true},
        {compare_t::greater_equal, 9, 10, false},
        {compare_t::equal, 0x180, 0x80, true}, // low 8 bits of the lane
    };
    // Each row passes the raw state through alpha_reference first, so the lane is compared with
    // the converted byte and not with the state value itself.
    for (const row_t& r : rows) {
        EXPECT_EQ(test_alpha(r.f, r.alpha, alpha_reference(r.state)), r.pass)
            << int(r.f) << " " << r.alpha << " " << r.state;
    }
}

// Both ends of the 16-bit range are stored unchanged, with no scaling or clamping.
TEST(D3dPixelTests, WriteDepthStoresTheWord) {
    std::uint16_t word = 0x1234;
    write_depth(&word, 65535);
    EXPECT_EQ(word, 65535);
    write_depth(&word, 0);
    EXPECT_EQ(word, 0);
}

// ---------------------------------------------------------------------------
// Combine.

TEST(D3dPixelCombine, ModulateExamples) {
    // Modulate computes (d + 1) * t / 256. So a diffuse of 255 returns the texel exactly, 128 *
    // 128 gives 129 * 128 / 256 = 64, and 100 * 50 gives 101 * 50 / 256 = 19.
    struct row_t {
        int d, t, out;
    };
    const row_t rows[] = {{255, 77, 77},   {255, 0, 0},   {0, 200, 0},  {128, 128, 64},
                          {127, 255, 127}, {100, 50, 19}, {77, 255, 77}};
    for (const row_t& r : rows) {
        const lanes_t d{r.d, r.d, r.d, r.d}, t{r.t, r.t, r.t, r.t}, out{r.out, r.out, r.out, r.out};
        EXPECT_EQ(scalar::combine_texel(d, t, combine_op_t::modulate, combine_op_t::modulate), out)
            << r.d << " " << r.t;
        EXPECT_EQ(vec_combine(d, t, combine_op_t::modulate, combine_op_t::modulate), out)
            << r.d << " " << r.t;
    }
}

// Every pair of a diffuse byte and a texel byte, every operation, both forms.
TEST(D3dPixelCombine, AllPairsAllOperations) {
    // The expected array below is indexed by each operation's value, so these four operations are
    // 0 to 3 in this order.
    const combine_op_t ops[] = {combine_op_t::none, combine_op_t::modulate, combine_op_t::diffuse,
                                combine_op_t::texture};
    for (int d = 0; d < 256; ++d) {
        for (int t = 0; t < 256; ++t) {
            // NONE and DIFFUSE both keep the diffuse byte, MODULATE applies the (d + 1) * t / 256
            // rule, and TEXTURE keeps the texel byte.
            const int expected[4] = {d, (d + 1) * t / 256, d, t};
            for (combine_op_t c : ops) {
                for (combine_op_t a : ops) {
                    const lanes_t dl{d, d, d, d}, tl{t, t, t, t};
                    // The colour operation sets lanes 0 to 2 and the alpha operation only lane 3,
                    // for all 65536 byte pairs and 16 operation pairs.
                    const int ec = expected[int(c)], ea = expected[int(a)];
                    const lanes_t out{ec, ec, ec, ea};
                    ASSERT_EQ(scalar::combine_texel(dl, tl, c, a), out) << d << " " << t;
                    ASSERT_EQ(vec_combine(dl, tl, c, a), out) << d << " " << t;
                }
            }
        }
    }
}

// The alpha operation picks lane 3 regardless of the colour operation, and modulate with white
// diffuse returns the texel colour unchanged.
TEST(D3dPixelCombine, AlphaOperationSelectsItsSource) {
    // TEXTURE alpha with a diffuse alpha of 0: the texel's alpha.
    EXPECT_EQ(scalar::combine_texel(argb(0, 255, 255, 255), argb(99, 10, 20, 30), combine_op_t::modulate,
                                    combine_op_t::texture),
              argb(99, 10, 20, 30));
    // DIFFUSE alpha with a texel alpha of 0: the diffuse alpha.
    EXPECT_EQ(vec_combine(argb(77, 255, 255, 255), argb(0, 10, 20, 30), combine_op_t::modulate,
                          combine_op_t::diffuse),
              argb(77, 10, 20, 30));
}

// ---------------------------------------------------------------------------
// Conversion, 32-bit pack and unpack.

TEST(D3dPixelOutput, QuantiseColourRoundsAndBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct row_t {
        float plane;
        std::int32_t out;
    };
    // Plane values before the span start's + 0.5.
    const row_t rows[] = {{254.49f, 254}, {254.5f, 255}, {300.0f, 255}, {-0.49f, 0}, {-3.0f, 0},
                          {0.0f, 0},      {99.5f, 100},  {nan, 0},      {inf, 255},  {-inf, 0}};
    for (const row_t& r : rows) {
        // Adding 0.5 before conversion makes the result round to nearest. For example, 254.49
        // becomes 254.99 and gives 254, while 254.5 becomes 255. Results are bounded to 0..255,
        // with NaN giving 0 and +inf giving 255.
        const float v = r.plane + 0.5f;
        const lanes_t out{r.out, r.out, r.out, r.out};
        EXPECT_EQ(scalar::quantise_colour({v, v, v, v}), out) << r.plane;
        EXPECT_EQ(sse2::store(sse2::quantise_colour(_mm_set1_ps(v))), out) << r.plane;
    }
}

TEST(D3dPixelOutput, Argb8888PackAndUnpack) {
    // Byte 3 is alpha and byte 0 is blue, matching the lane order.
    EXPECT_EQ(scalar::unpack_argb8888(0x800A141Eu), argb(128, 10, 20, 30));
    EXPECT_EQ(sse2::store(sse2::unpack_argb8888(0x800A141Eu)), argb(128, 10, 20, 30));
    struct row_t {
        lanes_t lanes;
        std::uint32_t word;
    };
    // Packing saturates each lane to 0..255. In {510, 256, -1, 65536}, blue and green become FFh,
    // red becomes 0 and alpha becomes FFh, giving FF00FFFFh.
    const row_t rows[] = {
        {argb(128, 10, 20, 30), 0x800A141Eu},    {{-5, 300, 255, 0}, 0x00FFFF00u},
        {{510, 256, -1, 65536}, 0xFF00FFFFu},    {{-70000, 0, 0, 0}, 0},
        {argb(255, 255, 255, 255), 0xFFFFFFFFu},
    };
    for (const row_t& r : rows) {
        EXPECT_EQ(scalar::pack_argb8888(r.lanes), r.word);
        EXPECT_EQ(sse2::pack_argb8888(sse2::load(r.lanes)), r.word);
    }
    std::mt19937 rng(7);
    // Unpacking then packing returns every sampled word unchanged, and the SSE2 unpack matches the
    // scalar one.
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t w = rng();
        ASSERT_EQ(scalar::pack_argb8888(scalar::unpack_argb8888(w)), w);
        ASSERT_EQ(sse2::store(sse2::unpack_argb8888(w)), scalar::unpack_argb8888(w));
    }
}

// ---------------------------------------------------------------------------
// Blending, 32-bit targets: the three blend bytes of the specialised keys.

struct blend32_row_t {
    std::uint32_t blend_byte;
    lanes_t src;
    std::uint32_t dst;
    std::uint32_t out;
};

// Splits the blend byte into a source factor (low nibble) and a destination factor (high nibble).
// A byte of 0 means no blend, so the source is packed directly and the destination is ignored.
std::uint32_t blend32(const blend32_row_t& r, bool vector) {
    const blend_t fs = static_cast<blend_t>(r.blend_byte & 15), fd = static_cast<blend_t>(r.blend_byte >> 4);
    if (r.blend_byte == 0) {
        return vector ? sse2::pack_argb8888(sse2::load(r.src)) : scalar::pack_argb8888(r.src);
    }
    if (vector) {
        return sse2::pack_argb8888(sse2::blend(sse2::load(r.src), sse2::unpack_argb8888(r.dst), fs, fd));
    }
    return scalar::pack_argb8888(scalar::blend(r.src, scalar::unpack_argb8888(r.dst), fs, fd));
}

TEST(D3dPixelBlend, ThirtyTwoBitEdgeCases) {
    // With 65h and alpha 128 over FF0000FFh, both factors are 128. Alpha is (128 * 128 + 255 *
    // 128) / 256 = 191 and red is 255 * 128 / 256 = 127. White over black gives 254, because
    // SRCALPHA 255 weighs 255/256.
    const blend32_row_t rows[] = {
        {0x00, argb(128, 10, 20, 30), 0xFFFFFFFFu, 0x800A141Eu},
        {0x65, argb(0, 200, 100, 50), 0x12345678u, 0x12345678u},
        {0x65, argb(255, 255, 255, 255), 0x00000000u, 0xFEFEFEFEu}, // white over black: 254
        {0x65, argb(255, 255, 255, 255), 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x65, argb(128, 255, 0, 0), 0xFF0000FFu, 0xBF7F007Fu}, // (191, 127, 0, 127)
        {0x65, argb(255, 0, 0, 0), 0xFFFFFFFFu, 0xFF000000u},
        {0x25, argb(128, 255, 0, 0), 0xFF0000FFu, 0xFF7F00FFu}, // alpha 255 + 64 saturates
        {0x25, argb(255, 255, 255, 255), 0x00808080u, 0xFEFFFFFFu},
        {0x25, argb(0, 200, 100, 50), 0x12345678u, 0x12345678u},
        {0x22, argb(200, 200, 200, 200), 0x80808080u, 0xFFFFFFFFu}, // ONE, ONE saturates
    };
    for (const blend32_row_t& r : rows) {
        EXPECT_EQ(blend32(r, false), r.out) << std::hex << r.blend_byte << " " << r.dst;
        EXPECT_EQ(blend32(r, true), r.out) << std::hex << r.blend_byte << " " << r.dst;
    }
}

// A model of the blend written from the factor table: factors out of 256,
// (src * Fs + dst * Fd) >> 8 per lane, saturated by the pack.
int model_factor(int f, const lanes_t& s, const lanes_t& d, int lane) {
    // Factors run out of 256, so ONE is 256 and the inverse of an alpha of 255 is 1, not 0; that
    // is why an alpha of 0 leaves the destination exactly unchanged.
    switch (f) {
    case 1: return 0;
    case 2: return 256;
    case 3: return s[lane];
    case 4: return 256 - s[lane];
    case 5: return s[3];
    case 6: return 256 - s[3];
    case 7: return d[3];
    case 8: return 256 - d[3];
    case 9: return d[lane];
    case 10: return 256 - d[lane];
    default: return 0; // 0 and 11 to 15 have no factor
    }
}

TEST(D3dPixelBlend, EveryFactorPairAgainstAModel) {
    std::mt19937 rng(11);
    // All 256 source and destination codes are tried, including those with no factor, with 400
    // random word pairs each.
    for (int fs = 0; fs < 16; ++fs) {
        for (int fd = 0; fd < 16; ++fd) {
            for (int i = 0; i < 400; ++i) {
                const std::uint32_t src_word = rng(), dst_word = rng();
                const lanes_t s = {int(src_word & 255), int(src_word >> 8 & 255), int(src_word >> 16 & 255),
                                   int(src_word >> 24)};
                const lanes_t d = {int(dst_word & 255), int(dst_word >> 8 & 255), int(dst_word >> 16 & 255),
                                   int(dst_word >> 24)};
                std::uint32_t expected = 0;
                for (int lane = 0; lane < 4; ++lane) {
                    int v =
                        (s[lane] * model_factor(fs, s, d, lane) + d[lane] * model_factor(fd, s, d, lane)) /
                        256;
                    // Every term is non-negative, so saturation only has to cap values above 255,
                    // as the pack does.
                    expected |= std::uint32_t(v > 255 ? 255 : v) << (8 * lane);
                }
                const blend_t bs = static_cast<blend_t>(fs), bd = static_cast<blend_t>(fd);
                ASSERT_EQ(scalar::pack_argb8888(scalar::blend(s, d, bs, bd)), expected) << fs << " " << fd;
                ASSERT_EQ(sse2::pack_argb8888(sse2::blend(sse2::load(s), sse2::load(d), bs, bd)), expected)
                    << fs << " " << fd;
                // On a 16-bit target the destination has no alpha: DESTALPHA
                // weighs 0 and INVDESTALPHA 256.
                const std::uint16_t w565 = static_cast<std::uint16_t>(dst_word);
                // A 565 destination unpacks with alpha 0, so in the model DESTALPHA gives 0 and
                // INVDESTALPHA gives 256.
                const lanes_t d565 = scalar::unpack_rgb565(w565);
                ASSERT_EQ(d565[3], 0);
                // Unpacked lanes are compared before packing, so the two forms agree even on
                // values the pack would saturate.
                ASSERT_EQ(sse2::store(sse2::blend(sse2::load(s), sse2::unpack_rgb565(w565), bs, bd)),
                          scalar::blend(s, d565, bs, bd));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// 16-bit output.

TEST(D3dPixelOutput, Rgb565UnpackEveryWord) {
    // Blue is the low 5 bits, green the middle 6 and red the top 5. Each is shifted left without
    // copying its high bits down, so FFFFh unpacks to 248, 252, 248 rather than 255.
    for (std::uint32_t w = 0; w < 65536; ++w) {
        const lanes_t expected = {int(w & 31) * 8, int(w >> 5 & 63) * 4, int(w >> 11) * 8, 0};
        ASSERT_EQ(scalar::unpack_rgb565(std::uint16_t(w)), expected) << w;
        ASSERT_EQ(sse2::store(sse2::unpack_rgb565(std::uint16_t(w))), expected) << w;
    }
    EXPECT_EQ(scalar::unpack_rgb565(0xFFFF), (lanes_t{248, 252, 248, 0}));
}

// Every dither position with every channel value (and the values a blend
// and an offset can reach, up to 262), both forms against the packing rule.
TEST(D3dPixelOutput, Rgb565PackEveryPositionAndValue) {
    for (int pos = 0; pos < 16; ++pos) {
        const lanes_t off = dither_table[pos];
        // Values run up to 262 because a blend or a dither offset can push a channel past 255;
        // green and red follow their own modular sequences so the channels vary independently.
        for (int v = 0; v < 263; ++v) {
            const lanes_t lanes{v, (v * 7 + 3) % 263, (v * 13 + 5) % 263, v};
            // The offset is added before saturation and before truncation to 5, 6 and 5 bits; the
            // alpha lane is ignored.
            int b = lanes[0] + off[0], g = lanes[1] + off[1], r = lanes[2] + off[2];
            b = b > 255 ? 255 : b;
            g = g > 255 ? 255 : g;
            r = r > 255 ? 255 : r;
            const std::uint16_t expected = std::uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
            ASSERT_EQ(scalar::pack_rgb565(lanes, off), expected) << pos << " " << v;
            ASSERT_EQ(sse2::pack_rgb565(sse2::load(lanes), sse2::load(off)), expected) << pos << " " << v;
        }
    }
}

// Colour (alpha, red, green, blue), optional 65h blend over a destination,
// dither on or off, at (x, y): the stored word.
struct out16_row_t {
    lanes_t colour;
    bool blend;
    std::uint16_t dst;
    bool dither;
    int x, y;
    std::uint16_t out;
};

// Only the SRCALPHA / INVSRCALPHA blend is modelled; with dithering off the offsets are zero, so
// packing simply truncates.
std::uint16_t output16(const out16_row_t& r, bool vector) {
    if (vector) {
        __m128i c = sse2::load(r.colour);
        if (r.blend) {
            c = sse2::blend(c, sse2::unpack_rgb565(r.dst), blend_t::src_alpha, blend_t::inv_src_alpha);
        }
        const __m128i off = r.dither ? sse2::dither_offsets(r.x, r.y) : _mm_setzero_si128();
        return sse2::pack_rgb565(c, off);
    }
    lanes_t c = r.colour;
    if (r.blend) {
        c = scalar::blend(c, scalar::unpack_rgb565(r.dst), blend_t::src_alpha, blend_t::inv_src_alpha);
    }
    return scalar::pack_rgb565(c, r.dither ? scalar::dither_offsets(r.x, r.y) : lanes_t{});
}

// Grey 100 at (0, 0) uses offsets {0, 4, 1, 5}. That gives blue 100 >> 3 = 12, green 104 >> 2 = 26
// and red 101 >> 3 = 12, so the word is 634Ch. At (1, 0), blue and red become 13 and green 25,
// giving 6B2Dh.
TEST(D3dPixelOutput, SixteenBitEdgeCases) {
    const lanes_t grey = argb(255, 100, 100, 100);
    // 1234h unpacks to green 17 * 4 = 68. The green offset of 4 at (0, 0) lifts it to 72 >> 2 =
    // 18, giving 1254h, while the offset of 1 at (1, 0) leaves 17. A half-alpha white over black
    // blends to 127 per channel, which packs to 7BEFh undithered.
    const out16_row_t rows[] = {
        {grey, false, 0, true, 0, 0, 0x634C},
        {grey, false, 0, true, 1, 0, 0x6B2D},
        {grey, false, 0, false, 1, 0, 0x632C},
        {argb(0, 9, 9, 9), true, 0x1234, true, 0, 0, 0x1254}, // alpha 0 keeps the target, green dithers up
        {argb(0, 9, 9, 9), true, 0x1234, true, 1, 0, 0x1234},
        {argb(255, 255, 255, 255), true, 0x0000, true, 0, 0, 0xFFFF}, // 254 per channel
        {argb(255, 255, 255, 255), true, 0x0000, false, 0, 0, 0xFFFF},
        {argb(255, 8, 8, 8), true, 0x0000, true, 0, 0, 0x0840}, // 7 per channel
        {argb(255, 8, 8, 8), true, 0x0000, true, 1, 0, 0x0841},
        {argb(128, 255, 255, 255), true, 0x0000, false, 0, 0, 0x7BEF},
        {argb(128, 255, 255, 255), true, 0x0000, true, 0, 0, 0x840F},
        {argb(128, 255, 255, 255), true, 0xFFFF, true, 3, 2, 0xFFFF}, // (251, 253, 251)
    };
    for (const out16_row_t& r : rows) {
        EXPECT_EQ(output16(r, false), r.out) << r.x << "," << r.y << " " << std::hex << r.dst;
        EXPECT_EQ(output16(r, true), r.out) << r.x << "," << r.y << " " << std::hex << r.dst;
    }
}

// Over every position of the dither matrix: white packs to FFFFh, black to
// 0020h where x + y is even and 0 where odd, grey 100 to 634Ch / 6B2Dh.
TEST(D3dPixelOutput, SixteenBitDitherPatterns) {
    // Black turns on green bit 20h only where the green offset is 4 or 5, which the table places
    // at even x + y. The red and blue offsets stay below 8 and never reach a 5-bit step.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool even = ((x + y) & 1) == 0;
            const out16_row_t white{argb(0, 255, 255, 255), false, 0, true, x, y, 0xFFFF};
            const out16_row_t black{
                argb(255, 0, 0, 0), false, 0, true, x, y, std::uint16_t(even ? 0x0020 : 0)};
            const out16_row_t grey{
                argb(7, 100, 100, 100), false, 0, true, x, y, std::uint16_t(even ? 0x634C : 0x6B2D)};
            for (const out16_row_t& r : {white, black, grey}) {
                EXPECT_EQ(output16(r, false), r.out) << x << "," << y;
                EXPECT_EQ(output16(r, true), r.out) << x << "," << y;
            }
        }
    }
    // ONE, ONE of a white sum on a 16-bit target.
    const lanes_t sum =
        scalar::blend(argb(255, 255, 255, 255), scalar::unpack_rgb565(0xFFFF), blend_t::one, blend_t::one);
    EXPECT_EQ(scalar::pack_rgb565(sum, {}), 0xFFFF);
    EXPECT_EQ(sse2::pack_rgb565(sse2::load(sum), _mm_setzero_si128()), 0xFFFF);
}

} // namespace
