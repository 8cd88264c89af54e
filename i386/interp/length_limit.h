// The 15-byte limit of an x86 instruction. Without prefixes an instruction is
// at most 11 bytes long (opcode, ModRM, SIB, 32-bit displacement, 32-bit
// immediate), so only an instruction with five prefixes or more can pass the
// limit; the prefix handlers measure those before they run, and no other
// path (dispatch, fetch) pays anything for the limit.
#pragma once

#include "i386/interp/frame.h"

namespace i386::interp {

inline constexpr uint32_t max_instruction_length = 15;
inline constexpr uint32_t longest_without_prefixes = 11;
// Prefix count from which an instruction is measured against the limit.
inline constexpr uint32_t prefixes_to_measure = max_instruction_length - longest_without_prefixes + 1;

// A prefix byte of the model (the flat sets serve 64h and 65h as opcode words
// of their own).
constexpr bool is_prefix_byte(uint32_t byte, bool flat) {
    switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3: return true;
    case 0x64:
    case 0x65: return !flat;
    default: return false;
    }
}

enum class length_verdict_t : uint8_t {
    fits,     // run the instruction (a byte missing within the limit faults in its own fetch)
    too_long, // #GP(0)
    failed,   // the host failed while the bytes were read (pending_error)
};

// Measures the instruction whose prefixes occupy start .. cursor (cursor at
// the byte after the last prefix handled so far) against the limit, with the
// prefixes that still follow. `table` is the dispatch table the next byte goes
// through (its operand and address size); `flat` selects the flat model's
// fetch and prefixes. Reads through the interpreter's fetch on copies of the
// positions; a fault met on the way is not recorded, and a 67h of the flat
// model ends the measure (its handler raises #UD).
length_verdict_t measure_instruction(cpu_state_t* cpu, const uint8_t* start, const uint8_t* cursor,
                                     unsigned table, bool flat);

} // namespace i386::interp
