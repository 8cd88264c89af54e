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

// The instances of each prefix handler. The quick ones, in the tables, call
// nothing and need no stack frame. Which one a word gets depends on its second
// byte: after a prefix followed by its opcode (quick_last) the instruction has
// at most four prefixes or was measured already, since from the fourth
// prefix followed by a fifth (quick_chained) it leaves to the long instance,
// which measures the instruction, all further prefixes included, against the
// 15-byte limit. When the next opcode word leaves the page, the general
// instance reads it through the fetch.
enum class prefix_path_t : uint8_t { quick_last, quick_chained, general, long_ };

template <class S, uint8_t Prefix, prefix_path_t Path, size_t Next = 256>
I386_HANDLER(prefix_handler) {
    constexpr bool quick = Path == prefix_path_t::quick_last || Path == prefix_path_t::quick_chained;
    if constexpr (Path == prefix_path_t::quick_chained) {
        // The prefix count so far, this one included, is cursor - start - 1;
        // the next byte is one more.
        if (reinterpret_cast<uintptr_t>(cursor) - reinterpret_cast<uintptr_t>(start) >= prefixes_to_measure)
            [[unlikely]] {
            cursor -= 1;
            I386_TAIL((prefix_handler<S, Prefix, prefix_path_t::long_>));
        }
    }
    if constexpr (quick) {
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
    if constexpr (quick) {
        op = load_le<2>(cursor - 1);
        cursor += 1;
        I386_JUMP(as_handler(cpu->dispatch_tables[next_table][op])(I386_ARGS));
    } else {
        // With five prefixes or more the instruction may pass the 15-byte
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

// Each opcode after a prefix gets an instance of its own (Next), though they
// are the same code: the jump to the opcode's handler is then a host branch
// of its own, with the few targets that opcode has. One jump shared by every
// prefixed opcode has them all, and in real-mode code with 32-bit operands it
// cost about as much again as the instruction it led to.
template <class S, uint8_t Prefix>
void register_prefix(table_builder_t& b) {
    b.add_modrm(Prefix, []<size_t Next>() -> handler_fn {
        if constexpr (is_prefix_byte(Next, S::flat))
            return &prefix_handler<S, Prefix, prefix_path_t::quick_chained>;
        else
            return &prefix_handler<S, Prefix, prefix_path_t::quick_last, Next>;
    });
}

template <class S>
void register_prefixes(table_builder_t& b) {
    register_prefix<S, 0x26>(b);
    register_prefix<S, 0x2E>(b);
    register_prefix<S, 0x36>(b);
    register_prefix<S, 0x3E>(b);
    if constexpr (!S::flat) {
        register_prefix<S, 0x64>(b);
        register_prefix<S, 0x65>(b);
    }
    register_prefix<S, 0x66>(b);
    register_prefix<S, 0x67>(b);
    register_prefix<S, 0xF0>(b);
    register_prefix<S, 0xF2>(b);
    register_prefix<S, 0xF3>(b);
}

} // namespace i386::interp
