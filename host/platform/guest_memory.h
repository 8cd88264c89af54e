// The flat memory model's host reservation on Linux: the whole window is one
// inaccessible mapping of host address space, and guest pages become usable
// when the CPU commits them.
#pragma once

#include <cstdint>

#include "i386/i386.h"
#include "i386/storage.h"

namespace host {

// One reservation: mmap with PROT_NONE and MAP_NORESERVE (address space only,
// no memory and no swap charged); commit makes a range readable and writable
// with mprotect; decommit gives the pages back (MADV_DONTNEED, so they read as
// zero when committed again) and makes them inaccessible; recycle does the
// same for a reservation that serves another CPU object next, keeping the
// host pages; the destructor unmaps everything.
class i386_memory_interface_linux_t final : public i386::i386_memory_interface_t, public i386::recyclable_memory_t {
public:
    // Null when the host refuses the reservation.
    static i386_memory_interface_linux_t* reserve(uint64_t size);
    ~i386_memory_interface_linux_t() override;
    i386_memory_interface_linux_t(const i386_memory_interface_linux_t&) = delete;
    i386_memory_interface_linux_t& operator=(const i386_memory_interface_linux_t&) = delete;

    uint32_t page_size() override { return 4096; }
    // Ranges must be page-aligned and lie inside the reservation; anything
    // else is refused (null / false) without touching the mapping.
    uint8_t* commit(uint64_t offset, uint64_t size, bool read_only) override;
    bool decommit(uint64_t offset, uint64_t size) override;
    // Clears the pages of the range that hold anything but zeros in place
    // (pages the host never made resident are left alone), then makes the
    // range inaccessible. The pages stay mapped: clearing a few written pages
    // costs less than giving them back and faulting them in again.
    bool recycle(uint64_t offset, uint64_t size) override;

    uint8_t* base() const { return base_; }
    uint64_t size() const { return size_; }

private:
    i386_memory_interface_linux_t(uint8_t* base, uint64_t size) : base_(base), size_(size) {}
    bool valid_range(uint64_t offset, uint64_t size) const;

    uint8_t* base_;
    uint64_t size_;
};

// What the machine's create_memory_interface forwards to: a reservation of
// `size` bytes, or null when the host refuses it (the machine then falls back
// to the paged model).
i386::i386_memory_interface_t* reserve_guest_memory(uint64_t size);

} // namespace host
