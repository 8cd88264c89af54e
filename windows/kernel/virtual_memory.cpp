// The process's view of its own address space: VirtualAlloc, VirtualFree,
// VirtualProtect and VirtualQuery, the pointer checks, GlobalMemoryStatus and
// Read/WriteProcessMemory.
//
// Pages are not protected: every allocated range is readable and writable
// from the moment it exists, and there is no reserved-but-uncommitted state.
// A reservation is backed at once, which costs nothing because the CPU's
// linear memory hands out pages that read as zero until written.
#include <algorithm>
#include <cstring>
#include <vector>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

constexpr uint32_t page_mask = 0xFFF;
// The host buffer of ReadProcessMemory and WriteProcessMemory.
constexpr uint32_t copy_chunk_bytes = 0x10000;

// Whether [address, address + size) reaches into a range that is allocated:
// the first range at or after the address starts before the end, or the one
// before it runs past the address.
bool overlaps_allocation(const va_allocator_t& space, uint32_t address, uint64_t size) {
    if (space.allocated.empty()) return false;
    const uint64_t end = uint64_t(address) + size;
    auto it = space.allocated.lower_bound(address >> space.shift);
    if (it != space.allocated.end() && (uint64_t(it->first) << space.shift) < end) return true;
    if (it != space.allocated.begin()) {
        --it;
        if ((uint64_t(it->second) << space.shift) > address) return true;
    }
    return false;
}

bool holds(const va_allocator_t& space, uint32_t address, uint32_t length) {
    return space.find_region(address, length).end != 0;
}

// Whether all of [address, address + length) lies in one range that
// VirtualAlloc made.
bool holds_guest_range(const windows_process_t& process, uint32_t address, uint32_t length) {
    const va_allocator_t::range_t region = process.address_space.find_region(address, length);
    return region.end != 0 && process.guest_ranges.contains(region.start);
}

} // namespace

uint32_t VirtualAlloc(windows_process_t& process, uint32_t address, uint32_t size, uint32_t type, uint32_t) {
    if (type & ~(mem_commit | mem_reserve)) {
        if (process.system) process.system->fatal_error("Unhandled VirtualAlloc type %Xh\n", type);
        return 0;
    }
    const uint32_t start = address & ~page_mask;
    const uint64_t length = (uint64_t(size) + page_mask) & ~uint64_t(page_mask);
    // An empty range is no allocation, and the allocator refuses one.
    if (length == 0) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    const bool allocate = (type & mem_reserve) || (type == mem_commit && start == 0);
    if (!allocate) {
        // A commit of pages that already exist: they keep their contents.
        // Ranges the guest did not allocate are not its to commit, as a
        // mapped image or section is not on Windows.
        if (length <= UINT32_MAX && holds_guest_range(process, start, uint32_t(length))) return start;
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    if (start != 0 && overlaps_allocation(process.address_space, start, length)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    // Past the process's commit limit Windows NT answers as when its paging
    // file can grow no further.
    if (!process.address_space.within_limit((length + process.address_space.granule() - 1) >>
                                            process.address_space.shift)) {
        process.set_last_error(error_commitment_limit);
        return 0;
    }
    const virtual_range_t range = length <= UINT32_MAX ? process.alloc_virtual(uint32_t(length), start)
                                                       : virtual_range_t{0, 0, nullptr};
    if (!range.host) {
        process.set_last_error(error_not_enough_memory);
        return 0;
    }
    process.guest_ranges.insert(range.start);
    return range.start;
}

uint32_t VirtualFree(windows_process_t& process, uint32_t address, uint32_t size, uint32_t type) {
    if (type & ~(mem_decommit | mem_release)) {
        if (process.system) process.system->fatal_error("Unhandled VirtualFree type %Xh\n", type);
        return 0;
    }
    const uint32_t start = address & ~page_mask;
    const uint64_t length = (uint64_t(size) + page_mask) & ~uint64_t(page_mask);
    auto it = process.address_space.allocated.end();
    if ((start & (process.address_space.granule() - 1)) == 0)
        it = process.address_space.allocated.find(start >> process.address_space.shift);
    // Only a range VirtualAlloc made goes: the others are held by host code,
    // which would go on using them and give them back a second time.
    if (it == process.address_space.allocated.end() || it->second == it->first ||
        !process.guest_ranges.contains(start)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    if (type & mem_release) {
        process.free_virtual(start);
        return 1;
    }
    if (type & mem_decommit) {
        // The pages read as zero afterwards, but stay allocated; what lies
        // beyond the range's end belongs to someone else and is left alone.
        const uint64_t end = uint64_t(it->second) << process.address_space.shift;
        const uint64_t fill = std::min<uint64_t>(length, end - start);
        if (fill) process.cpu->fill_linear(start, 0, uint32_t(fill));
    }
    return 1;
}

uint32_t VirtualProtect(windows_process_t& process, uint32_t address, uint32_t size, uint32_t,
                        uint32_t old_protect) {
    if (!holds(process.address_space, address, size)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    if (old_protect) process.cpu->write_linear32(old_protect, page_readwrite);
    return 1;
}

uint32_t VirtualQuery(windows_process_t& process, uint32_t address, uint32_t buffer, uint32_t length) {
    const uint32_t base = address & ~page_mask;
    uint32_t info[7] = {base, 0, 0, 0, 0, 0, 0};
    const va_allocator_t::range_t region = process.address_space.find_region(base, 0);
    if (region.end != 0) {
        info[1] = region.start;
        info[3] = region.end - base;
        info[4] = mem_commit;
        info[6] = mem_private;
    } else {
        // A free stretch is reported whole, up to the next allocated range
        // (or the end of the process's half, or of the 32-bit space above
        // it), so that a program walking the address space with VirtualQuery
        // steps over it in one call.
        uint64_t end = base < process_space_end ? process_space_end : uint64_t(1) << 32;
        auto next = process.address_space.allocated.upper_bound(base >> process.address_space.shift);
        if (next != process.address_space.allocated.end())
            end = std::min<uint64_t>(end, uint64_t(next->first) << process.address_space.shift);
        info[3] = uint32_t(std::max<uint64_t>(end - base, page_mask + 1));
        info[4] = mem_free;
        if (process.memory_log && process.memory_log->level >= 2) {
            qel::string_t text;
            text.appendf("VirtualQuery on a free region %08Xh (%Xh bytes)\n", base, info[3]);
            process.memory_log->output(text.c_str());
        }
    }
    const uint32_t written = std::min<uint32_t>(length, sizeof info);
    if (written) process.cpu->write_linear(buffer, info, written);
    return written;
}

uint32_t GlobalMemoryStatus(windows_process_t& process, uint32_t buffer) {
    const uint32_t status[8] = {32, 50, 0x4000000, 0x2000000, 0x8000000, 0x4000000, 0x80000000, 0x40000000};
    process.cpu->write_linear(buffer, status, sizeof status);
    return 0;
}

uint32_t copy_process_memory(windows_process_t& process, uint32_t process_handle, uint32_t remote,
                             uint32_t local, uint32_t size, uint32_t count_pointer, bool write) {
    // The handle is only checked: the copy always works on this process_handle's own
    // memory, whichever process_handle it names.
    live_handle_t<process_t> reference;
    if (process_handle != current_process_handle) {
        reference = live_handle_t<process_t>(process.handles, process_handle);
        if (!reference) {
            process.set_last_error(error_invalid_parameter);
            return 0;
        }
    }
    uint32_t copied = 0;
    // The bytes pass through a buffer of a fixed size, however large the
    // range the guest names.
    std::vector<uint8_t> bytes(std::min(size, copy_chunk_bytes));
    while (copied < size) {
        const uint32_t at = remote + copied;
        const va_allocator_t::range_t region = process.address_space.find_region(at, 0);
        if (region.end == 0) break;
        // A page served by device handlers rather than memory ends the copy.
        if (!process.cpu->linear_to_host(at)) break;
        const uint32_t chunk = std::min({region.end - at, size - copied, copy_chunk_bytes});
        if (write) {
            process.cpu->read_linear(bytes.data(), local + copied, chunk);
            process.cpu->write_linear(at, bytes.data(), chunk);
        } else {
            process.cpu->read_linear(bytes.data(), at, chunk);
            process.cpu->write_linear(local + copied, bytes.data(), chunk);
        }
        copied += chunk;
    }
    if (count_pointer) process.cpu->write_linear32(count_pointer, copied);
    if (copied < size) {
        process.set_last_error(error_invalid_access);
        return 0;
    }
    return 1;
}

// --- Implementations of export rows ---------------------------------------------------------

uint32_t IsBadCodePtr(windows_process_t& process, uint32_t address) {
    return holds(process.address_space, address, 1) ? 0 : 1;
}

// IsBadReadPtr and IsBadWritePtr: every allocated byte is both.
uint32_t IsBadReadPtr(windows_process_t& process, uint32_t address, uint32_t size) {
    return holds(process.address_space, address, size) ? 0 : 1;
}

uint32_t ReadProcessMemory(windows_process_t& process, uint32_t target, uint32_t remote, uint32_t local,
                           uint32_t size, uint32_t count) {
    return copy_process_memory(process, target, remote, local, size, count, false);
}

uint32_t WriteProcessMemory(windows_process_t& process, uint32_t target, uint32_t remote, uint32_t local,
                            uint32_t size, uint32_t count) {
    return copy_process_memory(process, target, remote, local, size, count, true);
}

} // namespace windows
