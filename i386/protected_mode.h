// Internals shared by the protected-mode routines of the CPU object: the two
// memory models as policies, descriptor fields, type masks and the EFLAGS
// image.
//
// Every protected-mode operation is written once as a template over a model
// policy; the member functions named _paged, _flat and _flat_2 are its
// instantiations. A policy gives the guest-memory accesses of its model, where
// the stack lies (the flat model takes every segment base as 0) and which named
// copies of the other operations that model calls.
#pragma once

#include <cstdint>

#include "i386/i386.h"

namespace i386::pm {

// --- Descriptor fields -----------------------------------------------------------

inline constexpr uint32_t desc_accessed = 1u << 8; // segments; busy for a TSS
inline constexpr uint32_t desc_busy = 1u << 9;
inline constexpr uint32_t desc_present = 1u << 15;
inline constexpr uint32_t desc_big = 1u << 22; // D/B
inline constexpr uint32_t cr0_ts = 1u << 3;
inline constexpr uint32_t cr4_vme = 1u << 0;

// The 5-bit type value: S and the four type bits.
inline uint32_t type_value(uint32_t high) {
    return (high >> 8) & 0x1F;
}
inline uint32_t dpl_of(uint32_t high) {
    return (high >> 13) & 3;
}
inline bool is_present(uint32_t high) {
    return (high & desc_present) != 0;
}
// S, code and conforming bits all set.
inline bool is_conforming_code(uint32_t high) {
    return (high & 0x1C00) == 0x1C00;
}
// A 32-bit TSS (types 9 and 11): bits 11-12 are 01b.
inline bool is_tss32(uint32_t high) {
    return ((high >> 11) & 3) == 1;
}
// The limit scaled by G.
inline uint32_t descriptor_limit(uint32_t low, uint32_t high) {
    uint32_t limit = (high & 0xF0000) | (low & 0xFFFF);
    if (high & (1u << 23)) limit = (limit << 12) | 0xFFF;
    return limit;
}
inline bool in_read_range(const segment_record_t& record, uint32_t offset) {
    return offset >= record.read_low && offset <= record.read_high;
}
// [first, first + size) inside the read range, without wrapping.
inline bool range_in_read_range(const segment_record_t& record, uint32_t first, uint32_t size) {
    return first >= record.read_low && uint64_t(first) + size - 1 <= record.read_high;
}

// --- Type masks (bit n accepts type value n) -----------------------------------------

inline constexpr uint32_t mask_lar = 0xFFFF1A3E;
inline constexpr uint32_t mask_lsl = 0xFFFF0A0E;
inline constexpr uint32_t mask_verr = 0xCCFF0000;
inline constexpr uint32_t mask_verw = 0x00CC0000;
inline constexpr uint32_t mask_code = 0xFF000000;
inline constexpr uint32_t mask_stack = 0x00CC0000;
inline constexpr uint32_t mask_far_target = 0xFF001232; // TSS 1, 9; call gates 4, 12; task gate 5; code
inline constexpr uint32_t mask_available_tss = 0x202;
inline constexpr uint32_t mask_any_tss = 0xA0A;
inline constexpr uint32_t mask_busy_tss = 0x808;
inline constexpr uint32_t mask_ldt = 0x4;

// An LDTR loaded with a null selector: a present LDT of DPL 0 that holds nothing.
inline constexpr segment_record_t segment_unusable_ldt{0x00000000, 0x00008200, 0,          0,
                                                       0xFFFFFFFF, 0,          0xFFFFFFFF, 0};

// --- EFLAGS -------------------------------------------------------------------------

// The architectural EFLAGS from the four places of the register file.
inline uint32_t eflags_image(const i386_t& cpu) {
    return cpu.eflags | (cpu.flags_lahf & 0xD5u) | (uint32_t(cpu.flags_of) << 11) |
           (cpu.flags_df < 0 ? 0x400u : 0u);
}

// The guest-memory functions record a page fault (or an exception left by a
// device callback) instead of throwing it. The operations here must stop at
// the first faulting access, so the models throw what was recorded.
inline void throw_recorded_fault(i386_t& cpu) {
    if (cpu.pending_vector == 0) [[likely]]
        return;
    const i386_exception_t fault(static_cast<uint8_t>(cpu.pending_vector), cpu.pending_error_code);
    cpu.pending_vector = 0;
    cpu.pending_error_code = 0;
    throw fault;
}
template <typename T>
inline T checked(i386_t& cpu, T value) {
    throw_recorded_fault(cpu);
    return value;
}

// The guarded form of a far transfer, ENTER or software interrupt: 0, or -1
// with the exception pending.
template <typename F>
inline int32_t restartable_guarded(i386_t& cpu, F&& body) {
    // A fault part way (a push that reaches an absent page, say) must leave
    // the instruction restartable: the stack and frame pointers go back to
    // their values from before, unless the operation had already switched to
    // another stack or task, whose state is the one the fault belongs to.
    const uint32_t esp = cpu.regs[4], ebp = cpu.regs[5];
    const uint16_t ss = cpu.segs[seg_ss].selector, tr = cpu.segs[seg_tr].selector;
    const int32_t result = cpu.guarded(int32_t(-1), [&] {
        body();
        return int32_t(0);
    });
    if (result != 0 && cpu.segs[seg_ss].selector == ss && cpu.segs[seg_tr].selector == tr) {
        cpu.regs[4] = esp;
        cpu.regs[5] = ebp;
    }
    return result;
}

// --- Memory models --------------------------------------------------------------------

// Paged model: service-order accesses through the software TLB (a page fault is
// recorded and the access yields 0 or is lost); stacks at SS base + offset.
struct paged_model_t {
    static constexpr bool flat = false;
    static uint8_t read8(i386_t& cpu, uint32_t a) { return checked(cpu, cpu.read_paged8(a)); }
    static uint16_t read16(i386_t& cpu, uint32_t a) { return checked(cpu, cpu.read_paged16(a)); }
    static uint32_t read32(i386_t& cpu, uint32_t a) { return checked(cpu, cpu.read_paged32(a)); }
    static void write16(i386_t& cpu, uint32_t a, uint16_t v) {
        cpu.write_paged16(a, v);
        throw_recorded_fault(cpu);
    }
    static void write32(i386_t& cpu, uint32_t a, uint32_t v) {
        cpu.write_paged32(a, v);
        throw_recorded_fault(cpu);
    }
    static uint32_t stack_base(const i386_t& cpu) { return cpu.segs[seg_ss].base; }

    static uint32_t read_descriptor(i386_t& cpu, segment_record_t& r, uint32_t selector, uint32_t mask,
                                    bool check) {
        return cpu.read_descriptor_paged(r, selector, mask, check);
    }
    static void load_segment(i386_t& cpu, uint32_t index, uint32_t selector) {
        cpu.load_segment_paged(index, selector);
    }
    static void install(i386_t& cpu, uint32_t index, const segment_record_t& r, uint32_t address) {
        cpu.load_segment_record_paged(index, r, address);
    }
    static void task_switch(i386_t& cpu, const segment_record_t& tss, uint32_t address, uint8_t reason) {
        cpu.task_switch_paged(tss, address, reason);
    }
    static void push16(i386_t& cpu, uint16_t v) { cpu.push16_paged(v); }
    static void push32(i386_t& cpu, uint32_t v) { cpu.push32_paged(v); }
};

// Flat model: the host window through the guest-memory functions; every
// segment base counts as 0.
struct flat_model_t {
    static constexpr bool flat = true;
    static uint8_t read8(i386_t& cpu, uint32_t a) { return checked(cpu, cpu.read_linear8(a)); }
    static uint16_t read16(i386_t& cpu, uint32_t a) { return checked(cpu, cpu.read_linear16(a)); }
    static uint32_t read32(i386_t& cpu, uint32_t a) { return checked(cpu, cpu.read_linear32(a)); }
    static void write16(i386_t& cpu, uint32_t a, uint16_t v) {
        cpu.write_linear16(a, v);
        throw_recorded_fault(cpu);
    }
    static void write32(i386_t& cpu, uint32_t a, uint32_t v) {
        cpu.write_linear32(a, v);
        throw_recorded_fault(cpu);
    }
    static uint32_t stack_base(const i386_t&) { return 0; }

    static uint32_t read_descriptor(i386_t& cpu, segment_record_t& r, uint32_t selector, uint32_t mask,
                                    bool check) {
        return cpu.read_descriptor_flat(r, selector, mask, check);
    }
    static void load_segment(i386_t& cpu, uint32_t index, uint32_t selector) {
        cpu.load_segment_flat(index, selector);
    }
    static void install(i386_t& cpu, uint32_t index, const segment_record_t& r, uint32_t address) {
        cpu.load_segment_record_flat(index, r, address);
    }
    static void task_switch(i386_t& cpu, const segment_record_t& tss, uint32_t address, uint8_t reason) {
        cpu.task_switch_flat(tss, address, reason);
    }
    static void push16(i386_t& cpu, uint16_t v) { cpu.push16_flat(v); }
    static void push32(i386_t& cpu, uint32_t v) { cpu.push32_flat(v); }
};

// The flat model as the 16-bit flat transfers see it: the second copies of the
// segment load and the task switch.
struct flat_model_2_t : flat_model_t {
    static void load_segment(i386_t& cpu, uint32_t index, uint32_t selector) {
        cpu.load_segment_flat_2(index, selector);
    }
    static void task_switch(i386_t& cpu, const segment_record_t& tss, uint32_t address, uint8_t reason) {
        cpu.task_switch_flat_2(tss, address, reason);
    }
};

// A slot of the stack `offset` bytes above ESP, read as the operand size.
template <class M, unsigned bytes>
uint32_t read_stack(i386_t& cpu, uint32_t offset) {
    const uint32_t a = M::stack_base(cpu) + ((cpu.regs[4] + offset) & cpu.stack_mask);
    if constexpr (bytes == 4)
        return M::read32(cpu, a);
    else
        return M::read16(cpu, a);
}

template <class M, unsigned bytes>
void push(i386_t& cpu, uint32_t value) {
    if constexpr (bytes == 4)
        M::push32(cpu, value);
    else
        M::push16(cpu, uint16_t(value));
}

// Pushes one slot of a size chosen at run time (gates decide it).
template <class M>
void push_slot(i386_t& cpu, bool dword, uint32_t value) {
    if (dword)
        M::push32(cpu, value);
    else
        M::push16(cpu, uint16_t(value));
}

// The real-mode way of loading a segment register: selector and base only.
inline void load_real_segment(i386_t& cpu, uint32_t index, uint32_t selector) {
    segment_record_t& record = cpu.segs[index];
    record.selector = uint16_t(selector);
    record.base = uint32_t(uint16_t(selector)) << 4;
}

inline bool real_or_v86(const i386_t& cpu) {
    return !(cpu.cr[0] & cr0_pe) || (cpu.eflags & eflags_vm);
}

// Descriptor lookup once the mode allows one (protected mode outside V86 and
// a selector above null): the table bounds, the read, the type and the
// privilege test. Returns the descriptor's linear address or 0.
template <class M>
uint32_t lookup_descriptor(i386_t& cpu, segment_record_t& record, uint32_t selector, uint32_t type_mask,
                           bool check_privilege) {
    const uint32_t index = selector & 0xFFF8;
    uint32_t table;
    if (selector & 4) {
        const segment_record_t& ldtr = cpu.segs[seg_ldtr];
        if (index < ldtr.read_low || uint64_t(index) + 7 > ldtr.read_high) return 0;
        table = ldtr.base;
    } else {
        if (index + 7 > cpu.gdtr_limit) return 0;
        table = cpu.gdtr_base;
    }
    const uint32_t address = table + index;
    const uint32_t high = M::read32(cpu, address + 4);
    const uint32_t low = M::read32(cpu, address);
    descriptor_record_set(record, uint16_t(selector), low, high);
    if (!((type_mask >> type_value(high)) & 1)) return 0;
    if (!check_privilege || is_conforming_code(high)) return address;
    const uint32_t dpl = dpl_of(high);
    if (dpl < cpu.cpl || dpl < (selector & 3)) return 0;
    return address;
}

// Sets EFLAGS from an architectural image: the four places of the register
// file, with the reserved bits of the low byte as the processor keeps them.
inline void set_eflags_image(i386_t& cpu, uint32_t value) {
    cpu.split_eflags(value);
    cpu.flags_lahf = uint8_t((value & 0xD5) | 2);
}

// Room for a frame of `size` bytes below a new stack pointer: the frame lies
// inside the stack segment's read range. A stack pointer below the frame size
// would wrap the frame around the segment and does not fit.
inline bool frame_fits_below(const segment_record_t& stack, uint32_t esp, uint32_t size) {
    return esp >= size && esp - size >= stack.read_low && esp - 1 <= stack.read_high;
}

// The stack of privilege level `dpl` from the current TSS (TR's record).
// `flags` are the error-code flags of the #TS raised when the slots lie outside
// the TSS.
template <class M>
void fetch_inner_stack(i386_t& cpu, uint32_t dpl, uint32_t flags, uint32_t& esp, uint16_t& ss) {
    const segment_record_t& tr = cpu.segs[seg_tr];
    if (is_tss32(tr.descriptor_high)) {
        const uint32_t offset = dpl * 8 + 4;
        if (!range_in_read_range(tr, offset, 6)) throw TS(tr.selector, flags);
        esp = M::read32(cpu, tr.base + offset);
        ss = M::read16(cpu, tr.base + offset + 4);
    } else {
        const uint32_t offset = dpl * 4 + 2;
        if (!range_in_read_range(tr, offset, 4)) throw TS(tr.selector, flags);
        esp = M::read16(cpu, tr.base + offset);
        ss = M::read16(cpu, tr.base + offset + 2);
    }
}

// A lookup without privilege check that also serves in virtual-8086 mode:
// delivery from V86 mode reads the IDT's target and the inner stack by
// descriptor although V86 segment loads do not.
template <class M>
uint32_t find_descriptor(i386_t& cpu, segment_record_t& record, uint32_t selector, uint32_t type_mask) {
    selector &= 0xFFFF;
    if (selector < 4) return 0;
    return lookup_descriptor<M>(cpu, record, selector, type_mask, false);
}

// The descriptor of an inner stack: writable data whose RPL and DPL are the
// new privilege level. Returns its address.
template <class M>
uint32_t check_inner_stack_segment(i386_t& cpu, segment_record_t& record, uint16_t ss, uint32_t dpl,
                                   uint32_t flags) {
    const uint32_t address = find_descriptor<M>(cpu, record, ss, mask_stack);
    if (!address || (ss & 3u) != dpl || dpl_of(record.descriptor_high) != dpl) throw TS(ss, flags);
    if (!is_present(record.descriptor_high)) throw SS(ss, flags);
    return address;
}

} // namespace i386::pm
