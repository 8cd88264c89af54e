// The Sound Blaster 16 in a machine: the DSP through its ports, DMA playback
// through the DMA controller and the card's timer, interrupt line 7, and what
// reaches the PCM generator. One host tick is a microsecond, so durations are
// plain arithmetic: a 22,050 Hz byte takes 1,000,000 / 22,050 = 45 ticks.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "audio/mixer.h"
#include "chipset_rig.h"
#include "dos_rig.h"
#include "machine/sound_blaster.h"

namespace {

using machine_test::chipset_rig_t;

constexpr uint8_t single_read = 0x48; // DMA mode: single, memory to device
constexpr uint8_t auto_read = 0x58;   // the same, auto-initialise
constexpr uint8_t single_write = 0x44;

struct sb_rig_t : chipset_rig_t {
    sb_rig_t() : chipset_rig_t(osenv_t::bios, 1'000'000, audio_speaker | audio_sb16) {
        // Line 7 unmasked, so its requests show in the request register.
        out8(0x21, uint8_t(in8(0x21) & ~0x80));
    }
    sblaster_t& sb() { return machine->sound_blaster->card; }
    const timer_entry_t& timer() { return machine->timers.entry(machine->sound_blaster->timer); }

    void dsp(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            out8(0x22C, b);
    }
    void reset_dsp() {
        out8(0x226, 1);
        out8(0x226, 0);
    }
    bool irq7_requested() { return pic().chips[pic_t::master].irr & 0x80; }

    // The sizes of the blocks the PCM generator has received since the last
    // call, in units of the transfer (bytes, or words for 16-bit).
    std::vector<uint32_t> received(uint32_t unit = 1) {
        digital_generator_t& pcm = sb().generator.pcm;
        pcm.drain(audio_generator_t::no_event);
        std::vector<uint32_t> sizes;
        const auto& blocks = pcm.queued_blocks();
        for (size_t i = seen; i < blocks.size(); ++i)
            sizes.push_back(uint32_t(blocks[i].data.size() / unit));
        seen = blocks.size();
        return sizes;
    }
    // Moves the clock to the card's timer and fires it.
    void fire() {
        ASSERT_NE(timer().expiry, timers_t::disarmed);
        host->set_now(timer().expiry);
        machine->run_due_timers();
    }

    size_t seen = 0;
};

TEST(SoundBlaster, ResetAnswersAAh) {
    sb_rig_t rig;
    EXPECT_EQ(rig.in8(0x22E), 0x00);
    rig.reset_dsp();
    EXPECT_EQ(rig.in8(0x22E), 0x80);
    EXPECT_EQ(rig.in8(0x22A), 0xAA);
    EXPECT_EQ(rig.in8(0x22A), 0x00);
    EXPECT_EQ(rig.in8(0x22E), 0x00);
    // Only a falling reset bit resets.
    rig.out8(0x226, 0);
    EXPECT_EQ(rig.in8(0x22E), 0x00);
}

TEST(SoundBlaster, VersionTestRegisterAndInvert) {
    sb_rig_t rig;
    rig.dsp({0xE1});
    EXPECT_EQ(rig.in8(0x22A), 0x04);
    EXPECT_EQ(rig.in8(0x22A), 0x05);
    rig.dsp({0xE1});
    // A 16-bit read is two reads of the same port, the first in the low byte.
    EXPECT_EQ(rig.in16(0x22A), 0x0504);
    rig.dsp({0xE0, 0x3C});
    EXPECT_EQ(rig.in8(0x22A), 0xC3);
    rig.dsp({0xE4, 0x5A, 0xE8});
    EXPECT_EQ(rig.in8(0x22A), 0x5A);
}

TEST(SoundBlaster, IdentificationBytesGoToMemoryByDma) {
    sb_rig_t rig;
    rig.program(1, 0, 0x0500, 1, single_write);
    rig.cpu().write_linear16(0x500, 0);
    // (96h XOR 00h) + AAh = 140h -> 40h; then (A5h XOR 12h) + 40h = F7h.
    rig.dsp({0xE2, 0x00});
    rig.dsp({0xE2, 0x12});
    EXPECT_EQ(rig.cpu().read_linear8(0x500), 0x40);
    EXPECT_EQ(rig.cpu().read_linear8(0x501), 0xF7);
    EXPECT_EQ(rig.in8(0x22C), 0x00);
    EXPECT_TRUE(rig.m().dma->channels[1].mask);
}

TEST(SoundBlaster, IdentificationWaitsForTheChannel) {
    sb_rig_t rig;
    rig.out8(0x0A, 0x05); // channel 1 masked
    rig.dsp({0xE2, 0x00});
    EXPECT_EQ(rig.in8(0x22C), 0x80); // the byte waits
    rig.program(1, 0, 0x0600, 0, single_write);
    EXPECT_EQ(rig.cpu().read_linear8(0x600), 0x40);
    EXPECT_EQ(rig.in8(0x22C), 0x00);
}

TEST(SoundBlaster, SampleRates) {
    sb_rig_t rig;
    EXPECT_EQ(rig.sb().sample_rate, 22050u);
    rig.dsp({0x40, 0xA6}); // 1,000,000 / (256 - 166)
    EXPECT_EQ(rig.sb().sample_rate, 11111u);
    rig.dsp({0x41, 0xAC, 0x44});
    EXPECT_EQ(rig.sb().sample_rate, 44100u);
    rig.dsp({0x42, 0x1F, 0x40});
    EXPECT_EQ(rig.sb().sample_rate, 8000u);
}

TEST(SoundBlaster, RateZeroIsRefusedAndPlaybackStillRuns) {
    sb_rig_t rig;
    rig.dsp({0x41, 0x2B, 0x11}); // 11,025 Hz
    rig.dsp({0x41, 0x00, 0x00});
    EXPECT_EQ(rig.sb().sample_rate, 11025u);
    EXPECT_NE(rig.host->output().find("rate 0"), std::string::npos);
    rig.program(1, 0, 0x1000, 99, single_read);
    rig.dsp({0x14, 99, 0});
    // 100 bytes: chunk 25, a timer every 25 x 1,000,000 / 11,025 ticks.
    EXPECT_EQ(rig.timer().period, 2267u);
    EXPECT_TRUE(rig.fatal().empty());
}

TEST(SoundBlaster, ByteThatIsNoCommandWaitsForAResetAndTheQueueIsBounded) {
    sb_rig_t rig;
    rig.dsp({0x05, 0xE1}); // 05h has no length: nothing behind it runs
    EXPECT_EQ(rig.in8(0x22E), 0x00);
    for (int i = 0; i < 100; ++i)
        rig.dsp({0xE1});
    EXPECT_LE(rig.sb().command_queue.size(), sblaster_t::command_queue_limit);
    rig.reset_dsp();
    EXPECT_TRUE(rig.sb().command_queue.empty());
    EXPECT_EQ(rig.in8(0x22A), 0xAA);
    rig.dsp({0xE1});
    EXPECT_EQ(rig.in8(0x22A), 0x04);
    EXPECT_EQ(rig.in8(0x22A), 0x05);
}

// A command the DSP does not build is logged once and ignored; the commands
// behind it run.
TEST(SoundBlaster, UnknownCommandIsLoggedOnceAndIgnored) {
    sb_rig_t rig;
    rig.dsp({0x80, 0x10, 0x00, 0x80, 0x10, 0x00, 0xE1});
    EXPECT_TRUE(rig.fatal().empty());
    const std::string out = rig.host->output();
    const size_t first = out.find("DSP command 80h is not built");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("DSP command 80h", first + 1), std::string::npos) << out;
    EXPECT_EQ(rig.in8(0x22A), 0x04);
    EXPECT_EQ(rig.in8(0x22A), 0x05);
}

// The DSP's read FIFO holds 16 bytes and keeps the newest: 20 million E1h
// commands do not grow host memory. E2h bytes waiting for DMA are bounded too.
TEST(SoundBlaster, ReplyQueuesKeepTheNewest16Bytes) {
    sb_rig_t rig;
    rig.dsp({0xE4, 0x11, 0xE1});
    for (int i = 0; i < 100; ++i)
        rig.dsp({0xE1});
    rig.dsp({0xE8});
    EXPECT_EQ(rig.sb().read_queue.size(), sblaster_t::reply_queue_limit);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(rig.in8(0x22A), i % 2 ? 0x04 : 0x05) << i;
    EXPECT_EQ(rig.in8(0x22A), 0x11);
    EXPECT_EQ(rig.in8(0x22E), 0x00);

    rig.out8(0x0A, 0x05); // channel 1 masked: the E2h bytes wait
    for (int i = 0; i < 100; ++i)
        rig.dsp({0xE2, 0x00});
    EXPECT_EQ(rig.sb().dma_out_queue.size(), sblaster_t::reply_queue_limit);
}

// D5h pauses a 16-bit transfer and D6h continues it.
TEST(SoundBlaster, PauseAndContinue16BitOutput) {
    sb_rig_t rig;
    rig.program(5, 2, 0x0000, 799, auto_read);
    rig.dsp({0xB6, 0x10, 0x8F, 0x01}); // signed mono, 400 words, auto-initialise
    EXPECT_EQ(rig.received(2), std::vector<uint32_t>{100});
    rig.fire();
    EXPECT_EQ(rig.received(2), std::vector<uint32_t>{100});
    rig.dsp({0xD5});
    rig.fire();
    EXPECT_TRUE(rig.received(2).empty());
    EXPECT_EQ(rig.timer().expiry, timers_t::disarmed);
    rig.dsp({0xD6});
    EXPECT_EQ(rig.received(2), std::vector<uint32_t>{100});
    EXPECT_NE(rig.timer().expiry, timers_t::disarmed);
    EXPECT_TRUE(rig.fatal().empty());
}

// Input records silence of the requested format by DMA into memory, paced by
// the sample rate, and interrupts at the end of the block as output does.
// Direct input (20h) reads the 8-bit silence 80h.
TEST(SoundBlaster, InputCommandsRecordSilenceThroughDma) {
    struct case_t {
        const char* name;
        std::vector<uint8_t> command;
        unsigned channel;
        uint16_t units;
        uint8_t low, high; // the silence: low byte, high byte of 16-bit units
        uint64_t period;   // 8 kHz: chunk units x 125 ticks (stereo: half)
        uint8_t status;    // mixer 82h
    };
    const case_t cases[] = {
        {"24h", {0x24, 0x63, 0x00}, 1, 100, 0x80, 0, 25 * 125, 0x01},
        {"2Ch", {0x48, 0x63, 0x00, 0x2C}, 1, 100, 0x80, 0, 25 * 125, 0x01},
        {"99h", {0x48, 0x63, 0x00, 0x99}, 1, 100, 0x80, 0, 25 * 125, 0x01},
        {"98h", {0x48, 0x63, 0x00, 0x98}, 1, 100, 0x80, 0, 25 * 125, 0x01},
        {"C8h unsigned", {0xC8, 0x00, 0x63, 0x00}, 1, 100, 0x80, 0, 25 * 125, 0x01},
        {"CEh signed stereo", {0xCE, 0x30, 0x63, 0x00}, 1, 100, 0x00, 0, 25 * 125 / 2, 0x01},
        {"B8h signed", {0xB8, 0x10, 0x63, 0x00}, 5, 100, 0x00, 0x00, 25 * 125, 0x02},
        {"BCh unsigned", {0xBC, 0x00, 0x63, 0x00}, 5, 100, 0x00, 0x80, 25 * 125, 0x02},
    };
    for (const case_t& k : cases) {
        sb_rig_t rig;
        const uint32_t base = k.channel >= 4 ? 0x20000 : 0x1000;
        rig.cpu().fill_linear(base, 0x55, 0x400);
        rig.program(k.channel, k.channel >= 4 ? 2 : 0, 0x1000 & (k.channel >= 4 ? 0 : 0xFFFF), uint16_t(k.units - 1),
                    single_write);
        rig.dsp({0x41, 0x1F, 0x40}); // 8,000 Hz
        for (uint8_t b : k.command)
            rig.out8(0x22C, b);
        EXPECT_EQ(rig.timer().period, k.period) << k.name;
        while (!rig.irq7_requested())
            rig.fire();
        const uint32_t unit = k.channel >= 4 ? 2 : 1;
        for (uint32_t i = 0; i < k.units * unit; ++i)
            ASSERT_EQ(rig.cpu().read_linear8(base + i), unit == 2 && (i & 1) ? k.high : k.low) << k.name << " " << i;
        EXPECT_EQ(rig.cpu().read_linear8(base + k.units * unit), 0x55) << k.name;
        EXPECT_TRUE(rig.received().empty()) << k.name; // nothing was played
        rig.out8(0x224, 0x82);
        EXPECT_EQ(rig.in8(0x225), k.status) << k.name;
        EXPECT_TRUE(rig.fatal().empty()) << k.name;
    }
    sb_rig_t rig;
    rig.dsp({0x20});
    EXPECT_EQ(rig.in8(0x22E), 0x80);
    EXPECT_EQ(rig.in8(0x22A), 0x80);
}

TEST(SoundBlaster, FmStatusAndPorts) {
    sb_rig_t rig;
    rig.out8(0x220, 0x04);
    rig.out8(0x221, 0x21);
    EXPECT_EQ(rig.in8(0x220), 0xC6);
    EXPECT_EQ(rig.in8(0x388), 0xC6);
    EXPECT_EQ(rig.in8(0x228), 0xC6);
    rig.out8(0x389, 0x80);
    EXPECT_EQ(rig.in8(0x220), 0x06);
    // Unused ports read all ones.
    EXPECT_EQ(rig.in8(0x227), 0xFF);
    EXPECT_EQ(rig.in8(0x233), 0xFF);
    EXPECT_EQ(rig.in8(0x2A2), 0xFF);
}

TEST(SoundBlaster, FmWritesReachBothBanks) {
    sb_rig_t rig;
    const struct {
        uint32_t port;
        uint8_t reg, data;
        uint16_t chip_register;
    } writes[] = {
        {0x222, 0x05, 0x01, 0x105}, // OPL3 mode first: the second bank stays apart
        {0x222, 0xB0, 0x31, 0x1B0}, {0x220, 0xB1, 0x22, 0x0B1}, {0x388, 0xA0, 0x44, 0x0A0},
        {0x38A, 0xA1, 0x55, 0x1A1}, {0x228, 0xA2, 0x66, 0x0A2},
    };
    for (const auto& w : writes) {
        rig.out8(w.port, w.reg);
        rig.out8(w.port + 1, w.data);
    }
    sblaster_generator_t& g = rig.sb().generator;
    g.drain(audio_generator_t::no_event);
    for (const auto& w : writes)
        EXPECT_EQ(g.chip.engine.registers.byte(w.chip_register), w.data) << std::hex << w.chip_register;
}

TEST(SoundBlaster, MixerRegisters) {
    sb_rig_t rig;
    const struct {
        uint8_t index, value;
    } reads[] = {{0x80, 0x04}, {0x81, 0x22}, {0x82, 0x00}, {0x22, 0xCC}, {0x30, 0x00}};
    for (const auto& r : reads) {
        rig.out8(0x224, r.index);
        EXPECT_EQ(rig.in8(0x225), r.value) << "register " << int(r.index);
    }
    rig.out8(0x224, 0x0E);
    rig.out8(0x225, 0x02);
    EXPECT_EQ(rig.in8(0x225), 0x02);
    rig.out8(0x224, 0x80);
    rig.out8(0x225, 0x55); // stored, but the answer stays
    EXPECT_EQ(rig.in8(0x225), 0x04);
}

// A wide access is that many byte accesses to the addressed port itself: a
// word to the mixer's index port leaves its high byte as the index, and a
// word read of the DSP's read port takes two bytes from the queue.
TEST(SoundBlaster, WideAccessesRepeatThePort) {
    sb_rig_t rig;
    i386::io_handler_t& record = rig.cpu().io_handlers[rig.cpu().port_map[0x224]];
    auto out32 = [&](uint32_t port, uint32_t value) { record.write32(&record, port, value); };
    rig.out16(0x224, 0x8182); // index 82h, then 81h
    EXPECT_EQ(rig.in8(0x225), 0x22);
    EXPECT_EQ(rig.in16(0x225), 0x2222);
    EXPECT_EQ(rig.in32(0x225), 0x22222222u);
    out32(0x224, 0x80300E22); // the index ends at 80h
    EXPECT_EQ(rig.in8(0x225), 0x04);
    rig.out16(0x226, 0x0001); // the reset bit rises, then falls
    EXPECT_EQ(rig.in8(0x22E), 0x80);
    EXPECT_EQ(rig.in16(0x22A), 0x00AA); // AAh, then the empty queue's 00h
    rig.out16(0x22C, 0xE1E1);           // two version commands
    EXPECT_EQ(rig.in32(0x22A), 0x05040504u);
}

// With an AdLib configured beside it, the card's own OPL keeps 388h-38Bh: one
// owner, and the FM status read at 388h is the card's.
TEST(SoundBlaster, KeepsTheFmPortsBesideAnAdLib) {
    struct both_rig_t : chipset_rig_t {
        both_rig_t() : chipset_rig_t(osenv_t::bios, 1'000'000, audio_speaker | audio_adlib | audio_sb16) {}
    } rig;
    i386::i386_t& cpu = rig.cpu();
    const uint8_t owner = cpu.port_map[0x220];
    EXPECT_EQ(cpu.io_handlers[owner].context, &rig.machine->sound_blaster->card);
    for (uint32_t port = 0x388; port < 0x38C; ++port)
        EXPECT_EQ(cpu.port_map[port], owner) << std::hex << port;
    // The detection probe's answer comes through the card's record.
    rig.out8(0x388, 0x04);
    rig.out8(0x389, 0x21);
    EXPECT_EQ(rig.in8(0x388), 0xC6);
    EXPECT_EQ(rig.in8(0x220), 0xC6);
}

TEST(SoundBlaster, SingleCycle8BitChunkScheduleAndInterrupt) {
    sb_rig_t rig;
    rig.program(1, 0, 0x1000, 0x07FF, single_read);
    const uint64_t start = rig.host->now();
    rig.dsp({0xD1, 0x14, 0xFF, 0x07});
    // 2,048 / 4 = 512, limited to 256; 256 x 1,000,000 / 22,050 ticks apart.
    EXPECT_EQ(rig.received(), std::vector<uint32_t>{256});
    EXPECT_EQ(rig.timer().expiry, start + 11609);
    EXPECT_EQ(rig.timer().period, 11609u);
    EXPECT_EQ(rig.m().dma->channels[1].ticks_per_unit, 45u);
    for (int i = 0; i < 6; ++i)
        rig.fire();
    EXPECT_EQ(rig.received(), std::vector<uint32_t>(6, 256));
    EXPECT_FALSE(rig.irq7_requested());
    rig.fire();
    EXPECT_EQ(rig.received(), std::vector<uint32_t>{256});
    EXPECT_TRUE(rig.irq7_requested());
    EXPECT_TRUE(rig.m().dma->channels[1].mask);
    rig.out8(0x224, 0x82);
    EXPECT_EQ(rig.in8(0x225), 0x01);
    EXPECT_FALSE(rig.sb().dma_active);
    // The next expiry finds the transfer over and stops the timer.
    rig.fire();
    EXPECT_EQ(rig.timer().expiry, timers_t::disarmed);
    // Reading 22Eh acknowledges: the status clears and the line falls.
    rig.in8(0x22E);
    EXPECT_EQ(rig.in8(0x225), 0x00);
    EXPECT_FALSE(rig.pic().chips[pic_t::master].last_level & 0x80);
}

TEST(SoundBlaster, ChunksOfShortBlocks) {
    const struct {
        uint16_t units;
        std::vector<uint32_t> chunks;
    } cases[] = {
        {300, {75, 75, 75, 75}},
        {103, {25, 25, 25, 28}}, // 28 is less than 25 x 3 / 2 = 37: one go
        {3, {1, 1, 1}},          // the chunk is at least 1 unit
    };
    for (const auto& c : cases) {
        sb_rig_t rig;
        rig.program(1, 0, 0x1000, uint16_t(c.units - 1), single_read);
        rig.dsp({0x14, uint8_t(c.units - 1), uint8_t((c.units - 1) >> 8)});
        std::vector<uint32_t> chunks = rig.received();
        while (rig.sb().dma_active) {
            rig.fire();
            for (uint32_t n : rig.received())
                chunks.push_back(n);
        }
        EXPECT_EQ(chunks, c.chunks) << c.units << " units";
        EXPECT_TRUE(rig.irq7_requested());
    }
}

TEST(SoundBlaster, AutoInit8BitReloadsAndInterruptsEachBlock) {
    sb_rig_t rig;
    rig.program(1, 0, 0x2000, 799, auto_read); // the buffer: two blocks of 400
    rig.dsp({0x48, 0x8F, 0x01, 0x1C});         // block 400, auto-init
    EXPECT_EQ(rig.received(), std::vector<uint32_t>{100});
    for (int i = 0; i < 3; ++i)
        rig.fire();
    EXPECT_EQ(rig.received(), std::vector<uint32_t>(3, 100));
    EXPECT_TRUE(rig.irq7_requested());
    EXPECT_TRUE(rig.sb().dma_active);
    EXPECT_EQ(rig.sb().remaining, 400u);
    rig.in8(0x22E);
    for (int i = 0; i < 4; ++i)
        rig.fire();
    EXPECT_EQ(rig.received(), std::vector<uint32_t>(4, 100));
    // The channel ran out and reloaded itself; playback goes on.
    EXPECT_FALSE(rig.m().dma->channels[1].mask);
    EXPECT_EQ(rig.m().dma->channels[1].current_address, 0x2000);
    rig.fire();
    EXPECT_EQ(rig.received(), std::vector<uint32_t>{100});
    // Pause: the next expiry stops the timer and moves nothing.
    rig.dsp({0xD0});
    rig.fire();
    EXPECT_TRUE(rig.received().empty());
    EXPECT_EQ(rig.timer().expiry, timers_t::disarmed);
    // Continue starts again at once.
    rig.dsp({0xD4});
    EXPECT_EQ(rig.received(), std::vector<uint32_t>{100});
    EXPECT_NE(rig.timer().expiry, timers_t::disarmed);
}

TEST(SoundBlaster, SixteenBitTransfers) {
    for (uint8_t command : {uint8_t(0xB0), uint8_t(0xB6)}) {
        sb_rig_t rig;
        rig.program(5, 2, 0x0000, 399, command == 0xB6 ? auto_read : single_read);
        rig.dsp({0x41, 0x56, 0x22});
        rig.dsp({command, 0x30, 0x8F, 0x01}); // signed stereo, 400 words
        std::vector<uint32_t> chunks = rig.received(2);
        // Stereo doubles the unit rate: 100 words x 1,000,000 / 44,100.
        EXPECT_EQ(rig.timer().period, 2267u);
        for (int i = 0; i < 3; ++i) {
            rig.fire();
            for (uint32_t n : rig.received(2))
                chunks.push_back(n);
        }
        EXPECT_EQ(chunks, std::vector<uint32_t>(4, 100)) << std::hex << int(command);
        EXPECT_EQ(rig.sb().generator.pcm.queued_blocks().back().format,
                  digital_format_16bit | digital_format_signed | digital_format_stereo);
        EXPECT_TRUE(rig.irq7_requested());
        rig.out8(0x224, 0x82);
        EXPECT_EQ(rig.in8(0x225), 0x02);
        EXPECT_EQ(rig.sb().dma_active, command == 0xB6);
        rig.in8(0x22E); // the 8-bit acknowledge leaves the 16-bit status
        EXPECT_EQ(rig.in8(0x225), 0x02);
        rig.in8(0x22F);
        EXPECT_EQ(rig.in8(0x225), 0x00);
    }
}

TEST(SoundBlaster, F2hRaisesTheInterrupt) {
    sb_rig_t rig;
    rig.dsp({0xF2});
    EXPECT_TRUE(rig.irq7_requested());
    rig.out8(0x224, 0x82);
    EXPECT_EQ(rig.in8(0x225), 0x01);
}

TEST(SoundBlaster, CountReadFollowsPlayback) {
    sb_rig_t rig;
    rig.program(1, 0, 0x1000, 999, single_read);
    rig.dsp({0x14, 0xE7, 0x03});
    // 250 bytes moved at once, all still playing: the guest reads 999.
    rig.out8(0x0C, 0);
    const uint16_t first = uint16_t(rig.in8(0x03) | rig.in8(0x03) << 8);
    // (A byte takes 45.35 ticks, counted as 45: one unit of rounding.)
    EXPECT_NEAR(first, 999, 1);
    rig.host->advance(45 * 100); // 100 bytes played
    rig.out8(0x0C, 0);
    const uint16_t later = uint16_t(rig.in8(0x03) | rig.in8(0x03) << 8);
    EXPECT_NEAR(later, 899, 1);
}

} // namespace

namespace {

// Rising crossings of the signal's mean over a stretch of frames: the tone's
// frequency in Hz.
double pitch_of(const std::vector<float>& left, size_t first, size_t count) {
    double mean = 0;
    for (size_t i = first; i < first + count; ++i)
        mean += left[i];
    mean /= double(count);
    long first_crossing = -1, last_crossing = -1, crossings = 0;
    for (size_t i = first + 1; i < first + count; ++i) {
        if (left[i - 1] <= mean && left[i] > mean) {
            if (first_crossing < 0) first_crossing = long(i);
            last_crossing = long(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) * audio_mixer_t::output_rate / double(last_crossing - first_crossing);
}

TEST(SoundBlaster, GuestPlaysAToneByDmaAndTakesTheInterrupt) {
    sb_rig_t rig;
    rig.load(machine_test::assemble("sb16_tone"));
    rig.m().instruction_limit = 2'000'000;
    rig.m().run_loop();
    EXPECT_TRUE(rig.fatal().empty());
    ASSERT_EQ(rig.cpu().read_linear16(0x600), 0x600D);
    EXPECT_EQ(rig.cpu().read_linear16(0x602), 1);
    // 4,000 bytes at 22,050 Hz take 181 ms; the run is much shorter than the
    // instruction limit.
    EXPECT_LT(rig.host->now(), 500'000u);

    // What the host's audio thread would hear: the mixer's first pass pulls
    // everything posted so far, and the blocks play from there.
    std::vector<float> out(2 * 44100, 0.0f);
    rig.m().mixer->render(out.data(), 44100);
    std::vector<float> left(44100);
    size_t sounding = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = out[2 * i];
        if (left[i] != 0.0f) ++sounding;
    }
    // 4,000 samples at 22,050 Hz are 8,000 output frames (the last sample is
    // held afterwards, so count from the first change only).
    EXPECT_GE(sounding, 7900u);
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    ASSERT_LT(first + 7800, left.size());
    EXPECT_NEAR(pitch_of(left, first, 7800), 441.0, 1.0);
    // 40h above the middle at half gain (D1h): 64 / 128 x 0.5.
    float high = 0;
    for (size_t i = first; i < first + 7800; ++i)
        high = std::max(high, left[i]);
    EXPECT_NEAR(high, 0.25f, 0.01f);
}

// A DOS program as a game plays sound: it finds BLASTER in its environment,
// resets the DSP at the port named there, plays one DMA block and takes the
// block's interrupt; the mixer's output then holds the block's 441 Hz tone.
TEST(SoundBlaster, DosProgramReadsBlasterAndPlaysADmaBlock) {
    machine_test::dos_rig_t rig(1, 640, [](machine_config_t& config) { config.audio_flags |= audio_sb16; });
    const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/";
    const std::vector<uint8_t> image =
        machine_test::assemble_source(folder + "dos_sb16_play.asm", "dos_sb16_play", "-I" + folder);
    ASSERT_FALSE(image.empty());
    const uint16_t environment = rig.dos().build_environment({{"BLASTER", "A220 I7 D1 T6 H5"}}, "C:\\SB.COM");
    rig.dos().load_image(image, "", environment, 0, 0);
    EXPECT_TRUE(rig.run(3'000'000)) << rig.result.error;
    EXPECT_EQ(rig.output, "port=0220 irq=0007 dma=0001\nplayed\n");
    EXPECT_EQ(rig.dos().return_code, 0);

    std::vector<float> out(2 * 44100, 0.0f);
    rig.machine->mixer->render(out.data(), 44100);
    std::vector<float> left(44100);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = out[2 * i];
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    ASSERT_LT(first + 7800, left.size());
    EXPECT_NEAR(pitch_of(left, first, 7800), 441.0, 1.0);
}

} // namespace

namespace {

// The same program with the mixer pulled from another thread while the machine
// runs, as the host's audio thread does.
TEST(SoundBlaster, MixerRendersWhileTheGuestPlays) {
    sb_rig_t rig;
    rig.load(machine_test::assemble("sb16_tone"));
    rig.m().instruction_limit = 2'000'000;
    rig.host->start_run("");
    std::vector<float> out(2 * 256);
    float high = 0;
    auto pull = [&] {
        std::fill(out.begin(), out.end(), 0.0f);
        rig.m().mixer->render(out.data(), 256);
        for (float v : out)
            high = std::max(high, v);
    };
    for (int pass = 0; pass < 100'000 && rig.m().run_state.load() < system_t::state_stop_now; ++pass)
        pull();
    const host_run_result_t result = rig.host->join_run();
    (void)result;
    EXPECT_EQ(rig.cpu().read_linear16(0x600), 0x600D);
    // The rest of the tone, whatever the machine got ahead by.
    for (int pass = 0; pass < 200; ++pass)
        pull();
    EXPECT_NEAR(high, 0.25f, 0.01f);
}

} // namespace
