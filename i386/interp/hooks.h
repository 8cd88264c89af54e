// The debugging hooks of the dispatch: the entries of hook tables 4 and 5,
// through which every instruction passes once (at its first byte) while a hook
// is on, and the opcode trap, which sits in tables 0-3 in place of the words
// that trap_mask/trap_value select.
//
// A hook entry is reached through the dispatch, so the instruction's unit is
// already charged and the opcode word is at hand; it records what its hook
// wants and runs the instruction through the table of the mode
// (base_dispatch_table), so budget accounting is the same with hooks on and
// off. Prefix handlers re-dispatch through tables 0-3 directly, so a prefixed
// instruction passes its hook entry only once.
#pragma once

#include "i386/interp/frame.h"

namespace i386::interp {

// The entries of a hook type for table 4 (32-bit code) and table 5 (16-bit
// code) of an object's model. Exactly 1 and exactly 2 have entries of their
// own (EIP ring, profile); every other type uses the breakpoint entry, which
// serves every bit that is set.
struct hook_entries_t {
    handler_fn code32;
    handler_fn code16;
};
hook_entries_t hook_entries_for(const i386_t* cpu, uint32_t type);

// The opcode-trap entry of handler set `set_id` (0-3 segmented, 4-5 flat): it
// counts the trap, calls the trap callback and, unless the callback moved EIP,
// runs the word through the set's own handler.
handler_fn opcode_trap_entry(unsigned set_id);

} // namespace i386::interp
