// Guest heaps: guard words, allocation, reallocation, freeing, validation and
// growth, through the process's HeapAlloc, HeapFree and HeapReAlloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/windows/memory_fixture.h"
#include "windows/core/heap.h"
#include "windows/kernel/kernel_api.h"

namespace {

using windows_memory_test::process_test;

constexpr uint32_t zero_memory = 0x08;
constexpr uint32_t in_place_only = 0x10;

class Heap : public process_test {
protected:
    uint32_t handle = 0;
    windows::heap_t* heap = nullptr;
    // Guest address of the heap's first block: the first allocation's A.
    uint32_t base = 0;

    void SetUp() override {
        process_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        handle = make_heap(0x10000);
        heap = heap_of(handle);
        ASSERT_NE(heap, nullptr);
        base = heap->blocks.front().address;
        ASSERT_EQ(base, 0x100000u);
        // Fresh guest memory reads as zero; make stale bytes visible.
        write_bytes(base, 0xEE, 0x10000);
    }

    uint32_t alloc(uint32_t size, uint32_t flags = 0) { return HeapAlloc(*process, handle, flags, size); }
    uint32_t length_of(uint32_t address) {
        auto it = heap->space.allocated.find((address - 8) >> 3);
        return it == heap->space.allocated.end() ? 0 : (it->second - it->first) * 8;
    }
    // The four guard words of the allocation whose caller's bytes start at
    // address and that is length bytes long, as the guest sees them.
    void expect_guards(uint32_t address, uint32_t length) {
        const uint32_t a = address - 8;
        EXPECT_EQ(read32(a), 0xDFDFDFDFu);
        EXPECT_EQ(read32(a + 4), 0xFDFDFDFDu);
        EXPECT_EQ(read32(a + length - 8), 0xCFCFCFCFu);
        EXPECT_EQ(read32(a + length - 4), 0xFCFCFCFCu);
    }
    uint32_t held_granules() {
        uint32_t total = 0;
        for (const auto& [start, end] : heap->space.allocated)
            total += end - start;
        return total;
    }
};

TEST_P(Heap, AllocationLayout) {
    struct case_t {
        uint32_t size, length;
    };
    // length = (n + 16 + 7) rounded down to 8.
    const case_t cases[] = {{1, 24}, {0, 16}, {8, 24}, {9, 32}, {100, 120}, {4000, 4016}};
    uint32_t expected = base;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const uint32_t p = alloc(c.size);
        ASSERT_EQ(p, expected + 8);
        EXPECT_EQ(length_of(p), c.length);
        expect_guards(p, c.length);
        uint32_t usable = 0;
        EXPECT_TRUE(heap->usable_size(p, usable));
        EXPECT_EQ(usable, c.length - 16);
        EXPECT_TRUE(heap->validate_block(p));
        expected += c.length;
    }
    // HeapAlloc of 1 byte: trailer at A + 16.
    EXPECT_EQ(read32(base + 16), 0xCFCFCFCFu);
    EXPECT_EQ(read32(base + 20), 0xFCFCFCFCu);
    EXPECT_TRUE(heap->validate_all());
}

TEST_P(Heap, ZeroMemoryFlag) {
    const uint32_t p = alloc(40);
    EXPECT_EQ(read_bytes(p, 40), std::vector<uint8_t>(40, 0xEE));
    ASSERT_NE(HeapFree(*process, handle, 0, p), 0u);
    const uint32_t q = alloc(40, zero_memory);
    ASSERT_EQ(q, p);
    EXPECT_EQ(read_bytes(q, 40), std::vector<uint8_t>(40, 0));
}

TEST_P(Heap, ZeroSizeBlock) {
    const uint32_t p = alloc(0);
    ASSERT_EQ(p, base + 8);
    EXPECT_EQ(length_of(p), 16u);
    EXPECT_EQ(read32(base + 8), 0xCFCFCFCFu);
    // Nothing to keep: reallocating it gives 0 and leaves it alone.
    EXPECT_EQ(HeapReAlloc(*process, handle, 0, p, 10), 0u);
    EXPECT_EQ(length_of(p), 16u);
    EXPECT_TRUE(heap->validate_block(p));
}

TEST_P(Heap, ReAllocSmallerKeepsTheAddress) {
    const uint32_t p = alloc(100);
    ASSERT_EQ(p, base + 8);
    EXPECT_EQ(HeapReAlloc(*process, handle, 0, p, 10), p);
    EXPECT_EQ(length_of(p), 32u);
    expect_guards(p, 32);
    EXPECT_EQ(held_granules(), 4u);
    EXPECT_EQ(heap->space.allocated_granules, 4u);
    // The tail joined the free space after it.
    EXPECT_EQ(heap->space.free_ranges.size(), 1u);
    EXPECT_EQ(alloc(8), base + 32 + 8);
}

TEST_P(Heap, ReAllocLargerInPlace) {
    const uint32_t p = alloc(16);
    write_bytes(p, 0x11, 16);
    EXPECT_EQ(HeapReAlloc(*process, handle, in_place_only, p, 100), p);
    EXPECT_EQ(length_of(p), 120u);
    expect_guards(p, 120);
    EXPECT_EQ(read_bytes(p, 16), std::vector<uint8_t>(16, 0x11));
    EXPECT_EQ(heap->space.allocated_granules, held_granules());
    // The same size again keeps everything.
    EXPECT_EQ(HeapReAlloc(*process, handle, in_place_only, p, 100), p);
    EXPECT_EQ(length_of(p), 120u);
}

TEST_P(Heap, ReAllocLargerMoves) {
    const uint32_t p = alloc(16);
    const uint32_t q = alloc(16);
    ASSERT_EQ(q, p + 32);
    for (uint32_t i = 0; i < 16; ++i)
        cpu->write_linear8(p + i, uint8_t(i * 3));
    const std::vector<uint8_t> contents = read_bytes(p, 16);

    // In place only: it cannot grow, and stays as it was.
    EXPECT_EQ(HeapReAlloc(*process, handle, in_place_only, p, 100), 0u);
    EXPECT_EQ(length_of(p), 32u);
    EXPECT_TRUE(heap->validate_block(p));
    EXPECT_EQ(read_bytes(p, 16), contents);

    const uint32_t moved = HeapReAlloc(*process, handle, 0, p, 100);
    EXPECT_EQ(moved, q + 32);
    EXPECT_EQ(read_bytes(moved, 16), contents);
    EXPECT_EQ(length_of(moved), 120u);
    expect_guards(moved, 120);
    // The old block is gone.
    EXPECT_EQ(length_of(p), 0u);
    EXPECT_EQ(HeapFree(*process, handle, 0, p), 0u);
    EXPECT_EQ(thread->last_error, 87u);
}

TEST_P(Heap, ReAllocZeroClearsOnlyTheNewBytes) {
    const uint32_t p = alloc(10); // 32 bytes, 16 usable
    write_bytes(p, 0x55, 16);
    EXPECT_EQ(HeapReAlloc(*process, handle, zero_memory, p, 40), p);
    std::vector<uint8_t> expected(40, 0);
    for (uint32_t i = 0; i < 16; ++i)
        expected[i] = 0x55;
    EXPECT_EQ(read_bytes(p, 40), expected);
    expect_guards(p, 56);

    // Moving with the flag: the copied bytes stay, the rest is cleared.
    const uint32_t blocker = alloc(1);
    ASSERT_EQ(blocker, p + 56);
    const uint32_t moved = HeapReAlloc(*process, handle, zero_memory, p, 64);
    ASSERT_NE(moved, p);
    std::vector<uint8_t> expected_moved(64, 0);
    for (uint32_t i = 0; i < 16; ++i)
        expected_moved[i] = 0x55;
    EXPECT_EQ(read_bytes(moved, 64), expected_moved);
}

TEST_P(Heap, ReAllocEdges) {
    // Address 0 allocates.
    const uint32_t p = HeapReAlloc(*process, handle, zero_memory, 0, 24);
    ASSERT_EQ(p, base + 8);
    EXPECT_EQ(read_bytes(p, 24), std::vector<uint8_t>(24, 0));
    // Not the start of a block.
    EXPECT_EQ(HeapReAlloc(*process, handle, 0, p + 8, 30), 0u);
    EXPECT_EQ(HeapReAlloc(*process, handle, 0, p + 1, 30), 0u);
    EXPECT_EQ(HeapReAlloc(*process, handle, 0, 4, 30), 0u);
    // Size 0 frees.
    EXPECT_EQ(HeapReAlloc(*process, handle, 0, p, 0), 0u);
    EXPECT_EQ(length_of(p), 0u);
    EXPECT_TRUE(heap->space.allocated.empty());
}

TEST_P(Heap, FreeErrors) {
    const uint32_t p = alloc(32);
    thread->last_error = 0;
    struct case_t {
        const char* name;
        uint32_t heap, address, error;
    };
    const case_t cases[] = {
        {"inside the block", 0, p + 8, 87},
        {"not a granule", 0, p + 1, 87},
        {"below the heap", 0, 4, 87},
        {"address 0", 0, 0, 87},
        {"not a heap handle", 0xC00 + 4 * 4000, p, 6},
        {"the thread's handle", 1, p, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thread->last_error = 0;
        const uint32_t heap_handle = c.heap == 0 ? handle : c.heap == 1 ? thread->handle : c.heap;
        EXPECT_EQ(HeapFree(*process, heap_handle, 0, c.address), 0u);
        EXPECT_EQ(thread->last_error, c.error);
    }
    EXPECT_EQ(HeapFree(*process, handle, 0, p), p);
    thread->last_error = 0;
    EXPECT_EQ(HeapFree(*process, handle, 0, p), 0u); // twice
    EXPECT_EQ(thread->last_error, 87u);
}

TEST_P(Heap, InvalidHandles) {
    thread->last_error = 0;
    EXPECT_EQ(HeapAlloc(*process, thread->handle, 0, 10), 0u);
    EXPECT_EQ(thread->last_error, 6u);
    thread->last_error = 0;
    EXPECT_EQ(HeapReAlloc(*process, 0xC00 + 4 * 4000, 0, base + 8, 10), 0u);
    EXPECT_EQ(thread->last_error, 0u);
}

TEST_P(Heap, ValidateAfterOverrun) {
    EXPECT_TRUE(heap->validate_all()); // empty
    const uint32_t a = alloc(20);
    const uint32_t b = alloc(5);
    const uint32_t c = alloc(7);
    EXPECT_TRUE(heap->validate_all());
    uint32_t usable = 0;
    ASSERT_TRUE(heap->usable_size(b, usable));
    EXPECT_EQ(usable, 8u);
    // One byte past the usable size lands in the trailer.
    cpu->write_linear8(b + usable, 0);
    EXPECT_FALSE(heap->validate_block(b));
    EXPECT_FALSE(heap->validate_all());
    EXPECT_TRUE(heap->validate_block(a));
    EXPECT_TRUE(heap->validate_block(c));
    // Not blocks at all.
    EXPECT_FALSE(heap->validate_block(a + 8));
    EXPECT_FALSE(heap->validate_block(0));
    // The header counts too.
    cpu->write_linear8(c - 8, 0);
    EXPECT_FALSE(heap->validate_block(c));
}

TEST_P(Heap, GrowsByBlocks) {
    // The first block exactly full.
    const uint32_t full = alloc(0x10000 - 16);
    ASSERT_EQ(full, base + 8);
    ASSERT_EQ(heap->blocks.size(), 1u);
    // A further block of the first block's size...
    const uint32_t p = alloc(100);
    ASSERT_EQ(heap->blocks.size(), 2u);
    EXPECT_EQ(heap->blocks[1].size, 0x10000u);
    EXPECT_EQ(p, heap->blocks[1].address + 8);
    EXPECT_EQ(heap->space.region_bytes, 0x20000u);
    expect_guards(p, 120);
    // ...or of the request and its guards when that is larger (rounded to 8).
    const uint32_t q = alloc(0x20001);
    ASSERT_EQ(heap->blocks.size(), 3u);
    EXPECT_EQ(heap->blocks[2].size, 0x20018u);
    EXPECT_EQ(q, heap->blocks[2].address + 8);
    EXPECT_EQ(length_of(q), 0x20018u);
    expect_guards(q, 0x20018);
    EXPECT_EQ(heap->space.regions.size(), 3u);
    EXPECT_TRUE(heap->validate_all());

    // A heap that may not grow fails instead.
    heap->growable = 0;
    EXPECT_EQ(alloc(0x10000), 0u);
    EXPECT_EQ(heap->blocks.size(), 3u);
}

TEST_P(Heap, GrowthFailureGivesZero) {
    // More than the address space holds.
    EXPECT_EQ(alloc(0x7FF00000), 0u);
    EXPECT_EQ(heap->blocks.size(), 1u);
    EXPECT_TRUE(heap->space.allocated.empty());
}

TEST_P(Heap, HugeRequestsFail) {
    const uint32_t p = alloc(16);
    // Size and guards would wrap the 32-bit space to a few bytes.
    for (uint32_t size : {0xFFFFFFF8u, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFE9u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(alloc(size), 0u);
        EXPECT_EQ(HeapReAlloc(*process, handle, 0, p, size), 0u);
        EXPECT_EQ(HeapReAlloc(*process, handle, in_place_only, p, size), 0u);
    }
    EXPECT_EQ(heap->blocks.size(), 1u);
    EXPECT_EQ(length_of(p), 32u);
    EXPECT_TRUE(heap->validate_all());
}

TEST_P(Heap, FreedNeighboursServeALargerRequest) {
    const uint32_t a = alloc(32); // 48 bytes each
    const uint32_t b = alloc(32);
    const uint32_t c = alloc(32);
    ASSERT_EQ(b, a + 48);
    ASSERT_EQ(c, b + 48);
    ASSERT_NE(HeapFree(*process, handle, 0, a), 0u);
    ASSERT_NE(HeapFree(*process, handle, 0, b), 0u);
    // 64 bytes need 80: more than either freed block, not more than both.
    EXPECT_EQ(alloc(64), a);

    // Churn does not make the heap grow.
    for (int i = 0; i < 20000; ++i) {
        const uint32_t x = alloc(uint32_t(i % 200) + 1);
        const uint32_t y = alloc(24);
        ASSERT_TRUE(x && y);
        ASSERT_NE(HeapFree(*process, handle, 0, x), 0u);
        ASSERT_NE(HeapFree(*process, handle, 0, y), 0u);
    }
    EXPECT_EQ(heap->blocks.size(), 1u);
    // The two granules left after the 64-byte block, and the rest after c.
    EXPECT_EQ(heap->space.free_ranges.size(), 2u);
    EXPECT_EQ(heap->space.allocated_granules, held_granules());
}

TEST_P(Heap, DestroyingGivesTheBlocksBack) {
    ASSERT_NE(alloc(0x10000), 0u); // a second block
    ASSERT_EQ(heap->blocks.size(), 2u);
    const uint32_t first = heap->blocks[0].address, second = heap->blocks[1].address;
    EXPECT_NE(process->address_space.find_region(first, 1).start, 0u);
    EXPECT_NE(process->address_space.find_region(second, 1).start, 0u);
    EXPECT_TRUE(handles().close(handle, windows::handle_type::heap));
    EXPECT_EQ(handles().find<windows::heap_t>(handle), nullptr);
    EXPECT_EQ(process->address_space.find_region(first, 1).start, 0u);
    EXPECT_EQ(process->address_space.find_region(second, 1).start, 0u);
    EXPECT_TRUE(process->address_space.allocated.empty());
}

TEST_P(Heap, Describe) {
    qel::string_t text;
    heap->describe(text, 0x200C04);
    EXPECT_EQ(std::string(text.c_str()), "200C04h[Heap]");
}

// A block grown in place into the next heap block, which need not follow it in
// host memory: host-side copies still reach the right guest bytes.
TEST_P(Heap, AllocationAcrossTwoBlocks) {
    windows::heap_t* h = heap;
    const uint32_t full = alloc(0x10000 - 16 - 32); // leaves the last 32 bytes
    ASSERT_EQ(full, base + 8);
    const uint32_t tail = alloc(16);
    ASSERT_EQ(tail, base + 0x10000 - 32 + 8);
    ASSERT_NE(alloc(0x10000 - 16), 0u); // fills a second block
    ASSERT_EQ(h->blocks.size(), 2u);
    // This fresh process takes guest memory from the bottom up, so the
    // second block begins where the first ends: the growth in place below
    // crosses that boundary.
    ASSERT_EQ(h->blocks[1].address, base + 0x10000) << "the second block does not follow the first";
    ASSERT_NE(HeapFree(*process, handle, 0, h->blocks[1].address + 8), 0u);
    write_bytes(tail, 0x77, 16);
    // In place across the boundary between the blocks.
    ASSERT_EQ(HeapReAlloc(*process, handle, zero_memory | in_place_only, tail, 100), tail);
    std::vector<uint8_t> expected(100, 0);
    for (uint32_t i = 0; i < 16; ++i)
        expected[i] = 0x77;
    EXPECT_EQ(read_bytes(tail, 100), expected);
    expect_guards(tail, 120);
    EXPECT_TRUE(h->validate_block(tail));
    // Moved, the contents come along from both blocks.
    ASSERT_EQ(alloc(8), tail + 120);
    write_bytes(tail, 0x33, 100);
    const uint32_t moved = HeapReAlloc(*process, handle, 0, tail, 0x800);
    ASSERT_NE(moved, tail);
    EXPECT_EQ(read_bytes(moved, 100), std::vector<uint8_t>(100, 0x33));
}

INSTANTIATE_TEST_SUITE_P(Models, Heap, ::testing::Bool(), windows_memory_test::model_name);

} // namespace
