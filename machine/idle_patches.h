// Idle-loop patches. Old games wait for time to pass in busy loops (polling
// the tick count, the retrace bit, a key flag). A game description lists such
// loops as byte patterns; when a hardware interrupt arrives while the guest is
// inside one, the machine replaces the loop's closing branch with F1h F1h.
// Each pass through the branch then traps into the machine, which runs the
// original branch in its place and, when the loop is about to repeat, lets the
// run loop sleep until the next timer instead of spinning.
//
// Pattern text: two hexadecimal digits per byte, optionally followed by "&"
// and a mask ("74&fe" is 74h or 75h); "(n)" skips n bytes that match
// anything; "|" marks a position (the branch to patch is the last one unless
// the entry gives its offset); "." only separates items.
#pragma once

#include <cstdint>
#include <vector>

#include "i386/i386.h"
#include "machine/machine_config.h"

class idle_pattern_t {
public:
    // Compiles a match text; throws qel::string_exception_t on a bad one.
    explicit idle_pattern_t(const idle_match_t& entry);

    // Whether guest memory at `address` matches. `first` stands for the dword
    // at the address when it is not 0 (the caller has read it already).
    bool matches(i386::i386_t& cpu, uint32_t address, uint32_t first = 0) const;
    // Whether `dword`, taken as the four bytes at `position` of the pattern,
    // agrees with the pattern there, comparing only the bytes `known` keeps
    // (the others could not be read).
    bool agrees_at(uint32_t position, uint32_t dword, uint32_t known = ~0u) const;

    // Bytes and masks, four to a word, little-endian, one zero word more than
    // the positions need; skipped positions have mask 0.
    std::vector<uint32_t> bytes;
    std::vector<uint32_t> masks;
    // The positions at which a "|" stood.
    std::vector<uint32_t> offsets;
    uint32_t length = 0;
    int32_t patch_offset = 0;
    bool minimal = false;

private:
    // The four pattern (or mask) bytes from `position`, as one dword.
    static uint32_t four_at(const std::vector<uint32_t>& words, uint32_t position);
};

// One installed patch.
struct idle_point_t {
    uint32_t address = 0;    // linear address of the patched branch
    uint16_t saved_word = 0; // the two bytes the patch replaced
    uint8_t type = 16;       // the branch's condition (0-15), 16: always taken
    bool minimal = false;
    uint32_t pattern = 0;    // index of the pattern that found it
    uint32_t start = 0;      // where that pattern matched
};

// The two bytes of a patch.
inline constexpr uint16_t idle_patch_word = 0xF1F1;
