// COMMDLG.DLL, KEYBOARD.DRV, WIN87EM.DLL and WING.DLL for 16-bit programs,
// called as a 16-bit caller calls them: argument words on a 16-bit stack
// under a far return address, far pointers into a data segment, results in
// DX:AX. Structures are checked byte by byte against layouts written out by
// hand; a guard pattern after each structure the caller gives shows that
// nothing is written past what the caller owns.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "png_rgb.h"
#include "win16_call_rig.h"
#include "win_run_rig.h"
#include "windows/core/address_space.h"
#include "windows/core/guest_strings.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/gdi_types.h"
#include "windows/win16/system_dlls16.h"
#include "windows/win16/win16_state.h"

namespace {

using win16_test::bytes_t;
using win16_test::guard;
using win16_test::lo;
using windows::windows_process_t;

void put16(bytes_t& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(bytes_t& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}
uint32_t get32(const bytes_t& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class Win16SystemDlls : public win16_test::win16_call_rig_t {
protected:
    void SetUp() override {
        stock_objects = true;
        win16_call_rig_t::SetUp();
        if (HasFatalFailure()) return;
        fill(0, 0x10000);
    }

    std::string text_at(uint16_t offset) {
        std::string out;
        for (uint8_t c; (c = cpu().read_linear8(data_base + offset)) != 0; ++offset)
            out += char(c);
        return out;
    }
};

// --- COMMDLG.DLL ------------------------------------------------------------------------------

// A 16-bit OPENFILENAME of the program at DS:0100h.
bytes_t openfilename16(uint32_t struct_size, uint16_t ds) {
    bytes_t b(72, 0);
    put32(b, 0, struct_size);
    put16(b, 4, 0x0C24);                      // hwndOwner
    put16(b, 6, 0);                           // hInstance
    put32(b, 8, 0);                           // lpstrFilter: null
    put32(b, 12, uint32_t(ds) << 16 | 0x200); // lpstrCustomFilter
    put32(b, 16, 5);                          // nMaxCustFilter
    put32(b, 20, 2);                          // nFilterIndex
    put32(b, 24, uint32_t(ds) << 16 | 0x300); // lpstrFile
    put32(b, 28, 260);                        // nMaxFile
    put32(b, 32, uint32_t(ds) << 16 | 0x410); // lpstrFileTitle
    put32(b, 36, 13);                         // nMaxFileTitle
    put32(b, 40, 0x00000005);                 // lpstrInitialDir: 0000:0005, a small number
    put32(b, 44, uint32_t(ds) << 16 | 0x420); // lpstrTitle
    put32(b, 48, 0x00000804);                 // Flags
    put16(b, 52, 0x1111);                     // nFileOffset
    put16(b, 54, 0x2222);                     // nFileExtension
    put32(b, 56, uint32_t(ds) << 16 | 0x430); // lpstrDefExt
    put32(b, 60, 0x12345678);                 // lCustData: selector without bit 15
    put32(b, 64, 0x9000ABCD);                 // lpfnHook: copied as it is
    put32(b, 68, uint32_t(ds) << 16 | 0x440); // lpTemplateName
    return b;
}

TEST_F(Win16SystemDlls, OpenFileNameWidensAndGivesBackOnlyTheOffsets) {
    struct case_t {
        uint32_t struct_size;
        bool save;
    };
    // A structure of the full size, and older shorter ones: only the bytes
    // the program declares are read and written back.
    const case_t cases[] = {{72, false}, {72, true}, {56, false}, {40, true}, {0, false}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.struct_size);
        fill(0x100, 0x100);
        const uint32_t owned = c.struct_size < 72 ? c.struct_size : 72;
        const bytes_t given = openfilename16(c.struct_size, ds);
        // The caller's structure ends after `owned` bytes; guards follow.
        put(0x100, bytes_t(given.begin(), given.begin() + (owned < 4 ? 4 : owned)));

        bytes_t seen;
        uint32_t seen_save = 99;
        process->win16_state->file_dialog16_target = [&](uint32_t block, uint32_t save) {
            seen.resize(88);
            cpu().read_linear(seen.data(), block, 88);
            seen_save = save;
            // The dialog sets the offsets, and changes Flags and the
            // filter index, which must not reach the program.
            bytes_t out = seen;
            put16(out, 56, 3);
            put16(out, 58, 9);
            put32(out, 52, 0xFFFFFFFF);
            put32(out, 24, 7);
            cpu().write_linear(block, out.data(), 88);
            return 1u;
        };
        const uint32_t result = call16(c.save ? win16_test::handler16("GETSAVEFILENAME")
                                              : win16_test::handler16("GETOPENFILENAME"),
                                       {ds, 0x100});
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(dx(), 0);
        EXPECT_EQ(seen_save, c.save ? 1u : 0u);
        ASSERT_EQ(seen.size(), 88u);

        // The 32-bit form, worked out field by field; what the program did
        // not declare reads as zero.
        const uint32_t d = data_base;
        const uint32_t full[22] = {88,        0x0C24,    0,          0,         d + 0x200,  5,
                                   2,         d + 0x300, 260,        d + 0x410, 13,         5,
                                   d + 0x420, 0x804,     0x22221111, d + 0x430, 0x12345678, 0x9000ABCD,
                                   d + 0x440, 0,         0,          0};
        // 32-bit field i comes from the 16-bit bytes ending at:
        const uint32_t source_end[22] = {0,  6,  8,  12, 16, 20, 24, 28, 32, 36, 40,
                                         44, 48, 52, 56, 60, 64, 68, 72, 0,  0,  0};
        for (uint32_t i = 0; i < 22; ++i) {
            const uint32_t want = i == 0 || source_end[i] <= owned ? full[i] : 0;
            EXPECT_EQ(get32(seen, 4 * i), want) << "32-bit field at " << 4 * i;
        }

        // Back in the program: its own bytes with the two offsets from the
        // dialog (when it declared them), and the guards untouched.
        bytes_t want = given;
        put16(want, 52, 3);
        put16(want, 54, 9);
        const bytes_t after = get(0x100, 0x80);
        for (uint32_t i = 0; i < 0x80; ++i) {
            const uint8_t expected = i < owned ? want[i] : i < 4 ? given[i] : guard;
            if (after[i] != expected) {
                ADD_FAILURE() << "byte " << i << " is " << int(after[i]) << ", not " << int(expected);
                break;
            }
        }
    }
    process->win16_state->file_dialog16_target = nullptr;
}

TEST_F(Win16SystemDlls, GetFileTitleGivesTheLastPart) {
    const std::string path = "C:\\GAME\\SAVE1.SAV";
    put(0x10, bytes_t(path.begin(), path.end() + 1));
    EXPECT_EQ(call16(win16_test::handler16("GETFILETITLE"), {ds, 0x10, ds, 0x40, 32}), 0u);
    EXPECT_EQ(text_at(0x40), "SAVE1.SAV");
    EXPECT_EQ(cpu().read_linear8(data_base + 0x40 + 10), guard);
    // Four bytes are too few: the size needed, ten with the NUL, and
    // nothing past the four.
    EXPECT_EQ(call16(win16_test::handler16("GETFILETITLE"), {ds, 0x10, ds, 0x80, 4}), 10u);
    EXPECT_EQ(dx(), 0);
    EXPECT_EQ(cpu().read_linear8(data_base + 0x80 + 4), guard);
}

// --- KEYBOARD.DRV -----------------------------------------------------------------------------

// The machine has one code page for programs, Windows-1252, as its OEM code
// page too (windows/kernel/code_pages.h: the DOS side and OemToChar read
// bytes the same way), so the conversion between the two pages maps every
// byte to itself. A code page 437 conversion here would hand DOS calls names
// that the DOS side reads otherwise than the program meant.
TEST_F(Win16SystemDlls, AnsiOemCopiesTextUnchanged) {
    // Every byte but the NUL: the five bytes Windows-1252 leaves undefined
    // (which must neither end nor change the text), the letters whose case
    // or OEM form would differ in another page, the control characters.
    std::string every;
    for (int c = 0x01; c <= 0xFF; ++c)
        every += char(c);
    const std::string texts[] = {"CAF\xE9", every, ""};
    for (const auto handler : {win16_test::handler16("ANSITOOEM"), win16_test::handler16("OEMTOANSI")}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(text.size());
            fill(0x200, 0x200);
            put(0x10, bytes_t(text.begin(), text.end() + 1));
            EXPECT_EQ(call16(handler, {ds, 0x10, ds, 0x200}), 0xFFFFFFFFu);
            EXPECT_EQ(dx(), 0xFFFF);
            bytes_t expected(text.begin(), text.end());
            expected.push_back(0);
            expected.push_back(guard);
            EXPECT_EQ(get(0x200, uint32_t(text.size()) + 2), expected);
            // In place, as programs convert a buffer of their own.
            EXPECT_EQ(call16(handler, {ds, 0x200, ds, 0x200}), 0xFFFFFFFFu);
            EXPECT_EQ(get(0x200, uint32_t(text.size()) + 2), expected);
        }
    }
}

// --- WIN87EM.DLL ------------------------------------------------------------------------------

TEST_F(Win16SystemDlls, FpMathAnswersItsFourFunctionsAndStopsOnOthers) {
    for (uint16_t function : {0, 1, 2, 3}) {
        cpu().regs[3] = 0xABCD0000u | function;
        EXPECT_EQ(call16(win16_test::handler16("__FPMATH"), {}), 0u);
        EXPECT_EQ(dx(), 0);
    }
    for (const auto& [function, text] : {std::pair<uint16_t, const char*>{4, "Unknown __FPMATH call 4\n"},
                                         {0xFFFF, "Unknown __FPMATH call 65535\n"}}) {
        cpu().regs[3] = function;
        EXPECT_EQ(thrown([&] { call16(win16_test::handler16("__FPMATH"), {}); }), text);
    }
}

// --- WING.DLL ---------------------------------------------------------------------------------

TEST_F(Win16SystemDlls, RecommendedFormatIsOneTopDownBytePixel) {
    const bytes_t expected = {
        40,    0,    0,    0,    // biSize
        1,     0,    0,    0,    // biWidth
        0xFF,  0xFF, 0xFF, 0xFF, // biHeight -1
        1,     0,    8,    0,    // biPlanes, biBitCount
        0,     0,    0,    0,    // BI_RGB
        0,     0,    0,    0,    // biSizeImage
        0xA0,  0x0E, 0,    0,    // 3744 pixels a metre
        0xA0,  0x0E, 0,    0,    //
        0,     0,    0,    0,    // biClrUsed
        0,     0,    0,    0,    // biClrImportant
        0,     0,    0xFF, 0,    // 00FF0000h
        0,     0xFF, 0,    0,    // 0000FF00h
        0xFF,  0,    0,    0,    // 000000FFh
        guard,
    };
    EXPECT_EQ(call16(win16_test::handler16("WINGRECOMMENDDIBFORMAT"), {ds, 0x20}), 1u);
    EXPECT_EQ(dx(), 0);
    EXPECT_EQ(get(0x20, 53), expected);
    EXPECT_EQ(call16(win16_test::handler16("WINGRECOMMENDDIBFORMAT"), {0, 0}), 0u);
}

TEST_F(Win16SystemDlls, BitmapPixelsThroughTheirSelector) {
    const uint16_t dc = lo(call16(win16_test::handler16("WINGCREATEDC"), {}));
    ASSERT_NE(dc, 0);
    EXPECT_EQ(lo(process->win16_state->wing_dc), dc);
    EXPECT_TRUE(table().find<windows::dc_t>(dc));
    const uint16_t palette = lo(call16(win16_test::handler16("WINGCREATEHALFTONEPALETTE"), {}));
    EXPECT_TRUE(table().find<windows::palette_t>(palette));

    // 320 x 200, 8 bits, top-down, 256 colours.
    windows::bitmap_info_header_t h;
    h.biWidth = 320;
    h.biHeight = -200;
    h.biBitCount = 8;
    cpu().write_linear(data_base + 0x400, &h, sizeof h);
    fill(0x400 + 40, 1024, 0);
    const uint16_t bitmap = lo(call16(win16_test::handler16("WINGCREATEBITMAP"), {dc, ds, 0x400, ds, 0x20}));
    ASSERT_NE(bitmap, 0);
    const bytes_t far_bits = get(0x20, 5);
    EXPECT_EQ(far_bits[0] | far_bits[1] << 8, 0) << "the offset";
    const uint16_t selector = uint16_t(far_bits[2] | far_bits[3] << 8);
    EXPECT_GE(selector, 0x8007);
    EXPECT_EQ(far_bits[4], guard);
    windows::bitmap_t& object = *table().find<windows::bitmap_t>(bitmap);
    EXPECT_EQ(windows::selector_base(process->descriptor_host, selector), object.pixels.address);
    // Row 1, column 5 through the selector is the second row from the top.
    cpu().write_linear8(windows::seg_off_to_linear(process->descriptor_host, selector, 320 + 5), 0x42);
    EXPECT_EQ(object.row(1)[5], 0x42);

    // The same selector again, the header without its colours.
    const uint32_t pointer = call16(win16_test::handler16("WINGGETDIBPOINTER"), {bitmap, ds, 0x60});
    EXPECT_EQ(pointer, uint32_t(selector) << 16);
    EXPECT_EQ(dx(), selector);
    const bytes_t header = get(0x60, 41);
    EXPECT_EQ(get32(header, 0), 40u);
    EXPECT_EQ(get32(header, 4), 320u);
    EXPECT_EQ(get32(header, 8), 0xFFFFFF38u);
    EXPECT_EQ(header[14], 8);
    EXPECT_EQ(header[40], guard);
    EXPECT_EQ(call16(win16_test::handler16("WINGGETDIBPOINTER"), {bitmap, 0, 0}), uint32_t(selector) << 16);
    // Not a bitmap: 0, and nothing written.
    fill(0x60, 41);
    EXPECT_EQ(call16(win16_test::handler16("WINGGETDIBPOINTER"), {dc, ds, 0x60}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("WINGGETDIBPOINTER"), {0x7FFF, ds, 0x60}), 0u);
    EXPECT_EQ(get(0x60, 41), bytes_t(41, guard));

    // Without a pointer to take the address the bitmap is still made.
    const uint16_t second = lo(call16(win16_test::handler16("WINGCREATEBITMAP"), {dc, ds, 0x400, 0, 0}));
    EXPECT_NE(second, 0);
    EXPECT_NE(second, bitmap);
}

TEST_F(Win16SystemDlls, BitBltTakesItsExtentsAsInts) {
    const uint16_t dc = lo(call16(win16_test::handler16("WINGCREATEDC"), {}));
    windows::bitmap_info_header_t h;
    h.biWidth = 8;
    h.biHeight = -2;
    h.biBitCount = 8;
    cpu().write_linear(data_base + 0x400, &h, sizeof h);
    fill(0x400 + 40, 1024, 0);
    const uint16_t bitmap = lo(call16(win16_test::handler16("WINGCREATEBITMAP"), {dc, ds, 0x400, ds, 0x20}));
    ASSERT_NE(bitmap, 0);
    SelectObject(*process, dc, bitmap);
    // Colour 1 red (an RGBQUAD is blue, green, red, 0); every pixel 1.
    put(0x30, {0, 0, 0xFF, 0});
    EXPECT_EQ(call16(win16_test::handler16("WINGSETDIBCOLORTABLE"), {dc, 1, 1, ds, 0x30}), 1u);
    windows::bitmap_t& source = *table().find<windows::bitmap_t>(bitmap);
    std::memset(source.row(0), 1, 8);
    std::memset(source.row(1), 1, 8);

    const uint32_t screen = CreateCompatibleDC(*process, 0);
    SelectObject(*process, screen, CreateBitmap(*process, 8, 2, 1, 32, 0));
    BitBlt(*process, screen, 0, 0, 8, 2, 0, 0, 0, 0x00FF0062); // WHITENESS
    // Width FFF8h and height FFFEh are -8 and -2: from (8, 2) in both DCs
    // they reach back over the whole 8 x 2. As 65,528 x 65,534 they would
    // start right of both bitmaps and copy nothing.
    EXPECT_EQ(call16(win16_test::handler16("WINGBITBLT"), {lo(screen), 8, 2, 0xFFF8, 0xFFFE, dc, 8, 2}), 1u);
    EXPECT_EQ(dx(), 0);
    for (int32_t x : {0, 7})
        for (int32_t y : {0, 1})
            EXPECT_EQ(GetPixel(*process, screen, x, y), 0x0000FFu) << x << "," << y;
}

// --- The WinG program under win-run -------------------------------------------------------

class Win16SystemDllsWinRun : public win_run_test::WinRun {};

// tests/guest/win16/wing16_draw.asm: its values worked out by hand from the
// program, the window's pixels from the program's own pattern and colours,
// and the whole window against a golden.
TEST_F(Win16SystemDllsWinRun, WinGDrawsThroughItsSelectorAndBlitsToItsWindow) {
    std::filesystem::copy_file(std::string(BRANOX_WIN16_MODULES) + "/wing16_draw.bin",
                               std::filesystem::path(dir) / "WING16.EXE",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 5 --png " + win_run_test::shell_quoted(png) + " " +
                                          win_run_test::shell_quoted(dir) + " WING16.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"ansitooem", "FFFF"},
                                                {"ansitooem_dx", "FFFF"},
                                                {"oem_ca", "4143"},
                                                {"oem_f_eacute", "E946"},
                                                {"oem_81_end", "0081"},
                                                {"fpmath", "0000"},
                                                {"file_title", "0000"},
                                                {"title_sa", "4153"},
                                                {"recommend", "0001"},
                                                {"recommend_height_lo", "FFFF"},
                                                {"recommend_height_hi", "FFFF"},
                                                {"recommend_bits", "0008"},
                                                {"wing_dc", "0001"},
                                                {"halftone", "0001"},
                                                {"bitmap", "0001"},
                                                {"bits_offset", "0000"},
                                                {"pointer_selector", "0001"},
                                                {"pointer_offset", "0000"},
                                                // All 256 entries.
                                                {"colours_set", "0100"},
                                                {"paints", "0001"},
                                                {"wingbitblt", "0001"},
                                            });

    constexpr uint32_t left = 20, top = 30, width = 320, height = 200;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(win_run_test::read_png_rgb(png, w, h, rgb)) << png;
    ASSERT_GE(w, left + width);
    ASSERT_GE(h, top + height);
    // The white band is the top of the window (the rows run top-down), the
    // black one its left edge; elsewhere colour (x + y) mod 256 is red
    // (x + y) mod 256, green 255 minus that, blue 128.
    struct probe_t {
        uint32_t x, y, rgb;
    };
    const probe_t probes[] = {
        {0, 0, 0xFFFFFF},    {319, 15, 0xFFFFFF}, {0, 16, 0x000000},    {15, 199, 0x000000},
        {100, 50, 0x966980}, {16, 16, 0x20DF80},  {319, 199, 0x06F980}, {200, 56, 0x000000},
    };
    for (const probe_t& p : probes)
        EXPECT_EQ(win_run_test::rgb_at(rgb, w, left + p.x, top + p.y), p.rgb) << p.x << "," << p.y;
    win_run_test::expect_golden_rgb(win_run_test::crop_rgb(rgb, w, left, top, width, height), width, height,
                                    "wing16_draw.png");
}

// tests/guest/win16/commdlg16.asm: GETSAVEFILENAME's widened structure
// reaches the built-in save dialog, whose edit takes the typed name; the
// default extension comes from lpstrDefExt (the filter is null), the folder
// is the dialog's default. Then GETOPENFILENAME over the same structure: the
// folder's one file clicked and OK (the open dialog follows the save dialog
// and comes up active, so the click on the row is its first). Values worked
// out by hand:
// "C:\SAVE\" is 8 characters, "save3." and "SAVE1." 6 more; Flags stays
// OFN_HIDEREADONLY as the program gave it; the guard word after the
// structure is untouched.
TEST_F(Win16SystemDllsWinRun, FileDialogsAnswerThroughTheWidenedStructure) {
    std::filesystem::copy_file(std::string(BRANOX_WIN16_MODULES) + "/commdlg16.bin",
                               std::filesystem::path(dir) / "COMDLG16.EXE",
                               std::filesystem::copy_options::overwrite_existing);
    // A saved game already in the folder: the dialogs list it through the
    // list view's item messages.
    std::filesystem::create_directories(std::filesystem::path(dir) / "SAVE");
    std::ofstream(std::filesystem::path(dir) / "SAVE" / "SAVE1.SAV") << "level 1";
    const std::string input = dir + ".input";
    // The places on the screen read off the open dialog's picture once.
    std::ofstream(input) << "300 key S down\n320 key S up\n"
                         << "340 key A down\n360 key A up\n"
                         << "380 key V down\n400 key V up\n"
                         << "420 key E down\n440 key E up\n"
                         << "460 key 3 down\n480 key 3 up\n"
                         << "600 key 0x0D down\n620 key 0x0D up\n"
                         << "# the open dialog: the row, OK\n"
                         << "1200 mouse 170 175 1\n1220 mouse 170 175 0\n"
                         << "1400 mouse 481 347 1\n1420 mouse 481 347 0\n";
    const win_run_test::outcome_t o = run("--limit 5 --input " + win_run_test::shell_quoted(input) + " " +
                                          win_run_test::shell_quoted(dir) + " COMDLG16.EXE");
    std::filesystem::remove(input);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "save=0001\n"
                     "file_offset=0008\n"
                     "file_extension=000E\n"
                     "flags=0004\n"
                     "flags_high=0000\n"
                     "guard=C3C3\n"
                     "path=C:\\SAVE\\save3.sav\n"
                     "open=0001\n"
                     "file_offset=0008\n"
                     "file_extension=000E\n"
                     "flags=0004\n"
                     "flags_high=0000\n"
                     "guard=C3C3\n"
                     "path=C:\\SAVE\\SAVE1.SAV\n")
        << o.err;
}

} // namespace
