// The EGA/VGA adapter on a machine: ports through the CPU's port functions,
// video memory through guest memory, pictures through the renderer.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/video/machine_fixture.h"
#include "video/fonts.h"

namespace {

class VgaBase : public video_test::video_machine_test {
protected:
    vga_t& vga() { return *machine->vga; }
    uint8_t peek(uint32_t address) { return cpu().read_linear8(address); }
    void poke(uint32_t address, uint8_t v) { cpu().write_linear8(address, v); }
    void seq(uint8_t index, uint8_t v) { out16(0x3C4, uint16_t(v << 8 | index)); }
    void gc(uint8_t index, uint8_t v) { out16(0x3CE, uint16_t(v << 8 | index)); }
};

class VgaTest : public VgaBase {
protected:
    void SetUp() override { build(video_vga); }
};

TEST_F(VgaTest, InstallSetsMode03WithTheOddEvenWindow) {
    ASSERT_TRUE(machine->vga);
    EXPECT_EQ(machine->video_output->device, &vga());
    EXPECT_EQ(vga().window, vga().odd_even_window);
    EXPECT_EQ(bda8(0x89), 0x01);
    EXPECT_EQ(bda8(0x87), 0x60);
    // The BIOS cleared the text page to white-on-black blanks.
    EXPECT_EQ(vga().vram[0], 0x00000720u);
    EXPECT_EQ(peek(0xB8000), 0x20);
    EXPECT_EQ(peek(0xB8001), 0x07);
}

TEST_F(VgaTest, MapSelectDecidesWhichAddressesAnswer) {
    gc(6, 0x0C); // B8000h only
    frame().dirty = false;
    EXPECT_EQ(peek(0xA0000), 0xFF);
    poke(0xA0000, 0x12);
    EXPECT_FALSE(frame().dirty);
    gc(6, 0x00); // A0000h-BFFFFh, 64 KB wrap
    vga().vram[0] = 0x00000042;
    EXPECT_EQ(peek(0xA0000), 0x42);
    EXPECT_EQ(peek(0xB0000), 0x42);
}

TEST_F(VgaTest, Chain4StoresPlaneByOffsetLowBits) {
    gc(6, 0x04);
    seq(4, 0x0E);
    EXPECT_EQ(vga().window, vga().chain4_window);
    vga().vram[4] = 0x11223344;
    seq(2, 0x0F);
    poke(0xA0005, 0x55);
    vga().sync_vram(); // every plane written, map A0000h: the window is RAM
    EXPECT_EQ(vga().vram[4], 0x11225544u);
    EXPECT_EQ(peek(0xA0005), 0x55);
    seq(2, 0x0D);
    EXPECT_EQ(peek(0xA0005), 0x00);
    poke(0xA0006, 0x99); // plane 2 is in the mask
    EXPECT_EQ(vga().vram[4], 0x11995544u);
}

// Mode 13h leaves every chained access a plain byte store or load, so the
// window is guest RAM; the bytes reach the planes whenever the picture is
// drawn, at the end of each retrace, and when the window stops being RAM.
TEST_F(VgaTest, Mode13WindowIsPlainMemory) {
    int10(0x0013);
    ASSERT_NE(vga().chain4_ram(), nullptr);
    EXPECT_EQ(cpu().linear_to_host(0xA0000), vga().chain4_ram());
    EXPECT_EQ(cpu().linear_to_host(0xB0000), nullptr); // outside the map: the handler answers FFh
    EXPECT_EQ(peek(0xB0000), 0xFF);
    poke(0xA0000 + 320 * 4 + 9, 0x77);
    cpu().write_linear16(0xAFFFE, 0x3344);
    EXPECT_EQ(peek(0xA0000 + 320 * 4 + 9), 0x77);
    // The end of retrace finds the store and draws it.
    render();
    frame().dirty = false;
    poke(0xA0000 + 320 * 5, 0x21);
    vga().vsync(false);
    EXPECT_EQ(pixel(0, 5), 0x21);
    EXPECT_EQ(pixel(9, 4), 0x77);
    // Offset 1289 is plane 1 of word 1288; FFFEh/FFFFh are planes 2 and 3 of
    // word FFFCh.
    seq(2, 0x0E); // plane 0 left out: the handler serves the window again
    EXPECT_EQ(vga().chain4_ram(), nullptr);
    EXPECT_EQ(vga().window, vga().chain4_window);
    EXPECT_EQ((vga().vram[1288] >> 8) & 0xFF, 0x77u);
    EXPECT_EQ(vga().vram[0xFFFC] >> 16, 0x3344u);
    EXPECT_EQ(peek(0xA0000 + 320 * 4 + 9), 0x77);
    EXPECT_EQ(peek(0xA0000 + 320 * 4 + 8), 0x00); // plane 0 is not read
    // Back to every plane: the RAM holds what the planes hold.
    poke(0xA0001, 0x5A);
    seq(2, 0x0F);
    ASSERT_NE(vga().chain4_ram(), nullptr);
    EXPECT_EQ(peek(0xA0001), 0x5A);
    EXPECT_EQ(peek(0xA0000 + 320 * 4 + 9), 0x77);
    // Map select 0 shows the bytes twice (A0000h and B0000h): handlers again.
    gc(6, 0x00);
    EXPECT_EQ(vga().chain4_ram(), nullptr);
    EXPECT_EQ(peek(0xB0001), 0x5A);
    gc(6, 0x04);
    EXPECT_NE(vga().chain4_ram(), nullptr);
    // Unchained, the same bytes are plane bytes: offset 1289 is plane 1 of
    // planar offset 1288.
    seq(4, 0x06);
    EXPECT_EQ(vga().chain4_ram(), nullptr);
    gc(4, 1);
    EXPECT_EQ(peek(0xA0000 + 1288), 0x77);
}

TEST_F(VgaTest, OddEvenPicksPlanesByAddressParity) {
    vga().vram[0] = 0;
    seq(2, 0x03);
    poke(0xB8001, 0xAB);
    EXPECT_EQ(vga().vram[0], 0x0000AB00u);
    // A 16-bit write at an odd offset: plane 1 of word 0, plane 0 of word 1.
    seq(2, 0x0F);
    vga().vram[1] = 0;
    cpu().write_linear16(0xB8001, 0x3412);
    EXPECT_EQ(vga().vram[0], 0x12001200u);
    EXPECT_EQ(vga().vram[1], 0x00340034u);
    EXPECT_EQ(peek(0xB8002), 0x34);
}

struct planar_case_t {
    const char* name;
    uint8_t mode, set_reset, enable, function, bit_mask, map_mask, value;
    uint32_t latch, before, after;
};

TEST_F(VgaTest, PlanarWriteModes) {
    const planar_case_t cases[] = {
        // mode 0 with set/reset on every plane: the set/reset colour under the bit mask.
        {"sr", 0x00, 0x05, 0x0F, 0x00, 0x0F, 0x0F, 0x00, 0, 0xFFFFFFFF, 0x000F000F},
        // mode 0 without set/reset: the value in every plane, bit mask keeps the latch.
        {"value", 0x00, 0, 0, 0x00, 0xF0, 0x0F, 0xAA, 0x0F0F0F0F, 0, 0xAFAFAFAF},
        // rotate by 4 (03h bits 0-2), then XOR with the latch.
        {"rotate-xor", 0x00, 0, 0, 0x1C, 0xFF, 0x0F, 0x12, 0xFF00FF00, 0, 0xDE21DE21},
        // AND and OR functions.
        {"and", 0x00, 0, 0, 0x08, 0xFF, 0x0F, 0x0F, 0x33333333, 0, 0x03030303},
        {"or", 0x00, 0, 0, 0x10, 0xFF, 0x0F, 0x0F, 0x30303030, 0, 0x3F3F3F3F},
        // map mask keeps planes 1 and 3 as they were in memory.
        {"map-mask", 0x00, 0, 0, 0x00, 0xFF, 0x05, 0x77, 0, 0x11111111, 0x11771177},
        // mode 1 copies the latch whatever the value and bit mask.
        {"mode1", 0x01, 0, 0, 0x00, 0x00, 0x0F, 0x99, 0xCAFEBABE, 0, 0xCAFEBABE},
        // mode 2: value bits 0-3 as plane colours under the bit mask.
        {"mode2", 0x02, 0, 0, 0x00, 0x81, 0x0F, 0x06, 0, 0, 0x00818100},
        // mode 3: set/reset colour, the rotated value ANDed with the bit mask.
        {"mode3", 0x03, 0x09, 0, 0x00, 0x3C, 0x0F, 0xF0, 0, 0, 0x30000030},
    };
    seq(4, 0x06);
    ASSERT_EQ(vga().window, vga().planar_window);
    gc(6, 0x04);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vga().vram[10] = c.latch;
        gc(5, 0);
        (void)peek(0xA000A); // loads the latch
        vga().vram[10] = c.before;
        gc(0, c.set_reset);
        gc(1, c.enable);
        gc(3, c.function);
        gc(5, c.mode);
        gc(8, c.bit_mask);
        seq(2, c.map_mask);
        poke(0xA000A, c.value);
        EXPECT_EQ(vga().vram[10], c.after);
    }
}

TEST_F(VgaTest, PlanarReadModes) {
    seq(4, 0x06);
    gc(6, 0x04);
    vga().vram[3] = 0x44332211;
    gc(5, 0x00);
    gc(4, 2);
    EXPECT_EQ(peek(0xA0003), 0x33);
    EXPECT_EQ(vga().latch, 0x44332211u);
    gc(5, 0x08);
    gc(7, 0x00);
    EXPECT_EQ(peek(0xA0003), 0xFF); // nothing cared for
    // Colour 5 (planes 0 and 2) against planes F0h, 0Fh, F0h, 00h.
    vga().vram[3] = 0x00F00FF0;
    gc(7, 0x0F);
    gc(2, 0x05);
    EXPECT_EQ(peek(0xA0003), 0xF0); // bits 7-4 hold colour 5, bits 3-0 colour 2
    gc(2, 0x01); // plane 0 set, others clear: bits where only plane 0 is set
    vga().vram[3] = 0x000000F0;
    EXPECT_EQ(peek(0xA0003), 0xF0);
}

TEST_F(VgaTest, DacIndexSequences) {
    // Index 255, four data bytes: three for colour 255, the fourth wraps to 0.
    out8(0x3C8, 0xFF);
    for (uint8_t v : {1, 2, 3, 4}) out8(0x3C9, v);
    EXPECT_EQ(vga().dac.palette[765], 1);
    EXPECT_EQ(vga().dac.palette[767], 3);
    EXPECT_EQ(vga().dac.palette[0], 4);
    EXPECT_EQ(vga().dac.write_position, 1);
    // A 16-bit write to 3C8h: index, then the high byte as data.
    out16(0x3C8, 0x3F02);
    EXPECT_EQ(vga().dac.palette[6], 0x3F);
    EXPECT_EQ(vga().dac.write_position, 7);
    // Reading after index 10 starts at byte 30.
    vga().dac.palette[30] = 0x21;
    vga().dac.palette[31] = 0x22;
    out8(0x3C7, 10);
    EXPECT_EQ(in8(0x3C9), 0x21);
    EXPECT_EQ(in8(0x3C9), 0x22);
    // An unchanged byte does not mark the frame dirty.
    out8(0x3C8, 2);
    frame().dirty = false;
    out8(0x3C9, 0x3F);
    EXPECT_FALSE(frame().dirty);
}

TEST_F(VgaTest, CrtcWriteProtectAndBothPortPairs) {
    out16(0x3D4, 0x0011 | 0x80 << 8);
    const uint8_t r1 = crtc(1);
    out16(0x3D4, 0x1201);
    EXPECT_EQ(crtc(1), r1);
    const uint8_t r7 = crtc(7);
    out16(0x3D4, 0xFF07);
    EXPECT_EQ(crtc(7), uint8_t(r7 | 0x10));
    out16(0x3D4, 0x0011);
    out16(0x3B4, 0x5501); // the monochrome pair reaches the same file
    EXPECT_EQ(crtc(1), 0x55);
}

TEST_F(VgaTest, StatusPortReturnsRetraceBitsOnly) {
    const uint8_t s = in8(0x3DA);
    EXPECT_TRUE(s == 0x00 || s == 0x09);
    EXPECT_EQ(in8(0x3C2), 0x00);
}

TEST_F(VgaTest, Mode13FrameComesFromChainedMemory) {
    int10(0x0013);
    EXPECT_EQ(vga().window, vga().chain4_window);
    poke(0xA0000 + 320 * 10 + 7, 0x28);
    out8(0x3C8, 0x28);
    for (uint8_t v : {0x3F, 0x00, 0x20}) out8(0x3C9, v);
    render();
    ASSERT_EQ(frame().width, 320);
    ASSERT_EQ(frame().height, 200);
    EXPECT_EQ(frame().format, 8);
    EXPECT_EQ(pixel(7, 10), 0x28);
    EXPECT_EQ(pixel(6, 10), 0x00);
    EXPECT_EQ(frame().lookup[0x28], 0xFF0082u); // 6-bit levels widened: 20h -> 82h
    // A start address of 80 words (320 bytes) scrolls one line up.
    out16(0x3D4, 0x000C);
    out16(0x3D4, 0x500D);
    render();
    EXPECT_EQ(pixel(7, 9), 0x28);
}

TEST_F(VgaTest, UnchainedModeXFrame) {
    int10(0x0013);
    seq(4, 0x06);                // unchained
    out16(0x3D4, 0x0014);        // no double-word addressing
    out16(0x3D4, 0xE317);        // byte mode
    EXPECT_EQ(vga().window, vga().planar_window);
    vga().vram[241] = 0;         // chained clears reach every fourth word only
    seq(2, 0x04);                // plane 2
    poke(0xA0000 + 80 * 3 + 1, 0x0F); // pixel (4 * 1 + 2, 3)
    render();
    EXPECT_EQ(frame().width, 320);
    EXPECT_EQ(pixel(6, 3), 0x0F);
    EXPECT_EQ(pixel(5, 3), 0x00);
}

TEST_F(VgaTest, Mode12PlanarFrame) {
    int10(0x0012);
    EXPECT_EQ(vga().window, vga().planar_window);
    ASSERT_EQ(vga().crtc.display_lines(), 480u);
    // Write mode 2 with colour 0Ch at pixel 9 of line 2.
    gc(5, 0x02);
    gc(8, 0x40);
    (void)peek(0xA0000 + 80 * 2 + 1);
    poke(0xA0000 + 80 * 2 + 1, 0x0C);
    render();
    ASSERT_EQ(frame().width, 640);
    ASSERT_EQ(frame().height, 480);
    EXPECT_EQ(frame().format, 4);
    EXPECT_EQ(pixel(9, 2), 0x0C);
    EXPECT_EQ(pixel(8, 2), 0x00);
    EXPECT_EQ(frame().lookup[0x0C], 0xFF5555u);
}

TEST_F(VgaTest, Mode03TextCellsAndNinthColumn) {
    poke(0xB8000 + 2 * (80 * 1 + 2), 'A');
    poke(0xB8000 + 2 * (80 * 1 + 2) + 1, 0x1E);
    // 9-dot characters with line graphics: C4h repeats its eighth column.
    poke(0xB8000 + 2 * 3, 0xC4);
    poke(0xB8000 + 2 * 3 + 1, 0x0F);
    out16(0x3C4, 0x0001); // 9-dot characters
    out16(0x3C0, 0x0C10); // text with line graphics
    render();
    ASSERT_EQ(frame().width, 720);
    const int h = (crtc(9) & 0x1F) + 1;
    ASSERT_TRUE(h == 14 || h == 16);
    ASSERT_EQ(frame().height, 25 * h);
    const uint8_t* font = h == 14 ? font_8x14 : font_8x16;
    for (int j = 0; j < h; ++j)
        for (int k = 0; k < 8; ++k) {
            const bool on = font['A' * h + j] & (0x80 >> k);
            ASSERT_EQ(pixel(2 * 9 + k, h + j), on ? 0x0E : 0x01) << j << "," << k;
        }
    EXPECT_EQ(pixel(2 * 9 + 8, h + 5), 0x01); // 41h: the ninth column is background
    for (int j = 0; j < h; ++j) EXPECT_EQ(pixel(3 * 9 + 8, j), pixel(3 * 9 + 7, j)) << j;
}

// The split screen in text: from the line after the line compare value the
// picture starts again at address 0, with the row scan counter at 0.
TEST_F(VgaTest, TextSplitScreenRestartsAtAddressZero) {
    poke(0xB8000, 0xDB); // a full block in white at address 0
    poke(0xB8001, 0x0F);
    poke(0xB8000 + 2 * 80 * 5, 0x20); // a blank on black where the picture starts
    poke(0xB8000 + 2 * 80 * 5 + 1, 0x00);
    const int h = (crtc(9) & 0x1F) + 1;
    out16(0x3D4, uint16_t((crtc(0x11) & 0x7F) << 8 | 0x11)); // registers 0-7 writable
    out16(0x3D4, uint16_t((80 * 5) & 0xFF) << 8 | 0x0D);     // start address: row 5
    out16(0x3D4, uint16_t((80 * 5) >> 8) << 8 | 0x0C);
    out16(0x3D4, uint16_t((2 * h - 1) << 8 | 0x18)); // split after two rows
    out16(0x3D4, uint16_t((crtc(0x07) & ~0x10) << 8 | 0x07));
    out16(0x3D4, uint16_t((crtc(0x09) & ~0x40) << 8 | 0x09));
    render();
    EXPECT_EQ(pixel(0, 0), 0x00);
    EXPECT_EQ(pixel(0, 2 * h - 1), 0x00);
    for (int j = 0; j < h; ++j) EXPECT_EQ(pixel(3, 2 * h + j), 0x0F) << j;
}

// The CGA-compatible modes: the program stores CGA bytes at B8000h (even rows
// in the first 8 KB, odd rows 2000h further) and the picture decodes them as
// the CGA would.
TEST_F(VgaTest, Mode04ShowsInterleavedTwoBitPixels) {
    int10(0x0004);
    EXPECT_EQ(vga().window, vga().odd_even_window);
    // Row 0 byte 0: pixels 3, 2, 1, 0; row 1 byte 1 (offset 2001h): 1, 1, 2, 2.
    poke(0xB8000, 0xE4);
    poke(0xB8000 + 0x2001, 0x5A);
    poke(0xB8000 + 80 * 50 + 79, 0x03); // row 100, last byte: pixel 319 only
    render();
    ASSERT_EQ(frame().width, 320);
    ASSERT_EQ(frame().height, 200);
    EXPECT_EQ(frame().format, 2);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(x, 0), 3 - x) << x;
    const uint8_t row1[4] = {1, 1, 2, 2};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(4 + x, 1), row1[x]) << x;
    EXPECT_EQ(pixel(0, 1), 0);
    EXPECT_EQ(pixel(319, 100), 3);
    EXPECT_EQ(pixel(318, 100), 0);
    // The BIOS palette: black, light cyan, light magenta, white.
    EXPECT_EQ(frame().lookup[0], 0x000000u);
    EXPECT_EQ(frame().lookup[1], 0x55FFFFu);
    EXPECT_EQ(frame().lookup[2], 0xFF55FFu);
    EXPECT_EQ(frame().lookup[3], 0xFFFFFFu);
}

TEST_F(VgaTest, Mode06ShowsInterleavedOneBitPixels) {
    int10(0x0006);
    EXPECT_EQ(vga().window, vga().planar_window);
    poke(0xB8000 + 80 * 3 + 2, 0x81);          // row 6, pixels 16 and 23
    poke(0xB8000 + 0x2000 + 80 * 99 + 79, 0x01); // row 199, pixel 639
    render();
    ASSERT_EQ(frame().width, 640);
    ASSERT_EQ(frame().height, 200);
    EXPECT_EQ(frame().format, 1);
    EXPECT_EQ(pixel(16, 6), 1);
    EXPECT_EQ(pixel(17, 6), 0);
    EXPECT_EQ(pixel(23, 6), 1);
    EXPECT_EQ(pixel(16, 7), 0);
    EXPECT_EQ(pixel(639, 199), 1);
    EXPECT_EQ(frame().lookup[0], 0x000000u);
    EXPECT_EQ(frame().lookup[1], 0xFFFFFFu);
}

// The start address moves the CGA-compatible picture by whole words.
TEST_F(VgaTest, Mode04StartAddressCountsWords) {
    int10(0x0004);
    poke(0xB8000 + 2 * 3, 0xC0); // word 3: the leftmost pixel of its first byte
    out16(0x3D4, 0x030D);
    render();
    EXPECT_EQ(pixel(0, 0), 3);
}

// Each mode's registers give the picture size and format the mode stands for.
TEST_F(VgaTest, ModeSetsGiveTheirPictureSizes) {
    struct mode_case_t {
        uint8_t mode;
        uint16_t width, height;
        uint8_t format;
    };
    const mode_case_t cases[] = {
        {0x01, 320, 350, 4}, {0x03, 640, 350, 4}, {0x04, 320, 200, 2}, {0x06, 640, 200, 1},
        {0x0D, 320, 200, 4}, {0x0E, 640, 200, 4}, {0x10, 640, 350, 4}, {0x11, 640, 480, 4},
        {0x12, 640, 480, 4}, {0x13, 320, 200, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        int10(c.mode);
        render();
        EXPECT_EQ(frame().width, c.width);
        EXPECT_EQ(frame().height, c.height);
        EXPECT_EQ(frame().format, c.format);
    }
}

// 16-colour modes of 350 and 480 lines take six-bit colour bytes (attribute
// 6 holds 14h: brown); the 200-line modes read bit 4 as intensity (14h is
// light red there).
TEST_F(VgaTest, DefaultPalettesByLineCount) {
    render();
    EXPECT_EQ(frame().lookup[6], 0xAA5500u);
    EXPECT_EQ(frame().lookup[8], 0x555555u);
    int10(0x0012);
    render();
    EXPECT_EQ(frame().lookup[6], 0xAA5500u);
    EXPECT_EQ(frame().lookup[14], 0xFFFF55u);
    int10(0x000D);
    render();
    EXPECT_EQ(frame().lookup[6], 0xAA5500u);
    EXPECT_EQ(frame().lookup[12], 0xFF5555u);
    EXPECT_EQ(frame().lookup[9], 0x5555FFu);
}

class VgaEgaTest : public VgaBase {
protected:
    void SetUp() override { build(video_ega); }
};

// The EGA keeps the CGA's 200-line timing in its 200-line modes: nothing is
// scanned twice.
TEST_F(VgaEgaTest, ModeSetsGiveTheirPictureSizes) {
    struct mode_case_t {
        uint8_t mode;
        uint16_t width, height;
        uint8_t format;
    };
    const mode_case_t cases[] = {{0x01, 320, 350, 4}, {0x03, 640, 350, 4}, {0x04, 320, 200, 2},
                                 {0x06, 640, 200, 1}, {0x0D, 320, 200, 4}, {0x0E, 640, 200, 4},
                                 {0x10, 640, 350, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        int10(c.mode);
        render();
        EXPECT_EQ(frame().width, c.width);
        EXPECT_EQ(frame().height, c.height);
        EXPECT_EQ(frame().format, c.format);
    }
    // Mode 04h on the EGA: the same interleaved bytes as on the CGA.
    int10(0x0004);
    cpu().write_linear8(0xB8000 + 0x2000, 0x1B); // row 1: pixels 0, 1, 2, 3
    render();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(x, 1), x);
}

TEST_F(VgaEgaTest, FlipFlopFixedPaletteAndSilentDac) {
    vga_t& ega = *machine->vga;
    EXPECT_EQ(ega.kind, vga_kind_ega);
    in8(0x3DA); // the next 3C0h write is an index
    out8(0x3C0, 0x01);
    out8(0x3C0, 0x3F);
    EXPECT_EQ(ega.attribute.get(1), 0x3F);
    in8(0x3DA);
    out8(0x3C0, 0x02);
    out8(0x3C0, 0x10);
    EXPECT_EQ(ega.attribute.get(2), 0x10);
    EXPECT_EQ(in8(0x3C9), 0xFF);
    // At 350 lines (negative vertical sync) the monitor takes six colour
    // bits, rgbRGB: 3Fh is white, 10h the secondary green.
    out8(0x3C2, 0xA7);
    render();
    EXPECT_EQ(frame().lookup[1], 0xFFFFFFu);
    EXPECT_EQ(frame().lookup[2], 0x005500u);
    // At 200 lines it reads bit 4 as intensity: 3Fh shows RGBI colour 0Fh,
    // 10h colour 08h.
    out8(0x3C2, 0x23);
    render();
    EXPECT_EQ(frame().lookup[1], 0xFFFFFFu);
    EXPECT_EQ(frame().lookup[2], 0x555555u);
    // Chain-4 is not an EGA memory mode.
    seq(4, 0x0E);
    EXPECT_EQ(ega.window, ega.planar_window);
}

} // namespace

// The video flags choose the adapter's kind: EGA wins over SVGA, plain VGA
// when neither is asked for.
TEST(VgaKind, VideoFlagsChooseTheKind) {
    struct kind_case_t {
        uint32_t flags;
        int32_t kind;
    };
    const kind_case_t cases[] = {{video_vga, vga_kind_vga},
                                 {video_ega, vga_kind_ega},
                                 {video_svga, vga_kind_svga},
                                 {video_svga | video_vga, vga_kind_svga},
                                 {video_ega | video_svga, vga_kind_ega}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        headless_host_t host(1'000'000);
        machine_config_t config;
        config.host = &host;
        config.osenv = osenv_t::bios;
        config.video_flags = c.flags;
        system_t machine(config);
        ASSERT_NE(machine.vga, nullptr);
        EXPECT_EQ(machine.vga->kind, c.kind);
    }
}
