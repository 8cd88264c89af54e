// The one-byte instructions that change single flags or move flags and the
// accumulator: CMC, CLC, STC, CLI, STI, CLD, STD, SAHF, LAHF, CBW/CWDE and
// CWD/CDQ. One stub per opcode serves all 256 words of it. None of them reads
// memory; only CLI and STI can fault.
#pragma once

#include "i386/interp/flags.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

enum class flag_op_t : uint8_t { cmc, clc, stc, cld, std_, sahf, lahf };

template <class S, flag_op_t Op>
I386_HANDLER(flag_handler) {
    cursor -= 1;
    if constexpr (Op == flag_op_t::cmc)
        set_flags_word(cpu, flags_word(cpu) ^ (flag_cf << 8));
    else if constexpr (Op == flag_op_t::clc)
        set_flags_word(cpu, flags_word(cpu) & ~uint32_t(flag_cf << 8));
    else if constexpr (Op == flag_op_t::stc)
        set_flags_word(cpu, flags_word(cpu) | (flag_cf << 8));
    else if constexpr (Op == flag_op_t::cld)
        cpu->flags_df = 1;
    else if constexpr (Op == flag_op_t::std_)
        cpu->flags_df = -1;
    else if constexpr (Op == flag_op_t::sahf)
        // SF ZF AF PF CF from AH; bit 1 stays set, bits 3 and 5 clear; OF kept.
        set_flags_status(cpu, (get_reg<8>(cpu, 4) & 0xD5) | flag_fixed);
    else
        set_reg<8>(cpu, 4, uint32_t(flags_status(cpu)) | (cpu->eflags & 0xFF));
    I386_TAIL(next_instruction<S>);
}

// CLI and STI: under protection (and in V86 mode) only when CPL <= IOPL, else
// #GP(0) with nothing changed. The interrupt shadow after STI is the run
// loop's (opcode_map.h); an interrupt already waiting makes the run end at the
// next stop check, so the instruction after STI runs first.
template <class S, bool Set>
I386_HANDLER(interrupt_flag_handler) {
    cursor -= 1;
    if (cpu->cr[0] & cr0_pe) {
        const unsigned iopl = (cpu->eflags & eflags_iopl) >> 12;
        const unsigned cpl = (cpu->eflags & eflags_vm) ? 3 : cpu->cpl;
        if (iopl < cpl) [[unlikely]]
            I386_TAIL(raise_general_protection);
    }
    if constexpr (Set) {
        cpu->eflags |= eflags_if;
        if (cpu->interrupt_request) cpu->keep_running = 0;
    } else {
        cpu->eflags &= ~eflags_if;
    }
    I386_TAIL(next_instruction<S>);
}

// CBW/CWDE (98h) and CWD/CDQ (99h) at the operand size of S.
template <class S>
I386_HANDLER(extend_accumulator_handler) {
    cursor -= 1;
    constexpr unsigned w = S::op_bits;
    const uint32_t half = get_reg<w / 2>(cpu, 0);
    const uint32_t sign = (half >> (w / 2 - 1)) & 1;
    set_reg<w>(cpu, 0, sign ? (half | ~width_mask<w / 2>) : half);
    I386_TAIL(next_instruction<S>);
}

template <class S>
I386_HANDLER(extend_into_data_handler) {
    cursor -= 1;
    constexpr unsigned w = S::op_bits;
    const uint32_t sign = (get_reg<w>(cpu, 0) >> (w - 1)) & 1;
    set_reg<w>(cpu, 2, sign ? 0xFFFFFFFFu : 0);
    I386_TAIL(next_instruction<S>);
}

template <class S>
void register_flag_handlers(table_builder_t& b) {
    b.add_all(0xF5, &flag_handler<S, flag_op_t::cmc>);
    b.add_all(0xF8, &flag_handler<S, flag_op_t::clc>);
    b.add_all(0xF9, &flag_handler<S, flag_op_t::stc>);
    b.add_all(0xFC, &flag_handler<S, flag_op_t::cld>);
    b.add_all(0xFD, &flag_handler<S, flag_op_t::std_>);
    b.add_all(0x9E, &flag_handler<S, flag_op_t::sahf>);
    b.add_all(0x9F, &flag_handler<S, flag_op_t::lahf>);
    b.add_all(0xFA, &interrupt_flag_handler<S, false>);
    b.add_all(0xFB, &interrupt_flag_handler<S, true>);
    b.add_all(0x98, &extend_accumulator_handler<S>);
    b.add_all(0x99, &extend_into_data_handler<S>);
}

} // namespace i386::interp
