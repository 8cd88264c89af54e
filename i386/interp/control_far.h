// Far transfers, ENTER and the software interrupts: far JMP and CALL with an
// immediate pointer (EAh, 9Ah) or a memory pointer (FFh /5, /3), RETF (CBh,
// CAh), ENTER (C8h), INT3, INT n, INTO (CCh, CDh, CEh) and IRET (CFh).
//
// The handlers fetch the operands, commit EIP where the operation pushes or
// saves a return address, and hand the rest (descriptor checks, gates, task
// switches, stack switches, the vector table or IDT) to the CPU core's
// operations. Those report a guest exception as -1 with it pending; the
// instruction then ends with EIP on its first byte, whatever the operation
// did to EIP. After a transfer the segmented sets take the table in force
// again, since the mode, CS.D or SS.B may have changed with it.
#pragma once

#include "i386/interp/table_builder.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// --- The operations each set calls ------------------------------------------------------

template <class S>
inline int32_t far_jump_operation(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    if constexpr (!S::flat)
        return i386_far_jump_paged(cpu, selector, offset);
    else if constexpr (S::op_bits == 32)
        return i386_far_jump_flat32(cpu, selector, offset);
    else
        return i386_far_jump_flat16(cpu, selector, offset);
}

template <class S>
inline int32_t far_call_operation(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    if constexpr (!S::flat)
        return S::op_bits == 32 ? i386_far_call32_paged(cpu, selector, offset)
                                : i386_far_call16_paged(cpu, selector, offset);
    else
        return S::op_bits == 32 ? i386_far_call32_flat(cpu, selector, offset)
                                : i386_far_call16_flat(cpu, selector, offset);
}

template <class S>
inline int32_t far_return_operation(cpu_state_t* cpu, uint32_t release) {
    if constexpr (!S::flat)
        return S::op_bits == 32 ? i386_far_return32_paged(cpu, release)
                                : i386_far_return16_paged(cpu, release);
    else
        return S::op_bits == 32 ? i386_far_return32_flat(cpu, release) : i386_far_return16_flat(cpu, release);
}

template <class S>
inline int32_t iret_operation(cpu_state_t* cpu) {
    if constexpr (!S::flat)
        return S::op_bits == 32 ? i386_iret32_paged(cpu) : i386_iret16_paged(cpu);
    else
        return S::op_bits == 32 ? i386_iret32_flat(cpu) : i386_iret16_flat(cpu);
}

template <class S>
inline int32_t enter_operation(cpu_state_t* cpu, uint32_t size, uint32_t level) {
    if constexpr (!S::flat)
        return S::op_bits == 32 ? i386_enter32_paged(cpu, size, level) : i386_enter16_paged(cpu, size, level);
    else
        return S::op_bits == 32 ? i386_enter32_flat(cpu, size, level) : i386_enter16_flat(cpu, size, level);
}

template <class S>
inline int32_t software_interrupt_operation(cpu_state_t* cpu, uint32_t vector) {
    if constexpr (!S::flat)
        return i386_software_interrupt_paged(cpu, vector);
    else
        return i386_software_interrupt_flat(cpu, vector);
}

// --- Commit and resume -------------------------------------------------------------------

// --- Far JMP and CALL -----------------------------------------------------------------------

// EAh / 9Ah: offset of the operand size, then the selector.
template <class S, bool Call>
I386_HANDLER(far_immediate_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    const first_byte_t first = first_byte<S>(cpu, start);
    cursor -= 1;
    I386_FETCH(S, bytes, offset);
    I386_FETCH(S, 2, selector);
    commit_eip<S>(cpu, start, cursor);
    sync_counters(cpu, word);
    const int32_t result =
        Call ? far_call_operation<S>(cpu, selector, offset) : far_jump_operation<S>(cpu, selector, offset);
    if (result != 0) [[unlikely]] {
        rewind_to_first<S>(cpu, start, first);
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(resume_at_eip<S>);
}

// FFh /3, /5 memory forms: the offset at the effective address, the selector
// in the two bytes after it; a pointer across a page end is read in parts.
template <class S, bool Call>
I386_HANDLER(far_indirect_body) {
    constexpr unsigned bytes = S::op_bits / 8;
    const first_byte_t first = first_byte<S>(cpu, start);
    uint32_t offset, selector;
    if constexpr (S::flat) {
        if (!flat_load<bytes>(cpu, loc_offset(loc), offset) ||
            !flat_load<2>(cpu, loc_offset(loc) + bytes, selector)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else {
        const uint32_t linear = operand_linear(cpu, word, loc);
        if (!mem_read<bytes>(cpu, linear, offset) || !mem_read<2>(cpu, linear + bytes, selector)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    commit_eip<S>(cpu, start, cursor);
    sync_counters(cpu, word);
    const int32_t result =
        Call ? far_call_operation<S>(cpu, selector, offset) : far_jump_operation<S>(cpu, selector, offset);
    if (result != 0) [[unlikely]] {
        rewind_to_first<S>(cpu, start, first);
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(resume_at_eip<S>);
}

template <class S, bool Call, uint8_t ModRM>
I386_HANDLER(far_indirect_stub) {
    static_assert((ModRM >> 6) != 3, "a far pointer is never in a register");
    if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL((far_indirect_body<S, Call>));
}

// --- RETF, RETF imm16 -------------------------------------------------------------------------

template <class S, bool Immediate>
I386_HANDLER(far_return_handler) {
    const first_byte_t first = first_byte<S>(cpu, start);
    cursor -= 1;
    uint32_t release = 0;
    if constexpr (Immediate) {
        I386_FETCH(S, 2, imm);
        release = imm;
    }
    sync_counters(cpu, word);
    const int32_t result = far_return_operation<S>(cpu, release);
    if (result != 0) [[unlikely]] {
        rewind_to_first<S>(cpu, start, first);
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(resume_at_eip<S>);
}

// --- ENTER ---------------------------------------------------------------------------------

// C8h iw ib: the frame is built by the core's ENTER, which changes nothing
// when it faults.
template <class S>
I386_HANDLER(enter_handler) {
    cursor -= 1;
    I386_FETCH(S, 2, size);
    I386_FETCH(S, 1, level);
    if (enter_operation<S>(cpu, size, level) != 0) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

// --- INT3, INT n, INTO, IRET ---------------------------------------------------------------

// Kind 0: CCh (vector 3), 1: CDh (vector in the second byte), 2: CEh (vector
// 4 when OF is set, else nothing). INT3 and INT 3 deliver alike; only their
// lengths differ.
template <class S, unsigned Kind>
I386_HANDLER(software_interrupt_handler) {
    uint32_t vector;
    if constexpr (Kind == 1) {
        vector = (op >> 8) & 0xFF;
    } else {
        cursor -= 1;
        if constexpr (Kind == 2) {
            if (!(flags_word(cpu) & 1)) I386_TAIL(next_instruction<S>);
            vector = 4;
        } else {
            vector = 3;
        }
    }
    const first_byte_t first = first_byte<S>(cpu, start);
    commit_eip<S>(cpu, start, cursor);
    const int32_t result = software_interrupt_operation<S>(cpu, vector);
    if (result != 0) [[unlikely]] {
        rewind_to_first<S>(cpu, start, first);
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(resume_at_eip<S>);
}

// CFh: EIP past the IRET first (a return from a nested task saves it in the
// outgoing task's state); the counters are brought up to date because the
// operation calls into the machine.
template <class S>
I386_HANDLER(iret_handler) {
    const first_byte_t first = first_byte<S>(cpu, start);
    cursor -= 1;
    commit_eip<S>(cpu, start, cursor);
    sync_counters(cpu, word);
    const int32_t result = iret_operation<S>(cpu);
    if (result != 0) [[unlikely]] {
        rewind_to_first<S>(cpu, start, first);
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(resume_at_eip<S>);
}

// --- Registration -----------------------------------------------------------------------

template <class S, size_t... M>
void register_far_indirect(table_builder_t& b, std::index_sequence<M...>) {
    // The 24 memory forms of reg 3 (CALL) and reg 5 (JMP); the register forms
    // raise #UD (opcode_map.h).
    constexpr auto form = [](size_t i, unsigned reg) { return ((i >> 3) << 6) | (reg << 3) | (i & 7); };
    (b.add(0xFF | (form(M, 3) << 8), &far_indirect_stub<S, true, form(M, 3)>), ...);
    (b.add(0xFF | (form(M, 5) << 8), &far_indirect_stub<S, false, form(M, 5)>), ...);
}

template <class S>
void register_control_far(table_builder_t& b) {
    b.add_all(0xEA, &far_immediate_handler<S, false>);
    b.add_all(0x9A, &far_immediate_handler<S, true>);
    register_far_indirect<S>(b, std::make_index_sequence<24>{});
    b.add_all(0xCB, &far_return_handler<S, false>);
    b.add_all(0xCA, &far_return_handler<S, true>);
    b.add_all(0xC8, &enter_handler<S>);
    b.add_all(0xCC, &software_interrupt_handler<S, 0>);
    b.add_all(0xCD, &software_interrupt_handler<S, 1>);
    b.add_all(0xCE, &software_interrupt_handler<S, 2>);
    b.add_all(0xCF, &iret_handler<S>);
}

} // namespace i386::interp
