// The routes from the 256 words of an r/m opcode to its handlers, shared by
// the families whose operand has a ModRM byte. Register forms (mod 3) have a
// stub per ModRM value with both registers constant; the memory forms have one
// stub per effective-address form (mod and rm), shared by the eight words that
// differ only in the reg field, which the bodies read from the dispatched
// word. The number of generated functions is what a family's compile time
// grows with, so the memory stubs are not multiplied by the reg field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// The reg field of the dispatched word (opcode byte low, ModRM byte next):
// the memory stubs are shared by the eight words of an address form, so the
// bodies take the register operand from there.
inline unsigned op_reg(uint32_t op) {
    return (op >> 11) & 7;
}

// The bytes of register n at width Bits: AL-BL byte 0 and AH-BH byte 1 of the
// first four registers; 16- and 32-bit registers start at byte 0 of theirs.
template <unsigned Bits>
inline uint8_t* register_bytes(i386_t* cpu, unsigned n) {
    uint8_t* file = reinterpret_cast<uint8_t*>(cpu->regs);
    if constexpr (Bits == 8)
        return file + (n & 3) * 4 + (n >> 2);
    else
        return file + n * 4;
}

// The set whose handlers serve the byte forms of S: the byte forms depend on
// the model and the address size only.
template <class S>
using byte_form_set = handler_set_t<S::flat ? memory_model_t::flat : memory_model_t::paged, 32, S::addr_bits>;

// The handlers of the words of one body: the register stubs, index
// reg x 8 + rm (ModRM C0h-FFh), and the stubs of the 24 memory forms, index
// mod x 8 + rm. Only the slots of the words a body serves are filled.
struct modrm_routes_t {
    std::array<handler_fn, 64> register_forms;
    std::array<handler_fn, 24> memory_forms;
};

// The ModRM value of memory form i (mod x 8 + rm) with a reg field of 0.
template <size_t I>
inline constexpr unsigned ea_modrm = unsigned((I >> 3) << 6) | unsigned(I & 7);

// The ModRM value of register form i: i = reg x 8 + rm when Reg is 8 (all
// rows); i = rm within row Reg of a group opcode otherwise.
template <unsigned Reg, size_t I>
inline constexpr unsigned register_modrm = Reg < 8 ? 0xC0u | (Reg << 3) | unsigned(I) : 0xC0u | unsigned(I);

// The register stubs of a body: 64 for an r/m opcode (Reg 8), 8 for a row of
// a group opcode.
inline constexpr size_t register_form_count(unsigned reg) {
    return reg < 8 ? 8 : 64;
}

// Registers the routes for the 256 words of `opcode`, or for the 32 words
// whose reg field is `reg` when that is 0-7 (the row of a group opcode).
inline void add_modrm_routes(table_builder_t& b, uint8_t opcode, const modrm_routes_t& routes,
                             unsigned reg = 8) {
    for (uint32_t modrm = 0; modrm < 256; ++modrm) {
        if (reg < 8 && ((modrm >> 3) & 7) != reg) continue;
        const unsigned mod = modrm >> 6;
        b.add(opcode | (modrm << 8),
              mod == 3 ? routes.register_forms[modrm & 63] : routes.memory_forms[mod * 8 + (modrm & 7)]);
    }
}

} // namespace i386::interp
