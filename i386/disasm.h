// Trace disassembler: one line of lower-case Intel-syntax text for one x86
// instruction of 16-bit or 32-bit code (Pentium with x87 and MMX), for the
// CPU's diagnostic output (history, register dumps, the executed-code listing).
// It is never on an execution path, so it favours plain table lookups over speed
// and depends on nothing but the bytes it is given.
//
// Output conventions: operands separated by a comma without a blank; numbers in
// upper-case hex with an "h" suffix and a leading 0 when they would start with a
// letter; memory operands in brackets with an optional size word and segment
// prefix; branch targets as absolute addresses; the host-call opcode 0F 0B nnnn
// as "custom nnnn".
#pragma once

#include <cstdint>
#include <span>

#include "qel/safe_buffer.h"
#include "qel/string.h"

namespace i386 {

// The flags byte that describes the code being decoded; prefixes change it on
// the way. The dumps pass disasm_code32 or disasm_code16.
enum : uint8_t {
    disasm_segment_mask = 0x07, // segment override: 0 none, 1 ES, 2 CS, 3 SS, 4 DS, 5 FS, 6 GS
    disasm_address32 = 0x10,    // 32-bit addressing (clear: 16-bit)
    disasm_operand32 = 0x20,    // 32-bit operands (clear: 16-bit)
    disasm_code16 = 0x00,
    disasm_code32 = disasm_address32 | disasm_operand32,
};

// Decodes one instruction, prefixes included, from the reader's position and
// returns its text; the position is left after the last byte decoded, so the
// caller learns the length from it. `address` is that of the first byte and is
// used only for branch targets. Throws qel::safe_buffer_error_t when the
// instruction runs past the end of the reader (no text is returned then).
qel::string_t i386_disassemble(safe_buffer_t& reader, uint32_t address, uint8_t flags);

// The same over a span of bytes for 16-bit or 32-bit code: the text and the
// instruction length. Throws like the reader form when the bytes run out.
struct disassembly_t {
    qel::string_t text;
    uint32_t length = 0;
};
disassembly_t i386_disassemble(std::span<const uint8_t> bytes, uint32_t address, bool code32);

// Formats both operands of a ModRM byte at an operand size in bits (8, 16, 32
// give general registers; any other size MMX registers), reading any SIB byte
// and displacement from the reader. The memory form carries the size word only
// when `size_word` is set, and the segment prefix of `flags`.
void i386_format_modrm_operand(qel::string_t& rm_text, qel::string_t& reg_text, uint8_t modrm,
                               safe_buffer_t& reader, int size, uint8_t flags, bool size_word);

// Register name for sizes 8, 16 and 32; any other size names an MMX register.
// The number is taken modulo 8.
const char* i386_register_name(unsigned number, int size);

// "es:" ... "gs:" for the override in flags bits 0-2; empty without one.
const char* i386_segment_prefix_name(uint8_t flags);

// 8 reads one byte, 16 two bytes little-endian (both sign-extended when
// `is_signed`), any other size four bytes.
uint32_t i386_read_immediate(safe_buffer_t& reader, int size, bool is_signed);

// "%Xh", with a 0 in front when the text would start with a letter (0Ah, 10h,
// 0FFFFh).
qel::string_t i386_format_hex(uint32_t value);

// i386_format_hex of i386_read_immediate.
qel::string_t i386_format_immediate(safe_buffer_t& reader, int size, bool is_signed);

// The value's magnitude in hex behind a sign taken from bit 31 of the 32-bit
// value (-8h, +7Fh, +0F0h).
qel::string_t i386_format_signed_immediate(safe_buffer_t& reader, int size, bool is_signed);

// Reads a signed displacement of `size` bits and formats the target
// (address + size / 8 + 1 + displacement) AND mask. The 1 counts the opcode
// byte at `address`.
qel::string_t i386_format_branch_target(safe_buffer_t& reader, uint32_t address, int size, uint32_t mask);

} // namespace i386
