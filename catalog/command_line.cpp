#include "catalog/command_line.h"

#include "i386/i386.h"

void command_line_t::apply_debug_options(i386::i386_t& cpu) const {
    if (debug.opcode_trap) {
        // One word traps: the mask and the value are the same word.
        cpu.trap_mask = debug.opcode_trap;
        cpu.trap_value = debug.opcode_trap;
        cpu.build_dispatch_tables();
    }
    if (debug.profile) cpu.enable_profile();
    if (debug.history_size) cpu.enable_history(debug.history_size, debug.history_full);
    if (debug.trace) {
        cpu.trace_remaining = -1;
        cpu.set_hook(cpu.hook_type | 8);
    }
    if (debug.breakpoint_hook) {
        cpu.instruction_callback = nullptr;
        cpu.set_hook(cpu.hook_type | 0x10);
    }
}
