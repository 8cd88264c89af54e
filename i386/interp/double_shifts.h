// SHLD (0F A4h by imm8, A5h by CL) and SHRD (0F ACh, ADh): the r/m operand
// shifted, with bits of the reg-field register shifted in. The count is
// masked to the operand width: 5 bits for 32-bit operands, 4 bits for 16-bit
// ones (so a 16-bit count of 16 is 0 and 17 is 1). A masked count of 0 does
// nothing at all: no flag changes and the operand is not written, not even
// through a device's write callback (its read callback has been called).
// The flags come from the kernel of flags.h, which states the rule for the
// undefined ones.
//
// Memory operands: the immediate is fetched first, then the operand is read;
// the flags are stored before the result is written back, so a write that
// faults leaves the operation's flags and the old operand.
#pragma once

#include "i386/interp/alu.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/modrm_routes.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

template <class S, bool Left, bool ByCl>
I386_HANDLER(double_shift_handler) {
    constexpr unsigned w = S::op_bits, bytes = w / 8;
    I386_DECODE_MODRM(S, modrm);
    (void)modrm;
    uint32_t count;
    if constexpr (ByCl) {
        count = get_reg<8>(cpu, 1);
    } else {
        I386_FETCH(S, 1, imm);
        count = imm;
    }
    count &= w - 1;
    const uint32_t source = get_reg<w>(cpu, loc_reg(loc));
    if (loc & loc_register_form) {
        if (count != 0) {
            const unsigned rm = loc_rm(loc);
            const alu_result_t r = flags_double_shift<Left, w>(get_reg<w>(cpu, rm), source, count);
            set_reg<w>(cpu, rm, r.value);
            set_flag_bytes(cpu, r.of, r.lahf);
        }
        I386_TAIL(next_instruction<S>);
    }
    if constexpr (S::flat) {
        const uint32_t linear = loc_offset(loc);
        uint32_t old;
        if (!flat_load<bytes>(cpu, linear, old)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if (count != 0) {
            const alu_result_t r = flags_double_shift<Left, w>(old, source, count);
            set_flag_bytes(cpu, r.of, r.lahf);
            if (!flat_store<bytes>(cpu, linear, r.value)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
    } else {
        const uint32_t linear = operand_linear(cpu, word, loc);
        const uint64_t entry = cpu->tlb[linear >> 12];
        if (tlb_host_hit(entry, linear, bytes)) [[likely]] {
            if (count != 0) {
                uint8_t* host = tlb_host_address(entry, linear);
                const alu_result_t r = flags_double_shift<Left, w>(load_le<bytes>(host), source, count);
                store_le<bytes>(host, r.value);
                set_flag_bytes(cpu, r.of, r.lahf);
            }
        } else {
            const device_access_t access = device_access(cpu, linear);
            const uint32_t old = device_read<bytes>(access);
            if (cpu->pending_vector) [[unlikely]]
                I386_TAIL(exit_with_exception);
            if (count != 0) {
                const alu_result_t r = flags_double_shift<Left, w>(old, source, count);
                set_flag_bytes(cpu, r.of, r.lahf);
                cpu->scratch = r.value;
                device_write<bytes>(access, r.value);
                if (cpu->pending_vector) [[unlikely]]
                    I386_TAIL(exit_with_exception);
            }
        }
    }
    I386_TAIL(next_instruction<S>);
}

template <class S>
void register_double_shifts(table_builder_t& b) {
    b.add(0x0F | (0xA4 << 8), &double_shift_handler<S, true, false>);
    b.add(0x0F | (0xA5 << 8), &double_shift_handler<S, true, true>);
    b.add(0x0F | (0xAC << 8), &double_shift_handler<S, false, false>);
    b.add(0x0F | (0xAD << 8), &double_shift_handler<S, false, true>);
}

} // namespace i386::interp
