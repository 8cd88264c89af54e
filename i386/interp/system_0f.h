// The processor-management instructions: group 6 (0F 00: SLDT, STR, LLDT,
// LTR, VERR, VERW), group 7 (0F 01: SGDT, SIDT, LGDT, LIDT, SMSW, LMSW,
// INVLPG), LAR and LSL (0F 02, 0F 03), CLTS (0F 06), INVD and WBINVD (0F 08,
// 0F 09), MOV to and from the control and debug registers (0F 20-23), RDTSC
// (0F 31), CPUID (0F A2), BOUND (62h) and ARPL (63h).
//
// Each opcode word has one handler per set that fetches the ModRM byte itself
// (BOUND and ARPL step back over the ModRM byte of their word) and decodes it
// through the set's decoder table; these instructions are rare, so the
// handlers are not multiplied by ModRM value. The descriptor work (segment
// loads, LAR, LSL, VERR/VERW), the control-register writer and CPUID are the
// CPU core's operations.
//
// Privilege rules: the CPL is 3 in virtual-8086 mode, so every instruction
// with a CPL rule raises #GP(0) there. SLDT and STR have only the rule that
// real mode raises #GP(0); LAR, LSL, VERR and VERW never fault on the
// selector and fail (ZF = 0) in real and virtual-8086 mode. Of the flags only
// ZF is ever written here.
//
// After an instruction that may change paging or the mode (MOV CRn, LMSW,
// INVLPG), the segmented sets dispatch again at CS:EIP through the table in
// force, since the host page under the cursor may no longer be the one the
// next instruction is fetched from.
#pragma once

#include "i386/interp/datamove.h"
#include "i386/interp/wide_operands.h"

namespace i386::interp {

namespace system {

// The low word of register rm or the word in memory.
template <class S>
inline bool read_rm16(cpu_state_t* cpu, uint64_t word, uint64_t loc, uint32_t& value) {
    if (loc & loc_register_form) {
        value = get_reg<16>(cpu, loc_rm(loc));
        return true;
    }
    return operand_load<S, 2>(cpu, word, loc, value);
}

template <class S>
inline uint32_t lar(cpu_state_t* cpu, uint32_t selector) {
    if constexpr (S::flat)
        return i386_lar_flat(cpu, selector);
    else
        return i386_lar_paged(cpu, selector);
}

template <class S>
inline uint64_t lsl(cpu_state_t* cpu, uint32_t selector) {
    if constexpr (S::flat)
        return i386_lsl_flat(cpu, selector);
    else
        return i386_lsl_paged(cpu, selector);
}

template <class S>
inline uint32_t verify(cpu_state_t* cpu, uint32_t selector, uint32_t write) {
    if constexpr (S::flat)
        return i386_verify_segment_flat(cpu, selector, write);
    else
        return i386_verify_segment_paged(cpu, selector, write);
}

} // namespace system

// The end of an instruction after which paging or the mode may differ.
template <class S>
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t system_redispatch(I386_PARAMS) {
    if constexpr (S::flat) {
        I386_TAIL(flat_next);
    } else {
        cpu->eip = eip_at(cpu, cursor);
        table = cpu->dispatch_table;
        I386_TAIL(dispatch_at_eip);
    }
}

// --- 0F 00 -------------------------------------------------------------------------------

template <class S>
I386_HANDLER(group6_handler) {
    I386_DECODE_MODRM(S, modrm);
    const unsigned reg = (modrm >> 3) & 7;
    const bool is_register = loc & loc_register_form;
    if (reg >= 6) I386_TAIL(raise_invalid_opcode);
    if (reg <= 1) {
        // SLDT, STR: the selector; a 32-bit register receives it zero-extended.
        if (!protected_mode(cpu)) I386_TAIL(raise_general_protection);
        const uint32_t selector = cpu->segs[reg == 0 ? seg_ldtr : seg_tr].selector;
        if (is_register) {
            set_reg<S::op_bits>(cpu, loc_rm(loc), selector);
        } else if (!operand_store<S, 2>(cpu, word, loc, selector)) [[unlikely]] {
            I386_TAIL(exit_with_exception);
        }
        I386_TAIL(next_instruction<S>);
    }
    uint32_t selector;
    if (!system::read_rm16<S>(cpu, word, loc, selector)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if (reg <= 3) {
        // LLDT, LTR: the core's segment load applies the descriptor rules
        // (LTR marks the TSS busy).
        if (!protected_mode(cpu) || privilege_level(cpu) != 0) I386_TAIL(raise_general_protection);
        if (!datamove::load_segment<S>(cpu, reg == 2 ? seg_ldtr : seg_tr, selector)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        I386_TAIL(next_instruction<S>);
    }
    // VERR, VERW.
    const uint32_t accessible = system::verify<S>(cpu, selector, reg == 5 ? 1 : 0);
    if (cpu->pending_vector) [[unlikely]]
        I386_TAIL(exit_with_exception);
    set_zf(cpu, accessible != 0);
    I386_TAIL(next_instruction<S>);
}

// --- 0F 01 -------------------------------------------------------------------------------

// The 6-byte image of GDTR or IDTR: the limit and the base's low word as one
// dword, then the base's high word.
template <class S>
I386_HANDLER(group7_handler) {
    I386_DECODE_MODRM(S, modrm);
    const unsigned reg = (modrm >> 3) & 7;
    const bool is_register = loc & loc_register_form;
    if (reg == 5) I386_TAIL(raise_invalid_opcode);
    if (reg == 4) {
        // SMSW: the low word of CR0, also into a 32-bit register's low word.
        const uint32_t msw = cpu->cr[0] & 0xFFFF;
        if (is_register) {
            set_reg<16>(cpu, loc_rm(loc), msw);
        } else if (!operand_store<S, 2>(cpu, word, loc, msw)) [[unlikely]] {
            I386_TAIL(exit_with_exception);
        }
        I386_TAIL(next_instruction<S>);
    }
    if (reg == 6) {
        // LMSW: PE, MP, EM and TS from the source; a set PE stays set.
        uint32_t source;
        if (!system::read_rm16<S>(cpu, word, loc, source)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if (protected_mode(cpu) && privilege_level(cpu) != 0) I386_TAIL(raise_general_protection);
        i386_write_control_register(cpu, 0, (cpu->cr[0] & 0xFFFFFFF1u) | (source & 0xF));
        I386_TAIL(system_redispatch<S>);
    }
    // SGDT, SIDT, LGDT, LIDT and INVLPG name memory.
    if (is_register) I386_TAIL(raise_invalid_opcode);
    const uint32_t linear = operand_address<S>(cpu, word, loc);
    if (reg == 7) {
        // INVLPG: the page's translation is forgotten; the next access walks
        // the page tables again.
        if (privilege_level(cpu) != 0) I386_TAIL(raise_general_protection);
        if constexpr (!S::flat) {
            cpu->tlb[linear >> 12] = page_entry_unfilled;
            cpu->drop_stack_window();
        }
        I386_TAIL(system_redispatch<S>);
    }
    if (reg <= 1) {
        const uint32_t base = reg == 0 ? cpu->gdtr_base : cpu->idtr_base;
        const uint32_t limit = reg == 0 ? cpu->gdtr_limit : cpu->idtr_limit;
        if constexpr (S::flat) {
            // Both pages tested first: a fault stores nothing.
            if (!flat_writable<4>(cpu, linear) || !flat_writable<2>(cpu, linear + 4)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
        if (!linear_store<S, 4>(cpu, linear, limit | (base << 16)) ||
            !linear_store<S, 2>(cpu, linear + 4, base >> 16)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        I386_TAIL(next_instruction<S>);
    }
    // LGDT, LIDT: the operand is read before the privilege check, so a page
    // fault comes first. The 16-bit sets load a 24-bit base.
    uint32_t low, high;
    if (!linear_load<S, 4>(cpu, linear, low) || !linear_load<S, 2>(cpu, linear + 4, high)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if (privilege_level(cpu) != 0) I386_TAIL(raise_general_protection);
    uint32_t base = (low >> 16) | (high << 16);
    if constexpr (S::op_bits == 16) base &= 0x00FFFFFF;
    if (reg == 2) {
        cpu->gdtr_limit = uint16_t(low);
        cpu->gdtr_base = base;
    } else {
        cpu->idtr_limit = uint16_t(low);
        cpu->idtr_base = base;
    }
    I386_TAIL(next_instruction<S>);
}

// --- LAR, LSL ----------------------------------------------------------------------------

// ZF tells whether the descriptor passed; only then is the register written
// (at the operand size).
template <class S, bool Limit>
I386_HANDLER(lar_lsl_handler) {
    I386_DECODE_MODRM(S, modrm);
    uint32_t selector;
    if (!system::read_rm16<S>(cpu, word, loc, selector)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    bool found;
    uint32_t value;
    if constexpr (Limit) {
        const uint64_t r = system::lsl<S>(cpu, selector);
        found = (r & cpu_state_t::lsl_found) != 0;
        value = uint32_t(r);
    } else {
        value = system::lar<S>(cpu, selector);
        found = value != 0xFFFFFFFFu;
    }
    if (cpu->pending_vector) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if (found) set_reg<S::op_bits>(cpu, loc_reg(loc), value);
    set_zf(cpu, found);
    I386_TAIL(next_instruction<S>);
}

// --- CLTS, INVD, WBINVD ------------------------------------------------------------------

template <class S>
I386_HANDLER(clts_handler) {
    if (privilege_level(cpu) != 0) I386_TAIL(raise_general_protection);
    cpu->cr[0] &= ~uint32_t(8);
    I386_TAIL(next_instruction<S>);
}

// INVD, WBINVD: there is no cache to write back or discard; only the
// privilege rule remains.
template <class S>
I386_HANDLER(cache_handler) {
    if (protected_mode(cpu) && privilege_level(cpu) != 0) I386_TAIL(raise_general_protection);
    I386_TAIL(next_instruction<S>);
}

// --- MOV CRn, DRn ------------------------------------------------------------------------

// 0F 20-23: rm names a general register whatever the mod bits say; reg is
// the control or debug register. The privilege check comes before the ModRM
// byte is fetched. CR1 and CR5-CR7 raise #GP(0); DR0-DR7 are plain storage.
template <class S, uint8_t Second>
I386_HANDLER(mov_special_handler) {
    if (protected_mode(cpu) && privilege_level(cpu) != 0) I386_TAIL(raise_general_protection);
    I386_FETCH(S, 1, modrm);
    const unsigned rm = modrm & 7, n = (modrm >> 3) & 7;
    constexpr bool control = Second == 0x20 || Second == 0x22;
    constexpr bool to_special = Second == 0x22 || Second == 0x23;
    if constexpr (control) {
        if (n == 1 || n > 4) I386_TAIL(raise_general_protection);
        if constexpr (to_special) {
            i386_write_control_register(cpu, n, cpu->regs[rm]);
            I386_TAIL(system_redispatch<S>);
        } else {
            cpu->regs[rm] = cpu->cr[n];
        }
    } else if constexpr (to_special) {
        cpu->dr[n] = cpu->regs[rm];
    } else {
        cpu->regs[rm] = cpu->dr[n];
    }
    I386_TAIL(next_instruction<S>);
}

// --- RDTSC, CPUID ------------------------------------------------------------------------

// The time stamp is the instruction count, this instruction included, plus
// what the machine added for idle time: monotonic and tied to emulated time.
template <class S>
I386_HANDLER(rdtsc_handler) {
    sync_counters(cpu, word);
    cpu->regs[0] = uint32_t(cpu->instruction_count);
    cpu->regs[2] = uint32_t(cpu->instruction_count >> 32);
    I386_TAIL(next_instruction<S>);
}

template <class S>
I386_HANDLER(cpuid_handler) {
    cpu->cpuid();
    I386_TAIL(next_instruction<S>);
}

// --- BOUND, ARPL -------------------------------------------------------------------------

// 62h (memory forms only; the register forms are invalid words): the signed
// index against the signed pair at the operand, lower bound first; #BR with
// EIP on the instruction when it lies outside.
template <class S>
I386_HANDLER(bound_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    cursor -= 1;
    I386_DECODE_MODRM(S, modrm);
    const uint32_t linear = operand_address<S>(cpu, word, loc);
    uint32_t lower, upper;
    if (!linear_load<S, bytes>(cpu, linear, lower) || !linear_load<S, bytes>(cpu, linear + bytes, upper))
        [[unlikely]]
        I386_TAIL(exit_with_exception);
    int32_t index;
    if constexpr (bytes == 2) {
        index = int16_t(get_reg<16>(cpu, loc_reg(loc)));
        lower = uint32_t(int32_t(int16_t(lower)));
        upper = uint32_t(int32_t(int16_t(upper)));
    } else {
        index = int32_t(get_reg<32>(cpu, loc_reg(loc)));
    }
    if (index < int32_t(lower) || index > int32_t(upper)) {
        set_pending(cpu, 5, 0);
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(next_instruction<S>);
}

// 63h: raises the RPL of the destination selector to that of the source
// register; ZF set when it did. Nothing is written otherwise.
template <class S>
I386_HANDLER(arpl_handler) {
    cursor -= 1;
    I386_DECODE_MODRM(S, modrm);
    const uint32_t source = get_reg<16>(cpu, loc_reg(loc));
    uint32_t destination;
    if (!system::read_rm16<S>(cpu, word, loc, destination)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    const bool raise = (destination & 3) < (source & 3);
    if (raise) {
        const uint32_t value = (destination & ~3u) | (source & 3);
        if (loc & loc_register_form) {
            set_reg<16>(cpu, loc_rm(loc), value);
        } else if (!operand_store<S, 2>(cpu, word, loc, value)) [[unlikely]] {
            I386_TAIL(exit_with_exception);
        }
    }
    set_zf(cpu, raise);
    I386_TAIL(next_instruction<S>);
}


template <class S>
void register_system_0f(table_builder_t& b) {
    b.add(0x000F, &group6_handler<S>);
    b.add(0x010F, &group7_handler<S>);
    b.add(0x020F, &lar_lsl_handler<S, false>);
    b.add(0x030F, &lar_lsl_handler<S, true>);
    b.add(0x060F, &clts_handler<S>);
    b.add(0x080F, &cache_handler<S>);
    b.add(0x090F, &cache_handler<S>);
    b.add(0x200F, &mov_special_handler<S, 0x20>);
    b.add(0x210F, &mov_special_handler<S, 0x21>);
    b.add(0x220F, &mov_special_handler<S, 0x22>);
    b.add(0x230F, &mov_special_handler<S, 0x23>);
    b.add(0x310F, &rdtsc_handler<S>);
    b.add(0xA20F, &cpuid_handler<S>);
    for (uint32_t modrm = 0; modrm < 0xC0; ++modrm)
        b.add(0x62 | (modrm << 8), &bound_handler<S>);
    b.add_all(0x63, &arpl_handler<S>);
}

} // namespace i386::interp
