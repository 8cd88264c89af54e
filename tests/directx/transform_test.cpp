// The vertex transform, its clip codes and the 1/256 snap, against values
// worked out by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "windows/directx/raster/transform.h"

namespace {

using namespace windows::raster;

std::uint32_t fw(float f) {
    return std::bit_cast<std::uint32_t>(f);
}
float wf(std::uint32_t w) {
    return std::bit_cast<float>(w);
}

transform_state_t state_640x480() {
    transform_state_t s;
    s.reset(7);
    s.set_viewport(0, 0, 640, 480, 0, 1);
    return s;
}

TEST(TransformTest, DefaultsAndLayoutOfTheBlock) {
    transform_state_t s;
    s.reset(2);
    EXPECT_EQ(s.vertex_format, 0x1C4u);
    EXPECT_EQ(s.vertex_size, 8u);
    EXPECT_EQ(s.render_states[4], 0u);  // TEXTUREPERSPECTIVE before version 3
    EXPECT_EQ(s.render_states[29], 1u); // SPECULARENABLE before version 3
    EXPECT_EQ(s.render_states[38], 0x3F800000u);
    EXPECT_EQ(s.render_states[136], 1u);
    EXPECT_EQ(s.stage_states[1], 4u);
    EXPECT_EQ(s.combined[0], 1.0);
    EXPECT_EQ(s.combined[15], 1.0);
    s.reset(7);
    EXPECT_EQ(s.render_states[4], 1u);
    EXPECT_EQ(s.render_states[29], 0u);
}

TEST(TransformTest, VertexSizesOfFormats) {
    struct row_t {
        std::uint32_t format, words;
    };
    const row_t rows[] = {
        {0x1C4, 8},  // TLVERTEX
        {0x144, 7},  // XYZRHW, diffuse, one pair
        {0x112, 8},  // XYZ, normal, one pair
        {0x1E2, 8},  // LVERTEX: XYZ, reserved, diffuse, specular, one pair
        {0x2C4, 10}, // two pairs
        {0x00C, 7},  // XYZB4: four blend weights
    };
    for (const auto& r : rows) {
        EXPECT_EQ(vertex_size_words(r.format), r.words) << std::hex << r.format;
    }
}

TEST(TransformTest, IdentityMatricesMapToTheViewport) {
    const auto s = state_640x480();
    const auto t = transform_vertex(s, 0.5f, -0.5f, 0.25f);
    EXPECT_EQ(t.rhw, 1.0f);
    EXPECT_EQ(t.x, 480.0f);
    EXPECT_EQ(t.y, 360.0f);
    EXPECT_EQ(t.z, 0.25f);
    EXPECT_EQ(t.code, 0);
}

TEST(TransformTest, ClipCodesOfPointsOutside) {
    auto s = state_640x480();
    // The projection gives w = -1 for every point: its fourth column is
    // (0, 0, 0, -1), and the other columns are zero.
    s.projection = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    s.update_combined();
    EXPECT_EQ(transform_vertex(s, 0, 0, 0).code, 0x65);

    const auto s2 = state_640x480();
    EXPECT_EQ(transform_vertex(s2, -1.5f, 0, 0.5f).code, clip_code::left);
    EXPECT_EQ(transform_vertex(s2, 1.5f, 2, 0.5f).code, clip_code::right | clip_code::top);
    EXPECT_EQ(transform_vertex(s2, 0, -2, -0.5f).code, clip_code::bottom | clip_code::near);
    EXPECT_EQ(transform_vertex(s2, 0, 0, 1.5f).code, clip_code::far);
    EXPECT_EQ(transform_vertex(s2, 1, 1, 1).code, 0); // on the planes is inside
}

TEST(TransformTest, UserPlanesUseTheUnscaledD) {
    auto s = state_640x480();
    s.clip_planes[2] = {0, 0, 1, -0.5f}; // z >= 0.5
    EXPECT_EQ(transform_vertex(s, 0, 0, 0.25f).code, 0); // plane not enabled
    s.render_states[queue_state::clip_plane_enable] = 1u << 2;
    EXPECT_EQ(transform_vertex(s, 0, 0, 0.25f).code, clip_code::user);
    EXPECT_EQ(transform_vertex(s, 0, 0, 0.75f).code, 0);
}

TEST(TransformTest, SnapToASubpixel) {
    EXPECT_EQ(snap_to_subpixel(10.001953125f), 10.00390625f); // 10 + 1/512 rounds up
    EXPECT_EQ(snap_to_subpixel(10.001f), 10.0f);
    EXPECT_EQ(snap_to_subpixel(-0.75f), -0.75f);
    EXPECT_EQ(snap_to_subpixel(1e12f), (1e12f * 256.0f + 0.5f) / 256.0f); // beyond 32 bits: kept
    EXPECT_TRUE(std::isnan(snap_to_subpixel(NAN)));
}

// The snap floors toward minus infinity, not toward zero: a position a
// little left of or above the origin lands on the subpixel before it.
TEST(TransformTest, SnapFloorsNegativeFractionsDown) {
    // -0.001 * 256 + 0.5 = 0.244: floor 0.
    EXPECT_EQ(snap_to_subpixel(-0.001f), 0.0f);
    // -0.003 * 256 + 0.5 = -0.268: floor -1, one subpixel left of 0.
    EXPECT_EQ(snap_to_subpixel(-0.003f), -0.00390625f);
    // -2.5 * 256 + 0.5 = -639.5: floor -640.
    EXPECT_EQ(snap_to_subpixel(-2.5f), -2.5f);
    // -1.0009765625 * 256 + 0.5 = -255.75: floor -256.
    EXPECT_EQ(snap_to_subpixel(-1.0009765625f), -1.0f);
    // -2^23 * 256 + 0.5 rounds to -2^31, the lowest value snapped.
    EXPECT_EQ(snap_to_subpixel(-8388608.0f), -8388608.0f);
    // 8388607.5 * 256 = 2^31 - 128, the largest float below 2^31 (the
    // half is lost): snapped to itself. 2^23 * 256 = 2^31 is past the
    // snapped range and kept.
    EXPECT_EQ(snap_to_subpixel(8388607.5f), 8388607.5f);
    EXPECT_EQ(snap_to_subpixel(8388608.0f), 8388608.0f);
}

TEST(TransformTest, ScreenVerticesKeepTheirCodeOrComputeIt) {
    auto s = state_640x480();
    const std::uint32_t outside[8] = {fw(700.0f), fw(10.0f), fw(0.5f), fw(1.0f), 0xFF00FF00u, 0, 0, 0};
    std::uint32_t record[64];
    std::uint8_t code = 0;
    EXPECT_EQ(build_vertex_record(s, outside, code, record), 8u);
    EXPECT_EQ(code, 0); // given, kept
    code = clip_code::compute;
    build_vertex_record(s, outside, code, record);
    EXPECT_EQ(code, clip_code::right);
    const std::uint32_t above[8] = {fw(10.0f), fw(-3.0f), fw(1.5f), fw(-1.0f), 0, 0, 0, 0};
    code = clip_code::compute;
    build_vertex_record(s, above, code, record);
    EXPECT_EQ(code, clip_code::behind | clip_code::top | clip_code::far);
}

TEST(TransformTest, ObjectSpaceRecordSkipsTheNormal) {
    auto s = state_640x480();
    s.vertex_format = 0x152; // XYZ, normal, diffuse, one pair
    s.vertex_size = vertex_size_words(0x152);
    const std::uint32_t source[] = {fw(0.5f), fw(-0.5f), fw(0.25f), fw(9), fw(9), fw(9), 0x80402010u, fw(0.25f),
                                    fw(0.75f)};
    std::uint32_t record[64];
    std::uint8_t code = 0x33; // ignored
    ASSERT_EQ(build_vertex_record(s, source, code, record), 7u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(wf(record[0]), 480.0f);
    EXPECT_EQ(wf(record[1]), 360.0f);
    EXPECT_EQ(wf(record[2]), 0.25f);
    EXPECT_EQ(wf(record[3]), 1.0f);
    EXPECT_EQ(record[4], 0x80402010u);
    EXPECT_EQ(wf(record[5]), 0.25f);
    EXPECT_EQ(wf(record[6]), 0.75f);
}

TEST(TransformTest, UnprojectAndProjectRoundTrip) {
    auto s = state_640x480();
    const std::uint32_t r[8] = {fw(480), fw(360), fw(0.25f), fw(0.5f), 0x80FF4020u, 0x12345678u, fw(0.125f),
                                fw(0.5f)};
    const auto c = unproject_vertex(r, s);
    // w = 2; x = (480 - 320) / (320 * 0.5) = 1, y = (360 - 240) / (-240 * 0.5) = -1, z = 0.25 / 0.5.
    EXPECT_EQ(c.w, 2.0f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, -1.0f);
    EXPECT_EQ(c.z, 0.5f);
    EXPECT_EQ(c.a, 128.0f);
    EXPECT_EQ(c.r, 255.0f);
    EXPECT_EQ(c.g, 64.0f);
    EXPECT_EQ(c.b, 32.0f);
    EXPECT_EQ(c.u, 0.125f);
    std::uint32_t out[8] = {};
    project_clip_vertex(c, s, out);
    EXPECT_EQ(wf(out[0]), 480.0f);
    EXPECT_EQ(wf(out[1]), 360.0f);
    EXPECT_EQ(wf(out[2]), 0.25f);
    EXPECT_EQ(wf(out[3]), 0.5f);
    EXPECT_EQ(out[4], 0x80FF4020u);
    EXPECT_EQ(out[5], 0u); // specular is not carried through the clipper
    EXPECT_EQ(wf(out[6]), 0.125f);
    EXPECT_EQ(wf(out[7]), 0.5f);
}

} // namespace
