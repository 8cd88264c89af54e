// The flat model's side of the CPU object: the map of committed window pages,
// the page faults of accesses to pages that are not there, guest memory of the
// services as host copies in the window, and the filter the host calls for an
// access violation.
//
// Every access of the interpreter and of the services tests the committed map
// before it touches the window, so an uncommitted page is met as a guest #PF
// and never as a host fault. A host fault inside a window therefore means a
// path that skipped the test: the filter records it for the crash report and
// lets the host's default action run.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "i386/i386.h"
#include "qel/static_values.h"

namespace i386 {

// --- Committed map ------------------------------------------------------------------------

void i386_t::flat_mark_pages(uint64_t start, uint64_t size, bool committed) {
    const uint64_t end = std::min<uint64_t>(start + size, flat_window_size);
    if (start >= end) return;
    const uint64_t first = start >> 12, last = (end + guest_page_mask) >> 12;
    std::fill(flat_committed + first, flat_committed + last, uint8_t(committed ? 1 : 0));
    // The access ends of the pages marked and of the page before them, whose
    // successor changed.
    for (uint64_t page = first ? first - 1 : 0; page < last; ++page) {
        const uint64_t end = (page + 1) << 12;
        uint64_t access_end = 0;
        if (flat_committed[page])
            access_end = page + 1 < guest_page_count && flat_committed[page + 1] ? end : end - 3;
        flat_access_end[page] = uint32_t(access_end);
    }
}

bool cpu_state_t::flat_find_uncommitted(uint32_t address, uint32_t length, uint32_t& missing) const {
    uint32_t a = address;
    uint64_t remaining = length;
    while (remaining) {
        if (!flat_committed[a >> 12]) {
            missing = a;
            return true;
        }
        const uint32_t chunk =
            uint32_t(std::min<uint64_t>(remaining, guest_page_size - (a & guest_page_mask)));
        a += chunk; // wraps at 4 GB as a 32-bit linear address does
        remaining -= chunk;
    }
    return false;
}

void cpu_state_t::flat_access_fault(uint32_t linear, bool is_write) {
    std::fprintf(stderr, "Access violation in linear memory at %08X\n", linear);
    cr[2] = linear;
    pending_error_code = (is_write ? 2u : 0u) | (cpl == 3 ? 4u : 0u);
    pending_vector = 14;
}

// --- Guest memory of the services ---------------------------------------------------------
//
// A service that meets an uncommitted page gets the page fault recorded as the
// paged model records it (pending #PF, CR2, "PF Exception" line): reads give
// zeros for the missing pages, and a write, fill or move whose range is not
// all committed changes nothing.

void i386_t::flat_read(void* destination, uint32_t address, uint32_t length) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t a = address;
    bool faulted = false;
    for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = std::min(length - done, guest_page_size - (a & guest_page_mask));
        if (flat_committed[a >> 12]) {
            std::memcpy(out + done, flat_window + a, chunk);
        } else {
            std::memset(out + done, 0, chunk);
            if (!faulted) record_page_fault(a, false);
            faulted = true;
        }
        a += chunk;
        done += chunk;
    }
}

bool i386_t::flat_range_writable(uint32_t address, uint32_t length) {
    uint32_t missing;
    if (!flat_find_uncommitted(address, length, missing)) return true;
    record_page_fault(missing, true);
    return false;
}

void i386_t::flat_write(uint32_t address, const void* source, uint32_t length) {
    if (!flat_range_writable(address, length)) return;
    const uint32_t first = uint32_t(std::min<uint64_t>(length, flat_window_size - address));
    std::memcpy(flat_window + address, source, first);
    std::memcpy(flat_window, static_cast<const uint8_t*>(source) + first, length - first);
}

// --- Access-violation filter ----------------------------------------------------------------

bool i386_t::handle_access_violation(uintptr_t fault_address, bool is_write, uintptr_t program_counter,
                                     const uint64_t* registers) {
    (void)registers;
    i386_t* owner = nullptr;
    uintptr_t window = 0;
    {
        std::lock_guard lock(flat_registry_mutex);
        for (const flat_registry_entry_t& entry : flat_registry) {
            const uintptr_t w = reinterpret_cast<uintptr_t>(entry.window_base);
            if (fault_address >= w && fault_address - w < flat_window_size) {
                owner = entry.cpu;
                window = w;
                break;
            }
        }
    }
    if (!owner || !owner->in_execute) {
        std::fprintf(stderr, "Unhandled access violation at PC=%p, address=%p (%s)\n",
                     reinterpret_cast<void*>(program_counter), reinterpret_cast<void*>(fault_address),
                     is_write ? "write" : "read");
        return false;
    }
    const uint32_t linear = uint32_t(fault_address - window);
    std::fprintf(stderr, "Access violation in linear memory at %08X\n", linear);
    // Every path of the core tests the committed map first, so no fault comes
    // from the interpreter; the fault is recorded as a service's would be.
    owner->record_page_fault(linear, is_write);
    return true;
}

} // namespace i386
