// Port installation, the traced ports and the game port.
#include <gtest/gtest.h>

#include "machine_rig.h"
#include "qel/exception.h"

namespace {

using machine_test::rig_t;

struct started_t : rig_t {
    explicit started_t(bool timed = false, uint32_t mips = 10) : rig_t() {
        if (timed) {
            // Rebuild with the timed game port.
            machine_config_t config = machine->config;
            config.timedjoystick = true;
            config.mips = mips;
            machine.reset();
            machine = std::make_unique<system_t>(config);
        }
        host->start(machine.get());
        host->clear_output();
    }
};

TEST(TracedPorts, SilentUnlessTracingIsAsked) {
    started_t rig;
    i386::i386_t& c = rig.cpu();
    // An RTC-polling loop at the default level prints nothing.
    for (int i = 0; i < 10'000; ++i) {
        EXPECT_EQ(c.port_in8_paged(0x70), 0xFF);
        c.port_out8_paged(0x71, 0x12);
    }
    EXPECT_EQ(rig.host->output(), "");
    EXPECT_EQ(rig.machine->ports_log->level, 1);
}

TEST(TracedPorts, TraceLinesAtLevelTwo) {
    started_t rig;
    i386::i386_t& c = rig.cpu();
    rig.machine->get_log_type("ports")->level = 2;
    EXPECT_EQ(c.port_in8_paged(0x70), 0xFF);
    EXPECT_EQ(c.port_in16_paged(0x76), 0xFFFF);
    EXPECT_EQ(c.port_in32_paged(0x92), 0xFFFFFFFFu);
    c.port_out16_paged(0x92, 0x1234);
    c.port_out32_paged(0x70, 0xA1B2C3D4);
    c.port_out8_paged(0x3F2, 0x0C);
    EXPECT_EQ(rig.host->output(), "Port 70h read\n"
                                  "Port 76h read\nPort 77h read\n"
                                  "Port 92h read\nPort 93h read\nPort 94h read\nPort 95h read\n"
                                  "Port 92h = 34h\nPort 93h = 12h\n"
                                  "Port 70h = D4h\nPort 71h = C3h\nPort 72h = B2h\nPort 73h = A1h\n"
                                  "Port 3F2h = Ch\n");
}

TEST(Ports, ClaimAndMapFailLoudly) {
    started_t rig;
    system_t& m = *rig.machine;
    i386::io_handler_t callbacks;
    int context = 0;
    i386::io_handler_t* record = m.claim_handler(&context, callbacks);
    m.map_ports(record, 0x300, 4);
    m.map_ports(record, 0x300, 4); // the same record again is harmless
    EXPECT_THROW(m.map_ports(record, 0x70), qel::string_exception_t);    // traced already
    EXPECT_THROW(m.map_ports(record, 0xFFFF, 2), qel::string_exception_t); // past FFFFh
    i386::io_handler_t foreign;
    EXPECT_THROW(m.map_ports(&foreign, 0x310), qel::string_exception_t);
    // Records run out: "Out of handlers!" is fatal.
    EXPECT_THROW(
        {
            for (int i = 0; i < 300; ++i)
                m.claim_handler(&context, callbacks);
        },
        qel::string_exception_t);
    EXPECT_NE(rig.host->output().find("Out of handlers!"), std::string::npos);
}

TEST(GamePort, UntimedCentredAxesRunFor574Reads) {
    started_t rig;
    i386::i386_t& c = rig.cpu();
    EXPECT_EQ(c.port_in8_paged(0x201), 0xF0); // nothing running, no buttons
    c.port_out8_paged(0x201, 0);
    for (int i = 0; i < 574; ++i)
        ASSERT_EQ(c.port_in8_paged(0x201), 0xFF) << i;
    EXPECT_EQ(c.port_in8_paged(0x201), 0xF0);
}

TEST(GamePort, ButtonsAndAxesFromTheHost) {
    started_t rig;
    i386::i386_t& c = rig.cpu();
    rig.host->joystick.buttons = 0x5;       // buttons 0 and 2
    rig.host->joystick.axes[0] = -1.0f;     // 24.2 us: 24 reads
    rig.host->joystick.axes[1] = 1.0f;      // 1124.2 us: 1124 reads
    c.port_out8_paged(0x201, 0);
    // Bits 4-7 are the buttons, 0 when pressed: 1010b.
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(c.port_in8_paged(0x201), 0xAF);
    EXPECT_EQ(c.port_in8_paged(0x201), 0xAE);
    // A 16-bit read is two joystick reads, combined little-endian.
    EXPECT_EQ(c.port_in16_paged(0x201), 0xAEAE);
    // A dword read is four: reads 22 to 25 after a restart, the last one past
    // axis 0's 24.
    c.port_out8_paged(0x201, 0);
    for (int i = 0; i < 21; ++i)
        ASSERT_EQ(c.port_in8_paged(0x201), 0xAF);
    EXPECT_EQ(c.port_in32_paged(0x201), 0xAEAFAFAFu);
}

TEST(GamePort, TimedAxisEndsAfter574MicrosecondsAndReadsAdvanceTime) {
    started_t rig(true, 10);
    i386::i386_t& c = rig.cpu();
    rig.host->set_now(1'000'000);
    c.port_out8_paged(0x201, 0);
    EXPECT_TRUE(rig.machine->joystick_active(rig.host->now()));
    // 574.2 us at 1,000,000 ticks per second ends at +574.
    rig.host->set_now(1'000'573);
    const uint64_t before = c.instruction_count;
    c.keep_running = 1;
    EXPECT_EQ(c.port_in8_paged(0x201), 0xFF);
    // Four axes, a microsecond each at 10 MIPS; the run ends.
    EXPECT_EQ(c.instruction_count - before, 40u);
    EXPECT_EQ(c.keep_running, 0u);
    rig.host->set_now(1'000'574);
    EXPECT_EQ(c.port_in8_paged(0x201), 0xF0);
    EXPECT_FALSE(rig.machine->joystick_active(rig.host->now()));
}

TEST(GamePort, JoystickSliceWhenTimed) {
    // While the one-shots run the loop uses slices of clock / 1,193,181.
    started_t rig(true, 10);
    rig.load({0xEB, 0xFE});
    std::vector<uint64_t> counts;
    rig.host->on_throttle = [&](uint64_t) { counts.push_back(rig.cpu().instruction_count); };
    rig.cpu().port_out8_paged(0x201, 0);
    rig.machine->instruction_limit = 4000;
    rig.machine->run_loop();
    // 10,000,000 >> 13 = 1220 normally; 8 (+ jitter) while the axes run.
    ASSERT_GE(counts.size(), 3u);
    EXPECT_LE(counts[1] - counts[0], 8u + 31u);
}

} // namespace
