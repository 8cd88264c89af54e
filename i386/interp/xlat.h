// XLAT (D7h): AL = the byte at DS:[eBX + AL] (or the override's segment).
// The sum has the address size: with 16-bit addresses it wraps at 64 KB,
// with 32-bit addresses at 4 GB; AL counts unsigned. The flat sets add no
// segment base. No flag changes; a faulting read leaves AL as it was.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

template <class S>
I386_HANDLER(xlat_handler) {
    cursor -= 1;
    uint32_t offset = cpu->regs[3] + get_reg<8>(cpu, 0);
    if constexpr (S::addr_bits == 16) offset &= 0xFFFF;
    uint32_t value;
    if (!operand_load<S, 1>(cpu, word, make_memory_loc(offset, seg_ds, 0), value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    set_reg<8>(cpu, 0, value);
    I386_TAIL(next_instruction<S>);
}

template <class S>
void register_xlat(table_builder_t& b) {
    b.add_all(0xD7, &xlat_handler<S>);
}

} // namespace i386::interp
