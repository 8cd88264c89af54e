// Memory operands of the segmented sets with paging off, where RAM that runs
// without a gap from linear 0 is reached without the TLB: an operand across a
// page end, a device page placed inside low RAM (and taken away again), RAM
// past such a page, and paging turned on, which maps linear pages elsewhere.
#include <gtest/gtest.h>

#include <functional>

#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using access_t = recording_device_t::access_t;

class data_window_test : public interp_test {
protected:
    recording_device_t device;

    // Also run again by the table test for each of its cases: a fresh CPU
    // and a device that has seen nothing.
    void SetUp() override {
        device = recording_device_t{};
        interp_test::SetUp();
        device.attach(*cpu);
    }
};

// DS is 2000h (linear 20000h). Each case prepares the machine, runs one
// instruction with a disp16 operand and checks AX, a RAM word and what the
// device saw.
TEST_F(data_window_test, OperandsReachRamOrTheDeviceThePageMapNames) {
    struct case_t {
        const char* name;
        std::function<void()> prepare;
        std::initializer_list<uint8_t> instruction;
        uint32_t ax;       // AX after the instruction
        uint32_t ram_at;   // physical address of a RAM word to check (0: none)
        uint16_t ram_word; // its value
        std::vector<access_t> accesses;
    };
    const case_t cases[] = {
        {"load across a page end in RAM",
         [this] {
             poke(0x20FFF, {0x34, 0x12});
         },
         {0x8B, 0x06, 0xFF, 0x0F}, // MOV AX, [0FFFh]
         0x1234,
         0,
         0,
         {}},
        {"load from a device page inside low RAM",
         [this] { cpu->map_mmio(0x21000, 0x1000, device.record); },
         {0x8B, 0x06, 0x10, 0x10}, // MOV AX, [1010h]
         recording_device_t::pattern(0x21010, 2),
         0,
         0,
         {{'r', 16, 0x21010, recording_device_t::pattern(0x21010, 2)}}},
        {"add to a device page inside low RAM",
         [this] { cpu->map_mmio(0x21000, 0x1000, device.record); },
         {0x01, 0x06, 0x00, 0x10}, // ADD [1000h], AX (AX = 1111h)
         0x1111,
         0,
         0,
         {{'r', 16, 0x21000, recording_device_t::pattern(0x21000, 2)},
          {'w', 16, 0x21000, (recording_device_t::pattern(0x21000, 2) + 0x1111) & 0xFFFF}}},
        // The window ends at the device page (linear 21000h): operands in its
        // last bytes are RAM, whichever route serves them.
        {"load of the last word before a device page",
         [this] {
             cpu->map_mmio(0x21000, 0x1000, device.record);
             poke(0x20FFE, {0xCD, 0xAB});
         },
         {0x8B, 0x06, 0xFE, 0x0F}, // MOV AX, [0FFEh]
         0xABCD,
         0,
         0,
         {}},
        {"add to the last word before a device page",
         [this] {
             cpu->map_mmio(0x21000, 0x1000, device.record);
             poke(0x20FFE, {0x22, 0x22});
         },
         {0x01, 0x06, 0xFE, 0x0F}, // ADD [0FFEh], AX (AX = 1111h)
         0x1111,
         0x20FFE,
         0x3333,
         {}},
        {"store of the last byte before a device page",
         [this] {
             cpu->map_mmio(0x21000, 0x1000, device.record);
             poke(0x20FFE, {0x00, 0x00});
         },
         {0x88, 0x26, 0xFF, 0x0F}, // MOV [0FFFh], AH (AH = 11h)
         0x1111,
         0x20FFE,
         0x1100,
         {}},
        {"load of the last dword before a device page",
         [this] {
             cpu->map_mmio(0x21000, 0x1000, device.record);
             poke(0x20FFC, {0x11, 0x22, 0x33, 0x44});
         },
         {0x66, 0x8B, 0x06, 0xFC, 0x0F}, // MOV EAX, [0FFCh]
         0x2211,
         0,
         0,
         {}},
        {"store to RAM past a device page",
         [this] { cpu->map_mmio(0x21000, 0x1000, device.record); },
         {0x89, 0x06, 0x00, 0x20}, // MOV [2000h], AX (AX = 1111h)
         0x1111,
         0x22000,
         0x1111,
         {}},
        {"load from RAM placed back over a device page",
         [this] {
             cpu->map_mmio(0x21000, 0x1000, device.record);
             cpu->map_ram(0x21000, 0x1000, 0x21000);
             poke(0x21000, {0x78, 0x56});
         },
         {0x8B, 0x06, 0x00, 0x10}, // MOV AX, [1000h]
         0x5678,
         0,
         0,
         {}},
        {"store through a page table that maps the page elsewhere",
         [this] {
             for (uint32_t page = 0; page < 0x40; ++page)
                 map_page(page << 12, page == 0x21 ? 0x30000 : page << 12);
             enable_paging();
             // A 16-bit code segment at the same base, DS as it was.
             cpu->segs[seg_cs].descriptor_high = 0x00009B01;
             cpu->update_dispatch();
         },
         {0x89, 0x06, 0x02, 0x10}, // MOV [1002h], AX (AX = 1111h)
         0x1111,
         0x30002,
         0x1111,
         {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.prepare();
        cpu->regs[0] = 0x1111;
        code(c.instruction);
        EXPECT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->regs[0] & 0xFFFF, c.ax);
        if (c.ram_at) EXPECT_EQ(peek16(c.ram_at), c.ram_word);
        if (c.ram_at == 0x30002) EXPECT_EQ(peek16(0x21002), 0u); // the identity page stays untouched
        EXPECT_EQ(device.accesses, c.accesses);
        EXPECT_EQ(cpu->eip, uint32_t(c.instruction.size()));
    }
}

} // namespace
} // namespace i386_test
