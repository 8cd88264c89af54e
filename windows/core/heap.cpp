/*
 * Manages a guest heap in which the range allocator `space` hands out 8-byte granules over one or
 * more guest blocks. Each allocation is framed by two guard words at each end, and the caller gets
 * the address 8 bytes in. When `space` is full and the heap is growable, alloc adds a further
 * block through grow. All byte access goes through walk, which splits a range wherever it crosses
 * a block boundary, because neighbouring blocks need not be neighbours in host memory. HeapAlloc,
 * HeapFree and HeapReAlloc resolve the heap handle first, and the last two refuse addresses listed
 * in `held`.
 */
#include "windows/core/heap.h"

#include <algorithm>
#include <cstring>

#include "qel/exception.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

// Below this a new heap block would come from the process heap itself.
constexpr uint32_t smallest_growth = 4096;

} // namespace

heap_t::heap_t(handle_table_t* table, guest_block_t block) : handle_base_t(table, type_id, category_id) {
    if (block.address && block.size) {
        // The end is computed in 64 bits and clamped to the highest 8-aligned 32-bit value, so the
        // region never wraps. For example, address FFFFF000h with size 2000h gives end FFFFFFF8h.
        const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(block.address) + block.size, UINT32_MAX & ~7u));
        space.add_region(block.address, end, block.host);
    }
    // The block is kept even when it has no address or size, because grow copies its machine,
    // owner and size from blocks.front().
    blocks.push_back(std::move(block));
}

// The blocks give their guest memory back as they are destroyed (unless the
// process or the machine is going away as a whole).
heap_t::~heap_t() = default;

void heap_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Heap]", value);
}

// --- Guest bytes through the blocks ----------------------------------------------------------

// Calls visit(offset into the request, host bytes or null, length) for each
// piece of [address, address + length) that lies in one block or between blocks.
template <typename Visit>
void heap_t::walk(uint32_t address, uint32_t length, Visit&& visit) const {
    // Nearly always the bytes lie in one block.
    for (const virtual_range_t& r : space.regions) {
        // Fast path: when the start lies in a region and the whole range fits in it, there is one
        // visit. When the range runs past that region's end, the loop breaks and the piecewise
        // loop below handles it.
        if (address >= r.start && address < r.end) {
            if (uint64_t(address) + length <= r.end) {
                visit(0, r.host ? r.host + (address - r.start) : nullptr, length);
                return;
            }
            break;
        }
    }
    uint64_t at = address;
    const uint64_t end = uint64_t(address) + length;
    // Each step either stays inside one region, up to that region's end, or crosses a gap up to
    // the nearest region start. next begins at end, so a gap with no region after it covers the
    // rest of the request.
    while (at < end) {
        const virtual_range_t* inside = nullptr;
        uint64_t next = end;
        for (const virtual_range_t& r : space.regions) {
            if (at >= r.start && at < r.end) {
                inside = &r;
                break;
            }
            if (r.start > at) next = std::min<uint64_t>(next, r.start);
        }
        uint64_t chunk;
        if (inside) {
            chunk = std::min<uint64_t>(end, inside->end) - at;
            // Offsets are relative to the caller's address, so the visitor can index its own
            // buffer directly.
            visit(uint32_t(at - address), inside->host ? inside->host + (at - inside->start) : nullptr, uint32_t(chunk));
        } else {
            chunk = next - at;
            visit(uint32_t(at - address), nullptr, uint32_t(chunk));
        }
        at += chunk;
    }
}

void heap_t::write(uint32_t address, const void* source, uint32_t length) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    walk(address, length, [&](uint32_t offset, uint8_t* host, uint32_t chunk) {
        if (host) std::memcpy(host, from + offset, chunk);
    });
}

void heap_t::read(void* destination, uint32_t address, uint32_t length) const {
    uint8_t* to = static_cast<uint8_t*>(destination);
    walk(address, length, [&](uint32_t offset, uint8_t* host, uint32_t chunk) {
        // Host bytes that are present are copied; gaps between blocks read as zeros so the
        // destination is always fully written.
        if (host)
            std::memcpy(to + offset, host, chunk);
        else
            std::memset(to + offset, 0, chunk);
    });
}

void heap_t::fill(uint32_t address, uint8_t value, uint32_t length) {
    walk(address, length, [&](uint32_t, uint8_t* host, uint32_t chunk) {
        if (host) std::memset(host, value, chunk);
    });
}

uint32_t heap_t::read32(uint32_t address) const {
    uint32_t value;
    read(&value, address, 4);
    return value;
}

void heap_t::write32(uint32_t address, uint32_t value) {
    write(address, &value, 4);
}

// --- Guards -----------------------------------------------------------------------------------

void heap_t::write_guards(uint32_t start, uint32_t end) {
    // Granule indices become byte addresses by the shift. For example, granules [200h, 204h) give
    // bytes 1000h to 1020h, with the head guards at 1000h and the tail guards at 1018h.
    const uint32_t a = start << granule_shift;
    const uint32_t b = end << granule_shift;
    write32(a, head_guard0);
    write32(a + 4, head_guard1);
    write32(b - 8, tail_guard0);
    write32(b - 4, tail_guard1);
}

bool heap_t::guards_intact(uint32_t start, uint32_t end) const {
    if (end <= start) return false;
    const uint32_t a = start << granule_shift;
    const uint32_t b = end << granule_shift;
    return read32(a) == head_guard0 && read32(a + 4) == head_guard1 && read32(b - 8) == tail_guard0 &&
           read32(b - 4) == tail_guard1;
}

bool heap_t::validate_block(uint32_t address) const {
    // The allocation starts 8 bytes before the caller's address and must be granule-aligned. Only
    // an exact start key in `allocated` counts, so an address inside a block fails.
    if (address < 8) return false;
    const uint32_t a = address - 8;
    if (a & 7) return false;
    auto it = space.allocated.find(a >> granule_shift);
    if (it == space.allocated.end()) return false;
    return guards_intact(it->first, it->second);
}

bool heap_t::validate_all() const {
    for (const auto& [start, end] : space.allocated)
        if (!guards_intact(start, end)) return false;
    return true;
}

// --- Allocation -------------------------------------------------------------------------------

bool heap_t::grow(uint32_t size) {
    if (blocks.empty()) return false;
    const guest_block_t& first = blocks.front();
    // The new block is the larger of the first block's size and the request plus its guards,
    // rounded up to 8 and at least 4096. For example, with a first block of 10000h and a request
    // of 20000h, this gives 20010h.
    uint64_t bytes = std::max<uint64_t>(first.size, uint64_t(size) + guard_bytes);
    bytes = std::max<uint64_t>((bytes + 7) & ~uint64_t(7), smallest_growth);
    if (bytes > UINT32_MAX) return false;
    guest_block_t block(first.machine, first.owner);
    try {
        block.resize(uint32_t(bytes), true);
    } catch (const qel::string_exception_t&) {
        return false;
    }
    // A block without a guest address (plain host memory) cannot serve the guest.
    if (!block.address) return false;
    space.add_region(block.address, block.address + block.size, block.host);
    blocks.push_back(std::move(block));
    return true;
}

uint32_t heap_t::alloc(uint32_t size) {
    // Summed in 64 bits so that a size near UINT32_MAX cannot wrap into a small request.
    const uint64_t bytes = uint64_t(size) + guard_bytes;
    if (bytes > UINT32_MAX) return 0;
    uint32_t a = space.allocate(uint32_t(bytes));
    if (!a) {
        if (!growable || !grow(size)) return 0;
        a = space.allocate(uint32_t(bytes));
        if (!a) return 0;
    }
    const uint32_t start = a >> granule_shift;
    // The tail guards go at the end of the granule range actually granted. Any rounding spare
    // therefore lies between the caller's bytes and the tail guards.
    write_guards(start, space.allocated[start]);
    return a + 8;
}

bool heap_t::free(uint32_t address) {
    // held is cleared only after a successful free, so a failed free leaves host ownership as it
    // was.
    if (address < 8 || !space.free(address - 8)) return false;
    held.erase(address);
    return true;
}

bool heap_t::usable_size(uint32_t address, uint32_t& size) const {
    if (address < 8 || ((address - 8) & 7)) return false;
    auto it = space.allocated.find((address - 8) >> granule_shift);
    if (it == space.allocated.end()) return false;
    // For example, granules [100h, 104h) are 32 bytes, which leaves 16 usable.
    size = ((it->second - it->first) << granule_shift) - guard_bytes;
    return true;
}

uint32_t heap_t::realloc(uint32_t address, uint32_t size, bool may_move, uint32_t* old_usable) {
    if (old_usable) *old_usable = 0;
    if (address == 0) return alloc(size);
    if (size == 0) {
        free(address);
        return 0;
    }
    // A size whose guards do not fit in 32 bits could only give a block
    // smaller than asked for; the old block stays as it was.
    if (uint64_t(size) + guard_bytes > UINT32_MAX) return 0;
    if (address < 8 || ((address - 8) & 7)) return 0;
    auto it = space.allocated.find((address - 8) >> granule_shift);
    if (it == space.allocated.end()) return 0;
    const uint32_t start = it->first, end = it->second;
    const uint32_t old = ((end - start) << granule_shift) - guard_bytes;
    if (old == 0) return 0;
    if (old_usable) *old_usable = old;

    // The new end is in granules, rounded up. For example, size 20 becomes (20 + 16 + 7) >> 3 = 5
    // granules past start.
    const uint64_t wanted_end = uint64_t(start) + ((uint64_t(size) + guard_bytes + 7) >> granule_shift);
    if (wanted_end <= UINT32_MAX) {
        const uint32_t new_end = uint32_t(wanted_end);
        if (new_end == end) {
            write_guards(start, end);
            return address;
        }
        // In-place changes keep the allocated count equal to the granules
        // the allocations hold.
        if (new_end < end) {
            // Shrinking trims the map entry first, then lowers the allocated count and returns the
            // freed granules to the free list. The tail guards are then rewritten at the new end.
            it->second = new_end;
            space.allocated_granules -= end - new_end;
            space.add_free_range(new_end, end);
            write_guards(start, new_end);
            return address;
        }
        // Growing in place succeeds only when every granule in [end, new_end) is free, so a
        // neighbouring allocation is never overwritten.
        if (space.allocate_at(end, new_end)) {
            it->second = new_end;
            space.allocated_granules += new_end - end;
            write_guards(start, new_end);
            return address;
        }
    }
    if (!may_move) return 0;
    const uint32_t moved = alloc(size);
    if (!moved) return 0;
    // Only the bytes both blocks hold are copied. read and write go through walk, so either block
    // may span several host blocks.
    std::vector<uint8_t> contents(std::min(size, old));
    read(contents.data(), address, uint32_t(contents.size()));
    write(moved, contents.data(), uint32_t(contents.size()));
    // The old block is freed only after the copy succeeds, so on failure the caller's data stays
    // at the old address.
    free(address);
    return moved;
}

// --- The process's heap services ---------------------------------------------------------------

namespace {

constexpr uint32_t heap_realloc_in_place_only = 0x10;

} // namespace

uint32_t HeapAlloc(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t size) {
    live_handle_t<heap_t> object(process.handles, heap);
    if (!object) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    const uint32_t address = object->alloc(size);
    // Only the requested bytes are zeroed, not the rounding spare before the tail guards.
    if (address && (flags & heap_zero_memory)) object->fill(address, 0, size);
    return address;
}

uint32_t HeapFree(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t address) {
    live_handle_t<heap_t> object(process.handles, heap);
    if (!object) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    // A held address is refused before free is tried, so guest code can never release memory that
    // host code still uses.
    if (object->held.contains(address) || !object->free(address)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    return address;
}

uint32_t HeapReAlloc(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t address, uint32_t size) {
    live_handle_t<heap_t> object(process.handles, heap);
    if (!object) return 0;
    if (object->held.contains(address)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    uint32_t old_usable = 0;
    // The in-place-only flag turns into may_move = false, and realloc then returns 0 rather than
    // moving the contents.
    const uint32_t result = object->realloc(address, size, !(flags & heap_realloc_in_place_only), &old_usable);
    // Only what the old contents did not cover is cleared.
    if (result && (flags & heap_zero_memory) && size > old_usable)
        object->fill(result + old_usable, 0, size - old_usable);
    return result;
}

} // namespace windows
