// The Sound Blaster's FM part: second-bank registers fold into the first bank
// while the OPL3 mode bit is clear.
#include <gtest/gtest.h>

#include "audio/sblaster.h"
#include "audio_fixture.h"

namespace {

class SbGenerator : public audio_test::audio_fixture {
protected:
    sblaster_generator_t generator{mixer};
    uint8_t reg(uint16_t r) { return generator.chip.engine.registers.byte(r); }
    void write(uint16_t r, uint8_t data) {
        std::vector<uint8_t> none;
        // Bit 16 marks the second bank, bits 8 to 15 hold the register's low byte, and the low
        // byte is the data. For example, 1B0h with 2Ah becomes 1B02Ah.
        generator.apply_event(uint64_t(r & 0x100 ? 0x10000 : 0) | uint64_t(r & 0xFF) << 8 | data, none);
    }
};

TEST_F(SbGenerator, SecondBankFoldsIntoTheFirstWithoutOpl3Mode) {
    write(0x105, 0x00);
    write(0x1B0, 0x2A);
    EXPECT_EQ(reg(0xB0), 0x2A);
    EXPECT_EQ(reg(0x1B0), 0x00);
    // Register 105h itself is not folded while the mode bit is clear; its read-back of 01h shows
    // this.
    write(0x105, 0x01);
    write(0x1B0, 0x15);
    EXPECT_EQ(reg(0x1B0), 0x15);
    // Once OPL3 mode is on, the second-bank write leaves the folded first-bank value as it was.
    EXPECT_EQ(reg(0xB0), 0x2A);
    EXPECT_EQ(reg(0x105), 0x01);
}

TEST(SbDsp, CommandLengths) {
    const struct {
        uint8_t command, length;
    } cases[] = {{0x14, 3}, {0x1C, 1}, {0x40, 2}, {0x41, 3}, {0x48, 3}, {0xB0, 4}, {0xB6, 4}, {0xCE, 4},
                 {0xB1, 0}, {0xC7, 0}, {0xCF, 0}, {0xD0, 1}, {0xE2, 2}, {0x05, 0}, {0xFF, 0}, {0x00, 0}};
    // The lengths include the command byte itself: 41h with its two rate bytes counts 3, as the
    // DSP playback test sends it.
    for (const auto& c : cases)
        EXPECT_EQ(sblaster_command_length(c.command), c.length) << std::hex << int(c.command);
}

TEST_F(SbGenerator, Name) {
    EXPECT_EQ(generator.name, "SB16");
}

} // namespace
