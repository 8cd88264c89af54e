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
// Prefix count (the current prefix included) from which the rest is measured.
inline constexpr uint32_t prefixes_to_measure = max_instruction_length - longest_without_prefixes + 1;

enum class length_verdict_t : uint8_t {
    fits,     // run the instruction (a byte missing within the limit faults in its own fetch)
    too_long, // #GP(0)
    failed,   // the host failed while the bytes were read (pending_error)
};

// Measures the instruction whose prefixes occupy start .. cursor (cursor at
// the byte after the last prefix handled so far) against the limit. `table`
// is the dispatch table the next byte goes through (its operand and address
// size); `flat` selects the flat model's fetch and prefixes. Reads through the
// interpreter's fetch on copies of the positions; a fault met on the way is
// not recorded. When the next byte is itself a prefix, its handler measures.
length_verdict_t measure_instruction(cpu_state_t* cpu, const uint8_t* start, const uint8_t* cursor,
                                     unsigned table, bool flat);

} // namespace i386::interp
