// win-run on the Direct3D program (tests/guest/win32/d3d_device.c): the
// Direct3D interfaces, enumerations, devices on a 640 x 480 x 16 back buffer
// with a z-buffer, states, viewports, materials, vertex buffers,
// ProcessVertices and texture loads as a MinGW program reaches them, and the
// frame it clears and flips.
//
// The expected text is worked by hand from the published layouts: the
// device description has dwSize FCh, dwDevCaps BFFFFh, render depths 500h
// (DDBD_16 | DDBD_32) and wMaxSimultaneousTextures 100h; the DirectX 7
// description wMaxUserClipPlanes 6 and dwVertexProcessingCaps 3Fh; the
// z-buffer format dwSize 32, DDPF_ZBUFFER (400h), 16 bits; texture formats
// are 108-byte descriptions of dwSize 0, flags 1001h, caps 7000h, RGB565
// first, and their pixel formats lie 592 bytes (72 + 520) past the device
// description. Texture address 2 set through render state 3 reads back
// under 44 and 45 while 3 keeps its reset value 1. Vertex buffers: 100
// TLVERTEX (8 dwords) take 3,200 bytes plus 100 clip codes, 112h is 8
// dwords, 2 is 3; 2^28 TLVERTEX need 8 GiB (E_OUTOFMEMORY 8007000Eh).
// ProcessVertices with identity matrices and the 640 x 480 viewport maps
// (0.5, 0.5, 0.5) to (480, 120, 0.5, rhw 1) = 43F00000h 42F00000h 3F000000h
// 3F800000h and (-2, 0, 0.5) to (-320, 240) = C3A00000h 43700000h with the
// left clip bit 1; an index of FFFFFFFFh plus a count of 2 is refused
// (E_INVALIDARG 80070057h) rather than wrapping. Load copies 64 x 2 bytes in
// each of the 64 rows. Result codes: DDERR_INVALIDPIXELFORMAT 88760091h,
// D3DERR_SCENE_IN_SCENE 887602F8h, D3DERR_SCENE_NOT_IN_SCENE 887602F9h,
// E_NOINTERFACE 80004002h.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qel/png.h"
#include "tests/golden_files.h"
#include "win_run_rig.h"

namespace {

class Direct3DWinRun : public win_run_test::WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        put("d3d_device", "d3d_device.exe");
    }
};

const char* const expected =
    "mode=00000000\n"
    "primary=00000000\n"
    "attach-z=00000000\n"
    "direct3d=00000000 00000000 00000000 00000000\n"
    "surface-device-before=80004002\n"
    "enum-devices=00000000 calls 00000001 same Emulated d3d / Emulated d3d driver 00001234 000000FC 000BFFFF "
    "00000500 00000100\n"
    "enum-again-same=00000001\n"
    "device-guid=12345678 00000002\n"
    "enum-devices7=00000000 00000001 000BFFFF 00000006 0000003F\n"
    "enum-zbuffer=00000000 00000001 00000020 00000400 00000010 00000000\n"
    "create-device7=00000000\n"
    "fpu-after-create=0000007F\n"
    "set-transform=00000000\n"
    "fpu-after-transform=0000027F\n"
    "create-device2=00000000\n"
    "create-device3=00000000\n"
    "surface-device=00000000\n"
    "device-on-8-bits=88760091\n"
    "texture-formats2=00000000 00000006 00000000 00001001 00000010 0000F800 000007E0 00007000 0000006C\n"
    "texture-formats7=00000000 00000250 0000006C 00000041 FF000000\n"
    "texture-formats-stopped=00000002\n"
    "shared-state=00000001\n"
    "texture-address=00000002 00000002 00000001\n"
    "state-153=00000000 00000000 EEEEEEEE\n"
    "stage-states=00000000 80070057\n"
    "clip-planes=00000000 80070057\n"
    "get-transform-same=00000001\n"
    "scenes=00000000 887602F8 00000000 887602F9\n"
    "get-caps=00000000 same\n"
    "get-info=00000000 0000002C 80070057\n"
    "create-viewport=00000000\n"
    "clear2-unadded=80070057\n"
    "add-viewport=00000000\n"
    "set-viewport2=00000000\n"
    "create-material=00000000\n"
    "material=00000000 00000000 00000001 00000000 00000000\n"
    "vb-sizes=00000CE4 00000C80 00000C80 000004B0 8007000E\n"
    "process=00000000\n"
    "vertex7=43F00000 42F00000 3F000000 3F800000 FF112233 00000044 3E800000 3F400000 code 00000000\n"
    "vertex8=C3A00000 43700000 3F000000 3F800000 80FFFFFF 00000000 3F800000 00000000 code 00000001\n"
    "untouched=00000000\n"
    "process-no-clip=00000000 000000FF 80070057 80070057 80070057\n"
    "load=00000000 00000040 00000080\n"
    "texture-handle=00000000 00000001 80070057 00000000 00000000\n"
    "frame=00000000 00000000 00000000 00000000 00000000 00000000\n"
    "drawn\n";

std::vector<uint8_t> bytes_of(const std::string& path) {
    const std::string text = win_run_test::read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The frame: blue everywhere (Clear outside a scene, over the whole
// viewport), then red over the viewport at (10, 20), 300 x 200, cleared
// through IDirect3DViewport3::Clear2 inside a scene; flipped. The golden in
// tests/windows/golden/ was looked at when it was made
// (BRANOX_UPDATE_GOLDEN=1): a red box from (10, 20) to (309, 219) on blue.
TEST_F(Direct3DWinRun, DevicesStatesBuffersAndTheClearedFrame) {
    const std::string png = dir + "/d3d_frame.png";
    const win_run_test::outcome_t outcome = run("--limit 3 --png " + win_run_test::shell_quoted(png) + " " +
                                                win_run_test::shell_quoted(dir) + " d3d_device.exe");
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    const std::string golden = std::string(BRANOX_SOURCE_DIR) + "/tests/windows/golden/d3d_clear_frame.png";
    if (golden_files::update_requested(golden)) {
        std::filesystem::copy_file(png, golden, std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "wrote the frame";
    }
    ASSERT_TRUE(golden_files::exists(golden));
    const std::vector<uint8_t> got_bytes = bytes_of(png), want_bytes = bytes_of(golden);
    const qel::png_bitmap_t got{safe_buffer_t(got_bytes)};
    const qel::png_bitmap_t want{safe_buffer_t(want_bytes)};
    ASSERT_EQ(got.width, 640u);
    ASSERT_EQ(got.height, 480u);
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    size_t differing = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
            differing += got.pixels[size_t(y) * got.stride + x] != want.pixels[size_t(y) * want.stride + x];
    EXPECT_EQ(differing, 0u);
    // Independently of the golden: inside and outside the viewport's box.
    auto at = [&](uint32_t x, uint32_t y) { return got.pixels[size_t(y) * got.stride + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(10, 20), at(309, 219));
    EXPECT_NE(at(10, 20), at(9, 20));
    EXPECT_NE(at(309, 219), at(310, 219));
    EXPECT_NE(at(309, 219), at(309, 220));
    EXPECT_EQ(at(9, 20), at(639, 479));
}

} // namespace
