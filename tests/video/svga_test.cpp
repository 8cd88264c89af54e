// The SVGA kind of the VGA adapter: the S3 identification registers and
// their locks, the extended sequencer registers, the banked window over 4 MB
// and the pictures of 4, 8, 15, 16 and 24 bits per pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "tests/video/machine_fixture.h"

namespace {

class SvgaTest : public video_test::video_machine_test {
protected:
    void SetUp() override {
        build(video_vga, false);
        machine->vga.reset();
        machine->vga =
            std::make_unique<vga_t>(*machine->video_services, *machine->video_output, vga_kind_svga);
        machine->install_io_handlers();
    }
    vga_t& vga() { return *machine->vga; }
    void crtc_write(uint8_t index, uint8_t v) { out16(0x3D4, uint16_t(v << 8 | index)); }
    void seq(uint8_t index, uint8_t v) { out16(0x3C4, uint16_t(v << 8 | index)); }
    uint8_t seq_read(uint8_t index) {
        out8(0x3C4, index);
        return in8(0x3C5);
    }
    void poke(uint32_t address, uint8_t v) { cpu().write_linear8(address, v); }
    uint8_t peek(uint32_t address) { return cpu().read_linear8(address); }
    uint8_t vram_byte(uint32_t b) { return uint8_t(vga().vram[b / 4] >> (8 * (b % 4))); }
    // Byte b of video memory as the SVGA sees it: byte b mod 4 of word b / 4.
    void set_byte(uint32_t b, uint8_t v) {
        uint32_t& word = vga().vram[b / 4];
        word = (word & ~(0xFFu << (8 * (b % 4)))) | uint32_t(v) << (8 * (b % 4));
    }
    void unlock() {
        crtc_write(0x38, 0x48);
        crtc_write(0x39, 0xA5);
    }
};

TEST_F(SvgaTest, BuildsWithFourMegabytesAndStartsInMode03) {
    EXPECT_EQ(vga().kind, vga_kind_svga);
    EXPECT_EQ(vga().vram.size(), 0x100000u);
    EXPECT_EQ(vga().bios.kind, video_kind_svga);
    EXPECT_EQ(vga().window, vga().odd_even_window);
    EXPECT_EQ(bda8(0x49), 0x03);
    EXPECT_EQ(bda8(0x89), 0x01);
}

TEST_F(SvgaTest, IdentificationRegistersAndTheirLocks) {
    EXPECT_EQ(crtc(0x2D), 0x88);
    EXPECT_EQ(crtc(0x2E), 0x11);
    EXPECT_EQ(crtc(0x2F), 0x41);
    EXPECT_EQ(crtc(0x30), 0xE1);
    EXPECT_EQ(crtc(0x36), 0x1E);
    EXPECT_EQ(crtc(0x40), 0x30);
    EXPECT_EQ(crtc(0x70), 0xFF); // past the 112 registers
    // Locked: only 38h takes writes.
    crtc_write(0x39, 0xA0);
    crtc_write(0x40, 0x31);
    crtc_write(0x2D, 0x00);
    EXPECT_EQ(crtc(0x39), 0x00);
    EXPECT_EQ(crtc(0x40), 0x30);
    crtc_write(0x38, 0x48);
    crtc_write(0x39, 0xA0);
    EXPECT_EQ(crtc(0x39), 0xA0);
    crtc_write(0x40, 0x31);
    EXPECT_EQ(crtc(0x40), 0x31);
    crtc_write(0x36, 0xFF); // needs A5h in 39h
    EXPECT_EQ(crtc(0x36), 0x1E);
    crtc_write(0x39, 0xA5);
    crtc_write(0x36, 0xFF); // bits 2-7 only
    EXPECT_EQ(crtc(0x36), 0xFE);
    crtc_write(0x37, 0x5A);
    EXPECT_EQ(crtc(0x37), 0x5A);
    crtc_write(0x2D, 0x00); // identification stays
    EXPECT_EQ(crtc(0x2D), 0x88);
    // 38h = 00h locks everything again.
    crtc_write(0x38, 0x00);
    crtc_write(0x39, 0x00);
    crtc_write(0x40, 0x32);
    crtc_write(0x37, 0x00);
    EXPECT_EQ(crtc(0x39), 0xA5);
    EXPECT_EQ(crtc(0x40), 0x31);
    EXPECT_EQ(crtc(0x37), 0x5A);
}

TEST_F(SvgaTest, ReadOnlyViewsOfTheLatchAndTheAttributeIndex) {
    in8(0x3DA);
    out8(0x3C0, 0x11);
    EXPECT_EQ(crtc(0x24), 0x91);
    EXPECT_EQ(crtc(0x26), 0x91);
    crtc_write(0x24, 0x00); // read-only
    EXPECT_EQ(crtc(0x24), 0x91);
    // A planar read loads the latch; 22h shows the byte of the read map.
    int10(0x0012);
    vga().vram[7] = 0x44332211;
    (void)peek(0xA0007);
    out16(0x3CE, 0x0204);
    EXPECT_EQ(crtc(0x22), 0x33);
}

TEST_F(SvgaTest, ExtendedSequencerRegistersUnlockWithSix) {
    seq(0x10, 0x55);
    EXPECT_EQ(seq_read(0x10), 0x00);
    seq(0x08, 0x06);
    seq(0x10, 0x55);
    seq(0x1C, 0x12);
    EXPECT_EQ(seq_read(0x10), 0x55);
    EXPECT_EQ(seq_read(0x1C), 0x12);
    EXPECT_EQ(seq_read(0x1D), 0xFF); // past the 29 registers
    seq(0x08, 0x16); // low nibble 6 still unlocks
    seq(0x10, 0x56);
    EXPECT_EQ(seq_read(0x10), 0x56);
    seq(0x08, 0x00);
    seq(0x10, 0x57);
    EXPECT_EQ(seq_read(0x10), 0x56);
}

TEST_F(SvgaTest, ExtendedCrtcBitsWidenTheDerivedValues) {
    unlock();
    crtc_write(0x0C, 0x12);
    crtc_write(0x0D, 0x34);
    crtc_write(0x69, 0xC5); // bits 0-5 only: 05h
    EXPECT_EQ(vga().crtc.start_address(), 0x051234u);
    crtc_write(0x11, 0x00);
    crtc_write(0x12, 0x10);
    crtc_write(0x07, 0x42); // bits 8 and 9
    crtc_write(0x5E, 0x02); // bit 10
    EXPECT_EQ(vga().crtc.display_lines(), 0x711u);
    crtc_write(0x13, 0x80);
    crtc_write(0x43, 0x04);
    crtc_write(0x51, 0x00);
    EXPECT_EQ(vga().crtc.row_offset(), 0x180u);
    crtc_write(0x51, 0x20); // bits 4-5 win over 43h
    EXPECT_EQ(vga().crtc.row_offset(), 0x280u);
    crtc_write(0x01, 0x4F);
    crtc_write(0x5D, 0x02);
    EXPECT_EQ(vga().crtc.columns(), 0x150u);
}

TEST_F(SvgaTest, BankedWindowOverFourMegabytes) {
    vga().vram.back() = 0x01020304;
    vga().set_svga_mode(640, 480, 8, true);
    EXPECT_EQ(vga().window, vga().svga_window);
    EXPECT_EQ(vga().vram.back(), 0u);
    EXPECT_EQ(vga().scanline_length, 640u);
    poke(0xA0005, 0x12);
    EXPECT_EQ(vram_byte(5), 0x12);
    vga().bank_base[0] = 0x10000;
    vga().bank_base[1] = 0x30000;
    poke(0xA0000, 0x34);
    poke(0xB0010, 0x56);
    EXPECT_EQ(vram_byte(0x10000), 0x34);
    EXPECT_EQ(vram_byte(0x30010), 0x56);
    EXPECT_EQ(peek(0xB0010), 0x56);
    cpu().write_linear32(0xAFFFE, 0xAABBCCDD); // runs into bank 1
    EXPECT_EQ(vram_byte(0x1FFFE), 0xDD);
    EXPECT_EQ(vram_byte(0x1FFFF), 0xCC);
    EXPECT_EQ(vram_byte(0x30000), 0xBB);
    EXPECT_EQ(vram_byte(0x30001), 0xAA);
    // The byte address wraps at 4 MB.
    vga().bank_base[0] = 0x3FFFF0;
    poke(0xA0020, 0x78);
    EXPECT_EQ(vram_byte(0x10), 0x78);
    // A memory mode write leaves the banked window; leaving the SVGA mode
    // returns to the handler of the memory mode.
    out16(0x3C4, 0x0604);
    EXPECT_EQ(vga().window, vga().planar_window);
    vga().set_svga_mode(800, 600, 8, false);
    EXPECT_EQ(vga().window, vga().svga_window);
    EXPECT_EQ(vga().bank_base[0], 0u);
    vga().set_svga_mode(0, 0, 0, false);
    EXPECT_EQ(vga().window, vga().planar_window);
    // A standard mode set ends an SVGA mode.
    vga().set_svga_mode(640, 480, 8, false);
    int10(0x0013);
    EXPECT_EQ(vga().svga_width, 0);
    EXPECT_EQ(vga().window, vga().chain4_window);
}

TEST_F(SvgaTest, PicturesByBitsPerPixel) {
    // 8 bits: row y at start + y x scan line length.
    vga().set_svga_mode(640, 480, 8, true);
    vga().scanline_length = 1024;
    set_byte(1024 * 2 + 3, 0x28);
    out8(0x3C8, 0x28);
    for (uint8_t v : {0x3F, 0x00, 0x20}) out8(0x3C9, v);
    render();
    ASSERT_EQ(frame().width, 640);
    ASSERT_EQ(frame().height, 480);
    EXPECT_EQ(frame().format, 8);
    EXPECT_EQ(pixel(3, 2), 0x28);
    EXPECT_EQ(frame().lookup[0x28], 0xFF0082u);
    // The extended start address bits move the picture by 64 KB steps.
    unlock();
    crtc_write(0x69, 0x01);
    set_byte(0x10000, 0x09);
    render();
    EXPECT_EQ(pixel(0, 0), 0x09);
    crtc_write(0x69, 0x00);

    // 4 bits: two pixels a byte, high nibble first; rows of L / 2 bytes.
    vga().set_svga_mode(800, 600, 4, true);
    set_byte(400 * 5 + 1, 0xAB);
    render();
    EXPECT_EQ(frame().format, 4);
    EXPECT_EQ(pixel(2, 5), 0x0A);
    EXPECT_EQ(pixel(3, 5), 0x0B);

    // 16 bits: 5:6:5 pure red shows as x:5:5:5 pure red.
    vga().set_svga_mode(320, 200, 16, true);
    set_byte(2 * 320 * 1 + 2 * 4, 0x00);
    set_byte(2 * 320 * 1 + 2 * 4 + 1, 0xF8);
    set_byte(2 * 5, 0x1F); // pure blue stays
    render();
    EXPECT_EQ(frame().format, 15);
    EXPECT_EQ(load_pixel<uint16_t>(frame().row_bytes(1), 4), 0x7C00);
    EXPECT_EQ(load_pixel<uint16_t>(frame().row_bytes(0), 5), 0x001F);

    // 15 bits: copied unchanged.
    vga().set_svga_mode(320, 200, 15, true);
    set_byte(0, 0x34);
    set_byte(1, 0x92);
    render();
    EXPECT_EQ(frame().format, 15);
    EXPECT_EQ(load_pixel<uint16_t>(frame().row_bytes(0), 0), 0x9234);

    // 24 bits: three bytes, red first.
    vga().set_svga_mode(640, 480, 24, true);
    for (uint32_t i = 0; i < 3; ++i) set_byte(3 * 640 * 2 + 3 * 7 + i, uint8_t(0x11 * (i + 1)));
    render();
    EXPECT_EQ(frame().format, 32);
    EXPECT_EQ(load_pixel<uint32_t>(frame().row_bytes(2), 7), 0x00112233u);

    // Another depth draws nothing.
    vga().set_svga_mode(320, 200, 12, false);
    std::lock_guard lock(frame().mutex);
    EXPECT_FALSE(vga().render(frame()));
}

} // namespace
