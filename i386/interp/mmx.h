// The MMX instructions: the 57 operations of 0F 60-0F FE (the members of the
// shift groups 0F 71, 0F 72 and 0F 73 counted apart), EMMS included.
//
// Register file: MMn is the physical x87 slot n (fpu_regs[n]), whatever the
// stack top is. MMX reads and writes the slot's 64 bits as an integer with
// memcpy, never through a conversion, so any bit pattern (a signalling NaN's
// included) survives until the x87 unit reads it. As on the processor, every
// MMX instruction but EMMS sets the stack top to 0 and marks all eight slots
// valid; EMMS marks them all empty. CR0.EM and CR0.TS are not consulted.
//
// Operations: each packed operation is one 64-bit host SSE2 operation on the
// two operands placed in the low halves of XMM registers (a pack or an
// unpack first joins the operands in one register), never a loop over the
// elements. The shifts take their count as the whole 64-bit source (the
// register and memory forms) or the immediate byte (the groups), and the SSE2
// shifts already give every count above the element width the processor's
// answer: zeros, or the sign for PSRA.
//
// None of the operations depends on the operand size (MOVD always moves 32
// bits), so the 16- and 32-bit operand sets of one model and address size
// share one handler per opcode. Each handler fetches the ModRM byte and
// decodes it through the set's decoder table; a memory operand is read whole
// (8 bytes, also for the unpack-low forms; 4 for MOVD) before anything is
// written.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "i386/interp/modrm_routes.h"
#include "i386/interp/wide_operands.h"

namespace i386::interp {

namespace mmx {

inline uint64_t get(const cpu_state_t* cpu, unsigned n) {
    uint64_t v;
    std::memcpy(&v, &cpu->fpu_regs[n], 8);
    return v;
}

inline void set(cpu_state_t* cpu, unsigned n, uint64_t v) {
    std::memcpy(&cpu->fpu_regs[n], &v, 8);
}

// Every MMX instruction but EMMS: stack top 0, all slots valid.
inline void enter(cpu_state_t* cpu) {
    cpu->fpu_top = 0;
    cpu->fpu_valid = 0xFF;
}

inline __m128i vector(uint64_t v) {
    return _mm_cvtsi64_si128(static_cast<long long>(v));
}
inline uint64_t low(__m128i v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v));
}
inline uint64_t high(__m128i v) {
    return low(_mm_unpackhi_epi64(v, v));
}

// The operation of a two-operand opcode (0F `Opcode`) on d (the reg
// operand) and s (the r/m operand).
template <uint8_t Opcode>
inline uint64_t apply(uint64_t d64, uint64_t s64) {
    const __m128i d = vector(d64), s = vector(s64);
    // d0..d3 then s0..s3 (words), for the packs.
    const __m128i joined = _mm_unpacklo_epi64(d, s);
    // clang-format off
    if constexpr (Opcode == 0x60) return low(_mm_unpacklo_epi8(d, s));
    else if constexpr (Opcode == 0x61) return low(_mm_unpacklo_epi16(d, s));
    else if constexpr (Opcode == 0x62) return low(_mm_unpacklo_epi32(d, s));
    else if constexpr (Opcode == 0x63) return low(_mm_packs_epi16(joined, joined));
    else if constexpr (Opcode == 0x64) return low(_mm_cmpgt_epi8(d, s));
    else if constexpr (Opcode == 0x65) return low(_mm_cmpgt_epi16(d, s));
    else if constexpr (Opcode == 0x66) return low(_mm_cmpgt_epi32(d, s));
    else if constexpr (Opcode == 0x67) return low(_mm_packus_epi16(joined, joined));
    // The high halves interleaved are the upper qword of the low halves
    // interleaved at full width.
    else if constexpr (Opcode == 0x68) return high(_mm_unpacklo_epi8(d, s));
    else if constexpr (Opcode == 0x69) return high(_mm_unpacklo_epi16(d, s));
    else if constexpr (Opcode == 0x6A) return high(_mm_unpacklo_epi32(d, s));
    else if constexpr (Opcode == 0x6B) return low(_mm_packs_epi32(joined, joined));
    else if constexpr (Opcode == 0x6F) return s64; // MOVQ mm, mm/m64
    else if constexpr (Opcode == 0x74) return low(_mm_cmpeq_epi8(d, s));
    else if constexpr (Opcode == 0x75) return low(_mm_cmpeq_epi16(d, s));
    else if constexpr (Opcode == 0x76) return low(_mm_cmpeq_epi32(d, s));
    else if constexpr (Opcode == 0xD1) return low(_mm_srl_epi16(d, s));
    else if constexpr (Opcode == 0xD2) return low(_mm_srl_epi32(d, s));
    else if constexpr (Opcode == 0xD3) return low(_mm_srl_epi64(d, s));
    else if constexpr (Opcode == 0xD5) return low(_mm_mullo_epi16(d, s));
    else if constexpr (Opcode == 0xD8) return low(_mm_subs_epu8(d, s));
    else if constexpr (Opcode == 0xD9) return low(_mm_subs_epu16(d, s));
    else if constexpr (Opcode == 0xDB) return d64 & s64;
    else if constexpr (Opcode == 0xDC) return low(_mm_adds_epu8(d, s));
    else if constexpr (Opcode == 0xDD) return low(_mm_adds_epu16(d, s));
    else if constexpr (Opcode == 0xDF) return ~d64 & s64;
    else if constexpr (Opcode == 0xE1) return low(_mm_sra_epi16(d, s));
    else if constexpr (Opcode == 0xE2) return low(_mm_sra_epi32(d, s));
    else if constexpr (Opcode == 0xE5) return low(_mm_mulhi_epi16(d, s));
    else if constexpr (Opcode == 0xE8) return low(_mm_subs_epi8(d, s));
    else if constexpr (Opcode == 0xE9) return low(_mm_subs_epi16(d, s));
    else if constexpr (Opcode == 0xEB) return d64 | s64;
    else if constexpr (Opcode == 0xEC) return low(_mm_adds_epi8(d, s));
    else if constexpr (Opcode == 0xED) return low(_mm_adds_epi16(d, s));
    else if constexpr (Opcode == 0xEF) return d64 ^ s64;
    else if constexpr (Opcode == 0xF1) return low(_mm_sll_epi16(d, s));
    else if constexpr (Opcode == 0xF2) return low(_mm_sll_epi32(d, s));
    else if constexpr (Opcode == 0xF3) return low(_mm_sll_epi64(d, s));
    else if constexpr (Opcode == 0xF5) return low(_mm_madd_epi16(d, s));
    else if constexpr (Opcode == 0xF8) return low(_mm_sub_epi8(d, s));
    else if constexpr (Opcode == 0xF9) return low(_mm_sub_epi16(d, s));
    else if constexpr (Opcode == 0xFA) return low(_mm_sub_epi32(d, s));
    else if constexpr (Opcode == 0xFC) return low(_mm_add_epi8(d, s));
    else if constexpr (Opcode == 0xFD) return low(_mm_add_epi16(d, s));
    else if constexpr (Opcode == 0xFE) return low(_mm_add_epi32(d, s));
    else static_assert(Opcode == 0, "not a two-operand MMX opcode");
    // clang-format on
}

// The opcodes whose handler is `mmx_binary_handler` (MOVQ mm, mm/m64 among
// them: its operation is the source).
inline constexpr uint8_t binary_opcodes[] = {
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6F, 0x74, 0x75,
    0x76, 0xD1, 0xD2, 0xD3, 0xD5, 0xD8, 0xD9, 0xDB, 0xDC, 0xDD, 0xDF, 0xE1, 0xE2, 0xE5, 0xE8,
    0xE9, 0xEB, 0xEC, 0xED, 0xEF, 0xF1, 0xF2, 0xF3, 0xF5, 0xF8, 0xF9, 0xFA, 0xFC, 0xFD, 0xFE};

// A shift group member (0F 71/72/73, reg 2 PSRL, 4 PSRA, 6 PSLL) by a count.
template <uint8_t Group, unsigned Reg>
inline uint64_t shift(uint64_t d64, uint32_t count) {
    const __m128i d = vector(d64), c = _mm_cvtsi32_si128(static_cast<int>(count));
    if constexpr (Group == 0x71)
        return low(Reg == 2 ? _mm_srl_epi16(d, c) : Reg == 4 ? _mm_sra_epi16(d, c) : _mm_sll_epi16(d, c));
    else if constexpr (Group == 0x72)
        return low(Reg == 2 ? _mm_srl_epi32(d, c) : Reg == 4 ? _mm_sra_epi32(d, c) : _mm_sll_epi32(d, c));
    else
        return low(Reg == 2 ? _mm_srl_epi64(d, c) : _mm_sll_epi64(d, c));
}

// The r/m operand as 64 bits: an MMX register, or 8 bytes of memory (false
// with the exception pending).
template <class S>
inline bool load_source(cpu_state_t* cpu, uint64_t word, uint64_t loc, uint64_t& value) {
    if (loc & loc_register_form) {
        value = get(cpu, loc_rm(loc));
        return true;
    }
    const uint32_t linear = operand_address<S>(cpu, word, loc);
    if (const uint8_t* host = host_operand<S, 8>(cpu, linear)) [[likely]] {
        std::memcpy(&value, host, 8);
        return true;
    }
    return load_linear64<S>(cpu, linear, value);
}

template <class S>
inline bool store_memory(cpu_state_t* cpu, uint64_t word, uint64_t loc, uint64_t value) {
    const uint32_t linear = operand_address<S>(cpu, word, loc);
    if (uint8_t* host = host_operand<S, 8>(cpu, linear)) [[likely]] {
        std::memcpy(host, &value, 8);
        return true;
    }
    return store_linear64<S>(cpu, linear, value);
}

} // namespace mmx

// d = d op s for the two-operand opcodes.
template <class S, uint8_t Opcode>
I386_HANDLER(mmx_binary_handler) {
    I386_DECODE_MODRM(S, modrm);
    uint64_t source;
    if (!mmx::load_source<S>(cpu, word, loc, source)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    const unsigned reg = loc_reg(loc);
    mmx::set(cpu, reg, mmx::apply<Opcode>(mmx::get(cpu, reg), source));
    mmx::enter(cpu);
    I386_TAIL(next_instruction<S>);
}

// 0F 71, 0F 72, 0F 73: register operand (mod 3) only, the member by the reg
// field, the count in the immediate byte after the ModRM byte. A memory form
// or an unlisted member raises #UD before anything else is read.
template <class S, uint8_t Group>
I386_HANDLER(mmx_shift_group_handler) {
    I386_FETCH(S, 1, modrm);
    const unsigned reg = (modrm >> 3) & 7;
    const bool valid = (modrm >> 6) == 3 && (reg == 2 || reg == 6 || (reg == 4 && Group != 0x73));
    if (!valid) I386_TAIL(raise_invalid_opcode);
    I386_FETCH(S, 1, count);
    const unsigned rm = modrm & 7;
    const uint64_t d = mmx::get(cpu, rm);
    const uint64_t r = reg == 2   ? mmx::shift<Group, 2>(d, count)
                       : reg == 4 ? mmx::shift<Group, 4>(d, count)
                                  : mmx::shift<Group, 6>(d, count);
    mmx::set(cpu, rm, r);
    mmx::enter(cpu);
    I386_TAIL(next_instruction<S>);
}

// MOVD mm, r/m32 (0F 6E): the general register or 4 bytes, zero-extended.
template <class S>
I386_HANDLER(movd_load_handler) {
    I386_DECODE_MODRM(S, modrm);
    uint32_t value;
    if (loc & loc_register_form) {
        value = cpu->regs[loc_rm(loc)];
    } else if (!linear_load<S, 4>(cpu, operand_address<S>(cpu, word, loc), value)) [[unlikely]] {
        I386_TAIL(exit_with_exception);
    }
    mmx::set(cpu, loc_reg(loc), value);
    mmx::enter(cpu);
    I386_TAIL(next_instruction<S>);
}

// MOVD r/m32, mm (0F 7E): all 32 bits of a general register, in every set.
template <class S>
I386_HANDLER(movd_store_handler) {
    I386_DECODE_MODRM(S, modrm);
    const uint32_t value = uint32_t(mmx::get(cpu, loc_reg(loc)));
    if (loc & loc_register_form) {
        cpu->regs[loc_rm(loc)] = value;
    } else if (!linear_store<S, 4>(cpu, operand_address<S>(cpu, word, loc), value)) [[unlikely]] {
        I386_TAIL(exit_with_exception);
    }
    mmx::enter(cpu);
    I386_TAIL(next_instruction<S>);
}

// MOVQ mm/m64, mm (0F 7F).
template <class S>
I386_HANDLER(movq_store_handler) {
    I386_DECODE_MODRM(S, modrm);
    const uint64_t value = mmx::get(cpu, loc_reg(loc));
    if (loc & loc_register_form) {
        mmx::set(cpu, loc_rm(loc), value);
    } else if (!mmx::store_memory<S>(cpu, word, loc, value)) [[unlikely]] {
        I386_TAIL(exit_with_exception);
    }
    mmx::enter(cpu);
    I386_TAIL(next_instruction<S>);
}

// EMMS (0F 77): every slot empty; nothing else changes.
template <class S>
I386_HANDLER(emms_handler) {
    cpu->fpu_valid = 0;
    I386_TAIL(next_instruction<S>);
}

namespace mmx {

template <class B, size_t... I>
void register_binary(table_builder_t& b, std::index_sequence<I...>) {
    (b.add(0x0Fu | (uint32_t(binary_opcodes[I]) << 8), &mmx_binary_handler<B, binary_opcodes[I]>), ...);
}

} // namespace mmx

template <class S>
void register_mmx(table_builder_t& b) {
    using B = byte_form_set<S>;
    mmx::register_binary<B>(b, std::make_index_sequence<std::size(mmx::binary_opcodes)>{});
    b.add(0x710F, &mmx_shift_group_handler<B, 0x71>);
    b.add(0x720F, &mmx_shift_group_handler<B, 0x72>);
    b.add(0x730F, &mmx_shift_group_handler<B, 0x73>);
    b.add(0x6E0F, &movd_load_handler<B>);
    b.add(0x7E0F, &movd_store_handler<B>);
    b.add(0x7F0F, &movq_store_handler<B>);
    b.add(0x770F, &emms_handler<B>);
}

} // namespace i386::interp
