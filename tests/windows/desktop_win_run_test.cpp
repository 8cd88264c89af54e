// win-run's --png of a Windows program: the composed desktop at the screen's
// size, kept in the video output after the machine ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;
using win_run_test::WinRun;

uint32_t big_endian(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST_F(WinRun, PngOfTheComposedDesktop) {
    put("k1_hello", "HELLO.EXE");
    const std::string png = dir + "/desktop.png";
    const auto o = run("--limit 10 --png " + shell_quoted(png) + " " + shell_quoted(dir) + " HELLO.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    std::FILE* f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char header[33] = {};
    EXPECT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
    // The signature, then the IHDR chunk: width and height of the display.
    EXPECT_EQ(header[1], 'P');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 12), 4), "IHDR");
    EXPECT_EQ(big_endian(header + 16), 640u);
    EXPECT_EQ(big_endian(header + 20), 480u);
}

} // namespace
