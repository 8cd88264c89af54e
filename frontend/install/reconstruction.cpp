/*
 * Decodes and runs reconstruction byte code. next_instruction reads one big-endian instruction,
 * its length chosen by the first byte's leading one bits. apply_reconstruction consumes the code
 * in order and writes each run either from earlier output or from the source data at a moving
 * offset, checking every bound before any byte is written.
 */
#include "frontend/install/reconstruction.h"

#include <algorithm>

#include "qel/exception.h"

namespace {

struct instruction_t {
    bool from_source = false;
    uint32_t run = 0;      // c + 1
    uint32_t distance = 0; // d
};

// Decodes the instruction at `at` and moves past it.
instruction_t next_instruction(std::span<const uint8_t> code, size_t& at) {
    const uint8_t first = code[at++];
    size_t more = 0;
    if (first >= 0xF0)
        more = 4;
    else if (first >= 0xE0)
        more = 3;
    else if (first >= 0xC0)
        more = 2;
    else if (first >= 0x80)
        more = 1;
    // The length is checked before any further byte is read, so a truncated instruction never
    // reads past the code's end.
    if (more > code.size() - at) {
        // The 4-byte form is read as a three-byte copy, the others as numbers.
        const char* what = more == 3 ? "Out of bounds copying size %d from offset %d/%d"
                                     : "Out of bounds reading size %d from offset %d/%d";
        throw qel::safe_buffer_error_t(what, int(more), int(at), int(code.size()));
    }
    uint64_t value = first;
    for (size_t i = 0; i < more; ++i)
        value = value << 8 | code[at++];

    instruction_t instruction;
    switch (more) {
    case 0:
        // The one-byte form never takes from the source, so from_source stays false.
        instruction.run = 1;
        instruction.distance = uint32_t(value & 0x7F);
        break;
    // Example: bytes 85 0A give value 0x850A, f = 0, c = 1 (a run of 2) and d = 0x10A = 266.
    case 1:
        instruction.from_source = (value >> 13) & 1;
        instruction.run = uint32_t((value >> 10) & 0x7) + 1;
        instruction.distance = uint32_t(value & 0x3FF);
        break;
    case 2:
        instruction.from_source = (value >> 20) & 1;
        instruction.run = uint32_t((value >> 14) & 0x3F) + 1;
        instruction.distance = uint32_t(value & 0x3FFF);
        break;
    case 3:
        instruction.from_source = (value >> 27) & 1;
        instruction.run = uint32_t((value >> 21) & 0x3F) + 1;
        instruction.distance = uint32_t(value & 0x1FFFFF);
        break;
    default:
        instruction.from_source = (value >> 35) & 1;
        instruction.run = uint32_t((value >> 21) & 0x3FFF) + 1;
        instruction.distance = uint32_t(value & 0x1FFFFF);
        break;
    }
    return instruction;
}

} // namespace

void apply_reconstruction(std::span<uint8_t> output, std::span<const uint8_t> code,
                          std::span<const uint8_t> source) {
    const uint32_t length = uint32_t(source.size());
    uint32_t offset = 0;
    uint64_t made = 0;
    size_t at = 0;
    while (at < code.size()) {
        const instruction_t instruction = next_instruction(code, at);
        // The output has exactly the target's size: a longer byte code is
        // not for this file.
        if (made + instruction.run > output.size()) throw qel::string_exception_t(bad_reconstruction_text);
        if (!instruction.from_source) {
            // A distance d reaches d + 1 bytes back, so at least d + 1 bytes must already have
            // been made.
            if (uint64_t(instruction.distance) + 1 > made)
                throw qel::string_exception_t(bad_reconstruction_text);
            // Example: with made = 5, d = 0 and a run of 3, output[4] is copied into positions 5,
            // 6 and 7, giving the same byte three times.
            const size_t from = size_t(made - instruction.distance - 1);
            // Byte by byte: a run may repeat the bytes it produces.
            for (uint32_t k = 0; k < instruction.run; ++k)
                output[size_t(made) + k] = output[from + k];
        } else {
            if (length == 0 || source.size() > UINT32_MAX)
                throw qel::string_exception_t(bad_reconstruction_text);
            const uint32_t d = instruction.distance;
            // Example with 100 source bytes and offset 10: d = 8 moves the offset forward to 14,
            // and d = 7 moves it back to 7.
            offset = (d & 1) ? (offset + length - (d - 1) / 2) % length : (offset + d / 2) % length;
            // A source copy must fit before the data's end; it does not wrap around.
            if (uint64_t(offset) + instruction.run > length)
                throw qel::string_exception_t("Out of bounds subsetting size %d from offset %d/%d",
                                              int(instruction.run), int(offset), int(length));
            std::copy_n(source.begin() + offset, instruction.run, output.begin() + std::ptrdiff_t(made));
        }
        made += instruction.run;
    }
}
