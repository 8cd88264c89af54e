// The interpreter's frame: the one handler signature, the working state that
// travels from handler to handler, the budget word with its prefix bits, the
// exits and dispatch entries, and register access.
//
// Handlers are plain functions chained by guaranteed tail calls. The working
// state (CPU object, budget word, table in force, instruction start, fetch
// cursor, opcode word, operand locator) is passed in arguments, so with the
// preserve_none convention it stays in host registers for the whole run and no
// handler frame ever accumulates on the host stack. A handler ends by
// tail-calling the next handler, a dispatch entry or an exit; the exits return
// the run's result straight up to `i386_execute`.
//
// Rules every handler keeps:
// - every transfer to another handler is `[[clang::musttail]] return f(...)`
//   with the common signature (use I386_TAIL or I386_JUMP);
// - no C++ exception ever leaves a handler: services are called through the
//   guards (the guarded entries of cpu_state.h), which turn exceptions into the
//   pending exception;
// - nothing guest-visible changes before the last access that can fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "i386/cpu_state.h"

namespace i386::interp {

#define I386_HANDLER_ATTR __attribute__((preserve_none))

// The one signature of every handler, dispatch entry and exit.
//   word    budget word: low half the signed instruction budget, high half the
//           prefix state of the instruction being decoded
//   table   the dispatch table in force (65,536 slots)
//   start   host address of the current instruction's first byte (its first
//           prefix); in the paged model it may be re-based onto the next host
//           page, so only cursor - start is meaningful
//   cursor  host address of the next instruction byte to fetch
//   cpu     the CPU object; fifth, so that with preserve_none it arrives in
//           the register the C convention passes its first argument in, and a
//           service call on a slow path (cpu->service(...)) needs no register
//           shuffle that the compiler would hoist onto the fast path
//   op      the opcode word just dispatched (first byte low)
//   loc     operand locator handed from an operand stub to its body
// The result is the run's result: 0 budget spent or stopped, 1 exception
// pending, 2 host failure inside a service. This is the object's handler_t.
using handler_fn = handler_t;

inline dispatch_entry_t as_entry(handler_fn fn) {
    return dispatch_entry_t{fn};
}
inline handler_fn as_handler(dispatch_entry_t entry) {
    return entry.handler;
}

#define I386_PARAMS                                                                                          \
    uint64_t word, const ::i386::dispatch_entry_t *table, const uint8_t *start, const uint8_t *cursor,       \
        ::i386::cpu_state_t *cpu, uint32_t op, uint64_t loc
#define I386_ARGS word, table, start, cursor, cpu, op, loc

// Declares / defines a handler with the common signature.
#define I386_HANDLER(name) I386_HANDLER_ATTR uint32_t name(I386_PARAMS)

// Guaranteed tail transfer with the working state as it now stands.
#define I386_TAIL(fn) [[clang::musttail]] return fn(I386_ARGS)
#define I386_JUMP(...) [[clang::musttail]] return __VA_ARGS__
// Run results.
inline constexpr uint32_t result_budget = 0;
inline constexpr uint32_t result_exception = 1;
inline constexpr uint32_t result_host_failure = 2;

// ---------------------------------------------------------------------------
// Budget word. Decrementing the budget as a 32-bit value writes the high half
// as zero, so the per-instruction charge also clears the prefix state.

inline constexpr uint64_t prefix_segment_shift = 32; // segment number x 32 in bits 32-47
inline constexpr uint64_t prefix_segment_mask = 0xFFFFull << 32;
inline constexpr uint64_t prefix_override = 1ull << 48; // a segment override is present
inline constexpr uint64_t prefix_lock = 1ull << 61;     // F0h
inline constexpr uint64_t prefix_repe = 1ull << 62;     // F3h
inline constexpr uint64_t prefix_rep = 1ull << 63;      // F2h or F3h

inline int32_t budget_of(uint64_t word) {
    return static_cast<int32_t>(static_cast<uint32_t>(word));
}
// One unit for the instruction about to be dispatched; clears the prefixes.
inline uint64_t charge_unit(uint64_t word) {
    return static_cast<uint32_t>(budget_of(word) - 1);
}
// charge_unit in place, true when the budget is spent (it went negative).
// One 32-bit decrement does both (it zeroes the high half) and its sign flag
// is the test: clang otherwise builds the 32-bit difference in a scratch
// register and tests it apart, three more instructions on every dispatch.
inline bool charge_unit_spent(uint64_t& word) {
#if defined(__x86_64__)
    bool spent;
    asm("decl %k0" : "+r"(word), "=@ccs"(spent));
    return spent;
#else
    word = charge_unit(word);
    return budget_of(word) < 0;
#endif
}
inline uint64_t with_segment_override(uint64_t word, unsigned segment) {
    return (word & ~prefix_segment_mask) | prefix_override | (static_cast<uint64_t>(segment * 32) << 32);
}
// The segment a memory operand uses: the override when one is present, else
// the addressing form's default.
inline unsigned effective_segment(uint64_t word, unsigned default_segment) {
    return (word & prefix_override) ? static_cast<unsigned>((word >> 37) & 7) : default_segment;
}

// ---------------------------------------------------------------------------
// Operand locator: what an operand stub hands its body in `loc`.
//   bits 0-31   memory forms: effective offset; register forms: rm register
//   bits 32-39  default segment number (memory forms of the segmented sets)
//   bits 40-47  register named by the ModRM reg field
//   bit  48     set for register forms (mod 3)

inline constexpr uint64_t loc_register_form = 1ull << 48;

inline uint64_t make_memory_loc(uint32_t offset, unsigned segment, unsigned reg) {
    return offset | (static_cast<uint64_t>(segment) << 32) | (static_cast<uint64_t>(reg) << 40);
}
inline uint64_t make_register_loc(unsigned rm, unsigned reg) {
    return rm | (static_cast<uint64_t>(reg) << 40) | loc_register_form;
}
inline uint32_t loc_offset(uint64_t loc) {
    return static_cast<uint32_t>(loc);
}
inline unsigned loc_segment(uint64_t loc) {
    return static_cast<unsigned>((loc >> 32) & 0xFF);
}
inline unsigned loc_reg(uint64_t loc) {
    return static_cast<unsigned>((loc >> 40) & 0xFF);
}
inline unsigned loc_rm(uint64_t loc) {
    return static_cast<unsigned>(loc & 0xFF);
}

// ---------------------------------------------------------------------------
// Host pointers of the working state. The instruction start may be re-based
// onto another host page than the cursor, so distances are taken as integers.

inline uint32_t bytes_consumed(const uint8_t* start, const uint8_t* cursor) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cursor) - reinterpret_cast<uintptr_t>(start));
}
inline const uint8_t* host_offset(const uint8_t* p, intptr_t delta) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(delta));
}
inline uint32_t page_offset(const uint8_t* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 0xFFF);
}
// True when the Bytes bytes at p lie in the host page of the byte before p:
// page offsets 1 to 1000h - Bytes. For a power of two that is one add and one
// mask test (offset + Bytes - 1 has a bit of 1000h - Bytes set); the compare
// form costs two more instructions on every immediate and displacement fetch.
template <unsigned Bytes>
inline bool item_in_page(const uint8_t* p) {
    static_assert(Bytes == 1 || Bytes == 2 || Bytes == 4);
    // The add on the pointer, not on its integer: a one-byte handler's step
    // back (cursor - 1) then cancels against it, where the integer sum kept
    // both steps.
    return (reinterpret_cast<uintptr_t>(p + (Bytes - 1)) & (0x1000u - Bytes)) != 0;
}
// The operand locator at the start of an instruction: nothing, since only an
// operand stub sets it for its own body. Handing on whatever the register
// holds (an empty asm that defines it) spares the dispatch the constant the
// stub before left there, which clang would otherwise materialise again.
[[gnu::always_inline]] inline uint64_t fresh_locator() {
    uint64_t value;
    asm("" : "=r"(value));
    return value;
}

// The opcode word at p lies in p's host page, which is then the page of the
// byte before p as well: offsets 1 to FFEh.
inline bool opcode_word_in_page(const uint8_t* p) {
    return item_in_page<2>(p);
}

template <unsigned Bytes>
inline uint32_t load_le(const uint8_t* p) {
    if constexpr (Bytes == 1) {
        return *p;
    } else if constexpr (Bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}
template <unsigned Bytes>
inline void store_le(uint8_t* p, uint32_t v) {
    if constexpr (Bytes == 1) {
        *p = static_cast<uint8_t>(v);
    } else if constexpr (Bytes == 2) {
        uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// ---------------------------------------------------------------------------
// Register file. Register numbers follow the x86 encoding; 8-bit registers
// 4-7 are byte 1 of registers 0-3 (AH, CH, DH, BH). Narrow writes keep the
// other bits of the 32-bit register.

// Every register access is a 32-bit load or store of the whole register; a
// narrow write loads the register, merges and stores it back. A wider load
// right after a narrower store to the same place cannot take its value from
// the store buffer and waits for the store to complete (a dozen cycles or
// more), and processors that rename memory operands (a load of what a recent
// store wrote becomes a register move, with no latency) do so only for 32-
// and 64-bit accesses. Register values run from one instruction to the next
// through these slots, so the chain through them sets the pace.
//
// The empty asm statements keep clang from narrowing the accesses again (it
// would turn a masked load into a 16-bit one and a merged store into a
// narrow store).
template <unsigned Bits>
inline uint32_t get_reg(const cpu_state_t* cpu, unsigned n) {
    if constexpr (Bits == 32) {
        return cpu->regs[n];
    } else {
        uint32_t r = cpu->regs[Bits == 8 ? n & 3 : n];
        asm("" : "+r"(r));
        if constexpr (Bits == 8)
            return (r >> ((n & 4) * 2)) & 0xFF;
        else
            return r & 0xFFFF;
    }
}
template <unsigned Bits>
inline void set_reg(cpu_state_t* cpu, unsigned n, uint32_t v) {
    if constexpr (Bits == 8) {
        const unsigned shift = (n & 4) * 2;
        uint32_t r = cpu->regs[n & 3];
        asm("" : "+r"(r));
        cpu->regs[n & 3] = (r & ~(0xFFu << shift)) | ((v & 0xFF) << shift);
    } else if constexpr (Bits == 16) {
        // One 16-bit register move does the merge.
        uint32_t r = cpu->regs[n];
        asm("movw %w1, %w0" : "+r"(r) : "r"(static_cast<uint16_t>(v)));
        cpu->regs[n] = r;
    } else {
        cpu->regs[n] = v;
    }
}

// The flags word: OF in bits 0-7, the LAHF image in bits 8-15 (the two bytes
// of flags_of and flags_lahf), read zero-extended. It is loaded and stored
// whole, both bytes at once and always at the same width, for the same
// reason as the registers: every arithmetic instruction stores it and the
// next conditional jump, ADC or INC reads it. The width is 16 bits: the
// kernels leave the word in AX after LAHF and SETO AL (which clears AL's
// upper bits), so the store needs no mask, where a 32-bit store would first
// have to clear the rest of EAX; flags_spare is never written by it. Every
// load is 16 bits as well, so that no load is wider than the store it
// reads from.
inline uint32_t flags_word(const register_file_t* cpu) {
    uint16_t h;
    std::memcpy(&h, &cpu->flags_of, 2);
    uint32_t w = h;
    asm("" : "+r"(w));
    return w;
}
inline void set_flags_word(register_file_t* cpu, uint32_t w) {
    const uint16_t h = static_cast<uint16_t>(w);
    std::memcpy(&cpu->flags_of, &h, 2);
}
// OF (0 or 1) and the LAHF image, as one store.
inline void set_flag_bytes(register_file_t* cpu, uint8_t of, uint8_t lahf) {
    set_flags_word(cpu, uint32_t(of) | (uint32_t(lahf) << 8));
}
// Replaces the LAHF image, OF kept.
inline void set_flags_status(register_file_t* cpu, uint32_t lahf) {
    set_flags_word(cpu, (flags_word(cpu) & 0xFF) | ((lahf & 0xFF) << 8));
}
// The LAHF image alone (SF ZF AF PF CF).
inline uint8_t flags_status(const register_file_t* cpu) {
    // The shift inside the asm keeps the load whole and the byte out of AH,
    // which would tie the value to one of four registers.
    uint16_t h;
    std::memcpy(&h, &cpu->flags_of, 2);
    uint32_t w = h;
    asm("shrl $8, %0" : "+r"(w));
    return static_cast<uint8_t>(w);
}

// ---------------------------------------------------------------------------
// Exits and dispatch entries (run_loop.cpp). All are entered by tail call.

// Dispatches the instruction at the cursor (paged).
I386_HANDLER(dispatch_next);
// dispatch_next's path for an opcode word at page offset FFFh or 0.
I386_HANDLER(dispatch_crossing);
// Dispatches at CS:EIP after a control transfer or a service (paged).
I386_HANDLER(dispatch_at_eip);
// Ends the run when keep_running is 0, else dispatch_at_eip.
I386_HANDLER(check_stop_and_dispatch);
// The instruction is abandoned with the exception in pending_vector.
I386_HANDLER(exit_with_exception);
// The budget is spent (or the run was stopped); `op` names the instruction
// executed last, whose first byte decides the interrupt shadow.
I386_HANDLER(exit_budget);
// exit_budget for flat one-byte handlers that have read one byte too far.
I386_HANDLER(exit_budget_rewind);

// Exception entries: record the exception and leave through
// exit_with_exception with EIP at the faulting instruction.
I386_HANDLER(raise_invalid_opcode);
I386_HANDLER(raise_general_protection);
I386_HANDLER(raise_divide_error);
I386_HANDLER(raise_bound);
I386_HANDLER(raise_fpu_error);

// Dispatch-table entry of every opcode word whose family is not built yet:
// reports "Unsupported opcode %Xh" through the interface and stops the run
// with EIP at the instruction, which is not executed.
I386_HANDLER(unimplemented_opcode);

// An opcode word the system does not provide: reports "Unsupported opcode
// %Xh" through the CPU's report entry (the machine's report stops it) and
// ends the run with EIP at the instruction, which is not executed, so no byte
// after it ever runs as code.
I386_HANDLER(unsupported_opcode_exit);

// Paged model: the EIP of the byte at host address p of the code page in use,
// and setting the origin so that the byte at p has EIP `eip`. Every change of
// the host page the instruction bytes come from (a transfer through the TLB,
// a fetch or dispatch across a page end) sets the origin afresh.
inline uint32_t eip_at(const cpu_state_t* cpu, const uint8_t* p) {
    return cpu->eip_origin + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
inline void anchor_eip(cpu_state_t* cpu, uint32_t eip, const uint8_t* p) {
    cpu->eip_origin = eip - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
// anchor_eip on entering the code page that holds `inside` (p itself may be
// re-based outside it), and that page's transfer range (code_low, code_span,
// code_base).
// A 64 KB code segment may begin or end inside the page; a page wholly
// outside the segment's offsets gets an empty range.
inline void enter_code_page(cpu_state_t* cpu, uint32_t eip, const uint8_t* p, const uint8_t* inside) {
    anchor_eip(cpu, eip, p);
    const uintptr_t page = reinterpret_cast<uintptr_t>(inside) & ~uintptr_t(0xFFF);
    int64_t low = 0, high = 0xFFE;
    const uint32_t page_eip = eip_at(cpu, reinterpret_cast<const uint8_t*>(page));
    // An EIP below the page's first one, or past a wrap of the offsets inside
    // the page, lands outside the range from here: the TLB then finds it.
    cpu->code_base = page - uintptr_t(page_eip);
    if (cpu->code_mask != 0xFFFFFFFFu) {
        const int64_t first = static_cast<int32_t>(page_eip);
        if (-first > low) low = -first;
        if (int64_t(cpu->code_mask) - first < high) high = int64_t(cpu->code_mask) - first;
    }
    if (high < low) {
        cpu->code_low = reinterpret_cast<const uint8_t*>(~uintptr_t(0));
        cpu->code_span = 0;
    } else {
        cpu->code_low = reinterpret_cast<const uint8_t*>(page + uintptr_t(low));
        cpu->code_span = uint64_t(high - low);
    }
}
// The host address lies in the transfer range of the code page being run.
inline bool in_code_range(const cpu_state_t* cpu, const uint8_t* p) {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(cpu->code_low) <= cpu->code_span;
}

// Brings instruction_count and budget up to date before a call into a service
// routine, so that the service sees the exact number of instructions executed.
inline void sync_counters(cpu_state_t* cpu, uint64_t word) {
    int32_t remaining = budget_of(word);
    cpu->instruction_count += cpu->budget - static_cast<uint32_t>(remaining);
    cpu->budget = static_cast<uint32_t>(remaining);
}

// Records an exception for exit_with_exception.
inline void set_pending(cpu_state_t* cpu, uint32_t vector, uint32_t error_code) {
    cpu->pending_vector = vector;
    cpu->pending_error_code = error_code;
}

} // namespace i386::interp
