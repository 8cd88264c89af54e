// The DOS memory arena: the chain a fresh machine has, first fit with
// splitting, the largest free block, freeing with coalescing, resizing, and
// a damaged chain. Expected segments are worked out by hand from the layout:
// control block at 0800h (DOS's 100h paragraphs), 0901h (the stub block,
// 26h paragraphs at 0902h), then the free rest up to A000h.
#include <gtest/gtest.h>

#include "dos_rig.h"

namespace {

using machine_test::dos_rig_t;

struct mcb_t {
    char signature;
    uint16_t owner;
    uint16_t size;
};

mcb_t mcb(dos_rig_t& rig, uint16_t segment) {
    i386::i386_t& c = rig.cpu();
    return {char(c.read_linear8(segment * 16u)), c.read_linear16(segment * 16u + 1),
            c.read_linear16(segment * 16u + 3)};
}

void expect_mcb(dos_rig_t& rig, uint16_t segment, char signature, uint16_t owner, uint16_t size) {
    const mcb_t m = mcb(rig, segment);
    EXPECT_EQ(m.signature, signature) << std::hex << segment;
    EXPECT_EQ(m.owner, owner) << std::hex << segment;
    EXPECT_EQ(m.size, size) << std::hex << segment;
}

TEST(DosArena, FreshMachineLayout) {
    dos_rig_t rig;
    expect_mcb(rig, 0x0800, 'M', 0x0008, 0x0100);
    expect_mcb(rig, 0x0901, 'M', 0x0008, 0x0026);
    expect_mcb(rig, 0x0928, 'Z', 0x0000, 0x96D7);
    EXPECT_EQ(rig.dos().stub_segment, 0x0902);
    EXPECT_EQ(rig.dos().current_psp, 0x0902);
    // 640 KB has no expanded memory: the INT 67h vector's segment names no
    // EMS device at offset 0Ah (machines with more memory do, see the EMS tests).
    i386::i386_t& c = rig.cpu();
    const uint32_t v67 = c.read_linear32(0x67 * 4);
    char name[9] = {};
    c.read_linear(name, (v67 >> 16) * 16 + 0x0A, 8);
    EXPECT_STRNE(name, "EMMXXXX0");
    // INT 20h and INT 21h point into the stub block.
    EXPECT_EQ(c.read_linear32(0x20 * 4), 0x09020100u);
    EXPECT_EQ(c.read_linear32(0x21 * 4), 0x09020110u);
    // The word before the list of lists names the first control block.
    EXPECT_EQ(c.read_linear16(0x9020 + 0x1AE), 0x0800);
}

TEST(DosArena, FirstFitSplitsAndReportsTheLargest) {
    dos_rig_t rig;
    dos_t& d = rig.dos();
    d.current_psp = 0x1111;
    // Free blocks of 100h and 300h paragraphs, in this order, with a used
    // block between them and after them.
    const uint16_t a = d.allocate_memory(0x100, 0);
    const uint16_t b = d.allocate_memory(0x10, 0);
    const uint16_t c = d.allocate_memory(0x300, 0);
    const uint16_t e = d.allocate_memory(0x10, 0);
    ASSERT_EQ(a, 0x0929);
    ASSERT_EQ(b, 0x0A2A);
    ASSERT_EQ(c, 0x0A3B);
    ASSERT_EQ(e, 0x0D3C);
    ASSERT_TRUE(d.free_memory(a));
    ASSERT_TRUE(d.free_memory(c));
    // 80h paragraphs fit the first free block, which splits into 80h used
    // and 7Fh free.
    EXPECT_EQ(d.allocate_memory(0x80, 0x80), 0x0929);
    expect_mcb(rig, 0x0928, 'M', 0x1111, 0x0080);
    expect_mcb(rig, 0x09A9, 'M', 0x0000, 0x007F);
    // Too much: nothing, and the largest free block is the rest of the arena.
    uint16_t largest = 0;
    EXPECT_EQ(d.allocate_memory(0xFFFF, 0xFFFF, &largest), 0);
    EXPECT_EQ(largest, 0xA000 - 0x0D4D);
    // A maximum grants up to the size of the first block that fits the
    // minimum: the 7Fh left over, whole.
    EXPECT_EQ(d.allocate_memory(0x10, 0x2000), 0x09AA);
    expect_mcb(rig, 0x09A9, 'M', 0x1111, 0x007F);
    expect_mcb(rig, 0x0A29, 'M', 0x1111, 0x0010);
}

TEST(DosArena, FreeingNeighboursJoinsThemWithTheMiddleControlBlock) {
    dos_rig_t rig;
    dos_t& d = rig.dos();
    const uint16_t a = d.allocate_memory(0x20, 0);
    const uint16_t b = d.allocate_memory(0x30, 0);
    const uint16_t guard = d.allocate_memory(0x10, 0);
    ASSERT_NE(guard, 0);
    EXPECT_TRUE(d.free_memory(a));
    EXPECT_TRUE(d.free_memory(b));
    expect_mcb(rig, uint16_t(a - 1), 'M', 0, 0x20 + 1 + 0x30);
    // Freeing the last used block joins everything into the last block.
    EXPECT_TRUE(d.free_memory(guard));
    expect_mcb(rig, 0x0928, 'Z', 0, 0x96D7);
    // No control block before the segment: refused, nothing changes.
    EXPECT_FALSE(d.free_memory(0x5000));
    expect_mcb(rig, 0x0928, 'Z', 0, 0x96D7);
}

TEST(DosArena, OwnedBlocksAreFreedTogether) {
    dos_rig_t rig;
    dos_t& d = rig.dos();
    d.current_psp = 0x2222;
    d.allocate_memory(0x10, 0);
    d.current_psp = 0x3333;
    const uint16_t other = d.allocate_memory(0x10, 0);
    d.current_psp = 0x2222;
    d.allocate_memory(0x10, 0);
    d.free_owned_memory(0x2222);
    expect_mcb(rig, 0x0928, 'M', 0, 0x10);
    expect_mcb(rig, uint16_t(other - 1), 'M', 0x3333, 0x10);
    expect_mcb(rig, uint16_t(other + 0x10), 'Z', 0, 0xA000 - (other + 0x10) - 1);
}

struct resize_case_t {
    const char* name;
    uint16_t request;
    bool next_free;
    uint16_t error;
    uint16_t bx_after; // on error 8
    uint16_t size_after;
};

class DosResize : public ::testing::TestWithParam<resize_case_t> {};

TEST_P(DosResize, GrowsShrinksOrReportsTheRoom) {
    const resize_case_t& k = GetParam();
    dos_rig_t rig;
    dos_t& d = rig.dos();
    // A block of 40h paragraphs, followed by 20h free (or used) paragraphs
    // and then a used block.
    const uint16_t block = d.allocate_memory(0x40, 0);
    const uint16_t next = d.allocate_memory(0x20, 0);
    d.allocate_memory(0x10, 0);
    if (k.next_free) d.free_memory(next);
    uint16_t bx = k.request;
    EXPECT_EQ(d.resize_memory(block, bx), k.error);
    if (k.error == dos_t::error_memory) EXPECT_EQ(bx, k.bx_after);
    EXPECT_EQ(mcb(rig, uint16_t(block - 1)).size, k.size_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosResize,
    ::testing::Values(resize_case_t{"same", 0x40, true, 0, 0, 0x40},
                      resize_case_t{"grow_into_free", 0x50, true, 0, 0, 0x50},
                      resize_case_t{"grow_to_all_of_it", 0x61, true, 0, 0, 0x61},
                      resize_case_t{"grow_too_far", 0x62, true, 8, 0x61, 0x40},
                      resize_case_t{"next_used", 0x41, false, 8, 0x40, 0x40},
                      resize_case_t{"zero_is_ffff", 0x0000, true, 8, 0x61, 0x40},
                      resize_case_t{"shrink", 0x10, false, 0, 0, 0x10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DosArena, ShrinkingJoinsTheFreedTailWithFreeSpaceAfterIt) {
    dos_rig_t rig;
    dos_t& d = rig.dos();
    const uint16_t block = d.allocate_memory(0x40, 0);
    uint16_t bx = 0x10;
    EXPECT_EQ(d.resize_memory(block, bx), 0);
    expect_mcb(rig, uint16_t(block - 1), 'M', d.current_psp, 0x10);
    expect_mcb(rig, uint16_t(block + 0x10), 'Z', 0, 0xA000 - (block + 0x10) - 1);
}

TEST(DosArena, GrowingTheLastBlockFailsWithItsSize) {
    dos_rig_t rig;
    dos_t& d = rig.dos();
    const uint16_t all = d.allocate_memory(0x10, 0xFFFF);
    ASSERT_EQ(mcb(rig, uint16_t(all - 1)).signature, 'Z');
    uint16_t bx = 0xFFFF;
    EXPECT_EQ(d.resize_memory(all, bx), dos_t::error_memory);
    EXPECT_EQ(bx, 0x96D7);
    uint16_t bad = 0x20;
    EXPECT_EQ(d.resize_memory(0x5000, bad), dos_t::error_block);
}

TEST(DosArena, ADamagedChainStopsTheMachine) {
    dos_rig_t rig;
    dos_t& d = rig.dos();
    const uint16_t a = d.allocate_memory(0x10, 0);
    rig.cpu().write_linear8((a + 0x10) * 16u, 'X'); // the next control block
    EXPECT_ANY_THROW(d.allocate_memory(0x20, 0));
    ASSERT_FALSE(rig.host->fatal_errors().empty());
    EXPECT_NE(rig.host->fatal_errors().back().find("Corrupt memory block list"), std::string::npos);
}

} // namespace
