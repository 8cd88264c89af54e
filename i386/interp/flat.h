// Guest memory, instruction bytes and dispatch of the flat handler sets.
//
// In the flat model guest linear address A is the host byte flat_window + A.
// Only the pages the guest allocated are committed; `flat_committed` holds one
// byte per 4 KB guest page, `flat_access_end` per page the address below
// which an access of up to 4 bytes that starts there lies in committed
// memory, and every access tests one of them first: one compare and a
// well-predicted branch. An access to an uncommitted page, or one that runs
// into such a page, records #PF (CR2 = the first byte that is not there,
// error code 2 for a write plus 4 at CPL 3) and the helper returns false; the
// handler then leaves through exit_with_exception with EIP at the first prefix
// of the instruction and nothing guest-visible changed. No access ever reaches
// the host's page protection, so a guest can neither crash the host nor reach
// past the window: an access that runs past FFFFFFFFh wraps to linear 0 as a
// 32-bit address does.
//
// Instruction bytes: the fetch position is a host pointer into the window. An
// instruction's bytes are tested once per page: the dispatch tests the page of
// an opcode word that starts a page or follows a transfer, and the fetch
// routines test a page when an item leaves the page of the byte before it
// (fetch.h); inside a page the bytes are read directly.
//
// Handlers end with next_instruction<S>: the inline dispatch of the next
// instruction in the flat sets, dispatch_next in the segmented ones. A flat control
// transfer sets the cursor (or `eip`) and ends with flat_dispatch_checked (or
// flat_check_stop_and_dispatch), which test the target's page.
#pragma once

#include "i386/interp/handler_set.h"

namespace i386::interp {

// ---------------------------------------------------------------------------
// Data accesses. Bytes is 1, 2 or 4; little-endian; any alignment.

// Out of line (flat.cpp): page-crossing accesses, wrapping at 4 GB, and the
// #PF of an uncommitted page. The load returns the value in bits 0-31 and
// flat_load_fault when it faulted (no result by address, so the callers' fast
// paths keep their state in registers).
// They keep the caller's registers (preserve_most), so a handler's fast path
// needs no spills for the call it rarely makes.
inline constexpr uint64_t flat_load_fault = 1ull << 32;
__attribute__((preserve_most)) uint64_t flat_load_slow(cpu_state_t* cpu, uint32_t linear, unsigned bytes);
__attribute__((preserve_most)) bool flat_store_slow(cpu_state_t* cpu, uint32_t linear, unsigned bytes,
                                                    uint32_t value);
__attribute__((preserve_most)) bool flat_writable_slow(cpu_state_t* cpu, uint32_t linear, unsigned bytes);

// True when the `Bytes` bytes at linear can be accessed in the window
// directly: in committed pages and short of the 4 GB end. Up to 4 bytes one
// compare against the access end of the page (flat_access_end; a 1- or
// 2-byte access in the last 3 bytes before an uncommitted page is sent to the
// checked route, which serves it the same); wider operands all in one page.
template <unsigned Bytes>
inline bool flat_in_place(const cpu_state_t* cpu, uint32_t linear) {
#if defined(BRANOX_FLAT_UNCHECKED)
    // Measurement only: the cost of the test itself (an uncommitted page then
    // faults in the host).
    return true;
#else
    if constexpr (Bytes <= 4)
        return linear < cpu->flat_access_end[linear >> 12];
    else
        return cpu->flat_committed[linear >> 12] & ((linear & guest_page_mask) <= guest_page_size - Bytes);
#endif
}

// The host address of the Bytes bytes at linear when they can be accessed
// in place (flat_in_place). Up to 4 bytes the cached run is tried first: one
// subtract and one compare against the state, and the host address is the
// run's plus the difference, so the linear address is not kept beside it.
// Outside the run the table answers; linear then holds the address again
// for the caller's checked route.
template <unsigned Bytes>
[[gnu::always_inline]] inline bool flat_place(cpu_state_t* cpu, uint32_t& linear, uint8_t*& host) {
#if defined(BRANOX_FLAT_UNCHECKED)
    host = cpu->flat_window + linear;
    return true;
#else
    if constexpr (Bytes <= 4) {
        // Zero-extended by the 32-bit subtract; the asm hides that it came
        // from linear, which clang would otherwise keep alive (a copy) for
        // the table's path instead of adding the start back.
        uint64_t inside = uint32_t(linear - cpu->flat_run_start);
        asm("" : "+r"(inside));
        if (inside >= cpu->flat_run_span) [[unlikely]] {
            // The start read again (volatile): kept from the subtract above,
            // it would cost the fast path a register copy.
            linear = uint32_t(inside) + *static_cast<const volatile uint32_t*>(&cpu->flat_run_start);
            if (!flat_in_place<Bytes>(cpu, linear)) return false;
            // Committed but outside the run: after enough of those the next
            // run starts with the cached run moved to the last of them
            // (start_run_flat). No call here: one would cost every handler
            // a stack frame.
            --cpu->flat_run_credit;
            cpu->flat_run_missed = linear;
            // The window address as an offset from the run's (modulo 2^64),
            // so that both paths end in the same add.
            inside = reinterpret_cast<uintptr_t>(cpu->flat_window) -
                     reinterpret_cast<uintptr_t>(cpu->flat_run_host) + linear;
        }
        host = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(cpu->flat_run_host) + inside);
        return true;
    } else {
        if (!flat_in_place<Bytes>(cpu, linear)) return false;
        host = cpu->flat_window + linear;
        return true;
    }
#endif
}

// Reads Bytes bytes at linear; false with #PF (read) recorded.
template <unsigned Bytes>
inline bool flat_load(cpu_state_t* cpu, uint32_t linear, uint32_t& value) {
    uint8_t* host;
    if (flat_place<Bytes>(cpu, linear, host)) [[likely]] {
        value = load_le<Bytes>(host);
        return true;
    }
    const uint64_t r = flat_load_slow(cpu, linear, Bytes);
    value = static_cast<uint32_t>(r);
    return !(r & flat_load_fault);
}

// Writes the low Bytes bytes of value at linear; false with #PF (write)
// recorded, and then no byte has been written.
template <unsigned Bytes>
inline bool flat_store(cpu_state_t* cpu, uint32_t linear, uint32_t value) {
    uint8_t* host;
    if (flat_place<Bytes>(cpu, linear, host)) [[likely]] {
        store_le<Bytes>(host, value);
        return true;
    }
    return flat_store_slow(cpu, linear, Bytes, value);
}

// True when Bytes bytes at linear can be written; false with #PF (write)
// recorded. After true, flat_load and flat_store of the same bytes cannot fail.
template <unsigned Bytes>
inline bool flat_writable(cpu_state_t* cpu, uint32_t linear) {
    uint8_t* host;
    if (flat_place<Bytes>(cpu, linear, host)) [[likely]]
        return true;
    return flat_writable_slow(cpu, linear, Bytes);
}

// Read-modify-write: new value = op(old value) (zero-extended Bytes bytes).
// The write access is tested first, so a fault (#PF with the write bit) leaves
// memory unchanged and op is not called.
template <unsigned Bytes, class Op>
inline bool flat_rmw(cpu_state_t* cpu, uint32_t linear, Op&& op) {
    uint8_t* p;
    if (flat_place<Bytes>(cpu, linear, p)) [[likely]] {
        store_le<Bytes>(p, op(load_le<Bytes>(p)));
        return true;
    }
    if (!flat_writable_slow(cpu, linear, Bytes)) return false;
    const uint32_t old = static_cast<uint32_t>(flat_load_slow(cpu, linear, Bytes));
    flat_store_slow(cpu, linear, Bytes, op(old));
    return true;
}

// ---------------------------------------------------------------------------
// Memory operands of a family written once for all six sets: `loc` from
// decode_ea; the segmented sets add the segment base and go through the TLB,
// the flat sets use the offset as the linear address. False when the access
// faulted (the exception is pending).

template <class S, unsigned Bytes>
inline bool operand_load(cpu_state_t* cpu, uint64_t word, uint64_t loc, uint32_t& value) {
    if constexpr (S::flat)
        return flat_load<Bytes>(cpu, loc_offset(loc), value);
    else
        return mem_read<Bytes>(cpu, operand_linear(cpu, word, loc), value);
}

template <class S, unsigned Bytes>
inline bool operand_store(cpu_state_t* cpu, uint64_t word, uint64_t loc, uint32_t value) {
    if constexpr (S::flat)
        return flat_store<Bytes>(cpu, loc_offset(loc), value);
    else
        return mem_write<Bytes>(cpu, operand_linear(cpu, word, loc), value);
}

// The same at a linear address already formed (the offset in the flat sets).
template <class S, unsigned Bytes>
inline bool linear_load(cpu_state_t* cpu, uint32_t linear, uint32_t& value) {
    if constexpr (S::flat)
        return flat_load<Bytes>(cpu, linear, value);
    else
        return mem_read<Bytes>(cpu, linear, value);
}

template <class S, unsigned Bytes>
inline bool linear_store(cpu_state_t* cpu, uint32_t linear, uint32_t value) {
    if constexpr (S::flat)
        return flat_store<Bytes>(cpu, linear, value);
    else
        return mem_write<Bytes>(cpu, linear, value);
}

// The host address of the Bytes bytes of a memory operand when they can be
// accessed in place: inside one RAM page of the segmented sets' TLB, or in
// committed memory of the flat window (flat_in_place). False otherwise; the
// caller then takes its checked route, which raises the fault or serves the
// device or the page-straddling access, at linear (flat_place hands it back:
// the caller's own copy would be kept alive across the fast path).
template <class S, unsigned Bytes>
inline bool operand_host(cpu_state_t* cpu, uint32_t& linear, uint8_t*& host) {
    if constexpr (S::flat) {
        return flat_place<Bytes>(cpu, linear, host);
    } else {
        return paged_operand_host<Bytes>(cpu, linear, host);
    }
}

// The linear address of the memory operand of address form Ea, whose bytes
// after the ModRM byte the caller has found in the page (tail_in_page): read
// in place, the cursor moved past them. The segmented sets add the base of
// the segment (the prefix's, else the form's default); the flat sets' offset
// is the linear address.
template <class S, unsigned Ea>
inline uint32_t direct_operand_linear(cpu_state_t* cpu, uint64_t word, const uint8_t*& cursor) {
    uint64_t ea = 0;
    const uint8_t* unused_start = nullptr;
    decode_ea<S, Ea, true>(cpu, unused_start, cursor, ea);
    if constexpr (S::flat)
        return loc_offset(ea);
    else
        return operand_segment_base(cpu, word, loc_segment(ea)) + loc_offset(ea);
}

// ---------------------------------------------------------------------------
// Dispatch of the flat sets (flat.cpp).

// Dispatches at the cursor after the unit is charged and start == cursor,
// when the opcode word's page has not been tested: a transfer target, a word
// at a page end, a position past the 4 GB end (it wraps to linear 0).
I386_HANDLER(flat_dispatch_slow);
// Charges a unit and dispatches at the cursor (a transfer target: the cursor
// may lie anywhere, even outside the window, and is taken modulo 4 GB).
I386_HANDLER(flat_dispatch_checked);
// eip is the truth (after a service or a transfer to a computed address):
// ends the run when keep_running is 0, else dispatches at flat_window + eip.
I386_HANDLER(flat_check_stop_and_dispatch);

// The first handler of a flat run (from i386_execute).
uint32_t start_run_flat(cpu_state_t* cpu, int32_t budget);

// EIP of a host position in the window.
inline uint32_t flat_eip(const cpu_state_t* cpu, const uint8_t* position) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(position) -
                                 reinterpret_cast<uintptr_t>(cpu->flat_window));
}

// Page offsets 1 to FFEh: both bytes lie in the page of the byte before them.
inline bool flat_sequential_ok(const uint8_t* cursor) {
#if defined(BRANOX_FLAT_UNCHECKED)
    (void)cursor;
    return true;
#else
    return opcode_word_in_page(cursor);
#endif
}

// The next instruction's start, a copy of the cursor, made a value of its own
// at once (an empty asm that may change it), for the handlers whose cursor
// has not moved since their dispatch. Otherwise clang forms the new cursor in
// a scratch register and moves both into place at the tail call (LEA and two
// MOVs); with the copy made first the cursor advances in its own register,
// one instruction fewer. After an immediate or displacement the copy made
// first costs one instead: those handlers do not take it.
[[gnu::always_inline]] inline void hold_start(const uint8_t*& start) {
    asm("" : "+r"(start));
}

// The inline dispatch of the next instruction in the flat sets: charge the
// unit (clearing the prefixes), stop when the budget is spent, and read the
// opcode word directly when it lies inside the page of the byte before it
// (sequential code: that page has been tested). Any other position takes the
// tested path. Handlers reach it by a guaranteed tail call, which clang
// inlines: the dispatch is a copy at the end of every handler, as a threaded
// interpreter needs for its branch prediction.
template <bool Unmoved = false>
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t flat_next(I386_PARAMS) {
    // start before the budget test: the exit ignores it, and the register
    // then needs no copy of the old start kept for it.
    start = cursor;
    if constexpr (Unmoved) hold_start(start);
    if (charge_unit_spent(word)) [[unlikely]]
        I386_TAIL(exit_budget);
    if (flat_sequential_ok(cursor)) [[likely]] {
        op = load_le<2>(cursor);
        cursor += 2;
        loc = fresh_locator();
        I386_JUMP(as_handler(table[op])(I386_ARGS));
    }
    I386_TAIL(flat_dispatch_slow);
}

// dispatch_next as a copy at the end of each paged handler.
template <bool Unmoved = false>
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t paged_next(I386_PARAMS) {
    start = cursor;
    if constexpr (Unmoved) hold_start(start);
    if (charge_unit_spent(word)) [[unlikely]]
        I386_TAIL(exit_budget);
    if (opcode_word_in_page(cursor)) [[likely]] {
        op = load_le<2>(cursor);
        cursor += 2;
        loc = fresh_locator();
        I386_JUMP(as_handler(table[op])(I386_ARGS));
    }
    I386_TAIL(dispatch_crossing);
}

// The normal end of a handler of set S: `I386_TAIL(next_instruction<S>)`.
// Unmoved: the handler's cursor still stands where its dispatch left it
// (no byte after the opcode word was read), see hold_start.
template <class S, bool Unmoved = false>
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t next_instruction(I386_PARAMS) {
    if constexpr (S::flat)
        I386_TAIL(flat_next<Unmoved>);
    else
        I386_TAIL(paged_next<Unmoved>);
}

// --- Around an operation that moves EIP itself -----------------------------------------
// (far transfers, software interrupts, the services of the custom opcode)

// EIP past the instruction, for the operations that push or save it.
template <class S>
inline void commit_eip(cpu_state_t* cpu, const uint8_t* start, const uint8_t* cursor) {
    if constexpr (S::flat)
        cpu->eip = flat_eip(cpu, cursor);
    else
        (void)start, cpu->eip = eip_at(cpu, cursor);
}

// The instruction's first byte, taken before EIP is committed: the segmented
// sets' EIP and the flat sets' position.
struct first_byte_t {
    uint32_t eip;
    const uint8_t* position;
};
template <class S>
inline first_byte_t first_byte(const cpu_state_t* cpu, const uint8_t* start) {
    if constexpr (S::flat)
        return {0, start};
    else
        return {eip_at(cpu, start), start};
}

// After a failed operation: EIP back on the first byte (segmented sets), or
// the instruction start, from which the exception exit takes EIP (flat sets).
template <class S>
inline void rewind_to_first(cpu_state_t* cpu, const uint8_t*& start, const first_byte_t& first) {
    if constexpr (S::flat)
        start = first.position;
    else
        cpu->eip = first.eip;
}

// After a successful operation: the table in force is reloaded (the operation
// may have changed the mode) and the run goes on at the EIP it set, unless
// keep_running was cleared.
template <class S>
I386_HANDLER(resume_at_eip) {
    table = cpu->dispatch_table;
    if constexpr (S::flat)
        I386_TAIL(flat_check_stop_and_dispatch);
    else
        I386_TAIL(check_stop_and_dispatch);
}

} // namespace i386::interp
