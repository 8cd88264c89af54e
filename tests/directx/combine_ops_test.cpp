// The combine operations from the device's texture states, row by row of
// their mapping.
#include <gtest/gtest.h>

#include <cstdint>

#include "windows/directx/raster/combine_ops.h"

namespace {

using namespace windows::raster;

// Each row packs its operation and two arguments into one stage word and checks which combine
// operation that word maps to.
TEST(D3dCombineOps, FromStageStates) {
    struct row_t {
        std::uint32_t op, arg1, arg2;
        combine_op_t out;
    };
    // Only MODULATE pairing the texture with diffuse or current, in either order, gives modulate.
    // Arguments carrying the complement or alpha-replicate bits, or the same source twice, give
    // none.
    const row_t rows[] = {
        {4, 0, 2, combine_op_t::modulate}, // MODULATE diffuse, texture
        {4, 1, 2, combine_op_t::modulate}, // current, texture
        {4, 2, 0, combine_op_t::modulate}, // texture, diffuse
        {4, 2, 1, combine_op_t::modulate},
        {4, 2, 2, combine_op_t::none}, // texture with itself
        {4, 0, 1, combine_op_t::none},
        {4, 0x10, 2, combine_op_t::none},    // D3DTA_COMPLEMENT of diffuse
        {4, 2, 0x20, combine_op_t::none},    // D3DTA_ALPHAREPLICATE
        {2, 0, 0x33, combine_op_t::diffuse}, // SELECTARG1: argument 2 not examined
        {2, 1, 2, combine_op_t::diffuse},
        {2, 2, 0, combine_op_t::texture},
        {2, 3, 0, combine_op_t::none},       // D3DTA_TFACTOR
        {2, 4, 0, combine_op_t::none},       // D3DTA_SPECULAR
        {3, 0x33, 0, combine_op_t::diffuse}, // SELECTARG2: argument 1 not examined
        {3, 2, 1, combine_op_t::diffuse},
        {3, 0, 2, combine_op_t::texture},
        {1, 2, 0, combine_op_t::none},         // DISABLE
        {7, 0, 2, combine_op_t::none},         // ADD
        {0x104, 0, 2, combine_op_t::modulate}, // only the low 24 bits are examined
    };
    // The 0x104 row passes because 0x104 shifted up sixteen bits is 0x1040000, and its low 24 bits
    // are 0x040000, which reads as operation 4.
    for (const row_t& r : rows) {
        EXPECT_EQ(combine_op_from_stage_word(texture_stage_word(r.op, r.arg1, r.arg2)), r.out)
            << r.op << " " << r.arg1 << " " << r.arg2;
    }
    // The word for 4, 0, 2 is 0x40002, so the operation sits from bit 16 up and argument 2 sits in
    // the low byte.
    EXPECT_EQ(texture_stage_word(4, 0, 2), 0x40002u);
}

TEST(D3dCombineOps, FromTextureMapBlend) {
    struct row_t {
        std::uint32_t value;
        bool alpha_mask;
        combine_op_t colour, alpha;
    };
    // Each value maps to separate colour and alpha operations. Value 2 with the alpha mask set
    // gives texture alpha, and without it gives modulate alpha. Value 4 modulates both even with
    // the mask set.
    const row_t rows[] = {
        {1, false, combine_op_t::texture, combine_op_t::texture},
        {2, true, combine_op_t::modulate, combine_op_t::texture},
        {2, false, combine_op_t::modulate, combine_op_t::modulate},
        {4, true, combine_op_t::modulate, combine_op_t::modulate},
        {3, true, combine_op_t::none, combine_op_t::none}, // DECALALPHA
        {5, false, combine_op_t::none, combine_op_t::none},
        {6, false, combine_op_t::none, combine_op_t::none},
        {7, false, combine_op_t::none, combine_op_t::none},
        {8, false, combine_op_t::none, combine_op_t::none},
        {0, false, combine_op_t::none, combine_op_t::none},
    };
    for (const row_t& r : rows) {
        // The colour and alpha results are checked on their own, so a row fails on whichever of
        // the two differs.
        const combine_ops_t ops = combine_ops_from_texture_map_blend(r.value, r.alpha_mask);
        EXPECT_EQ(ops.colour, r.colour) << r.value;
        EXPECT_EQ(ops.alpha, r.alpha) << r.value;
    }
}

} // namespace
