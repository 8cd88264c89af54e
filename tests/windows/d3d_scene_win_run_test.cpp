// win-run on the four Direct3D scene programs (tests/guest/win32/
// d3d_scene_*.c): one fixed scene drawn through an execute buffer, through
// DrawPrimitive with pre-transformed vertices, through DrawIndexedPrimitive
// with LVERTEX records and transforms, and from vertex buffers, each into a
// 640 x 480 x 16 back buffer that is flipped; --png writes the frame.
//
// Every call the programs print answers D3D_OK. The frames are compared with
// reviewed goldens (tests/windows/golden/d3d_scene_*.png, written with
// BRANOX_UPDATE_GOLDEN=1 and looked at: a yellow and green checkerboard
// quad, a red, green and blue Gouraud triangle over its right half, hidden
// by the quad's nearer left half, on dark blue), and checked apart from
// them at points worked out from the scene's geometry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qel/png.h"
#include "tests/golden_files.h"
#include "win_run_rig.h"

namespace {

struct scene_t {
    const char* program;
    const char* golden;
    std::map<std::string, std::string> expected;
};

const std::string ok = "00000000";

std::vector<scene_t> scenes() {
    const std::map<std::string, std::string> display = {
        {"mode", ok}, {"primary", ok}, {"attach-z", ok}, {"texture", ok}, {"flip", ok}};
    auto with = [&](std::map<std::string, std::string> more) {
        more.insert(display.begin(), display.end());
        return more;
    };
    return {
        {"d3d_scene_execute", "d3d_scene_execute.png",
         with({{"direct3d2", ok},
               {"device", ok},
               {"viewport", ok},
               {"set-viewport2", ok},
               {"add-viewport", ok},
               {"texture-handle", ok},
               {"execute-buffer", ok},
               {"lock", ok},
               {"unlock", ok},
               {"set-execute-data", ok},
               {"frame", "00000000 00000000 00000000 00000000"}})},
        {"d3d_scene_tlvertex", "d3d_scene_tlvertex.png",
         with({{"direct3d3", ok},
               {"device", ok},
               {"viewport", ok},
               {"set-viewport2", ok},
               {"add-viewport", ok},
               {"current-viewport", ok},
               {"zenable", ok},
               {"frame", "00000000 00000000 00000000 00000000 00000000 00000000 00000000"}})},
        {"d3d_scene_lvertex", "d3d_scene_lvertex.png",
         with({{"direct3d3", ok},
               {"device", ok},
               {"viewport", ok},
               {"set-viewport2", ok},
               {"add-viewport", ok},
               {"current-viewport", ok},
               {"zenable", ok},
               {"transforms", "00000000 00000000 00000000"},
               {"frame", "00000000 00000000 00000000 00000000 00000000 00000000 00000000"}})},
        {"d3d_scene_vb", "d3d_scene_vb.png",
         with({{"direct3d7", ok},
               {"device", ok},
               {"viewport", ok},
               {"zenable", ok},
               {"transforms", "00000000 00000000 00000000"},
               {"buffers", "00000000 00000000 00000000 00000000 00000000"},
               {"frame", "00000000 00000000 00000000 00000000 00000000 00000000 00000000"}})},
    };
}

class Direct3DScenes : public win_run_test::WinRun, public ::testing::WithParamInterface<scene_t> {};

std::vector<uint8_t> bytes_of(const std::string& path) {
    const std::string text = win_run_test::read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// RGB565 widened to 8 bits a channel by repeating its top bits, as the
// frame output does.
uint32_t widened(uint16_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

TEST_P(Direct3DScenes, DrawTheSceneIntoTheFlippedFrame) {
    const scene_t& scene = GetParam();
    put(scene.program, std::string(scene.program) + ".exe");
    const std::string png = dir + "/frame.png";
    const win_run_test::outcome_t outcome =
        run("--limit 3 --png " + win_run_test::shell_quoted(png) + " " + win_run_test::shell_quoted(dir) +
            " " + scene.program + ".exe");
    win_run_test::expect_labelled_values(outcome, scene.expected);
    EXPECT_NE(outcome.out.find("drawn\n"), std::string::npos) << outcome.out << outcome.err;
    const std::string golden = std::string(BRANOX_SOURCE_DIR) + "/tests/windows/golden/" + scene.golden;
    const std::vector<uint8_t> got_bytes = bytes_of(png);
    const qel::png_bitmap_t got{safe_buffer_t(got_bytes)};
    ASSERT_EQ(got.width, 640u);
    ASSERT_EQ(got.height, 480u);
    auto at = [&](uint32_t x, uint32_t y) { return got.pixels[size_t(y) * got.stride + x] & 0xFFFFFFu; };
    // Worked from the geometry: the background outside everything; the
    // quad's left half (nearer than the triangle) shows the checkerboard
    // even inside the triangle; its right half is behind the triangle.
    const uint32_t background = widened(4 << 11 | 12 << 5 | 12), yellow = widened(0xFFE0),
                   green = widened(0x0320);
    // (The host's mouse pointer is drawn at the top left corner.)
    EXPECT_EQ(at(630, 10), background);
    EXPECT_EQ(at(630, 470), background);
    auto is_texture = [&](uint32_t c) { return c == yellow || c == green; };
    EXPECT_TRUE(is_texture(at(180, 240))) << std::hex << at(180, 240);
    EXPECT_TRUE(is_texture(at(250, 330))) << std::hex << at(250, 330);  // inside the triangle, quad nearer
    EXPECT_FALSE(is_texture(at(400, 330))) << std::hex << at(400, 330); // the triangle in front
    EXPECT_NE(at(400, 330), background);
    if (golden_files::update_requested(golden)) {
        std::filesystem::copy_file(png, golden, std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "wrote the frame";
    }
    ASSERT_TRUE(golden_files::exists(golden));
    const std::vector<uint8_t> want_bytes = bytes_of(golden);
    const qel::png_bitmap_t want{safe_buffer_t(want_bytes)};
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    size_t differing = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
            differing += got.pixels[size_t(y) * got.stride + x] != want.pixels[size_t(y) * want.stride + x];
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, Direct3DScenes, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<scene_t>& info) {
                             return std::string(info.param.program).substr(10);
                         });

} // namespace
