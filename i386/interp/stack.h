// The guest stack as every handler family reaches it: one slot address and
// one pointer update for all six sets.
//
// Segmented sets: the slot is SS base + the stack pointer, the pointer being
// ESP on a 32-bit stack and SP on a 16-bit one (stack_mask); a 16-bit pointer
// wraps within 64 KB and leaves the upper half of ESP alone. The access goes
// through the TLB like any memory operand, except that the quick forms reach
// the page the stack was last used in through a window of its own (no TLB
// entry load, no device or page-end test). Flat sets: the slot is ESP itself
// (no SS base, the whole 32-bit ESP moves in both operand sizes).
//
// The pointer moves only after the access succeeded, so a push or pop that
// faults leaves ESP as it was and the instruction can start again. No limit
// or alignment is tested.
#pragma once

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

// Linear address of the stack slot at `offset`.
template <class S>
inline uint32_t stack_linear_at(const cpu_state_t* cpu, uint32_t offset) {
    if constexpr (S::flat)
        return offset;
    else
        return cpu->segs[seg_ss].base + offset;
}

// Linear address of the stack slot `delta` bytes from the stack pointer.
template <class S>
inline uint32_t stack_linear(const cpu_state_t* cpu, int32_t delta) {
    return stack_linear_at<S>(cpu, stack_offset<S>(cpu, delta));
}

// ESP `esp` with its stack pointer part (mask: stack_mask) set to `offset`.
inline uint32_t with_stack_offset(uint32_t esp, uint32_t mask, uint32_t offset) {
    return (esp & ~mask) | (offset & mask);
}

// Sets the stack pointer to `offset` (only SP on a 16-bit stack, wrapping
// within 64 KB).
template <class S>
inline void set_stack_offset(cpu_state_t* cpu, uint32_t offset) {
    if constexpr (S::flat)
        cpu->regs[4] = offset;
    else
        cpu->regs[4] = with_stack_offset(cpu->regs[4], cpu->stack_mask, offset);
}

// Moves the stack pointer by `delta` (only SP on a 16-bit stack).
template <class S>
inline void stack_move(cpu_state_t* cpu, int32_t delta) {
    set_stack_offset<S>(cpu, cpu->regs[4] + static_cast<uint32_t>(delta));
}

// The stack window (cpu_state.h) of the segmented sets: true when the
// Bytes-byte slot at `linear` lies in it, `inside` bytes from the start of its
// host page.
template <unsigned Bytes>
inline bool stack_window_hit(const cpu_state_t* cpu, uint32_t linear, uint64_t& inside) {
    inside = uint64_t(linear) + cpu->stack_window_origin;
    return inside <= guest_page_size - Bytes;
}

// After an access of the slot at `linear`, its page becomes the window when
// it lies in the data window (whose accesses leave the TLB entry unfilled) or
// its TLB entry names host memory (an unfilled entry has the handler bit too).
template <class S>
inline void stack_window_enter(cpu_state_t* cpu, uint32_t linear) {
    if constexpr (!S::flat) {
        const uint32_t page = linear & ~guest_page_mask;
        if (uint64_t(page) + guest_page_size <= cpu->data_window_end) {
            cpu->stack_window_origin = uint64_t(0) - page;
            cpu->stack_window_host = cpu->data_window_host + page;
            return;
        }
        const uint64_t entry = cpu->tlb[linear >> 12];
        if (entry & page_entry_handler) return;
        cpu->stack_window_origin = uint64_t(0) - page;
        cpu->stack_window_host = tlb_host_address(entry, page);
    }
}

// Stores the low Bytes bytes of value below the stack pointer, then lowers
// it. False with the exception pending; ESP unchanged then.
template <class S, unsigned Bytes>
inline bool stack_push(cpu_state_t* cpu, uint32_t value) {
    const uint32_t linear = stack_linear<S>(cpu, -int32_t(Bytes));
    if (!linear_store<S, Bytes>(cpu, linear, value)) [[unlikely]]
        return false;
    stack_window_enter<S>(cpu, linear);
    stack_move<S>(cpu, -int32_t(Bytes));
    return true;
}

// Pops from the stack pointer `pointer` in place of the current one (LEAVE
// pops from EBP): reads the slot there (zero-extended), then the stack
// pointer becomes `pointer` raised past the slot (only SP on a 16-bit
// stack). False with the exception pending; ESP unchanged then.
template <class S, unsigned Bytes>
inline bool stack_pop_from(cpu_state_t* cpu, uint32_t pointer, uint32_t& value) {
    const uint32_t offset = S::flat ? pointer : pointer & cpu->stack_mask;
    const uint32_t linear = stack_linear_at<S>(cpu, offset);
    if (!linear_load<S, Bytes>(cpu, linear, value)) [[unlikely]]
        return false;
    stack_window_enter<S>(cpu, linear);
    set_stack_offset<S>(cpu, offset + Bytes);
    return true;
}

// Reads the slot at the stack pointer (zero-extended), then raises it. False
// with the exception pending; ESP unchanged then.
template <class S, unsigned Bytes>
inline bool stack_pop(cpu_state_t* cpu, uint32_t& value) {
    return stack_pop_from<S, Bytes>(cpu, cpu->regs[4], value);
}

// The quick forms of the commonest stack instructions: the access is made
// only when the slot lies in the stack window, or in committed memory of the
// flat window. Otherwise they change nothing and return false, and the
// handler hands the instruction to its general form, which reaches the slot
// through the TLB (devices, faults, a slot across a page end) and moves the
// window. Kept free of calls so that the handlers' quick paths need no host
// stack frame.
template <class S, unsigned Bytes>
inline bool stack_push_quick(cpu_state_t* cpu, uint32_t value) {
    if constexpr (S::flat) {
        const uint32_t slot = cpu->regs[4] - Bytes;
        if (!flat_in_place<Bytes>(cpu, slot)) [[unlikely]]
            return false;
        store_le<Bytes>(cpu->flat_window + slot, value);
        cpu->regs[4] = slot;
        return true;
    }
    const uint32_t esp = cpu->regs[4], mask = cpu->stack_mask;
    const uint32_t offset = (esp - Bytes) & mask;
    uint64_t inside;
    if (!stack_window_hit<Bytes>(cpu, cpu->segs[seg_ss].base + offset, inside)) [[unlikely]]
        return false;
    // ESP and the mask as read before the store, which clang must assume may
    // have changed them.
    store_le<Bytes>(cpu->stack_window_host + inside, value);
    cpu->regs[4] = with_stack_offset(esp, mask, offset);
    return true;
}
template <class S, unsigned Bytes>
inline bool stack_pop_quick(cpu_state_t* cpu, uint32_t& value) {
    if constexpr (S::flat) {
        const uint32_t esp = cpu->regs[4];
        if (!flat_in_place<Bytes>(cpu, esp)) [[unlikely]]
            return false;
        value = load_le<Bytes>(cpu->flat_window + esp);
        cpu->regs[4] = esp + Bytes;
        return true;
    }
    const uint32_t esp = cpu->regs[4], mask = cpu->stack_mask;
    const uint32_t offset = esp & mask;
    uint64_t inside;
    if (!stack_window_hit<Bytes>(cpu, cpu->segs[seg_ss].base + offset, inside)) [[unlikely]]
        return false;
    value = load_le<Bytes>(cpu->stack_window_host + inside);
    cpu->regs[4] = with_stack_offset(esp, mask, offset + Bytes);
    return true;
}

} // namespace i386::interp
