// The Tandy's gate array and registers: what the BIOS mode set programs, the
// palette mask, which writes mark the frame dirty, the shared index and
// status port, and where the banks of the 16-colour modes lie.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/video/golden.h"
#include "video/tandy.h"

namespace {

class TandyTest : public video_test::video_machine_test {
protected:
    void SetUp() override {
        build(video_cga, true, [](machine_config_t& config) { config.tandy = true; });
    }
    tandy_t& tandy() { return *machine->tandy; }
    void gate_array(uint8_t index, uint8_t value) {
        out8(0x3DA, index);
        out8(0x3DE, value);
    }
    uint32_t shown(int x, int y) { return frame().lookup[pixel(x, y)]; }
};

TEST_F(TandyTest, ModeSetProgramsTheGateArray) {
    struct mode_case_t {
        uint8_t mode, mode_control, colour_select, mode2, r1;
        uint16_t width;
        uint8_t format;
    };
    const mode_case_t cases[] = {{0x03, 0x29, 0x30, 0x00, 0x50, 640, 4}, {0x04, 0x2A, 0x30, 0x00, 0x28, 320, 2},
                                 {0x06, 0x1E, 0x3F, 0x00, 0x28, 640, 1}, {0x08, 0x2A, 0x30, 0x14, 0x28, 160, 4},
                                 {0x09, 0x2B, 0x30, 0x14, 0x50, 320, 4}, {0x0A, 0x3B, 0x00, 0x0C, 0x50, 640, 2},
                                 {0x0B, 0x2C, 0x30, 0x00, 0x28, 320, 4}}; // 0Bh falls back to 00h
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        int10(c.mode);
        EXPECT_EQ(tandy().mode_control, c.mode_control);
        EXPECT_EQ(tandy().colour_select, c.colour_select);
        EXPECT_EQ(bda8(0x65), c.mode_control);
        EXPECT_EQ(bda8(0x66), c.colour_select);
        EXPECT_EQ(tandy().gate_array.get(0x03), c.mode2);
        EXPECT_EQ(tandy().gate_array.get(0x01), 0x0F);
        EXPECT_EQ(tandy().crtc.get(1), c.r1);
        render();
        EXPECT_EQ(frame().width, c.width);
        EXPECT_EQ(frame().height, 200);
        EXPECT_EQ(frame().format, c.format);
    }
    EXPECT_EQ(tandy().gate_array.get(0x11), 0x01); // 0Ah's palette gone again
}

TEST_F(TandyTest, SixteenColourBanksAndThePaletteMask) {
    int10(0x09);
    cpu().write_linear8(0xB8000, 0x1F);
    cpu().write_linear8(0xBA000, 0x2E);
    render();
    EXPECT_EQ(pixel(0, 0), 0x1);
    EXPECT_EQ(pixel(1, 0), 0xF);
    EXPECT_EQ(pixel(0, 1), 0x2);
    EXPECT_EQ(pixel(1, 1), 0xE);
    EXPECT_EQ(shown(1, 0), 0xFFFFFFu);
    // The mask makes value 0Fh light grey.
    gate_array(0x01, 0x07);
    render();
    EXPECT_EQ(shown(1, 0), 0xAAAAAAu);
    // No page register: 3DFh answers nothing; the last 8 KB are line 3.
    cpu().write_linear8(0xBE000, 0x40);
    render();
    EXPECT_EQ(pixel(0, 3), 0x4);
}

TEST_F(TandyTest, GateArrayWritesMarkTheFrameButModeWritesDoNot) {
    int10(0x0A);
    render();
    render();
    out8(0x3D8, 0x3B);
    out8(0x3D9, 0x00);
    EXPECT_FALSE(frame().dirty.load());
    gate_array(0x03, 0x0C); // the value it holds
    EXPECT_FALSE(frame().dirty.load());
    gate_array(0x03, 0x14);
    EXPECT_TRUE(frame().dirty.load());
    // A 16-bit write to 3DAh sets the index from its high byte.
    out16(0x3DA, 0x1203);
    out8(0x3DE, 0x09);
    EXPECT_EQ(tandy().gate_array.get(0x12), 0x09);
    // 16-bit writes to 3D8h keep the high byte.
    out16(0x3D8, 0x2B11);
    EXPECT_EQ(tandy().mode_control, 0x2B);
}

TEST_F(TandyTest, StatusReadsAndSilentMonochromePorts) {
    const uint8_t status = in8(0x3DA);
    EXPECT_TRUE(status == 0x00 || status == 0x09);
    EXPECT_EQ(in8(0x3B5), 0xFF);
    // Reading 3DAh leaves the gate array index alone.
    out8(0x3DA, 0x05);
    (void)in8(0x3DA);
    out8(0x3DE, 0x77);
    EXPECT_EQ(tandy().gate_array.get(0x05), 0x77);
}

} // namespace
