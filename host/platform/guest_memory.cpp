// The flat model's host reservation on Linux.
#include "host/platform/guest_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace host {

i386_memory_interface_linux_t* i386_memory_interface_linux_t::reserve(uint64_t size) {
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    return new i386_memory_interface_linux_t(static_cast<uint8_t*>(p), size);
}

i386_memory_interface_linux_t::~i386_memory_interface_linux_t() {
    munmap(base_, size_);
}

bool i386_memory_interface_linux_t::valid_range(uint64_t offset, uint64_t size) const {
    constexpr uint64_t mask = 4096 - 1;
    return size != 0 && (offset & mask) == 0 && (size & mask) == 0 && offset <= size_ &&
           size <= size_ - offset;
}

uint8_t* i386_memory_interface_linux_t::commit(uint64_t offset, uint64_t size, bool read_only) {
    if (!valid_range(offset, size)) return nullptr;
    // A private anonymous page reads as zero until first written, and keeps its
    // contents across a change of protection.
    if (mprotect(base_ + offset, size, read_only ? PROT_READ : PROT_READ | PROT_WRITE) != 0) return nullptr;
    return base_ + offset;
}

bool i386_memory_interface_linux_t::decommit(uint64_t offset, uint64_t size) {
    if (!valid_range(offset, size)) return false;
    // Drop the contents first (the next commit reads zeros), then the access.
    const bool dropped = madvise(base_ + offset, size, MADV_DONTNEED) == 0;
    return mprotect(base_ + offset, size, PROT_NONE) == 0 && dropped;
}

bool i386_memory_interface_linux_t::recycle(uint64_t offset, uint64_t size) {
    if (!valid_range(offset, size)) return false;
    constexpr size_t page = 4096;
    // Which pages are resident, a window of them at a time: a page that is
    // not has never been touched (or was given back) and reads as zero.
    constexpr size_t window_pages = 1024;
    unsigned char resident[window_pages];
    static const uint8_t zeros[page] = {};
    for (uint64_t done = 0; done < size;) {
        const size_t pages = size_t(std::min<uint64_t>((size - done) / page, window_pages));
        uint8_t* const start = base_ + offset + done;
        if (mincore(start, pages * page, resident) != 0) return decommit(offset, size);
        for (size_t i = 0; i < pages; ++i) {
            if (!(resident[i] & 1)) continue;
            uint8_t* const p = start + i * page;
            // A page only read is compared and left as it is.
            if (std::memcmp(p, zeros, page) != 0) std::memset(p, 0, page);
        }
        done += uint64_t(pages) * page;
    }
    return mprotect(base_ + offset, size, PROT_NONE) == 0;
}

i386::i386_memory_interface_t* reserve_guest_memory(uint64_t size) {
    return i386_memory_interface_linux_t::reserve(size);
}

} // namespace host
