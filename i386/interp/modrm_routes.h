// The one route builder and registration loop of every family whose opcodes
// have a ModRM byte. A family supplies, per body (an operation in one form),
// a stubs type naming its register-form and memory-form stubs, and registers
// it for its opcode words: add_modrm<Stubs, Rows>(b, opcode).
//
// Register forms (mod 3) have a stub per ModRM value with both registers
// constant; the memory forms have one stub per effective-address form (mod
// and rm), shared by the eight words that differ only in the reg field, which
// the bodies read from the dispatched word. The number of generated functions
// is what a family's compile time grows with, so the memory stubs are not
// multiplied by the reg field, and register stubs are made only for the rows
// a body serves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// The reg field of the dispatched word (opcode byte low, ModRM byte next):
// the memory stubs are shared by the eight words of an address form, so the
// bodies take the register operand from there.
inline unsigned op_reg(uint32_t op) {
    return (op >> 11) & 7;
}

// The locator of a memory operand `delta` bytes further on: the offset sum is
// taken in 32 bits, not wrapped at a 16-bit address size (the second part of
// a far pointer, the word a bit offset selects).
inline uint64_t loc_displaced(uint64_t loc, uint32_t delta) {
    return (loc & ~uint64_t(0xFFFFFFFF)) | uint32_t(static_cast<uint32_t>(loc) + delta);
}

// The set whose handlers serve the byte forms of S: the byte forms depend on
// the model and the address size only.
template <class S>
using byte_form_set = handler_set_t<S::flat ? memory_model_t::flat : memory_model_t::paged, 32, S::addr_bits>;

// The immediate of a form, fetched after the ModRM byte, SIB and
// displacement: none, a byte, one of the operand's width, or a byte
// sign-extended to it.
enum class immediate_t : uint8_t { none, imm8, full, simm8 };

template <class S, immediate_t Imm, unsigned Bits>
inline bool fetch_immediate(cpu_state_t* cpu, const uint8_t*& start, const uint8_t*& cursor, uint32_t& imm) {
    if constexpr (Imm == immediate_t::full) {
        return fetch<S::flat, Bits / 8>(cpu, start, cursor, imm);
    } else if constexpr (Imm == immediate_t::simm8) {
        if (!fetch<S::flat, 1>(cpu, start, cursor, imm)) return false;
        imm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(imm)));
        return true;
    } else if constexpr (Imm == immediate_t::imm8) {
        return fetch<S::flat, 1>(cpu, start, cursor, imm);
    } else {
        imm = 0;
        return true;
    }
}

// The rows of an opcode a body serves, by the ModRM reg field: bit n for
// reg n. An r/m opcode is served in all rows; a group opcode has a body per
// row.
inline constexpr uint8_t all_rows = 0xFF;
inline constexpr uint8_t row(unsigned reg) {
    return uint8_t(1u << reg);
}

// The handlers of the words of one body in the rows it serves: the register
// stubs, index reg x 8 + rm (ModRM C0h-FFh), and the stubs of the 24 memory
// forms, index mod x 8 + rm. A slot left null is a word the body does not
// serve.
struct modrm_routes_t {
    std::array<handler_fn, 64> register_forms;
    std::array<handler_fn, 24> memory_forms;
    uint8_t rows;
};

// The ModRM value of memory form i (mod x 8 + rm) with a reg field of 0.
template <size_t I>
inline constexpr unsigned ea_modrm = unsigned((I >> 3) << 6) | unsigned(I & 7);

// What a family supplies for one body: a type with
//   template <unsigned ModRM> static constexpr handler_fn register_form;  // ModRM C0h-FFh
//   template <unsigned Ea> static constexpr handler_fn memory_form;       // mod 0-2, rm, reg 0
// naming the stubs (either may be nullptr: LEA has no register forms). The
// route builder instantiates the register stubs of the served rows only.
namespace detail {

template <class Stubs, uint8_t Rows, unsigned ModRM>
constexpr handler_fn register_route() {
    if constexpr ((Rows >> ((ModRM >> 3) & 7)) & 1)
        return Stubs::template register_form<ModRM>;
    else
        return nullptr;
}

template <class Stubs, uint8_t Rows, size_t... R, size_t... I>
constexpr modrm_routes_t make_modrm_routes(std::index_sequence<R...>, std::index_sequence<I...>) {
    return {{register_route<Stubs, Rows, 0xC0u | unsigned(R)>()...}, {Stubs::template memory_form<ea_modrm<I>>...}, Rows};
}

} // namespace detail

// The one route builder: the routes of body Stubs in the rows Rows.
template <class Stubs, uint8_t Rows>
inline constexpr modrm_routes_t modrm_routes =
    detail::make_modrm_routes<Stubs, Rows>(std::make_index_sequence<64>{}, std::make_index_sequence<24>{});

// The one registration loop: every word of `opcode` in the routes' rows whose
// form has a stub. Other words stay free (invalid words are registered as
// such by their family; other rows belong to other bodies).
inline void add_modrm_routes(table_builder_t& b, uint8_t opcode, const modrm_routes_t& routes) {
    for (uint32_t modrm = 0; modrm < 256; ++modrm) {
        if (!((routes.rows >> ((modrm >> 3) & 7)) & 1)) continue;
        const unsigned mod = modrm >> 6;
        const handler_fn h =
            mod == 3 ? routes.register_forms[modrm & 63] : routes.memory_forms[mod * 8 + (modrm & 7)];
        if (h) b.add(opcode | (modrm << 8), h);
    }
}

// Registers body Stubs for the words of `opcode` in rows Rows.
template <class Stubs, uint8_t Rows = all_rows>
void add_modrm(table_builder_t& b, uint8_t opcode) {
    add_modrm_routes(b, opcode, modrm_routes<Stubs, Rows>);
}

} // namespace i386::interp
