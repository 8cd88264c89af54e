// Trace disassembler: exact texts and lengths of a table of encodings, the
// formatting helpers, bounds errors, a sweep over every two-byte start, and
// instruction lengths checked against GNU objdump over random, structured and
// real code.
#include "i386/disasm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "qel/exception.h"
#include "tests/outside_references.h"

namespace qel {
// Failures show the text, not a list of characters.
void PrintTo(const string_t& text, std::ostream* out) {
    *out << '"' << std::string_view(text) << '"';
}
} // namespace qel

namespace {

using i386::disasm_code16;
using i386::disasm_code32;

// Splits the text on whitespace and reads each token as base 16, keeping only the low byte. For
// example, "8B 45 F8" gives {0x8B, 0x45, 0xF8}. An empty text gives an empty vector, which the
// bounds cases rely on. A token that is not hex makes std::stoul throw.
std::vector<uint8_t> parse_hex(const char* text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token)
        bytes.push_back(uint8_t(std::stoul(token, nullptr, 16)));
    return bytes;
}

// The dumps hand the decoder 16 bytes; unused ones are zero here.
i386::disassembly_t decode16(const std::vector<uint8_t>& bytes, uint32_t address, bool code32) {
    // The zero-filled array gives every case the same 16-byte window. The copy writes past it if a
    // case has more than 16 bytes, so the tables stay within that size.
    std::array<uint8_t, 16> buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    // The decoder receives all 16 bytes, not just the case's own. It can therefore read zero
    // padding: "C1 F0 01" prints "illegal C1 F0 01 00" with length 4, and that fourth byte comes
    // from this padding.
    return i386::i386_disassemble(std::span<const uint8_t>(buffer), address, code32);
}

// ---------------------------------------------------------------------------
// Exact texts

struct text_case_t {
    // The bytes of the instruction, as hex pairs separated by spaces, prefixes included.
    const char* bytes;
    // Selects 32-bit (true) or 16-bit (false) default operand and address sizes; the tables spell
    // these c32 and c16.
    bool code32;
    // Address of the first byte, which includes any prefixes. Only branch targets depend on it,
    // e.g. "74 05" at 1000h prints "jz 1007h".
    uint32_t address;
    // Exact expected text, including any trailing space the decoder leaves after string mnemonics.
    const char* text;
    // Expected number of bytes consumed, counting prefixes. For illegal encodings this is four
    // bytes from the opcode.
    uint32_t length;
};

// Google Test uses this to label a failing parameter, e.g. "32:8B 45 F8", so the report shows
// which row failed.
std::ostream& operator<<(std::ostream& out, const text_case_t& c) {
    return out << (c.code32 ? "32:" : "16:") << c.bytes;
}

// Has no state of its own; each INSTANTIATE_TEST_SUITE_P below feeds it one table.
class DisasmText : public testing::TestWithParam<text_case_t> {};

// Checks text and length separately, so a row whose text is right but whose length is wrong still
// fails on its own line.
TEST_P(DisasmText, TextAndLength) {
    const text_case_t& c = GetParam();
    // Goes through decode16, so every row sees the same zero-padded 16-byte window that the dumps
    // use.
    i386::disassembly_t result = decode16(parse_hex(c.bytes), c.address, c.code32);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.length, c.length);
}

// Named constants for the code32 column, so a row reads "c16" or "c32" instead of a bare bool.
constexpr bool c16 = false;
constexpr bool c32 = true;

// The documented examples first, then one or more cases per opcode family.
const text_case_t documented_cases[] = {
    {"8B 45 F8", c32, 0, "mov eax,[ebp-8h]", 3},
    {"C7 05 00 10 40 00 01 00 00 00", c32, 0, "mov dword [401000h],1h", 10},
    {"26 89 07", c16, 0, "mov es:[bx],ax", 3},
    {"8B 04 B5 00 10 40 00", c32, 0, "mov eax,[esi*4+401000h]", 7},
    {"8B 04 25 00 10 40 00", c32, 0, "mov eax,[+401000h]", 7},
    {"83 C0 FF", c32, 0, "add eax,0FFFFFFFFh", 3},
    {"6B C0 FD", c32, 0, "imul eax,eax,-3h", 3},
    {"74 05", c32, 0x1000, "jz 1007h", 2},
    {"0F 84 00 01 00 00", c32, 0x1000, "jz 1106h", 6},
    {"0F 0B 21 00", c32, 0, "custom 21h", 4},
    {"0F 0F", c32, 0, "unk0f Fh", 2},
    {"0F 05", c32, 0, "unk0f 5h", 2},
    {"66 66 40", c32, 0, "inc eax", 3},
    {"F3 A4", c32, 0, "repz movsb ", 2},
    {"F3 2E A4", c32, 0, "repz movsb cs:", 3},
    {"62 03", c32, 0, "bound eax,[ebx]", 2},
    {"63 C8", c32, 0, "arpl ax,cx", 2},
    {"0F AF C1", c32, 0, "imul eax,ecx", 3},
    {"0F BC C1", c32, 0, "bsf eax,ecx", 3},
    {"0F CF", c32, 0, "bswap edi", 2},
    {"DC FC", c32, 0, "fdiv st(4),st(0)", 2},
    {"D9 E9", c32, 0, "fld2t", 2},
    {"DF E0", c32, 0, "fstsw ax", 2},
    {"D9 D8 00 00", c32, 0, "illegal D9 D8 00 00", 4},
    {"F7 C8 00 00", c32, 0, "illegal F7 C8 00 00", 4},
    {"C1 F0 01", c32, 0, "illegal C1 F0 01 00", 4},
};
// Each table gets its own instantiation name, so filters and reports can tell the groups apart.
INSTANTIATE_TEST_SUITE_P(Documented, DisasmText, testing::ValuesIn(documented_cases));

// Worked example of sign extension in 16-bit code: "83 E4 F0" prints "and sp,0FFFFFFF0h". The byte
// F0h is widened to a 32-bit value even though the operand is sp.
const text_case_t one_byte_cases[] = {
    // Arithmetic rows: direction bit, width bit, accumulator forms.
    {"00 C8", c32, 0, "add al,cl", 2},
    {"03 C8", c32, 0, "add ecx,eax", 2},
    {"29 D8", c16, 0, "sub ax,bx", 2},
    {"32 24", c16, 0, "xor ah,[si]", 2},
    {"32 24 24", c32, 0, "xor ah,[esp]", 3},
    {"05 78 56 34 12", c32, 0, "add eax,12345678h", 5},
    {"66 05 34 12", c32, 0, "add ax,1234h", 4},
    {"3C 0A", c32, 0, "cmp al,0Ah", 2},
    {"1D FF FF", c16, 0, "sbb ax,0FFFFh", 3},
    // Segment pushes and pops, BCD, one-register rows.
    {"1E", c32, 0, "push ds", 1},
    {"07", c32, 0, "pop es", 1},
    {"17", c16, 0, "pop ss", 1},
    {"0E", c16, 0, "push cs", 1},
    {"27", c32, 0, "daa", 1},
    {"2F", c32, 0, "das", 1},
    {"37", c32, 0, "aaa", 1},
    {"3F", c32, 0, "aas", 1},
    {"48", c16, 0, "dec ax", 1},
    {"43", c32, 0, "inc ebx", 1},
    {"57", c32, 0, "push edi", 1},
    {"5D", c16, 0, "pop bp", 1},
    {"60", c16, 0, "pusha", 1},
    {"60", c32, 0, "pushad", 1},
    {"66 61", c32, 0, "popa", 2},
    {"61", c32, 0, "popad", 1},
    // Immediates: unsigned, sign-extended byte, signed multiplier.
    {"68 00 10 40 00", c32, 0, "push 401000h", 5},
    {"68 34 12", c16, 0, "push 1234h", 3},
    {"6A FF", c32, 0, "push 0FFFFFFFFh", 2},
    {"6A 7F", c16, 0, "push 7Fh", 2},
    {"69 C3 10 00 00 00", c32, 0, "imul eax,ebx,+10h", 6},
    {"69 C0 00 00 00 80", c32, 0, "imul eax,eax,-80000000h", 6},
    {"69 C0 FF FF", c16, 0, "imul ax,ax,+0FFFFh", 4},
    {"6B 4D 08 F0", c32, 0, "imul ecx,[ebp+8h],-10h", 4},
    {"6C", c32, 0, "insb", 1},
    {"6D", c16, 0, "insw", 1},
    {"6D", c32, 0, "insd", 1},
    {"6E", c32, 0, "outsb ", 1},
    {"26 6E", c16, 0, "outsb es:", 2},
    {"6F", c32, 0, "outsd ", 1},
    {"6F", c16, 0, "outsw ", 1},
    // Conditional branches; 16-bit targets wrap at 64 KB.
    {"70 00", c32, 0x1000, "jo 1002h", 2},
    {"7F FE", c32, 0x1000, "jg 1000h", 2},
    {"72 80", c32, 0x1000, "jc 0F82h", 2},
    {"74 F0", c16, 0x0005, "jz 0FFF7h", 2},
    {"74 05", c16, 0xFFFE, "jz 5h", 2},
    {"2E 74 05", c32, 0x1000, "jz 1008h", 3},
    // Group 1.
    {"80 38 05", c32, 0, "cmp byte [eax],5h", 3},
    {"81 E9 00 01 00 00", c32, 0, "sub ecx,100h", 6},
    {"66 81 7D 08 34 12", c32, 0, "cmp word [ebp+8h],1234h", 6},
    {"82 C0 01", c32, 0, "add al,1h", 3},
    {"83 65 FC 00", c32, 0, "and dword [ebp-4h],0h", 4},
    {"83 E4 F0", c16, 0, "and sp,0FFFFFFF0h", 3},
    // Test, exchange, moves, segment moves, lea, pop.
    {"85 C0", c32, 0, "test eax,eax", 2},
    {"84 27", c16, 0, "test [bx],ah", 2},
    {"87 D9", c32, 0, "xchg ebx,ecx", 2},
    {"86 06 34 12", c16, 0, "xchg al,[1234h]", 4},
    {"89 E5", c32, 0, "mov ebp,esp", 2},
    {"8A 07", c16, 0, "mov al,[bx]", 2},
    {"8A 06 34 12", c16, 0, "mov al,[1234h]", 4},
    {"8B 46 FE", c16, 0, "mov ax,[bp-2h]", 3},
    {"8B 86 00 80", c16, 0, "mov ax,[bp-8000h]", 4},
    {"8B 87 00 10", c16, 0, "mov ax,[bx+1000h]", 4},
    {"8B 40 7F", c16, 0, "mov ax,[bx+si+7Fh]", 3},
    {"8B 43 80", c16, 0, "mov ax,[bp+di-80h]", 3},
    {"8C D8", c32, 0, "mov eax,ds", 2},
    {"8C 5E 02", c16, 0, "mov [bp+2h],ds", 3},
    {"8E D0", c32, 0, "mov ss,eax", 2},
    {"8E E8", c16, 0, "mov gs,ax", 2},
    {"8C F0", c32, 0, "illegal 8C F0 00 00", 4},
    {"8E F8", c32, 0, "illegal 8E F8 00 00", 4},
    {"8D 44 24 04", c32, 0, "lea eax,[esp+4h]", 4},
    {"8D 04 8D 00 00 00 00", c32, 0, "lea eax,[ecx*4+0h]", 7},
    {"8D 04 1B", c32, 0, "lea eax,[ebx+ebx]", 3},
    {"8D 84 8B 00 01 00 00", c32, 0, "lea eax,[ebx+ecx*4+100h]", 7},
    {"8D 44 E5 F0", c32, 0, "lea eax,[ebp-10h]", 4},
    {"8D 45 00", c32, 0, "lea eax,[ebp+0h]", 3},
    {"8D 04 C5 F8 FF FF FF", c32, 0, "lea eax,[eax*8-8h]", 7},
    {"8D 84 24 00 00 00 80", c32, 0, "lea eax,[esp-80000000h]", 7},
    {"8D 05 FF FF FF FF", c32, 0, "lea eax,[0FFFFFFFFh]", 6},
    {"8F 00", c32, 0, "pop dword [eax]", 2},
    {"8F 06 34 12", c16, 0, "pop word [1234h]", 4},
    {"8F C8", c32, 0, "illegal 8F C8 00 00", 4},
    {"90", c32, 0, "nop", 1},
    {"93", c32, 0, "xchg ebx,eax", 1},
    {"66 93", c32, 0, "xchg bx,ax", 2},
    {"98", c16, 0, "cbw", 1},
    {"98", c32, 0, "cwde", 1},
    {"99", c16, 0, "cwd", 1},
    {"99", c32, 0, "cdq", 1},
    // Far pointers: the offset comes first in the bytes, the selector prints first.
    {"9A 78 56 34 12 00 10", c32, 0, "call 1000h:12345678h", 7},
    {"EA 00 7C 00 00", c16, 0, "jmp 0h:7C00h", 5},
    {"66 EA 00 7C 00 F0", c32, 0, "jmp 0F000h:7C00h", 6},
    {"9B", c32, 0, "wait", 1},
    {"9C", c16, 0, "pushf", 1},
    {"9C", c32, 0, "pushfd", 1},
    {"9D", c16, 0, "popf", 1},
    {"9D", c32, 0, "popfd", 1},
    {"9E", c32, 0, "sahf", 1},
    {"9F", c32, 0, "lahf", 1},
    // Accumulator moves with an address of the addressing size.
    {"A1 34 12", c16, 0, "mov ax,[1234h]", 3},
    {"A0 00 00 00 80", c32, 0, "mov al,[80000000h]", 5},
    {"64 A3 00 10 00 00", c32, 0, "mov fs:[1000h],eax", 6},
    {"67 A1 34 12", c32, 0, "mov eax,[1234h]", 4},
    {"66 67 A2 00 00 01 00", c16, 0, "mov [10000h],al", 7},
    // String instructions.
    {"A4", c16, 0, "movsb ", 1},
    {"A5", c32, 0, "movsd ", 1},
    {"A5", c16, 0, "movsw ", 1},
    {"A6", c32, 0, "cmpsb ", 1},
    {"A7", c16, 0, "cmpsw ", 1},
    {"36 A7", c32, 0, "cmpsd ss:", 2},
    {"AA", c32, 0, "stosb", 1},
    {"AB", c16, 0, "stosw", 1},
    {"AB", c32, 0, "stosd", 1},
    {"AC", c32, 0, "lodsb ", 1},
    {"26 AC", c16, 0, "lodsb es:", 2},
    {"AD", c32, 0, "lodsd ", 1},
    {"AD", c16, 0, "lodsw ", 1},
    {"AE", c32, 0, "scasb", 1},
    {"AF", c16, 0, "scasw", 1},
    {"AF", c32, 0, "scasd", 1},
    {"A8 80", c32, 0, "test al,80h", 2},
    {"A9 FF FF 00 00", c32, 0, "test eax,0FFFFh", 5},
    // Register moves of an immediate.
    {"B0 41", c32, 0, "mov al,41h", 2},
    {"B7 FF", c16, 0, "mov bh,0FFh", 2},
    {"BC 00 00 08 00", c32, 0, "mov esp,80000h", 5},
    {"66 BB 34 12", c32, 0, "mov bx,1234h", 4},
    {"BE 00 01", c16, 0, "mov si,100h", 3},
    // Shifts: immediate, by one, by CL; entry 6 is illegal.
    {"C0 E0 04", c32, 0, "shl al,4h", 3},
    {"C1 6D 08 02", c32, 0, "shr dword [ebp+8h],2h", 4},
    {"C1 F8 1F", c32, 0, "sar eax,1Fh", 3},
    {"C0 0F 03", c16, 0, "ror byte [bx],3h", 3},
    {"D0 E0", c32, 0, "shl al,1", 2},
    {"D1 3B", c32, 0, "sar dword [ebx],1", 2},
    {"D1 17", c16, 0, "rcl word [bx],1", 2},
    {"D3 E0", c32, 0, "shl eax,cl", 2},
    {"D2 1F", c16, 0, "rcr byte [bx],cl", 2},
    {"D2 F0", c32, 0, "illegal D2 F0 00 00", 4},
    {"D1 30", c32, 0, "illegal D1 30 00 00", 4},
    // Returns, far pointers in memory, immediate stores, frames.
    {"C2 08 00", c32, 0, "ret +8h", 3},
    {"C2 00 80", c16, 0, "ret +8000h", 3},
    {"C3", c32, 0, "ret", 1},
    {"C4 5E 06", c16, 0, "les bx,[bp+6h]", 3},
    {"C5 36 00 10", c16, 0, "lds si,[1000h]", 4},
    {"C4 03", c32, 0, "les eax,[ebx]", 2},
    {"C6 45 FF 00", c32, 0, "mov byte [ebp-1h],0h", 4},
    {"66 C7 00 34 12", c32, 0, "mov word [eax],1234h", 5},
    {"C7 C0 01 00 00 00", c32, 0, "mov eax,1h", 6},
    {"C6 C8 00", c32, 0, "illegal C6 C8 00 00", 4},
    {"C7 48 00 00", c32, 0, "illegal C7 48 00 00", 4},
    {"C8 10 00 01", c32, 0, "enter 10h,1h", 4},
    {"C9", c32, 0, "leave", 1},
    {"CA 04 00", c16, 0, "retf +4h", 3},
    {"CA 04 00", c32, 0, "retfd +4h", 3},
    {"CB", c32, 0, "retfd", 1},
    {"66 CB", c32, 0, "retf", 2},
    {"CC", c32, 0, "int 3", 1},
    {"CD 21", c16, 0, "int 21h", 2},
    {"CD FF", c16, 0, "int 0FFh", 2},
    {"CE", c32, 0, "into", 1},
    {"CF", c16, 0, "iret", 1},
    {"CF", c32, 0, "iretd", 1},
    {"D4 0A", c32, 0, "aam", 2},
    {"D5 10", c16, 0, "aad", 2},
    {"D6", c32, 0, "illegal D6 00 00 00", 4},
    {"D7", c32, 0, "xlat", 1},
    // Loops and JCXZ, whose name follows the operand size.
    {"E0 10", c32, 0x1000, "loopnz 1012h", 2},
    {"E1 10", c32, 0x1000, "loopz 1012h", 2},
    {"E2 FE", c32, 0x1000, "loop 1000h", 2},
    {"E3 00", c16, 0x1000, "jcxz 1002h", 2},
    {"E3 00", c32, 0x1000, "jecxz 1002h", 2},
    {"66 E3 00", c32, 0x1000, "jcxz 1003h", 3},
    // Ports.
    {"E4 60", c32, 0, "in al,60h", 2},
    {"E5 40", c32, 0, "in eax,40h", 2},
    {"E6 80", c16, 0, "out 80h,al", 2},
    {"E7 43", c16, 0, "out 43h,ax", 2},
    {"EC", c32, 0, "in al,dx", 1},
    {"ED", c32, 0, "in eax,dx", 1},
    {"EE", c32, 0, "out dx,al", 1},
    {"66 EF", c32, 0, "out dx,ax", 2},
    // Calls and jumps with operand-size displacements.
    {"E8 00 00 00 00", c32, 0x1000, "call 1005h", 5},
    {"E9 FB FF FF FF", c32, 0x1000, "jmp 1000h", 5},
    {"EB FE", c32, 0x1000, "jmp 1000h", 2},
    {"E8 FD FF", c16, 0, "call 0h", 3},
    {"E8 00 80", c16, 0x9000, "call 1003h", 3},
    {"66 E8 00 00", c32, 0x1000, "call 1004h", 4},
    {"66 E9 00 00 01 00", c16, 0xFFF0, "jmp 1FFF6h", 6},
    {"F1", c32, 0, "int 1", 1},
    {"F4", c32, 0, "hlt", 1},
    {"F5", c32, 0, "cmc", 1},
    {"F8", c32, 0, "clc", 1},
    {"F9", c32, 0, "stc", 1},
    {"FA", c32, 0, "cli", 1},
    {"FB", c32, 0, "sti", 1},
    {"FC", c32, 0, "cld", 1},
    {"FD", c32, 0, "std", 1},
    // Group 3.
    {"F6 C3 01", c32, 0, "test bl,1h", 3},
    {"F7 05 00 10 00 00 FF 00 00 00", c32, 0, "test dword [1000h],0FFh", 10},
    {"F7 D8", c32, 0, "neg eax", 2},
    {"F7 D0", c16, 0, "not ax", 2},
    {"F6 F1", c32, 0, "div cl", 2},
    {"F6 E3", c32, 0, "mul bl", 2},
    {"F7 2D 00 10 00 00", c32, 0, "imul dword [1000h]", 6},
    {"F7 3F", c16, 0, "idiv word [bx]", 2},
    {"F6 08", c32, 0, "illegal F6 08 00 00", 4},
    // Groups 4 and 5.
    {"FE C0", c32, 0, "inc al", 2},
    {"FE 0F", c16, 0, "dec byte [bx]", 2},
    {"FE 10", c32, 0, "illegal FE 10 00 00", 4},
    {"FF 15 00 10 40 00", c32, 0, "call dword [401000h]", 6},
    {"FF 1D 00 10 00 00", c32, 0, "call far dword [1000h]", 6},
    {"FF E0", c32, 0, "jmp eax", 2},
    {"FF 2F", c16, 0, "jmp far word [bx]", 2},
    {"FF 30", c32, 0, "push dword [eax]", 2},
    {"FF 06 34 12", c16, 0, "inc word [1234h]", 4},
    {"66 FF 06", c32, 0, "inc word [esi]", 3},
    {"FF F8", c32, 0, "illegal FF F8 00 00", 4},
};
// The one-byte opcode rows form their own instantiation.
INSTANTIATE_TEST_SUITE_P(OneByte, DisasmText, testing::ValuesIn(one_byte_cases));

// The prefix lengths count every prefix byte. For example, "F0 D6" is one lock byte plus the four
// bytes an illegal encoding takes, giving 5. "66 26 F7 C8 01 02 03 04" is two prefixes plus four,
// giving 6, and the last two bytes are left unread.
const text_case_t prefix_cases[] = {
    {"F0 01 03", c32, 0, "lock add [ebx],eax", 3},
    {"F2 AE", c32, 0, "repnz scasb", 2},
    {"F3 AB", c16, 0, "repz stosw", 2},
    {"F3 F0 A4", c32, 0, "repz lock movsb ", 3},
    {"3E 8B 03", c32, 0, "mov eax,ds:[ebx]", 3},
    {"26 3E 8B 03", c32, 0, "mov eax,ds:[ebx]", 4},
    {"65 A1 00 00 00 00", c32, 0, "mov eax,gs:[0h]", 6},
    {"2E FF 24 85 00 10 40 00", c32, 0, "jmp dword cs:[eax*4+401000h]", 8},
    {"64 8B 0D 00 00 00 00", c32, 0, "mov ecx,fs:[0h]", 7},
    {"36 8B 44 24 04", c32, 0, "mov eax,ss:[esp+4h]", 5},
    {"67 8B 07", c32, 0, "mov eax,[bx]", 3},
    {"66 67 8B 07", c16, 0, "mov eax,[edi]", 4},
    {"67 66 8B 47 10", c16, 0, "mov eax,[edi+10h]", 5},
    {"66 66 66 90", c32, 0, "nop", 4},
    // The four bytes of an illegal encoding count from the opcode, after
    // the prefixes.
    {"F0 D6", c32, 0, "lock illegal D6 00 00 00", 5},
    {"66 26 F7 C8 01 02 03 04", c32, 0, "illegal F7 C8 01 02", 6},
    // A segment override with no memory operand changes nothing.
    {"26 40", c32, 0, "inc eax", 2},
};
// The prefix rows form their own instantiation.
INSTANTIATE_TEST_SUITE_P(Prefixes, DisasmText, testing::ValuesIn(prefix_cases));

// For an 0F opcode the decoder does not know, it consumes only the two opcode bytes. For example,
// "0F 10 C1" has length 2 even though a ModRM byte follows.
const text_case_t two_byte_cases[] = {
    {"0F 00 D8", c32, 0, "ltr ax", 3},
    {"0F 00 00", c32, 0, "sldt [eax]", 3},
    {"0F 00 E3", c16, 0, "verr bx", 3},
    {"0F 01 10", c32, 0, "lgdt [eax]", 3},
    {"0F 01 1E 34 12", c16, 0, "lidt [1234h]", 5},
    {"0F 01 E0", c32, 0, "smsw ax", 3},
    {"0F 01 F0", c32, 0, "lmsw ax", 3},
    {"0F 01 F8", c32, 0, "illegal 0F 01 F8 00", 4},
    {"0F 01 28", c32, 0, "illegal 0F 01 28 00", 4},
    {"0F 00 30", c32, 0, "illegal 0F 00 30 00", 4},
    {"0F 02 03", c32, 0, "lar eax,[ebx]", 3},
    {"0F 03 C1", c16, 0, "lsl ax,cx", 3},
    {"0F 06", c32, 0, "clts", 2},
    {"0F 30", c32, 0, "wrmsr", 2},
    {"0F 31", c32, 0, "rdtsc", 2},
    {"0F 32", c32, 0, "rdmsr", 2},
    {"0F 77", c32, 0, "emms", 2},
    {"0F A2", c32, 0, "cpuid", 2},
    {"0F AA", c32, 0, "rsm", 2},
    {"0F 0B 00 FF", c16, 0, "custom 0FF00h", 4},
    // Control, debug and test registers: always register operands.
    {"0F 20 C0", c32, 0, "mov eax,cr0", 3},
    {"0F 20 C0", c16, 0, "mov eax,cr0", 3},
    {"0F 22 D8", c32, 0, "mov cr3,eax", 3},
    {"0F 21 F8", c32, 0, "mov eax,dr7", 3},
    {"0F 23 C1", c32, 0, "mov dr0,ecx", 3},
    {"0F 24 F0", c32, 0, "mov eax,tr6", 3},
    {"0F 26 FB", c32, 0, "mov tr7,ebx", 3},
    {"0F 20 05", c32, 0, "mov ebp,cr0", 3},
    {"0F 44 C1", c32, 0, "cmovz eax,ecx", 3},
    {"66 0F 4F 03", c32, 0, "cmovg ax,[ebx]", 4},
    // MMX.
    {"0F 60 C1", c32, 0, "punpcklbw mm0,mm1", 3},
    {"0F 6B 00", c32, 0, "packssdw mm0,[eax]", 3},
    {"0F 6E C8", c32, 0, "movd mm1,mm0", 3},
    {"0F 6F 4D F8", c32, 0, "movq mm1,[ebp-8h]", 4},
    {"0F 7E C8", c32, 0, "movd mm0,mm1", 3},
    {"0F 7F 07", c32, 0, "movq [edi],mm0", 3},
    {"0F 71 D1 05", c32, 0, "psrlw mm1,5h", 4},
    {"0F 72 E2 1F", c32, 0, "psrad mm2,1Fh", 4},
    {"0F 73 F3 20", c32, 0, "psllq mm3,20h", 4},
    {"0F 71 10 FF", c32, 0, "psrlw qword [eax],FFh", 4},
    {"0F 73 C0 01", c32, 0, "illegal 0F 73 C0 01", 4},
    {"0F 72 D8 01", c32, 0, "illegal 0F 72 D8 01", 4},
    {"0F 74 C1", c32, 0, "pcmpeqb mm0,mm1", 3},
    {"0F 75 C1", c32, 0, "pcmpeqw mm0,mm1", 3},
    {"0F 76 C1", c32, 0, "pcmpeqd mm0,mm1", 3},
    {"0F D5 C1", c32, 0, "pmullw mm0,mm1", 3},
    {"0F DF C1", c32, 0, "pandn mm0,mm1", 3},
    {"0F EF C0", c32, 0, "pxor mm0,mm0", 3},
    {"0F FE 4E 08", c16, 0, "paddd mm1,[bp+8h]", 4},
    {"0F F5 C1", c32, 0, "pmaddwd mm0,mm1", 3},
    {"0F E5 C1", c32, 0, "pmulhw mm0,mm1", 3},
    {"0F D8 C1", c32, 0, "psubusb mm0,mm1", 3},
    {"0F E1 C1", c32, 0, "psraw mm0,mm1", 3},
    {"0F F3 C1", c32, 0, "psllq mm0,mm1", 3},
    // Near conditional branches count from the second opcode byte.
    {"0F 85 FA FF FF FF", c32, 0x1000, "jnz 1000h", 6},
    {"0F 8C 00 01", c16, 0x1000, "jl 1104h", 4},
    {"66 0F 8C 00 01", c32, 0x1000, "jl 1105h", 5},
    {"0F 94 C0", c32, 0, "setz al", 3},
    {"0F 9F 00", c32, 0, "setg [eax]", 3},
    {"0F A0", c32, 0, "push fs", 2},
    {"0F A1", c32, 0, "pop fs", 2},
    {"0F A8", c32, 0, "push gs", 2},
    {"0F A9", c32, 0, "pop gs", 2},
    {"0F A3 C8", c32, 0, "bt eax,ecx", 3},
    {"0F AB 08", c32, 0, "bts [eax],ecx", 3},
    {"0F B3 C8", c32, 0, "btr eax,ecx", 3},
    {"0F BB C8", c16, 0, "btc ax,cx", 3},
    {"0F A4 C2 04", c32, 0, "shld edx,eax,4h", 4},
    {"0F AC 10 1F", c32, 0, "shrd [eax],edx,1Fh", 4},
    {"0F A5 C2", c32, 0, "shld edx,eax,cl", 3},
    {"0F AD C2", c16, 0, "shrd dx,ax,cl", 3},
    {"0F B0 0B", c32, 0, "cmpxchg [ebx],ecx", 3},
    {"0F B1 0B", c32, 0, "cmpxchg [ebx],ecx", 3},
    {"0F B2 07", c16, 0, "lss ax,[bx]", 3},
    {"0F B4 03", c32, 0, "lfs eax,[ebx]", 3},
    {"0F B5 03", c32, 0, "lgs eax,[ebx]", 3},
    {"0F B6 C0", c32, 0, "movzx eax,al", 3},
    {"0F B7 45 08", c32, 0, "movzx eax,word [ebp+8h]", 4},
    {"0F BE 07", c16, 0, "movsx ax,byte [bx]", 3},
    {"0F BF C8", c32, 0, "movsx ecx,ax", 3},
    {"0F BA E0 05", c32, 0, "bt eax,5h", 4},
    {"0F BA 28 05", c32, 0, "bts [eax],5h", 4},
    {"0F BA F8 1F", c32, 0, "btc eax,1Fh", 4},
    {"0F BA 00 01", c32, 0, "bt [eax],1h", 4},
    {"0F BD C1", c32, 0, "bsr eax,ecx", 3},
    {"0F C7 08", c32, 0, "cmpxchg8b qword [eax]", 3},
    {"0F C7 00", c32, 0, "illegal 0F C7 00 00", 4},
    {"0F C8", c32, 0, "bswap eax", 2},
    {"66 0F C9", c32, 0, "bswap ecx", 3},
    {"0F FF", c32, 0, "unk0f FFh", 2},
    {"0F 10 C1", c32, 0, "unk0f 10h", 2},
};
// The two-byte opcode rows form their own instantiation.
INSTANTIATE_TEST_SUITE_P(TwoByte, DisasmText, testing::ValuesIn(two_byte_cases));

// The last row shows that a WAIT byte is decoded on its own. "9B DB E3" stops after one byte with
// the text "wait"; compare_length later joins it with the next instruction when objdump's length
// is longer.
const text_case_t x87_cases[] = {
    // Memory forms and their size words.
    {"D8 06", c32, 0, "fadd dword [esi]", 2},
    {"D8 3B", c32, 0, "fdivr dword [ebx]", 2},
    {"DC 4D F8", c32, 0, "fmul qword [ebp-8h]", 3},
    {"D9 45 08", c32, 0, "fld dword [ebp+8h]", 3},
    {"D9 7D FE", c32, 0, "fstcw word [ebp-2h]", 3},
    {"D9 6E 02", c16, 0, "fldcw word [bp+2h]", 3},
    {"D9 30", c32, 0, "fstenv [eax]", 2},
    {"D9 20", c32, 0, "fldenv [eax]", 2},
    {"D9 08", c32, 0, "illegal D9 08 00 00", 4},
    {"DA 08", c32, 0, "fimul dword [eax]", 2},
    {"DB 00", c32, 0, "fild dword [eax]", 2},
    {"DB 08", c32, 0, "illegal DB 08 00 00", 4}, // FISTTP needs SSE3
    {"DB 28", c32, 0, "fld tword [eax]", 2},
    {"DB 38", c32, 0, "fstp tword [eax]", 2},
    {"DB 20", c32, 0, "illegal DB 20 00 00", 4},
    {"DB 30", c32, 0, "illegal DB 30 00 00", 4},
    {"DD 18", c32, 0, "fstp qword [eax]", 2},
    {"DD 46 FE", c16, 0, "fld qword [bp-2h]", 3},
    {"DD 20", c32, 0, "frstor [eax]", 2},
    {"DD 30", c32, 0, "fsave [eax]", 2},
    {"DD 38", c32, 0, "fstsw word [eax]", 2},
    {"DD 08", c32, 0, "illegal DD 08 00 00", 4},
    {"DD 28", c32, 0, "illegal DD 28 00 00", 4},
    {"DE 00", c32, 0, "fiadd word [eax]", 2},
    {"DE 3F", c16, 0, "fidivr word [bx]", 2},
    {"DF 08", c32, 0, "illegal DF 08 00 00", 4}, // FISTTP needs SSE3
    {"DF 10", c32, 0, "fist word [eax]", 2},
    {"DF 20", c32, 0, "fbld qword [eax]", 2},
    {"DF 28", c32, 0, "fild qword [eax]", 2},
    {"DF 30", c32, 0, "fbstp qword [eax]", 2},
    {"DF 38", c32, 0, "fistp qword [eax]", 2},
    {"DF 3C 24", c32, 0, "fistp qword [esp]", 3},
    // Register forms: shapes A, B, C, single texts, and the holes.
    {"D8 C1", c32, 0, "fadd st(0),st(1)", 2},
    {"D8 D9", c32, 0, "fcomp st(0),st(1)", 2},
    {"D9 C0", c32, 0, "fld st(0),st(0)", 2},
    {"D9 C9", c32, 0, "fxch st(0),st(1)", 2},
    {"D9 D0", c32, 0, "fnop", 2},
    {"D9 D1", c32, 0, "illegal D9 D1 00 00", 4},
    {"D9 E0", c32, 0, "fchs", 2},
    {"D9 E1", c32, 0, "fabs", 2},
    {"D9 E2", c32, 0, "illegal D9 E2 00 00", 4},
    {"D9 E4", c32, 0, "ftst", 2},
    {"D9 E5", c32, 0, "fxam", 2},
    {"D9 E8", c32, 0, "fld1", 2},
    {"D9 EB", c32, 0, "fldpi", 2},
    {"D9 EE", c32, 0, "fldz", 2},
    {"D9 EF", c32, 0, "illegal D9 EF 00 00", 4},
    {"D9 F0", c32, 0, "f2xm1", 2},
    {"D9 F6", c32, 0, "fdecstp", 2},
    {"D9 F7", c32, 0, "fincstp", 2},
    {"D9 F8", c32, 0, "fprem", 2},
    {"D9 FA", c32, 0, "fsqrt", 2},
    {"D9 FB", c32, 0, "fsincos", 2},
    {"D9 FF", c32, 0, "fcos", 2},
    {"DA C8", c32, 0, "fcmove st(0),st(0)", 2},
    {"DA DA", c32, 0, "fcmovu st(0),st(2)", 2},
    {"DA E9", c32, 0, "fucompp", 2},
    {"DA E8", c32, 0, "illegal DA E8 00 00", 4},
    {"DA E0", c32, 0, "illegal DA E0 00 00", 4},
    {"DB C3", c32, 0, "fcmovnb st(0),st(3)", 2},
    {"DB E2", c32, 0, "fclex", 2},
    {"DB E3", c32, 0, "finit", 2},
    {"DB E4", c32, 0, "illegal DB E4 00 00", 4},
    {"DB E8", c32, 0, "fucomi st(0),st(0)", 2},
    {"DB F1", c32, 0, "fcomi st(0),st(1)", 2},
    {"DB F8", c32, 0, "illegal DB F8 00 00", 4},
    {"DC C1", c32, 0, "fadd st(1),st(0)", 2},
    {"DC E9", c32, 0, "fsub st(1),st(0)", 2},
    {"DC D0", c32, 0, "illegal DC D0 00 00", 4},
    {"DD C1", c32, 0, "ffree st(1)", 2},
    {"DD D9", c32, 0, "fstp st(1)", 2},
    {"DD D1", c32, 0, "fst st(1)", 2},
    {"DD E1", c32, 0, "fucom st(1)", 2},
    {"DD E9", c32, 0, "fucomp st(1)", 2},
    {"DD C8", c32, 0, "illegal DD C8 00 00", 4},
    {"DD F0", c32, 0, "illegal DD F0 00 00", 4},
    {"DE C1", c32, 0, "faddp st(1),st(0)", 2},
    {"DE C9", c32, 0, "fmulp st(1),st(0)", 2},
    {"DE D9", c32, 0, "fcompp", 2},
    {"DE D8", c32, 0, "illegal DE D8 00 00", 4},
    {"DE D0", c32, 0, "illegal DE D0 00 00", 4},
    {"DE E9", c32, 0, "fsubp st(1),st(0)", 2},
    {"DE F9", c32, 0, "fdivp st(1),st(0)", 2},
    {"DF E0", c16, 0, "fstsw ax", 2},
    {"DF E1", c32, 0, "illegal DF E1 00 00", 4},
    {"DF E8", c32, 0, "fucomip st(0),st(0)", 2},
    {"DF F0", c32, 0, "fcomip st(0),st(0)", 2},
    {"DF C0", c32, 0, "illegal DF C0 00 00", 4},
    {"DF F8", c32, 0, "illegal DF F8 00 00", 4},
    {"9B DB E3", c32, 0, "wait", 1},
};
// The x87 rows form their own instantiation.
INSTANTIATE_TEST_SUITE_P(X87, DisasmText, testing::ValuesIn(x87_cases));

// ---------------------------------------------------------------------------
// Helpers of the decoder

safe_buffer_t view_of(const std::vector<uint8_t>& bytes) {
    // The reader points into the vector's storage, so the vector must outlive it and must not be
    // resized while the reader is used.
    return safe_buffer_t(bytes.data(), bytes.size());
}

// A leading 0 is added only when the first hex digit is a letter. So 0A0000h gets one and 9Fh does
// not, and zero prints as "0h".
TEST(DisasmHelpers, FormatHexPutsZeroBeforeLetters) {
    // The pairs run from single digits to the full 32-bit range, covering both outcomes of the
    // leading-zero rule.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0h"},
        {9, "9h"},
        {0x0A, "0Ah"},
        {0x10, "10h"},
        {0xFF, "0FFh"},
        {0xFFFF, "0FFFFh"},
        {0x401000, "401000h"},
        {0xFFFFFFFF, "0FFFFFFFFh"},
        {0xA0000, "0A0000h"},
        {0x9F, "9Fh"},
    };
    // The value is streamed on failure so the failing row can be identified.
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(i386::i386_format_hex(value), expected) << value;
}

// One reader is shared by consecutive calls, so each read starts where the last one ended. The
// signed 8-bit read of FF gives 0FFFFFFFFh and moves to 1. The signed 16-bit read of "80 FF"
// (little-endian FF80h) is sign-extended to 0FFFFFF80h and moves to 3.
TEST(DisasmHelpers, ReadImmediateSizesAndSignExtension) {
    std::vector<uint8_t> bytes = parse_hex("FF 80 FF 12 34 56 78");
    safe_buffer_t reader = view_of(bytes);
    EXPECT_EQ(i386::i386_read_immediate(reader, 8, true), 0xFFFFFFFFu);
    EXPECT_EQ(i386::i386_read_immediate(reader, 16, true), 0xFFFFFF80u);
    EXPECT_EQ(reader.position, 3u);
    // Rewinding reads the same bytes again, now unsigned, so only the widening differs between the
    // two passes.
    reader.position = 0;
    EXPECT_EQ(i386::i386_read_immediate(reader, 8, false), 0xFFu);
    EXPECT_EQ(i386::i386_read_immediate(reader, 16, false), 0xFF80u);
    // The 32-bit read takes bytes 3 to 6, "12 34 56 78", in little-endian order to give 78563412h.
    // It leaves the position at 7, the end of the vector.
    EXPECT_EQ(i386::i386_read_immediate(reader, 32, false), 0x78563412u);
    EXPECT_EQ(reader.position, 7u);
}

// The two formatters read the same bytes. "Plain" prints the widened value as unsigned hex; the
// signed form always prints a + or - sign with the magnitude.
TEST(DisasmHelpers, FormatImmediates) {
    struct case_t {
        const char* bytes;
        int size;
        bool is_signed;
        const char* plain;
        const char* with_sign;
    };
    // Example: "00 80" read as signed 16-bit is -8000h, which plain prints as 0FFFF8000h and the
    // signed form as "-8000h". Read unsigned, it stays 8000h and "+8000h".
    const case_t cases[] = {
        {"FF", 8, true, "0FFFFFFFFh", "-1h"},
        {"FF", 8, false, "0FFh", "+0FFh"},
        {"F8", 8, true, "0FFFFFFF8h", "-8h"},
        {"7F", 8, true, "7Fh", "+7Fh"},
        {"F0 00", 16, true, "0F0h", "+0F0h"},
        {"00 80", 16, true, "0FFFF8000h", "-8000h"},
        {"00 80", 16, false, "8000h", "+8000h"},
        // A 32-bit value is signed by its top bit whatever the switch says.
        {"00 00 00 80", 32, false, "80000000h", "-80000000h"},
        {"FF FF FF FF", 32, false, "0FFFFFFFFh", "-1h"},
        {"00 00 00 00", 32, true, "0h", "+0h"},
    };
    for (const case_t& c : cases) {
        std::vector<uint8_t> bytes = parse_hex(c.bytes);
        safe_buffer_t reader = view_of(bytes);
        // Both formatters must consume exactly the immediate's width; the check on the position
        // after the second call enforces this.
        EXPECT_EQ(i386::i386_format_immediate(reader, c.size, c.is_signed), c.plain) << c.bytes;
        // Rewinding before the signed formatter makes it read the same bytes, not the next ones.
        reader.position = 0;
        EXPECT_EQ(i386::i386_format_signed_immediate(reader, c.size, c.is_signed), c.with_sign) << c.bytes;
        EXPECT_EQ(reader.position, bytes.size());
    }
}

// The expected targets fit address + 1 + size/8 + displacement, masked. For FE at 1000h: 1000h + 1
// + 1 - 2 = 1000h. For 8000h at 9000h with mask FFFFh: 9000h + 1 + 2 + 8000h = 11003h, which masks
// to 1003h. For 80000000h: 1000h + 1 + 4 + 80000000h = 80001005h.
TEST(DisasmHelpers, BranchTargetAddsOpcodeAndDisplacementThenMasks) {
    std::vector<uint8_t> bytes = parse_hex("FE 00 80 00 00 00 80");
    safe_buffer_t reader = view_of(bytes);
    // The three calls share one reader, so each displacement is taken from where the previous one
    // ended.
    EXPECT_EQ(i386::i386_format_branch_target(reader, 0x1000, 8, 0xFFFFFFFF), "1000h");
    EXPECT_EQ(i386::i386_format_branch_target(reader, 0x9000, 16, 0xFFFF), "1003h");
    EXPECT_EQ(i386::i386_format_branch_target(reader, 0x1000, 32, 0xFFFFFFFF), "80001005h");
}

// The register number is taken modulo 8, so 13 names ebp. Sizes 64, 80 and 0 all give MMX names.
TEST(DisasmHelpers, RegisterAndSegmentNames) {
    EXPECT_STREQ(i386::i386_register_name(0, 8), "al");
    EXPECT_STREQ(i386::i386_register_name(7, 8), "bh");
    EXPECT_STREQ(i386::i386_register_name(4, 16), "sp");
    EXPECT_STREQ(i386::i386_register_name(6, 32), "esi");
    EXPECT_STREQ(i386::i386_register_name(13, 32), "ebp"); // modulo 8
    EXPECT_STREQ(i386::i386_register_name(3, 64), "mm3");
    EXPECT_STREQ(i386::i386_register_name(5, 80), "mm5");
    EXPECT_STREQ(i386::i386_register_name(2, 0), "mm2");
    // Segments 0 and 7 print nothing; 1 to 6 are es, cs, ss, ds, fs, gs in that order.
    const char* const prefixes[8] = {"", "es:", "cs:", "ss:", "ds:", "fs:", "gs:", ""};
    // Each segment is tried with and without disasm_code32. This shows that only the low three
    // bits choose the prefix and the size flag does not change it.
    for (uint8_t segment = 0; segment < 8; segment++) {
        EXPECT_STREQ(i386::i386_segment_prefix_name(segment), prefixes[segment]);
        EXPECT_STREQ(i386::i386_segment_prefix_name(uint8_t(segment | disasm_code32)), prefixes[segment]);
    }
}

// The caller has already read the ModRM byte and passes it separately. The reader sits on the byte
// after it, and the final position shows how many bytes the SIB and displacement took.
TEST(DisasmHelpers, ModrmOperandSizeWordAndSegment) {
    struct case_t {
        // The low three bits of the flags pick the segment override: 3 gives "ss:" and 6 gives
        // "gs:". The size word (byte, word, tword) appears only on memory operands when size_word
        // is set. Size 48 gets none.
        const char* bytes; // ModRM byte and what follows it
        int size;
        uint8_t flags;
        bool size_word;
        const char* rm;
        const char* reg;
        uint64_t position;
    };
    // Example row: ModRM 04 with SIB 65h has no index and base 5. Under mod 0 that means a 32-bit
    // displacement, so six bytes are consumed and only "[+0h]" prints, matching "8B 04 25 ..." in
    // the documented table.
    const case_t cases[] = {
        {"C1", 32, disasm_code32, true, "ecx", "eax", 1},
        {"C1", 64, disasm_code32, true, "mm1", "mm0", 1},
        {"00", 8, disasm_code32, true, "byte [eax]", "al", 1},
        {"00", 80, disasm_code32 | 3, true, "tword ss:[eax]", "mm0", 1},
        {"00", 48, disasm_code32, true, "[eax]", "mm0", 1},
        {"18", 16, disasm_code16 | 6, false, "gs:[bx+si]", "bx", 1},
        {"44 24 FC", 32, disasm_code32, false, "[esp-4h]", "eax", 3},
        {"04 65 00 00 00 00", 32, disasm_code32, false, "[+0h]", "eax", 6},
        {"46 80", 16, disasm_code16, true, "word [bp-80h]", "ax", 2},
        {"80 00 00 00 80", 32, disasm_code32, false, "[eax-80000000h]", "eax", 5},
    };
    for (const case_t& c : cases) {
        std::vector<uint8_t> bytes = parse_hex(c.bytes);
        safe_buffer_t reader = view_of(bytes);
        // Starts past the ModRM byte so that the position check counts only the bytes the
        // formatter itself read.
        reader.position = 1;
        qel::string_t rm, reg;
        i386::i386_format_modrm_operand(rm, reg, bytes[0], reader, c.size, c.flags, c.size_word);
        EXPECT_EQ(rm, c.rm) << c.bytes;
        EXPECT_EQ(reg, c.reg) << c.bytes;
        EXPECT_EQ(reader.position, c.position) << c.bytes;
    }
}

// This reader overload returns only the text and leaves the position after the instruction.
// Successive calls therefore walk a stream, as long as the caller passes each instruction's own
// address.
TEST(DisasmReader, DecodesFromThePositionAndLeavesItAfterTheInstruction) {
    std::vector<uint8_t> bytes = parse_hex("90 90 8B 45 F8 C3");
    safe_buffer_t reader = view_of(bytes);
    reader.position = 2;
    EXPECT_EQ(i386::i386_disassemble(reader, 0x1002, disasm_code32), "mov eax,[ebp-8h]");
    EXPECT_EQ(reader.position, 5u);
    EXPECT_EQ(i386::i386_disassemble(reader, 0x1005, disasm_code32), "ret");
    EXPECT_EQ(reader.position, 6u);
}

// From the rows: 10h switches addressing to 32-bit and 20h switches the operand size to 32-bit.
// The low three bits choose the segment, so 35h gives "mov eax,fs:[edi]". Segment 7 prints
// nothing, so 07h reads the same as 00h.
TEST(DisasmReader, FlagsSelectSizesAndSegment) {
    std::vector<uint8_t> bytes = parse_hex("8B 07");
    const std::pair<uint8_t, const char*> cases[] = {
        {0x00, "mov ax,[bx]"},   {0x10, "mov ax,[edi]"},     {0x20, "mov eax,[bx]"},
        {0x30, "mov eax,[edi]"}, {0x35, "mov eax,fs:[edi]"}, {0x07, "mov ax,[bx]"},
    };
    // A fresh reader per row, so every flag value decodes from byte 0.
    for (const auto& [flags, expected] : cases) {
        safe_buffer_t reader = view_of(bytes);
        EXPECT_EQ(i386::i386_disassemble(reader, 0, flags), expected) << int(flags);
    }
}

// ---------------------------------------------------------------------------
// Running out of bytes

struct bounds_case_t {
    // Hex bytes given to the decoder with nothing after them. The empty text gives an empty span.
    const char* bytes;
    // Default size for the row, as in the text tables.
    bool code32;
    // The exact what() text: read size, then offset of the read, then buffer size.
    const char* message;
};

// Example: "8B 84 24 00 00" has ModRM 84h with a SIB byte. It needs a 32-bit displacement at
// offset 3, but only 5 bytes exist, hence "size 4 from offset 3/5". An illegal encoding reads its
// four bytes from the opcode, so "F0 F7 C8 00" fails at offset 1/4.
TEST(DisasmBounds, RunningOutThrowsTheBufferError) {
    const bounds_case_t cases[] = {
        {"", c32, "Out of bounds reading size 1 from offset 0/0"},
        {"8B", c32, "Out of bounds reading size 1 from offset 1/1"},
        {"8B 84", c32, "Out of bounds reading size 1 from offset 2/2"},
        {"8B 84 24 00 00", c32, "Out of bounds reading size 4 from offset 3/5"},
        {"C7 05 00 10 40 00 01 00", c32, "Out of bounds reading size 4 from offset 6/8"},
        {"B8 00", c16, "Out of bounds reading size 2 from offset 1/2"},
        {"66 66 66", c32, "Out of bounds reading size 1 from offset 3/3"},
        {"0F", c32, "Out of bounds reading size 1 from offset 1/1"},
        {"0F 0B 21", c32, "Out of bounds reading size 2 from offset 2/3"},
        {"74", c32, "Out of bounds reading size 1 from offset 1/1"},
        {"DD", c32, "Out of bounds reading size 1 from offset 1/1"},
        // An illegal encoding still needs its four bytes.
        {"D6 00", c32, "Out of bounds reading size 4 from offset 0/2"},
        {"F0 F7 C8 00", c32, "Out of bounds reading size 4 from offset 1/4"},
        {"D9 D8 00", c32, "Out of bounds reading size 4 from offset 0/3"},
    };
    // Bytes go straight to the span overload without padding, so the decoder sees exactly what the
    // row lists.
    for (const bounds_case_t& c : cases) {
        std::vector<uint8_t> bytes = parse_hex(c.bytes);
        try {
            i386::disassembly_t result =
                i386::i386_disassemble(std::span<const uint8_t>(bytes.data(), bytes.size()), 0, c.code32);
            // Reaching this line means no exception was thrown; the decoded text goes into the
            // report.
            ADD_FAILURE() << c.bytes << " gave " << result.text;
        } catch (const qel::safe_buffer_error_t& error) {
            EXPECT_STREQ(error.what(), c.message) << c.bytes;
        }
    }
}

// Sixteen 66h bytes are all read as prefixes, so the decoder reaches offset 16 of the 16-byte
// window with no opcode.
TEST(DisasmBounds, SixteenPrefixesRunOutOfTheDumpBuffer) {
    std::vector<uint8_t> bytes(16, 0x66);
    EXPECT_THROW(decode16(bytes, 0, c32), qel::safe_buffer_error_t);
    // Fifteen prefixes leave room for a one-byte instruction.
    bytes[15] = 0x90;
    // With fifteen prefixes and a nop, all 16 bytes are consumed, and the repeated 66h does not
    // change the text "nop".
    i386::disassembly_t result = decode16(bytes, 0, c32);
    EXPECT_EQ(result.text, "nop");
    EXPECT_EQ(result.length, 16u);
}

// There are 2^18 lock prefixes before a nop. The span overload has no 16-byte limit, so the length
// is the whole vector.
TEST(DisasmBounds, LongPrefixRunsDoNotRecurse) {
    // A huge span of prefixes is walked in a loop: no stack growth per byte.
    std::vector<uint8_t> bytes(1 << 18, 0xF0);
    bytes.back() = 0x90;
    i386::disassembly_t result = i386::i386_disassemble(std::span<const uint8_t>(bytes), 0, c32);
    EXPECT_EQ(result.length, bytes.size());
    // Each lock adds "lock " (5 characters) and the nop adds 3. With n bytes that is 5*(n-1)+3.
    EXPECT_EQ(result.text.size(), 5 * (bytes.size() - 1) + 3);
}

// ---------------------------------------------------------------------------
// Every start of two bytes, with random tails: the decoder returns a text of
// the house alphabet and a length within the buffer, or the buffer error.

TEST(DisasmSweep, EveryTwoByteStartDecodesOrThrowsTheBufferError) {
    // A fixed seed makes the random tails, and so any failing start, the same on every run.
    std::mt19937 random(12345);
    std::array<uint8_t, 16> buffer{};
    // The int 0 or 1 goes to the decoder as its size argument, covering 16-bit and then 32-bit
    // code.
    for (int code32 = 0; code32 < 2; code32++) {
        // The low byte of start goes into buffer[0] and the high byte into buffer[1], so all 65536
        // first-byte pairs are tried in each mode.
        for (uint32_t start = 0; start < 0x10000; start++) {
            buffer[0] = uint8_t(start);
            buffer[1] = uint8_t(start >> 8);
            // The tail is redrawn for every start, so different starts see different ModRM, SIB
            // and immediate bytes.
            for (size_t i = 2; i < buffer.size(); i++)
                buffer[i] = uint8_t(random());
            try {
                i386::disassembly_t result =
                    i386::i386_disassemble(std::span<const uint8_t>(buffer), 0, code32);
                // The length must stay within the 16-byte window and the text must not be empty;
                // ASSERT stops at the first failing start.
                ASSERT_GE(result.length, 1u);
                ASSERT_LE(result.length, 16u);
                ASSERT_FALSE(result.text.empty());
                bool is_illegal = result.text.find("illegal ") >= 0;
                // Allowed characters are lower-case letters, digits, upper-case A to F, and the
                // punctuation used in operands and register names such as st(0).
                for (char ch : result.text) {
                    bool allowed = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                                   (ch >= 'A' && ch <= 'F') ||
                                   std::string_view(" ,[]():+-*").find(ch) != std::string_view::npos;
                    ASSERT_TRUE(allowed) << std::hex << start << ": " << result.text;
                }
                if (!is_illegal) {
                    // Upper-case letters only appear in numbers, which end in h.
                    for (size_t i = 0; i < result.text.size(); i++) {
                        char ch = result.text[i];
                        if (ch < 'A' || ch > 'F') continue;
                        size_t end = i;
                        while (end < result.text.size() && std::isxdigit(uint8_t(result.text[end])))
                            end++;
                        // A capital letter that is not followed, after its digits, by h fails the
                        // start; the failing start is printed in hex.
                        ASSERT_TRUE(end < result.text.size() && result.text[end] == 'h')
                            << std::hex << start << ": " << result.text;
                        i = end;
                    }
                }
            } catch (const qel::safe_buffer_error_t&) {
                // Only a run of prefixes can leave 16 bytes too few.
                size_t i = 0;
                // The buffer error is accepted only when at least six leading bytes come from the
                // prefix set that is_prefix_byte also lists.
                while (
                    i < buffer.size() &&
                    std::string_view("\x26\x2E\x36\x3E\x64\x65\x66\x67\xF0\xF2\xF3").find(char(buffer[i])) !=
                        std::string_view::npos)
                    i++;
                ASSERT_GE(i, 6u) << std::hex << start;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Instruction lengths against GNU objdump
//
// Lengths must agree except where the decoder deliberately differs from the
// processor's own encoding rules (see length_exclusion below). Mnemonic
// spelling is not compared.

struct objdump_insn_t {
    // The address objdump printed for the instruction. After joining, it is the address of the
    // first prefix line.
    uint64_t address = 0;
    // The number of bytes parsed from the listing line. After joining, it is the sum over the
    // joined lines.
    uint32_t length = 0;
    std::vector<uint8_t> bytes;
    // The text after the second tab, with joined texts separated by a space. Only used for
    // exclusions and reports.
    std::string text;
};

// Runs "objdump --version" and accepts it only if the first line contains "objdump" and the
// process exits with status 0.
bool objdump_available() {
    FILE* pipe = popen("objdump --version 2>/dev/null", "r");
    if (!pipe) return false;
    char line[256];
    bool found =
        fgets(line, sizeof line, pipe) != nullptr && std::string(line).find("objdump") != std::string::npos;
    // Reads the rest of the output before pclose, so the child can write all of it and is not cut
    // off by a closed pipe, which could change its exit status.
    while (fgets(line, sizeof line, pipe)) {
    }
    return pclose(pipe) == 0 && found;
}

// One folder per test process (ctest runs the cases as separate processes,
// possibly side by side), removed when the process ends.
const std::filesystem::path& scratch_folder() {
    struct folder_t {
        std::filesystem::path path;
        folder_t() {
            const char* tmp = std::getenv("BRANOX_TEST_TMP");
            path = (tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path()) /
                   ("disasm_" + std::to_string(getpid()));
            std::filesystem::create_directories(path);
        }
        ~folder_t() {
            // Uses the error_code overload so cleanup at exit cannot throw.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static folder_t folder;
    return folder.path;
}

// These are the words objdump can print alone on a line for prefix bytes it did not attach to an
// instruction.
bool is_prefix_word(const std::string& word) {
    static const std::set<std::string> words = {
        "data16", "data32", "addr16", "addr32", "lock", "rep", "repz", "repnz",   "repe",     "repne",
        "cs",     "ds",     "es",     "fs",     "gs",   "ss",  "bnd",  "notrack", "xacquire", "xrelease"};
    return words.count(word) != 0;
}

// Parses objdump's listing. Lines that hold nothing but prefixes (objdump
// prints those apart when it cannot attach them) are joined to the
// instruction that follows.
std::vector<objdump_insn_t> run_objdump(const std::string& arguments) {
    std::vector<objdump_insn_t> result;
    // Through a file: reading a large listing from a pipe in pieces costs
    // more than objdump itself under the sanitizers.
    std::filesystem::path listing = scratch_folder() / "listing.txt";
    std::string command =
        "objdump --insn-width=16 -w " + arguments + " > '" + listing.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return result;
    std::string output;
    {
        std::ifstream in(listing, std::ios::binary);
        // Sizes the string from the file so one read fetches the whole listing.
        output.resize(size_t(std::filesystem::file_size(listing)));
        in.read(output.data(), std::streamsize(output.size()));
    }
    // Removes the file after reading, so later calls in the same process can reuse the same name.
    std::filesystem::remove(listing);
    // A guess of about one instruction per 32 characters of listing, to avoid repeated growth.
    result.reserve(output.size() / 32);

    // Only lower-case digits count, since objdump prints its address and bytes that way; anything
    // else returns -1.
    auto hex_digit = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        return -1;
    };
    std::optional<objdump_insn_t> pending; // prefixes waiting for their instruction
    std::string_view rest(output);
    // Splits the output on newlines. A last line without a newline is still handled, because rest
    // then becomes empty.
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        // "  addr:\tbytes\ttext"; anything else (headers, labels) is skipped.
        size_t tab1 = line.find('\t');
        // Instruction lines have the address, a colon and then a tab. Header lines and label lines
        // fail this test and are skipped.
        if (tab1 == std::string_view::npos || tab1 == 0 || line[tab1 - 1] != ':') continue;
        objdump_insn_t insn;
        bool is_address = false;
        // Leading spaces are skipped and any non-hex character rejects the line. If no digit
        // appears at all, is_address stays false.
        for (char ch : line.substr(0, tab1 - 1)) {
            if (ch == ' ') continue;
            int digit = hex_digit(ch);
            if (digit < 0) {
                is_address = false;
                break;
            }
            insn.address = insn.address * 16 + uint64_t(digit);
            is_address = true;
        }
        if (!is_address) continue;
        // The byte field ends at the second tab. If there is none, the rest of the line is taken.
        size_t tab2 = line.find('\t', tab1 + 1);
        std::string_view hex =
            line.substr(tab1 + 1, tab2 == std::string_view::npos ? std::string_view::npos : tab2 - tab1 - 1);
        // Reads adjacent pairs of hex digits and skips the separating spaces. For example, "8b 45
        // f8 " gives three bytes; the extra i++ steps past the pair's second digit.
        for (size_t i = 0; i + 1 < hex.size(); i++) {
            int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
            if (high >= 0 && low >= 0) {
                insn.bytes.push_back(uint8_t(high * 16 + low));
                i++;
            }
        }
        insn.length = uint32_t(insn.bytes.size());
        // A line with an address but no bytes adds nothing and is dropped.
        if (insn.length == 0) continue;
        if (tab2 != std::string_view::npos) insn.text = line.substr(tab2 + 1);

        // A line counts as prefixes only when its text is non-empty and every word is a prefix
        // word, such as a lone "data16".
        std::istringstream words(insn.text);
        std::string word;
        bool prefixes_only = !insn.text.empty();
        while (prefixes_only && words >> word)
            prefixes_only = is_prefix_word(word);
        // A waiting prefix line goes in front: its bytes come first, its address is kept, and the
        // texts are joined.
        if (pending) {
            pending->bytes.insert(pending->bytes.end(), insn.bytes.begin(), insn.bytes.end());
            pending->length += insn.length;
            pending->text += " " + insn.text;
            insn = std::move(*pending);
            pending.reset();
        }
        // If the joined result still holds only prefixes, it keeps waiting. This way several
        // prefix lines in a row all attach to the next real instruction.
        if (prefixes_only)
            pending = std::move(insn);
        else
            result.push_back(std::move(insn));
    }
    // Prefixes at the end of the listing, with no instruction after them, are kept as an entry of
    // their own.
    if (pending) result.push_back(*pending);
    return result;
}

// Produces upper-case pairs, each followed by a space, e.g. "8B 45 ". The 4-char part holds two
// digits, the space and the terminator.
std::string hex_text(const uint8_t* bytes, size_t count) {
    std::string text;
    char part[4];
    for (size_t i = 0; i < count; i++) {
        snprintf(part, sizeof part, "%02X ", bytes[i]);
        text += part;
    }
    return text;
}

// The eleven legacy prefix bytes: the six segment overrides, operand size 66h, address size 67h,
// lock, and the two repeat prefixes.
bool is_prefix_byte(uint8_t byte) {
    switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3: return true;
    default: return false;
    }
}

// Why a length may differ from objdump's, or null when it must not. `bytes`
// is the instruction (prefixes included) whose text is `text`.
const char* length_exclusion(const uint8_t* bytes, size_t count, const std::string& text,
                             const std::string& objdump_text) {
    // The decoder's own markers are checked first, because for those texts its length is fixed by
    // its own rule whatever objdump says.
    if (text.find("illegal ") != std::string::npos)
        return "encoding the decoder reports as illegal (it prints and skips four bytes)";
    if (text.find("unk0f ") != std::string::npos)
        return "0F opcode outside the decoder's Pentium-with-MMX set (it skips two bytes)";
    if (text.rfind("custom ", 0) == 0 || text.find(" custom ") != std::string::npos)
        return "host-call opcode 0F 0B with its 16-bit service number (objdump: two-byte ud2)";
    // objdump's "(bad)" makes its length meaningless, so nothing is compared.
    if (objdump_text.find("(bad)") != std::string::npos)
        return "objdump rejects the encoding, so its length says nothing";
    size_t i = 0;
    int operand_prefixes = 0, address_prefixes = 0;
    // Counts the 66h and 67h bytes in the prefix run and leaves i on the first byte after the
    // prefixes.
    while (i < count && is_prefix_byte(bytes[i])) {
        operand_prefixes += bytes[i] == 0x66;
        address_prefixes += bytes[i] == 0x67;
        i++;
    }
    // The decoder toggles the size at every 66h and 67h, as the interpreter
    // does; the processor (and objdump) applies a repeated override once.
    if ((operand_prefixes >= 2 && operand_prefixes % 2 == 0) ||
        (address_prefixes >= 2 && address_prefixes % 2 == 0))
        return "an even number of 66h or 67h prefixes (the decoder toggles the size back)";
    // At least the opcode and the byte after it must be present before the VEX check can look at
    // them.
    if (i + 1 < count) {
        uint8_t op = bytes[i];
        uint8_t modrm = bytes[i + 1];
        // Later processors reuse these register forms as the VEX and EVEX
        // prefixes of AVX; objdump decodes the newer meaning.
        if ((op == 0xC4 || op == 0xC5 || op == 0x62) && modrm >= 0xC0)
            return "LES/LDS/BOUND register form read by objdump as a VEX/EVEX prefix";
    }
    // Fifteen or more prefix bytes are excluded.
    if (i > 14) return "more than 14 prefixes: past the processor's 15-byte limit, objdump splits the run";
    return nullptr;
}

// Holds counts for one mode of one test. compared counts only cases that passed every exclusion.
struct length_report_t {
    size_t compared = 0;
    size_t mismatches = 0;
    // Keyed by the reason string, so summary() prints one total per reason.
    std::map<std::string, size_t> excluded;
    std::vector<std::string> samples;

    // Every mismatch is counted, but only the first 25 are kept as samples so the printed summary
    // stays short.
    void add_mismatch(const std::string& sample) {
        mismatches++;
        if (samples.size() < 25) samples.push_back(sample);
    }
    // One line of counts, then one line per exclusion reason in key order, then the kept samples.
    std::string summary() const {
        std::string text =
            "compared " + std::to_string(compared) + ", mismatches " + std::to_string(mismatches);
        for (const auto& [reason, n] : excluded)
            text += "\n  excluded " + std::to_string(n) + ": " + reason;
        for (const std::string& s : samples)
            text += "\n  " + s;
        return text;
    }
};

// Compares the instruction at `bytes` (with `count` bytes available) with
// objdump's decoding of the same bytes.
void compare_length(length_report_t& report, const uint8_t* bytes, size_t count, bool code32,
                    const objdump_insn_t& reference) {
    count = std::min<size_t>(count, 16);
    uint32_t length = 0;
    std::string text;
    const uint8_t* last = bytes; // the instruction the text belongs to
    try {
        i386::disassembly_t ours = i386::i386_disassemble(std::span<const uint8_t>(bytes, count), 0, code32);
        length = ours.length;
        text = ours.text;
        // objdump shows WAIT and the x87 instruction after it as one line
        // (fstsw, fstcw, finit ...); the decoder sees two instructions.
        if (text == "wait" && reference.length > length && bytes[length - 1] == 0x9B) {
            // From here on the text and exclusions refer to the instruction after the WAIT, so
            // last moves there.
            last = bytes + length;
            i386::disassembly_t next =
                i386::i386_disassemble(std::span<const uint8_t>(last, count - length), 0, code32);
            length += next.length;
            text = next.text;
        }
    } catch (const qel::safe_buffer_error_t&) {
        report.excluded["instruction longer than the 16 bytes the dumps read"]++;
        return;
    }
    // The exclusions look only at the instruction the text belongs to, with the bytes that remain
    // from that point.
    if (const char* reason = length_exclusion(last, count - size_t(last - bytes), text, reference.text)) {
        report.excluded[reason]++;
        return;
    }
    report.compared++;
    if (length != reference.length) {
        // A sample reads like "32: 8B 45 ... => ours 3 "text", objdump 4 "text"", showing both
        // decodings of the same 16 bytes.
        report.add_mismatch(std::string(code32 ? "32: " : "16: ") + hex_text(bytes, count) + "=> ours " +
                            std::to_string(length) + " \"" + text + "\", objdump " +
                            std::to_string(reference.length) + " \"" + reference.text + "\"");
    }
}

// Each case gets a slot of its 16 bytes followed by NOPs, so that objdump is
// back in step at the next slot whatever it made of the case's tail.
constexpr size_t slot_size = 40;

void check_cases_against_objdump(const std::vector<std::array<uint8_t, 16>>& cases, bool code32,
                                 length_report_t& report) {
    // The image starts filled with 90h; each case then overwrites the first 16 bytes of its slot.
    std::vector<uint8_t> image(cases.size() * slot_size, 0x90);
    for (size_t i = 0; i < cases.size(); i++)
        std::copy(cases[i].begin(), cases[i].end(), image.begin() + i * slot_size);
    // The names differ by mode, so both files can exist in the scratch folder.
    std::filesystem::path file = scratch_folder() / (code32 ? "cases32.bin" : "cases16.bin");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    // With "-b binary", objdump's addresses are offsets into the file, so slot i starts at i*40.
    std::vector<objdump_insn_t> listing =
        run_objdump(std::string("-D -b binary -m ") + (code32 ? "i386 " : "i8086 ") + file.string());
    std::filesystem::remove(file);
    // An empty listing means objdump failed or printed nothing, and then no comparison would mean
    // anything.
    ASSERT_FALSE(listing.empty()) << "objdump produced no listing";

    // Maps each objdump address to its line, so each case can look up its own start.
    std::map<uint64_t, const objdump_insn_t*> by_address;
    for (const objdump_insn_t& insn : listing)
        by_address[insn.address] = &insn;
    for (size_t i = 0; i < cases.size(); i++) {
        // If objdump's last instruction in the previous slot crossed this boundary, there is no
        // line at the slot start and the case is reported as out of step.
        auto found = by_address.find(i * slot_size);
        if (found == by_address.end()) {
            report.add_mismatch("objdump out of step at case " + hex_text(cases[i].data(), 16));
            continue;
        }
        // Always passes all 16 bytes; compare_length caps the count at 16 anyway.
        compare_length(report, cases[i].data(), 16, code32, *found->second);
    }
}

class DisasmObjdump : public testing::Test {
protected:
    void SetUp() override {
        // Runs before each test of this fixture, so all three objdump tests check for the tool
        // first.
        if (!objdump_available()) BRANOX_MISSING_REFERENCE("objdump (binutils) is not installed");
    }
};

// Bytes drawn at random: mostly one-byte opcodes with every ModRM, SIB and
// displacement form, and a prefix now and then.
TEST_F(DisasmObjdump, LengthsOfRandomBytes) {
    // A fixed seed keeps the 20000 cases per mode the same on every run.
    std::mt19937 random(20240601);
    for (int code32 = 0; code32 < 2; code32++) {
        std::vector<std::array<uint8_t, 16>> cases(20000);
        for (auto& c : cases)
            for (uint8_t& byte : c)
                byte = uint8_t(random());
        length_report_t report;
        check_cases_against_objdump(cases, code32, report);
        std::cout << (code32 ? "32-bit: " : "16-bit: ") << report.summary() << "\n";
        // No mismatches are allowed. Also, more than half the cases must be compared, so the
        // exclusions cannot hide most of the run.
        EXPECT_EQ(report.mismatches, 0u);
        EXPECT_GT(report.compared, cases.size() / 2);
    }
}

// Bytes built to stress the decoder: runs of the prefixes 66, 67, F0, F2, F3
// and the segment overrides, then a one-byte opcode, a 0F opcode (often from
// the MMX rows) or an x87 opcode, and a ModRM byte biased to SIB and
// displacement forms.
TEST_F(DisasmObjdump, LengthsOfStructuredEncodings) {
    // The same eleven bytes that is_prefix_byte accepts.
    static const uint8_t prefixes[] = {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
    // Second opcode bytes after 0F, half of them drawn from this list. Many are from the MMX rows
    // and the system rows.
    static const uint8_t mmx_and_system[] = {
        0x00, 0x01, 0x02, 0x03, 0x06, 0x20, 0x21, 0x22, 0x23, 0x24, 0x26, 0x30, 0x31, 0x32,
        0x60, 0x64, 0x6B, 0x6E, 0x6F, 0x71, 0x72, 0x73, 0x74, 0x77, 0x7E, 0x7F, 0x80, 0x8F,
        0x90, 0x9F, 0xA0, 0xA3, 0xA4, 0xA5, 0xAB, 0xAC, 0xAD, 0xAF, 0xB0, 0xB1, 0xB2, 0xB6,
        0xB7, 0xBA, 0xBC, 0xBE, 0xC7, 0xC8, 0xD1, 0xD5, 0xDB, 0xDF, 0xE5, 0xEF, 0xF5, 0xFE};
    std::mt19937 random(7);
    // Returns 0 to n-1 by taking the random value modulo n.
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int code32 = 0; code32 < 2; code32++) {
        std::vector<std::array<uint8_t, 16>> cases(30000);
        for (auto& c : cases) {
            for (uint8_t& byte : c)
                byte = uint8_t(random());
            size_t i = 0;
            // One case in five draws 0 to 5 prefixes; the rest draw 0 to 2. The i < 8 bound leaves
            // at least eight bytes for the opcode, ModRM and operands.
            for (uint32_t n = pick(5) == 0 ? pick(6) : pick(3); n > 0 && i < 8; n--)
                c[i++] = prefixes[pick(sizeof prefixes)];
            // Four equally likely kinds: any one-byte opcode, an 0F opcode, an x87 escape from D8h
            // to DFh, or an opcode from the list below. The list also holds opcodes that take
            // immediates or addresses.
            switch (pick(4)) {
            case 0: c[i++] = uint8_t(random()); break;
            case 1:
                c[i++] = 0x0F;
                c[i++] = pick(2) ? mmx_and_system[pick(sizeof mmx_and_system)] : uint8_t(random());
                break;
            case 2: c[i++] = uint8_t(0xD8 + pick(8)); break;
            default: {
                static const uint8_t modrm_users[] = {0x01, 0x03, 0x62, 0x63, 0x69, 0x6B, 0x80, 0x81, 0x83,
                                                      0x85, 0x87, 0x89, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0xC0,
                                                      0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xD1, 0xD3, 0xF6, 0xF7,
                                                      0xFE, 0xFF, 0x9A, 0xEA, 0xA1, 0xA3, 0xE8, 0xC8};
                c[i++] = modrm_users[pick(sizeof modrm_users)];
                break;
            }
            }
            // ModRM: favour the forms with SIB bytes and displacements.
            uint8_t modrm = uint8_t(random());
            if (pick(2)) modrm = uint8_t((modrm & 0xF8) | (pick(2) ? 4 : 5));
            c[i] = modrm;
            // Half the time the following byte gets base field 5, which needs a displacement when
            // it is used as a SIB byte under mod 0. The bound keeps the write inside the 16 bytes.
            if (pick(2) && i + 1 < c.size())
                c[i + 1] = uint8_t((c[i + 1] & 0xF8) | 5); // SIB with base field 5
        }
        length_report_t report;
        check_cases_against_objdump(cases, code32, report);
        std::cout << (code32 ? "32-bit: " : "16-bit: ") << report.summary() << "\n";
        EXPECT_EQ(report.mismatches, 0u);
        EXPECT_GT(report.compared, cases.size() / 2);
    }
}

// Real code: the 32-bit C library when the system has one. The same bytes are
// also decoded as 16-bit code, which gives a realistic mix of 16-bit
// addressing forms. Every instruction objdump finds is compared at its
// address, so one disagreement does not put the rest out of step.
TEST_F(DisasmObjdump, LengthsOfRealCode) {
    // The first path that exists is used; the last one is a maths library as a fallback.
    const char* const candidates[] = {"/usr/lib32/libc.so.6", "/lib32/libc.so.6",
                                      "/usr/lib/i386-linux-gnu/libc.so.6", "/usr/lib32/libm.so.6"};
    std::string library;
    for (const char* candidate : candidates)
        if (std::filesystem::exists(candidate)) {
            library = candidate;
            break;
        }
    // The test stops here when none of the candidate libraries is present.
    if (library.empty()) BRANOX_MISSING_REFERENCE("no 32-bit x86 library to take real code from (libc6-i386)");

    // "-z" keeps runs of zero bytes in the listing, so consecutive instructions stay adjacent in
    // address.
    std::vector<objdump_insn_t> listing = run_objdump("-d -z -j .text " + library);
    // A listing this short would not give a useful comparison.
    ASSERT_GT(listing.size(), 1000u);
    // Join the listing into runs of contiguous bytes.
    std::vector<uint8_t> code;
    // Gathers bytes while each instruction starts right after the previous ones. It stops at the
    // first gap, or once 1 MiB has been gathered.
    for (const objdump_insn_t& insn : listing) {
        if (!code.empty() && insn.address != listing.front().address + code.size()) break;
        code.insert(code.end(), insn.bytes.begin(), insn.bytes.end());
        if (code.size() >= (1u << 20)) break;
    }
    ASSERT_GT(code.size(), 10000u);
    const size_t code_end = code.size();
    // The 16 NOP bytes of padding let the last instructions still be given a full 16-byte window.
    code.resize(code_end + 16, 0x90); // room for the decoder's 16-byte window

    length_report_t report32;
    uint64_t base = listing.front().address;
    // Each listed instruction is compared at its own offset. A disagreement therefore affects only
    // that instruction, not the ones after it.
    for (const objdump_insn_t& insn : listing) {
        uint64_t offset = insn.address - base;
        // Past code_end the listing has moved beyond the gathered run, so the loop stops.
        if (offset + insn.length > code_end) break;
        compare_length(report32, code.data() + offset, 16, true, insn);
    }
    std::cout << "32-bit: " << report32.summary() << "\n";
    EXPECT_EQ(report32.mismatches, 0u);
    EXPECT_GT(report32.compared, 10000u);

    // The same bytes, padding included, are written as a flat file for a 16-bit disassembly.
    std::filesystem::path file = scratch_folder() / "real16.bin";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(code.data()), std::streamsize(code.size()));
    }
    // With "-b binary", addresses are file offsets, so they index code directly with no base.
    std::vector<objdump_insn_t> listing16 = run_objdump("-D -b binary -m i8086 " + file.string());
    std::filesystem::remove(file);
    length_report_t report16;
    for (const objdump_insn_t& insn : listing16) {
        // Instructions that reach into the padding are not compared.
        if (insn.address + insn.length > code_end) break;
        compare_length(report16, code.data() + insn.address, 16, false, insn);
    }
    std::cout << "16-bit: " << report16.summary() << "\n";
    EXPECT_EQ(report16.mismatches, 0u);
    // Both modes need over 10000 compared instructions, so that exclusions cannot empty the run.
    EXPECT_GT(report16.compared, 10000u);
}

} // namespace
