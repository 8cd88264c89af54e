// The stack page of PUSH/POP/CALL/RET: a slot in the page used last wraps SP
// like any other, and whatever changes the page's translation (a new mapping,
// INVLPG, a CR3 load, another SS, a flat page freed) sends the next access to
// the new place. The quick forms must not keep a stale page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/i386/flat_fixture.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

// Real mode with the stack at 3000h:FFFEh (linear 30000h + SP); run(n)
// returns 0 when the n instructions ran without an exception.
using stack_page_test = interp_test;
constexpr uint32_t ss_base = 0x30000;

// The second POP finds its slot in the page of the first; SP wraps from
// FFFEh to 0 and the upper half of ESP stays.
TEST_F(stack_page_test, SixteenBitPopAtFFFEWrapsSpAndKeepsTheUpperHalf) {
    cpu->regs[4] = 0x1234FFFC;
    poke16(ss_base + 0xFFFC, 0x1111);
    poke16(ss_base + 0xFFFE, 0x2222);
    code({0x58, 0x5B}); // POP AX; POP BX
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x1111u);
    EXPECT_EQ(cpu->regs[3] & 0xFFFF, 0x2222u);
    EXPECT_EQ(cpu->regs[4], 0x12340000u);
}

TEST_F(stack_page_test, SixteenBitPushesInOnePageKeepTheUpperHalf) {
    cpu->regs[4] = 0xABCD0010;
    cpu->regs[0] = 0x1111;
    cpu->regs[3] = 0x2222;
    code({0x50, 0x53, 0xE8, 0x00, 0x00}); // PUSH AX; PUSH BX; CALL next
    EXPECT_EQ(run(3), 0u);
    EXPECT_EQ(cpu->regs[4], 0xABCD000Au);
    EXPECT_EQ(peek16(ss_base + 0x0E), 0x1111);
    EXPECT_EQ(peek16(ss_base + 0x0C), 0x2222);
    EXPECT_EQ(peek16(ss_base + 0x0A), 0x0005); // the return offset
}

// Paging off: the stack's physical page is given another RAM block, then a
// device; each push after the change reaches the new owner.
TEST_F(stack_page_test, NewMappingOfTheStackPageTakesEffectAtOnce) {
    cpu->regs[0] = 0x1111;
    cpu->regs[1] = 0x3333;
    cpu->regs[3] = 0x2222;
    code({0x50, 0x53, 0x51, 0x5A}); // PUSH AX; PUSH BX; PUSH CX; POP DX
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(peek16(ss_base + 0xFFFC), 0x1111);

    cpu->map_ram(0x3F000, 0x1000, 0x50000);
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(peek16(0x50FFA), 0x2222);
    EXPECT_EQ(peek16(ss_base + 0xFFFA), 0x0000);

    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x3F000, 0x1000, device.record);
    EXPECT_EQ(run(2), 0u);
    ASSERT_EQ(device.accesses.size(), 2u);
    EXPECT_EQ(device.accesses[0], (recording_device_t::access_t{'w', 16, 0x3FFF8, 0x3333}));
    const uint32_t read = recording_device_t::pattern(0x3FFF8, 2);
    EXPECT_EQ(device.accesses[1], (recording_device_t::access_t{'r', 16, 0x3FFF8, read}));
    EXPECT_EQ(cpu->regs[2] & 0xFFFF, read);
    EXPECT_EQ(cpu->regs[4], 0xFFFAu);
    EXPECT_EQ(peek16(0x50FF8), 0x0000);
}

// The stack moves to another segment between two pushes in one page of
// linear addresses apart.
TEST_F(stack_page_test, NewStackSegmentMovesTheSlot) {
    cpu->regs[0] = 0x1111;
    cpu->regs[2] = 0x4000;
    cpu->regs[3] = 0x2222;
    code({0x50, 0x8E, 0xD2, 0x53}); // PUSH AX; MOV SS, DX; PUSH BX
    EXPECT_EQ(run(3), 0u);
    EXPECT_EQ(peek16(ss_base + 0xFFFC), 0x1111);
    EXPECT_EQ(peek16(0x4FFFA), 0x2222);
    EXPECT_EQ(peek16(ss_base + 0xFFFA), 0x0000);
    EXPECT_EQ(cpu->regs[4], 0xFFFAu);
}

// Paging on: the page table entry of the stack page changes; INVLPG, then
// a CR3 load, make the next push use the new frame.
TEST_F(stack_page_test, InvlpgAndACr3LoadRetranslateTheStackPage) {
    enter_protected_mode32();
    map_page(0x40000, 0x40000);
    map_page(0x60000, 0x60000);
    enable_paging();
    cpu->eip = 0x40100;
    cpu->regs[4] = 0x61000;
    cpu->regs[0] = 0x11111111;
    cpu->regs[1] = 0x33333333;
    cpu->regs[3] = 0x22222222;
    poke(0x40100, {0x50,                                      // PUSH EAX
                   0x0F, 0x01, 0x3D, 0x00, 0x00, 0x06, 0x00, // INVLPG [60000h]
                   0x53,                                      // PUSH EBX
                   0x0F, 0x20, 0xDA,                          // MOV EDX, CR3
                   0x0F, 0x22, 0xDA,                          // MOV CR3, EDX
                   0x51});                                    // PUSH ECX
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(peek32(0x60FFC), 0x11111111u);

    map_page(0x60000, 0x70000);
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(peek32(0x70FF8), 0x22222222u);
    EXPECT_EQ(peek32(0x60FF8), 0u);

    map_page(0x60000, 0x80000);
    EXPECT_EQ(run(3), 0u);
    EXPECT_EQ(peek32(0x80FF4), 0x33333333u);
    EXPECT_EQ(peek32(0x70FF4), 0u);
    EXPECT_EQ(cpu->regs[4], 0x60FF4u);
}

// Flat model: the stack page is freed between two pushes; the second one
// raises #PF for its slot and leaves ESP, as on any uncommitted page.
class stack_page_flat_test : public flat_cpu_test<0x1000> {};

TEST_F(stack_page_flat_test, FreedStackPageFaultsAtOnce) {
    constexpr uint32_t stack_page = 0x00600000;
    cpu->allocate_linear_memory(stack_page, 0x1000);
    const uint8_t code[] = {0x50, 0x53, 0x58}; // PUSH EAX; PUSH EBX; POP EAX
    std::memcpy(cpu->flat_window + code_page, code, sizeof code);
    cpu->eip = code_page;
    cpu->regs[0] = 0x11111111;
    cpu->regs[3] = 0x22222222;
    cpu->regs[4] = stack_page + 0x1000;
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    uint32_t slot;
    std::memcpy(&slot, cpu->flat_window + stack_page + 0xFFC, 4);
    EXPECT_EQ(slot, 0x11111111u);

    ASSERT_TRUE(cpu->free_linear_memory(stack_page, 0x1000));
    EXPECT_EQ(i386::i386_execute(cpu.get(), 1), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->cr[2], stack_page + 0xFF8);
    EXPECT_EQ(cpu->eip, code_page + 1);
    EXPECT_EQ(cpu->regs[4], stack_page + 0xFFC);
    cpu->pending_vector = 0;

    // Committed again (zero-filled): the push and a pop go through.
    cpu->allocate_linear_memory(stack_page, 0x1000);
    ASSERT_EQ(i386::i386_execute(cpu.get(), 2), 0u);
    EXPECT_EQ(cpu->regs[0], 0x22222222u);
    EXPECT_EQ(cpu->regs[4], stack_page + 0xFFC);
}

// Flat model: PUSH, POP, CALL and RET whose slot lies partly or wholly in an
// uncommitted page, or across the 4 GB end, raise #PF for the first missing
// byte and leave ESP and EIP; a slot in committed memory just below a hole
// goes through. The stack page at 600000h is committed, the pages around it
// and the top page are not.
TEST_F(stack_page_flat_test, SlotsAtTheEdgesOfCommittedMemory) {
    constexpr uint32_t page = 0x00600000;
    cpu->allocate_linear_memory(page, 0x1000);
    struct case_t {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t esp;
        bool faults;
        uint32_t cr2;
    };
    const std::vector<case_t> cases = {
        {"push into the page below", {0x50}, page + 2, true, page - 2},
        {"push at the page start", {0x50}, page + 4, false, 0},
        {"pop running into the page above", {0x58}, page + 0xFFE, true, page + 0x1000},
        {"pop of the page's last dword", {0x58}, page + 0xFFC, false, 0},
        {"call pushing into the page below", {0xE8, 0, 0, 0, 0}, page, true, page - 4},
        {"ret from the page above", {0xC3}, page + 0x1000, true, page + 0x1000},
        {"push across the 4 GB end", {0x50}, 2, true, 0xFFFFFFFE},
        {"pop across the 4 GB end", {0x58}, 0xFFFFFFFE, true, 0xFFFFFFFE},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(cpu->flat_window + code_page, c.code.data(), c.code.size());
        cpu->eip = code_page;
        cpu->regs[0] = 0x11111111;
        cpu->regs[4] = c.esp;
        cpu->pending_vector = 0;
        const uint32_t left = i386::i386_execute(cpu.get(), 1);
        if (c.faults) {
            EXPECT_EQ(left, 1u);
            EXPECT_EQ(cpu->pending_vector, 14u);
            EXPECT_EQ(cpu->cr[2], c.cr2);
            EXPECT_EQ(cpu->eip, code_page);
            EXPECT_EQ(cpu->regs[4], c.esp);
        } else {
            EXPECT_EQ(left, 0u);
            EXPECT_EQ(cpu->pending_vector, 0u);
            EXPECT_EQ(cpu->eip, code_page + c.code.size());
            EXPECT_EQ(cpu->regs[4], c.code[0] == 0x50 ? c.esp - 4 : c.esp + 4);
        }
    }
    cpu->pending_vector = 0;
}

} // namespace
} // namespace i386_test
