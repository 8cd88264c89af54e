// The DMA controllers: the register file through the guest's ports, and a
// recording device pulling and pushing units through a channel.
#include <gtest/gtest.h>

#include "chipset_rig.h"

namespace {

using machine_test::chipset_rig_t;

// A device that records what the controller tells it.
struct recording_device_t : dma_device_t {
    std::vector<unsigned> unmasked;
    uint64_t transfer_end = ~uint64_t(0);
    void dma_unmasked(unsigned channel) override { unmasked.push_back(channel); }
    uint64_t dma_transfer_end(unsigned) override { return transfer_end; }
};

struct dma_rig_t : chipset_rig_t {
    dma_rig_t() : chipset_rig_t(osenv_t::dos, 1'000'000) {}
    dma_t& dma() { return *machine->dma; }
};

TEST(Dma, AddressAndCountBytesFollowTheFlipFlop) {
    dma_rig_t rig;
    rig.out8(0x0C, 0x55);
    rig.out8(0x02, 0x00);
    rig.out8(0x02, 0x40);
    EXPECT_EQ(rig.dma().channels[1].current_address, 0x4000);
    EXPECT_EQ(rig.dma().channels[1].base_address, 0x4000);
    rig.out8(0x0C, 0);
    EXPECT_EQ(rig.in8(0x02), 0x00);
    EXPECT_EQ(rig.in8(0x02), 0x40);
    // One flip-flop for every channel and both controllers.
    rig.out8(0x0C, 0);
    rig.out8(0x03, 0xFF); // channel 1 count, low byte
    rig.out8(0xC6, 0x12); // channel 5 count, high byte
    EXPECT_EQ(rig.dma().channels[1].current_count, 0x00FF);
    EXPECT_EQ(rig.dma().channels[5].current_count, 0x1200);
    EXPECT_EQ(rig.dma().channels[5].base_count, 0x1200);
    // A 16-bit write is two byte writes to the same register kind.
    rig.out8(0xD8, 0);
    rig.out16(0xC8, 0xBEEF); // C8h then C9h: both the channel 6 address
    EXPECT_EQ(rig.dma().channels[6].current_address, 0xBEEF);
    EXPECT_EQ(rig.dma().flip_flop, 0);
    EXPECT_EQ(rig.in16(0xC8), 0xBEEF);
}

TEST(Dma, MaskModeAndPageRegisters) {
    dma_rig_t rig;
    recording_device_t device;
    rig.dma().attach(1, &device);
    rig.out8(0x0A, 0x05);
    EXPECT_EQ(rig.dma().channels[1].mask, 1);
    EXPECT_TRUE(device.unmasked.empty());
    rig.out8(0x0A, 0x01);
    EXPECT_EQ(rig.dma().channels[1].mask, 0);
    rig.out8(0x0A, 0x01); // already enabled: no call
    EXPECT_EQ(device.unmasked, std::vector<unsigned>{1});
    rig.out8(0xD4, 0x06); // channel 6
    EXPECT_EQ(rig.dma().channels[6].mask, 1);
    EXPECT_EQ(rig.dma().channels[2].mask, 0);
    rig.out8(0x0B, 0x59);
    EXPECT_EQ(rig.dma().channels[1].mode, 0x59);
    rig.out8(0xD6, 0x49);
    EXPECT_EQ(rig.dma().channels[5].mode, 0x49);
    rig.out8(0x83, 0x12);
    EXPECT_EQ(rig.dma().channels[1].page, 0x02);
    rig.out8(0x8B, 0xF4);
    EXPECT_EQ(rig.dma().channels[5].page, 0x04);
    // Page and control ports read all ones; status and master clear do nothing.
    EXPECT_EQ(rig.in8(0x83), 0xFF);
    EXPECT_EQ(rig.in8(0x08), 0xFF);
    EXPECT_EQ(rig.in16(0xD0), 0xFFFF);
    EXPECT_EQ(rig.in32(0x0A), 0xFFFFFFFFu);
    rig.out8(0x0D, 0);
    rig.out8(0x0F, 0x0F);
    EXPECT_EQ(rig.dma().channels[1].mode, 0x59);
    EXPECT_EQ(rig.dma().channels[1].mask, 0);
}

TEST(Dma, CountReadsWithoutADeviceAreZeroAndKeepTheFlipFlop) {
    dma_rig_t rig;
    rig.program(3, 0, 0, 999, 0x48);
    rig.out8(0x0C, 0);
    EXPECT_EQ(rig.in8(0x07), 0);
    EXPECT_EQ(rig.dma().flip_flop, 0);
}

TEST(Dma, CountReadAddsTheUnitsTheDeviceStillPlays) {
    dma_rig_t rig;
    recording_device_t device;
    rig.dma().attach(1, &device);
    rig.program(1, 0, 0x1000, 1999, 0x48);
    dma_t::channel_t& c = rig.dma().channels[1];
    c.ticks_per_unit = 20;
    // The device took a block of 1000 units that started 250 units ago.
    c.current_count = 999;
    device.transfer_end = rig.host->now() + 750 * 20;
    rig.out8(0x0C, 0);
    const uint16_t v = uint16_t(rig.in8(0x03) | rig.in8(0x03) << 8);
    EXPECT_EQ(v, 999 + 750);
    // Nothing in flight and the count untouched: 0.
    device.transfer_end = ~uint64_t(0);
    c.current_count = c.base_count;
    EXPECT_EQ(uint16_t(rig.in8(0x03) | rig.in8(0x03) << 8), 0);
}

TEST(Dma, PlaybackPullsBytesWithAutoInitialise) {
    dma_rig_t rig;
    i386::i386_t& cpu = rig.cpu();
    // Eight bytes at 2:FFFC (the address wraps inside the page, as on the chip).
    const uint8_t ramp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    cpu.write_linear(0x2FFFC, ramp, 4);
    cpu.write_linear(0x20000, ramp + 4, 4);
    rig.program(1, 2, 0xFFFC, 7, 0x58); // read transfer, auto-initialise
    uint8_t got[12] = {};
    dma_t::transfer_t t = rig.dma().transfer(1, got, 5);
    EXPECT_EQ(t.units, 5u);
    EXPECT_FALSE(t.terminal_count);
    EXPECT_EQ(rig.dma().units_left(1), 3u);
    t = rig.dma().transfer(1, got + 5, 7);
    EXPECT_EQ(t.units, 3u); // stops at terminal count
    EXPECT_TRUE(t.terminal_count);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), std::vector<uint8_t>(ramp, ramp + 8));
    // Reloaded from the base registers, still enabled.
    EXPECT_EQ(rig.dma().channels[1].current_address, 0xFFFC);
    EXPECT_EQ(rig.dma().channels[1].current_count, 7);
    EXPECT_EQ(rig.dma().channels[1].mask, 0);
    t = rig.dma().transfer(1, got, 2);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
}

TEST(Dma, SingleCycleRecordingMasksTheChannelAtTerminalCount) {
    dma_rig_t rig;
    rig.program(1, 3, 0x0100, 3, 0x44); // write to memory, single cycle
    const uint8_t samples[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const dma_t::transfer_t t = rig.dma().transfer(1, const_cast<uint8_t*>(samples), 6);
    EXPECT_EQ(t.units, 4u);
    EXPECT_TRUE(t.terminal_count);
    EXPECT_EQ(rig.dma().channels[1].mask, 1);
    EXPECT_EQ(rig.dma().channels[1].current_count, 0);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(rig.cpu().read_linear8(0x30100 + i), 0xA0 + i);
    EXPECT_EQ(rig.cpu().read_linear8(0x30104), 0);
    // Masked: nothing moves.
    EXPECT_EQ(rig.dma().transfer(1, const_cast<uint8_t*>(samples), 6).units, 0u);
}

TEST(Dma, SixteenBitChannelsMoveWordsInTheirPage) {
    dma_rig_t rig;
    // Page 5 on a 16-bit channel: bit 0 is ignored and the word address
    // doubled, 4:0000 + 2 x 8000h.
    rig.program(5, 5, 0x8000, 1, 0x48);
    EXPECT_EQ(rig.dma().guest_address(5), 0x50000u);
    const uint8_t words[4] = {0x11, 0x22, 0x33, 0x44};
    rig.cpu().write_linear(0x50000, words, 4);
    uint8_t got[4] = {};
    const dma_t::transfer_t t = rig.dma().transfer(5, got, 2);
    EXPECT_EQ(t.units, 2u);
    EXPECT_TRUE(t.terminal_count);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(words, words + 4));
}

TEST(Dma, OnlyPcMachinesHaveIt) {
    EXPECT_EQ(chipset_rig_t(osenv_t::win32).m().dma, nullptr);
    EXPECT_EQ(chipset_rig_t(osenv_t::fmtowns).m().dma, nullptr);
    EXPECT_NE(chipset_rig_t(osenv_t::bios).m().dma, nullptr);
}

} // namespace
