// win-run on the Direct3D scene programs (tests/guest/win32/d3d_scene_*.c).
// Four draw one fixed scene: through an execute buffer, through
// DrawPrimitive with pre-transformed vertices, through DrawIndexedPrimitive
// with LVERTEX records and transforms, and from vertex buffers, each into a
// 640 x 480 x 16 back buffer that is flipped. Two more (keys16, keys32) set
// the render states of specialised rasteriser entries at 16 and 32 bits per
// pixel and draw triangles and lines that reach those entries, their
// flat-colour twins and fog-free drawings; --png writes the frame.
//
// Every call the programs print answers D3D_OK. The frames are compared with
// reviewed goldens (tests/windows/golden/d3d_scene_*.png, written with
// BRANOX_UPDATE_GOLDEN=1 and looked at). The fixed scene is a yellow and
// green checkerboard quad, a red, green and blue Gouraud triangle over its
// right half, hidden by the quad's nearer left half, on dark blue; it is
// checked apart from the golden at points worked out from its geometry. The
// key scenes show four corners: a Gouraud-modulated checkerboard, an
// orange-modulated one, the first again fogged but nearer than the fog
// start, and lines over the background.
//
// The entries that drew a key scene are read from win-run's --raster-calls
// counts. The keys below were worked out by hand from the render states
// each program sets and the key's layout (shading bit 0, texture 1, depth
// write 2, clamp 3 and 4, perspective 5, bilinear 6, dither 7, fog 8, depth
// function 12, alpha function 16, colour and alpha operations 20 and 22,
// blend pair 24 and 28, vertex format 32): for example a DirectX 5 program
// texturing bilinear and in perspective, z-buffered LESSEQUAL with writes,
// alpha test NOTEQUAL, dithered, modulating, with TLVERTEX records, makes
// 1C4'00'5'5'3'0'E7h.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qel/png.h"
#include "tests/golden_files.h"
#include "win_run_rig.h"

namespace {

struct scene_t {
    const char* program;
    const char* golden;
    std::map<std::string, std::string> expected;
    // The fixed scene, checked at points of its geometry.
    bool fixed_scene = true;
    // Rasterisers (as --raster-calls names them) that must have drawn, and
    // ones that must not have.
    std::vector<std::string> ran = {};
    std::vector<std::string> not_ran = {};
};

const std::string ok = "00000000";

// n results of D3D_OK, as a frame line prints them.
std::string oks(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i ? " " : "") + ok;
    return text;
}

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
        // Triangles: the Gouraud quad's key is an entry; the orange quad's
        // equal diffuse words go to its twin; the fogged quad (key with bit
        // 8) lies before the fog start and goes to the entry without fog.
        // Lines: untextured, alpha test GREATER, SRCALPHA / INVSRCALPHA,
        // z written, dithered; the white strip's ends are equal.
        {"d3d_scene_keys16",
         "d3d_scene_keys16.png",
         with({{"direct3d2", ok},
               {"device", ok},
               {"viewport", ok},
               {"set-viewport2", ok},
               {"add-viewport", ok},
               {"current-viewport", ok},
               {"texture-handle", ok},
               {"frame", oks(26)}}),
         false,
         {"triangle16_1c4005530e7", "triangle16_1c4005530e7_flat", "triangle16_1c4005531e7",
          "line16_1c465043085", "line16_1c465043085_flat"},
         {"triangle16_generic", "line16_generic", "triangle16_1c4005531e7_flat"}},
        // The same at 32 bits through stage 0 (no dither bit), plus the
        // fogged quad without z writes (1C465543163h), whose fog-free form
        // is in no map and counts under 1C465543063h, reached through the
        // fogged twin for the equal-coloured quad; lines with and without z
        // writes; XYZRHW | DIFFUSE lines without test or blend.
        {"d3d_scene_keys32",
         "d3d_scene_keys32.png",
         with({{"direct3d3", ok},
               {"device", ok},
               {"viewport", ok},
               {"set-viewport2", ok},
               {"add-viewport", ok},
               {"current-viewport", ok},
               {"frame", oks(35)}}),
         false,
         {"triangle32_1c465543067", "triangle32_1c465543067_flat", "triangle32_1c465543167",
          "triangle32_1c465543163_flat", "triangle32_1c465543063_flat", "line32_1c465043005",
          "line32_1c465043001_flat", "line32_4400073005", "line32_4400073005_flat"},
         {"triangle32_generic", "line32_generic", "triangle32_1c465543167_flat"}},
    };
}

// win-run's --raster-calls file: name and count a line.
std::map<std::string, uint64_t> raster_calls(const std::string& text) {
    std::map<std::string, uint64_t> calls;
    std::istringstream in(text);
    std::string name;
    uint64_t n = 0;
    while (in >> name >> n)
        calls[name] = n;
    return calls;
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
    const std::string png = dir + "/frame.png", calls_file = dir + "/calls.txt";
    const win_run_test::outcome_t outcome =
        run("--limit 3 --png " + win_run_test::shell_quoted(png) + " --raster-calls " +
            win_run_test::shell_quoted(calls_file) + " " + win_run_test::shell_quoted(dir) + " " +
            scene.program + ".exe");
    win_run_test::expect_labelled_values(outcome, scene.expected);
    EXPECT_NE(outcome.out.find("drawn\n"), std::string::npos) << outcome.out << outcome.err;
    const std::string calls_text = win_run_test::read_file(calls_file);
    const std::map<std::string, uint64_t> calls = raster_calls(calls_text);
    for (const std::string& name : scene.ran)
        EXPECT_GT(calls.count(name) ? calls.at(name) : 0, 0u) << name << " did not draw\n" << calls_text;
    for (const std::string& name : scene.not_ran)
        EXPECT_EQ(calls.count(name), 0u) << name << " drew\n" << calls_text;
    if (!scene.ran.empty()) {
        // Every key the program drew with has an entry of its own.
        EXPECT_EQ(outcome.out.find("Missing rasterizers"), std::string::npos) << outcome.out;
    }
    const std::string golden = std::string(BRANOX_SOURCE_DIR) + "/tests/windows/golden/" + scene.golden;
    const std::vector<uint8_t> got_bytes = bytes_of(png);
    const qel::png_bitmap_t got{safe_buffer_t(got_bytes)};
    ASSERT_EQ(got.width, 640u);
    ASSERT_EQ(got.height, 480u);
    auto at = [&](uint32_t x, uint32_t y) { return got.pixels[size_t(y) * got.stride + x] & 0xFFFFFFu; };
    if (scene.fixed_scene) {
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
        EXPECT_TRUE(is_texture(at(250, 330))) << std::hex << at(250, 330); // inside the triangle, quad nearer
        EXPECT_FALSE(is_texture(at(400, 330))) << std::hex << at(400, 330); // the triangle in front
        EXPECT_NE(at(400, 330), background);
    } else {
        // The key scenes: background outside the corners and between
        // them, the quads inside three corners, lines in the fourth.
        const uint32_t background = at(630, 10);
        EXPECT_EQ(at(630, 470), background);
        EXPECT_EQ(at(320, 240), background);
        for (const auto& [x, y] : {std::pair{160u, 120u}, {480u, 120u}, {160u, 300u}})
            EXPECT_NE(at(x, y), background) << x << ", " << y;
        size_t line_pixels = 0;
        for (uint32_t y = 240; y < 480; ++y)
            for (uint32_t x = 340; x < 620; ++x)
                line_pixels += at(x, y) != background;
        EXPECT_GT(line_pixels, 1000u);
    }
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

// Point sampling takes the texel whose area holds the sample, floor(u x W)
// (the texel coordinates Direct3D documents), and wraps after: on a quad
// that shows a 4 x 4 texture at four times its size every texel is a 4 x 4
// block of pixels, u and v from 0 giving texel (x / 4, y / 4) and from -0.5
// giving texel ((x / 4 + 2) mod 4, (y / 4 + 2) mod 4); no column or row
// belongs to a neighbour. The texels (this file's copy of the guest's) are
// 5-6-5 values that reach the 16-bit back buffer as they are (SELECTARG1).
class Direct3DPointSampling : public win_run_test::WinRun {};

TEST_F(Direct3DPointSampling, EveryTexelIsABlockOfFourByFourPixels) {
    put("d3d_scene_point", "d3d_scene_point.exe");
    const win_run_test::outcome_t outcome =
        run("--limit 3 " + win_run_test::shell_quoted(dir) + " d3d_scene_point.exe");
    constexpr uint16_t texels[16] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0x8000, 0x0400,
                                     0x0010, 0x8410, 0xFFFF, 0x4208, 0xC618, 0x2104, 0xA514, 0x6318};
    std::map<std::string, std::string> expected{{"frame", oks(7)}};
    for (int quad = 1; quad <= 2; ++quad)
        for (int y = 0; y < 16; ++y) {
            std::string row;
            for (int x = 0; x < 16; ++x) {
                const int shift = quad == 1 ? 0 : 2;
                const int tx = (x / 4 + shift) % 4, ty = (y / 4 + shift) % 4;
                row += (x ? " " : "") + win_run_test::hex(texels[ty * 4 + tx]);
            }
            expected["quad" + std::to_string(quad) + "-row" + std::to_string(y)] = row;
        }
    win_run_test::expect_labelled_values(outcome, expected);
    EXPECT_NE(outcome.out.find("drawn\n"), std::string::npos) << outcome.out << outcome.err;
}

} // namespace
