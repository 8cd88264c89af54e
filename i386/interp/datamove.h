// The data-movement families beyond MOV 88h-8Bh. Each is instantiated in
// units of its own (families/datamove_*.cpp), so the per-set units stay small.
#pragma once

#include "i386/interp/table_builder.h"

namespace i386::interp {

// The forms with a ModRM byte (datamove_modrm.h): XCHG 86h/87h, LEA 8Dh,
// MOV r/m, Sreg 8Ch, MOV Sreg, r/m 8Eh, POP r/m 8Fh /0, MOV r/m, imm
// C6h/C7h /0, PUSH r/m FFh /6.
template <class S>
void register_datamove_modrm(table_builder_t& b);

// The forms without one (datamove_stack.h): PUSH and POP of registers,
// segment registers and immediates, PUSHA, POPA, PUSHF, POPF, NOP and XCHG
// with the accumulator, MOV with immediates (B0h-BFh) and with memory
// offsets (A0h-A3h).
template <class S>
void register_datamove_plain(table_builder_t& b);

namespace datamove {

// The segment-register load of the set's model; false with the exception
// pending (the record is then unchanged).
template <class S>
inline bool load_segment(i386_t* cpu, unsigned index, uint32_t value) {
    if constexpr (S::flat)
        return i386_load_segment_flat(cpu, index, value) == 0;
    else
        return i386_load_segment_paged(cpu, index, value) == 0;
}

} // namespace datamove

} // namespace i386::interp
