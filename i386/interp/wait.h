// WAIT (9Bh), the integer side: the instruction only looks at the x87 unit's
// exception flags. An exception flag (IE, DE, ZE, OE, UE, PE) that is set in
// the status word and unmasked in the control word raises #MF with EIP on
// the WAIT; otherwise WAIT does nothing. CR0.TS and CR0.MP are not
// consulted.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// The hook between WAIT and the x87 unit: true when the unit holds an
// unmasked exception that the next waiting instruction must report. The x87
// unit owns the status and control words; WAIT and the waiting x87
// instructions ask here.
inline bool fpu_unmasked_exception(const i386_t* cpu) {
    return (cpu->fpu_status & ~cpu->fpu_control & 0x3F) != 0;
}

template <class S>
I386_HANDLER(wait_handler) {
    cursor -= 1;
    if (fpu_unmasked_exception(cpu)) [[unlikely]]
        I386_TAIL(raise_fpu_error);
    I386_NEXT(S);
}

template <class S>
void register_wait(table_builder_t& b) {
    b.add_all(0x9B, &wait_handler<S>);
}

} // namespace i386::interp
