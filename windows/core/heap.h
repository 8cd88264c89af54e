// Guest heaps (HeapCreate and the process heap): a range allocator with an
// 8-byte granule over guest blocks of the owning process. Every allocation
// carries guard words before and after the caller's bytes:
//
//   A + 0           DFDFDFDFh
//   A + 4           FDFDFDFDh
//   A + 8           the caller's bytes (and up to 7 spare bytes)
//   A + length - 8  CFCFCFCFh
//   A + length - 4  FCFCFCFCh
//
// The caller gets A + 8; the usable size is length - 16.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "qel/string.h"
#include "windows/core/address_space.h"
#include "windows/core/handles.h"

namespace windows {

class heap_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::heap;
    static constexpr uint8_t category_id = handle_category::other;

    static constexpr uint32_t granule_shift = 3;
    static constexpr uint32_t guard_bytes = 16;
    static constexpr uint32_t head_guard0 = 0xDFDFDFDF;
    static constexpr uint32_t head_guard1 = 0xFDFDFDFD;
    static constexpr uint32_t tail_guard0 = 0xCFCFCFCF;
    static constexpr uint32_t tail_guard1 = 0xFCFCFCFC;

    // A growable heap over all of `block`, which it takes over.
    heap_t(handle_table_t* table, guest_block_t block);
    ~heap_t() override;

    // "%Xh[Heap]".
    void describe(qel::string_t& out, uint32_t value) const override;

    // Guest address of size fresh bytes, or 0. A full heap grows by a block of
    // the first block's size, or of the request and its guards when larger.
    uint32_t alloc(uint32_t size);
    // The same, for host code: the allocation is held (see `held`).
    uint32_t alloc_held(uint32_t size) {
        const uint32_t address = alloc(size);
        if (address) held.insert(address);
        return address;
    }
    // Resizes the allocation at address (0: a new one): in place when the
    // granules after it are free, else (when may_move) by moving the contents.
    // Size 0 frees it and gives 0. old_usable receives the usable size the
    // contents had (0 for a new allocation).
    uint32_t realloc(uint32_t address, uint32_t size, bool may_move, uint32_t* old_usable = nullptr);
    // Gives back the allocation whose caller's bytes start at address (held
    // or not).
    bool free(uint32_t address);
    // The usable size of the allocation at address; false when address is not
    // the start of one.
    bool usable_size(uint32_t address, uint32_t& size) const;
    // Host address of a guest byte of the heap through its blocks, or null.
    uint8_t* host_address(uint32_t address) const { return space.host_address(address); }
    // Whether the guard words of one allocation / of every allocation are intact.
    bool validate_block(uint32_t address) const;
    bool validate_all() const;

    // Copies between the host and the heap's guest bytes, block by block (an
    // allocation grown in place may reach into the next block, which need not
    // follow in host memory). Bytes outside every block are skipped (and read as 0).
    void write(uint32_t address, const void* source, uint32_t length);
    void read(void* destination, uint32_t address, uint32_t length) const;
    void fill(uint32_t address, uint8_t value, uint32_t length);

    uint8_t growable = 1;
    // Allocations (caller's addresses) that host code made and gives back
    // itself: the guest's HeapFree and HeapReAlloc refuse them, or host code
    // would go on using memory the guest may have been given since.
    std::set<uint32_t> held;
    va_allocator_t space{granule_shift};
    std::vector<guest_block_t> blocks;

private:
    uint32_t read32(uint32_t address) const;
    void write32(uint32_t address, uint32_t value);
    // Guard words around the allocation of granules [start, end).
    void write_guards(uint32_t start, uint32_t end);
    bool guards_intact(uint32_t start, uint32_t end) const;
    bool grow(uint32_t size);
    template <typename Visit>
    void walk(uint32_t address, uint32_t length, Visit&& visit) const;
};

} // namespace windows
