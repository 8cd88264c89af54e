// The guest range allocator, the LDT selector runs and the descriptor block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "tests/windows/memory_fixture.h"
#include "windows/core/address_space.h"
#include "windows/kernel/kernel_api.h"

namespace {

using windows::va_allocator_t;

// One free range in granules, [start, end), handed to add_free_range by the best-fit table; the
// expected addresses there are start shifted left by the granule shift.
struct free_range_t {
    uint32_t start, end;
};

// The free ranges as (start, end) pairs in address order.
std::vector<std::pair<uint32_t, uint32_t>> free_list(const va_allocator_t& space) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // The tests compare this list with ranges written in ascending order and with the model's
    // runs, so they rely on free_by_start yielding its ranges by start.
    for (const auto& [start, end] : space.free_by_start)
        out.emplace_back(start, end);
    return out;
}

// The two free maps describe the same ranges.
void expect_consistent(const va_allocator_t& space) {
    // free_ranges and free_by_start must hold the same number of ranges. The checks below show a
    // free_ranges key packs the start in its low 32 bits and the length (end - start) in its high
    // 32 bits: the range [10, 13) is keyed (3 << 32) | 10.
    ASSERT_EQ(space.free_ranges.size(), space.free_by_start.size());
    for (const auto& [key, end] : space.free_ranges) {
        const uint32_t start = uint32_t(key);
        ASSERT_EQ(key >> 32, end - start);
        auto it = space.free_by_start.find(start);
        ASSERT_NE(it, space.free_by_start.end());
        ASSERT_EQ(it->second, end);
    }
}

// --- Best fit -----------------------------------------------------------------------------

struct best_fit_case_t {
    // The case name, printed through SCOPED_TRACE when a case fails.
    const char* name;
    // Granule size as a power of two: 12 gives 4 KB granules, 3 gives 8-byte granules.
    uint32_t shift;
    // Free ranges in granules, added in the order given, so order-independence can be checked.
    std::vector<free_range_t> free;
    // Requested size in bytes, rounded up to whole granules by the allocator.
    uint32_t size;
    // Expected byte address, or 0 when the request must fail.
    uint32_t expected;
};

TEST(VaAllocator, BestFitTable) {
    // Worked cases: "one byte is one granule" rounds 1 byte up to 1 granule, and the shortest
    // range holding it is [10, 11), giving 10 << 12 = A000h. In "8-byte granules", 17 bytes need 3
    // granules; [20000h, 20010h) is 16 long and [20100h, 20103h) is exactly 3, so the answer is
    // 20100h << 3. For FFFFFFFFh bytes, adding FFFh in 32 bits would wrap to FFEh and round to 0
    // granules.
    const best_fit_case_t cases[] = {
        {"shortest range that fits", 12, {{10, 13}, {20, 25}}, 2 * 4096, 10 << 12},
        {"shortest range that fits, given in the other order", 12, {{20, 25}, {10, 13}}, 2 * 4096, 10 << 12},
        {"equal lengths: lowest start", 12, {{40, 43}, {30, 33}}, 3 * 4096, 30 << 12},
        {"too long for the short one", 12, {{10, 13}, {20, 25}}, 4 * 4096, 20 << 12},
        {"one byte is one granule", 12, {{20, 25}, {10, 11}}, 1, 10 << 12},
        {"exact fit of the longest", 12, {{10, 13}, {20, 25}}, 5 * 4096, 20 << 12},
        {"nothing long enough", 12, {{10, 13}, {20, 25}}, 6 * 4096, 0},
        {"no bytes: no allocation", 12, {{10, 13}}, 0, 0},
        // 32-bit rounding would make these 0 granules and place them anywhere.
        {"FFFFFFFFh bytes in 4 KB granules", 12, {{0x100, 0x80000}}, 0xFFFFFFFF, 0},
        {"FFFFFFF9h bytes in 8-byte granules", 3, {{0x20000, 0x40000}}, 0xFFFFFFF9, 0},
        {"8-byte granules", 3, {{0x20000, 0x20010}, {0x20100, 0x20103}}, 17, 0x20100 << 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A space built from the shift alone has no free ranges until add_free_range supplies
        // them.
        va_allocator_t space(c.shift);
        for (const auto& r : c.free)
            space.add_free_range(r.start, r.end);
        const uint32_t before = space.allocated_granules;
        EXPECT_EQ(space.allocate(c.size), c.expected);
        if (c.expected) {
            // Rounded in 64 bits so a huge size cannot wrap: 2 * 4096 bytes with shift 12 gives 2
            // granules.
            const uint32_t granules = uint32_t((uint64_t(c.size) + (1u << c.shift) - 1) >> c.shift);
            EXPECT_EQ(space.allocated_granules, before + granules);
            // allocated maps the first granule of an allocation to its end granule, one past the
            // last.
            EXPECT_EQ(space.allocated.at(c.expected >> c.shift), (c.expected >> c.shift) + granules);
        } else {
            EXPECT_EQ(space.allocated_granules, before);
            // A failed request records nothing, not even an empty entry.
            EXPECT_TRUE(space.allocated.empty());
        }
        expect_consistent(space);
    }
}

// Taking 2 granules from [10, 13) leaves [12, 13); the following 1-granule request then picks that
// 1-long leftover over [20, 25), because it is the shortest range that fits.
TEST(VaAllocator, RestOfTheChosenRangeStaysFree) {
    va_allocator_t space(12);
    space.add_free_range(10, 13);
    space.add_free_range(20, 25);
    EXPECT_EQ(space.allocate(2 * 4096), 10u << 12);
    using pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(free_list(space), (pairs{{12, 13}, {20, 25}}));
    EXPECT_EQ(space.allocate(4096), 12u << 12);
    EXPECT_EQ(free_list(space), (pairs{{20, 25}}));
}

// --- allocate_at --------------------------------------------------------------------------

// Regions that touch are not joined, so each region is one free piece.
va_allocator_t pieces(uint32_t first_granule, uint32_t count) {
    // Each region is added in bytes, [g << 12, (g + 1) << 12), so each becomes one free range of
    // exactly one granule.
    va_allocator_t space(12);
    for (uint32_t i = 0; i < count; ++i)
        space.add_region((first_granule + i) << 12, (first_granule + i + 1) << 12, nullptr);
    return space;
}

TEST(VaAllocator, AllocateAtJoinsAdjacentPieces) {
    va_allocator_t space = pieces(0x400, 15);
    EXPECT_EQ(space.free_ranges.size(), 15u);
    // allocate_at takes granules [a, b); [400h, 40Fh) covers all fifteen one-granule pieces, so
    // both free maps end up empty.
    EXPECT_TRUE(space.allocate_at(0x400, 0x40F));
    EXPECT_TRUE(space.free_ranges.empty());
    EXPECT_TRUE(space.free_by_start.empty());
    // allocate_at does not record the allocation.
    EXPECT_TRUE(space.allocated.empty());
    EXPECT_EQ(space.allocated_granules, 0u);
}

TEST(VaAllocator, AllocateAtGivesBackTheEnds) {
    va_allocator_t space = pieces(0x400, 4);
    // Taking granules 401h and 402h out of four pieces leaves the untouched pieces at both ends as
    // they were.
    EXPECT_TRUE(space.allocate_at(0x401, 0x403));
    using pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(free_list(space), (pairs{{0x400, 0x401}, {0x403, 0x404}}));

    // Built from a byte range, 100000h to 80000000h, which in 4 KB granules is the single free
    // range [100h, 80000h).
    va_allocator_t whole(12, 0x100000, 0x80000000, nullptr);
    EXPECT_TRUE(whole.allocate_at(0x400, 0x410));
    // The middle is cut out of the one range, and its two remains stay free.
    EXPECT_EQ(free_list(whole), (pairs{{0x100, 0x400}, {0x410, 0x80000}}));
    expect_consistent(whole);
}

TEST(VaAllocator, AllocateAtFailures) {
    struct case_t {
        const char* name;
        uint32_t a, b;
    };
    // Each case starts from eight pieces, granules 400h to 407h, with granule 404h already taken,
    // so the free space ends at 408h and is split at 404h.
    const case_t cases[] = {
        {"a granule inside is allocated", 0x400, 0x408},
        {"starts on the allocated granule", 0x404, 0x406},
        {"ends just after the allocated granule", 0x402, 0x405},
        {"outside every free range", 0x300, 0x301},
        {"reaches past the free space", 0x405, 0x40A},
        {"empty", 0x401, 0x401},
        {"reversed", 0x402, 0x401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        va_allocator_t space = pieces(0x400, 8);
        // Taking 404h first makes the one allocated granule the cases run into.
        ASSERT_TRUE(space.allocate_at(0x404, 0x405));
        const auto before = free_list(space);
        EXPECT_FALSE(space.allocate_at(c.a, c.b));
        // A refused request must leave the free list exactly as before.
        EXPECT_EQ(free_list(space), before);
    }
    // Sixteen pieces are more than may be joined.
    va_allocator_t sixteen = pieces(0x400, 16);
    EXPECT_FALSE(sixteen.allocate_at(0x400, 0x410));
    // The refused join of sixteen left all sixteen pieces in place.
    EXPECT_EQ(sixteen.free_ranges.size(), 16u);
    // One piece fewer is accepted, so the limit lies between fifteen and sixteen pieces.
    EXPECT_TRUE(sixteen.allocate_at(0x400, 0x40F));
}

// --- free ---------------------------------------------------------------------------------

TEST(VaAllocator, FreeOnlyAtTheStartOfAnAllocation) {
    // One free range from 100000h up to 80000000h, so the first allocation lands at its start.
    va_allocator_t space(12, 0x100000, 0x80000000, nullptr);
    const uint32_t a = space.allocate(3 * 4096);
    ASSERT_EQ(a, 0x100000u);
    EXPECT_FALSE(space.free(a + 0x1000)); // inside
    // free takes only the exact byte start of an allocation; a + 1 is not on a granule boundary.
    EXPECT_FALSE(space.free(a + 1));      // not a granule
    EXPECT_FALSE(space.free(0x500000));   // nothing there
    // The refused frees left all three granules counted.
    EXPECT_EQ(space.allocated_granules, 3u);
    EXPECT_TRUE(space.free(a));
    EXPECT_EQ(space.allocated_granules, 0u);
    EXPECT_FALSE(space.free(a)); // twice
}

TEST(VaAllocator, FreedNeighboursJoin) {
    using pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    va_allocator_t space(12, 0x100000, 0x80000000, nullptr);
    // Each request takes the start of the remaining tail, the only free range, so the three pages
    // come out in address order.
    const uint32_t a = space.allocate(4096), b = space.allocate(4096), c = space.allocate(4096);
    ASSERT_EQ(a, 0x100000u);
    ASSERT_EQ(b, 0x101000u);
    ASSERT_EQ(c, 0x102000u);
    EXPECT_TRUE(space.free(a));
    // c is freed next to the tail [103h, 80000h) and joins it into [102h, 80000h), while a stays a
    // separate [100h, 101h).
    EXPECT_TRUE(space.free(c)); // joins the rest of the space
    EXPECT_EQ(free_list(space), (pairs{{0x100, 0x101}, {0x102, 0x80000}}));
    EXPECT_TRUE(space.free(b)); // joins both
    EXPECT_EQ(free_list(space), (pairs{{0x100, 0x80000}}));
    expect_consistent(space);

    // Allocate/free churn leaves one free range behind.
    for (int i = 0; i < 1000; ++i) {
        // Sizes cycle through 1 to 7 pages, so the free ranges are split and joined in many shapes
        // before every piece is given back.
        const uint32_t x = space.allocate((i % 7 + 1) * 4096);
        const uint32_t y = space.allocate(4096);
        ASSERT_TRUE(x && y);
        ASSERT_TRUE(space.free(x));
        ASSERT_TRUE(space.free(y));
    }
    EXPECT_EQ(free_list(space), (pairs{{0x100, 0x80000}}));
}

TEST(VaAllocator, RangesDoNotJoinAcrossRegions) {
    using pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    // With 8-byte granules, the regions 200000h-200100h and 200100h-200200h become granules
    // [40000h, 40020h) and [40020h, 40040h), which touch but stay two ranges.
    va_allocator_t space(3);
    space.add_region(0x200000, 0x200100, nullptr);
    space.add_region(0x200100, 0x200200, nullptr);
    EXPECT_EQ(free_list(space), (pairs{{0x40000, 0x40020}, {0x40020, 0x40040}}));
    // A request of both regions together does not fit in one of them.
    EXPECT_EQ(space.allocate(0x180), 0u);
    // region_bytes here is the sum of both regions, 100h + 100h.
    EXPECT_EQ(space.region_bytes, 0x200u);
}

// --- find_region --------------------------------------------------------------------------

TEST(VaAllocator, FindRegionTable) {
    // The address space starts at 100000h, so the 2-page allocation lands there.
    va_allocator_t space(12, 0x100000, 0x80000000, nullptr);
    ASSERT_EQ(space.allocate(2 * 4096), 0x100000u);
    ASSERT_TRUE(space.allocate_at(0x200, 0x204));
    // allocate_at does not record its allocation, so the test records granules [200h, 204h)
    // itself, making it findable.
    space.allocated[0x200] = 0x204;
    using range_t = va_allocator_t::range_t;
    struct case_t {
        uint32_t address, length;
        range_t expected;
    };
    // find_region gives the byte bounds of the allocation that holds all of [address, address +
    // length), or {0, 0}. A length of 0 at the last byte still finds it; 100000h + 2001h passes
    // the end by one byte.
    const case_t cases[] = {
        {0x100000, 0x2000, {0x100000, 0x102000}},
        {0x100010, 100, {0x100000, 0x102000}},
        {0x101FFF, 1, {0x100000, 0x102000}},
        {0x101FFF, 0, {0x100000, 0x102000}},
        {0x100000, 0x2001, {0, 0}},
        {0x102000, 1, {0, 0}},
        {0x0FFFFF, 1, {0, 0}},
        {0x200000, 0x4000, {0x200000, 0x204000}},
        {0x203000, 0x1000, {0x200000, 0x204000}},
        {0x203000, 0x1001, {0, 0}},
        // A 32-bit sum would wrap below the end and pass.
        {0x100000, 0xFFFFFFFF, {0, 0}},
        {0x203000, 0xFFFFF000, {0, 0}},
    };
    for (const auto& c : cases) {
        // The address and length are printed in hexadecimal, as they are written in the table.
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " + " << c.length);
        EXPECT_EQ(space.find_region(c.address, c.length), c.expected);
    }
}

// --- Against a model ----------------------------------------------------------------------

// Granule-by-granule model of two touching regions [100h, 200h) and [200h, 300h).
class granule_model_t {
public:
    // Granule numbers: the low region is [100h, 200h) and the high region [200h, 300h).
    static constexpr uint32_t low = 0x100, boundary = 0x200, high = 0x300;

    // Every granule starts out used, so granules below 100h never count as free; the constructor
    // frees [low, high).
    std::vector<bool> used = std::vector<bool>(high, true);
    // Start granule to end granule of each allocation, compared directly with the allocator's
    // allocated map.
    std::map<uint32_t, uint32_t> allocations;

    granule_model_t() {
        for (uint32_t g = low; g < high; ++g)
            used[g] = false;
    }

    // Maximal free runs, split at the region boundary.
    std::vector<std::pair<uint32_t, uint32_t>> runs() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        uint32_t g = low;
        while (g < high) {
            if (used[g]) {
                ++g;
                continue;
            }
            const uint32_t start = g;
            while (g < high && !used[g] && !(g == boundary && g != start))
                ++g;
            out.emplace_back(start, g);
        }
        return out;
    }

    // Shortest run that holds n granules, lowest start among equals; 0 when none.
    uint32_t best_fit(uint32_t n) const {
        // The strict comparison keeps the first of equal lengths, and runs() is ascending, so the
        // lowest start wins. 0 can mean "none" because no run starts below 100h.
        uint32_t best = 0, best_length = UINT32_MAX;
        for (const auto& [s, e] : runs())
            if (e - s >= n && e - s < best_length) {
                best = s;
                best_length = e - s;
            }
        return best;
    }

    bool all_free(uint32_t a, uint32_t b) const {
        // Empty, reversed and out-of-space requests fail here, matching the allocator's refusals.
        if (a >= b || a < low || b > high) return false;
        for (uint32_t g = a; g < b; ++g)
            if (used[g]) return false;
        return true;
    }

    // Marks the granules used and records the allocation, as a successful allocate or allocate_at
    // does.
    void take(uint32_t a, uint32_t b) {
        for (uint32_t g = a; g < b; ++g)
            used[g] = true;
        allocations[a] = b;
    }
};

TEST(VaAllocator, RandomOperationsAgainstAModel) {
    va_allocator_t space(12);
    space.add_region(granule_model_t::low << 12, granule_model_t::boundary << 12, nullptr);
    space.add_region(granule_model_t::boundary << 12, granule_model_t::high << 12, nullptr);
    granule_model_t model;
    // A fixed seed makes the 5000 steps the same on every run, so a failing step can be
    // reproduced.
    std::mt19937 random(12345);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };

    for (int step = 0; step < 5000; ++step) {
        SCOPED_TRACE(step);
        // Ten outcomes: 0-3 allocate, 4-5 allocate_at, 6-8 free, 9 find_region.
        const uint32_t op = pick(10);
        if (op < 4) {
            // One request in three may reach 3FFFFh bytes, up to 40h granules; size 0 gives n of 0
            // and an expected failure.
            const uint32_t size = pick(3) == 0 ? pick(0x40000) : pick(0x8000);
            const uint32_t n = (size + 0xFFF) >> 12;
            const uint32_t expected = n ? model.best_fit(n) : 0;
            const uint32_t result = space.allocate(size);
            ASSERT_EQ(result, expected << 12);
            if (expected) model.take(expected, expected + n);
        } else if (op < 6) {
            // a runs from FCh to 303h, just past both ends of the space, and b adds 0 to 23, so
            // empty, out-of-space and boundary-crossing requests all occur.
            const uint32_t a = granule_model_t::low - 4 + pick(0x208);
            const uint32_t b = a + pick(24);
            const bool expected = model.all_free(a, b);
            ASSERT_EQ(space.allocate_at(a, b), expected);
            if (expected) {
                // What the fixed-address path of alloc_virtual does after it.
                space.allocated[a] = b;
                // Counted by hand as well, since allocate_at leaves allocated_granules alone.
                space.allocated_granules += b - a;
                model.take(a, b);
            }
        } else if (op < 9) {
            uint32_t address;
            // Three times in four an existing start is used; of those, one in four adds 0 or 1000h
            // and 0 or 1 byte, giving starts, inner pages and unaligned addresses.
            if (!model.allocations.empty() && pick(4) != 0) {
                auto it = model.allocations.begin();
                std::advance(it, pick(uint32_t(model.allocations.size())));
                address = (it->first << 12) + (pick(4) == 0 ? pick(2) * 0x1000 + pick(2) : 0);
            } else {
                // Otherwise a random page below 400000h, which mostly holds no allocation.
                address = pick(0x400) << 12;
            }
            auto it = model.allocations.find(address >> 12);
            // Only an aligned address that starts an allocation may be freed.
            const bool expected = (address & 0xFFF) == 0 && it != model.allocations.end();
            ASSERT_EQ(space.free(address), expected);
            if (expected) {
                for (uint32_t g = it->first; g < it->second; ++g)
                    model.used[g] = false;
                model.allocations.erase(it);
            }
        } else {
            const uint32_t address = pick(0x400000);
            // One length in eight is close to FFFFFFFFh, so a 32-bit end would wrap.
            const uint32_t length = pick(8) == 0 ? 0xFFFFFFFF - pick(0x10000) : pick(0x20000);
            va_allocator_t::range_t expected{0, 0};
            // The allocation with the largest start at or below the address's granule, the only
            // one that can hold it.
            auto it = model.allocations.upper_bound(address >> 12);
            if (it != model.allocations.begin()) {
                --it;
                // The end is compared in 64 bits, so huge lengths fail instead of wrapping.
                if ((address >> 12) < it->second && uint64_t(address) + length <= uint64_t(it->second) << 12)
                    expected = {it->first << 12, it->second << 12};
            }
            ASSERT_EQ(space.find_region(address, length), expected);
        }
        // Checked after every step, so a missed join or a join across the region boundary shows up
        // at the step that caused it.
        ASSERT_EQ(free_list(space), model.runs());
        ASSERT_NO_FATAL_FAILURE(expect_consistent(space));
        uint32_t held = 0;
        for (const auto& [s, e] : model.allocations)
            held += e - s;
        // allocated_granules must equal the granules in all of the model's allocations.
        ASSERT_EQ(space.allocated_granules, held);
        ASSERT_EQ(space.allocated, model.allocations);
    }
}

// --- LDT selectors ------------------------------------------------------------------------

uint32_t load32(const std::vector<uint8_t>& block, uint32_t offset) {
    uint32_t v;
    // memcpy reads four bytes in host byte order without needing alignment.
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}

void store32(std::vector<uint8_t>& block, uint32_t offset, uint32_t value) {
    std::memcpy(block.data() + offset, &value, 4);
}

// The low and high doublewords of one 8-byte segment descriptor.
struct descriptor_t {
    uint32_t low, high;
    bool operator==(const descriptor_t&) const = default;
};

descriptor_t ldt_entry(const std::vector<uint8_t>& block, uint32_t index) {
    // The LDT begins 40h bytes into the block, after the eight GDT entries checked in
    // DescriptorBlockContents.
    return {load32(block, 0x40 + index * 8), load32(block, 0x44 + index * 8)};
}

TEST(Selectors, RunOfThirtyTwoFor2MB) {
    std::vector<uint8_t> block(windows::descriptor_block_size);
    const uint16_t first = windows::alloc_selectors(block.data(), 0x12345000, 0x200000, false);
    // The first handed-out entry, 4096, as an LDT selector with RPL 3.
    EXPECT_EQ(first, 0x8007);
    // Limit 1FFFFFh does not fit 20 bits: 1FFh pages with the granularity bit.
    EXPECT_EQ(ldt_entry(block, 4096), (descriptor_t{0x500001FF, 0x1280F334}));
    // 64 KB later, 1EFh pages to the same end.
    EXPECT_EQ(ldt_entry(block, 4097), (descriptor_t{0x500001EF, 0x1280F335}));
    // The last 64 KB: limit FFFFh in bytes.
    EXPECT_EQ(ldt_entry(block, 4127), (descriptor_t{0x5000FFFF, 0x1200F353}));
    for (uint32_t i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        const descriptor_t d = ldt_entry(block, 4096 + i);
        // Base bits 15-0 sit in the low word's top half, bits 23-16 and 31-24 in the high word.
        const uint32_t base = (d.low >> 16) | (d.high & 0xFF) << 16 | (d.high & 0xFF000000);
        const uint32_t limit = (d.low & 0xFFFF) | (d.high & 0xF0000);
        // With the granularity bit the limit counts 4 KB pages, otherwise bytes.
        const uint64_t bytes = (d.high & 0x800000) ? (uint64_t(limit) + 1) << 12 : uint64_t(limit) + 1;
        EXPECT_EQ(base, 0x12345000u + i * 0x10000);
        EXPECT_EQ(base + bytes, 0x12345000u + 0x200000);
        EXPECT_EQ((d.high >> 8) & 0xFF, 0xF3u); // present, DPL 3, data, accessed
        EXPECT_EQ(d.high & 0x400000, 0u);       // 16-bit
    }
    // The run stops at 32 entries; the next one is left empty.
    EXPECT_EQ(ldt_entry(block, 4128), (descriptor_t{0, 0}));
    // The next search starts right after the run.
    EXPECT_EQ(load32(block, windows::descriptor_ldt_search), 32u);
    // Entry 4128 gives (4128 * 8) | 7 = 8107h; with the last argument true the access byte is FBh,
    // a present, ring-3, accessed, readable code segment, instead of F3h.
    EXPECT_EQ(windows::alloc_selectors(block.data(), 0x400000, 0x100, true), 0x8107);
    EXPECT_EQ(ldt_entry(block, 4128), (descriptor_t{0x000000FF, 0x0000FB40}));
}

TEST(Selectors, SizeZeroLeavesTheDescriptorEmpty) {
    std::vector<uint8_t> block(windows::descriptor_block_size);
    // A zero size still hands out entry 4096 and moves the search on by one, but writes no
    // descriptor.
    EXPECT_EQ(windows::alloc_selectors(block.data(), 0x123456, 0, false), 0x8007);
    EXPECT_EQ(ldt_entry(block, 4096), (descriptor_t{0, 0}));
    EXPECT_EQ(load32(block, windows::descriptor_ldt_search), 1u);
    // Still free: a later search that comes round again may hand it out.
    EXPECT_EQ(windows::alloc_selectors(block.data(), 0x10, 0x10, false), 0x800F);
}

TEST(Selectors, RunsDoNotPassTheEndOfTheTable) {
    std::vector<uint8_t> block(windows::descriptor_block_size);
    // The search start 4090 names entry 8186.
    store32(block, windows::descriptor_ldt_search, 4090);
    // Ten entries from 8186 would pass 8192: the search comes round to 4096.
    EXPECT_EQ(windows::alloc_selectors(block.data(), 0, 10 * 0x10000, false), 0x8007);
    EXPECT_EQ(load32(block, windows::descriptor_ldt_search), 10u);
    // A search start the guest scribbled over is taken modulo the table.
    store32(block, windows::descriptor_ldt_search, 0xFFFFFFF0);
    // FFFFFFF0h mod 4096 is FF0h, entry 4096 + 4080 = 8176, selector FF87h.
    EXPECT_EQ(windows::alloc_selectors(block.data(), 0, 1, false), uint16_t((4096 + 0xFFFFFFF0 % 4096) * 8 + 7));
}

TEST(Selectors, FullTableGivesZero) {
    std::vector<uint8_t> block(windows::descriptor_block_size);
    // 4096 selectors of 64 KB: the whole handed-out half.
    EXPECT_EQ(windows::alloc_selectors(block.data(), 0, 0x10000000, false), 0x8007);
    // With no free entry left the call returns 0.
    EXPECT_EQ(windows::alloc_selectors(block.data(), 0, 1, false), 0);
    // Entries below 4096 are never handed out.
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(ldt_entry(block, i), (descriptor_t{0, 0}));
}

TEST(Selectors, RewritingShorterClearsPresentOnly) {
    std::vector<uint8_t> block(windows::descriptor_block_size);
    // Three entries of 64 KB from 500000h: 4096, 4097 and 4098.
    ASSERT_EQ(windows::alloc_selectors(block.data(), 0x500000, 0x30000, false), 0x8007);
    // Rewriting the run as one 8000h-byte code descriptor at 600000h gives back its selector.
    EXPECT_EQ(windows::set_descriptors(block.data(), 0x8007, 3, 0x600000, 0x8000, true), 0x8007);
    // Limit 7FFFh, base 600000h, access FBh.
    EXPECT_EQ(ldt_entry(block, 4096), (descriptor_t{0x00007FFF, 0x0000FB60}));
    // The two others keep everything but the present bit.
    EXPECT_EQ(ldt_entry(block, 4097), (descriptor_t{0x0000FFFF, 0x00017351}));
    EXPECT_EQ(ldt_entry(block, 4098), (descriptor_t{0x0000FFFF, 0x00007352}));
    // A run reaching past the table stops at its end.
    EXPECT_EQ(windows::set_descriptors(block.data(), 0xFFFF, 5, 0, 0x50000, false), 0xFFFF);
    // 50000h bytes fit in 20 bits: limit 4FFFFh in bytes at base 0.
    EXPECT_EQ(ldt_entry(block, 8191), (descriptor_t{0x0000FFFF, 0x0004F300}));
}

// --- A process's address space ------------------------------------------------------------

using windows_memory_test::process_test;

// Run once for each memory model, named by model_name.
class AddressSpace : public process_test {};

TEST_P(AddressSpace, DescriptorBlockIsTheFirstAllocation) {
    process->build_descriptor_tables();
    EXPECT_EQ(process->descriptor_address, 0x100000u);
    ASSERT_NE(process->descriptor_host, nullptr);
    // 73,132 bytes take 18 granules of 4 KB; the next allocation follows them.
    const windows::virtual_range_t next = process->alloc_virtual(4096, 0);
    // 73,132 bytes are 11DACh; 18 * 4096 = 12000h, so the next page starts at 112000h.
    EXPECT_EQ(next.start, 0x112000u);
    EXPECT_EQ(next.end, 0x113000u);
    EXPECT_NE(next.host, nullptr);
}

TEST_P(AddressSpace, DescriptorBlockContents) {
    process->build_descriptor_tables();
    const uint32_t block = 0x100000;
    struct entry_t {
        uint32_t offset, low, high;
    };
    // The TSS descriptor names 110840h, the LDT 100040h, and the rest are flat 4 GB segments for
    // rings 0 and 3.
    const entry_t gdt[] = {
        {0x00, 0, 0},
        {0x08, 0x08400064, 0x00408911}, // TSS at 110840h, limit 64h, 89h
        {0x10, 0x00400000, 0x00418210}, // LDT at 100040h, limit 10000h, 82h
        {0x18, 0x0000FFFF, 0x00CF9B00},
        {0x20, 0x0000FFFF, 0x00CF9300},
        {0x28, 0x0000FFFF, 0x00CFFB00},
        {0x30, 0x0000FFFF, 0x00CFF300},
        {0x38, 0x0000FFFF, 0x00CFF300},
    };
    for (const auto& e : gdt) {
        SCOPED_TRACE(e.offset);
        EXPECT_EQ(read32(block + e.offset), e.low);
        EXPECT_EQ(read32(block + e.offset + 4), e.high);
    }
    // Gates: stub n at 1108ACh + 5n, selector 18h, 32-bit interrupt gate.
    const entry_t gates[] = {
        {0x00, 0x001808AC, 0x00118E00},
        {0x03, 0x001808BB, 0x0011EE00}, // reachable from ring 3
        {0x0D, 0x001808ED, 0x00118E00},
        {0x21, 0x00180951, 0x00118E00},
        {0x68, 0x00180AB4, 0x0011EE00}, // reachable from ring 3
        {0xFF, 0x00180DA7, 0x00118E00},
    };
    for (const auto& g : gates) {
        SCOPED_TRACE(g.offset);
        EXPECT_EQ(read32(block + 0x10040 + g.offset * 8), g.low);
        EXPECT_EQ(read32(block + 0x10044 + g.offset * 8), g.high);
    }
    // Only vectors 3 and 68h may be raised from ring 3.
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t dpl = (read32(block + 0x10044 + n * 8) >> 13) & 3;
        EXPECT_EQ(dpl, n == 3 || n == 0x68 ? 3u : 0u) << n;
    }
    // Each 5-byte stub begins with 0F 0B, the UD2 opcode, followed by its vector number.
    EXPECT_EQ(read_bytes(0x110951, 5), (std::vector<uint8_t>{0x0F, 0x0B, 0x21, 0xFF, 0xCF}));
    EXPECT_EQ(read_bytes(0x1108AC, 5), (std::vector<uint8_t>{0x0F, 0x0B, 0x00, 0xFF, 0xCF}));
    EXPECT_EQ(read_bytes(0x110DA7, 5), (std::vector<uint8_t>{0x0F, 0x0B, 0xFF, 0xFF, 0xCF}));
    // TSS: ESP0 at the end of the block, SS0 20h, I/O map base 1000h.
    EXPECT_EQ(read32(0x110844), 0x111DACu);
    EXPECT_EQ(read32(0x110848), 0x20u);
    EXPECT_EQ(cpu->read_linear16(0x1108A6), 0x1000);
    EXPECT_EQ(read32(0x110840), 0u);
    // The TSS spans 110840h to 1108A8h (limit 64h + 1 = 68h), and the LDT search start sits just
    // after it.
    EXPECT_EQ(read32(0x1108A8), 0u); // LDT search start
    // The LDT and the ring-0 stack are zero.
    for (uint32_t offset = 0x40; offset < 0x10040; offset += 4)
        ASSERT_EQ(read32(block + offset), 0u) << offset;
    // The ring-0 stack: 1000h bytes from 110DACh, where the 256 stubs of 5 bytes from 1108ACh end.
    for (uint32_t offset = 0x10DAC; offset < 0x11DAC; offset += 4)
        ASSERT_EQ(read32(block + offset), 0u) << offset;
}

TEST_P(AddressSpace, SelectorsInTheProcessBlock) {
    process->build_descriptor_tables();
    // The host pointer to the block writes the same bytes the guest reads.
    const uint16_t selector = windows::alloc_selectors(process->descriptor_host, 0x400000, 0x1000, true);
    EXPECT_EQ(selector, 0x8007);
    // The guest sees the descriptor at LDT base 100040h + 4096 * 8.
    EXPECT_EQ(read32(0x100040 + 0x8000), 0x00000FFFu);
    EXPECT_EQ(read32(0x100044 + 0x8000), 0x0000FB40u);
    // The block's search start advanced from 0 to 1.
    EXPECT_EQ(read32(0x1108A8), 1u);
}

TEST_P(AddressSpace, FixedAddresses) {
    // A fixed address takes exactly those pages: 3000h bytes are 3 granules.
    const windows::virtual_range_t a = process->alloc_virtual(0x3000, 0x400000);
    EXPECT_EQ(a.start, 0x400000u);
    EXPECT_EQ(a.end, 0x403000u);
    ASSERT_NE(a.host, nullptr);
    // The host bytes are the guest's.
    a.host[0x2FFF] = 0x5A;
    EXPECT_EQ(read8(0x402FFF), 0x5A);
    EXPECT_EQ(process->address_space.allocated_granules, 3u);

    struct case_t {
        const char* name;
        uint32_t size, address;
    };
    // "rounding wraps": FFFFF001h + FFFh passes 32 bits; "below the space": the space starts at
    // 100000h.
    const case_t failures[] = {
        {"overlaps the allocation", 0x1000, 0x402000},
        {"reaches into the allocation", 0x2000, 0x3FF000},
        {"not page aligned", 0x1000, 0x404800},
        {"no bytes", 0, 0x500000},
        {"wraps the 32-bit space", 0xFFFFFFFF, 0x400000},
        {"past the end of the space", 0x2000, 0x7FFFF000},
        {"below the space", 0x1000, 0x1000},
        {"anywhere, more than the space", 0x80000000, 0},
        {"anywhere, rounding wraps", 0xFFFFF001, 0},
        {"anywhere, no bytes", 0, 0},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        const auto before = free_list(process->address_space);
        const windows::virtual_range_t r = process->alloc_virtual(c.size, c.address);
        EXPECT_EQ(r.start, 0u);
        EXPECT_EQ(r.end, 0u);
        EXPECT_EQ(r.host, nullptr);
        // Every refused request must leave the free list untouched.
        EXPECT_EQ(free_list(process->address_space), before);
    }
    EXPECT_EQ(process->address_space.allocated_granules, 3u);

    EXPECT_FALSE(process->free_virtual(0x401000)); // inside
    EXPECT_FALSE(process->free_virtual(0x400001));
    EXPECT_TRUE(process->free_virtual(0x400000));
    EXPECT_FALSE(process->free_virtual(0x400000));
    EXPECT_EQ(process->address_space.allocated_granules, 0u);
    // After the free, 402000h is free again and a fixed request there succeeds.
    EXPECT_EQ(process->alloc_virtual(0x1000, 0x402000).start, 0x402000u);
}

TEST_P(AddressSpace, FixedAddressFailsOnOneAllocatedGranule) {
    ASSERT_EQ(process->alloc_virtual(0x1000, 0x40F000).start, 0x40F000u);
    // 10000h bytes from 400000h would reach 410000h and include the page at 40F000h; F000h bytes
    // stop just before it.
    EXPECT_EQ(process->alloc_virtual(0x10000, 0x400000).start, 0u);
    EXPECT_EQ(process->alloc_virtual(0xF000, 0x400000).start, 0x400000u);
}

TEST_P(AddressSpace, VirtualAllocCyclesDoNotFragment) {
    for (uint32_t round = 0; round < 50; ++round) {
        std::vector<uint32_t> starts;
        for (uint32_t i = 0; i < 8; ++i) {
            const windows::virtual_range_t r =
                process->alloc_virtual((i % 3 + 1) * 0x1000, i % 2 ? 0 : 0x400000 + i * 0x10000);
            ASSERT_NE(r.start, 0u);
            starts.push_back(r.start);
        }
        for (uint32_t start : starts)
            ASSERT_TRUE(process->free_virtual(start));
    }
    using pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(free_list(process->address_space), (pairs{{0x100, 0x80000}}));
    // All of it serves one request again.
    EXPECT_EQ(process->address_space.allocate(0x7FF00000), 0x100000u);
}

TEST_P(AddressSpace, FreedVirtualMemoryIsGone) {
    const windows::virtual_range_t r = process->alloc_virtual(0x2000, 0x600000);
    ASSERT_NE(r.host, nullptr);
    r.host[0] = 1;
    ASSERT_TRUE(process->free_virtual(0x600000));
    // Allocated again, the range reads as zero.
    const windows::virtual_range_t again = process->alloc_virtual(0x2000, 0x600000);
    ASSERT_NE(again.host, nullptr);
    // The range reads zero, not the 1 written before the free.
    EXPECT_EQ(read8(0x600000), 0);
}

TEST_P(AddressSpace, IsBadReadPtrRange) {
    ASSERT_EQ(process->alloc_virtual(0x2000, 0x400000).start, 0x400000u);
    using range_t = va_allocator_t::range_t;
    // 400100h + 1F00h ends exactly at 402000h; one more byte passes the allocation.
    EXPECT_EQ(process->address_space.find_region(0x400100, 0x1F00), (range_t{0x400000, 0x402000}));
    EXPECT_EQ(process->address_space.find_region(0x400100, 0x1F01), (range_t{0, 0}));
    EXPECT_EQ(process->address_space.find_region(0x400100, 0xFFFFFFFF), (range_t{0, 0}));
}

// Host code's ranges are not the guest's to release, decommit or commit;
// the guest's own go once. VirtualProtect takes any allocated page.
TEST_P(AddressSpace, GuestReleasesOnlyWhatVirtualAllocMade) {
    // The Windows flags MEM_COMMIT, MEM_RESERVE, MEM_DECOMMIT and MEM_RELEASE; the protection 4
    // used below is PAGE_READWRITE.
    constexpr uint32_t commit = 0x1000, reserve = 0x2000, decommit = 0x4000, release = 0x8000;
    const windows::virtual_range_t held = process->alloc_virtual(0x2000, 0x600000);
    ASSERT_NE(held.host, nullptr);
    held.host[0] = 7;
    const uint32_t own = VirtualAlloc(*process, 0x700000, 0x2000, reserve | commit, 4);
    ASSERT_EQ(own, 0x700000u);
    struct step_t {
        const char* name;
        uint32_t address, size, type, expected;
    };
    // alloc_virtual's range is refused to VirtualFree (0); VirtualAlloc's own is decommitted and
    // released once.
    const step_t steps[] = {
        {"release held", 0x600000, 0, release, 0},
        {"decommit held", 0x600000, 0x1000, decommit, 0},
        {"decommit own", 0x700000, 0x1000, decommit, 1},
        {"release own", 0x700000, 0, release, 1},
        {"release own again", 0x700000, 0, release, 0},
    };
    for (const step_t& step : steps)
        EXPECT_EQ(VirtualFree(*process, step.address, step.size, step.type), step.expected) << step.name;
    // Committing inside the held range is refused.
    EXPECT_EQ(VirtualAlloc(*process, 0x601000, 0x1000, commit, 4), 0u);
    const uint32_t again = VirtualAlloc(*process, 0, 0x2000, reserve, 4);
    // Committing the second page of a fresh reservation returns that page's address.
    EXPECT_EQ(VirtualAlloc(*process, again + 0x1000, 0x1000, commit, 4), again + 0x1000);
    EXPECT_EQ(VirtualProtect(*process, 0x600000, 0x2000, 4, 0), 1u);
    // The held range is whole and kept its byte.
    EXPECT_EQ(process->address_space.find_region(0x600000, 0x2000).start, 0x600000u);
    EXPECT_EQ(read8(0x600000), 7);
}

// --- Guest blocks ---------------------------------------------------------------------------

class GuestBlock : public process_test {};

TEST_P(GuestBlock, SmallFromTheHeapThenMovesToTheAddressSpace) {
    const uint32_t heap_handle = make_heap(0x10000);
    windows::heap_t* heap = heap_of(heap_handle);
    ASSERT_NE(heap, nullptr);
    use_as_process_heap(heap_handle);
    // The block is expected 8 bytes past the heap's first block address.
    const uint32_t heap_start = heap->blocks.front().address;

    windows::guest_block_t block(*process, 100);
    EXPECT_EQ(block.from_heap, 1);
    EXPECT_EQ(block.address, heap_start + 8);
    EXPECT_EQ(block.size, 100u);
    EXPECT_EQ(block.capacity, 100u);
    EXPECT_EQ(block.owner, machine->current_process);
    for (uint32_t i = 0; i < 100; ++i)
        block.host[i] = uint8_t(i + 1);
    EXPECT_EQ(read8(block.address + 99), 100);
    const uint32_t old_address = block.address;

    // 5000 bytes move the block to page-aligned address-space memory, copying the first 100 bytes.
    block.resize(5000);
    EXPECT_EQ(block.from_heap, 0);
    EXPECT_EQ(block.size, 5000u);
    EXPECT_EQ(block.capacity, 5000u);
    EXPECT_EQ(block.address & 0xFFF, 0u);
    EXPECT_EQ(process->address_space.find_region(block.address, 5000).start, block.address);
    std::vector<uint8_t> expected(100);
    for (uint32_t i = 0; i < 100; ++i)
        expected[i] = uint8_t(i + 1);
    EXPECT_EQ(read_bytes(block.address, 100), expected);
    // The heap block went back.
    uint32_t usable;
    // The old heap address is no longer a block of the heap.
    EXPECT_FALSE(heap->usable_size(old_address, usable));
    EXPECT_TRUE(heap->space.allocated.empty());

    // Within the capacity only the size changes.
    const uint32_t address = block.address;
    block.resize(200);
    EXPECT_EQ(block.address, address);
    EXPECT_EQ(block.size, 200u);
    EXPECT_EQ(block.capacity, 5000u);
    // Forced, a new block is made even for a smaller size.
    block.resize(200, true);
    EXPECT_EQ(block.from_heap, 1);
    EXPECT_EQ(block.capacity, 200u);
    EXPECT_EQ(read_bytes(block.address, 100), expected);
    EXPECT_EQ(process->address_space.find_region(address, 1).start, 0u);
}

// A block that host code holds in the process heap is refused to the
// guest's HeapFree and HeapReAlloc; the guest's own blocks are not.
TEST_P(GuestBlock, HeldHeapBlocksAreNotTheGuestsToFree) {
    const uint32_t heap_handle = make_heap(0x10000);
    windows::heap_t* heap = heap_of(heap_handle);
    ASSERT_NE(heap, nullptr);
    use_as_process_heap(heap_handle);
    {
        windows::guest_block_t block(*process, 100);
        ASSERT_EQ(block.from_heap, 1);
        // The host-held block is refused: HeapFree and HeapReAlloc return 0 and it stays in the
        // heap.
        EXPECT_EQ(HeapFree(*process, heap_handle, 0, block.address), 0u);
        EXPECT_EQ(HeapReAlloc(*process, heap_handle, 0, block.address, 8), 0u);
        uint32_t usable = 0;
        EXPECT_TRUE(heap->usable_size(block.address, usable));
        const uint32_t own = HeapAlloc(*process, heap_handle, 0, 16);
        ASSERT_NE(own, 0u);
        // The guest's own block is freed, and HeapFree here returns its address.
        EXPECT_EQ(HeapFree(*process, heap_handle, 0, own), own);
    }
    // The block's own release gave it back.
    EXPECT_TRUE(heap->space.allocated.empty());
    EXPECT_TRUE(heap->held.empty());
}

TEST_P(GuestBlock, WithoutAProcessHeapFromTheAddressSpace) {
    windows::guest_block_t block(*process, 10);
    EXPECT_EQ(block.from_heap, 0);
    // Without a process heap the block takes the first address-space allocation, 100000h.
    EXPECT_EQ(block.address, 0x100000u);
    const uint32_t address = block.address;
    {
        windows::guest_block_t moved(std::move(block));
        EXPECT_EQ(moved.address, address);
        // The moved-from block is emptied but keeps its machine, so it can be resized later.
        EXPECT_EQ(block.address, 0u);
        EXPECT_EQ(block.host, nullptr);
        EXPECT_EQ(block.size, 0u);
        EXPECT_EQ(block.capacity, 0u);
        EXPECT_EQ(block.machine, machine.get());
        // A moved-from block resized within its old capacity gets memory.
        block.resize(8);
        EXPECT_NE(block.host, nullptr);
        EXPECT_NE(block.address, 0u);
    }
    // Destroyed, the moved block gave its range back.
    EXPECT_EQ(process->address_space.find_region(address, 1).start, 0u);
}

TEST_P(GuestBlock, FailuresLeaveTheBlockAsItWas) {
    windows::guest_block_t block(*process, 0x2000);
    const uint32_t address = block.address;
    try {
        // 7FFFFFFFh bytes fit nowhere in the space; the throw leaves address and size as they
        // were.
        block.resize(0x7FFFFFFF, true);
        FAIL() << "no exception";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Failed to allocate memory");
    }
    EXPECT_EQ(block.address, address);
    EXPECT_EQ(block.size, 0x2000u);

    // The process heap is full and cannot grow.
    const uint32_t heap_handle = make_heap(0x1000);
    use_as_process_heap(heap_handle);
    heap_of(heap_handle)->growable = 0;
    // Filling the 1000h-byte heap, which may not grow, leaves no room for 100 bytes.
    ASSERT_NE(HeapAlloc(*process, heap_handle, 0, 0x1000 - 16), 0u);
    try {
        windows::guest_block_t small(*process, 100);
        FAIL() << "no exception";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Out of memory allocating 100 in process heap");
    }

    // An owner that names no process.
    windows::guest_block_t orphan(machine.get(), 0xC00 + 4 * 4000);
    // resize throws and no host memory is left attached.
    EXPECT_THROW(orphan.resize(10), qel::string_exception_t);
    EXPECT_EQ(orphan.host, nullptr);
}

TEST_P(GuestBlock, ClosingProcessKeepsItsMemory) {
    auto block = std::make_unique<windows::guest_block_t>(*process, 0x1000);
    const uint32_t address = block->address;
    // With closing set, destroying the block does not give its range back.
    process->closing = 1;
    block.reset();
    process->closing = 0;
    EXPECT_EQ(process->address_space.find_region(address, 1).start, address);
}

TEST_P(GuestBlock, PlainHostMemory) {
    windows::guest_block_t block;
    // A default block has no owner: plain host memory at guest address 0.
    block.resize(16);
    ASSERT_NE(block.host, nullptr);
    EXPECT_EQ(block.address, 0u);
    for (uint32_t i = 0; i < 16; ++i)
        block.host[i] = uint8_t(0xA0 + i);
    block.resize(32);
    // Growing keeps the old bytes and zeroes the new ones.
    EXPECT_EQ(block.host[15], 0xAF);
    EXPECT_EQ(block.host[31], 0);
    block.resize(0);
    EXPECT_EQ(block.host, nullptr);
}

// ::testing::Bool() runs each test with both memory models.
INSTANTIATE_TEST_SUITE_P(Models, AddressSpace, ::testing::Bool(), windows_memory_test::model_name);
INSTANTIATE_TEST_SUITE_P(Models, GuestBlock, ::testing::Bool(), windows_memory_test::model_name);

} // namespace
