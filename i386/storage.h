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

// Destroys a paged object and hands back its storage with the page map and
// the TLB at their starting values (the TLB's filled entries are in its fill
// ring; the page map is compared in host-page chunks and only chunks that
// differ are rewritten). A flat object's storage is handed back with its
// committed map and access ends cleared (only the host pages of them that
// were in use are rewritten); a flat object never reads the page map or the
// TLB, so only construct_flat_in_storage may take it. Its reservation (the
// guest memory) goes with the object.
void* release_storage(i386_t* cpu);

// Constructs a paged object in storage that release_storage handed back. It
// starts as an object constructed in fresh memory would; only the refilling
// of the two tables is left out. A throw releases the storage.
i386_t* construct_in_storage(void* storage, i386_interface_t* machine, uint32_t ram_size);

// Constructs a flat object over `window` (which it owns from here on, as
// i386_t::create's object does) in storage that release_storage handed back
// for a flat object. It starts as an object constructed in fresh memory
// would. A throw releases the storage.
i386_t* construct_flat_in_storage(void* storage, i386_interface_t* machine, i386_memory_interface_t* window);

} // namespace i386
