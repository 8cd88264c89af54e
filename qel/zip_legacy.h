// State of the decoders for the early PKZIP methods: shrink (dynamic LZW with
// partial clearing, method 1) and implode (sliding dictionary with
// Shannon-Fano trees, method 6). The decoders themselves are static members of
// qel::zip_archive_t; the ZIP reader creates one of these for a call and frees
// it afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "qel/zip.h"

namespace qel {

// The shrink code table. Strings are not stored: each code remembers where
// its string was last written in the output and copies it from there.
struct shrink_table_t {
    static constexpr uint32_t code_count = 8192;  // 13-bit codes
    static constexpr uint16_t control_code = 256; // followed by 1 (wider codes) or 2 (partial clear)
    static constexpr uint16_t first_free = 257;   // codes from here on are defined by the stream
    static constexpr uint16_t no_code = 0xFFFF;   // a free code's prefix; the end of the free list
    static constexpr uint16_t stale_length =
        0xFFFF; // the copy in the output no longer matches the prefix chain

    struct code_t {
        uint64_t offset = 0; // where the code's string was last written
        uint16_t length = 0; // its length, or stale_length
        uint16_t prefix = no_code;
        uint8_t last = 0; // the string's final byte
    };

    std::array<code_t, code_count> codes;
    // Codes to define next, ascending, ended by no_code.
    std::array<uint16_t, code_count + 1> free_list;
    uint16_t free_index = 0;
    // Free codes that some code names as its prefix. That happens only when a
    // partial clear frees the code just decoded: the next definition still
    // extends it. When such a code is defined again, every code whose chain
    // runs through it gets a stale copy and is rebuilt on its next use.
    std::array<uint8_t, code_count> orphan_parent;
};

// One Shannon-Fano tree of an imploded member, resolved by a single lookup:
// the next 16 input bits index the table, whose entry holds the code length in
// its low byte and the symbol in its high byte.
struct shannon_fano_tree_t {
    explicit shannon_fano_tree_t(uint32_t symbols) : symbol_count(symbols), table(65536) {}

    uint32_t symbol_count; // 256 for literals, 64 for lengths and distances
    std::vector<uint16_t> table;
};

struct implode_state_t {
    // `window_bits` is 13 for the 8 KB window (flag bit 1), else 12.
    implode_state_t(uint32_t window, bool literal_tree)
        : window_bits(window), literal(literal_tree ? std::make_unique<shannon_fano_tree_t>(256) : nullptr),
          length(64), distance(64) {}

    uint32_t window_bits;
    std::unique_ptr<shannon_fano_tree_t> literal; // null: literals are 8 raw bits
    shannon_fano_tree_t length;
    shannon_fano_tree_t distance;
};

} // namespace qel
