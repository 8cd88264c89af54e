// Guest memory for the services in the paged model: allocation and release
// (with no entry left naming a freed block), the page walk of the range
// functions over RAM and handler pages, overlap-safe moves, far pointers and
// the x87 tag word.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/i386/cpu_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using access_t = recording_device_t::access_t;

class GuestMemory : public paged_cpu_test {
protected:
    // Reads go through read_linear, so they take the same page walk as the code under test.
    std::vector<uint8_t> read(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        cpu->read_linear(bytes.data(), address, length);
        return bytes;
    }
    void randomize(uint32_t address, uint32_t length, uint32_t salt) {
        // Seeded by the salt, so the same salt always gives the same bytes; each byte keeps the
        // low eight bits of a 32-bit draw.
        std::mt19937 random(salt);
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes)
            b = uint8_t(random());
        cpu->write_linear(address, bytes.data(), length);
    }
};

TEST_F(GuestMemory, AllocationAlignsTheRange) {
    // 01801800h plus 1000h bytes spans pages 1801h and 1802h; each entry holds the host address of
    // its page, and the pages on either side stay unmapped.
    uint8_t* pages = cpu->allocate_linear_memory(0x01801800, 0x1000);
    ASSERT_NE(pages, nullptr);
    // The block is page aligned, so a page entry can be the bare host address.
    EXPECT_EQ(uintptr_t(pages) & 0xFFF, 0u);
    EXPECT_EQ(cpu->page_map[0x1801], uint64_t(uintptr_t(pages)));
    EXPECT_EQ(cpu->page_map[0x1802], uint64_t(uintptr_t(pages)) + 0x1000);
    EXPECT_EQ(cpu->page_map[0x1803], page_entry_unmapped);
    EXPECT_EQ(cpu->page_map[0x1800], page_entry_unmapped);
    EXPECT_EQ(cpu->linear_to_host(0x01801000), pages);
    EXPECT_EQ(cpu->linear_to_host(0x01802FFF), pages + 0x1FFF);
    for (uint32_t i = 0; i < 0x2000; ++i)
        ASSERT_EQ(pages[i], 0) << i;
    // The last four bytes of the block; little-endian puts 04h at offset 1FFCh.
    cpu->write_linear32(0x01802FFC, 0x01020304);
    EXPECT_EQ(pages[0x1FFC], 0x04);
}

TEST_F(GuestMemory, RangeFunctionsUseDwordsOnHandlerPages) {
    recording_device_t device;
    device.attach(*cpu);
    // Every access to C00000h to C01FFFh reaches the device, which records width, address and
    // value.
    cpu->map_mmio(0x00C00000, 0x2000, device.record);

    // 10 bytes from offset FFEh: two bytes on the first page, two dwords on the
    // second.
    auto bytes = read(0x00C00FFE, 10);
    // Two byte reads at FFEh and FFFh, then dword reads at C01000h and C01004h, with no word
    // accesses.
    EXPECT_EQ(device.count('r', 8), 2);
    EXPECT_EQ(device.count('r', 32), 2);
    EXPECT_EQ(device.count('r', 16), 0);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(bytes[i], recording_device_t::pattern_byte(0x00C00FFE + i)) << i;
    device.accesses.clear();

    // Fill: bytes up to a multiple of 4, dwords of the repeated value, bytes.
    cpu->fill_linear(0x00C00001, 0xAB, 9);
    // Nine bytes from C00001h: three single bytes up to C00004h, one dword of the repeated value
    // for C00004h to C00007h, then two bytes.
    EXPECT_EQ(device.accesses, (std::vector<access_t>{{'w', 8, 0x00C00001, 0xAB},
                                                      {'w', 8, 0x00C00002, 0xAB},
                                                      {'w', 8, 0x00C00003, 0xAB},
                                                      {'w', 32, 0x00C00004, 0xABABABAB},
                                                      {'w', 8, 0x00C00008, 0xAB},
                                                      {'w', 8, 0x00C00009, 0xAB}}));
    device.accesses.clear();

    const uint8_t source[6] = {1, 2, 3, 4, 5, 6};
    // Two bytes before the boundary at C01000h, then the remaining four as one little-endian
    // dword.
    cpu->write_linear(0x00C00FFE, source, 6);
    EXPECT_EQ(device.accesses,
              (std::vector<access_t>{
                  {'w', 8, 0x00C00FFE, 1}, {'w', 8, 0x00C00FFF, 2}, {'w', 32, 0x00C01000, 0x06050403}}));
}

TEST_F(GuestMemory, ReadCanSkipHandlerPages) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x4000, 0x1000, device.record);
    randomize(0x3F00, 0x100, 1);
    randomize(0x5000, 0x100, 2);
    const auto ram_before = read(0x3F00, 0x100);
    const auto ram_after = read(0x5000, 0x100);

    std::vector<uint8_t> bytes(0x1200, 0xCC);
    // With the last argument true, the handler page from 4000h to 4FFFh gets no callback and its
    // 1000h bytes in the buffer keep CCh; the RAM on either side is still copied.
    cpu->read_linear(bytes.data(), 0x3F00, 0x1200, true);
    EXPECT_TRUE(device.accesses.empty());
    EXPECT_TRUE(std::equal(ram_before.begin(), ram_before.end(), bytes.begin()));
    for (uint32_t i = 0x100; i < 0x1100; ++i)
        ASSERT_EQ(bytes[i], 0xCC) << i;
    EXPECT_TRUE(std::equal(ram_after.begin(), ram_after.end(), bytes.begin() + 0x1100));
}

// Each case runs with paging off (linear = physical, contiguous host block) and
// with paging scattering the linear pages over physical memory, so that no two
// neighbouring linear pages are neighbours in the host.
class MoveLinear : public GuestMemory, public ::testing::WithParamInterface<bool> {};

// Each case is checked against memmove on a host copy of the whole span, so overlap in either
// direction and page crossings are all covered.
TEST_P(MoveLinear, MatchesACopyThroughATemporary) {
    const uint32_t base = 0x00400000;
    const uint32_t span = 0x8000;
    if (GetParam()) {
        for (uint32_t i = 0; i < span / 4096; ++i)
            map_page(base + i * 4096, 0x00300000 + ((i * 5) % 8) * 4096);
        enable_paging();
    } else {
        cpu->allocate_linear_memory(base, span);
    }
    struct case_t {
        uint32_t destination, source, length;
    };
    // Cases come in mirrored pairs, overlapping by less than a page or by far more, crossing page
    // boundaries at different offsets, with one move onto itself and a single byte at the end.
    const case_t cases[] = {
        {0x1050, 0x1000, 0x100},  {0x1000, 0x1050, 0x100},  {0x2000, 0x1F80, 0x200},
        {0x1F80, 0x2000, 0x200},  {0x3001, 0x2FFF, 0x2003}, {0x2FFF, 0x3001, 0x2003},
        {0x1000, 0x3000, 0x2000}, {0x3000, 0x1000, 0x2000}, {0x0800, 0x0000, 0x3000},
        {0x0000, 0x0800, 0x3000}, {0x2000, 0x1000, 0x3000}, {0x1234, 0x1234, 0x1000},
        {0x4000, 0x4001, 0x1FFF}, {0x0FFF, 0x2FFF, 0x1},
    };
    for (const auto& c : cases) {
        // Seeding with destination XOR source gives each case fresh contents, so a move that does
        // nothing cannot pass on leftover bytes.
        randomize(base, span, c.destination ^ c.source);
        auto expected = read(base, span);
        std::memmove(expected.data() + c.destination, expected.data() + c.source, c.length);
        cpu->move_linear(base + c.destination, base + c.source, c.length);
        EXPECT_EQ(read(base, span), expected)
            << std::hex << c.destination << " <- " << c.source << " x " << c.length;
    }
    // Every page in the span is mapped, so no case may leave a fault pending.
    EXPECT_EQ(cpu->pending_vector, 0u);
}

INSTANTIATE_TEST_SUITE_P(PagingOffAndOn, MoveLinear, ::testing::Bool());

TEST_F(GuestMemory, MoveAndSwapThroughHandlerPages) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x00C00000, 0x1000, device.record);
    randomize(0x6000, 0x2000, 3);
    // 20h bytes from the handler page arrive as eight dword reads (20h / 4) and land in RAM at
    // 6800h.
    cpu->move_linear(0x6800, 0x00C00100, 0x20);
    for (uint32_t i = 0; i < 0x20; ++i)
        ASSERT_EQ(cpu->ram[0x6800 + i], recording_device_t::pattern_byte(0x00C00100 + i)) << i;
    EXPECT_EQ(device.count('r', 32), 8);

    const auto a = read(0x6000, 0x1800);
    const auto b = read(0x8000, 0x1800);
    // Both ranges cross a page boundary, at 7000h and at 9000h.
    cpu->swap_linear(0x6000, 0x8000, 0x1800);
    EXPECT_EQ(read(0x8000, 0x1800), a);
    EXPECT_EQ(read(0x6000, 0x1800), b);
}

TEST_F(GuestMemory, SwapExchangesRanges) {
    randomize(0x10000, 0x3000, 4);
    randomize(0x20000, 0x3000, 5);
    // The offset of 3 makes the two ranges cross pages at different points, and 2801h is not a
    // multiple of 4.
    const auto a = read(0x10000, 0x2801), b = read(0x20003, 0x2801);
    cpu->swap_linear(0x10000, 0x20003, 0x2801);
    EXPECT_EQ(read(0x10000, 0x2801), b);
    EXPECT_EQ(read(0x20003, 0x2801), a);
}

TEST_F(GuestMemory, FarAccessors) {
    // 1234h:FFFEh: the offset word at 1234h x 16 + FFFEh, the segment word at
    // the offset that wraps to 0 within the segment.
    cpu->write_far_pointer(0xFFFE1234, 0x5678ABCD);
    EXPECT_EQ(cpu->read_linear16(0x12340 + 0xFFFE), 0x5678);
    EXPECT_EQ(cpu->read_linear16(0x12340), 0xABCD);

    // Offset 0010h in the high word, segment 0040h in the low: 400h + 10h = 410h.
    cpu->write_far16(0x00100040, 0xBEEF); // 0040h:0010h
    EXPECT_EQ(cpu->read_linear16(0x410), 0xBEEF);
    // 0050h:0002h gives 500h + 2 = 502h.
    cpu->write_far32(0x00020050, 0x11223344);
    EXPECT_EQ(cpu->read_linear32(0x502), 0x11223344u);
    cpu->write_far8(0x00000000, 0x7A);
    EXPECT_EQ(cpu->read_far8(0), 0x7A);
}

TEST_F(GuestMemory, FreeingLeavesNoEntryNamingTheBlock) {
    // Three pages, 800h to 802h; the write and TLB read leave a TLB entry that points into this
    // block.
    uint8_t* block = cpu->allocate_linear_memory(0x00800000, 0x3000);
    ASSERT_NE(block, nullptr);
    cpu->write_linear32(0x00801000, 0x12345678);
    EXPECT_EQ(cpu->read_tlb32(0x00801000), 0x12345678u); // a filled TLB entry names the block
    EXPECT_TRUE(cpu->free_linear_memory(0x00800000, 0x3000));
    for (uint32_t page = 0x800; page < 0x803; ++page)
        EXPECT_EQ(cpu->page_map[page], page_entry_unmapped) << page;
    // Under AddressSanitizer a use of the freed block would stop the test here.
    testing::internal::CaptureStderr();
    // After the free the same read must take the unmapped path and return all ones instead of
    // touching the block; the line it prints to stderr is captured and discarded.
    EXPECT_EQ(cpu->read_tlb32(0x00801000), 0xFFFFFFFFu);
    EXPECT_EQ(cpu->read_linear8(0x00802FFF), 0xFF);
    testing::internal::GetCapturedStderr();
    // No allocation starts there any more, so a second free returns false.
    EXPECT_FALSE(cpu->free_linear_memory(0x00800000, 0x3000));
}

TEST_F(GuestMemory, FreeingWithPagingOnFlushesTheTlb) {
    cpu->allocate_linear_memory(0x00800000, 0x2000);
    // Linear 10000000h maps to physical 801000h inside the block, so freeing a physical range must
    // still clear the TLB entry of linear page 10000h.
    map_page(0x10000000, 0x00801000);
    enable_paging();
    cpu->write_linear8(0x10000010, 0x42);
    EXPECT_EQ(cpu->read_tlb8(0x10000010), 0x42);
    EXPECT_TRUE(cpu->free_linear_memory(0x00800000, 0x2000));
    EXPECT_EQ(cpu->tlb[0x10000], page_entry_unfilled);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->read_tlb8(0x10000010), 0xFF);
    testing::internal::GetCapturedStderr();
}

TEST_F(GuestMemory, ReallocatingASmallerRangeUnmapsTheRest) {
    cpu->allocate_linear_memory(0x00800000, 0x4000);
    // The write and read fill a TLB entry for page 803h, which the smaller allocation drops.
    cpu->write_linear8(0x00803000, 1);
    cpu->read_linear8(0x00803000);
    // Allocating at the same start replaces the four-page block with one page; pages 801h to 803h
    // must be unmapped and no longer reachable through the TLB.
    uint8_t* again = cpu->allocate_linear_memory(0x00800000, 0x1000);
    EXPECT_EQ(cpu->page_map[0x800], uint64_t(uintptr_t(again)));
    for (uint32_t page = 0x801; page < 0x804; ++page)
        EXPECT_EQ(cpu->page_map[page], page_entry_unmapped) << page;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->read_linear8(0x00803000), 0xFF);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpu->linear_allocations.size(), 2u); // RAM and the new block
}

TEST_F(GuestMemory, FreeingAtAnUnalignedStartUnmapsTheWholeBlock) {
    // The allocation covers pages 800h and 801h; the free's size, aligned on
    // its own, covers only page 800h, but the block is gone, so both pages go.
    cpu->allocate_linear_memory(0x00800800, 0x1000);
    EXPECT_NE(cpu->page_map[0x801], page_entry_unmapped);
    EXPECT_TRUE(cpu->free_linear_memory(0x00800800, 0x1000));
    EXPECT_EQ(cpu->page_map[0x800], page_entry_unmapped);
    EXPECT_EQ(cpu->page_map[0x801], page_entry_unmapped);
}

TEST_F(GuestMemory, FreeWithoutAnAllocationStillUnmaps) {
    // No allocation starts at 2000h, so the result is false, yet page 2 of the RAM block is still
    // unmapped while its neighbours and the block stay.
    EXPECT_FALSE(cpu->free_linear_memory(0x2000, 0x1000));
    EXPECT_EQ(cpu->page_map[2], page_entry_unmapped);
    EXPECT_NE(cpu->page_map[1], page_entry_unmapped);
    EXPECT_NE(cpu->page_map[3], page_entry_unmapped);
    // The RAM block itself is still there.
    EXPECT_NE(cpu->ram, nullptr);
}

TEST_F(GuestMemory, ReplacingTheRamBlockDropsEveryView) {
    make_cpu(0x20000); // at most 1 MB: pages above 1 MB wrap onto RAM
    // Linear E00000h shows RAM offset 3000h, and the handler page at 7000h reads RAM through the
    // record_ram callback; the two reads fill TLB entries for the mapped page and for a page that
    // wraps onto RAM.
    cpu->map_ram(0x00E00000, 0x1000, 0x3000);
    cpu->map_mmio(0x7000, 0x1000, &cpu->io_handlers[record_ram]);
    cpu->read_linear8(0x00E00000);
    cpu->read_linear8(0x100000);

    // Allocating at linear 0 replaces the RAM block, so every page that showed the old block is
    // unmapped while the handler page at 7 keeps its entry.
    uint8_t* fresh = cpu->allocate_linear_memory(0, 0x1000);
    EXPECT_EQ(cpu->ram, nullptr);
    EXPECT_EQ(cpu->page_map[0], uint64_t(uintptr_t(fresh)));
    EXPECT_EQ(cpu->page_map[1], page_entry_unmapped);
    EXPECT_EQ(cpu->page_map[0xE00], page_entry_unmapped);
    EXPECT_EQ(cpu->page_map[0x100], page_entry_unmapped);
    EXPECT_EQ(cpu->page_map[7], 0xC04u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->read_linear8(0x00E00000), 0xFF);
    EXPECT_EQ(cpu->read_linear8(0x100000), 0xFF);
    testing::internal::GetCapturedStderr();
    // RAM through callbacks and map_ram refuse to reach the old block.
    EXPECT_EQ(cpu->read_linear32(0x7000), 0xFFFFFFFFu);
    // With no RAM block left, map_ram reports one error and maps nothing.
    cpu->map_ram(0x00F00000, 0x1000, 0);
    EXPECT_EQ(machine.errors.size(), 1u);
    EXPECT_EQ(cpu->page_map[0xF00], page_entry_unmapped);
}

TEST_F(GuestMemory, RangesWrapAtFourGigabytes) {
    // The allocation's end wraps: pages FFFFFh and 0 come from the new block.
    uint8_t* block = cpu->allocate_linear_memory(0xFFFFF000, 0x2000);
    EXPECT_EQ(cpu->page_map[0xFFFFF], uint64_t(uintptr_t(block)));
    EXPECT_EQ(cpu->page_map[0], uint64_t(uintptr_t(block)) + 0x1000);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // FFFFFFFEh and FFFFFFFFh are the last two bytes of the block's first page, and 0 and 1 are
    // the first two of its second page.
    cpu->write_linear(0xFFFFFFFE, bytes, 4);
    EXPECT_EQ(block[0xFFE], 1);
    EXPECT_EQ(block[0xFFF], 2);
    EXPECT_EQ(block[0x1000], 3);
    EXPECT_EQ(block[0x1001], 4);
    EXPECT_EQ(cpu->read_linear32(0xFFFFFFFE), 0x04030201u);
    EXPECT_TRUE(cpu->free_linear_memory(0xFFFFF000, 0x2000));
    EXPECT_EQ(cpu->page_map[0xFFFFF], page_entry_unmapped);
    EXPECT_EQ(cpu->page_map[0], page_entry_unmapped);
}

TEST_F(GuestMemory, MissingPagesFaultPerCallback) {
    // Only linear page 400000h is present; a read of 18h bytes from 400FF0h runs into the missing
    // page 401000h.
    map_page(0x00400000, 0x00300000);
    enable_paging();
    randomize(0x00400000, 0x1000, 6);
    const auto present = read(0x00400FF0, 0x10);

    std::vector<uint8_t> bytes(0x18, 0xCC);
    testing::internal::CaptureStderr();
    cpu->read_linear(bytes.data(), 0x00400FF0, 0x18);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::equal(present.begin(), present.end(), bytes.begin()));
    // The 8 bytes from the missing page come back as zero.
    for (uint32_t i = 0x10; i < 0x18; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    // Two dword callbacks of the refill record, each a page fault.
    EXPECT_EQ(lines, "PF Exception: 0 (00401000)\nPF Exception: 0 (00401004)\n");
    // The fault is raised once per dword callback, so vector 14 is pending and cr2 holds the later
    // address, 401004h.
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->cr[2], 0x00401004u);

    // A missing page has no host address, and asking records no fault.
    cpu->pending_vector = 0;
    EXPECT_EQ(cpu->linear_to_host(0x00402000), nullptr);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_NE(cpu->linear_to_host(0x00400000), nullptr);
}

TEST_F(GuestMemory, LengthZeroDoesNothing) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x00C00000, 0x1000, device.record);
    uint8_t byte = 0x5A;
    // Zero length must touch neither the handler page nor the buffer in any range function, even
    // when the other address is RAM.
    cpu->read_linear(&byte, 0x00C00000, 0);
    cpu->write_linear(0x00C00000, &byte, 0);
    cpu->fill_linear(0x00C00000, 0, 0);
    cpu->move_linear(0x00C00000, 0x1000, 0);
    cpu->swap_linear(0x00C00000, 0x1000, 0);
    EXPECT_TRUE(device.accesses.empty());
    EXPECT_EQ(byte, 0x5A);
}

TEST_F(GuestMemory, FpuTagWord) {
    // No register is valid, so each two-bit tag is 3 and the eight of them make FFFFh.
    EXPECT_EQ(cpu->fpu_tag_word(), 0xFFFF);
    // Bit i of fpu_valid marks register i as valid, and its tag sits in bits 2i and 2i + 1.
    cpu->fpu_valid = 0x01;
    cpu->fpu_regs[0] = 0.0;
    // A zero in register 0 gives tag 1, so the low two bits go from 11b to 01b: FFFDh. Negative
    // zero gets the same tag.
    EXPECT_EQ(cpu->fpu_tag_word(), 0xFFFD);
    cpu->fpu_regs[0] = -0.0;
    EXPECT_EQ(cpu->fpu_tag_word(), 0xFFFD);

    // All eight registers are valid: ordinary values, including the denormal in register 4, expect
    // tag 0, zeros expect 1, and infinities and NaN expect 2.
    cpu->fpu_valid = 0xFF;
    cpu->fpu_regs[0] = 1.5;
    cpu->fpu_regs[1] = 0.0;
    cpu->fpu_regs[2] = std::numeric_limits<double>::infinity();
    cpu->fpu_regs[3] = -std::numeric_limits<double>::quiet_NaN();
    cpu->fpu_regs[4] = std::numeric_limits<double>::denorm_min();
    cpu->fpu_regs[5] = -2.0;
    cpu->fpu_regs[6] = -std::numeric_limits<double>::infinity();
    cpu->fpu_regs[7] = 0.0;
    // tags by register: 0, 1, 2, 2, 0, 0, 2, 1
    EXPECT_EQ(cpu->fpu_tag_word(),
              (0 << 0) | (1 << 2) | (2 << 4) | (2 << 6) | (0 << 8) | (0 << 10) | (2 << 12) | (1 << 14));
}

} // namespace
} // namespace i386_test
