/*
 * Reads a guest-memory template one byte at a time, keeping the host pointer of the last page
 * touched.
 */
#include "windows/user/template_source.h"

#include "i386/i386.h"

namespace windows {

bool guest_template_t::read8(uint32_t offset, uint8_t& out) {
    // Past size or past the 4 GiB top answers false.
    if (offset >= size || uint64_t(base) + offset > 0xFFFFFFFFu) return false;
    const uint32_t address = base + offset;
    if ((address & ~0xFFFu) != page || !host) {
        page = address & ~0xFFFu;
        host = cpu.linear_to_host(page);
        if (!host) return false;
    }
    out = host[address & 0xFFF];
    return true;
}

} // namespace windows
