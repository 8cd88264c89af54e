// The FM Towns BIOS reached the way a program reaches it: dos-run --fmtowns
// starts a stand-in RUN386.EXE (tests/machine/guest/fmtowns_bios.asm) that
// calls the interrupt services in real mode, far-calls the 32-bit entry
// records from protected mode of its own, reads sector 16 of a genisoimage
// ISO on D:, and counts the sound interrupt of FM timer A over about one
// emulated second while its handler re-arms the timer. The frame its graphics
// calls leave is compared with the test's own drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "machine/fmtowns_bios.h"
#include "qel/png.h"
#include "tests/machine/fmtowns_rig.h"

namespace {

namespace fs = std::filesystem;

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

TEST(FmTownsBiosRun, StandInExtenderUsesTheBios) {
    const fs::path dir = machine_test::dos_scratch_dir();
    const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/";
    const std::string made =
        machine_test::assemble_file(folder + "fmtowns_bios.asm", "fmtowns_bios", "-I" + folder);
    ASSERT_FALSE(made.empty());
    fs::create_directories(dir / "game");
    fs::rename(made, dir / "game" / "RUN386.EXE");
    std::ofstream(dir / "game" / "GAME.EXP") << "x";
    fs::create_directories(dir / "tree");
    std::ofstream(dir / "tree" / "README.TXT") << "disc";
    ASSERT_EQ(std::system(("genisoimage -quiet -o '" + (dir / "disc.iso").string() + "' '" + (dir / "tree").string() +
                           "'")
                              .c_str()),
              0);
    const fs::path png = dir / "frame.png";
    const machine_test::command_outcome_t o =
        machine_test::run_command(std::string(DOS_RUN) + " --fmtowns --limit 10 --mount D: '" +
                                  (dir / "disc.iso").string() + "' --png '" + png.string() + "' '" +
                                  (dir / "game").string() + "' GAME.EXP 2>'" + (dir / "messages.txt").string() + "'");
    EXPECT_EQ(o.exit_code, 0);

    // The glyph of JIS 2422h: row 3, column 1 of the table.
    const uint8_t* glyph = fmtowns_bios::kanji_glyph(3 * 94 + 1);
    unsigned sum = 0;
    for (uint32_t i = 0; i < fmtowns_bios::kanji_glyph_bytes; ++i)
        sum += glyph[i];
    EXPECT_GT(sum, 0u);
    const std::string expected_lines = "8e=0108\n"      // CF set; system table byte 0
                                       "af=0551\n"      // system information bytes 0-1
                                       "90=FFFF\n"      // no key
                                       "cd=CD001\n"     // the primary volume descriptor
                                       "c1=02C1\n"      // another device: AH = 2
                                       "mouse=0280 01E0\n" // the first re-centring motion: (640, 480)
                                       "kanji=" + hex4(sum) + "\n"
                                       "sjis=889F\n"
                                       "pcm=0001\n";
    ASSERT_GE(o.out.size(), expected_lines.size());
    EXPECT_EQ(o.out.substr(0, expected_lines.size()), expected_lines);
    // Timer A with CX = 0 runs out every 1024 x 144 / 8 MHz = 18.432 ms and is
    // re-armed by the handler; 18 ticks of the BIOS clock are 18 x 65536 /
    // 1,193,182 Hz = 988.7 ms: 53 whole periods, one fewer or more by where
    // the count starts and stops within a period.
    const std::string rest = o.out.substr(expected_lines.size());
    ASSERT_EQ(rest.rfind("irq13=", 0), 0u) << rest;
    const unsigned count = unsigned(std::stoul(rest.substr(6, 4), nullptr, 16));
    EXPECT_GE(count, 52u);
    EXPECT_LE(count, 54u);

    // The frame: layer 0 in mode 3 (640 x 480, 4 bits), every pixel palette entry 1,
    // pure red. The test's own drawing of it, pixel by pixel.
    std::ifstream in(png, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    qel::png_bitmap_t frame{qel::safe_buffer_t(bytes)};
    ASSERT_EQ(frame.width, 640u);
    ASSERT_EQ(frame.height, 480u);
    std::vector<uint32_t> drawn(640 * 480, 0xFFFF0000u);
    std::vector<uint32_t> got(640 * 480);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x)
            got[y * 640 + x] = frame.pixels[size_t(y) * frame.stride + x] | 0xFF000000u;
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i)
        differing += got[i] != drawn[i];
    EXPECT_EQ(differing, 0u) << std::hex << "first pixel " << got[0];
    std::error_code error;
    fs::remove_all(dir, error);
}

} // namespace
