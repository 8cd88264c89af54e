// The interrupt controllers through their ports and the machine's hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "chipset_rig.h"

namespace {

using machine_test::chipset_rig_t;

// Interrupts on, the interpreter "running".
void enable_interrupts(i386::i386_t& cpu) {
    cpu.eflags |= i386::eflags_if;
    cpu.keep_running = 1;
}

struct layout_case_t {
    osenv_t osenv;
    uint32_t master_command, master_data, slave_command, slave_data;
    uint8_t master_base, slave_base;
    unsigned cascade_line;
};

class PicLayout : public ::testing::TestWithParam<layout_case_t> {};

TEST_P(PicLayout, PortsVectorBasesAndCascadeByMachineKind) {
    const layout_case_t& k = GetParam();
    chipset_rig_t rig(k.osenv);
    pic_t& pic = rig.pic();
    // Masks land in the chip of the port and read back there.
    rig.out8(k.master_data, 0x5A);
    rig.out8(k.slave_data, 0xA5);
    EXPECT_EQ(pic.chips[pic_t::master].imr, 0x5A);
    EXPECT_EQ(pic.chips[pic_t::slave].imr, 0xA5);
    EXPECT_EQ(rig.in8(k.master_data), 0x5A);
    EXPECT_EQ(rig.in8(k.slave_data), 0xA5);
    rig.out8(k.master_data, 0);
    rig.out8(k.slave_data, 0);
    // Line 3 on the master, line 12 (slave 4) through the cascade.
    pic.set_irq_line(3, true);
    EXPECT_EQ(rig.in8(k.master_command), 0x08); // irr
    EXPECT_EQ(pic.acknowledge(), k.master_base + 3);
    rig.out8(k.master_command, 0x20);
    pic.set_irq_line(12, true);
    EXPECT_EQ(rig.in8(k.slave_command), 0x10);
    EXPECT_EQ(pic.acknowledge(), k.slave_base + 4);
    EXPECT_EQ(pic.chips[pic_t::master].isr, 1u << k.cascade_line);
    EXPECT_EQ(pic.chips[pic_t::slave].isr, 0x10);
    EXPECT_TRUE(rig.fatal().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Osenv, PicLayout,
    ::testing::Values(layout_case_t{osenv_t::bios, 0x20, 0x21, 0xA0, 0xA1, 0x08, 0x70, 2},
                      layout_case_t{osenv_t::dos, 0x20, 0x21, 0xA0, 0xA1, 0x08, 0x70, 2},
                      layout_case_t{osenv_t::win32, 0x20, 0x21, 0xA0, 0xA1, 0x40, 0x48, 2},
                      layout_case_t{osenv_t::fmtowns, 0x00, 0x02, 0x10, 0x12, 0x40, 0x48, 7}),
    [](const auto& info) { return std::string(osenv_name(info.param.osenv)); });

TEST(Pic, RequestByteFollowsTheMasterOutputAndARaisedLineEndsTheRun) {
    chipset_rig_t rig;
    i386::i386_t& cpu = rig.cpu();
    pic_t& pic = rig.pic();
    // Interrupts disabled: the request byte rises, the run goes on.
    cpu.eflags &= ~i386::eflags_if;
    cpu.keep_running = 1;
    pic.set_irq_line(5, true);
    EXPECT_EQ(cpu.interrupt_request, 0xFF);
    EXPECT_EQ(cpu.keep_running, 1u);
    EXPECT_EQ(pic.acknowledge(), 0x0D);
    EXPECT_EQ(cpu.interrupt_request, 0);
    rig.out8(0x20, 0x20);
    // Enabled: the run ends so the interrupt is taken at once.
    enable_interrupts(cpu);
    pic.set_irq_line(5, false);
    pic.set_irq_line(5, true);
    EXPECT_EQ(cpu.interrupt_request, 0xFF);
    EXPECT_EQ(cpu.keep_running, 0u);
    // The machine's acknowledge hook reaches the controller.
    EXPECT_EQ(rig.m().acknowledge_interrupt(), 0x0D);
    EXPECT_EQ(rig.m().interrupt_nesting, 1);
}

TEST(Pic, MaskedRequestIsDeliveredWhenTheMaskClears) {
    chipset_rig_t rig;
    i386::i386_t& cpu = rig.cpu();
    pic_t& pic = rig.pic();
    rig.out8(0x21, 0x02);
    enable_interrupts(cpu);
    pic.set_irq_line(1, true);
    EXPECT_EQ(cpu.interrupt_request, 0);
    EXPECT_EQ(cpu.keep_running, 1u);
    EXPECT_EQ(pic.acknowledge(), 0);
    rig.out8(0x21, 0x00);
    EXPECT_EQ(cpu.interrupt_request, 0xFF);
    EXPECT_EQ(cpu.keep_running, 0u);
    EXPECT_EQ(pic.acknowledge(), 0x09);
    // A masked slave line keeps the cascade low as well.
    rig.out8(0x20, 0x20);
    rig.out8(0xA1, 0x01);
    pic.set_irq_line(8, true);
    EXPECT_EQ(pic.chips[pic_t::master].irr, 0);
    rig.out8(0xA1, 0x00);
    EXPECT_EQ(pic.chips[pic_t::master].irr, 0x04);
    EXPECT_EQ(pic.acknowledge(), 0x70);
}

TEST(Pic, HighestLineWinsAndNothingNestsWhileTheMasterIsInService) {
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    pic.set_irq_line(0, true);
    pic.set_irq_line(1, true);
    EXPECT_EQ(pic.acknowledge(), 0x09); // IRQ 1 before IRQ 0
    EXPECT_EQ(pic.acknowledge(), 0);    // IRQ 0 waits for the end of IRQ 1
    EXPECT_EQ(rig.cpu().interrupt_request, 0);
    rig.out8(0x20, 0x20);
    EXPECT_EQ(rig.cpu().interrupt_request, 0xFF);
    EXPECT_EQ(pic.acknowledge(), 0x08);
    pic.set_irq_line(7, true);
    EXPECT_EQ(pic.acknowledge(), 0);
    rig.out8(0x20, 0x60); // specific EOI of line 0
    EXPECT_EQ(pic.chips[pic_t::master].isr, 0);
    EXPECT_EQ(pic.acknowledge(), 0x0F);
    // A specific EOI of another line leaves the one in service.
    rig.out8(0x20, 0x63);
    EXPECT_EQ(pic.chips[pic_t::master].isr, 0x80);
    // Set priority is accepted and changes nothing.
    rig.out8(0x20, 0xC3);
    EXPECT_EQ(pic.chips[pic_t::master].isr, 0x80);
    EXPECT_TRUE(rig.fatal().empty());
}

TEST(Pic, CascadeWithAnIdleSlaveGivesInt0AhWhichTheBiosEnds) {
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    pic.set_irq_line(2, true);
    EXPECT_EQ(pic.acknowledge(), 0x0A);
    EXPECT_EQ(pic.chips[pic_t::master].isr, 0x04);
    rig.cpu().eip = 0x2004;
    rig.m().custom_opcode(0x0A);
    EXPECT_EQ(pic.chips[pic_t::master].isr, 0);
    // Slave EOI then master EOI end a slave interrupt.
    pic.set_irq_line(2, false);
    pic.set_irq_line(15, true);
    EXPECT_EQ(pic.acknowledge(), 0x77);
    rig.out8(0xA0, 0x20);
    EXPECT_EQ(pic.chips[pic_t::slave].isr, 0);
    EXPECT_EQ(pic.chips[pic_t::master].isr, 0x04);
    rig.out8(0x20, 0x20);
    EXPECT_EQ(pic.chips[pic_t::master].isr, 0);
}

TEST(Pic, Ocw3SelectsTheRegisterCommandPortsRead) {
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    pic.set_irq_line(4, true);
    pic.set_irq_line(6, true);
    EXPECT_EQ(rig.in8(0x20), 0x50);
    EXPECT_EQ(pic.acknowledge(), 0x0E);
    rig.out8(0x20, 0x0B);
    EXPECT_EQ(rig.in8(0x20), 0x40);
    EXPECT_EQ(rig.in8(0xA0), 0x00); // the slave's select is its own
    rig.out8(0x20, 0x0A);
    EXPECT_EQ(rig.in8(0x20), 0x10);
    // Bit 1 clear: the select is left alone.
    rig.out8(0x20, 0x09);
    EXPECT_EQ(rig.in8(0x20), 0x10);
    // A 16-bit read is two reads of the command record: 21h picks the
    // master as well.
    rig.out8(0x21, 0x3C);
    EXPECT_EQ(rig.in16(0x20), 0x1010);
}

// One request line of the PC layout: the ports of its chip and the vector
// the acknowledge cycle hands out (master base 08h, slave base 70h, the slave
// cascaded on master line 2).
struct line_case_t {
    unsigned line;
    uint32_t command, data;
    uint8_t vector;
};

constexpr line_case_t pc_lines[16] = {
    {0, 0x20, 0x21, 0x08},  {1, 0x20, 0x21, 0x09},  {2, 0x20, 0x21, 0x0A},  {3, 0x20, 0x21, 0x0B},
    {4, 0x20, 0x21, 0x0C},  {5, 0x20, 0x21, 0x0D},  {6, 0x20, 0x21, 0x0E},  {7, 0x20, 0x21, 0x0F},
    {8, 0xA0, 0xA1, 0x70},  {9, 0xA0, 0xA1, 0x71},  {10, 0xA0, 0xA1, 0x72}, {11, 0xA0, 0xA1, 0x73},
    {12, 0xA0, 0xA1, 0x74}, {13, 0xA0, 0xA1, 0x75}, {14, 0xA0, 0xA1, 0x76}, {15, 0xA0, 0xA1, 0x77},
};

// Failure messages name the line.
void PrintTo(const line_case_t& k, std::ostream* os) {
    *os << "IRQ " << k.line;
}

class PicLine : public ::testing::TestWithParam<line_case_t> {};

// The line's own mask bit holds its request back; every other bit of the
// mask lets it through.
TEST_P(PicLine, MaskBitHoldsBackOnlyItsOwnLine) {
    const line_case_t& k = GetParam();
    const uint8_t bit = uint8_t(1u << (k.line % 8));
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    rig.out8(k.data, bit);
    pic.set_irq_line(k.line, true);
    EXPECT_EQ(rig.in8(k.command), bit); // requested, but held back
    EXPECT_EQ(rig.cpu().interrupt_request, 0);
    EXPECT_EQ(pic.acknowledge(), 0);
    rig.out8(k.data, uint8_t(~bit));
    EXPECT_EQ(rig.in8(k.data), uint8_t(~bit));
    EXPECT_EQ(rig.cpu().interrupt_request, 0xFF);
    EXPECT_EQ(pic.acknowledge(), k.vector);
    EXPECT_TRUE(rig.fatal().empty());
}

// A specific EOI names one of the eight levels in its low three bits: the
// seven others leave the line in service, its own ends it. A slave line also
// holds master line 2 until the master's own EOI.
TEST_P(PicLine, SpecificEoiEndsOnlyTheNamedLevel) {
    const line_case_t& k = GetParam();
    const unsigned level = k.line % 8;
    const bool on_slave = k.line >= 8;
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    pic.set_irq_line(k.line, true);
    ASSERT_EQ(pic.acknowledge(), k.vector);
    pic_t::chip_t& chip = pic.chips[on_slave ? pic_t::slave : pic_t::master];
    for (unsigned other = 0; other < 8; ++other) {
        if (other == level) continue;
        rig.out8(k.command, uint8_t(0x60 | other));
        EXPECT_EQ(chip.isr, 1u << level) << "EOI of level " << other;
    }
    rig.out8(k.command, uint8_t(0x60 | level));
    EXPECT_EQ(chip.isr, 0);
    if (on_slave) {
        EXPECT_EQ(pic.chips[pic_t::master].isr, 0x04);
        rig.out8(0x20, 0x62);
        EXPECT_EQ(pic.chips[pic_t::master].isr, 0);
    }
    // The controller is free again: the same line is delivered once more.
    pic.set_irq_line(k.line, false);
    pic.set_irq_line(k.line, true);
    EXPECT_EQ(pic.acknowledge(), k.vector);
    EXPECT_TRUE(rig.fatal().empty());
}

// Rotation is not built: "rotate on specific EOI" stops the machine for every
// level, while "set priority" is taken and leaves the fixed order (highest
// line first) as it was.
TEST_P(PicLine, RotationIsRefusedAndSetPriorityKeepsTheOrder) {
    const line_case_t& k = GetParam();
    const unsigned level = k.line % 8;
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    rig.out8(k.command, uint8_t(0xC0 | level));
    EXPECT_TRUE(rig.fatal().empty());
    for (unsigned n = 0; n < 8; ++n)
        pic.set_irq_line((k.line & 8) + n, true);
    EXPECT_EQ(pic.acknowledge(), k.line < 8 ? 0x0F : 0x77);
    rig.out8(k.command, uint8_t(0xE0 | level));
    ASSERT_EQ(rig.fatal().size(), 1u);
    char message[64];
    std::snprintf(message, sizeof message, "Unsupported PIC command write to %Xh = %Xh\n", k.command,
                  0xE0 | level);
    EXPECT_EQ(rig.fatal()[0], message);
}

INSTANTIATE_TEST_SUITE_P(AllSixteen, PicLine, ::testing::ValuesIn(pc_lines),
                         [](const auto& info) { return "Irq" + std::to_string(info.param.line); });

// Every line requested at once on each chip: the acknowledge order is from
// line 7 down to line 0, each after the previous one's specific EOI (the
// master's line 2 with an idle slave gives the cascade's own vector).
TEST(Pic, AllLinesOfAChipAreDeliveredFromTheHighestDown) {
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    for (unsigned line = 0; line < 8; ++line)
        pic.set_irq_line(line, true);
    for (uint8_t vector : {0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08}) {
        ASSERT_EQ(pic.acknowledge(), vector);
        rig.out8(0x20, uint8_t(0x60 | (vector - 0x08)));
    }
    EXPECT_EQ(pic.acknowledge(), 0);
    // The lines are edge-triggered: line 2 must fall before the slave's
    // output can raise it again.
    for (unsigned line = 0; line < 8; ++line)
        pic.set_irq_line(line, false);
    for (unsigned line = 8; line < 16; ++line)
        pic.set_irq_line(line, true);
    for (uint8_t vector : {0x77, 0x76, 0x75, 0x74, 0x73, 0x72, 0x71, 0x70}) {
        ASSERT_EQ(pic.acknowledge(), vector);
        rig.out8(0xA0, uint8_t(0x60 | (vector - 0x70)));
        rig.out8(0x20, 0x62);
    }
    EXPECT_EQ(pic.acknowledge(), 0);
    EXPECT_TRUE(rig.fatal().empty());
}

struct refused_case_t {
    uint32_t port;
    uint8_t value;
    const char* message;
};

class PicRefused : public ::testing::TestWithParam<refused_case_t> {};

TEST_P(PicRefused, UnsupportedCommandsStopTheMachine) {
    const refused_case_t& k = GetParam();
    chipset_rig_t rig;
    rig.out8(k.port, k.value);
    ASSERT_EQ(rig.fatal().size(), 1u);
    EXPECT_EQ(rig.fatal()[0], k.message);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PicRefused,
    ::testing::Values(
        refused_case_t{0x20, 0x68, "Unsupported PIC attempt to set special mask mode 20h = 68h\n"},
        refused_case_t{0x20, 0x0C, "Unsupported PIC poll command 20h = Ch\n"},
        refused_case_t{0x20, 0x00, "Unsupported PIC command write to 20h = 0h\n"},
        refused_case_t{0x20, 0x40, "Unsupported PIC command write to 20h = 40h\n"},
        refused_case_t{0xA0, 0x80, "Unsupported PIC command write to A0h = 80h\n"},
        refused_case_t{0x20, 0xA0, "Unsupported PIC command write to 20h = A0h\n"},
        refused_case_t{0x20, 0xE7, "Unsupported PIC command write to 20h = E7h\n"}));

// At power-on both chips pass no request; ICW1-ICW4 initialise a chip (ICW3
// only with a cascade, ICW4 only when ICW1 asks for it), ICW2 sets the
// vector base, and the data port then writes the mask again.
TEST(Pic, PowerOnStateAndInitialisationWords) {
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    pic.power_on();
    EXPECT_EQ(rig.in8(0x21), 0xFF);
    pic.set_irq_line(0, true);
    pic.set_irq_line(0, false);
    EXPECT_EQ(rig.cpu().interrupt_request, 0);
    EXPECT_EQ(pic.acknowledge(), 0);

    for (uint8_t b : {0x11, 0x20, 0x04, 0x01}) // cascade, ICW4; vectors 20h-27h
        rig.out8(b == 0x11 ? 0x20 : 0x21, b);
    EXPECT_EQ(rig.in8(0x21), 0x00); // ICW1 cleared the mask
    rig.out8(0x21, 0xFE);
    EXPECT_EQ(rig.in8(0x21), 0xFE);
    pic.set_irq_line(0, true);
    pic.set_irq_line(0, false);
    EXPECT_NE(rig.cpu().interrupt_request, 0);
    EXPECT_EQ(pic.acknowledge(), 0x20);
    rig.out8(0x20, 0x20);

    // A single chip with ICW4: no ICW3; the next data write is the mask.
    for (uint8_t b : {0x13, 0x78, 0x01})
        rig.out8(b == 0x13 ? 0xA0 : 0xA1, b);
    rig.out8(0xA1, 0x5A);
    EXPECT_EQ(pic.chips[pic_t::slave].vector_base, 0x78);
    EXPECT_EQ(rig.in8(0xA1), 0x5A);
    // Level triggering (ICW1 bit 3), without ICW4.
    for (uint8_t b : {0x1A, 0x50})
        rig.out8(b == 0x1A ? 0xA0 : 0xA1, b);
    EXPECT_EQ(pic.chips[pic_t::slave].level_mask, 0xFF);
    EXPECT_TRUE(rig.fatal().empty());

    // Automatic end of interrupt is not built: a report.
    for (uint8_t b : {0x11, 0x08, 0x04, 0x03})
        rig.out8(b == 0x11 ? 0x20 : 0x21, b);
    ASSERT_EQ(rig.fatal().size(), 1u);
    EXPECT_EQ(rig.fatal()[0], "Unsupported PIC automatic end of interrupt 21h = 3h\n");
}

TEST(Pic, MissedTimerEdgeIsReplayedAfterTheOutermostIret) {
    chipset_rig_t rig;
    system_t& m = rig.m();
    pic_t& pic = rig.pic();
    for (int i = 0; i < 2; ++i) {
        pic.set_irq_line(0, true);
        pic.set_irq_line(0, false);
    }
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[0], 1);
    EXPECT_EQ(m.acknowledge_interrupt(), 0x08);
    rig.out8(0x20, 0x20);
    EXPECT_EQ(pic.chips[pic_t::master].irr, 0);
    m.on_iret(); // nesting back to 0: the missed edge comes again
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[0], 0);
    EXPECT_EQ(rig.cpu().interrupt_request, 0xFF);
    EXPECT_EQ(pic.acknowledge(), 0x08);
    // Nothing more to replay.
    EXPECT_FALSE(pic.replay_missed_edges());
}

TEST(Pic, BacklogBeyondTheLimitIsDiscarded) {
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    for (int i = 0; i < 10; ++i) {
        pic.set_irq_line(0, true);
        pic.set_irq_line(0, false);
    }
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[0], 9);
    // Pending request: no replay yet.
    EXPECT_FALSE(pic.replay_missed_edges());
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[0], 9);
    EXPECT_EQ(pic.acknowledge(), 0x08);
    EXPECT_FALSE(pic.replay_missed_edges());
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[0], 0);
    // Counts saturate at 255; lines without a limit are never replayed.
    for (int i = 0; i < 300; ++i) {
        pic.set_irq_line(3, true);
        pic.set_irq_line(3, false);
    }
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[3], 255);
    rig.out8(0x20, 0x20);
    EXPECT_EQ(pic.acknowledge(), 0x0B);
    EXPECT_FALSE(pic.replay_missed_edges());
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[3], 255);
}

TEST(Pic, ReplayOneEdgePerCallAndNoneAfterTheTimersGotBehind) {
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    for (int i = 0; i < 4; ++i) {
        pic.set_irq_line(0, true);
        pic.set_irq_line(0, false);
    }
    EXPECT_EQ(pic.acknowledge(), 0x08);
    rig.out8(0x20, 0x20);
    EXPECT_TRUE(pic.replay_missed_edges());
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[0], 2);
    EXPECT_FALSE(pic.replay_missed_edges()); // the replayed request is pending
    EXPECT_EQ(pic.acknowledge(), 0x08);
    rig.out8(0x20, 0x20);
    rig.m().timers.got_behind = true;
    EXPECT_FALSE(pic.replay_missed_edges());
    EXPECT_FALSE(rig.m().timers.got_behind);
    EXPECT_EQ(pic.chips[pic_t::master].missed_edges[0], 0);
    EXPECT_EQ(pic.chips[pic_t::master].irr, 0);
}

TEST(Pic, LevelTriggeredLineFollowsItsLevelAndCountsNoEdges) {
    chipset_rig_t rig;
    pic_t& pic = rig.pic();
    pic.chips[pic_t::slave].level_mask = 0x20; // IRQ 13
    pic.chips[pic_t::slave].replay_limit[5] = 8;
    pic.set_irq_line(13, true);
    pic.set_irq_line(13, true);
    EXPECT_EQ(pic.chips[pic_t::slave].missed_edges[5], 0);
    EXPECT_EQ(pic.acknowledge(), 0x75);
    EXPECT_EQ(pic.chips[pic_t::slave].irr, 0);
    rig.out8(0xA0, 0x20);
    rig.out8(0x20, 0x20);
    EXPECT_EQ(pic.acknowledge(), 0); // still high, but not set again
    pic.set_irq_line(13, true);
    EXPECT_EQ(pic.acknowledge(), 0x75);
    rig.out8(0xA0, 0x20);
    rig.out8(0x20, 0x20);
    pic.set_irq_line(13, true);
    pic.set_irq_line(13, false); // the level drops before acknowledge
    EXPECT_EQ(pic.chips[pic_t::slave].irr, 0);
    // The master latched the cascade's edge: INT 0Ah, which the BIOS ends.
    EXPECT_EQ(pic.acknowledge(), 0x0A);
}

} // namespace
