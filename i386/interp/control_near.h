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
    const uint32_t w = flags_word(cpu);
    return test_condition(N, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w));
}

// --- Resuming after a transfer ---------------------------------------------------------

// Flat sets: true when `to` lies in the page of the instruction's last byte
// (cursor - 1 in the flat window), with room for its opcode word: that page
// was just fetched from, so no committed-page test is needed and host
// pointers alone decide. (The segmented sets test the code page's transfer
// range, in_code_range, which also keeps a target inside a 64 KB segment.)
inline bool in_same_page(const uint8_t* cursor, const uint8_t* to) {
    const uintptr_t last = reinterpret_cast<uintptr_t>(cursor) - 1;
    // One unsigned compare: offsets 0 to FFEh from the start of the last
    // byte's page (below the page start the difference wraps to a huge one).
    return reinterpret_cast<uintptr_t>(to) - (last & ~uintptr_t(guest_page_mask)) < guest_page_mask;
}

// Dispatches at a target in the page being run, with start and cursor
// both at the target (the flat budget exit takes EIP from the cursor): one
// unit, then the opcode word there.
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t dispatch_same_page(I386_PARAMS) {
    if (charge_unit_spent(word)) [[unlikely]]
        I386_TAIL(exit_budget);
    op = load_le<2>(cursor);
    cursor += 2;
    loc = fresh_locator();
    I386_JUMP(as_handler(table[op])(I386_ARGS));
}

// A taken transfer ends its handler with one of the two entries below, the
// displacement or target offset handed over in `loc` (which the dispatch
// does not need). A target in the page being run is dispatched at once, the
// branch on the page test itself; any other goes through the TLB (segmented
// sets: check_stop_and_dispatch, which also ends the run when keep_running
// was cleared) or the flat page test. clang inlines the callee of a
// guaranteed tail call, so each transfer compiles into its handler as one
// piece.
//
// In the segmented sets a target in the code page's transfer range has its
// EIP inside the code segment's offsets, so no mask changes it; any other
// target (another page, or past the end of a 64 KB segment, whose masked
// offset is elsewhere) is stored masked with code_mask (the code segment's
// size decides the wrap, not the operand size) and looked up through the TLB.
// Flat sets move the cursor and go on without testing keep_running: a guest
// spinning on a relative jump ends with its budget.

// A taken relative transfer by the displacement in `loc` (two's complement,
// 32 bits) from the end of the instruction, at `cursor`.
template <class S>
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t jump_relative(I386_PARAMS) {
    const uint8_t* const to = host_offset(cursor, static_cast<int32_t>(static_cast<uint32_t>(loc)));
    // Neither the displacement nor the old start is needed past this point,
    // so nothing keeps them in registers: the slow paths take EIP from the
    // target's host address, and the exits set start for themselves.
    loc = fresh_locator();
    start = to;
    if constexpr (S::flat) {
        const bool here = in_same_page(cursor, to);
        cursor = to;
        if (here) [[likely]]
            I386_JUMP(dispatch_same_page(word, table, to, to, cpu, op, loc));
        I386_TAIL(flat_dispatch_checked);
    } else {
        if (in_code_range(cpu, to) && cpu->keep_running) [[likely]]
            I386_JUMP(dispatch_same_page(word, table, to, to, cpu, op, loc));
        // The offset after the instruction plus the displacement, modulo
        // 4 GB, is the target's EIP by the page's origin (read here, on the
        // slow path alone: after a call's push the compiler must read it
        // again, as the guest's stack may alias it).
        cpu->eip = eip_at(cpu, to) & cpu->code_mask;
        I386_TAIL(check_stop_and_dispatch);
    }
}

// A transfer to the computed offset in `loc` (register, memory, stack). The
// segmented sets store the masked target, or with KeepOffset (RET) the popped
// offset as it is: the fetch masks it; the flat sets take the target modulo
// 4 GB.
template <class S, bool KeepOffset = false>
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t jump_computed(I386_PARAMS) {
    const uint32_t target = static_cast<uint32_t>(loc);
    if constexpr (S::flat) {
        const uint8_t* const to = cpu->flat_window + target;
        loc = fresh_locator();
        if (in_same_page(cursor, to) && cpu->keep_running) [[likely]]
            I386_JUMP(dispatch_same_page(word, table, to, to, cpu, op, loc));
        cpu->eip = target;
        I386_TAIL(flat_check_stop_and_dispatch);
    } else {
        // The range holds only EIPs within the code segment's offsets, so a
        // target found there needs no mask; an offset past the segment's end
        // (kept unmasked or to be masked) always takes the TLB path.
        const uint8_t* const to = reinterpret_cast<const uint8_t*>(cpu->code_base + uintptr_t(target));
        loc = fresh_locator();
        if (in_code_range(cpu, to) && cpu->keep_running) [[likely]]
            I386_JUMP(dispatch_same_page(word, table, to, to, cpu, op, loc));
        cpu->eip = KeepOffset ? target : target & cpu->code_mask;
        I386_TAIL(check_stop_and_dispatch);
    }
}

// Ends a handler with a taken relative transfer by `displacement` / a
// transfer to the offset `target`.
#define I386_JUMP_RELATIVE(S, displacement)                                                                      do {                                                                                                             loc = static_cast<uint32_t>(displacement);                                                                   I386_TAIL(jump_relative<S>);                                                                             } while (0)
#define I386_JUMP_COMPUTED(S, KeepOffset, target)                                                                do {                                                                                                             loc = static_cast<uint32_t>(target);                                                                         I386_TAIL((jump_computed<S, KeepOffset>));                                                               } while (0)

// Offset of the instruction's end (the return address of a call).
template <class S>
inline uint32_t next_eip(const cpu_state_t* cpu, const uint8_t* start, const uint8_t* cursor) {
    (void)start;
    if constexpr (S::flat)
        return flat_eip(cpu, cursor);
    else
        return eip_at(cpu, cursor);
}

// The displacement of Bytes bytes at p, sign-extended to 32 bits.
template <unsigned Bytes>
inline uint32_t relative_displacement(const uint8_t* p) {
    const uint32_t raw = load_le<Bytes>(p);
    return Bytes == 2 ? static_cast<uint32_t>(static_cast<int16_t>(raw)) : raw;
}

// Fetches the displacement of the operand size, sign-extended to 32 bits.
#define I386_FETCH_REL(S, var)                                                                               \
    I386_FETCH(S, S::op_bits / 8, var##_raw_);                                                               \
    const uint32_t var =                                                                                     \
        S::op_bits == 16 ? static_cast<uint32_t>(static_cast<int16_t>(var##_raw_)) : var##_raw_

// --- Jcc, JMP rel -----------------------------------------------------------------------

// The 8-bit displacement of a short transfer: the dispatched word's second
// byte, sign-extended. (The word, not the instruction bytes in memory: a trap
// may hand the handler bytes other than those stored.) The word sign-extended
// from 16 bits and shifted down is two instructions; clang turns the shift
// back into a byte extract and a sign extension to 32 and then to 64 bits
// (three), so the two are written out, and the range they give is stated for
// the conversions of the transfer, which then fold away.
inline int64_t short_displacement(uint32_t op) {
#if defined(__x86_64__)
    int64_t displacement;
    asm("movswq %w1, %0\n\tsarq $8, %0" : "=r"(displacement) : "r"(op));
    if (displacement < -128 || displacement > 127) __builtin_unreachable();
    return displacement;
#else
    return static_cast<int8_t>(op >> 8);
#endif
}

template <class S, unsigned N>
I386_HANDLER(jcc_rel8_handler) {
    if (!condition_holds<N>(cpu)) I386_TAIL(next_instruction<S>);
    I386_JUMP_RELATIVE(S, short_displacement(op));
}

// 0Fh 80h-8Fh: a displacement of the operand size after the opcode pair.
// A displacement that runs past the page end is fetched by the Checked
// instance, so that the common one makes no call.
template <class S, unsigned N, bool Checked = false>
I386_HANDLER(jcc_rel_handler) {
    if constexpr (Checked) {
        I386_FETCH_REL(S, disp);
        if (!condition_holds<N>(cpu)) I386_TAIL(next_instruction<S>);
        I386_JUMP_RELATIVE(S, disp);
    } else {
        constexpr unsigned bytes = S::op_bits / 8;
        if (!tail_and_next_in_page<bytes>(cursor)) [[unlikely]]
            I386_TAIL((jcc_rel_handler<S, N, true>));
        cursor += bytes;
        if (!condition_holds<N>(cpu)) {
            next_word_in_page(cursor);
            I386_TAIL(next_instruction<S>);
        }
        I386_JUMP_RELATIVE(S, relative_displacement<bytes>(cursor - bytes));
    }
}

template <class S>
I386_HANDLER(jmp_rel8_handler) {
    I386_JUMP_RELATIVE(S, short_displacement(op));
}

template <class S, bool Checked = false>
I386_HANDLER(jmp_rel_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    if constexpr (Checked) {
        cursor -= 1;
        I386_FETCH_REL(S, disp);
        I386_JUMP_RELATIVE(S, disp);
    } else {
        // The displacement starts in the dispatch word's second byte.
        if (!tail_in_page<bytes - 1>(cursor)) [[unlikely]]
            I386_TAIL((jmp_rel_handler<S, true>));
        cursor += bytes - 1;
        I386_JUMP_RELATIVE(S, relative_displacement<bytes>(cursor - bytes));
    }
}

// --- LOOPNE, LOOPE, LOOP, JCXZ ------------------------------------------------------------

// The counter is CX with 16-bit addresses (upper half of ECX kept), else ECX.
// The decrement changes no flag.
// True when the counter is not 0 after the decrement.
template <class S>
inline bool decrement_counter(cpu_state_t* cpu) {
    if constexpr (S::addr_bits == 16) {
        // CX alone; the upper half of ECX is kept. One 16-bit decrement of
        // the whole register's value merges and gives the zero test: the
        // masked subtraction and merge took three more instructions on every
        // LOOP.
        uint32_t ecx = cpu->regs[1];
        bool zero;
        asm("decw %w0" : "+r"(ecx), "=@ccz"(zero));
        cpu->regs[1] = ecx;
        return !zero;
    } else {
        return --cpu->regs[1] != 0;
    }
}

// Kind: 0 LOOPNE, 1 LOOPE, 2 LOOP, 3 JCXZ/JECXZ.
template <class S, unsigned Kind>
I386_HANDLER(loop_handler) {
    bool taken;
    if constexpr (Kind == 3) {
        taken = (S::addr_bits == 16 ? (cpu->regs[1] & 0xFFFF) : cpu->regs[1]) == 0;
    } else {
        taken = decrement_counter<S>(cpu);
        if constexpr (Kind == 0) taken = taken && !(flags_status(cpu) & 0x40);
        if constexpr (Kind == 1) taken = taken && (flags_status(cpu) & 0x40);
    }
    if (!taken) I386_TAIL(next_instruction<S>);
    I386_JUMP_RELATIVE(S, short_displacement(op));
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
    I386_JUMP_RELATIVE(S, disp);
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
    I386_JUMP_COMPUTED(S, true, target);
}

// CALL rel and RET on a RAM stack page or committed flat memory. Any other
// stack goes to the general forms above before anything changed.
template <class S>
I386_HANDLER(call_rel_quick_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    // The displacement starts in the dispatch word's second byte; one that
    // runs past the page end is left to the general form's fetch.
    const uint8_t* const item = cursor - 1;
    if (!item_in_page<bytes>(item)) [[unlikely]]
        I386_TAIL(call_rel_handler<S>);
    const uint32_t disp = relative_displacement<bytes>(item);
    const uint32_t next = next_eip<S>(cpu, start, item + bytes);
    if (!stack_push_quick<S, bytes>(cpu, next)) [[unlikely]]
        I386_TAIL(call_rel_handler<S>);
    cursor = item + bytes;
    I386_JUMP_RELATIVE(S, disp);
}

template <class S>
I386_HANDLER(ret_quick_handler) {
    constexpr unsigned bytes = S::op_bits / 8;
    uint32_t target;
    if (!stack_pop_quick<S, bytes>(cpu, target)) [[unlikely]]
        I386_TAIL((ret_handler<S, false>));
    cursor -= 1;
    I386_JUMP_COMPUTED(S, true, target);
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
    I386_JUMP_COMPUTED(S, false, target);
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
        I386_JUMP_COMPUTED(S, false, target);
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
