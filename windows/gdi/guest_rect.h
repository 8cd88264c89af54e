// A guest RECT (left, top, right, bottom as 32-bit words) read from and
// written to guest memory, for the USER and GDI calls that take one.
#pragma once

#include <cstdint>

#include "i386/i386.h"
#include "windows/gdi/gdi_types.h"

namespace windows {

inline rect_t read_guest_rect(i386::i386_t& cpu, uint32_t address) {
    return {int32_t(cpu.read_linear32(address)), int32_t(cpu.read_linear32(address + 4)),
            int32_t(cpu.read_linear32(address + 8)), int32_t(cpu.read_linear32(address + 12))};
}

inline void write_guest_rect(i386::i386_t& cpu, uint32_t address, const rect_t& r) {
    cpu.write_linear32(address, uint32_t(r.left));
    cpu.write_linear32(address + 4, uint32_t(r.top));
    cpu.write_linear32(address + 8, uint32_t(r.right));
    cpu.write_linear32(address + 12, uint32_t(r.bottom));
}

} // namespace windows
