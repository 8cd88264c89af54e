// The FM Towns machine's construction: the BIOS work area with its entry
// records, IRQ callback records and interrupt stubs, the vectors, CMOS, the
// memory size word and the DOS version; and interrupts reaching the BIOS
// through the stubs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/fmtowns.h"
#include "tests/machine/fmtowns_rig.h"

namespace {

using machine_test::fmtowns_rig_t;

std::vector<uint8_t> guest_bytes(i386::i386_t& cpu, uint32_t address, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    cpu.read_linear(bytes.data(), address, count);
    return bytes;
}

TEST(FmTownsMachine, WorkAreaHeaderAndEntryRecords) {
    fmtowns_rig_t rig;
    i386::i386_t& cpu = rig.cpu();
    const uint32_t area = rig.t().work_area;
    ASSERT_NE(area, 0u);
    EXPECT_EQ(area % 16, 0u);
    const char header[] = "Vc1L23A\0"
                          "90/09/21"
                          "towns\0\0\0"
                          "tbios\0\0\0";
    EXPECT_EQ(guest_bytes(cpu, area, 32), std::vector<uint8_t>(header, header + 32));
    for (uint32_t n = 1; n <= 15; ++n) {
        const uint32_t r = area + 32 * n;
        SCOPED_TRACE(n);
        EXPECT_EQ(cpu.read_linear32(r), 32 * n + 16);
        EXPECT_EQ(cpu.read_linear16(r + 4), 0x0110);
        // The custom opcode of service 0F00h + n, then RETF.
        EXPECT_EQ(guest_bytes(cpu, r + 16, 5), (std::vector<uint8_t>{0x0F, 0x0B, uint8_t(n), 0x0F, 0xCB}));
        if (n == 2) {
            // The second pointer: record 2's own RETF at 40h + 14h.
            EXPECT_EQ(cpu.read_linear32(r + 8), 0x54u);
            EXPECT_EQ(cpu.read_linear16(r + 12), 0x0110);
            EXPECT_EQ(cpu.read_linear8(area + 0x54), 0xCB);
        } else {
            EXPECT_EQ(cpu.read_linear32(r + 8), 0u);
        }
    }
}

TEST(FmTownsMachine, SixteenIrqCallbackRecords) {
    fmtowns_rig_t rig;
    i386::i386_t& cpu = rig.cpu();
    const uint32_t area = rig.t().work_area;
    const uint16_t segment = uint16_t(area >> 4);
    for (uint32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const uint32_t r = area + 0x200 + 16 * i;
        EXPECT_EQ(cpu.read_linear16(r), 0);
        EXPECT_EQ(cpu.read_linear16(r + 2), 0x200 + 16 * i + 8);
        EXPECT_EQ(cpu.read_linear16(r + 4), segment);
        EXPECT_EQ(cpu.read_linear8(r + 8), 0xCB);
        EXPECT_EQ(rig.t().irq_callbacks[i], (0x200 + 16 * i) << 16 | segment);
    }
}

TEST(FmTownsMachine, InterruptStubsAndVectors) {
    fmtowns_rig_t rig;
    i386::i386_t& cpu = rig.cpu();
    const uint32_t area = rig.t().work_area;
    const uint16_t segment = uint16_t(area >> 4);
    struct stub_case_t {
        uint8_t vector;
        std::vector<uint8_t> bytes;
    };
    const stub_case_t stubs[] = {
        {0x00, {0x0F, 0x0B, 0x00, 0x0E, 0xCF}},
        {0x10, {0x0F, 0x0B, 0x10, 0x0E, 0xCF}},
        {0x8E, {0x0F, 0x0B, 0x8E, 0x0E, 0xCF}},
        {0x81, {0x0F, 0x0B, 0x81, 0x0E, 0xCF}},
        {0xFF, {0x0F, 0x0B, 0xFF, 0x0E, 0xCF}},
        // Master IRQ 0: the record's callback, then EOI to the master only.
        {0x40,
         {0x60, 0x1E, 0x0F, 0x0B, 0x40, 0x0E, 0xFF, 0x5F, 0x02, 0xFA, 0xB0, 0x20, 0x90, 0x90, 0xE6, 0x00,
          0x1F, 0x61, 0xCF}},
        {0x47,
         {0x60, 0x1E, 0x0F, 0x0B, 0x47, 0x0E, 0xFF, 0x5F, 0x02, 0xFA, 0xB0, 0x20, 0x90, 0x90, 0xE6, 0x00,
          0x1F, 0x61, 0xCF}},
        // Slave IRQ 11: EOI to the slave (10h), then the master (00h).
        {0x4B,
         {0x60, 0x1E, 0x0F, 0x0B, 0x4B, 0x0E, 0xFF, 0x5F, 0x02, 0xFA, 0xB0, 0x20, 0xE6, 0x10, 0xE6, 0x00,
          0x1F, 0x61, 0xCF}},
    };
    for (const stub_case_t& s : stubs) {
        SCOPED_TRACE(int(s.vector));
        const uint32_t offset = 0x1000 + 32u * s.vector;
        EXPECT_EQ(guest_bytes(cpu, area + offset, uint32_t(s.bytes.size())), s.bytes);
        EXPECT_EQ(cpu.read_linear32(s.vector * 4u), uint32_t(segment) << 16 | offset);
    }
    // DOS's own vectors keep its handlers; B0h-BFh stay empty.
    const uint16_t dos_segment = rig.machine->dos->stub_segment;
    for (uint8_t v : {0x20, 0x21})
        EXPECT_EQ(cpu.read_linear32(v * 4u) >> 16, dos_segment) << int(v);
    for (uint32_t v = 0xB0; v <= 0xBF; ++v)
        EXPECT_EQ(cpu.read_linear32(v * 4), 0u) << v;
    // No vector is left on the PC BIOS ROM.
    for (uint32_t v = 0; v < 256; ++v)
        EXPECT_NE(cpu.read_linear32(v * 4) >> 16, 0xF000u) << v;
}

TEST(FmTownsMachine, CmosMemorySizeAndDosVersion) {
    fmtowns_rig_t rig;
    const fmtowns_t& t = rig.t();
    uint32_t area = 0, size = 0;
    std::memcpy(&area, &t.cmos[0x5C8], 4);
    std::memcpy(&size, &t.cmos[0x5CC], 4);
    EXPECT_EQ(area, t.work_area);
    EXPECT_EQ(size, 0x3000u);
    EXPECT_EQ(rig.cpu().read_linear16(0x4F3), 2048);
    EXPECT_EQ(rig.machine->dos->version_major, 3);
    EXPECT_EQ(rig.machine->dos->version_minor, 10);
    // The work area is a DOS block of 768 paragraphs.
    EXPECT_EQ(rig.machine->dos->block_size(uint16_t(t.work_area >> 4)), 768);
    // The display and sound state at power-on.
    EXPECT_EQ(t.cd_status, 3);
    EXPECT_EQ(t.mouse_area_width, 320);
    EXPECT_EQ(t.mouse_area_height, 240);
    EXPECT_EQ(t.volumes[1][0], 0x7F);
    EXPECT_EQ(t.display_dirty, 1);
    EXPECT_EQ(t.vram.size(), 0x80000u);
    // IRQ 13 is level-triggered; IRQs 11 and 13 replay missed edges.
    const pic_t::chip_t& slave = rig.machine->pic->chips[pic_t::slave];
    EXPECT_EQ(slave.level_mask & 0x20, 0x20);
    EXPECT_EQ(slave.replay_limit[3], 8);
    EXPECT_EQ(slave.replay_limit[5], 8);
}

// INT 8Eh reaches service 0E8Eh; IRQ 0 runs the stub of vector 40h, whose
// service points DS:BX at the IRQ 0 record (as the BIOS does), calls the
// record's RETF and ends the interrupt at the master.
TEST(FmTownsMachine, InterruptsReachTheBiosThroughTheirStubs) {
    fmtowns_rig_t rig;
    rig.machine->timers.disarm(rig.machine->video_output->vsync_begin_timer);
    rig.machine->timers.disarm(rig.machine->video_output->vsync_end_timer);
    std::vector<uint16_t> services;
    const uint16_t segment = uint16_t(rig.t().work_area >> 4);
    rig.machine->fmtowns_service = [&](uint16_t service) {
        services.push_back(service);
        i386::i386_t& c = rig.cpu();
        if (service == 0x0E40) {
            c.segs[i386::seg_ds].selector = segment;
            c.segs[i386::seg_ds].base = uint32_t(segment) * 16;
            c.regs[3] = (c.regs[3] & 0xFFFF0000u) | 0x200;
        }
    };
    // INT 8Eh; STI; then a loop counting in CX.
    machine_test::load_real_mode(rig.cpu(), {0xCD, 0x8E, 0xFB, 0x41, 0xEB, 0xFD}, 0x1000);
    rig.machine->instruction_limit = rig.cpu().instruction_count + 200;
    run_launch(*rig.machine, "");
    ASSERT_EQ(services, std::vector<uint16_t>{0x0E8E});

    rig.machine->run_state = system_t::state_running;
    rig.machine->pic->set_irq_line(0, true);
    rig.machine->pic->set_irq_line(0, false);
    rig.machine->instruction_limit = rig.cpu().instruction_count + 200;
    run_launch(*rig.machine, "");
    EXPECT_EQ(services, (std::vector<uint16_t>{0x0E8E, 0x0E40}));
    EXPECT_EQ(rig.machine->pic->chips[pic_t::master].isr, 0);
    // Back in the loop, which kept counting.
    EXPECT_GE(rig.cpu().eip, 0x1003u);
    EXPECT_LE(rig.cpu().eip, 0x1005u);
}

} // namespace
