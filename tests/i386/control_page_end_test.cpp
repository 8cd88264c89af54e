// Transfers that go on in the code page they leave from without a TLB lookup,
// tested where that page ends. Paging maps the two code pages onto physical
// pages that are not neighbours, and the physical pages their host pointers
// would run into hold DEC EAX: any host address taken past the end of the
// page the transfer leaves from, instead of through the TLB, runs those.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/control_fixture.h"

namespace i386_test {
namespace {

using control::bytes_t;
using control::cat;

bytes_t le32(uint32_t v) {
    return control::le(v, 32);
}

// 32-bit protected mode with paging and flat 4 GB segments. Linear 10000h
// maps to physical 10000h, linear 11000h to physical 13000h; physical 11000h
// and 12000h (mapped nowhere) hold DEC EAX (48h), both code pages INC EAX
// (40h). Stack at 30000h, data at 4F000h and 50000h.
class control_page_end_test : public ::testing::Test {
protected:
    static constexpr uint32_t page_a = 0x10000, page_b = 0x11000, stack = 0x30800, data = 0x4F000;
    recording_interface_t machine;
    cpu_ptr_t cpu;

    void SetUp() override {
        cpu.reset(new i386::i386_t(&machine, 0x400000, nullptr));
        uint8_t* ram = cpu->ram;
        std::memset(ram + 0x1000, 0, 0x2000);
        const uint32_t pde = 0x2000 | 7;
        std::memcpy(ram + 0x1000, &pde, 4);
        const uint32_t map[][2] = {
            {page_a, 0x10000}, {page_b, 0x13000}, {0x30000, 0x30000}, {data, data}, {0x50000, 0x50000}};
        for (const auto& m : map) {
            const uint32_t pte = m[1] | 7;
            std::memcpy(ram + 0x2000 + 4 * (m[0] >> 12), &pte, 4);
        }
        std::memset(ram + 0x10000, 0x40, 0x1000);
        std::memset(ram + 0x13000, 0x40, 0x1000);
        std::memset(ram + 0x11000, 0x48, 0x2000);
        cpu->write_control_register(3, 0x1000);
        cpu->write_control_register(0, i386::cr0_pe | i386::cr0_pg);
        control::load_flat_segments(cpu.get());
    }
};

struct page_end_case_t {
    const char* name;
    uint32_t at;
    bytes_t bytes;
    uint32_t return_address; // at [ESP]
    uint32_t ebx;
    int32_t budget;
    uint32_t eax, eip; // expected
};

// Each case starts with EAX = 0 and ZF clear; every INC EAX the run reaches
// adds one, so EAX counts the instructions run after the transfer. The page's
// last byte starts ADD AL, 1 (04h 01h), whose second byte is the next page's
// first: the opcode word of a target there straddles the two pages. Both code
// pages are in the TLB, as when code has run there before.
TEST_F(control_page_end_test, TransfersNearThePageEndGoOnAtTheTranslatedTarget) {
    const uint32_t last = page_a + 0xFFF;
    const page_end_case_t cases[] = {
        {"JNZ ending on the last byte, forward into the next page", last - 1, {0x75, 0x10}, 0, 0, 2, 1,
         page_b + 0x11},
        {"JNZ ending on the last byte, back into its page", last - 1, {0x75, 0x80}, 0, 0, 2, 1, page_b - 0x7F},
        {"LOOP ending on the last byte, forward into the next page", last - 1, {0xE2, 0x20}, 0, 0, 3, 2,
         page_b + 0x22},
        {"JMP rel32 to the last byte", page_a + 0x800, cat({0xE9}, le32(last - (page_a + 0x805))), 0, 0, 3, 2,
         page_b + 2},
        {"JMP EBX to the last byte", page_a + 0x800, {0xFF, 0xE3}, 0, last, 3, 2, page_b + 2},
        {"RET on the last byte, back into its page", last, {0xC3}, page_a + 0x800, 0, 2, 1, page_a + 0x801},
        {"RET on the last byte, to the next page", last, {0xC3}, page_b + 0x800, 0, 2, 1, page_b + 0x801},
        {"RET to the last byte", page_a + 0x800, {0xC3}, last, 0, 3, 2, page_b + 2},
        {"CALL rel32 ending on the last byte, back into its page", last - 4,
         cat({0xE8}, le32(uint32_t(-0x100))), 0, 0, 2, 1, page_b - 0xFF},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        cpu->write_linear8(last, 0x04);
        cpu->write_linear8(page_b, 0x01);
        ASSERT_TRUE(cpu->fill_tlb(page_a) && cpu->fill_tlb(page_b));
        cpu->write_linear(t.at, t.bytes.data(), uint32_t(t.bytes.size()));
        cpu->write_linear32(stack, t.return_address);
        cpu->regs[0] = 0;
        cpu->regs[1] = 2;
        cpu->regs[3] = t.ebx;
        cpu->regs[4] = stack;
        cpu->flags_lahf = 0x02;
        cpu->eip = t.at;
        EXPECT_EQ(i386::i386_execute(cpu.get(), t.budget), 0u);
        EXPECT_EQ(cpu->pending_vector, 0u);
        EXPECT_EQ(cpu->regs[0], t.eax);
        EXPECT_EQ(cpu->eip, t.eip);
    }
}

// REP STOSD with its prefix on the page's second-to-last byte: the first
// element straddles two data pages and runs alone, and the instruction then
// goes on from its prefix for the rest.
TEST_F(control_page_end_test, RepeatedStringAtThePageEndRestartsAtItsPrefix) {
    const uint32_t at = page_a + 0xFFE;
    const uint8_t code[] = {0xF3, 0xAB};
    cpu->write_linear(at, code, 2);
    ASSERT_TRUE(cpu->fill_tlb(page_a) && cpu->fill_tlb(page_b));
    cpu->regs[0] = 0x11223344;
    cpu->regs[1] = 3;
    cpu->regs[7] = data + 0xFFE;
    cpu->eip = at;
    EXPECT_EQ(i386::i386_execute(cpu.get(), 3), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->regs[0], 0x11223344u);
    EXPECT_EQ(cpu->regs[1], 0u);
    EXPECT_EQ(cpu->regs[7], data + 0xFFE + 12);
    EXPECT_EQ(cpu->eip, page_b);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(cpu->read_linear32(data + 0xFFE + 4 * i), 0x11223344u) << i;
}

} // namespace
} // namespace i386_test
