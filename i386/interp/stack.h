// The guest stack as every handler family reaches it: one slot address and
// one pointer update for all six sets.
//
// Segmented sets: the slot is SS base + the stack pointer, the pointer being
// ESP on a 32-bit stack and SP on a 16-bit one (stack_mask); a 16-bit pointer
// wraps within 64 KB and leaves the upper half of ESP alone. Flat sets: the
// slot is ESP itself (no SS base, the whole 32-bit ESP moves in both operand
// sizes). A slot in the stack window (the page of the last stack access) is
// reached directly; any other goes through the TLB or the flat window's
// committed map like any memory operand.
//
// The pointer moves only after the access succeeded, so a push or pop that
// faults leaves ESP as it was and the instruction can start again. No limit
// or alignment is tested.
#pragma once

#include <bit>

#include "i386/interp/flat.h"

namespace i386::interp {

// The stack pointer `delta` bytes from the current one, as an offset.
template <class S>
inline uint32_t stack_offset(const cpu_state_t* cpu, int32_t delta) {
    const uint32_t esp = cpu->regs[4];
    if constexpr (S::flat)
        return esp + static_cast<uint32_t>(delta);
    else
        return (esp + static_cast<uint32_t>(delta)) & cpu->stack_mask;
}

// Linear address of the stack slot `delta` bytes from the stack pointer.
template <class S>
inline uint32_t stack_linear(const cpu_state_t* cpu, int32_t delta) {
    if constexpr (S::flat)
        return stack_offset<S>(cpu, delta);
    else
        return cpu->segs[seg_ss].base + stack_offset<S>(cpu, delta);
}

// Moves the stack pointer by `delta` (only SP on a 16-bit stack).
template <class S>
inline void stack_move(cpu_state_t* cpu, int32_t delta) {
    if constexpr (S::flat) {
        cpu->regs[4] += static_cast<uint32_t>(delta);
    } else {
        const uint32_t mask = cpu->stack_mask;
        cpu->regs[4] = (cpu->regs[4] & ~mask) | ((cpu->regs[4] + static_cast<uint32_t>(delta)) & mask);
    }
}

// The stack window (cpu_state.h): true when the Bytes-byte slot at `linear`
// lies in it, `inside` bytes from the start of its host page (a test, not a
// null host address: that would cost a second test). After an access
// through the TLB the slot's page becomes the window when its entry names
// host memory (an unfilled entry has the handler bit too).
template <unsigned Bytes>
inline bool stack_window_hit(const cpu_state_t* cpu, uint32_t linear, uint64_t& inside) {
    inside = uint64_t(linear) + cpu->stack_window_origin;
    return inside <= guest_page_size - Bytes;
}
template <class S>
inline void stack_window_enter(cpu_state_t* cpu, uint32_t linear) {
    const uint32_t page = linear & ~guest_page_mask;
    if constexpr (S::flat) {
        if (!cpu->flat_committed[linear >> 12]) return;
        cpu->stack_window_host = cpu->flat_window + page;
    } else {
        const uint64_t entry = cpu->tlb[linear >> 12];
        if (entry & page_entry_handler) return;
        cpu->stack_window_host = tlb_host_address(entry, page);
    }
    cpu->stack_window_origin = uint64_t(0) - page;
}

// The slot access: through the window, else through the TLB (which reaches
// devices and raises faults) or the flat window's committed map (which
// raises faults), the page then becoming the window.
template <class S, unsigned Bytes>
inline bool stack_slot_store(cpu_state_t* cpu, uint32_t linear, uint32_t value) {
    uint64_t inside;
    if (stack_window_hit<Bytes>(cpu, linear, inside)) [[likely]] {
        store_le<Bytes>(cpu->stack_window_host + inside, value);
        return true;
    }
    if (!linear_store<S, Bytes>(cpu, linear, value)) [[unlikely]]
        return false;
    stack_window_enter<S>(cpu, linear);
    return true;
}
template <class S, unsigned Bytes>
inline bool stack_slot_load(cpu_state_t* cpu, uint32_t linear, uint32_t& value) {
    uint64_t inside;
    if (stack_window_hit<Bytes>(cpu, linear, inside)) [[likely]] {
        value = load_le<Bytes>(cpu->stack_window_host + inside);
        return true;
    }
    if (!linear_load<S, Bytes>(cpu, linear, value)) [[unlikely]]
        return false;
    stack_window_enter<S>(cpu, linear);
    return true;
}

// Stores the low Bytes bytes of value below the stack pointer, then lowers
// it. False with the exception pending; ESP unchanged then.
template <class S, unsigned Bytes>
inline bool stack_push(cpu_state_t* cpu, uint32_t value) {
    if (!stack_slot_store<S, Bytes>(cpu, stack_linear<S>(cpu, -int32_t(Bytes)), value)) [[unlikely]]
        return false;
    stack_move<S>(cpu, -int32_t(Bytes));
    return true;
}

// Pops from the stack pointer `pointer` in place of the current one (LEAVE
// pops from EBP): reads the slot there (zero-extended), then the stack
// pointer becomes `pointer` raised past the slot (only SP on a 16-bit
// stack). False with the exception pending; ESP unchanged then.
template <class S, unsigned Bytes>
inline bool stack_pop_from(cpu_state_t* cpu, uint32_t pointer, uint32_t& value) {
    if constexpr (S::flat) {
        if (!stack_slot_load<S, Bytes>(cpu, pointer, value)) [[unlikely]]
            return false;
        cpu->regs[4] = pointer + Bytes;
    } else {
        const uint32_t mask = cpu->stack_mask;
        const uint32_t offset = pointer & mask;
        if (!stack_slot_load<S, Bytes>(cpu, cpu->segs[seg_ss].base + offset, value)) [[unlikely]]
            return false;
        cpu->regs[4] = (cpu->regs[4] & ~mask) | ((offset + Bytes) & mask);
    }
    return true;
}

// Reads the slot at the stack pointer (zero-extended), then raises it. False
// with the exception pending; ESP unchanged then.
template <class S, unsigned Bytes>
inline bool stack_pop(cpu_state_t* cpu, uint32_t& value) {
    return stack_pop_from<S, Bytes>(cpu, cpu->regs[4], value);
}

// The quick forms of the commonest stack instructions in the segmented sets:
// the access is made only when the slot lies in the stack window. Otherwise
// they change nothing and return false, and the handler hands the
// instruction to its general form, which reaches the slot through the TLB
// (devices, faults, a slot across a page end) and moves the window. Kept
// free of calls so that the handlers' quick paths need no host stack frame.
// The stack's size is tested first so that each size moves its pointer by
// one plain add: SP alone as a 16-bit value (it wraps within 64 KB, the upper
// half of ESP stays), or ESP.

// SP alone, by a 16-bit store: clang builds set_reg's merge as a mask and an
// or when the value was computed from ESP. It is read back by a 16-bit load
// (stack_pointer16) too: a 32-bit load of ESP right after a 16-bit store to
// it cannot take its value from the store buffer and waits for the store to
// complete, which made every push and pop of a 16-bit stack four times as
// slow as it should be.
inline void set_stack_pointer16(cpu_state_t* cpu, uint32_t sp) {
    static_assert(std::endian::native == std::endian::little);
    const uint16_t low = static_cast<uint16_t>(sp);
    std::memcpy(reinterpret_cast<uint8_t*>(&cpu->regs[4]), &low, 2);
}
inline uint32_t stack_pointer16(const cpu_state_t* cpu) {
    return load_le<2>(reinterpret_cast<const uint8_t*>(&cpu->regs[4]));
}

template <class S, unsigned Bytes>
inline bool stack_push_quick(cpu_state_t* cpu, uint32_t value) {
    uint64_t inside;
    if constexpr (S::flat) {
        const uint32_t esp = cpu->regs[4] - Bytes;
        if (!stack_window_hit<Bytes>(cpu, esp, inside)) [[unlikely]]
            return false;
        store_le<Bytes>(cpu->stack_window_host + inside, value);
        cpu->regs[4] = esp;
    } else if (cpu->stack_mask == 0xFFFF) {
        const uint32_t sp = (stack_pointer16(cpu) - Bytes) & 0xFFFF;
        if (!stack_window_hit<Bytes>(cpu, cpu->segs[seg_ss].base + sp, inside)) [[unlikely]]
            return false;
        store_le<Bytes>(cpu->stack_window_host + inside, value);
        set_stack_pointer16(cpu, sp);
    } else {
        const uint32_t esp = cpu->regs[4] - Bytes;
        if (!stack_window_hit<Bytes>(cpu, cpu->segs[seg_ss].base + esp, inside)) [[unlikely]]
            return false;
        store_le<Bytes>(cpu->stack_window_host + inside, value);
        cpu->regs[4] = esp;
    }
    return true;
}
template <class S, unsigned Bytes>
inline bool stack_pop_quick(cpu_state_t* cpu, uint32_t& value) {
    uint64_t inside;
    if constexpr (S::flat) {
        const uint32_t esp = cpu->regs[4];
        if (!stack_window_hit<Bytes>(cpu, esp, inside)) [[unlikely]]
            return false;
        value = load_le<Bytes>(cpu->stack_window_host + inside);
        cpu->regs[4] = esp + Bytes;
    } else if (cpu->stack_mask == 0xFFFF) {
        const uint32_t sp = stack_pointer16(cpu);
        if (!stack_window_hit<Bytes>(cpu, cpu->segs[seg_ss].base + sp, inside)) [[unlikely]]
            return false;
        value = load_le<Bytes>(cpu->stack_window_host + inside);
        set_stack_pointer16(cpu, sp + Bytes);
    } else {
        const uint32_t esp = cpu->regs[4];
        if (!stack_window_hit<Bytes>(cpu, cpu->segs[seg_ss].base + esp, inside)) [[unlikely]]
            return false;
        value = load_le<Bytes>(cpu->stack_window_host + inside);
        cpu->regs[4] = esp + Bytes;
    }
    return true;
}

} // namespace i386::interp
