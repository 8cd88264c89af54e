// Guest memory of an emulated Windows process: the range allocator that manages
// the 2 GB address space (and, with a finer granule, the inside of heaps and
// 16-bit local heaps), the guest blocks that host code holds, and the
// per-process descriptor block with its GDT, LDT, IDT, TSS and interrupt stubs.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace i386 {
class i386_t;
} // namespace i386

namespace windows {

class windows_t;
class windows_process_t;

// A guest range [start, end) and where its first byte lies in host memory.
struct virtual_range_t {
    uint32_t start, end;
    uint8_t* host;
};

// The part of the 32-bit space a process may allocate from; below it lies the
// first megabyte, above it the system half.
inline constexpr uint32_t process_space_start = 0x00100000;
inline constexpr uint32_t process_space_end = 0x80000000;

// Best-fit allocator of guest ranges counted in granules of 1 << shift bytes.
// Free ranges are kept ordered by length, then start, so the first one at or
// after the wanted length is the best fit; a second map by start finds the
// neighbours a range given back joins with. Ranges never join across a region
// boundary, because two regions need not be contiguous in host memory.
class va_allocator_t {
public:
    struct range_t {
        uint32_t start, end;
        bool operator==(const range_t&) const = default;
    };

    va_allocator_t() = default;
    explicit va_allocator_t(uint32_t granule_shift) : shift(granule_shift) {}
    // One region [start, end) at host, all of it free.
    va_allocator_t(uint32_t granule_shift, uint32_t start, uint32_t end, uint8_t* host);

    // Byte address of the best-fitting free range of size bytes, or 0 (also
    // for 0 bytes and for sizes that cannot fit in the 32-bit space).
    uint32_t allocate(uint32_t size);
    // Takes exactly the granules [start, end) out of the free ranges; the caller
    // records the allocation. Fails unless every granule of it is free.
    bool allocate_at(uint32_t start, uint32_t end);
    // Gives back the allocation that starts at address.
    bool free(uint32_t address);
    // The allocation (bytes) that holds all of [address, address + length), or {0, 0}.
    range_t find_region(uint32_t address, uint32_t length) const;
    // Gives the granules [start, end) back to the free ranges, joined with free
    // neighbours in the same region.
    void add_free_range(uint32_t start, uint32_t end);
    // Appends a region of guest memory and frees all of it.
    void add_region(uint32_t start, uint32_t end, uint8_t* host);
    // Host address of a guest byte through the regions, or null.
    uint8_t* host_address(uint32_t address) const;

    uint32_t granule() const { return uint32_t(1) << shift; }

    uint32_t shift = 12;
    uint32_t alignment = 1;
    uint32_t region_bytes = 0;
    uint32_t allocated_granules = 0;
    // The most granules the allocations may hold together (a process's
    // commit limit): allocate, and the callers of allocate_at, refuse more.
    uint32_t granule_limit = UINT32_MAX;
    bool within_limit(uint64_t granules) const { return allocated_granules + granules <= granule_limit; }
    std::vector<virtual_range_t> regions;
    // start granule -> end granule of each allocation.
    std::map<uint32_t, uint32_t> allocated;
    // (length << 32 | start) -> end granule of each free range.
    std::map<uint64_t, uint32_t> free_ranges;
    // start granule -> end granule of each free range (the same ranges as above).
    std::map<uint32_t, uint32_t> free_by_start;

private:
    static uint64_t free_key(uint32_t start, uint32_t end) { return uint64_t(end - start) << 32 | start; }
    void insert_free(uint32_t start, uint32_t end);
    void erase_free(uint32_t start, uint32_t end);
    bool region_boundary(uint32_t granule_index) const;
};

// Granule shift of a process address space: 14 when the CPU's flat memory
// commits 16 KB pages, else 12.
uint32_t process_granule_shift(i386::i386_t* cpu);

// A piece of a process's guest memory held by host code: below 4,096 bytes it
// comes from the owner's process heap, else from its address space. Without a
// machine it is plain host memory.
class guest_block_t {
public:
    guest_block_t() = default;
    // An empty block of the machine's process owner.
    guest_block_t(windows_t* machine, uint32_t owner) : machine(machine), owner(owner) {}
    // size bytes of the process that is current on the process's machine.
    guest_block_t(windows_process_t& process, uint32_t size);
    // A block over a range that alloc_virtual made for the current process
    // (a module image): its memory goes back with free_virtual when the block
    // is resized to 0.
    static guest_block_t adopt(windows_process_t& process, const virtual_range_t& range);
    guest_block_t(guest_block_t&& other) noexcept;
    guest_block_t& operator=(guest_block_t&& other) noexcept;
    guest_block_t(const guest_block_t&) = delete;
    guest_block_t& operator=(const guest_block_t&) = delete;
    ~guest_block_t();

    // New memory of new_size bytes holding the old contents (as far as they
    // fit); without force a size within the capacity only changes the size.
    // Throws qel::string_exception_t and leaves the block as it was when no
    // memory is to be had.
    void resize(uint32_t new_size, bool force = false);

    windows_t* machine = nullptr;
    uint32_t owner = 0;
    uint8_t from_heap = 0;
    uint32_t size = 0;
    uint32_t capacity = 0;
    uint32_t address = 0;
    uint8_t* host = nullptr;
};

// The descriptor block of a process: GDT, LDT, IDT, TSS, the LDT search start,
// the interrupt stubs and the ring-0 stack, one after the other.
inline constexpr uint32_t descriptor_gdt = 0x0;
inline constexpr uint32_t descriptor_gdt_entries = 8;
inline constexpr uint32_t descriptor_ldt = 0x40;
inline constexpr uint32_t descriptor_ldt_entries = 8192;
inline constexpr uint32_t descriptor_idt = 0x10040;
inline constexpr uint32_t descriptor_tss = 0x10840;
inline constexpr uint32_t descriptor_tss_size = 104;
inline constexpr uint32_t descriptor_ldt_search = 0x108A8;
inline constexpr uint32_t descriptor_stubs = 0x108AC;
inline constexpr uint32_t descriptor_stub_size = 5;
inline constexpr uint32_t descriptor_stack = 0x10DAC;
inline constexpr uint32_t descriptor_stack_size = 4096;
inline constexpr uint32_t descriptor_block_size = 0x11DAC;

// GDT selectors of every process.
inline constexpr uint16_t selector_tss = 0x08;
inline constexpr uint16_t selector_ldt = 0x10;
inline constexpr uint16_t selector_code0 = 0x18;
inline constexpr uint16_t selector_data0 = 0x20;
inline constexpr uint16_t selector_code3 = 0x2B;
inline constexpr uint16_t selector_data3 = 0x33;
inline constexpr uint16_t selector_teb = 0x3B;

// LDT entries below this index are never handed out by alloc_selectors.
inline constexpr uint32_t first_free_ldt_entry = 4096;

// Finds a run of all-zero LDT descriptors, one per 64 KB of size, describes
// [base, base + size) in it and returns its first selector (LDT, RPL 3), or 0.
uint16_t alloc_selectors(uint8_t* block, uint32_t base, uint32_t size, bool code);
// Writes count descriptors from selector on: descriptor i covers from base +
// i * 64 KB to the end of the range, or is marked not present when the range
// ends before it. Returns selector.
uint16_t set_descriptors(uint8_t* block, uint16_t selector, uint32_t count, uint32_t base, uint32_t size, bool code);

} // namespace windows
