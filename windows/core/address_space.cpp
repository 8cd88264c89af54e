/*
 * Manages the guest memory of an emulated process. va_allocator_t hands out granule ranges from
 * its regions and keeps three maps in step: allocations by start, free ranges by length then
 * start, and free ranges by start. alloc_virtual and guest_block_t::resize reserve a range in the
 * process's allocator first, then ask the CPU for host backing, and give the reservation back when
 * backing fails. Small guest blocks come from the process heap instead. At process start,
 * build_descriptor_tables writes the GDT, IDT, TSS and interrupt stubs into one block, and
 * alloc_selectors later describes 16-bit ranges in that block's LDT.
 */
#include "windows/core/address_space.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "i386/i386.h"
#include "qel/exception.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"

namespace windows {

namespace {

// Reads four bytes in host byte order through memcpy, so the pointer need not be aligned.
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

void store16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

// The environment of a process that may still be given memory back: one that
// has not ended and is not being taken apart.
windows_process_t* living_environment(windows_t* machine, uint32_t owner) {
    // Null during machine teardown or once the owner has exited, so a block released then just
    // drops its pointer instead of touching a dying process's allocator.
    if (!machine || machine->destroying) return nullptr;
    process_t* process = machine->handles.find<process_t>(owner);
    if (!process || process->exited || !process->environment || process->environment->closing) return nullptr;
    return process->environment.get();
}

} // namespace

// --- Range allocator --------------------------------------------------------------------

va_allocator_t::va_allocator_t(uint32_t granule_shift, uint32_t start, uint32_t end, uint8_t* host)
    : shift(granule_shift) {
    add_region(start, end, host);
}

// Both bounds are turned into granules by shifting down, so a partial granule at the region's end
// is never made free; an empty or reversed region is ignored without being recorded.
void va_allocator_t::add_region(uint32_t start, uint32_t end, uint8_t* host) {
    if (end <= start) return;
    regions.push_back({start, end, host});
    region_bytes += end - start;
    add_free_range(start >> shift, uint32_t((uint64_t(end)) >> shift));
}

// True when the index is the first granule, or one past the last granule, of any region;
// add_free_range uses it to keep ranges of different regions apart.
bool va_allocator_t::region_boundary(uint32_t granule_index) const {
    for (const virtual_range_t& r : regions)
        if ((r.start >> shift) == granule_index || uint32_t(uint64_t(r.end) >> shift) == granule_index) return true;
    return false;
}

// Both free maps must always hold the same ranges with the same ends.
void va_allocator_t::insert_free(uint32_t start, uint32_t end) {
    free_ranges[free_key(start, end)] = end;
    free_by_start[start] = end;
}

void va_allocator_t::erase_free(uint32_t start, uint32_t end) {
    free_ranges.erase(free_key(start, end));
    free_by_start.erase(start);
}

void va_allocator_t::add_free_range(uint32_t start, uint32_t end) {
    if (end <= start) return;
    // Every free range that overlaps the new one, or touches it inside a region,
    // becomes part of it: the free ranges stay disjoint and a freed neighbour
    // pair serves a request as large as both. The map nodes of a joined range
    // are used again for the result.
    decltype(free_ranges)::node_type length_node;
    decltype(free_by_start)::node_type start_node;
    // Starts at the last free range that begins at or before start if it reaches start, since that
    // range may overlap or touch the new one from the left.
    auto it = free_by_start.upper_bound(start);
    if (it != free_by_start.begin()) {
        auto previous = std::prev(it);
        if (previous->second >= start) it = previous;
    }
    // Example with no region boundary at granules 20 or 30: free [10,20) and [30,40), adding
    // [20,30) joins all three into [10,40) and erases both old entries.
    while (it != free_by_start.end() && it->first <= end) {
        const uint32_t s = it->first, e = it->second;
        const bool touches_only = e == start || s == end;
        // A range that only touches the new one at a region's first granule or end granule stays
        // separate.
        if (touches_only && region_boundary(e == start ? start : end)) {
            ++it;
            continue;
        }
        start = std::min(start, s);
        end = std::max(end, e);
        auto next = std::next(it);
        length_node = free_ranges.extract(free_key(s, e));
        start_node = free_by_start.extract(it);
        it = next;
    }
    // Only the last extracted pair survives here, since earlier ones are destroyed when
    // overwritten; when nothing was joined, a fresh pair is inserted.
    if (length_node && start_node) {
        length_node.key() = free_key(start, end);
        length_node.mapped() = end;
        free_ranges.insert(std::move(length_node));
        start_node.key() = start;
        start_node.mapped() = end;
        free_by_start.insert(std::move(start_node));
    } else {
        insert_free(start, end);
    }
}

uint32_t va_allocator_t::allocate(uint32_t size) {
    // Rounds up to whole granules: with shift 12, 5000 bytes gives (5000 + 4095) >> 12 = 2
    // granules; 0 bytes gives 0 and fails.
    const uint64_t wanted = (uint64_t(size) + granule() - 1) >> shift;
    if (wanted == 0 || wanted > UINT32_MAX) return 0;
    const uint32_t granules = uint32_t(wanted);
    // The commit limit is checked before searching, so a request above it fails even when space is
    // free.
    if (!within_limit(granules)) return 0;
    // alignment counts granules, since it is applied to granule indices: with alignment 4, a free
    // range starting at granule 5 is used from granule 8.
    const uint64_t mask = alignment > 1 ? alignment - 1 : 0;
    // With keys of length << 32 | start, lower_bound lands on the shortest range that is long
    // enough, lowest start first among equal lengths; ranges too short once aligned are passed
    // over for longer ones.
    for (auto it = free_ranges.lower_bound(uint64_t(granules) << 32); it != free_ranges.end(); ++it) {
        const uint32_t start = uint32_t(it->first);
        const uint32_t end = it->second;
        const uint64_t aligned = (uint64_t(start) + mask) & ~mask;
        if (aligned + granules > end) continue;
        const uint32_t first = uint32_t(aligned);
        const uint32_t last = first + granules;
        if (first == start && last < end) {
            // The common case: the rest of the range stays free in the same
            // nodes. Its neighbours are the new allocation and a range that is
            // not free (free ranges are joined), so there is nothing to join.
            auto length_node = free_ranges.extract(it);
            auto start_node = free_by_start.extract(start);
            length_node.key() = free_key(last, end);
            free_ranges.insert(std::move(length_node));
            start_node.key() = last;
            free_by_start.insert(std::move(start_node));
        } else {
            // An exact fit or an aligned start leaves zero, one or two remnants, which go back
            // through add_free_range.
            free_ranges.erase(it);
            free_by_start.erase(start);
            if (first > start) add_free_range(start, first);
            if (last < end) add_free_range(last, end);
        }
        allocated_granules += granules;
        // The allocation is recorded by its start granule so free and find_region can find it; the
        // granule shifted back is the byte address.
        allocated[first] = last;
        return first << shift;
    }
    return 0;
}

bool va_allocator_t::allocate_at(uint32_t a, uint32_t b) {
    if (b <= a) return false;
    // The free ranges that overlap [a, b), in address order. At most 15 pieces
    // are joined; with neighbours kept joined there is normally one.
    std::vector<range_t> pieces;
    // Begins one range before a, because a free range starting below a may still cover it.
    auto it = free_by_start.upper_bound(a);
    if (it != free_by_start.begin()) --it;
    for (; it != free_by_start.end() && it->first < b; ++it) {
        if (it->second <= a) continue;
        if (pieces.size() == 15) return false;
        pieces.push_back({it->first, it->second});
    }
    // The pieces must start at or before a and follow each other without gaps up to b; any hole
    // means some granule is already allocated.
    if (pieces.empty() || pieces.front().start > a) return false;
    uint32_t chain = pieces.front().start;
    for (const range_t& piece : pieces) {
        if (piece.start != chain) return false;
        chain = piece.end;
    }
    if (chain < b) return false;
    const range_t first = pieces.front(), last = pieces.back();
    for (const range_t& piece : pieces)
        erase_free(piece.start, piece.end);
    // The parts of the first and last piece outside [a, b) are given back as free remnants; the
    // caller records [a, b) in allocated itself.
    if (first.start < a) add_free_range(first.start, a);
    if (last.end > b) add_free_range(b, last.end);
    return true;
}

bool va_allocator_t::free(uint32_t address) {
    // Only the exact start of an allocation frees it; an unaligned or inner address, or one
    // already freed, returns false and changes nothing.
    if (address & (granule() - 1)) return false;
    auto it = allocated.find(address >> shift);
    if (it == allocated.end()) return false;
    const uint32_t start = it->first, end = it->second;
    allocated_granules -= end - start;
    allocated.erase(it);
    add_free_range(start, end);
    return true;
}

va_allocator_t::range_t va_allocator_t::find_region(uint32_t address, uint32_t length) const {
    // Example with shift 12 and an allocation of granules [4, 8): address 0x5000 with length
    // 0x1000 gives {0x4000, 0x8000}; with length 0x3001 it runs past 0x8000 and gives {0, 0}.
    const uint32_t g = address >> shift;
    auto it = allocated.upper_bound(g);
    if (it == allocated.begin()) return {0, 0};
    --it;
    const uint64_t end = uint64_t(it->second) << shift;
    if (g >= it->second || uint64_t(address) + length > end) return {0, 0};
    return {it->first << shift, uint32_t(end)};
}

uint8_t* va_allocator_t::host_address(uint32_t address) const {
    // A region registered with a null host yields null for every address in it.
    for (const virtual_range_t& r : regions)
        if (address >= r.start && address < r.end) return r.host ? r.host + (address - r.start) : nullptr;
    return nullptr;
}

uint32_t process_granule_shift(i386::i386_t* cpu) {
    // Flat memory with 16 KB commit pages gets 16 KB granules, so each allocation covers whole
    // committed pages.
    if (cpu && cpu->flat && cpu->memory_interface && cpu->memory_interface->page_size() == 0x4000) return 14;
    return 12;
}

// --- Guest blocks -----------------------------------------------------------------------

guest_block_t::guest_block_t(windows_process_t& process, uint32_t size)
    : machine(process.machine), owner(process.machine ? process.machine->current_process : 0) {
    // The owner is the machine's current process, not necessarily process; resize allocates from
    // the owner's environment.
    resize(size, true);
}

guest_block_t guest_block_t::adopt(windows_process_t& process, const virtual_range_t& range) {
    // The adopted block is not marked as from the heap, so resizing it to 0 gives the range back
    // through free_virtual.
    guest_block_t block(process.machine, process.machine ? process.machine->current_process : 0);
    block.size = block.capacity = range.end - range.start;
    block.address = range.start;
    block.host = range.host;
    return block;
}

guest_block_t::guest_block_t(guest_block_t&& other) noexcept
    : machine(other.machine), owner(other.owner), from_heap(other.from_heap), size(other.size),
      capacity(other.capacity), address(other.address), host(other.host) {
    // The source keeps no capacity either: a later resize within it would
    // otherwise hand out a size without memory behind it.
    other.size = 0;
    other.capacity = 0;
    other.address = 0;
    other.host = nullptr;
}

guest_block_t& guest_block_t::operator=(guest_block_t&& other) noexcept {
    if (this == &other) return *this;
    // Releases this block's own memory before taking over the other's, so assigning over a holding
    // block leaks nothing.
    resize(0);
    machine = other.machine;
    owner = other.owner;
    from_heap = other.from_heap;
    size = other.size;
    capacity = other.capacity;
    address = other.address;
    host = other.host;
    other.size = 0;
    other.capacity = 0;
    other.address = 0;
    other.host = nullptr;
    return *this;
}

guest_block_t::~guest_block_t() {
    resize(0);
}

void guest_block_t::resize(uint32_t new_size, bool force) {
    // Shrinking, or growing within the capacity, only changes size and keeps the memory; size 0
    // always takes the release path below.
    if (new_size != 0 && new_size <= capacity && !force) {
        size = new_size;
        return;
    }
    uint32_t new_address = 0;
    uint8_t* new_host = nullptr;
    uint8_t new_from_heap = 0;
    // New memory is obtained before the old is touched, so a throw on any failure leaves the block
    // unchanged.
    if (new_size != 0) {
        if (!machine) {
            new_host = new uint8_t[new_size]();
        } else {
            process_t* process = machine->handles.find<process_t>(owner);
            windows_process_t* environment = process ? process->environment.get() : nullptr;
            if (!environment) throw qel::string_exception_t("Failed to allocate memory");
            heap_t* heap = environment->process_heap.get();
            // Blocks under 4,096 bytes come from the process heap and are zeroed here; larger ones
            // get their own address-space range with linear memory from the CPU.
            if (new_size < 4096 && heap) {
                new_address = heap->alloc_held(new_size);
                if (!new_address) throw qel::string_exception_t("Out of memory allocating %d in process heap", new_size);
                new_host = heap->host_address(new_address);
                if (!new_host) {
                    heap->free(new_address);
                    throw qel::string_exception_t("Out of memory allocating %d in process heap", new_size);
                }
                std::memset(new_host, 0, new_size);
                new_from_heap = 1;
            } else {
                new_address = environment->address_space.allocate(new_size);
                if (new_address)
                    new_host = environment->cpu ? environment->cpu->allocate_linear_memory(new_address, new_size)
                                                : nullptr;
                // When either step fails, the reserved range is given back before throwing.
                if (!new_host) {
                    if (new_address) environment->address_space.free(new_address);
                    throw qel::string_exception_t("Failed to allocate memory");
                }
            }
        }
    }
    // Contents carry over up to the smaller of the two sizes.
    if (size && host && new_host) std::memcpy(new_host, host, std::min(size, new_size));
    if (host) {
        if (!machine) {
            delete[] host;
        } else if (windows_process_t* environment = living_environment(machine, owner)) {
            if (!from_heap)
                environment->free_virtual(address);
            else if (heap_t* heap = environment->process_heap.get())
                heap->free(address);
        }
    }
    // Capacity becomes exactly the new size, so a later grow past it allocates again.
    size = capacity = new_size;
    address = new_address;
    host = new_host;
    from_heap = new_from_heap;
}

// --- Process address space --------------------------------------------------------------

virtual_range_t windows_process_t::alloc_virtual(uint32_t size, uint32_t address) {
    const uint32_t page = cpu && cpu->flat && cpu->memory_interface ? cpu->memory_interface->page_size() : 4096;
    // Both the page size and the granule must divide a fixed address; with 16 KB pages, a 4
    // KB-aligned address is refused.
    if (!cpu || address & (page - 1)) return {0, 0, nullptr};
    uint32_t start = address;
    if (address == 0) {
        start = address_space.allocate(size);
        if (!start) return {0, 0, nullptr};
    } else {
        if (address & (address_space.granule() - 1)) return {0, 0, nullptr};
        // Example with shift 12: address 0x400000 and size 0x1800 give 2 granules ending at
        // granule 0x402; the end may not pass the granule count of the 4 GB space.
        const uint64_t granules = (uint64_t(size) + address_space.granule() - 1) >> address_space.shift;
        const uint64_t end = (address >> address_space.shift) + granules;
        if (granules == 0 || end > (uint64_t(1) << (32 - address_space.shift))) return {0, 0, nullptr};
        if (!address_space.within_limit(granules)) return {0, 0, nullptr};
        if (!address_space.allocate_at(address >> address_space.shift, uint32_t(end))) return {0, 0, nullptr};
        // allocate_at does not record the allocation, so it is entered here for free and
        // free_virtual to find.
        address_space.allocated_granules += uint32_t(granules);
        address_space.allocated[address >> address_space.shift] = uint32_t(end);
    }
    // The backing covers size bytes while the reservation covers whole granules; the returned
    // range ends at start + size.
    uint8_t* host = cpu->allocate_linear_memory(start, size);
    if (!host) {
        // Guest memory that cannot be made to exist is not handed out.
        address_space.free(start);
        return {0, 0, nullptr};
    }
    return {start, start + size, host};
}

bool windows_process_t::free_virtual(uint32_t address) {
    if (address & (address_space.granule() - 1)) return false;
    auto it = address_space.allocated.find(address >> address_space.shift);
    if (it == address_space.allocated.end()) return false;
    // The guest_ranges entry for the start is dropped, then the CPU releases the full
    // granule-rounded length rather than the size first asked for.
    guest_ranges.erase(address);
    const uint64_t length = uint64_t(it->second - it->first) << address_space.shift;
    if (cpu) cpu->free_linear_memory(address, uint32_t(length));
    return address_space.free(address);
}

void windows_process_t::build_descriptor_tables() {
    // The first allocation of an empty address space: it does not fail.
    const uint32_t block = address_space.allocate(descriptor_block_size);
    uint8_t* host = block && cpu ? cpu->allocate_linear_memory(block, descriptor_block_size) : nullptr;
    // Without a CPU or an address, nothing is built and descriptor_address and descriptor_host
    // stay as they were.
    if (!host) return;
    descriptor_address = block;
    descriptor_host = host;
    std::memset(host, 0, descriptor_block_size);

    // Writes one 8-byte GDT entry at the selector's byte offset, low dword first.
    auto gdt = [&](uint16_t selector, uint32_t low, uint32_t high) {
        store32(host + descriptor_gdt + selector, low);
        store32(host + descriptor_gdt + selector + 4, high);
    };
    // A system descriptor with a 16-bit limit and the flags byte 40h; the
    // LDT's limit 10000h puts a 1 in the limit's high nibble.
    auto system = [&](uint16_t selector, uint32_t base, uint32_t limit, uint32_t access) {
        gdt(selector, (limit & 0xFFFF) | base << 16,
            ((base >> 16) & 0xFF) | access << 8 | (limit & 0xF0000) | 0x400000 | (base & 0xFF000000));
    };
    system(selector_tss, block + descriptor_tss, 0x64, 0x89);
    system(selector_ldt, block + descriptor_ldt, 0x10000, 0x82);
    // Flat 4 GB segments: ring-0 code and data, ring-3 code and data, and the
    // thread information block, which every thread switch re-points.
    gdt(0x18, 0x0000FFFF, 0x00CF9B00);
    gdt(0x20, 0x0000FFFF, 0x00CF9300);
    gdt(0x28, 0x0000FFFF, 0x00CFFB00);
    gdt(0x30, 0x0000FFFF, 0x00CFF300);
    gdt(0x38, 0x0000FFFF, 0x00CFF300);

    // Every vector enters its stub through a ring-0 interrupt gate; only the
    // breakpoint and 68h may be raised by ring-3 code with INT.
    for (uint32_t n = 0; n < 256; ++n) {
        // Each vector has its own stub, descriptor_stub_size bytes apart; the gate splits the
        // stub's address into low and high halves around the ring-0 code selector.
        const uint32_t stub = block + descriptor_stubs + descriptor_stub_size * n;
        const uint32_t type = n == 3 || n == 0x68 ? 0xEE : 0x8E;
        store32(host + descriptor_idt + n * 8, (stub & 0xFFFF) | uint32_t(selector_code0) << 16);
        store32(host + descriptor_idt + n * 8 + 4, (stub & 0xFFFF0000) | type << 8);
        // UD2 with the service number FF00h + n (the machine's custom opcode), then IRET.
        uint8_t* code = host + descriptor_stubs + descriptor_stub_size * n;
        code[0] = 0x0F;
        code[1] = 0x0B;
        code[2] = uint8_t(n);
        code[3] = 0xFF;
        code[4] = 0xCF;
    }

    // Ring-0 stack pointer: the block's end, 0x10DAC + 4096 = 0x11DAC, which is the top of the
    // stack that closes the block; its segment is the ring-0 data selector.
    store32(host + descriptor_tss + 4, block + descriptor_block_size);
    store32(host + descriptor_tss + 8, selector_data0);
    // Beyond the TSS limit: no I/O permission bitmap.
    store16(host + descriptor_tss + 0x66, 0x1000);
}

// --- LDT selectors ----------------------------------------------------------------------

uint16_t set_descriptors(uint8_t* block, uint16_t selector, uint32_t count, uint32_t base, uint32_t size, bool code) {
    for (uint32_t i = 0; i < count; ++i) {
        // Entries past the LDT's 8192 stop the loop, so a run near the end is cut short rather
        // than written past the table.
        const uint32_t index = (selector >> 3) + i;
        if (index >= descriptor_ldt_entries) break;
        uint8_t* d = block + descriptor_ldt + index * 8;
        // Each descriptor starts 64 KB further on but reaches the range's end: with size 0x30000,
        // the limits are 0x2FFFF, 0x1FFFF and 0xFFFF at base, base + 0x10000 and base + 0x20000.
        const uint64_t offset = uint64_t(i) << 16;
        if (size > offset) {
            uint32_t limit = uint32_t(size - offset - 1);
            // A limit beyond 20 bits switches to 4 KB granularity and keeps only the page count.
            const bool pages = limit > 0xFFFFF;
            if (pages) limit >>= 12;
            const uint32_t b = base + uint32_t(offset);
            const uint32_t access = code ? 0xFB : 0xF3;
            store32(d, (limit & 0xFFFF) | (b << 16));
            store32(d + 4, ((b >> 16) & 0xFF) | access << 8 | (limit & 0xF0000) | (pages ? 0x800000 : 0) |
                               (b & 0xFF000000));
        } else {
            // A descriptor past the range's end only loses its present bit; its other bytes stay
            // as they were.
            store32(d + 4, load32(d + 4) & ~uint32_t(0x8000));
        }
    }
    return selector;
}

uint16_t alloc_selectors(uint8_t* block, uint32_t base, uint32_t size, bool code) {
    // One descriptor per started 64 KB: size 0x10000 needs 1, 0x10001 needs 2, and 0 still takes
    // 1.
    const uint32_t count = size == 0 ? 1 : ((size - 1) >> 16) + 1;
    // The search start is kept in the block as an offset from first_free_ldt_entry and wraps
    // modulo the entries that can be handed out.
    const uint32_t search = load32(block + descriptor_ldt_search);
    const uint32_t handed_out = descriptor_ldt_entries - first_free_ldt_entry;
    for (uint32_t i = 0; i < handed_out; ++i) {
        const uint32_t index = (search + i) % handed_out + first_free_ldt_entry;
        // A run that would pass the LDT's end is skipped, not wrapped.
        if (uint64_t(index) + count > descriptor_ldt_entries) continue;
        bool free = true;
        for (uint32_t k = 0; k < count && free; ++k) {
            const uint8_t* d = block + descriptor_ldt + (index + k) * 8;
            // An entry counts as free only when all 8 bytes are zero, so entries that
            // set_descriptors marked not present stay taken.
            free = load32(d) == 0 && load32(d + 4) == 0;
        }
        if (!free) continue;
        // The next search begins just past this run.
        store32(block + descriptor_ldt_search, index + count - first_free_ldt_entry);
        // index * 8 + 7 sets the table-indicator bit and requested privilege 3 in the selector.
        return set_descriptors(block, uint16_t(index * 8 + 7), count, base, size, code);
    }
    return 0;
}

} // namespace windows
