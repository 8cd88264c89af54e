// The FS and GS prefixes of the flat sets. Flat segments have base 0, so the
// flat sets add no segment base anywhere, except for the few FS-relative forms
// through which Win32 code reaches its thread block: CMP reg, FS:[d];
// MOV FS:[d], reg; MOV reg, FS:[d]; POP FS:[d]; PUSH FS:[d]; MOV EAX, FS:[d];
// MOV FS:[d], EAX (d a 32-bit displacement). The table entry of the word 64 xx
// selects the form by the byte after the prefix. Every other word after 64h,
// and every word after 65h, is reported as an unsupported opcode (fatal in the
// machine); the run ends in front of the instruction.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/stack.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// Flags of a compare (a - b): the one SUB kernel every family uses.
template <unsigned Bits>
inline void flat_compare_flags(cpu_state_t* cpu, uint32_t a, uint32_t b) {
    const alu_result_t r = flags_sub<Bits>(a, b);
    set_flag_bytes(cpu, r.of, r.lahf);
}

// The report of an unsupported prefixed word; the run ends there, so none of
// the instruction's bytes is ever executed as code.
template <class S>
I386_HANDLER(flat_unsupported_prefixed) {
    I386_TAIL(unsupported_opcode_exit);
}

template <class S, uint8_t Second>
I386_HANDLER(flat_fs_form) {
    constexpr unsigned bits = S::op_bits, bytes = bits / 8;
    constexpr bool modrm_form = Second != 0xA1 && Second != 0xA3;
    unsigned reg = 0;
    if constexpr (modrm_form) {
        I386_FETCH(S, 1, modrm);
        const bool absolute = Second == 0x8F   ? modrm == 0x05
                              : Second == 0xFF ? modrm == 0x35
                                               : (modrm & 0xC7) == 0x05;
        if (!absolute) [[unlikely]]
            I386_TAIL(flat_unsupported_prefixed<S>);
        reg = (modrm >> 3) & 7;
    }
    I386_FETCH(S, 4, displacement);
    const uint32_t address = cpu->segs[seg_fs].base + displacement;
    if constexpr (Second == 0x89 || Second == 0xA3) {
        if (!flat_store<bytes>(cpu, address, get_reg<bits>(cpu, reg))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else if constexpr (Second == 0x8B || Second == 0xA1 || Second == 0x3B) {
        uint32_t value;
        if (!flat_load<bytes>(cpu, address, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if constexpr (Second == 0x3B)
            flat_compare_flags<bits>(cpu, get_reg<bits>(cpu, reg), value);
        else
            set_reg<bits>(cpu, reg, value);
    } else if constexpr (Second == 0x8F) {
        // POP: the store comes before ESP moves, so a fault on either access
        // leaves ESP as it was.
        uint32_t value;
        if (!linear_load<S, bytes>(cpu, stack_linear<S>(cpu, 0), value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if (!flat_store<bytes>(cpu, address, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        stack_move<S>(cpu, int32_t(bytes));
    } else {
        static_assert(Second == 0xFF);
        uint32_t value;
        if (!flat_load<bytes>(cpu, address, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if (!stack_push<S, bytes>(cpu, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    I386_TAIL(flat_next);
}

template <class S>
void register_flat_prefixes(table_builder_t& b) {
    if constexpr (S::flat) {
        for (uint32_t second = 0; second < 256; ++second) {
            handler_fn fs = &flat_unsupported_prefixed<S>;
            switch (second) {
            case 0x3B: fs = &flat_fs_form<S, 0x3B>; break;
            case 0x89: fs = &flat_fs_form<S, 0x89>; break;
            case 0x8B: fs = &flat_fs_form<S, 0x8B>; break;
            case 0x8F: fs = &flat_fs_form<S, 0x8F>; break;
            case 0xFF: fs = &flat_fs_form<S, 0xFF>; break;
            case 0xA1: fs = &flat_fs_form<S, 0xA1>; break;
            case 0xA3: fs = &flat_fs_form<S, 0xA3>; break;
            default: break;
            }
            b.add(0x64 | (second << 8), fs);
            b.add(0x65 | (second << 8), &flat_unsupported_prefixed<S>);
        }
    }
}

} // namespace i386::interp
