// A process's local heap: 64 KB of guest memory carved in 16-byte granules,
// for the environment's own small data (the built-in class names) and, in a
// 16-bit process, reachable through a selector of its own.
//
// A 16-bit program's LOCALINIT makes the other kind: a heap of offsets inside
// one of its own data segments, in 4-byte units. It owns no memory (the
// segment is the program's); allocations are offsets, which are the near
// pointers and the local handles at once.
#pragma once

#include <cstdint>

#include "windows/core/address_space.h"

namespace windows {

class local_heap_t {
public:
    static constexpr uint32_t size = 0x10000;
    static constexpr uint32_t granule_shift = 4;

    local_heap_t() = default;
    // LOCALINIT's heap over the offsets [start, end) of a segment, start
    // rounded up and end rounded down to 16 bytes, in units of 1 << shift.
    // An empty or inverted range makes a heap without free space, from which
    // every allocation fails.
    local_heap_t(uint32_t start, uint32_t end, uint32_t shift) : space(shift) {
        start = (start + 15) & ~uint32_t(15);
        end &= ~uint32_t(15);
        if (start < end) {
            space.add_region(start, end, nullptr);
        }
    }

    // Takes over `memory` (all of it free).
    void adopt(guest_block_t&& memory) {
        block = std::move(memory);
        base = block.address;
        space = va_allocator_t(granule_shift, block.address, block.address + block.size, block.host);
    }
    // Guest address of `bytes` fresh bytes, or 0.
    uint32_t alloc(uint32_t bytes) { return block.host ? space.allocate(bytes) : 0; }
    // A far pointer (selector:offset) to a guest address of the heap.
    uint32_t far_pointer(uint32_t address) const { return uint32_t(selector) << 16 | (address - base); }

    guest_block_t block;
    va_allocator_t space{granule_shift};
    // The heap's LDT selector in a 16-bit process (0 otherwise) and the guest
    // address it starts at.
    uint16_t selector = 0;
    uint32_t base = 0;
};

} // namespace windows
