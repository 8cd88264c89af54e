// The per-entry call counts that show which rasterisers drew a scene: off by
// default, named as the rasterisers are, the flat-colour hand-off counted in
// both its entry and its twin, cleared when counting is switched on.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <string>

#include "windows/directx/raster/entry_calls.h"
#include "windows/directx/raster/line_entries.h"
#include "windows/directx/raster/line_generic.h"
#include "windows/directx/raster/triangle_generic.h"
#include "windows/directx/raster/triangle_specialised.h"

namespace {

using namespace windows::raster;

// A TLVERTEX record (format 0x1C4): x, y, z, rhw, diffuse, specular, u, v.
std::array<std::uint32_t, 8> vertex(float x, float y, std::uint32_t diffuse) {
    return {std::bit_cast<std::uint32_t>(x),
            std::bit_cast<std::uint32_t>(y),
            std::bit_cast<std::uint32_t>(0.5f),
            std::bit_cast<std::uint32_t>(1.0f),
            diffuse,
            0,
            0,
            0};
}

class EntryCalls : public ::testing::Test {
protected:
    void TearDown() override { set_entry_counting(false); }

    // No target: each entry counts itself and its hand-offs, then finds
    // nothing to draw into.
    raster_context_t ctx;
    const std::array<std::uint32_t, 8> a = vertex(1, 1, 0xFF102030u), b = vertex(9, 2, 0xFF102030u),
                                       c = vertex(3, 8, 0xFF102030u), d = vertex(3, 8, 0xFF405060u);
};

TEST_F(EntryCalls, NothingIsCountedWhileOff) {
    set_entry_counting(false);
    ctx.key = 0x1c4005530e7ull;
    triangle16_generic(ctx, a.data(), b.data(), d.data());
    EXPECT_TRUE(entry_call_counts().empty());
}

TEST_F(EntryCalls, EachEntryAndHandOffUnderItsName) {
    set_entry_counting(true);
    ctx.key = 0x1c4005530e7ull;
    triangle16_generic(ctx, a.data(), b.data(), d.data());
    triangle16_generic(ctx, a.data(), b.data(), c.data());
    triangle16_1c4005530e7(ctx, a.data(), b.data(), d.data()); // Gouraud
    triangle16_1c4005530e7(ctx, a.data(), b.data(), c.data()); // equal: the twin
    triangle32_14400073005(ctx, a.data(), b.data(), c.data());
    ctx.key = 0x1c465043085ull;
    line16_generic(ctx, a.data(), d.data(), nullptr);
    line16_1c465043085(ctx, a.data(), b.data(), nullptr); // equal: the twin
    const std::map<std::string, std::uint64_t> want = {
        {"line16_1c465043085", 1},     {"line16_1c465043085_flat", 1},     {"line16_generic", 1},
        {"triangle16_1c4005530e7", 2}, {"triangle16_1c4005530e7_flat", 1}, {"triangle16_generic", 2},
        {"triangle32_14400073005", 1}, {"triangle32_14400073005_flat", 1},
    };
    EXPECT_EQ(entry_call_counts(), want);
    EXPECT_EQ(entry_call_report().substr(0, 24), "line16_1c465043085 1\nlin");
    set_entry_counting(true);
    EXPECT_TRUE(entry_call_counts().empty());
}

} // namespace
