// win-run on the DirectDraw surface programs (tests/guest/win32/
// ddraw_surfaces.c and ddraw_blits.c): surfaces, attachments, Flip, blits
// and palettes as a MinGW program reaches them, and the composed frame of a
// full-screen program at 8, 16 and 32 bits.
//
// The expected text is worked by hand: a 640 x 480 x 16 primary has pitch
// 1280, refresh 60, no back buffer, caps PRIMARYSURFACE | FRONTBUFFER (220h)
// and flags 180Fh | 40020h; a flip chain asking for three back buffers
// reports one; mipmap levels halve both sides (at least 1) down to the
// floor(log2) of the smaller side, or the guest's count, never beyond the
// halvings of the larger side; 2 x 2 doubled onto 4 x 4 repeats each pixel
// twice each way; three columns onto two take source columns 0 and 1 (steps
// of 1.5); a source rectangle starting two columns left of the source leaves
// the first two destination columns alone. Result codes are the published
// ones: DDERR_INVALIDRECT 88760096h, DDERR_INVALIDPIXELFORMAT 88760091h,
// DDERR_CANNOTATTACHSURFACE 8876000Ah, DDERR_SURFACELOST 887601C2h,
// DDERR_NOCLIPPERATTACHED 887600CDh, DDERR_UNSUPPORTEDMODE 8876024Eh,
// DDERR_INVALIDPARAMS 80070057h, E_NOINTERFACE 80004002h.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qel/png.h"
#include "tests/golden_files.h"
#include "win_run_rig.h"

namespace {

class DirectDrawSurfacesWinRun : public win_run_test::WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        put("ddraw_surfaces", "ddraw_surfaces.exe");
        put("ddraw_blits", "ddraw_blits.exe");
        put("ddraw_lock_dc", "ddraw_lock_dc.exe");
        put("ddraw_stops", "ddraw_stops.exe");
    }
};

// A colour-keyed BltFast, a Blt with another raster operation, with a
// colour-key range or with a flag it does not know, a clipper and BltFast
// before IDirectDrawSurface7 are not served: each stops the machine with its
// report before the program goes on.
TEST_F(DirectDrawSurfacesWinRun, UnservedCallsStopTheMachine) {
    struct case_t {
        const char* argument;
        const char* report;
    };
    for (const case_t& c : {case_t{"bltfast-key", "BltFast called with colorkey"},
                            case_t{"rop", "IDirectDrawSurface::Blt used with ROP = 660046h"},
                            case_t{"key-range", "IDirectDrawSurface::Blt with colorkey range"},
                            case_t{"flags", "IDirectDrawSurface::Blt unsupported flags: 01000001"},
                            case_t{"clipper", "Unimplemented call: IDD_CreateClipper (called from ddraw_stops.exe:"},
                            case_t{"bltfast-old", "Unimplemented call: IDDS_BltFast (called from ddraw_stops.exe:"}}) {
        const win_run_test::outcome_t outcome = run_program("ddraw_stops.exe", c.argument);
        EXPECT_EQ(outcome.exit_code, 125) << c.argument << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, "before\n") << c.argument;
        EXPECT_NE(outcome.err.find(c.report), std::string::npos) << c.argument << "\n" << outcome.err;
    }
}

const char* const expected_surfaces =
    "primary=00000000\n"
    "primary-desc=640x480 pitch 1280 refresh 60 back 0 caps 00000220 flags 0004182F\n"
    "get-caps=00000220 EEEEEEEE\n"
    "primary-release=00000000\n"
    "chain=00000000\n"
    "chain-back-count=1\n"
    "back=00000000 same caps 00000004\n"
    "attached-flip-alone=80070057\n"
    "lock-twice=same\n"
    "flip=00000000\n"
    "flip-exchanged=yes\n"
    "flip-back=yes\n"
    "flip-other-size=80070057\n"
    "flip-no-back=88760082\n"
    "zbuffer=1280\n"
    "attach-z=00000000\n"
    "attached-z=00000000\n"
    "attached-z-same=yes\n"
    "detach-all=00000000\n"
    "attached-z-after=80070057\n"
    "attach-self=8876000A\n"
    "attach-ring=8876000A\n"
    "enum=00000000\n"
    "enum-calls=2 first 00000004\n"
    "enum-cancelled=1\n"
    "flip-after-releases=00000000\n"
    "size-1024x768=00000000\n"
    "size-1025=8876024E\n"
    "size-1025-out=00000000\n"
    "size-769=8876024E\n"
    "texture-1024x1024=8876024E\n"
    "pitch-24=8876024E\n"
    "bits-12=88760091\n"
    "mask-outside=88760091\n"
    "width-0=80070057\n"
    "format-8=00000020 8 00000000\n"
    "mip-256=256x256 128x128 64x64 32x32 16x16 8x8 4x4 2x2 1x1 levels 9\n"
    "mip-256x64=256x64 128x32 64x16 32x8 16x4 8x2 4x1 levels 7\n"
    "mip-count-3=64x64 32x32 16x16 8x8 levels 4\n"
    "mip-unbounded=00000000\n"
    "mip-display=640x480 320x240 160x120 80x60 40x30 20x15 10x7 5x3 2x1 1x1 levels 10\n"
    "query-surface4=80004002\n"
    "query-gamma=00000000\n"
    "gamma-get=00000001\n"
    "gamma-identity=255 17\n"
    "gamma-stored=00001234\n"
    "gamma-release=00000000\n"
    "clipper=887600CD\n"
    "color-key=00000000\n"
    "lost-primary=887601C2\n"
    "lost-offscreen=887601C2\n"
    "lost-lock=887601C2\n"
    "restore=00000000\n"
    "restored=00000000\n"
    "restored-size=800x600x16 pitch 1600\n"
    "restored-back=800x600x16 pitch 1600\n"
    "release-primary=00000000\n"
    "done\n";

TEST_F(DirectDrawSurfacesWinRun, SurfacesChainsAttachmentsFlipAndLoss) {
    const win_run_test::outcome_t outcome = run_program("ddraw_surfaces.exe");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, expected_surfaces) << outcome.err;
}

const char* const expected_blits =
    "fill16=00000000\n"
    "fill16-pixels= 1234 1234 1234 1234 | 1234 1234 1234 1234\n"
    "fill8-pixels= 34 34 34 34 | 34 34 34 34\n"
    "fill32-pixels= 89ABCDEF 89ABCDEF 89ABCDEF 89ABCDEF | 89ABCDEF 89ABCDEF 89ABCDEF 89ABCDEF\n"
    "fill-rect= 1234 0BAD 0BAD 1234 | 1234 1234 1234 1234\n"
    "fill-outside=00000000\n"
    "fill-outside-pixels= 1234 0BAD 0BAD 1234 | 1234 1234 1234 7777\n"
    "fill-empty=88760096\n"
    "fill-inverted=88760096\n"
    "stretch-2to4=00000000\n"
    "stretch-2to4-pixels= 1111 1111 2222 2222 | 1111 1111 2222 2222 | 3333 3333 4444 4444 | 3333 3333 4444 "
    "4444\n"
    "stretch-3to2-pixels= 000A 000B\n"
    "keyed=00000000\n"
    "keyed-pixels= 0F0F 0F0F 5555 5555 | 0F0F 0F0F 5555 5555 | 6666 6666 0F0F 0F0F | 6666 6666 0F0F 0F0F\n"
    "stretch-clipped=00000000\n"
    "stretch-clipped-pixels= 0000 0000 0000 0000 | 0000 0000 0000 0000 | 0000 0000 1111 1111 | 0000 0000 "
    "1111 "
    "1111\n"
    "source-clipped=00000000\n"
    "source-clipped-pixels= 0000 0000 1111 2222 | 0000 0000 1111 2222 | 0000 0000 3333 4444 | 0000 0000 3333 "
    "4444\n"
    "copy-empty=88760096\n"
    "copy-inverted=88760096\n"
    "copy-no-source=88760082\n"
    "copy-depths=88760091\n"
    "fast-0=00000000\n"
    "fast-0-written=10 rows 100 pixels\n"
    "fast-28-written=4 rows 16 pixels\n"
    "fast-40=00000000\n"
    "fast-40-written=0 rows 0 pixels\n"
    "fast-source-clipped=00000000\n"
    "fast-source-clipped-written=4 rows 16 pixels\n"
    "fast-inverted=88760096\n"
    "fast-depths=88760091\n"
    "fast-no-source=88760082\n"
    "palette=00000000\n"
    "palette-entries-huge=00000000\n"
    "palette-set=00000000\n"
    "palette-set-null=88760082\n"
    "palette-release-old=00000000\n"
    "palette-release-new=00000000\n"
    "blt-status=00000000\n"
    "flip-status=00000000\n"
    "done\n";

TEST_F(DirectDrawSurfacesWinRun, FillsStretchesKeysAndBltFast) {
    const win_run_test::outcome_t outcome = run_program("ddraw_blits.exe");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, expected_blits) << outcome.err;
}

// Lock with a rectangle points lpSurface at the rectangle's top-left pixel:
// top x pitch + left x bytes per pixel past the first pixel, the pitch and
// size staying the whole surface's (64 x 64: pitch 256, 128 and 64 bytes at
// 32, 16 and 8 bpp). A rectangle not inside the surface, or empty, or
// inverted, is DDERR_INVALIDRECT.
TEST_F(DirectDrawSurfacesWinRun, LockOfARectanglePointsAtItsFirstPixel) {
    const win_run_test::outcome_t outcome = run_program("ddraw_lock_dc.exe");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    auto offset = [](uint32_t x, uint32_t y, uint32_t bytes) { return std::to_string(y * 64 * bytes + x * bytes); };
    win_run_test::expect_labelled_values(
        outcome, {
                     {"lock-rect-32", "00000000 offset " + offset(20, 30, 4) + " pitch-same yes size 64x64"},
                     {"lock-rect-16", "00000000 offset " + offset(20, 30, 2) + " pitch-same yes size 64x64"},
                     {"lock-rect-8", "00000000 offset " + offset(20, 30, 1) + " pitch-same yes size 64x64"},
                     {"lock-rect-readback", "100 right, 0 outside"},
                     // (20,30) and (29,39) hold the rectangle's first and last values; (20,29)
                     // and (30,30), just outside it, stay 0.
                     {"lock-rect-corners", "0A000000 0A000909 00000000 00000000"},
                     {"lock-beyond", "88760096"},
                     {"lock-negative", "88760096"},
                     {"lock-below", "88760096"},
                     {"lock-empty", "88760096"},
                     {"lock-inverted", "88760096"},
                     {"lock-last", "00000000 offset " + offset(63, 63, 4)},
                 });
}

// GetDC gives a DC whose drawing lands in the surface's pixels when
// ReleaseDC ends it: SetPixel's colour at (5, 6) and red text beside it, the
// rest of the surface as it was. 32 bpp holds GDI's 00RRGGBBh; 8 bpp the
// index of the nearest entry of the surface's palette (red i, green 255 - i,
// blue 40h: red FF0000h is entry 255). While the DC is out the surface is
// locked: Lock gives DDERR_SURFACEBUSY (887601CCh), another GetDC
// DDERR_DCALREADYCREATED (8876026Ch).
TEST_F(DirectDrawSurfacesWinRun, GetDcDrawsIntoTheSurface) {
    const win_run_test::outcome_t outcome = run_program("ddraw_lock_dc.exe");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    win_run_test::expect_labelled_values(outcome, {
                                                      {"dc-get-32", "00000000 dc"},
                                                      {"dc-busy-32", "887601CC 8876026C"},
                                                      {"dc-release-32", "00000000"},
                                                      {"dc-pixels-32", "00FF0000 ink other 0 untouched 1"},
                                                      {"dc-palette-8", "00000000"},
                                                      {"dc-get-8", "00000000 dc"},
                                                      {"dc-busy-8", "887601CC 8876026C"},
                                                      {"dc-release-8", "00000000"},
                                                      {"dc-pixels-8", "000000FF ink other 0 untouched 1"},
                                                  });
    EXPECT_NE(outcome.out.find("done\n"), std::string::npos) << outcome.out << outcome.err;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    const std::string text = win_run_test::read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A primary with a back buffer drawn through Lock (four ramps), colour
// fills (one box partly off the screen) and a keyed 4 x 4 pattern stretched
// to 160 x 160, then flipped: the frame win-run writes. The goldens in
// tests/windows/golden/ were looked at when they were made
// (BRANOX_UPDATE_GOLDEN=1): red, green, blue and grey bands, a white and a
// red box, a blue box cut by the screen's corner, and a grey-green
// chequer whose centre shows the bands behind it.
TEST_F(DirectDrawSurfacesWinRun, FullScreenFramesAtEachDepth) {
    for (const char* depth : {"8", "16", "32"}) {
        SCOPED_TRACE(depth);
        const std::string png = dir + "/frame" + depth + ".png";
        const win_run_test::outcome_t outcome =
            run("--limit 6 --png " + win_run_test::shell_quoted(png) + " " + win_run_test::shell_quoted(dir) +
                " ddraw_blits.exe picture " + depth);
        EXPECT_NE(outcome.out.find("stretch=00000000\nflip=00000000\ndrawn\n"), std::string::npos)
            << outcome.out << outcome.err;
        const std::string golden =
            std::string(BRANOX_SOURCE_DIR) + "/tests/windows/golden/ddraw_frame" + depth + ".png";
        if (golden_files::update_requested(golden)) {
            std::filesystem::copy_file(png, golden, std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        ASSERT_TRUE(golden_files::exists(golden));
        const std::vector<uint8_t> got_bytes = file_bytes(png), want_bytes = file_bytes(golden);
        const qel::png_bitmap_t got{safe_buffer_t(got_bytes)};
        const qel::png_bitmap_t want{safe_buffer_t(want_bytes)};
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        size_t differing = 0;
        for (uint32_t y = 0; y < got.height; ++y)
            for (uint32_t x = 0; x < got.width; ++x)
                differing +=
                    got.pixels[size_t(y) * got.stride + x] != want.pixels[size_t(y) * want.stride + x];
        EXPECT_EQ(differing, 0u);
    }
    if (golden_files::update_requested(std::string(BRANOX_SOURCE_DIR) +
                                       "/tests/windows/golden/ddraw_frame8.png"))
        GTEST_SKIP() << "wrote the frames";
}

} // namespace
