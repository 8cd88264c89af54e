// WAIT (9Bh), the integer side: the instruction only looks at the x87 unit's
// exception flags. An exception flag (IE, DE, ZE, OE, UE, PE) that is set in
// the status word and unmasked in the control word raises #MF with EIP on
// the WAIT; otherwise WAIT does nothing. CR0.TS and CR0.MP are not
// consulted.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"
#include "i386/x87_kernels.h"

namespace i386::interp {

template <class S>
I386_HANDLER(wait_handler) {
    cursor -= 1;
    if (fpu_wait_faults(cpu)) [[unlikely]]
        I386_TAIL(raise_fpu_error);
    I386_TAIL(next_instruction<S>);
}

template <class S>
void register_wait(table_builder_t& b) {
    b.add_all(0x9B, &wait_handler<S>);
}

} // namespace i386::interp
