// The string instructions MOVS, CMPS, STOS, LODS, SCAS (A4h-A7h, AAh-AFh) and
// INS, OUTS (6Ch-6Fh), with and without REP/REPE/REPNE.
//
// One element per dispatch: a repeated instruction moves one element, and
// when the count and the condition let it go on, transfers back to its own
// first prefix. Each element is therefore one unit of the budget, and a page
// fault, a device access that raises an exception, the end of the budget or
// a pending interrupt all find eSI, eDI and eCX exact, with EIP on the
// instruction so that it resumes where it stopped.
//
// The source is DS:eSI unless overridden, the destination ES:eDI always. The
// index registers and the counter have the address size: with 16-bit
// addresses SI, DI and CX wrap at 64 KB and the upper halves are kept.
#pragma once

#include "i386/interp/control_near.h"
#include "i386/interp/flags.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/port_io.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

namespace strings {

enum class kind_t { movs, cmps, stos, lods, scas, ins, outs };

// The value of an index or counter register at the address size.
template <class S>
inline uint32_t index_value(const i386_t* cpu, unsigned reg) {
    if constexpr (S::addr_bits == 16) return cpu->regs[reg] & 0xFFFF;
    else return cpu->regs[reg];
}

// Adds `delta` to an index or counter register at the address size.
template <class S>
inline void index_add(i386_t* cpu, unsigned reg, int32_t delta) {
    if constexpr (S::addr_bits == 16)
        cpu->regs[reg] = (cpu->regs[reg] & 0xFFFF0000u) | ((cpu->regs[reg] + uint32_t(delta)) & 0xFFFF);
    else
        cpu->regs[reg] += uint32_t(delta);
}

// The budget word with no segment override: ES:eDI cannot be overridden.
inline uint64_t without_override(uint64_t word) {
    return word & ~(prefix_override | prefix_segment_mask);
}

} // namespace strings

template <class S, strings::kind_t Kind, unsigned Bits>
I386_HANDLER(string_handler) {
    using strings::kind_t;
    constexpr unsigned bytes = Bits / 8;
    cursor -= 1;
    const bool repeated = (word & prefix_rep) != 0;
    if (repeated && strings::index_value<S>(cpu, 1) == 0) I386_NEXT(S);
    const int32_t step = int32_t(cpu->flags_df) * int32_t(bytes);
    const uint64_t source_loc = make_memory_loc(strings::index_value<S>(cpu, 6), seg_ds, 0);
    const uint64_t destination_loc = make_memory_loc(strings::index_value<S>(cpu, 7), seg_es, 0);
    const uint64_t destination_word = strings::without_override(word);
    uint32_t value = 0;
    if constexpr (Kind == kind_t::movs || Kind == kind_t::cmps || Kind == kind_t::lods ||
                  Kind == kind_t::outs) {
        if (!operand_load<S, bytes>(cpu, word, source_loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    if constexpr (Kind == kind_t::movs) {
        if (!operand_store<S, bytes>(cpu, destination_word, destination_loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else if constexpr (Kind == kind_t::stos) {
        if (!operand_store<S, bytes>(cpu, destination_word, destination_loc, get_reg<Bits>(cpu, 0))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else if constexpr (Kind == kind_t::cmps || Kind == kind_t::scas) {
        uint32_t other;
        if (!operand_load<S, bytes>(cpu, destination_word, destination_loc, other)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        const uint32_t left = Kind == kind_t::cmps ? value : get_reg<Bits>(cpu, 0);
        const alu_result_t r = flags_sub<Bits>(left, other);
        cpu->flags_lahf = r.lahf;
        cpu->flags_of = r.of;
    } else if constexpr (Kind == kind_t::ins) {
        // The port is read first; a fault on the store then repeats the read
        // when the instruction restarts, as on the processor.
        value = port_io::port_in<S, Bits>(cpu, cpu->regs[2] & 0xFFFF);
        if (cpu->pending_vector != 0) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if (!operand_store<S, bytes>(cpu, destination_word, destination_loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else if constexpr (Kind == kind_t::outs) {
        if (port_io::port_out<S, Bits>(cpu, cpu->regs[2] & 0xFFFF, value) != 0) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    if constexpr (Kind == kind_t::lods) set_reg<Bits>(cpu, 0, value);
    if constexpr (Kind == kind_t::movs || Kind == kind_t::cmps || Kind == kind_t::lods || Kind == kind_t::outs)
        strings::index_add<S>(cpu, 6, step);
    if constexpr (Kind != kind_t::lods && Kind != kind_t::outs) strings::index_add<S>(cpu, 7, step);
    if (!repeated) I386_NEXT(S);
    strings::index_add<S>(cpu, 1, -1);
    if (strings::index_value<S>(cpu, 1) == 0) I386_NEXT(S);
    if constexpr (Kind == kind_t::cmps || Kind == kind_t::scas) {
        const bool zero = (cpu->flags_lahf & 0x40) != 0;
        if (zero != ((word & prefix_repe) != 0)) I386_NEXT(S);
    }
    // Back to the first prefix for the next element.
    I386_RELATIVE_TRANSFER(S, -int32_t(bytes_consumed(start, cursor)));
}

template <class S>
void register_strings(table_builder_t& b) {
    using strings::kind_t;
    constexpr unsigned w = S::op_bits;
    b.add_all(0x6C, &string_handler<S, kind_t::ins, 8>);
    b.add_all(0x6D, &string_handler<S, kind_t::ins, w>);
    b.add_all(0x6E, &string_handler<S, kind_t::outs, 8>);
    b.add_all(0x6F, &string_handler<S, kind_t::outs, w>);
    b.add_all(0xA4, &string_handler<S, kind_t::movs, 8>);
    b.add_all(0xA5, &string_handler<S, kind_t::movs, w>);
    b.add_all(0xA6, &string_handler<S, kind_t::cmps, 8>);
    b.add_all(0xA7, &string_handler<S, kind_t::cmps, w>);
    b.add_all(0xAA, &string_handler<S, kind_t::stos, 8>);
    b.add_all(0xAB, &string_handler<S, kind_t::stos, w>);
    b.add_all(0xAC, &string_handler<S, kind_t::lods, 8>);
    b.add_all(0xAD, &string_handler<S, kind_t::lods, w>);
    b.add_all(0xAE, &string_handler<S, kind_t::scas, 8>);
    b.add_all(0xAF, &string_handler<S, kind_t::scas, w>);
}

} // namespace i386::interp
