// Keeping the storage of a CPU object for the next one: a machine built again
// and again (one per fuzzer input) would otherwise clear and refill a paged
// object's 16 MB page map and TLB every time, and allocate and clear a flat
// object's page tables afresh for each process.
#pragma once

#include <cstdint>

namespace i386 {

class i386_t;
class i386_interface_t;
class i386_memory_interface_t;

// A reservation of the flat model that can serve another object after its
// first (a host's reservation class derives from both interfaces).
class recyclable_memory_t {
public:
    virtual ~recyclable_memory_t() = default;
    // Gives the range back as decommit does, for a reservation that goes on
    // to serve another object: afterwards the range is inaccessible and reads
    // as zero when committed again, but the host may keep its pages, so that
    // the next object's first touch of them costs no page fault.
    virtual bool recycle(uint64_t offset, uint64_t size) = 0;
};

// Destroys a paged object and hands back its storage with the page map and
// the TLB at their starting values (the TLB's filled entries are in its fill
// ring; the page map is compared in host-page chunks and only chunks that
// differ are rewritten). A flat object's storage is handed back with its
// committed map and access ends cleared (only the host pages of them that
// were in use are rewritten); a flat object never reads the page map or the
// TLB, so only construct_flat_in_storage may take it. Its reservation (the
// guest memory) goes with the object, unless `window` is given: the
// reservation, when it is a recyclable_memory_t, is then handed back there
// with every page it had committed
// recycled (inaccessible, reading as zero when committed again), ready for
// the next flat object, which spares mapping and faulting in 4 GB of host
// address space for every process. A paged object leaves `window` null.
void* release_storage(i386_t* cpu, i386_memory_interface_t** window = nullptr);

// Constructs a paged object in storage that release_storage handed back. It
// starts as an object constructed in fresh memory would; only the refilling
// of the two tables is left out, and the copying of the dispatch tables when
// the storage's last object left them as plain copies of the handler sets
// (no opcode trap ever filled them). A throw releases the storage.
i386_t* construct_in_storage(void* storage, i386_interface_t* machine, uint32_t ram_size);

// Constructs a flat object over `window` (which it owns from here on, as
// i386_t::create's object does) in storage that release_storage handed back
// for a flat object. It starts as an object constructed in fresh memory
// would; its dispatch tables are taken as the last object left them when
// they are plain copies of the flat sets. A throw releases the storage.
i386_t* construct_flat_in_storage(void* storage, i386_interface_t* machine, i386_memory_interface_t* window);

} // namespace i386
