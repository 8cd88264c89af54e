// win-run on tests/guest/win32/foreign_release.c: a program releases what it
// was not given to release, or releases something twice, and the system
// refuses without giving anything back; the objects it tried to release go
// on working.
//
// Expected values by hand: ERROR_INVALID_PARAMETER is 57h, ERROR_INVALID_
// HANDLE 6, ERROR_INVALID_WINDOW_HANDLE 578h. VirtualFree releases only the
// start of a range VirtualAlloc made, and decommits only inside one;
// VirtualAlloc(MEM_COMMIT) commits only inside one, while VirtualProtect
// accepts any allocated page, as it does a mapped image on Windows. Pixel
// 00A1B2C3h of a 32 bpp DIB (blue C3h, green B2h, red A1h) reads back through
// GetPixel as COLORREF 00C3B2A1h, 00102030h as 00302010h and 00445566h as
// 00665544h. LoadString of "Seven" gives 5 characters. GlobalFree and
// LocalFree answer 0 when they freed the block and the block itself when they
// did not. A stock object's DeleteObject succeeds and leaves the object (a
// LOGBRUSH is 12 bytes, BS_SOLID 0); a second DeleteObject fails. A
// DirectDraw surface's last Release answers 0; a Release after it finds no
// object (DDERR_INVALIDOBJECT 88760082h) and frees nothing. CloseHandle
// closes kernel objects only: a window, a DC, a GDI object, a heap or a
// resource it refuses with ERROR_INVALID_HANDLE. A BITMAP is 24 bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "win_run_rig.h"

namespace {

class ForeignReleaseWinRun : public win_run_test::WinRun {};

TEST_F(ForeignReleaseWinRun, RefusedReleasesLeaveTheObjectsWorking) {
    put("foreign_release", "foreign_release.exe");
    const win_run_test::outcome_t outcome = run_program("foreign_release.exe");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
    // label -> results; each VirtualFree is its result and last error.
    const std::map<std::string, std::string> expected = {
        // The program's own range goes once; the second release fails.
        {"own_range", "00000001 00000000 00000000 00000057"},
        // Release, decommit and commit refused; VirtualProtect accepted.
        {"dib_free", "00000000 00000057 00000000 00000057 00000000 00000057 00000001"},
        // BitBlt copies both corners; the copy's first pixel as stored.
        {"dib_use", "00000001 00C3B2A1 00302010 00A1B2C3"},
        {"surface_free", "00000000 00000057 00000000 00000057"},
        // The same lpSurface with its pixel, Blt DD_OK, the pixel copied.
        {"surface_use", "00000001 00123456 00000000 00123456"},
        // Release and decommit of the image refused; LoadString still 5 "Seven".
        {"module_free", "00000000 00000057 00000000 00000057 05000001"},
        // A block, its heap's range, the process heap's range: all refused;
        // both blocks keep their words (5A5A5A5Ah ^ 6B6B6B6Bh), the block
        // frees, the heap allocates, GlobalFree frees.
        {"heap_free",
         "00000000 00000057 00000000 00000057 00000000 00000057 31313131 00000001 00000001 00000000"},
        {"stack_free", "00000000 00000057"},
        // Inside a block 0/57h; freed once, then 0/57h; the section's bits
        // refused by GlobalFree (57h) and LocalFree, its pixel intact; a COM
        // interface refused by GlobalFree.
        {"heap_table",
         "00000000 00000057 00000001 00000000 00000057 00000001 00000057 00000001 00665544 00000001"},
        {"global_local", "00000000 00000001 00000000 00000001"},
        // After two FreeResource calls the data are still there.
        {"resource", "00000001"},
        // kernel32 freed three times stays, and so does the program's image.
        {"library", "00000001 00000001 00000001 00000001 00000001 00000001 05000001"},
        {"gdi", "00000001 0000000C 00000000 00000001 00000000"},
        // The second close and a value naming nothing: FALSE, 6.
        {"close", "00000001 00000000 00000006 00000000 00000006"},
        // CloseHandle on a DC, a bitmap, a brush, a window, a heap and a
        // resource: each FALSE, 6; then the DC's pixel, GetObject's 24 bytes
        // and width 64, the brush deleted and the window destroyed, the heap
        // allocating and the resource's data where they were.
        {"close_foreign",
         "00000000 00000006 00000000 00000006 00000000 00000006 00000000 00000006 00000000 00000006 "
         "00000000 00000006 00C3B2A1 00180040 00000002 00000002"},
        {"window", "00000001 00000000 00000578"},
        {"com", "00000000 88760082 00000000 00000000"},
        {"done", "1"},
    };
    win_run_test::expect_labelled_values(outcome, expected);
}

} // namespace
