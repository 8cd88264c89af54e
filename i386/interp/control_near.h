// Near control transfers: the sixteen conditions, Jcc (70h-7Fh, 0Fh 80h-8Fh),
// JMP (EBh, E9h, FFh /4), LOOPNE/LOOPE/LOOP/JCXZ (E0h-E3h), near CALL (E8h,
// FFh /2), RET (C3h, C2h) and LEAVE (C9h).
//
// How a transfer resumes is the one thing the sets do differently:
// - segmented sets go on at once when the target lies in the page of the
//   instruction's end (EIP follows from the host address there); otherwise
//   they store the new EIP (masked with code_mask: the code segment's size
//   decides the wrap, not the operand size) and continue through
//   check_stop_and_dispatch, which ends the run when keep_running was cleared
//   and otherwise translates CS:EIP through the TLB;
// - flat sets move the host position by the displacement and go on at once
//   without testing keep_running (a guest spinning on a relative jump ends
//   with its budget); computed targets (register, memory, stack) set EIP and
//   go through flat_check_stop_and_dispatch.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/stack.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// The x86 condition of number n (the low four bits of Jcc, SETcc, CMOVcc) on
// the flags image: status byte in the LAHF layout, OF as 0 or 1.
inline bool test_condition(unsigned n, uint8_t status, uint8_t overflow) {
    bool holds;
    switch ((n >> 1) & 7) {
    case 0: holds = overflow != 0; break;                           // O
    case 1: holds = (status & 0x01) != 0; break;                    // B
    case 2: holds = (status & 0x40) != 0; break;                    // Z
    case 3: holds = (status & 0x41) != 0; break;                    // BE
    case 4: holds = (status & 0x80) != 0; break;                    // S
    case 5: holds = (status & 0x04) != 0; break;                    // P
    case 6: holds = ((status >> 7) ^ overflow) != 0; break;         // L
    default: holds = (status & 0x40) || ((status >> 7) ^ overflow); // LE
    }
    return holds != (n & 1);
}

template <unsigned N>
inline bool condition_holds(const cpu_state_t* cpu) {
    return test_condition(N, cpu->flags_lahf, cpu->flags_of);
}

// --- Resuming after a transfer ---------------------------------------------------------

// Flat sets: the host address of a target `delta` bytes (two's complement)
// from the end of the instruction, when it lies in the page of the
// instruction's last byte (cursor - 1 in the flat window): that page was just
// fetched from, so no committed-page test is needed and host pointers alone
// decide. Null for any other page, and when the target's opcode word would
// leave the page. (The segmented sets test the code page's transfer range,
// in_code_range, which also keeps a target inside a 64 KB segment.)
inline const uint8_t* same_page_target(const uint8_t* cursor, uint32_t delta) {
    const uintptr_t last = reinterpret_cast<uintptr_t>(cursor) - 1;
    const uintptr_t to = reinterpret_cast<uintptr_t>(cursor) + static_cast<uintptr_t>(int64_t(int32_t(delta)));
    // One unsigned compare: offsets 0 to FFEh from the start of the last
    // byte's page (below the page start the difference wraps to a huge one).
    const bool elsewhere = to - (last & ~uintptr_t(guest_page_mask)) >= guest_page_mask;
    return elsewhere ? nullptr : reinterpret_cast<const uint8_t*>(to);
}

// A taken transfer is two steps. A plain function commits it (stores EIP, or
// moves the flat cursor; a segmented target in the same page needs neither)
// and returns the target's host address when it lies in the page being run,
// else null; the handler then tail-calls
// resume_transfer with that address in `start` (I386_TAIL_AT): the
// instruction's start is no longer needed once the transfer is committed, and
// every exit that follows sets it afresh. clang inlines the callee of a
// guaranteed tail call, so each transfer compiles into its handler as one
// piece.
//
// In the segmented sets a target in the code page's transfer range has its EIP
// inside the code segment's offsets, so no mask changes it; any other target
// (another page, or past the end of a 64 KB segment, whose masked offset is
// elsewhere) is looked up through the TLB.

// A taken relative transfer by `displacement` (two's complement) from the end
// of the instruction. Segmented sets: `next` is the offset after the
// instruction, eip_at(cursor), which a call has computed already (reading it
// again after the push would be a reload: the guest's stack may alias it).
template <class S>
inline const uint8_t* take_relative_from(cpu_state_t* cpu, const uint8_t*& cursor, uint32_t next,
                                         uint32_t displacement) {
    if constexpr (S::flat) {
        (void)cpu, (void)next;
        const uint8_t* const target = same_page_target(cursor, displacement);
        cursor = host_offset(cursor, static_cast<int32_t>(displacement));
        return target;
    } else {
        // The target's EIP is next + displacement: inside the page's range it
        // needs no mask and its host address follows from the cursor's.
        const uint8_t* const to = host_offset(cursor, static_cast<int32_t>(displacement));
        if (in_code_range(cpu, to) && cpu->keep_running) [[likely]]
            return to;
        cpu->eip = (next + displacement) & cpu->code_mask;
        return nullptr;
    }
}

template <class S>
inline const uint8_t* take_relative(cpu_state_t* cpu, const uint8_t* start, const uint8_t*& cursor,
                                    uint32_t displacement) {
    (void)start;
    const uint32_t next = S::flat ? 0 : eip_at(cpu, cursor);
    return take_relative_from<S>(cpu, cursor, next, displacement);
}

// A transfer to a computed offset (register, memory, stack). The segmented
// sets store the masked target, or with KeepOffset (RET) the popped offset as
// it is: the fetch masks it; the flat sets take the target modulo 4 GB.
template <class S, bool KeepOffset = false>
inline const uint8_t* take_computed(cpu_state_t* cpu, const uint8_t* start, const uint8_t* cursor,
                                    uint32_t target) {
    if constexpr (S::flat) {
        cpu->eip = target;
        if (!cpu->keep_running) [[unlikely]]
            return nullptr;
        return same_page_target(cursor, target - flat_eip(cpu, cursor));
    } else {
        (void)start;
        const uint32_t next = eip_at(cpu, cursor);
        const uint32_t masked = target & cpu->code_mask;
        const uint8_t* const to = host_offset(cursor, static_cast<int32_t>(masked - next));
        // An offset kept unmasked stays EIP as it is: only the TLB path stores it.
        if (in_code_range(cpu, to) && cpu->keep_running && (!KeepOffset || target == masked)) [[likely]]
            return to;
        cpu->eip = KeepOffset ? target : masked;
        return nullptr;
    }
}

// Dispatches at a target in the page being run, with start and cursor
// both at the target (the flat budget exit takes EIP from the cursor): one
// unit, then the opcode word there.
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t dispatch_same_page(I386_PARAMS) {
    if (charge_unit_spent(word)) [[unlikely]]
        I386_TAIL(exit_budget);
    op = load_le<2>(cursor);
    cursor += 2;
    I386_JUMP(as_handler(table[op])(I386_ARGS));
}

// Goes on after a committed transfer; `start` is the target's host address or
// null. Every transfer but a flat relative one tests keep_running (the take
// functions return null when it was cleared): a flat guest spinning on a
// relative jump ends with its budget. Without an address the segmented sets
// dispatch at CS:EIP through the TLB; the flat sets test the target's page
// from the moved cursor (relative) or from EIP (Computed).
template <class S, bool Computed>
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t resume_transfer(I386_PARAMS) {
    if (start) I386_JUMP(dispatch_same_page(word, table, start, start, cpu, op, loc));
    if constexpr (!S::flat)
        I386_TAIL(check_stop_and_dispatch);
    else if constexpr (Computed)
        I386_TAIL(flat_check_stop_and_dispatch);
    else
        I386_TAIL(flat_dispatch_checked);
}

// Offset of the instruction's end (the return address of a call).
template <class S>
inline uint32_t next_eip(const cpu_state_t* cpu, const uint8_t* start, const uint8_t* cursor) {
    if constexpr (S::flat)
        return flat_eip(cpu, cursor);
    else
        return (void)start, eip_at(cpu, cursor);
}

// Fetches the displacement of the operand size, sign-extended to 32 bits.
#define I386_FETCH_REL(S, var)                                                                               \
    I386_FETCH(S, S::op_bits / 8, var##_raw_);                                                               \
    const uint32_t var =                                                                                     \
        S::op_bits == 16 ? static_cast<uint32_t>(static_cast<int16_t>(var##_raw_)) : var##_raw_

// --- Jcc, JMP rel -----------------------------------------------------------------------

// 70h-7Fh: the displacement is the dispatch word's second byte.
template <class S, unsigned N>
I386_HANDLER(jcc_rel8_handler) {
    if (!condition_holds<N>(cpu)) I386_TAIL(next_instruction<S>);
    I386_TAIL_AT((resume_transfer<S, false>),
                 take_relative<S>(cpu, start, cursor, static_cast<int8_t>(op >> 8)));
}

// 0Fh 80h-8Fh: a displacement of the operand size after the opcode pair.
template <class S, unsigned N>
I386_HANDLER(jcc_rel_handler) {
    I386_FETCH_REL(S, disp);
    if (!condition_holds<N>(cpu)) I386_TAIL(next_instruction<S>);
    I386_TAIL_AT((resume_transfer<S, false>), take_relative<S>(cpu, start, cursor, disp));
}

template <class S>
I386_HANDLER(jmp_rel8_handler) {
    I386_TAIL_AT((resume_transfer<S, false>),
                 take_relative<S>(cpu, start, cursor, static_cast<int8_t>(op >> 8)));
}

template <class S>
I386_HANDLER(jmp_rel_handler) {
    cursor -= 1;
    I386_FETCH_REL(S, disp);
    I386_TAIL_AT((resume_transfer<S, false>), take_relative<S>(cpu, start, cursor, disp));
}

// --- LOOPNE, LOOPE, LOOP, JCXZ ------------------------------------------------------------

// The counter is CX with 16-bit addresses (upper half of ECX kept), else ECX.
// The decrement changes no flag.
template <class S>
inline uint32_t decrement_counter(cpu_state_t* cpu) {
    if constexpr (S::addr_bits == 16) {
        const uint32_t cx = (cpu->regs[1] - 1) & 0xFFFF;
        cpu->regs[1] = (cpu->regs[1] & 0xFFFF0000u) | cx;
        return cx;
    } else {
        return --cpu->regs[1];
    }
}

// Kind: 0 LOOPNE, 1 LOOPE, 2 LOOP, 3 JCXZ/JECXZ.
template <class S, unsigned Kind>
I386_HANDLER(loop_handler) {
    bool taken;
    if constexpr (Kind == 3) {
        taken = (S::addr_bits == 16 ? (cpu->regs[1] & 0xFFFF) : cpu->regs[1]) == 0;
    } else {
        const uint32_t counter = decrement_counter<S>(cpu);
        taken = counter != 0;
        if constexpr (Kind == 0) taken = taken && !(cpu->flags_lahf & 0x40);
        if constexpr (Kind == 1) taken = taken && (cpu->flags_lahf & 0x40);
    }
    if (!taken) I386_TAIL(next_instruction<S>);
    I386_TAIL_AT((resume_transfer<S, false>),
                 take_relative<S>(cpu, start, cursor, static_cast<int8_t>(op >> 8)));
}

// --- CALL rel, RET, RET imm16 -------------------------------------------------------------

template <class S>
I386_HANDLER(call_rel_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    cursor -= 1;
    I386_FETCH_REL(S, disp);
    const uint32_t next = next_eip<S>(cpu, start, cursor);
    if (!stack_push<S, bytes>(cpu, next)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL_AT((resume_transfer<S, false>), take_relative_from<S>(cpu, cursor, next, disp));
}

// C3h / C2h: the popped offset becomes EIP unmasked (the fetch masks it). RET
// imm16 releases its bytes as the pop moved the pointer: SP alone on a 16-bit
// stack, the whole ESP on a 32-bit one, as the processor does (the address
// size of the instruction plays no part).
template <class S, bool Immediate>
I386_HANDLER(ret_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    cursor -= 1;
    uint32_t release = 0;
    if constexpr (Immediate) {
        I386_FETCH(S, 2, imm);
        release = imm;
    }
    uint32_t target;
    if (!stack_pop<S, bytes>(cpu, target)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if constexpr (Immediate) stack_move<S>(cpu, static_cast<int32_t>(release));
    I386_TAIL_AT((resume_transfer<S, true>), (take_computed<S, true>(cpu, start, cursor, target)));
}

// CALL rel and RET with the slot in the stack window. Any other slot goes
// to the general forms above before anything changed.
template <class S>
I386_HANDLER(call_rel_quick_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    // The displacement starts in the dispatch word's second byte; one that
    // runs past the page end is left to the general form's fetch.
    const uint8_t* const item = cursor - 1;
    if (!item_in_page<bytes>(item)) [[unlikely]]
        I386_TAIL(call_rel_handler<S>);
    const uint32_t raw = load_le<bytes>(item);
    const uint32_t disp = bytes == 2 ? static_cast<uint32_t>(static_cast<int16_t>(raw)) : raw;
    const uint32_t next = next_eip<S>(cpu, start, item + bytes);
    if (!stack_push_quick<S, bytes>(cpu, next)) [[unlikely]]
        I386_TAIL(call_rel_handler<S>);
    cursor = item + bytes;
    I386_TAIL_AT((resume_transfer<S, false>), take_relative_from<S>(cpu, cursor, next, disp));
}

template <class S>
I386_HANDLER(ret_quick_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    uint32_t target;
    if (!stack_pop_quick<S, bytes>(cpu, target)) [[unlikely]]
        I386_TAIL((ret_handler<S, false>));
    cursor -= 1;
    I386_TAIL_AT((resume_transfer<S, true>), (take_computed<S, true>(cpu, start, cursor, target)));
}

// --- LEAVE ------------------------------------------------------------------------------

// ESP (SP on a 16-bit stack) takes EBP's value and the saved frame pointer is
// popped from there. The slot is read before anything changes, so a fault
// leaves ESP and EBP as they were.
template <class S>
I386_HANDLER(leave_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    cursor -= 1;
    uint32_t frame;
    if (!stack_pop_from<S, bytes>(cpu, cpu->regs[5], frame)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    set_reg<S::op_bits>(cpu, 5, frame);
    I386_TAIL(next_instruction<S>);
}

// --- FF /2 CALL r/m, FF /4 JMP r/m ----------------------------------------------------------

// The target offset read from the operand: 16 bits zero-extended or 32 bits.
// A call reads it before anything is pushed, so [ESP] names the slot from
// before the call.
template <class S, bool Call>
I386_HANDLER(near_indirect_memory_body) {
    constexpr unsigned bytes = S::op_bits / 8;
    uint32_t target;
    if (!operand_load<S, bytes>(cpu, word, loc, target)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if constexpr (Call) {
        if (!stack_push<S, bytes>(cpu, next_eip<S>(cpu, start, cursor))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    I386_TAIL_AT((resume_transfer<S, true>), take_computed<S>(cpu, start, cursor, target));
}

template <class S, bool Call, uint8_t ModRM>
I386_HANDLER(near_indirect_stub) {
    constexpr unsigned bytes = S::op_bits / 8;
    if constexpr ((ModRM >> 6) == 3) {
        const uint32_t target = get_reg<S::op_bits>(cpu, ModRM & 7);
        if constexpr (Call) {
            if (!stack_push<S, bytes>(cpu, next_eip<S>(cpu, start, cursor))) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
        I386_TAIL_AT((resume_transfer<S, true>), take_computed<S>(cpu, start, cursor, target));
    } else {
        if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        I386_TAIL((near_indirect_memory_body<S, Call>));
    }
}

// --- Registration ---------------------------------------------------------------------

template <class S, size_t... N>
void register_conditions(table_builder_t& b, std::index_sequence<N...>) {
    (b.add_all(uint8_t(0x70 + N), &jcc_rel8_handler<S, N>), ...);
    (b.add(0x0F | ((0x80 + N) << 8), &jcc_rel_handler<S, N>), ...);
}

template <class S, size_t... M>
void register_near_indirect(table_builder_t& b, std::index_sequence<M...>) {
    // ModRM values with reg 2 (CALL) and reg 4 (JMP): mod x 40h + reg x 8 + rm.
    constexpr auto form = [](size_t i, unsigned reg) { return ((i >> 3) << 6) | (reg << 3) | (i & 7); };
    (b.add(0xFF | (form(M, 2) << 8), &near_indirect_stub<S, true, form(M, 2)>), ...);
    (b.add(0xFF | (form(M, 4) << 8), &near_indirect_stub<S, false, form(M, 4)>), ...);
}

template <class S>
void register_control_near(table_builder_t& b) {
    register_conditions<S>(b, std::make_index_sequence<16>{});
    b.add_all(0xEB, &jmp_rel8_handler<S>);
    b.add_all(0xE9, &jmp_rel_handler<S>);
    b.add_all(0xE0, &loop_handler<S, 0>);
    b.add_all(0xE1, &loop_handler<S, 1>);
    b.add_all(0xE2, &loop_handler<S, 2>);
    b.add_all(0xE3, &loop_handler<S, 3>);
    b.add_all(0xE8, &call_rel_quick_handler<S>);
    b.add_all(0xC3, &ret_quick_handler<S>);
    b.add_all(0xC2, &ret_handler<S, true>);
    b.add_all(0xC9, &leave_handler<S>);
    register_near_indirect<S>(b, std::make_index_sequence<32>{});
}

} // namespace i386::interp
