// Keeping the storage of a paged CPU object for the next one: a machine built
// again and again (one per fuzzer input) would otherwise clear and refill the
// object's 16 MB page map and TLB every time.
#pragma once

#include <cstdint>

namespace i386 {

class i386_t;
class i386_interface_t;

// Destroys a paged object and hands back its storage with the page map and
// the TLB at their starting values (the TLB's filled entries are in its fill
// ring; the page map is compared in host-page chunks and only chunks that
// differ are rewritten). A flat object is destroyed whole; null then.
void* release_storage(i386_t* cpu);

// Constructs a paged object in storage that release_storage handed back. It
// starts as an object constructed in fresh memory would; only the refilling
// of the two tables is left out. A throw releases the storage.
i386_t* construct_in_storage(void* storage, i386_interface_t* machine, uint32_t ram_size);

} // namespace i386
