// The ALU families of a handler set. Each family is instantiated outside the
// per-set units, in units of its own (families/*.cpp), one per pair of sets
// that share their byte forms (same model and address size); this keeps the
// per-set units small and spreads the compile over more translation units.
#pragma once

#include "i386/interp/table_builder.h"

namespace i386::interp {

// 00h-05h, 08h-0Dh, 10h-15h and 80h-83h /0-/2 (alu_add_or_adc.h).
template <class S>
void register_add_or_adc(table_builder_t& b);

// 18h-1Dh, 20h-25h, 28h-2Dh and 80h-83h /3-/5 (alu_sbb_and_sub.h).
template <class S>
void register_sbb_and_sub(table_builder_t& b);

// 30h-35h, 38h-3Dh, 80h-83h /6-/7, 84h, 85h, A8h, A9h, F6h/F7h /0-/1
// (alu_xor_cmp_test.h).
template <class S>
void register_xor_cmp_test(table_builder_t& b);

// F6h/F7h /2-/7: NOT, NEG, MUL, IMUL, DIV, IDIV (alu_group3.h).
template <class S>
void register_group3(table_builder_t& b);

// 40h-4Fh, FEh, FFh /0-/1 (alu_incdec.h).
template <class S>
void register_incdec(table_builder_t& b);

// 69h, 6Bh, 0Fh AFh (alu_imul.h).
template <class S>
void register_imul(table_builder_t& b);

} // namespace i386::interp
