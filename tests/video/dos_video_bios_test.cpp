// The video BIOS as DOS programs find it, run through dos-run and read back
// from the final frame (--png): CGA palettes chosen with INT 10h AH=0Bh on
// the EGA and VGA, the EGA's brown, and character sets a program loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/machine/dos_rig.h"
#include "tests/video/golden.h"

namespace {

struct picture_t {
    int exit_code = -1;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t pixel(uint32_t x, uint32_t y) const {
        const size_t at = (size_t(y) * width + x) * 3;
        return at + 2 < rgb.size() ? uint32_t(rgb[at]) << 16 | uint32_t(rgb[at + 1]) << 8 | rgb[at + 2] : 0xFFFFFFFFu;
    }
};

class DosVideoBios : public ::testing::Test {
protected:
    void SetUp() override { dir = machine_test::dos_scratch_dir(); }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    // Assembles guest/<name>.asm with `defines` as PROG.COM, runs it on the
    // adapter `video` and reads the final frame.
    picture_t run(const std::string& name, const std::string& defines, const std::string& video) {
        picture_t p;
        const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/";
        const std::string made = machine_test::assemble_file(folder + name + ".asm", name, "-I" + folder + " " + defines);
        EXPECT_FALSE(made.empty());
        if (made.empty()) return p;
        std::filesystem::rename(made, dir + "/PROG.COM");
        const std::string png = dir + "/frame.png";
        std::filesystem::remove(png);
#ifdef DOS_RUN
        p.exit_code = machine_test::run_command(std::string(DOS_RUN) + " --video " + video + " --png " + png + " " +
                                                dir + " PROG.COM 2>/dev/null")
                          .exit_code;
#else
        ADD_FAILURE() << "dos-run was not built";
#endif
        EXPECT_TRUE(video_test::read_png_rgb(png, p.width, p.height, p.rgb)) << png;
        return p;
    }
    std::string dir;
};

// Mode 04h, AH=0Bh BH=0 (background blue; BL bit 4 the bright palette), then
// BH=1 BL=01h (palette 1): colours 0-3 as a real EGA or VGA shows them, the
// same on both kinds and on the CGA itself.
TEST_F(DosVideoBios, CgaPaletteChosenThroughInt10hShowsItsColours) {
    struct case_t {
        const char* background;
        uint32_t colours[4];
    };
    const case_t cases[] = {
        {"0x0001", {0x0000AA, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
        {"0x0011", {0x0000AA, 0x55FFFF, 0xFF55FF, 0xFFFFFF}},
    };
    for (const char* video : {"vga", "ega", "cga"}) {
        for (const case_t& k : cases) {
            const picture_t p = run("video_cga_palette", std::string("-DBACKGROUND=") + k.background, video);
            EXPECT_EQ(p.exit_code, 0);
            ASSERT_EQ(p.width, 320u) << video;
            ASSERT_EQ(p.height, 200u) << video;
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(p.pixel(40 + 80 * c, 100), k.colours[c]) << video << " " << k.background << " colour " << c;
                EXPECT_EQ(p.pixel(40 + 80 * c, 101), k.colours[c]) << video << " " << k.background << " colour " << c;
            }
        }
    }
}

// Attribute 06h in the 350-line text mode: palette entry 6 is 14h, which a
// six-bit EGA monitor shows as brown.
TEST_F(DosVideoBios, EgaShowsPaletteEntrySixAsBrown) {
    for (const char* video : {"ega", "vga"}) {
        const picture_t p = run("video_cga_palette", "-DBROWN_TEXT", video);
        EXPECT_EQ(p.exit_code, 0);
        EXPECT_EQ(p.pixel(3, 3), 0xAA5500u) << video;
    }
}

// A program's own character set: an 8x16 full block loaded for "A" with
// AX=1100h shows where "A" is printed, in character map 0; loaded into map 1
// it shows where map 1 is selected (AX=1103h BL=01h: map B for attributes
// with bit 3 clear), and the ROM's "A" stays in map 0.
TEST_F(DosVideoBios, FontLoadedThroughInt10hIsDrawnFromPlaneTwo) {
    struct case_t {
        const char* defines;
        bool bright_a_is_block; // "A" in attribute 0Fh (map A)
    };
    for (const case_t& k : {case_t{"", true}, case_t{"-DMAP=1", false}}) {
        for (const char* video : {"vga", "ega"}) {
            const picture_t p = run("video_font", k.defines, video);
            EXPECT_EQ(p.exit_code, 0);
            ASSERT_EQ(p.height % 25, 0u) << video;
            const uint32_t cell_height = p.height / 25, cell_width = p.width / 80;
            // Whether every pixel of the cell's eight glyph columns is `colour`.
            auto filled = [&](uint32_t column, uint32_t row, uint32_t colour) {
                for (uint32_t y = 0; y < cell_height; ++y)
                    for (uint32_t x = 0; x < 8; ++x)
                        if (p.pixel(column * cell_width + x, row * cell_height + y) != colour) return false;
                return true;
            };
            EXPECT_TRUE(filled(0, 0, 0xAAAAAA)) << k.defines << " " << video;
            EXPECT_TRUE(filled(0, 2, 0xAAAAAA)) << k.defines << " " << video; // printed through DOS
            EXPECT_EQ(filled(1, 0, 0xFFFFFF), k.bright_a_is_block) << k.defines << " " << video;
            EXPECT_FALSE(filled(2, 0, 0xAAAAAA)) << k.defines << " " << video; // "B" keeps the ROM glyph
        }
    }
}


// After AX=1112h (the 8x8 font) the teletype uses every row the font gives:
// mode 03h has 350 lines on both kinds here, so 43 rows (350 / 8).
TEST_F(DosVideoBios, TeletypeUsesTheRowsOfALoadedFont) {
    struct case_t {
        const char* video;
        int last_row;
    };
    for (const case_t& k : {case_t{"vga", 42}, case_t{"ega", 42}}) {
        const picture_t p = run("video_font_rows", "", k.video);
        EXPECT_EQ(p.exit_code, 0x80 | k.last_row) << k.video;
    }
}

} // namespace
