// Memory operands of the forms that name an address rather than an ALU
// operand: descriptor-table images (6 bytes), the bounds pair of BOUND, the
// 64-bit operands of CMPXCHG8B and MMX. Written once for all six sets: the
// segmented sets add the segment base and go through the TLB (a page-crossing
// or device access through the page's record), the flat sets use the offset
// as the linear address. An access wider than 4 bytes is made of 32-bit
// accesses, low dword first, as the processor's bus cycles are.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/stack.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// Linear address of a ModRM memory operand of set S.
template <class S>
inline uint32_t operand_address(const cpu_state_t* cpu, uint64_t word, uint64_t loc) {
    if constexpr (S::flat)
        return loc_offset(loc);
    else
        return operand_linear(cpu, word, loc);
}

// Host address of a memory operand of Bytes bytes that lies in host memory
// (a RAM page of the segmented sets, a committed page of the flat window)
// within one page; null otherwise.
template <class S, unsigned Bytes>
inline uint8_t* host_operand(cpu_state_t* cpu, uint32_t linear) {
    if constexpr (S::flat) {
        return flat_in_place<Bytes>(cpu, linear) ? cpu->flat_window + linear : nullptr;
    } else {
        const uint64_t entry = cpu->tlb[linear >> 12];
        return tlb_host_hit(entry, linear, Bytes) ? tlb_host_address(entry, linear) : nullptr;
    }
}

// 8 bytes: two 32-bit reads, low dword first; nothing is returned unless both
// succeeded.
template <class S>
inline bool load_linear64(cpu_state_t* cpu, uint32_t linear, uint64_t& value) {
    uint32_t low, high;
    if (!linear_load<S, 4>(cpu, linear, low)) return false;
    if (!linear_load<S, 4>(cpu, linear + 4, high)) return false;
    value = uint64_t(low) | (uint64_t(high) << 32);
    return true;
}

// 8 bytes: two 32-bit writes, low dword first. In the flat sets both pages
// are tested before the first byte is written, so a fault stores nothing; in
// the segmented sets a fault of the second write leaves the low dword
// written, as a device sees two bus cycles.
template <class S>
inline bool store_linear64(cpu_state_t* cpu, uint32_t linear, uint64_t value) {
    if constexpr (S::flat) {
        if (!flat_writable<4>(cpu, linear) || !flat_writable<4>(cpu, linear + 4)) return false;
    }
    if (!linear_store<S, 4>(cpu, linear, uint32_t(value))) return false;
    return linear_store<S, 4>(cpu, linear + 4, uint32_t(value >> 32));
}

// The CPL the privilege rules test: 3 in virtual-8086 mode.
inline unsigned privilege_level(const cpu_state_t* cpu) {
    return (cpu->eflags & eflags_vm) ? 3u : cpu->cpl;
}

inline bool protected_mode(const cpu_state_t* cpu) {
    return (cpu->cr[0] & cr0_pe) != 0;
}

inline void set_zf(cpu_state_t* cpu, bool value) {
    set_flags_status(cpu, value ? (flags_status(cpu) | flag_zf) : (flags_status(cpu) & ~flag_zf));
}

} // namespace i386::interp
