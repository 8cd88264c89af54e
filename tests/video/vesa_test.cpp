// The VESA functions of the SVGA BIOS: controller and mode information
// blocks, mode sets with their banked windows, the logical scan line with
// its refusals of lengths that hold no byte, the current mode, and whole
// pictures drawn by a guest program through the windows with a display start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/golden.h"
#include "video/rom.h"

namespace {

constexpr uint32_t buffer = 0x20000; // ES = 2000h, DI = 0

class VesaTest : public video_test::video_machine_test {
protected:
    void SetUp() override { build(video_svga); }
    vga_t& vga() { return *machine->vga; }
    void point_es_di_at_buffer() {
        cpu().segs[i386::seg_es].selector = uint16_t(buffer >> 4);
        cpu().segs[i386::seg_es].base = buffer;
        guest_regs::set16(cpu(), guest_regs::di, 0);
        cpu().fill_linear(buffer, 0xCC, 512);
    }
    uint8_t at8(uint32_t offset) { return cpu().read_linear8(buffer + offset); }
    uint16_t at16(uint32_t offset) { return cpu().read_linear16(buffer + offset); }
    uint32_t at32(uint32_t offset) { return cpu().read_linear32(buffer + offset); }
    uint8_t vram_byte(uint32_t b) { return uint8_t(vga().vram[b / 4] >> (8 * (b % 4))); }
};

TEST_F(VesaTest, ControllerInformation) {
    point_es_di_at_buffer();
    int10(0x4F00);
    EXPECT_EQ(ax(), 0x004F);
    char signature[4];
    cpu().read_linear(signature, buffer, 4);
    EXPECT_EQ(std::memcmp(signature, "VESA", 4), 0);
    EXPECT_EQ(at16(4), 0x0200);
    EXPECT_EQ(at32(6), 0xC0004000u);  // C000:4000, offset first
    EXPECT_EQ(at32(10), 0x00000000u); // a fixed 6-bit DAC
    EXPECT_EQ(at32(14), 0xC0004010u); // C000:4010
    EXPECT_EQ(at16(18), 64);
    for (uint32_t i = 20; i < 256; ++i) ASSERT_EQ(at8(i), 0) << i;
    EXPECT_EQ(at8(256), 0xCC); // nothing past the block
    // The list behind the pointer starts with 100h and ends in FFFFh.
    EXPECT_EQ(cpu().read_linear16(0xC4010), 0x0100);
    EXPECT_EQ(cpu().read_linear16(0xC4010 + 2 * std::size(vesa_mode_list)), 0xFFFF);
}

TEST_F(VesaTest, ModeInformationBlocks) {
    struct info_case_t {
        uint16_t mode, pitch, width, height;
        uint8_t bits, pages;
    };
    // Pages: 4 MB over the picture's bytes, less the one shown.
    const info_case_t cases[] = {{0x101, 640, 640, 480, 8, 12},  {0x103, 800, 800, 600, 8, 7},
                                 {0x102, 400, 800, 600, 4, 16},  {0x110, 1280, 640, 480, 16, 5},
                                 {0x111, 1280, 640, 480, 16, 5}, {0x112, 1920, 640, 480, 24, 3},
                                 {0x10D, 640, 320, 200, 16, 31}, {0x11B, 3840, 1280, 1024, 24, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        point_es_di_at_buffer();
        int10(0x4F01, 0, c.mode);
        EXPECT_EQ(ax(), 0x004F);
        EXPECT_EQ(at16(0), 0x00BB);
        EXPECT_EQ(at8(2), 0x07);
        EXPECT_EQ(at8(3), 0x07);
        EXPECT_EQ(at16(4), 64);
        EXPECT_EQ(at16(6), 64);
        EXPECT_EQ(at16(8), 0xA000);
        EXPECT_EQ(at16(10), 0xB000);
        EXPECT_EQ(at32(12), 0u);
        EXPECT_EQ(at16(16), c.pitch);
        EXPECT_EQ(at16(18), c.width);
        EXPECT_EQ(at16(20), c.height);
        EXPECT_EQ(at8(22), 8);
        EXPECT_EQ(at8(23), 8);
        EXPECT_EQ(at8(24), 1);
        EXPECT_EQ(at8(25), c.bits);
        EXPECT_EQ(at8(26), 1);
        EXPECT_EQ(at8(27), 4);
        EXPECT_EQ(at8(28), 0);
        EXPECT_EQ(at8(29), c.pages);
        for (uint32_t i = 30; i < 256; ++i) ASSERT_EQ(at8(i), 0) << i;
    }
}

// Modes outside the table, and the empty records 108h-10Ch whose picture
// size is 0, fail without writing the buffer.
TEST_F(VesaTest, UnknownAndEmptyModesFail) {
    for (uint16_t mode : {0x00FF, 0x011C, 0x0108, 0x010A, 0x010C}) {
        SCOPED_TRACE(mode);
        point_es_di_at_buffer();
        int10(0x4F01, 0, mode);
        EXPECT_EQ(ax(), 0x014F);
        EXPECT_EQ(at8(0), 0xCC);
        int10(0x4F02, mode);
        EXPECT_EQ(ax(), 0x014F);
        EXPECT_EQ(vga().svga_width, 0);
        EXPECT_EQ(bda8(0x49), 0x03);
    }
}

TEST_F(VesaTest, ModeSetsWithAndWithoutClearing) {
    vga().vram[100] = 0x11223344;
    int10(0x4F02, 0x8101);
    EXPECT_EQ(ax(), 0x004F);
    EXPECT_EQ(vga().svga_width, 640);
    EXPECT_EQ(vga().svga_height, 480);
    EXPECT_EQ(vga().svga_bpp, 8);
    EXPECT_EQ(vga().scanline_length, 640u);
    EXPECT_EQ(vga().window, vga().svga_window);
    EXPECT_EQ(vga().vram[100], 0x11223344u);
    EXPECT_EQ(bda8(0x49), 0x21);
    EXPECT_EQ(bda16(0x4A), 80);
    EXPECT_EQ(bda16(0x4C), 0xFFFF);
    EXPECT_EQ(bda16(0x63), 0x3D4);
    int10(0x4F03);
    EXPECT_EQ(ax(), 0x004F);
    EXPECT_EQ(bx(), 0x0101);

    int10(0x4F02, 0x0103);
    EXPECT_EQ(vga().vram[100], 0u);
    EXPECT_EQ(vga().svga_width, 800);
    int10(0x4F03);
    EXPECT_EQ(bx(), 0x0103);
    // AH = 00h with a mode of 20h or more is the VESA mode E0h above it.
    int10(0x0021);
    EXPECT_EQ(ax(), 0x004F);
    EXPECT_EQ(vga().svga_width, 640);
    int10(0x4F03);
    EXPECT_EQ(bx(), 0x0101);
    // A standard mode leaves it.
    int10(0x0003);
    EXPECT_EQ(vga().svga_width, 0);
    int10(0x4F03);
    EXPECT_EQ(bx(), 0x0003);
}

TEST_F(VesaTest, WindowControl) {
    int10(0x4F02, 0x0101);
    int10(0x4F05, 0x0000, 0, 0x0003);
    EXPECT_EQ(ax(), 0x004F);
    cpu().write_linear8(0xA0010, 0x5A);
    EXPECT_EQ(vram_byte(0x30010), 0x5A);
    int10(0x4F05, 0x0100);
    EXPECT_EQ(dx(), 0x0003);
    int10(0x4F05, 0x0001, 0, 0x0005);
    cpu().write_linear8(0xBFFFF, 0xA5);
    EXPECT_EQ(vram_byte(0x5FFFF), 0xA5);
    int10(0x4F05, 0x0101);
    EXPECT_EQ(dx(), 0x0005);
    // There is no third window.
    int10(0x4F05, 0x0002, 0, 0x0001);
    EXPECT_EQ(ax(), 0x014F);
    EXPECT_EQ(vga().bank_base[0], 0x30000u);
    EXPECT_EQ(vga().bank_base[1], 0x50000u);
}

TEST_F(VesaTest, LogicalScanLine) {
    int10(0x4F02, 0x0101);
    int10(0x4F06, 0x0000, 1024);
    EXPECT_EQ(ax(), 0x004F);
    EXPECT_EQ(bx(), 1024);
    EXPECT_EQ(cx(), 1024);
    EXPECT_EQ(dx(), 4096);
    EXPECT_EQ(vga().scanline_length, 1024u);
    int10(0x4F06, 0x0001);
    EXPECT_EQ(bx(), 1024);
    EXPECT_EQ(cx(), 1024);
    // In bytes, in a 16-bit mode: 2048 bytes are 1024 pixels.
    int10(0x4F02, 0x0111);
    int10(0x4F06, 0x0002, 2048);
    EXPECT_EQ(ax(), 0x004F);
    EXPECT_EQ(bx(), 2048);
    EXPECT_EQ(cx(), 1024);
    EXPECT_EQ(dx(), 2048);
    // Longer than 4096 pixels, or than 4 MB holds for the mode's height:
    // refused with nothing changed.
    int10(0x4F02, 0x0101);
    int10(0x4F06, 0x0000, 4097);
    EXPECT_EQ(ax(), 0x0002);
    EXPECT_EQ(vga().scanline_length, 640u);
    int10(0x4F02, 0x011B); // 1280 x 1024 x 24: at most 1365 pixels
    int10(0x4F06, 0x0000, 1366);
    EXPECT_EQ(ax(), 0x0002);
    int10(0x4F06, 0x0000, 1365);
    EXPECT_EQ(ax(), 0x004F);
    EXPECT_EQ(bx(), 4095);
}

// A scan line that holds no whole byte, and any call while no VESA mode is
// set (its length is 0 then), would divide by zero: they fail with AX =
// 014Fh and change nothing.
TEST_F(VesaTest, ScanLinesWithoutBytesFail) {
    struct refusal_t {
        uint16_t mode, bx, cx;
    };
    const refusal_t cases[] = {{0x0101, 0x0000, 0}, {0x0101, 0x0002, 0}, {0x0102, 0x0000, 1}, {0x0102, 0x0002, 0},
                               {0x0112, 0x0002, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " " << c.bx << " " << c.cx);
        int10(0x4F02, c.mode);
        const uint32_t length = vga().scanline_length;
        int10(0x4F06, c.bx, c.cx);
        EXPECT_EQ(ax(), 0x014F);
        EXPECT_EQ(vga().scanline_length, length);
    }
    int10(0x0003);
    for (uint16_t function : {0x0000, 0x0001, 0x0002, 0x0003}) {
        int10(0x4F06, function, 640);
        EXPECT_EQ(ax(), 0x014F);
    }
    EXPECT_EQ(vga().scanline_length, 0u);
}

// The DAC width answers as a fixed 6-bit DAC; the functions not offered fail
// with 014Fh and the machine goes on.
TEST_F(VesaTest, DacWidthAndFunctionsNotOffered) {
    for (uint16_t request : {0x0800, 0x0001, 0x0600}) {
        int10(0x4F08, request);
        EXPECT_EQ(ax(), 0x004F) << request;
        EXPECT_EQ(bx() >> 8, 6) << request;
    }
    int10(0x4F08, 0x0002);
    EXPECT_EQ(ax(), 0x014F);
    for (uint16_t function : {0x4F04, 0x4F07, 0x4F09, 0x4F0A, 0x4F10, 0x4F15, 0x4FFF}) {
        int10(function);
        EXPECT_EQ(ax(), 0x014F) << function;
    }
}

using VesaOnVgaTest = VesaTest;

TEST_F(VesaOnVgaTest, VesaIsAbsentOnAPlainVga) {
    build(video_vga);
    int10(0x4F00);
    EXPECT_EQ(ax(), 0x4F00);
    int10(0x4F02, 0x0101);
    EXPECT_EQ(ax(), 0x4F02);
    EXPECT_EQ(machine->vga->svga_width, 0);
}

// Whole pictures.

struct vesa_case_t {
    const char* name;
    std::string defines;
    uint16_t width, height;
    uint32_t line_bytes;
    uint32_t start;
};

void PrintTo(const vesa_case_t& c, std::ostream* os) {
    *os << c.name;
}

// The byte the program stores at offset o of video memory (below 640 KB).
uint8_t memory_byte(uint32_t o) {
    const uint32_t low = o & 0xFFFF, bank = o >> 16;
    return uint8_t((low ^ (low >> 9)) + 37 * bank);
}

// DAC colour i as the program loads it, each six-bit level shown as eight
// bits with its top two bits repeated below.
uint32_t program_colour(uint32_t i) {
    auto eight = [](uint32_t v) { return v * 4 + v / 16; };
    return eight(i / 4) << 16 | eight(63 - (i % 64)) << 8 | eight((3 * i) % 64);
}

class VesaGolden : public video_test::video_machine_test, public ::testing::WithParamInterface<vesa_case_t> {
protected:
    void SetUp() override { build(video_svga); }
};

TEST_P(VesaGolden, FrameMatchesThePattern) {
    const vesa_case_t& c = GetParam();
    const std::vector<uint8_t> program =
        video_test::assemble("vesa_frames", c.defines, std::string("vesa_frames_") + c.name);
    ASSERT_FALSE(program.empty());
    ASSERT_NO_FATAL_FAILURE(video_test::run_guest_program(*machine, program, 50'000'000));
    EXPECT_TRUE(host.fatal_errors().empty());
    render();
    EXPECT_EQ(frame().format, 8);
    video_test::expect_frame(
        frame(), c.width, c.height,
        [&c](uint32_t x, uint32_t y) { return program_colour(memory_byte(c.start + y * c.line_bytes + x)); },
        std::string("vesa_") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VesaGolden,
    ::testing::Values(vesa_case_t{"mode101", "-DMODE=0x101", 640, 480, 640, 0},
                      vesa_case_t{"mode101_line1024", "-DMODE=0x101 -DLINE=1024", 640, 480, 1024, 0},
                      vesa_case_t{"mode103_start", "-DMODE=0x103 -DSTART=0x12345", 800, 600, 800, 0x12345}),
    [](const ::testing::TestParamInfo<vesa_case_t>& info) { return info.param.name; });

} // namespace
