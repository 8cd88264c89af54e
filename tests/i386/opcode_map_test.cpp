// The description of the opcode map (i386/opcode_map.h) against the two
// other readers of the instruction set that were written apart from it: the
// disassembler, which decodes every form from its own switch, and the handler
// tables of all six sets, which the families fill.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "i386/disasm.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"
#include "i386/opcode_map.h"

namespace i386_test {
namespace {

using namespace i386;
using namespace i386::interp;

bool is_prefix(uint8_t op) {
    switch (op) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
        return true;
    default:
        return false;
    }
}

// The word followed by bytes that complete any form (displacements and
// immediates of zero).
disassembly_t disassemble_word(uint16_t word, bool code32) {
    const std::array<uint8_t, 16> bytes{uint8_t(word), uint8_t(word >> 8)};
    return i386_disassemble(bytes, 0x1000, code32);
}

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04Xh", value);
    return text;
}

TEST(opcode_map, OneByteOpcodesAreThoseTheDisassemblerDecodesFromOneByte) {
    unsigned count = 0;
    for (unsigned op = 0; op < 256; ++op) {
        const bool one_byte = !is_prefix(uint8_t(op)) && disassemble_word(uint16_t(op | 0xC000), false).length == 1;
        EXPECT_EQ(is_one_byte_opcode(uint8_t(op)), one_byte) << hex(op);
        count += one_byte;
    }
    EXPECT_GT(count, 0u);
}

// Words the trace disassembler prints as an instruction although this
// processor model raises #UD for them: it shows what the bytes would mean
// (LEA of a register, MOV to CS, far CALL and JMP through a register, the
// 80386's test-register moves 0F 24h and 0F 26h).
bool disassembler_prints_anyway(uint16_t word) {
    const uint8_t first = word & 0xFF, second = word >> 8;
    const unsigned mod = second >> 6, reg = (second >> 3) & 7;
    return (first == 0x8D && mod == 3) || (first == 0x8E && reg == 1) ||
           (first == 0xFF && mod == 3 && (reg == 3 || reg == 5)) ||
           (first == 0x0F && (second == 0x24 || second == 0x26));
}

// Among the opcodes whose words the description classifies, the disassembler
// has no instruction text ("illegal", or "unk0f" for a second byte of 0Fh it
// does not name) for exactly the invalid words.
TEST(opcode_map, WordsWithoutAnInstructionAreThoseTheDisassemblerCannotName) {
    for (uint8_t first : {0x0F, 0xD6, 0x8C, 0x8D, 0x8E, 0x8F, 0xC6, 0xC7, 0xF6, 0xF7, 0xFE, 0xFF, 0xD8, 0xD9, 0xDA,
                          0xDB, 0xDC, 0xDD, 0xDE, 0xDF}) {
        for (unsigned second = 0; second < 256; ++second) {
            const uint16_t word = uint16_t(first | (second << 8));
            // The words the system answers as unsupported are instructions the
            // disassembler may name or not.
            if (first == 0x0F && is_unsupported_0f(uint8_t(second))) continue;
            const bool no_instruction = is_invalid_word(word) && !disassembler_prints_anyway(word);
            for (bool code32 : {false, true}) {
                // Groups whose ModRM byte 0 names no operation: the MMX shifts
                // (asked with /2 on MM0) and CMPXCHG8B (asked with /1).
                const bool shift_group = first == 0x0F && second >= 0x71 && second <= 0x73;
                const bool cmpxchg8b = first == 0x0F && second == 0xC7;
                const uint8_t modrm = shift_group ? 0xD0 : 0x08;
                const std::string text =
                    (shift_group || cmpxchg8b
                         ? i386_disassemble(std::array<uint8_t, 16>{0x0F, uint8_t(second), modrm}, 0x1000, code32)
                         : disassemble_word(word, code32))
                        .text.c_str();
                const bool no_text = text.rfind("illegal", 0) == 0 || text.rfind("unk0f", 0) == 0;
                EXPECT_EQ(no_instruction, no_text) << hex(word) << (code32 ? " 32-bit: " : " 16-bit: ") << text;
            }
        }
    }
}

// Every set raises #UD for exactly the invalid words of the description, and
// answers the unsupported 0F words with one report handler.
TEST(opcode_map, HandlerTablesOfEverySetRaiseInvalidOpcodeForExactlyTheInvalidWords) {
    for (unsigned set = 0; set < handler_set_count; ++set) {
        const handler_fn* table = handler_set_table(set);
        ASSERT_NE(table, nullptr) << "set " << set;
        for (uint32_t word = 0; word < 65536; ++word)
            EXPECT_EQ(table[word] == &raise_invalid_opcode, is_invalid_word(uint16_t(word)))
                << "set " << set << " word " << hex(word);
        for (unsigned second = 0; second < 256; ++second)
            if (is_unsupported_0f(uint8_t(second)))
                EXPECT_EQ(table[0x0F | (second << 8)], table[0x300F]) << "set " << set << " 0F " << hex(second);
    }
}

} // namespace
} // namespace i386_test
