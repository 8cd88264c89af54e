// The prefix bytes: segment overrides (26h, 2Eh, 36h, 3Eh, 64h, 65h), operand
// size (66h), address size (67h), LOCK (F0h) and the repeat prefixes (F2h,
// F3h). A prefix is not an instruction: it records itself in the high half of
// the budget word, steps the cursor back onto the byte after it and
// dispatches the next two bytes through the table of the set it selects,
// without charging a unit and without moving the instruction start, so that
// the instruction, prefixes included, is one unit and restarts from its first
// prefix. The selection lasts for this one instruction: the table in force is
// passed on unchanged.
#pragma once

#include "i386/interp/handler_set.h"
#include "i386/interp/length_limit.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// The three instances of each prefix handler. The quick one, in the tables,
// calls nothing and needs no stack frame: from the fifth prefix on it leaves
// to the long one, which measures the instruction against the 15-byte limit,
// and when the next opcode word leaves the page to the general one, which
// reads it through the fetch.
enum class prefix_path_t : uint8_t { quick, general, long_ };

template <class S, uint8_t Prefix, prefix_path_t Path = prefix_path_t::quick>
I386_HANDLER(prefix_handler) {
    if constexpr (Path == prefix_path_t::quick) {
        // The prefix count so far, this one included, is cursor - start - 1.
        if (reinterpret_cast<uintptr_t>(cursor) - reinterpret_cast<uintptr_t>(start) > prefixes_to_measure)
            [[unlikely]] {
            cursor -= 1;
            I386_TAIL((prefix_handler<S, Prefix, prefix_path_t::long_>));
        }
        // The byte after the prefix came with it, in the same page: the next
        // opcode word starts there, and its second byte is in that page too
        // unless the cursor stands at a page start.
        if (page_offset(cursor) == 0) [[unlikely]] {
            cursor -= 1;
            I386_TAIL((prefix_handler<S, Prefix, prefix_path_t::general>));
        }
    }
    // An x86 instruction is at most 15 bytes long. The prefixes alone have
    // reached that length when this one is the 15th byte, and the opcode
    // still follows: #GP(0), as real processors raise it.
    if constexpr (Path == prefix_path_t::long_)
        if (bytes_consumed(start, cursor) >= max_instruction_length) [[unlikely]]
            I386_TAIL(raise_general_protection);
    unsigned next_table = S::table_index;
    if constexpr (Prefix == 0x66) {
        next_table ^= 1;
    } else if constexpr (Prefix == 0x67) {
        if constexpr (S::flat) I386_TAIL(raise_invalid_opcode);
        next_table ^= 2;
    } else if constexpr (Prefix == 0xF0) {
        word |= prefix_lock;
    } else if constexpr (Prefix == 0xF2) {
        word |= prefix_rep;
    } else if constexpr (Prefix == 0xF3) {
        word |= prefix_rep | prefix_repe;
    } else if constexpr (!S::flat) {
        constexpr unsigned segment = Prefix == 0x26   ? seg_es
                                     : Prefix == 0x2E ? seg_cs
                                     : Prefix == 0x36 ? seg_ss
                                     : Prefix == 0x3E ? seg_ds
                                     : Prefix == 0x64 ? seg_fs
                                                      : seg_gs;
        word = with_segment_override(word, segment);
    }
    // The flat sets ignore 26h, 2Eh, 36h and 3Eh; their 64h and 65h forms are
    // registered by the flat sets themselves.
    if constexpr (Path == prefix_path_t::quick) {
        op = load_le<2>(cursor - 1);
        cursor += 1;
        I386_JUMP(as_handler(cpu->dispatch_tables[next_table][op])(I386_ARGS));
    } else {
        // From the fifth prefix on, the instruction may pass the 15-byte
        // limit: it is measured before it runs.
        if constexpr (Path == prefix_path_t::long_) {
            const length_verdict_t verdict = measure_instruction(cpu, start, cursor, next_table, S::flat);
            if (verdict == length_verdict_t::too_long) I386_TAIL(raise_general_protection);
            if (verdict == length_verdict_t::failed) I386_TAIL(exit_with_exception);
        }
        I386_FETCH(S, 2, next);
        op = next;
        I386_JUMP(as_handler(cpu->dispatch_tables[next_table][op])(I386_ARGS));
    }
}

template <class S>
void register_prefixes(table_builder_t& b) {
    b.add_all(0x26, &prefix_handler<S, 0x26>);
    b.add_all(0x2E, &prefix_handler<S, 0x2E>);
    b.add_all(0x36, &prefix_handler<S, 0x36>);
    b.add_all(0x3E, &prefix_handler<S, 0x3E>);
    if constexpr (!S::flat) {
        b.add_all(0x64, &prefix_handler<S, 0x64>);
        b.add_all(0x65, &prefix_handler<S, 0x65>);
    }
    b.add_all(0x66, &prefix_handler<S, 0x66>);
    b.add_all(0x67, &prefix_handler<S, 0x67>);
    b.add_all(0xF0, &prefix_handler<S, 0xF0>);
    b.add_all(0xF2, &prefix_handler<S, 0xF2>);
    b.add_all(0xF3, &prefix_handler<S, 0xF3>);
}

} // namespace i386::interp
