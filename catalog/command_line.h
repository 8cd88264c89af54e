// The program's command line. So far only the debugging settings that a new
// machine's CPU takes from it; the parser arrives with start-up.
#pragma once

#include <cstdint>

namespace i386 {
class i386_t;
}

struct command_line_t {
    // Debugging settings. Nothing on the command line fills them yet, so with
    // their defaults apply_debug_options changes nothing.
    struct debug_options_t {
        uint16_t opcode_trap = 0;  // opcode word to trap on (0: none)
        bool profile = false;      // count executed instructions for "visited.asm"
        uint32_t history_size = 0; // recent instructions kept for fatal reports (0: none)
        bool history_full = true;  // keep register snapshots, not only EIPs
        bool trace = false;        // trace every instruction to the "cpu" log
        bool breakpoint_hook = false;
    };

    debug_options_t debug;

    // Applies the debugging settings to a new machine's CPU object.
    void apply_debug_options(i386::i386_t& cpu) const;
};
