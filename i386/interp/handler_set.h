// The six handler sets as one template over (memory model, operand size,
// address size), the ModRM effective-address forms every operand stub inlines,
// and the per-set ModRM decoder table of the two-byte opcodes.
//
// A handler set is a type; every family writes its handlers once as templates
// over the set and tests the set's constants with `if constexpr`, so no
// handler ever tests the mode at run time.
#pragma once

#include <array>
#include <bit>
#include <utility>

#include "i386/interp/fetch.h"

namespace i386::interp {

enum class memory_model_t : uint8_t { paged, flat };

template <memory_model_t Model, unsigned OperandBits, unsigned AddressBits>
struct handler_set_t {
    static_assert(OperandBits == 16 || OperandBits == 32);
    static_assert(AddressBits == 16 || AddressBits == 32);
    static_assert(Model == memory_model_t::paged || AddressBits == 32,
                  "the flat model has no 16-bit addressing");

    static constexpr bool flat = Model == memory_model_t::flat;
    static constexpr unsigned op_bits = OperandBits;
    static constexpr unsigned addr_bits = AddressBits;
    // Dispatch table of the set in its model: 66h flips bit 0, 67h bit 1.
    static constexpr unsigned table_index = (OperandBits == 16 ? 1u : 0u) | (AddressBits == 16 ? 2u : 0u);
    // Index of the set among all six (for the static per-set tables).
    static constexpr unsigned set_id = flat ? 4 + table_index : table_index;
};

using seg_o32_a32 = handler_set_t<memory_model_t::paged, 32, 32>;
using seg_o16_a32 = handler_set_t<memory_model_t::paged, 16, 32>;
using seg_o32_a16 = handler_set_t<memory_model_t::paged, 32, 16>;
using seg_o16_a16 = handler_set_t<memory_model_t::paged, 16, 16>;
using flat_o32 = handler_set_t<memory_model_t::flat, 32, 32>;
using flat_o16 = handler_set_t<memory_model_t::flat, 16, 32>;

inline constexpr unsigned handler_set_count = 6;

// ---------------------------------------------------------------------------
// Effective addresses of the ModRM memory forms (mod 0-2). Mod and rm are
// constants of the stub, so each instantiation is straight-line code: at most
// one SIB lookup and one test (mod 0 SIB with base 5). The bytes after the
// ModRM byte (SIB, displacement) are fetched in instruction order. Sets `loc`
// to the offset, the default segment and the reg field; false when a fetch
// faulted (nothing has changed then).
//
// Direct: the caller has made sure that the form's bytes after the ModRM byte
// lie in the page of the ModRM byte and that a mod 0 SIB form has a base
// register (direct_form_ok), so they are read in place with no page test and
// the decode cannot fail.

// The register at byte offset `offset` of the register file: the general
// registers at 0-28, zero_reg (always 0) at 32, as the SIB descriptors name
// them.
inline uint32_t register_at(const cpu_state_t* cpu, unsigned offset) {
    const uint8_t* file = reinterpret_cast<const uint8_t*>(static_cast<const register_file_t*>(cpu)) +
                          offsetof(register_file_t, regs);
    uint32_t v;
    std::memcpy(&v, file + offset, 4);
    return v;
}
// Where the 8-bit register named by the reg field of a dispatched word
// (opcode byte low, ModRM byte high) lies in the register file, looked up by
// the whole word: AL-BL at byte 0 of registers 0-3, AH-BH at byte 1. The
// memory-form handlers share one handler per address form, so the field is
// not a constant there, and taking the register's byte out of its slot by
// shifts cost twice the instructions of the lookup and a byte load. The word
// is the one the dispatch loaded, so it is below 10000h.
extern const std::array<uint8_t, 0x10000> reg_field_byte_offsets;

// The register operand named by the reg field of `op` (op_reg). A byte
// register is read with one byte load at its own offset: a narrow load of a
// slot written whole is served from the store, and the value needs no shift.
template <unsigned Bits>
inline uint32_t get_reg_field(const cpu_state_t* cpu, uint32_t op) {
    if constexpr (Bits == 8) {
        __builtin_assume(op < 0x10000);
        const uint8_t* file = reinterpret_cast<const uint8_t*>(static_cast<const register_file_t*>(cpu)) +
                              offsetof(register_file_t, regs);
        return file[reg_field_byte_offsets[op]];
    } else {
        return get_reg<Bits>(cpu, (op >> 11) & 7);
    }
}

// The register offset of a SIB descriptor that names no register.
inline constexpr uint8_t sib_no_register =
    offsetof(register_file_t, zero_reg) - offsetof(register_file_t, regs);

// The most bytes form ModRM of set S takes after its ModRM byte: SIB and
// displacement (mod 0 SIB counts the displacement that base 5 brings).
template <class S, unsigned ModRM>
inline constexpr unsigned ea_tail_bytes = [] {
    constexpr unsigned mod = ModRM >> 6, rm = ModRM & 7;
    if constexpr (S::addr_bits == 16)
        return mod == 1 ? 1u : (mod == 2 || (mod == 0 && rm == 6)) ? 2u : 0u;
    else
        return (rm == 4 ? 1u : 0u) + (mod == 1 ? 1u : mod == 2 ? 4u : (rm == 4 || rm == 5) ? 4u : 0u);
}();

// True when the Bytes instruction bytes at the cursor lie in the page of the
// byte before it (page offsets 1 to 1000h - Bytes), so that they can be read
// in place: the page of that byte has been fetched from already.
template <unsigned Bytes>
inline bool tail_in_page(const uint8_t* cursor) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(cursor);
    if constexpr (Bytes == 0)
        return true;
    else if constexpr (Bytes == 1)
        return (p & 0xFFF) != 0;
    else if constexpr (Bytes == 2 || Bytes == 4)
        return item_in_page<Bytes>(cursor);
    else if constexpr (Bytes == 3)
        // The four bytes from the one before: one add and one mask test,
        // which also sends page offset 1 to the checked path.
        return item_in_page<4>(cursor - 1);
    else
        return ((p - 1) & 0xFFF) < 0x1000 - Bytes;
}

// True when the Bytes instruction bytes at the cursor and the opcode word
// after them lie in the page of the byte before the cursor. A handler that
// reads its remaining bytes in place tests this once: the dispatch after it
// then needs no test of its own (next_word_in_page). The span is rounded up
// to a power of two, so the test is one add and one mask test; an
// instruction within that many bytes of the page end takes the checked route.
template <unsigned Bytes>
inline bool tail_and_next_in_page(const uint8_t* cursor) {
    constexpr uintptr_t span = std::bit_ceil(Bytes + 2u);
    static_assert(span <= 0x800);
    return ((reinterpret_cast<uintptr_t>(cursor) + (span - 1)) & (0x1000 - span)) != 0;
}

// After tail_and_next_in_page held and the cursor moved past those bytes:
// tells the compiler that the opcode word at the cursor lies in the page of
// the byte before it, the test the dispatch makes, which then folds away.
inline void next_word_in_page(const uint8_t* cursor) {
    if (!opcode_word_in_page(cursor)) __builtin_unreachable();
}

// The fast handlers read a form's bytes in place (decode_ea's Direct) only
// when the mod 0 SIB forms name a base register: base field 5 there brings a
// 32-bit displacement in place of a base, a rare form that the checked route
// serves. The in-place tail of those forms is then the SIB byte alone, and
// the test is the descriptor byte the sum loads anyway, where a test of the
// field in the decoder cost the common form four instructions and a merge
// of two cursor positions.
template <class S, unsigned ModRM>
inline constexpr bool sib_without_mod = S::addr_bits == 32 && (ModRM >> 6) == 0 && (ModRM & 7) == 4;

template <class S, unsigned ModRM>
inline constexpr unsigned direct_tail_bytes = sib_without_mod<S, ModRM> ? 1u : ea_tail_bytes<S, ModRM>;

// True when form ModRM can be decoded in place (Direct) at the cursor, on
// the ModRM byte's successor, with Extra bytes after the form's own (an
// immediate) and the next opcode word in the page as well
// (tail_and_next_in_page).
template <class S, unsigned ModRM, unsigned Extra = 0>
inline bool direct_form_ok(const cpu_state_t* cpu, const uint8_t* cursor) {
    if (!tail_and_next_in_page<direct_tail_bytes<S, ModRM> + Extra>(cursor)) return false;
    if constexpr (sib_without_mod<S, ModRM>) {
        const uint8_t* const d = reinterpret_cast<const uint8_t*>(&cpu->sib_descriptors[0][*cursor]);
        return d[1] != sib_no_register;
    }
    return true;
}

// One item of the form's bytes: in place (Direct) or through the fetch.
template <class S, bool Direct, unsigned Bytes>
inline bool ea_fetch(cpu_state_t* cpu, const uint8_t*& start, const uint8_t*& cursor, uint32_t& value) {
    if constexpr (Direct) {
        value = load_le<Bytes>(cursor);
        cursor += Bytes;
        return true;
    } else {
        return fetch<S::flat, Bytes>(cpu, start, cursor, value);
    }
}

// The base + scaled index sum of one SIB byte read in place, for mod 1 and 2
// (the caller adds the displacement) and mod 0 (where a base of 5 is a
// displacement, which the caller adds). Computed in line: the register loads
// wait for the SIB byte, but that byte is read from the cursor as soon as the
// handler starts, and the handler takes no call and return. A call to one
// function per SIB byte through a table, which gave the loads constant
// addresses, cost the flat memory loop a quarter of its speed: the call and
// its return are two more taken branches in every such instruction.
// The registers are named by the SIB descriptor of the mod (one byte load
// each, at a constant offset from the CPU object): "no index" and the mod 0
// displacement base are then zero_reg, which reads 0, where taking the fields
// out of the byte and testing for those two cases cost five instructions more.
template <unsigned Mod>
inline uint32_t sib_sum(const cpu_state_t* cpu, uint32_t sib) {
    const uint8_t* const d = reinterpret_cast<const uint8_t*>(&cpu->sib_descriptors[Mod][sib]);
    return (register_at(cpu, d[0]) << (sib >> 6)) + register_at(cpu, d[1]);
}

template <class S, unsigned ModRM, bool Direct = false>
inline bool decode_ea(cpu_state_t* cpu, const uint8_t*& start, const uint8_t*& cursor, uint64_t& loc) {
    constexpr unsigned mod = ModRM >> 6, reg = (ModRM >> 3) & 7, rm = ModRM & 7;
    static_assert(mod != 3, "register forms have no effective address");
    uint32_t offset = 0;
    unsigned segment = seg_ds;
    if constexpr (S::addr_bits == 16) {
        // Displacement first, then base + index, all modulo 10000h.
        uint32_t disp = 0;
        if constexpr (mod == 1) {
            uint32_t d;
            if (!ea_fetch<S, Direct, 1>(cpu, start, cursor, d)) return false;
            disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d)));
        } else if constexpr (mod == 2 || (mod == 0 && rm == 6)) {
            if (!ea_fetch<S, Direct, 2>(cpu, start, cursor, disp)) return false;
        }
        const uint32_t bx = cpu->regs[3], bp = cpu->regs[5], si = cpu->regs[6], di = cpu->regs[7];
        uint32_t sum;
        if constexpr (rm == 0)
            sum = bx + si;
        else if constexpr (rm == 1)
            sum = bx + di;
        else if constexpr (rm == 2)
            sum = bp + si;
        else if constexpr (rm == 3)
            sum = bp + di;
        else if constexpr (rm == 4)
            sum = si;
        else if constexpr (rm == 5)
            sum = di;
        else if constexpr (rm == 6)
            sum = mod == 0 ? 0 : bp;
        else
            sum = bx;
        offset = (sum + disp) & 0xFFFF;
        // SS exactly when BP is a term of the sum.
        if constexpr (rm == 2 || rm == 3 || (rm == 6 && mod != 0)) segment = seg_ss;
    } else if constexpr (rm == 4 && Direct) {
        // SIB read in place: the sum of its registers, then the
        // displacement of the mod (or of base 5 under mod 0).
        uint32_t sib, disp = 0;
        ea_fetch<S, true, 1>(cpu, start, cursor, sib);
        if constexpr (mod == 1) {
            ea_fetch<S, true, 1>(cpu, start, cursor, disp);
            disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(disp)));
        } else if constexpr (mod == 2) {
            ea_fetch<S, true, 4>(cpu, start, cursor, disp);
        }
        // Under mod 0 direct_form_ok has sent base field 5 to the checked
        // route: the base is a register.
        offset = sib_sum<mod>(cpu, sib) + disp;
        if constexpr (!S::flat) {
            // SS when the base is ESP, or EBP under mod 1 and 2.
            const bool ss = mod == 0 ? (sib & 7) == 4 : (sib & 6) == 4;
            segment = ss ? seg_ss : seg_ds;
        }
    } else if constexpr (rm == 4) {
        // SIB: the descriptor of the decoder's own mod names the index and base
        // registers (by their byte offsets in the register file; 32 is
        // zero_reg, which reads 0) and the default segment. Its bytes are
        // read one by one: each is then the offset itself, with no shift
        // or mask to take it out of the descriptor.
        uint32_t sib;
        if (!ea_fetch<S, Direct, 1>(cpu, start, cursor, sib)) return false;
        static_assert(std::endian::native == std::endian::little);
        const uint8_t* const d = reinterpret_cast<const uint8_t*>(&cpu->sib_descriptors[mod][sib]);
        uint32_t disp = 0;
        if constexpr (mod == 1) {
            uint32_t b;
            if (!ea_fetch<S, Direct, 1>(cpu, start, cursor, b)) return false;
            disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
        } else if constexpr (mod == 2) {
            if (!ea_fetch<S, Direct, 4>(cpu, start, cursor, disp)) return false;
        }
        const uint32_t index = register_at(cpu, d[0]) << (sib >> 6);
        uint32_t base;
        if constexpr (mod == 0) {
            // Base field 5 under mod 0: a 32-bit displacement in place of a base.
            if (d[1] == sib_no_register) {
                if (!ea_fetch<S, Direct, 4>(cpu, start, cursor, base)) return false;
            } else {
                base = register_at(cpu, d[1]);
            }
        } else {
            base = register_at(cpu, d[1]);
        }
        offset = base + index + disp;
        if constexpr (!S::flat) segment = d[3] >> 5;
    } else {
        if constexpr (mod == 0 && rm == 5) {
            if (!ea_fetch<S, Direct, 4>(cpu, start, cursor, offset)) return false;
        } else {
            uint32_t disp = 0;
            if constexpr (mod == 1) {
                uint32_t b;
                if (!ea_fetch<S, Direct, 1>(cpu, start, cursor, b)) return false;
                disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
            } else if constexpr (mod == 2) {
                if (!ea_fetch<S, Direct, 4>(cpu, start, cursor, disp)) return false;
            }
            offset = cpu->regs[rm] + disp;
        }
        if constexpr (rm == 5 && mod != 0) segment = seg_ss;
    }
    loc = make_memory_loc(offset, segment, reg);
    return true;
}

// decode_ea out of line, for the checked routes that run only when a form's
// bytes run across a page end: one copy per set and form, shared by every
// operation, where an inlined copy with its fetches would sit in each stub.
template <class S, unsigned ModRM>
[[gnu::noinline]] bool decode_ea_checked(cpu_state_t* cpu, const uint8_t*& start, const uint8_t*& cursor,
                                         uint64_t& loc) {
    return decode_ea<S, ModRM>(cpu, start, cursor, loc);
}

// ---------------------------------------------------------------------------
// ModRM decoder table: the handlers of the two-byte opcodes (and BOUND, ARPL)
// fetch their ModRM byte themselves and decode it through one indirect call.
// One decoder per ModRM value and set; register forms hand back the rm and reg
// register numbers (loc_register_form set), so the same decoder serves the
// 8-bit, the 16/32-bit and the MMX register files: the handler knows which
// file its numbers index.

using modrm_decoder_t = bool (*)(cpu_state_t* cpu, const uint8_t*& start, const uint8_t*& cursor,
                                 uint64_t& loc);

template <class S, unsigned ModRM>
bool decode_modrm(cpu_state_t* cpu, const uint8_t*& start, const uint8_t*& cursor, uint64_t& loc) {
    if constexpr ((ModRM >> 6) == 3) {
        loc = make_register_loc(ModRM & 7, (ModRM >> 3) & 7);
        return true;
    } else {
        return decode_ea<S, ModRM>(cpu, start, cursor, loc);
    }
}

template <class S, size_t... M>
constexpr std::array<modrm_decoder_t, 256> make_modrm_decoders(std::index_sequence<M...>) {
    return {&decode_modrm<S, M>...};
}

template <class S>
inline constexpr std::array<modrm_decoder_t, 256> modrm_decoders =
    make_modrm_decoders<S>(std::make_index_sequence<256>{});

// Handler side: fetch the ModRM byte and decode it through the set's table;
// declares `modrm` and `loc` is set. Leaves through exit_with_exception when a
// fetch faulted.
#define I386_DECODE_MODRM(S, modrm)                                                                          \
    I386_FETCH(S, 1, modrm);                                                                                 \
    if (!::i386::interp::modrm_decoders<S>[modrm](cpu, start, cursor, loc)) [[unlikely]]                     \
    I386_TAIL(::i386::interp::exit_with_exception)

} // namespace i386::interp
