// Facts about the opcode map of the emulated processor that several parts of
// the core rely on, stated once: which first bytes are a whole instruction,
// after which instructions no hardware interrupt is taken, which second bytes
// of 0Fh the processor assigns, and which opcode words raise #UD. The CPU
// object's dispatch tables, the handler sets' invalid words and the tests read
// them from here; a test checks the disassembler and the handler tables
// against this description.
//
// An opcode word is the first two bytes of an instruction after its prefixes,
// the first byte low (the ModRM byte or the second opcode byte high).
#pragma once

#include <array>
#include <cstdint>

namespace i386 {

namespace opcode_map_detail {

// Opcodes complete in one byte (no ModRM, immediate or displacement).
inline constexpr uint8_t one_byte_list[] = {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F,
                                            0xC3, 0xC9, 0xCB, 0xCC, 0xCE, 0xCF, 0xD7, 0xF1, 0xF4, 0xF5};
inline constexpr uint8_t one_byte_ranges[][2] = {{0x40, 0x61}, {0x6C, 0x6F}, {0x90, 0x99}, {0x9B, 0x9F},
                                                 {0xA4, 0xA7}, {0xAA, 0xAF}, {0xEC, 0xEF}, {0xF8, 0xFD}};

// Second bytes of 0Fh that an instruction of the emulated processor uses.
inline constexpr uint8_t assigned_0f_list[] = {
    0x00, 0x01, 0x02, 0x03, 0x06, 0x08, 0x09, 0x0B, 0x30, 0x31, 0x32, 0x6E, 0x6F, 0x71, 0x72, 0x73,
    0x7E, 0x7F, 0xAF,
    0xC0, 0xC1, 0xC7, 0xD1, 0xD2, 0xD3, 0xD5, 0xD8, 0xD9, 0xDB, 0xDC, 0xDD, 0xDF, 0xE1, 0xE2, 0xE5,
    0xE8, 0xE9, 0xEB, 0xEC, 0xED, 0xEF, 0xF1, 0xF2, 0xF3, 0xF5, 0xF8, 0xF9, 0xFA, 0xFC, 0xFD, 0xFE};
inline constexpr uint8_t assigned_0f_ranges[][2] = {{0x20, 0x23}, {0x40, 0x4F}, {0x60, 0x6B},
                                                    {0x74, 0x77}, {0x80, 0x9F}, {0xA0, 0xAD},
                                                    {0xB0, 0xB7}, {0xBA, 0xBF}, {0xC8, 0xCF}};

constexpr std::array<bool, 256> make_set(const uint8_t* list, size_t count, const uint8_t (*ranges)[2],
                                         size_t range_count) {
    std::array<bool, 256> set{};
    for (size_t i = 0; i < count; ++i)
        set[list[i]] = true;
    for (size_t r = 0; r < range_count; ++r)
        for (unsigned op = ranges[r][0]; op <= ranges[r][1]; ++op)
            set[op] = true;
    return set;
}

inline constexpr std::array<bool, 256> one_byte =
    make_set(one_byte_list, std::size(one_byte_list), one_byte_ranges, std::size(one_byte_ranges));
inline constexpr std::array<bool, 256> assigned_0f =
    make_set(assigned_0f_list, std::size(assigned_0f_list), assigned_0f_ranges, std::size(assigned_0f_ranges));

} // namespace opcode_map_detail

// The instruction is its first byte alone.
constexpr bool is_one_byte_opcode(uint8_t first) {
    return opcode_map_detail::one_byte[first];
}

// No hardware interrupt is taken right after the instruction: POP SS and MOV
// to a segment register (so that a stack switch completes), IRET, and STI
// (which enables interrupts only after the next instruction).
constexpr bool sets_interrupt_shadow(uint8_t first) {
    return first == 0x17 || first == 0x8E || first == 0xCF || first == 0xFB;
}

// Some instruction of the emulated processor begins with 0Fh, `second`.
constexpr bool is_assigned_0f(uint8_t second) {
    return opcode_map_detail::assigned_0f[second];
}

// An assigned second byte of 0Fh that the system does not provide (WRMSR,
// RDMSR, RSM and the A6h/A7h words): its handler reports the opcode as
// unsupported and the run ends in front of it (the machine stops) instead of
// raising #UD.
constexpr bool is_unsupported_0f(uint8_t second) {
    switch (second) {
    case 0x30: case 0x32: case 0xA6: case 0xA7: case 0xAA:
        return true;
    default:
        return false;
    }
}

// The opcode word raises #UD (invalid opcode) whatever follows it: the
// unassigned second bytes of 0Fh, SALC (D6h, which this processor model does
// not have), and the ModRM forms that name no operation or an impossible
// operand: BOUND with a register operand (62h with mod 3), MOV r/m, Sreg and MOV Sreg, r/m with reg 6-7 (and CS as a
// destination), LEA, LES and LDS of a register, POP r/m and MOV r/m, imm with reg 1-7,
// group 2 (C0h, C1h, D0h-D3h) /6, FEh /2-/7, FFh /7, far CALL and JMP through a register (FFh /3 and /5
// with mod 3), and the undocumented TEST alias F6h/F7h /1; of the x87
// opcodes (is_invalid_x87_word) the cells that name no instruction, including
// the aliases and no-operations some x87 generations accept.
constexpr bool is_invalid_x87_word(uint8_t first, uint8_t second) {
    const unsigned mod = second >> 6, reg = (second >> 3) & 7;
    if (mod != 3) {
        switch (first) {
        case 0xD9: return reg == 1;
        case 0xDB: return reg == 1 || reg == 4 || reg == 6;
        case 0xDD: return reg == 1 || reg == 5;
        case 0xDF: return reg == 1;
        default: return false;
        }
    }
    switch (first) {
    case 0xD9:
        return (second >= 0xD1 && second <= 0xDF) || second == 0xE2 || second == 0xE3 || second == 0xE6 ||
               second == 0xE7 || second == 0xEF;
    case 0xDA: return second >= 0xE0 && second != 0xE9;
    case 0xDB: return (second >= 0xE0 && second <= 0xE7 && second != 0xE2 && second != 0xE3) || second >= 0xF8;
    case 0xDC: return reg == 2 || reg == 3;
    case 0xDD: return reg == 1 || reg >= 6;
    case 0xDE: return reg == 2 || (reg == 3 && second != 0xD9);
    case 0xDF: return reg <= 3 || (reg == 4 && second != 0xE0) || reg == 7;
    default: return false;
    }
}

constexpr bool is_invalid_word(uint16_t word) {
    const uint8_t first = word & 0xFF, second = word >> 8;
    const unsigned mod = second >> 6, reg = (second >> 3) & 7;
    switch (first) {
    case 0x0F: return !is_assigned_0f(second);
    case 0xD6: return true;
    case 0x62: return mod == 3;
    case 0x8C: return reg >= 6;
    case 0x8D:
    case 0xC4:
    case 0xC5: return mod == 3;
    case 0x8E: return reg == 1 || reg >= 6;
    case 0x8F:
    case 0xC6:
    case 0xC7: return reg != 0;
    case 0xC0:
    case 0xC1:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: return reg == 6;
    case 0xF6:
    case 0xF7: return reg == 1;
    case 0xFE: return reg >= 2;
    case 0xFF: return reg == 7 || (mod == 3 && (reg == 3 || reg == 5));
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
        return is_invalid_x87_word(first, second);
    default: return false;
    }
}

} // namespace i386
