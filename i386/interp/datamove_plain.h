// The data-movement forms without a ModRM byte: PUSH and POP of general and
// segment registers, PUSH of immediates, PUSHA, POPA, PUSHF, POPF, NOP and
// XCHG with the accumulator, MOV with immediates (B0h-BFh) and with memory
// offsets (A0h-A3h). One stub per opcode serves all 256 words of it.
//
// One-byte instructions step the cursor back over the dispatch word's second
// byte; the forms whose immediate or offset starts in that byte step back and
// fetch it whole, so an item crossing a page end is read by the fetch.
#pragma once

#include "i386/interp/datamove.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/stack.h"

namespace i386::interp {

// --- General registers and immediates --------------------------------------------------

template <class S, unsigned Reg>
I386_HANDLER(push_register_general) {
    cursor -= 1;
    if (!stack_push<S, S::op_bits / 8>(cpu, get_reg<S::op_bits>(cpu, Reg))) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned Reg>
I386_HANDLER(pop_register_general) {
    cursor -= 1;
    uint32_t value;
    if (!stack_pop<S, S::op_bits / 8>(cpu, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    set_reg<S::op_bits>(cpu, Reg, value);
    I386_TAIL(next_instruction<S>);
}

// PUSH and POP of a register on a RAM stack page or committed flat memory;
// the rest goes to the general forms above.
template <class S, unsigned Reg>
I386_HANDLER(push_register_handler) {
    if (!stack_push_quick<S, S::op_bits / 8>(cpu, get_reg<S::op_bits>(cpu, Reg))) [[unlikely]]
        I386_TAIL((push_register_general<S, Reg>));
    cursor -= 1;
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned Reg>
I386_HANDLER(pop_register_handler) {
    uint32_t value;
    if (!stack_pop_quick<S, S::op_bits / 8>(cpu, value)) [[unlikely]]
        I386_TAIL((pop_register_general<S, Reg>));
    cursor -= 1;
    set_reg<S::op_bits>(cpu, Reg, value);
    I386_TAIL(next_instruction<S>);
}

// 6Ah: the immediate is the dispatch word's second byte, sign-extended.
template <class S>
I386_HANDLER(push_imm8_handler) {
    const uint32_t imm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(op >> 8)));
    if (!stack_push<S, S::op_bits / 8>(cpu, imm)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

template <class S>
I386_HANDLER(push_imm_handler) {
    cursor -= 1;
    I386_FETCH(S, S::op_bits / 8, imm);
    if (!stack_push<S, S::op_bits / 8>(cpu, imm)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

// --- Segment registers -------------------------------------------------------------------

// PUSH Sreg: the selector zero-extended to the operand size. Length 1 for the
// one-byte opcodes, 2 for 0Fh A0h / A8h.
template <class S, unsigned Sreg, bool TwoBytes>
I386_HANDLER(push_sreg_handler) {
    if constexpr (!TwoBytes) cursor -= 1;
    if (!stack_push<S, S::op_bits / 8>(cpu, cpu->segs[Sreg].selector)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

// POP Sreg: the slot is read, the register loaded, and only then does the
// pointer move (by the stack width from before a load of SS): a load that
// faults leaves ESP as it was, so the instruction starts again unchanged.
template <class S, unsigned Sreg, bool TwoBytes>
I386_HANDLER(pop_sreg_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    if constexpr (!TwoBytes) cursor -= 1;
    uint32_t value;
    if (!linear_load<S, bytes>(cpu, stack_linear<S>(cpu, 0), value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    const uint32_t old_esp = cpu->regs[4];
    stack_move<S>(cpu, int32_t(bytes));
    const uint32_t new_esp = cpu->regs[4];
    cpu->regs[4] = old_esp;
    if (!datamove::load_segment<S>(cpu, Sreg, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    cpu->regs[4] = new_esp;
    I386_TAIL(next_instruction<S>);
}

// --- PUSHA, POPA, PUSHF, POPF ----------------------------------------------------------------

// PUSHA: eight slots below the stack pointer (the pointer's image the value
// from before the instruction); the pointer moves once all eight are
// stored, so a fault leaves it unchanged and the restarted PUSHA pushes the
// same image.
template <class S>
I386_HANDLER(pusha_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    cursor -= 1;
    for (unsigned i = 0; i < 8; ++i) {
        const uint32_t linear = stack_linear<S>(cpu, -int32_t(bytes * (i + 1)));
        if (!linear_store<S, bytes>(cpu, linear, get_reg<S::op_bits>(cpu, i))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    stack_move<S>(cpu, -int32_t(8 * bytes));
    I386_TAIL(next_instruction<S>);
}

// POPA: all eight slots are read before any register is written, so a fault
// changes nothing; the stack pointer's slot is skipped.
template <class S>
I386_HANDLER(popa_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    cursor -= 1;
    uint32_t values[8];
    for (unsigned i = 0; i < 8; ++i) {
        if (i == 3) continue; // the slot of ESP
        if (!linear_load<S, bytes>(cpu, stack_linear<S>(cpu, int32_t(bytes * i)), values[i])) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    for (unsigned i = 0; i < 8; ++i)
        if (i != 3) set_reg<S::op_bits>(cpu, 7 - i, values[i]);
    stack_move<S>(cpu, int32_t(8 * bytes));
    I386_TAIL(next_instruction<S>);
}

// PUSHF: the assembled EFLAGS; VM and RF read as 0 in the pushed image, as
// processors push them.
template <class S>
I386_HANDLER(pushf_handler) {
    cursor -= 1;
    const uint32_t image = cpu->assemble_eflags() & ~(eflags_vm | eflags_rf);
    if (!stack_push<S, S::op_bits / 8>(cpu, image)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

// The EFLAGS bits POPF may write: CF PF AF ZF SF TF IF DF OF IOPL NT, and AC
// and ID with 32-bit operands.
inline constexpr uint32_t popf_mask16 = 0x7FD5;
inline constexpr uint32_t popf_mask32 = 0x247FD5;

// The new EFLAGS of a POPF of `value` at the current privilege: IOPL only at
// CPL 0 (or in real mode), IF only at CPL <= IOPL; VM, VIF and VIP keep their
// values and RF ends clear.
inline uint32_t popf_result(const cpu_state_t* cpu, uint32_t value, uint32_t mask) {
    const uint32_t old = cpu->assemble_eflags();
    if ((cpu->cr[0] & cr0_pe) && cpu->cpl != 0) {
        mask &= ~eflags_iopl;
        if (cpu->cpl > ((old & eflags_iopl) >> 12)) mask &= ~eflags_if;
    }
    return ((value & mask) | (old & ~mask)) & ~eflags_rf;
}

template <class S>
I386_HANDLER(popf_handler) {
    cursor -= 1;
    uint32_t value;
    if (!stack_pop<S, S::op_bits / 8>(cpu, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    const uint32_t result = popf_result(cpu, value, S::op_bits == 32 ? popf_mask32 : popf_mask16);
    cpu->split_eflags(result);
    // An interrupt waiting for IF: the run ends at the next stop check.
    if ((result & eflags_if) && cpu->interrupt_request) cpu->keep_running = 0;
    I386_TAIL(next_instruction<S>);
}

// --- NOP and XCHG with the accumulator ---------------------------------------------------------

template <class S, unsigned Reg>
I386_HANDLER(xchg_accumulator_handler) {
    cursor -= 1;
    if constexpr (Reg != 0) {
        const uint32_t a = get_reg<S::op_bits>(cpu, 0), r = get_reg<S::op_bits>(cpu, Reg);
        set_reg<S::op_bits>(cpu, 0, r);
        set_reg<S::op_bits>(cpu, Reg, a);
    }
    I386_TAIL(next_instruction<S>);
}

// --- MOV with immediates and memory offsets ---------------------------------------------------------

template <class S, unsigned Reg>
I386_HANDLER(mov_imm8_handler) {
    set_reg<8>(cpu, Reg, (op >> 8) & 0xFF);
    I386_TAIL(next_instruction<S>);
}

// The immediate starts in the dispatch word's second byte. When the rest of
// it and the next opcode word lie in that page it is read in place (and the
// dispatch's own page test folds away); else the Checked instance fetches it,
// so that the common one makes no call (and needs no host stack frame).
template <class S, unsigned Reg, bool Checked = false>
I386_HANDLER(mov_imm_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    if constexpr (Checked) {
        cursor -= 1;
        I386_FETCH(S, bytes, imm);
        set_reg<S::op_bits>(cpu, Reg, imm);
    } else {
        if (!tail_and_next_in_page<bytes - 1>(cursor)) [[unlikely]]
            I386_TAIL((mov_imm_handler<S, Reg, true>));
        set_reg<S::op_bits>(cpu, Reg, load_le<bytes>(cursor - 1));
        cursor += bytes - 1;
        next_word_in_page(cursor);
    }
    I386_TAIL(next_instruction<S>);
}

// A0h-A3h: the offset has the address size (4 bytes in the flat sets) and is
// not wrapped; DS unless overridden.
template <class S, uint8_t Opcode>
I386_HANDLER(mov_offset_handler) {
    constexpr unsigned bits = (Opcode & 1) ? S::op_bits : 8;
    constexpr unsigned bytes = bits / 8;
    cursor -= 1;
    I386_FETCH(S, S::addr_bits / 8, offset);
    loc = make_memory_loc(offset, seg_ds, 0);
    if constexpr ((Opcode & 2) == 0) {
        uint32_t value;
        if (!operand_load<S, bytes>(cpu, word, loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        set_reg<bits>(cpu, 0, value);
    } else {
        if (!operand_store<S, bytes>(cpu, word, loc, get_reg<bits>(cpu, 0))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    I386_TAIL(next_instruction<S>);
}

// --- Registration ------------------------------------------------------------------------------------

namespace datamove {

template <class S, size_t... R>
void register_by_register(table_builder_t& b, std::index_sequence<R...>) {
    (b.add_all(0x50 + R, &push_register_handler<S, R>), ...);
    (b.add_all(0x58 + R, &pop_register_handler<S, R>), ...);
    (b.add_all(0x90 + R, &xchg_accumulator_handler<S, R>), ...);
    (b.add_all(0xB0 + R, &mov_imm8_handler<S, R>), ...);
    (b.add_all(0xB8 + R, &mov_imm_handler<S, R>), ...);
}

} // namespace datamove

template <class S>
void register_datamove_plain(table_builder_t& b) {
    datamove::register_by_register<S>(b, std::make_index_sequence<8>{});
    b.add_all(0x6A, &push_imm8_handler<S>);
    b.add_all(0x68, &push_imm_handler<S>);
    b.add_all(0x06, &push_sreg_handler<S, seg_es, false>);
    b.add_all(0x0E, &push_sreg_handler<S, seg_cs, false>);
    b.add_all(0x16, &push_sreg_handler<S, seg_ss, false>);
    b.add_all(0x1E, &push_sreg_handler<S, seg_ds, false>);
    b.add_all(0x07, &pop_sreg_handler<S, seg_es, false>);
    b.add_all(0x17, &pop_sreg_handler<S, seg_ss, false>);
    b.add_all(0x1F, &pop_sreg_handler<S, seg_ds, false>);
    b.add(0xA00F, &push_sreg_handler<S, seg_fs, true>);
    b.add(0xA80F, &push_sreg_handler<S, seg_gs, true>);
    b.add(0xA10F, &pop_sreg_handler<S, seg_fs, true>);
    b.add(0xA90F, &pop_sreg_handler<S, seg_gs, true>);
    b.add_all(0x60, &pusha_handler<S>);
    b.add_all(0x61, &popa_handler<S>);
    b.add_all(0x9C, &pushf_handler<S>);
    b.add_all(0x9D, &popf_handler<S>);
    b.add_all(0xA0, &mov_offset_handler<S, 0xA0>);
    b.add_all(0xA1, &mov_offset_handler<S, 0xA1>);
    b.add_all(0xA2, &mov_offset_handler<S, 0xA2>);
    b.add_all(0xA3, &mov_offset_handler<S, 0xA3>);
}

} // namespace i386::interp
