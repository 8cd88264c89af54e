// win-run on the DirectDraw guest program (tests/guest/win32/ddraw_object.c):
// the ddraw, dsound and dplayx entry points and the IDirectDraw methods as
// a MinGW program reaches them through its imports and vtables.
//
// The expected text is written by hand: the 17 modes in the device's order
// with pitch = width x bits / 8; 16-bit masks F800h, 7E0h, 1Fh; the driver
// GUID {12345678-9ABC-DEF0-1234-56789ABCDE01} (DirectSound's ends in 03);
// the description and name strings; DDCAPS values dwCaps 940804C1h, dwCaps2
// 20C80001h, 32 MiB of video memory, 1CCCCCCh free, dwSVBCaps and dwSSBCaps
// as dwCaps, nothing written past a 316-byte structure; result codes
// DDERR_INVALIDOBJECT 88760082h, DDERR_NOEXCLUSIVEMODE 887600E1h,
// DDERR_UNSUPPORTEDMODE 8876024Eh, E_INVALIDARG 80070057h. AddRef answers
// the pins after it: one from creation, one from QueryInterface's alias.
// The game window (a visible popup at 40, 30, 320 x 200) covers the display
// at exclusive fullscreen and follows each mode change.
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class DirectDrawWinRun : public win_run_test::WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        put("ddraw_object", "ddraw_object.exe");
    }
};

const char* const expected_run =
    "enumerate=00000000 calls 1 guid 00000000 context 00001234\n"
    "enumerate-strings=Emulated ddraw|Emulated ddraw driver\n"
    "enumerate-ex=00000000 calls 1 context 00005678 same-block guid-before-description 16\n"
    "enumerate-ex-guid={12345678-9ABC-DEF0-1234-56789ABCDE01}\n"
    "dsound-enumerate=00000000 calls 1 Emulator|Emulated dsound driver\n"
    "dsound-guid={12345678-9ABC-DEF0-1234-56789ABCDE03}\n"
    "dplay-enumerate=00000000 calls 0\n"
    "create=00000000 version 1\n"
    "create-ex=00000000:7 00000000:4 00000000:2 00000000:1\n"
    "create-null=80070057\n"
    "mode=0 320x200x8 pitch 320 context 00000077\n"
    "mode=1 320x240x8 pitch 320 context 00000077\n"
    "mode=2 400x300x32 pitch 1600 context 00000077\n"
    "mode=3 400x300x16 pitch 800 context 00000077\n"
    "mode=4 400x300x8 pitch 400 context 00000077\n"
    "mode=5 512x384x32 pitch 2048 context 00000077\n"
    "mode=6 512x384x16 pitch 1024 context 00000077\n"
    "mode=7 512x384x8 pitch 512 context 00000077\n"
    "mode=8 640x480x32 pitch 2560 context 00000077\n"
    "mode=9 640x480x16 pitch 1280 context 00000077\n"
    "mode=10 640x480x8 pitch 640 context 00000077\n"
    "mode=11 800x600x32 pitch 3200 context 00000077\n"
    "mode=12 800x600x16 pitch 1600 context 00000077\n"
    "mode=13 800x600x8 pitch 800 context 00000077\n"
    "mode=14 1024x768x32 pitch 4096 context 00000077\n"
    "mode=15 1024x768x16 pitch 2048 context 00000077\n"
    "mode=16 1024x768x8 pitch 1024 context 00000077\n"
    "modes=00000000 17\n"
    "modes-cancelled=00000000 1\n"
    "cooperative-null=88760082\n"
    "window=40 30 360 230\n"
    "cooperative-fullscreen-only=88760082\n"
    "cooperative-normal=00000000\n"
    "set-mode-normal=887600E1\n"
    "cooperative-exclusive=00000000\n"
    "window-exclusive=0 0 640 480\n"
    "set-mode-640x480x24=8876024E\n"
    "set-mode-640x480x16=00000000\n"
    "get-mode-result=00000000\n"
    "get-mode-640=108 640x480x16 pitch 1280 masks 0000F800 000007E0 0000001F refresh 60\n"
    "query-dd2=00000000\n"
    "dd2=2 own-block own-handle\n"
    "set-mode-800x600x16=00000000\n"
    "get-mode-result2=00000000\n"
    "get-mode-800=108 800x600x16 pitch 1600 masks 0000F800 000007E0 0000001F refresh 60\n"
    "window-800=0 0 800 600\n"
    "caps=00000000 size 316 caps 940804C1 caps2 20C80001 vidmem 02000000 free 01CCCCCC svb 940804C1 "
    "ssb 940804C1 after EEEEEEEE\n"
    "frequency=00000000 60\n"
    "frequency-null=80070057\n"
    "vblank-status=00000000 flag\n"
    "wait-vblank=00000000 00000000 00000000\n"
    "vidmem=00000000 02000000 02000000\n"
    "vidmem7=00000000 02000000\n"
    "flip-to-gdi=00000000\n"
    "restore-mode=00000000\n"
    "query-null=80070057\n"
    "addref=3 4\n"
    "release=00000000 00000000 00000000 00000000\n"
    "release-made=00000000 00000000 00000000 00000000\n"
    "done\n";

TEST_F(DirectDrawWinRun, CreatesEnumeratesSetsModesAndReleases) {
    const win_run_test::outcome_t outcome = run_program("ddraw_object.exe");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, expected_run) << outcome.err;
}

// Requests the device cannot meet stop the machine with a message naming
// them (exit code 125, the message on standard error).
TEST_F(DirectDrawWinRun, RefusedRequestsStopTheMachineWithTheirMessage) {
    struct case_t {
        const char* argument;
        const char* message;
    };
    const case_t cases[] = {
        {"ex-d3d", "DirectDrawCreateEx called with unknown IID "
                   "{0xf5049e77,0x4861,0x11d2,0xa4,0x07,0x00,0xa0,0xc9,0x06,0x29,0xa8}"},
        {"caps400", "Invalid size of DDCAPS"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.argument);
        const win_run_test::outcome_t outcome = run_program("ddraw_object.exe", c.argument);
        EXPECT_EQ(outcome.exit_code, 125) << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find(std::string("win-run: the machine stopped: ") + c.message),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.out.find("not-stopped"), std::string::npos);
    }
}

// A program that ends with its DirectDraw object still linked to its
// cooperative window (and in a mode of its own) ends cleanly.
TEST_F(DirectDrawWinRun, AnUnreleasedObjectGoesWithItsProcess) {
    const win_run_test::outcome_t outcome = run_program("ddraw_object.exe", "unreleased");
    EXPECT_EQ(outcome.exit_code, 7) << outcome.err;
    EXPECT_EQ(outcome.out, "unreleased=00000000\n");
}

} // namespace
