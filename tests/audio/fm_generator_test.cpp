// The FM generators: the AdLib card's ports and its detection answer, the
// OPL3 port logic, the conversion from the chip's 49,722 Hz to 44,100 Hz and
// the registration with the mixer.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/fm.h"
#include "i386/i386.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

// Records the device events posted to an OPL2 generator without applying them.
class AdLib : public audio_fixture {
protected:
    adlib_t adlib{mixer};

    // Drains the queue through the generator, as the mixer would.
    void apply_all() { render(adlib.generator, 1); }
};

TEST_F(AdLib, DetectionSequence) {
    // The usual probe: reset both timers, reset the IRQ, read the status,
    // start timer 1, wait, read the status, reset again.
    auto out = [&](uint8_t reg, uint8_t data) {
        adlib.write8(0x388, reg);
        adlib.write8(0x389, data);
    };
    out(0x04, 0x60);
    out(0x04, 0x80);
    EXPECT_EQ(adlib.read8(0x388) & 0xE0, 0x00);
    out(0x02, 0xFF);
    out(0x04, 0x21);
    EXPECT_EQ(adlib.read8(0x388), 0xC6);
    EXPECT_EQ(adlib.read8(0x388) & 0xE0, 0xC0);
    out(0x04, 0x60);
    out(0x04, 0x80);
    EXPECT_EQ(adlib.read8(0x388), 0x06);
}

TEST_F(AdLib, StatusDependsOnLatchAndLastData) {
    struct case_t {
        uint8_t latch, data, status;
    };
    const case_t cases[] = {
        {0x04, 0x21, 0xC6}, {0x04, 0x80, 0x06}, {0x05, 0x21, 0x06}, {0x20, 0x21, 0x06}, {0x04, 0x20, 0x06},
    };
    for (const case_t& c : cases) {
        adlib.write8(0x388, 0x04);
        adlib.write8(0x389, c.data);
        adlib.write8(0x388, c.latch);
        EXPECT_EQ(adlib.read8(0x388), c.status) << int(c.latch) << "/" << int(c.data);
    }
}

TEST_F(AdLib, InstalledOnTheCpusPorts) {
    i386::i386_interface_t machine;
    i386::i386_t* cpu = i386::i386_t::create(&machine, 1 << 20, false);
    ASSERT_NE(cpu, nullptr);
    adlib.install(*cpu);
    const uint8_t status = cpu->port_map[0x388];
    const uint8_t data = cpu->port_map[0x389];
    EXPECT_NE(status, 0);
    EXPECT_NE(data, 0);
    EXPECT_NE(status, data);
    EXPECT_NE(cpu->port_map[0x387], status);
    EXPECT_NE(cpu->port_map[0x38A], data);
    i386::io_handler_t& s = cpu->io_handlers[status];
    i386::io_handler_t& d = cpu->io_handlers[data];
    s.write8(&s, 0x388, 0x04);
    d.write8(&d, 0x389, 0x21);
    EXPECT_EQ(s.read8(&s, 0x388), 0xC6);
    // The status in the low byte; 389h and above read as the open bus.
    EXPECT_EQ(s.read16(&s, 0x388), 0xFFC6);
    EXPECT_EQ(s.read32(&s, 0x388), 0xFFFFFFC6u);
    d.write8(&d, 0x389, 0x80);
    EXPECT_EQ(s.read16(&s, 0x388), 0xFF06);
    // The data port has no read handler: the null device answers.
    EXPECT_EQ(d.read8(&d, 0x389), 0xFF);
    d.write16(&d, 0x389, 0x0102);
    EXPECT_EQ(adlib.generator.queued_events(), 3u);
    cpu->destroy();
}

// Wide accesses through the two installed records: reads and writes reach
// successive ports as the ISA bus splits them (OUT DX,AX at 388h selects
// register AL and writes AH; bytes for 38Ah and above are not the card's), and
// the data port's reads stay the open bus.
TEST_F(AdLib, WideAccessesThroughTheRecords) {
    port_cpu_t rig;
    ASSERT_NE(rig.cpu, nullptr);
    adlib.install(*rig.cpu);
    i386::io_handler_t& s = rig.record_at(0x388);
    i386::io_handler_t& d = rig.record_at(0x389);
    struct write_t {
        i386::io_handler_t* record;
        int width;
        uint32_t port, value;
        uint8_t latch, last_data;
        size_t events;
    };
    const write_t writes[] = {
        {&s, 16, 0x388, 0x4320, 0x20, 0x43, 1}, // register 20h, data 43h
        {&d, 16, 0x389, 0x7780, 0x20, 0x80, 2}, // data 80h; 77h goes to 38Ah
        {&s, 32, 0x388, 0x44332211, 0x11, 0x22, 3},
        {&d, 32, 0x389, 0x66554433, 0x11, 0x33, 4},
    };
    for (const write_t& w : writes) {
        if (w.width == 16)
            w.record->write16(w.record, w.port, uint16_t(w.value));
        else
            w.record->write32(w.record, w.port, w.value);
        EXPECT_EQ(adlib.latch, w.latch) << std::hex << w.value;
        EXPECT_EQ(adlib.last_data, w.last_data) << std::hex << w.value;
        EXPECT_EQ(adlib.generator.queued_events(), w.events) << std::hex << w.value;
    }
    apply_all();
    EXPECT_EQ(adlib.generator.chip.engine.registers.byte(0x20), 0x80);
    // Status 06h (no timer expiry) at 388h, the open bus above it.
    EXPECT_EQ(s.read16(&s, 0x388), 0xFF06);
    EXPECT_EQ(s.read32(&s, 0x388), 0xFFFFFF06u);
    adlib.write8(0x388, 0x04);
    adlib.write8(0x389, 0x21);
    EXPECT_EQ(s.read16(&s, 0x388), 0xFFC6);
    EXPECT_EQ(d.read16(&d, 0x389), 0xFFFF);
    EXPECT_EQ(d.read32(&d, 0x389), 0xFFFFFFFFu);
}

// 388h has one owner: a card whose ports are taken (a Sound Blaster's OPL
// there) claims nothing and reports it, instead of splitting the OPL's ports.
TEST_F(AdLib, LeavesPortsThatBelongToAnotherDevice) {
    struct counting_interface_t : i386::i386_interface_t {
        int errors = 0;
        void error(const char*, ...) override { ++errors; }
    } machine;
    i386::i386_t* cpu = i386::i386_t::create(&machine, 1 << 20, false);
    ASSERT_NE(cpu, nullptr);
    int other_card = 0;
    i386::io_handler_t* other = cpu->claim_io_handler(&other_card, i386::io_handler_t{});
    ASSERT_NE(other, nullptr);
    const uint8_t other_index = uint8_t(other - cpu->io_handlers);
    for (uint32_t first : {0x388u, 0x389u}) {
        SCOPED_TRACE(first);
        for (uint32_t port = 0x388; port < 0x38C; ++port)
            cpu->port_map[port] = port >= first ? other_index : uint8_t(i386::record_unmapped_port);
        machine.errors = 0;
        adlib.install(*cpu);
        EXPECT_EQ(machine.errors, 1);
        for (uint32_t port = 0x388; port < 0x38C; ++port)
            EXPECT_EQ(cpu->port_map[port], port >= first ? other_index : i386::record_unmapped_port) << port;
        for (const i386::io_handler_t& record : cpu->io_handlers)
            EXPECT_NE(record.context, &adlib);
    }
    cpu->destroy();
}

TEST_F(AdLib, GeneratorLivesInTheMixer) {
    int count = 0;
    mixer.for_each_generator([&](audio_generator_t& g) {
        ++count;
        EXPECT_EQ(g.name, "AdLib");
    });
    EXPECT_EQ(count, 1);
    {
        adlib_t second{mixer};
        opl2_generator_t bare{mixer, "MIDI OPL 0"}; // not registered
        count = 0;
        mixer.for_each_generator([&](audio_generator_t&) { ++count; });
        EXPECT_EQ(count, 2);
    }
    count = 0;
    mixer.for_each_generator([&](audio_generator_t& g) {
        ++count;
        EXPECT_EQ(&g, &adlib.generator);
    });
    EXPECT_EQ(count, 1);
}

TEST_F(AdLib, NewGeneratorIsSilent) {
    EXPECT_TRUE(all_equal(render(adlib.generator, 4410), 0.0f));
}

TEST_F(AdLib, WritesTakeEffectAtTheirFrame) {
    // A sustained tone keyed on at frame 1000: silence before, sound after.
    const std::pair<uint8_t, uint8_t> voice[] = {{0x20, 0x01}, {0x40, 0x3F}, {0x23, 0x21}, {0x43, 0x00},
                                                 {0x63, 0xF0}, {0x83, 0x00}, {0xA0, 0x44}};
    for (auto [reg, data] : voice) {
        adlib.write8(0x388, reg);
        adlib.write8(0x389, data);
    }
    at_frame(1000);
    adlib.write8(0x388, 0xB0);
    adlib.write8(0x389, 0x32);
    const auto left = render_left(adlib.generator, 2000);
    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ(left[k], 0.0f) << k;
    EXPECT_GT(peak(std::vector<float>(left.begin() + 1000, left.end())), 0.1f);
}

TEST(FmResampling, OneFrameTakesOneOrTwoChipSamples) {
    fake_clock_t clock{4'410'000};
    audio_mixer_t mixer{clock};
    opl2_generator_t g{mixer, "x"};
    float buffer[2] = {};
    for (uint32_t fraction : {0u, 14295u, 14296u, 16383u}) {
        g.position = fraction;
        g.render(buffer, 1, 1.0f);
        EXPECT_EQ(g.samples.size() - 1, fraction < 14296 ? 1u : 2u) << fraction;
    }
}

TEST(FmResampling, ChipSamplesPerSecond) {
    // 44,100 frames in calls of any length take 49,720 or 49,721 chip samples.
    fake_clock_t clock{4'410'000};
    audio_mixer_t mixer{clock};
    for (uint32_t chunk : {1u, 7u, 64u, 441u, 1024u, 44100u}) {
        opl2_generator_t g{mixer, "x"};
        std::vector<float> buffer(2 * 44100);
        uint64_t chip_samples = 0;
        for (uint32_t done = 0; done < 44100;) {
            const uint32_t n = std::min(chunk, 44100 - done);
            g.render(buffer.data() + 2 * done, n, 1.0f);
            chip_samples += g.samples.size() - 1;
            done += n;
        }
        EXPECT_TRUE(chip_samples == 49720 || chip_samples == 49721) << chunk << ": " << chip_samples;
        EXPECT_EQ(g.chip.engine.total_clocks, uint8_t(chip_samples));
    }
}

TEST(FmResampling, LinearInterpolationBetweenChipSamples) {
    fake_clock_t clock{4'410'000};
    audio_mixer_t mixer{clock};
    opl2_generator_t g{mixer, "x"};
    // Entry 0 (the previous call's last sample) against the first new one,
    // which a fresh chip makes 0: a quarter of the way gives 3/4 of entry 0.
    g.samples[0] = {16384};
    g.position = 0x1000;
    float buffer[2] = {};
    g.render(buffer, 1, 1.0f);
    EXPECT_EQ(buffer[0], 12288 / 32768.0f);
    EXPECT_EQ(buffer[1], 12288 / 32768.0f);
    EXPECT_EQ(g.position, (0x1000u + 18472u) & 0x3FFF);
}

TEST_F(AdLib, Opl3PortsReachBothBanks) {
    opl3_generator_t opl3{mixer, "SB16"};
    opl3_ports_t ports{opl3};
    ports.write_address(0, 0x04);
    ports.write_data(0, 0x21);
    EXPECT_EQ(ports.read_status(), 0xC6);
    ports.write_address(1, 0x05);
    ports.write_data(1, 0x01);
    EXPECT_EQ(ports.read_status(), 0x06); // the second bank's data breaks the pair
    ports.write_address(1, 0xC0);
    ports.write_data(1, 0x30);
    ports.write_address(0, 0xC0);
    ports.write_data(0, 0x20);
    render(opl3, 1);
    const auto& r = opl3.chip.engine.registers;
    EXPECT_EQ(r.byte(0x105), 0x01);
    EXPECT_EQ(r.byte(0x1C0), 0x30);
    EXPECT_EQ(r.byte(0x0C0), 0x20);
}

TEST_F(AdLib, Opl3OutputsAAndBToLeftAndRight) {
    opl3_generator_t opl3{mixer, "SB16"};
    const std::pair<uint16_t, uint8_t> voice[] = {
        {0x105, 0x01}, {0x20, 0x01}, {0x40, 0x3F}, {0x23, 0x21}, {0x43, 0x00},
        {0x63, 0xF0},  {0x83, 0x00}, {0xA0, 0x44}, {0xC0, 0x20}, {0xB0, 0x32}, // output B only
    };
    for (auto [reg, data] : voice)
        opl3.post_event(fm_register_event(reg, data));
    const auto out = render(opl3, 4410);
    EXPECT_TRUE(all_equal(channel_of(out, 0), 0.0f));
    EXPECT_GT(peak(channel_of(out, 1)), 0.2f);
}

} // namespace
} // namespace audio_test
