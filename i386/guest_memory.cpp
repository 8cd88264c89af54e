// Guest memory for the high-level services: making ranges exist and go away,
// and moving bytes between host buffers and guest linear memory in both
// models. The paged model walks a range page by page through the TLB: RAM
// pages are host copies, handler pages go through their record's callbacks.
// The flat model is plain host copies in the window, wrapped at 4 GB the way
// 32-bit linear addresses wrap.
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "i386/i386.h"

namespace i386 {

namespace {

inline uint8_t* host_page(uint64_t entry) {
    return reinterpret_cast<uint8_t*>(uintptr_t(entry));
}

// How many of `length` bytes from `address` lie below the 4 GB end.
inline uint32_t below_wrap(uint32_t address, uint32_t length) {
    return uint32_t(std::min<uint64_t>(length, flat_window_size - address));
}

} // namespace

// --- Host blocks --------------------------------------------------------------------------
//
// Large blocks (guest RAM, expanded memory) come straight from the host's
// anonymous mappings: they read as zero without being written, and only the
// pages the guest touches ever cost anything, so a machine that is built often
// (one per fuzzer input) does not clear megabytes it never uses.

namespace {

constexpr size_t mapped_block_minimum = 64 * 1024;

size_t block_bytes(uint32_t size) {
    return std::max<size_t>(size, guest_page_size);
}

void release_host_block(uint8_t* data, uint32_t size) {
    if (!data) return;
    const size_t bytes = block_bytes(size);
    if (bytes >= mapped_block_minimum)
        ::munmap(data, bytes);
    else
        ::operator delete(data, std::align_val_t(guest_page_size));
}

} // namespace

host_block_t::host_block_t(uint32_t size) : size_(size) {
    const size_t bytes = block_bytes(size);
    if (bytes >= mapped_block_minimum) {
        void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(pages);
        return;
    }
    data_ = static_cast<uint8_t*>(::operator new(bytes, std::align_val_t(guest_page_size)));
    std::memset(data_, 0, bytes);
}

host_block_t::~host_block_t() {
    release_host_block(data_, size_);
}

host_block_t& host_block_t::operator=(host_block_t&& other) noexcept {
    if (this != &other) {
        release_host_block(data_, size_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

// --- Allocation ---------------------------------------------------------------------------

void i386_t::release_block(std::map<uint32_t, host_block_t>::iterator it) {
    const host_block_t& block = it->second;
    // No entry may keep naming a page of the block once it is freed. Its own
    // range is where its pages were placed; RAM may also have views elsewhere
    // (map_ram), so for RAM the whole map is searched.
    auto unmap_if_inside = [&](uint64_t& entry) {
        if (!(entry & page_entry_handler) && block.contains(entry)) entry = page_entry_unmapped;
    };
    if (block.data() == ram) {
        for (uint64_t& entry : page_map)
            unmap_if_inside(entry);
        ram = nullptr;
        ram_capacity = 0;
    } else {
        const uint32_t first = it->first >> 12;
        for (uint32_t i = 0; i < block.size() / guest_page_size; ++i)
            unmap_if_inside(page_map[(first + i) & (guest_page_count - 1)]);
    }
    linear_allocations.erase(it);
    flush_tlb();
}

uint8_t* i386_t::allocate_linear_memory(uint32_t start, uint32_t size) {
    if (flat) {
        const uint32_t g = memory_interface->page_size();
        const uint32_t s = start & ~(g - 1);
        const uint32_t n = ((start + size + g - 1) & ~(g - 1)) - s;
        uint8_t* result = memory_interface->commit(flat_header_size + s, n, false);
        if (!result) {
            interface->error("Error attempting to allocate linear memory");
            return nullptr;
        }
        flat_mark_pages(s, n, true);
        return result;
    }
    const uint32_t s = start & ~guest_page_mask;
    const uint32_t n = ((start + size + guest_page_mask) & ~guest_page_mask) - s;
    host_block_t block(n);
    uint8_t* pages = block.data();
    auto existing = linear_allocations.find(s);
    if (existing != linear_allocations.end()) release_block(existing);
    linear_allocations.emplace(s, std::move(block));
    set_physical_pages(s >> 12, n / guest_page_size, uint64_t(uintptr_t(pages)));
    return pages;
}

bool i386_t::free_linear_memory(uint32_t start, uint32_t size) {
    if (flat) {
        const uint32_t g = memory_interface->page_size();
        const uint32_t s = start & ~(g - 1);
        const uint32_t n = (size + g - 1) & ~(g - 1);
        // The map goes first: whatever the host does, no access reaches the range.
        flat_mark_pages(s, n, false);
        return memory_interface->decommit(flat_header_size + s, n);
    }
    const uint32_t s = start & ~guest_page_mask;
    const uint32_t n = (size + guest_page_mask) & ~guest_page_mask;
    auto it = linear_allocations.find(s);
    const bool found = it != linear_allocations.end();
    if (found) release_block(it);
    // The range becomes unmapped memory whether or not an allocation started there.
    set_physical_pages(s >> 12, n / guest_page_size, page_entry_unmapped);
    return found;
}

// --- Page walk ------------------------------------------------------------------------------

uint64_t i386_t::filled_entry(uint32_t address) {
    uint64_t entry = tlb[address >> 12];
    if (entry == page_entry_unfilled) {
        fill_tlb(address);
        entry = tlb[address >> 12];
    }
    return entry;
}

// Calls direct(host, done, chunk) for RAM chunks and handler(record, address,
// done, chunk) for handler chunks; a page that is not present stays unfilled and
// is served by the refill record, which records a page fault per callback.
template <typename Direct, typename Handler>
void i386_t::walk_pages(uint32_t address, uint32_t length, Direct&& direct, Handler&& handler) {
    uint32_t done = 0;
    while (done < length) {
        const uint32_t a = address + done;
        const uint32_t chunk = std::min(guest_page_size - (a & guest_page_mask), length - done);
        const uint64_t entry = filled_entry(a);
        if (!(entry & page_entry_handler)) {
            direct(host_page(entry) + (a & guest_page_mask), done, chunk);
        } else {
            const uint32_t target =
                (entry & page_entry_physical) ? ((uint32_t(entry) & 0xFFFFF000u) | (a & guest_page_mask)) : a;
            handler(io_handlers[entry & 0xFF], target, done, chunk);
        }
        done += chunk;
    }
}

namespace {

// Bytes through the 8-bit callback up to a multiple of 4, then dwords, then the
// remaining bytes: a device sees a quarter of the calls byte access would cost.
template <typename Byte, typename Dword>
void handler_pattern(uint32_t address, uint32_t length, Byte&& byte, Dword&& dword) {
    uint32_t i = 0;
    while (i < length && ((address + i) & 3))
        byte(address + i, i), ++i;
    for (; length - i >= 4; i += 4)
        dword(address + i, i);
    for (; i < length; ++i)
        byte(address + i, i);
}

} // namespace

uint8_t* i386_t::linear_to_host(uint32_t address) {
    if (flat) return flat_committed[address >> 12] ? flat_host(address) : nullptr;
    const uint64_t entry = filled_entry(address);
    if (entry & page_entry_handler) return nullptr;
    return host_page(entry) + (address & guest_page_mask);
}

void i386_t::read_linear(void* destination, uint32_t address, uint32_t length, bool skip_handler_pages) {
    if (!length) return;
    if (flat) {
        flat_read(destination, address, length);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    walk_pages(
        address, length,
        [&](const uint8_t* host, uint32_t done, uint32_t chunk) { std::memcpy(out + done, host, chunk); },
        [&](io_handler_t& record, uint32_t target, uint32_t done, uint32_t chunk) {
            if (skip_handler_pages) return;
            handler_pattern(
                target, chunk, [&](uint32_t a, uint32_t i) { out[done + i] = record.read8(&record, a); },
                [&](uint32_t a, uint32_t i) {
                    const uint32_t v = record.read32(&record, a);
                    std::memcpy(out + done + i, &v, 4);
                });
        });
}

void i386_t::write_linear(uint32_t address, const void* source, uint32_t length) {
    if (!length) return;
    if (flat) {
        flat_write(address, source, length);
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    walk_pages(
        address, length,
        [&](uint8_t* host, uint32_t done, uint32_t chunk) { std::memcpy(host, in + done, chunk); },
        [&](io_handler_t& record, uint32_t target, uint32_t done, uint32_t chunk) {
            handler_pattern(
                target, chunk, [&](uint32_t a, uint32_t i) { record.write8(&record, a, in[done + i]); },
                [&](uint32_t a, uint32_t i) {
                    uint32_t v;
                    std::memcpy(&v, in + done + i, 4);
                    record.write32(&record, a, v);
                });
        });
}

void i386_t::fill_linear(uint32_t address, uint8_t value, uint32_t length) {
    if (!length) return;
    if (flat) {
        if (!flat_range_writable(address, length)) return;
        const uint32_t first = below_wrap(address, length);
        std::memset(flat_window + address, value, first);
        std::memset(flat_window, value, length - first);
        return;
    }
    walk_pages(
        address, length, [&](uint8_t* host, uint32_t, uint32_t chunk) { std::memset(host, value, chunk); },
        [&](io_handler_t& record, uint32_t target, uint32_t, uint32_t chunk) {
            handler_pattern(
                target, chunk, [&](uint32_t a, uint32_t) { record.write8(&record, a, value); },
                [&](uint32_t a, uint32_t) { record.write32(&record, a, value * 0x01010101u); });
        });
}

// One chunk that lies inside one page of each range.
void i386_t::move_paged_chunk(uint32_t destination, uint32_t source, uint32_t length) {
    filled_entry(destination);
    filled_entry(source);
    // Read both entries only after both fills: the second fill may have pushed
    // the first page out of the ring.
    const uint64_t d = tlb[destination >> 12], s = tlb[source >> 12];
    if (!(d & page_entry_handler) && !(s & page_entry_handler)) {
        std::memmove(host_page(d) + (destination & guest_page_mask),
                     host_page(s) + (source & guest_page_mask), length);
        return;
    }
    uint8_t buffer[guest_page_size];
    read_linear(buffer, source, length, false);
    write_linear(destination, buffer, length);
}

void i386_t::move_linear(uint32_t destination, uint32_t source, uint32_t length) {
    if (!length) return;
    if (flat) {
        uint32_t missing;
        if (flat_find_uncommitted(source, length, missing)) {
            record_page_fault(missing, false);
            return;
        }
        if (!flat_range_writable(destination, length)) return;
        if (below_wrap(destination, length) == length && below_wrap(source, length) == length) {
            std::memmove(flat_window + destination, flat_window + source, length);
        } else {
            // A range that wraps at 4 GB: keep the copy overlap-safe through a
            // temporary.
            std::vector<uint8_t> temporary(length);
            flat_read(temporary.data(), source, length);
            flat_write(destination, temporary.data(), length);
        }
        return;
    }
    if (destination <= source || uint64_t(destination) >= uint64_t(source) + length) {
        uint32_t done = 0;
        while (done < length) {
            const uint32_t d = destination + done, s = source + done;
            const uint32_t chunk = std::min({guest_page_size - (d & guest_page_mask),
                                             guest_page_size - (s & guest_page_mask), length - done});
            move_paged_chunk(d, s, chunk);
            done += chunk;
        }
        return;
    }
    // The destination overlaps above the source: copy from the ends down. A page
    // offset of 0 at an end means the whole page below it.
    uint32_t d_end = destination + length, s_end = source + length, remaining = length;
    while (remaining) {
        const uint32_t d_room = (d_end & guest_page_mask) ? (d_end & guest_page_mask) : guest_page_size;
        const uint32_t s_room = (s_end & guest_page_mask) ? (s_end & guest_page_mask) : guest_page_size;
        const uint32_t chunk = std::min({remaining, d_room, s_room});
        move_paged_chunk(d_end - chunk, s_end - chunk, chunk);
        d_end -= chunk;
        s_end -= chunk;
        remaining -= chunk;
    }
}

void i386_t::swap_linear(uint32_t a, uint32_t b, uint32_t length) {
    uint8_t buffer[guest_page_size];
    for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = std::min(length - done, guest_page_size);
        read_linear(buffer, b + done, chunk, false);
        move_linear(b + done, a + done, chunk);
        write_linear(a + done, buffer, chunk);
        done += chunk;
    }
}

// --- Scalar accessors ------------------------------------------------------------------------

uint8_t i386_t::read_linear8(uint32_t address) {
    if (flat) {
        uint8_t value;
        flat_read(&value, address, 1);
        return value;
    }
    return read_paged8(address);
}

uint16_t i386_t::read_linear16(uint32_t address) {
    if (flat) {
        uint16_t value;
        flat_read(&value, address, 2);
        return value;
    }
    return read_paged16(address);
}

uint32_t i386_t::read_linear32(uint32_t address) {
    if (flat) {
        uint32_t value;
        flat_read(&value, address, 4);
        return value;
    }
    return read_paged32(address);
}

void i386_t::write_linear8(uint32_t address, uint8_t value) {
    if (flat)
        flat_write(address, &value, 1);
    else
        write_paged8(address, value);
}

void i386_t::write_linear16(uint32_t address, uint16_t value) {
    if (flat)
        flat_write(address, &value, 2);
    else
        write_paged16(address, value);
}

void i386_t::write_linear32(uint32_t address, uint32_t value) {
    if (flat)
        flat_write(address, &value, 4);
    else
        write_paged32(address, value);
}

void i386_t::write_far_pointer(uint32_t destination, uint32_t value) {
    const uint32_t segment = destination & 0xFFFF, offset = destination >> 16;
    write_linear16(segment * 16 + offset, uint16_t(value >> 16));
    write_linear16(segment * 16 + ((offset + 2) & 0xFFFF), uint16_t(value));
}

uint16_t i386_t::fpu_tag_word() const {
    uint16_t word = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t tag = 3; // empty
        if (fpu_valid & (1u << i)) {
            const uint64_t magnitude = std::bit_cast<uint64_t>(fpu_regs[i]) & 0x7FFFFFFFFFFFFFFFull;
            if (magnitude == 0)
                tag = 1; // zero
            else if (magnitude >= 0x7FF0000000000000ull)
                tag = 2; // infinity or NaN
            else
                tag = 0; // valid, denormals included
        }
        word |= uint16_t(tag << (2 * i));
    }
    return word;
}

} // namespace i386
