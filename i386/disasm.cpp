// Trace disassembler. The name tables are indexed directly by bit fields of the
// opcode and ModRM bytes; one-byte opcodes and 0F opcodes each go through one
// switch. Every byte comes through the caller's safe_buffer_t, so an
// instruction that runs past the bytes given ends in its bounds error rather
// than a read outside them.
#include "i386/disasm.h"

#include <cstdarg>

namespace i386 {

namespace {

// Register name tables are indexed by a 3-bit register number, and i386_register_name picks one of
// them by operand size.
const char* const register8_names[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* const register16_names[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const register32_names[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* const mmx_register_names[8] = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"};
// Slots 6 and 7 are null, so an 8Ch or 8Eh whose reg field names them decodes as illegal.
const char* const segment_register_names[8] = {"es", "cs", "ss", "ds", "fs", "gs", nullptr, nullptr};
// Indexed by the segment field of the flags. Values 0 (no override) and 7 give no prefix; 1 to 6
// are what set_segment stores for the prefixes 26h, 2Eh, 36h, 3Eh, 64h and 65h.
const char* const segment_prefix_names[8] = {"", "es:", "cs:", "ss:", "ds:", "fs:", "gs:", ""};
// Base text for each 16-bit rm value. An rm of 6 with mod 0 is a direct address instead and never
// reaches this table.
const char* const address16_bases[8] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};
const char* const scale_suffixes[4] = {"", "*2", "*4", "*8"};
// Indexed by the low nibble of Jcc, SETcc and CMOVcc opcodes; 74h gives 4, which is 'z'.
const char* const condition_names[16] = {"o", "no", "c", "nc", "z", "nz", "be", "a",
                                         "s", "ns", "p", "np", "l", "ge", "le", "g"};
// Indexed by bits 3 to 5 of opcodes 00h-3Fh, or by the reg field of 80h-83h.
const char* const arithmetic_names[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
// Null entries mark reg values that decode as illegal, and the group tables below follow the same
// rule.
const char* const shift_names[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", nullptr, "sar"};
const char* const group3_names[8] = {"test", nullptr, "not", "neg", "mul", "imul", "div", "idiv"};
const char* const group45_names[8] = {"inc", "dec", "call", "call far", "jmp", "jmp far", "push", nullptr};
const char* const group6_names[8] = {"sldt", "str", "lldt", "ltr", "verr", "verw", nullptr, nullptr};
const char* const group7_names[8] = {"sgdt", "sidt", "lgdt", "lidt", "smsw", nullptr, "lmsw", nullptr};
// Indexed by bits 3 and 4 of A3h/ABh/B3h/BBh. A3h >> 3 = 14h, & 3 = 0, gives bt, and BBh gives 3,
// which is btc. 0F BA uses the low two bits of the reg field instead.
const char* const bit_names[4] = {"bt", "bts", "btr", "btc"};

// Size words carry a trailing space so they can go straight before the segment prefix. Any size
// without a name gives an empty string.
const char* size_word_name(int size) {
    switch (size) {
    case 8: return "byte ";
    case 16: return "word ";
    case 32: return "dword ";
    case 64: return "qword ";
    case 80: return "tword ";
    default: return "";
    }
}

// 0F opcodes of the MMX set that all read "mnemonic mmN,rm" at 64 bits.
struct mmx_table_t {
    // Every slot the constructor does not set stays null, which two_byte reads as 'no MMX form'.
    const char* names[256] = {};
    // The constructor runs at compile time for the constexpr instance, so filling the table costs
    // nothing at start-up.
    constexpr mmx_table_t() {
        const char* const unpack[12] = {"punpcklbw", "punpcklwd", "punpckldq", "packsswb",
                                        "pcmpgtb",   "pcmpgtw",   "pcmpgtd",   "packuswb",
                                        "punpckhbw", "punpckhwd", "punpckhdq", "packssdw"};
        // 0F 60h to 0F 6Bh form one contiguous run, filled from the list in order.
        for (int i = 0; i < 12; i++)
            names[0x60 + i] = unpack[i];
        names[0x6E] = "movd";
        names[0x6F] = "movq";
        names[0xD1] = "psrlw";
        names[0xD2] = "psrld";
        names[0xD3] = "psrlq";
        names[0xD5] = "pmullw";
        names[0xD8] = "psubusb";
        names[0xD9] = "psubusw";
        names[0xDB] = "pand";
        names[0xDC] = "paddusb";
        names[0xDD] = "paddusw";
        names[0xDF] = "pandn";
        names[0xE1] = "psraw";
        names[0xE2] = "psrad";
        names[0xE5] = "pmulhw";
        names[0xE8] = "psubsb";
        names[0xE9] = "psubsw";
        names[0xEB] = "por";
        names[0xEC] = "paddsb";
        names[0xED] = "paddsw";
        names[0xEF] = "pxor";
        names[0xF1] = "psllw";
        names[0xF2] = "pslld";
        names[0xF3] = "psllq";
        names[0xF5] = "pmaddwd";
        names[0xF8] = "psubb";
        names[0xF9] = "psubw";
        names[0xFA] = "psubd";
        names[0xFC] = "paddb";
        names[0xFD] = "paddw";
        names[0xFE] = "paddd";
    }
};
constexpr mmx_table_t mmx_table;

// x87 memory forms: mnemonic, operand size and whether the size word is shown,
// by opcode D8h-DFh and the ModRM reg field.
struct x87_memory_form_t {
    // A null name marks a reg value with no memory form, which decodes as illegal.
    const char* name;
    // Operand size in bits, passed to the ModRM formatter; 80 prints 'tword'.
    int size;
    // False for the environment and state forms, whose memory block has no single size word.
    bool size_word;
};
// Indexed [opcode - D8h][reg field] and used only when mod is not 3; for example, DD /6 gives
// fsave.
const x87_memory_form_t x87_memory_forms[8][8] = {
    // D8
    {{"fadd", 32, true},
     {"fmul", 32, true},
     {"fcom", 32, true},
     {"fcomp", 32, true},
     {"fsub", 32, true},
     {"fsubr", 32, true},
     {"fdiv", 32, true},
     {"fdivr", 32, true}},
    // D9
    {{"fld", 32, true},
     {nullptr, 0, false},
     {"fst", 32, true},
     {"fstp", 32, true},
     {"fldenv", 16, false},
     {"fldcw", 16, true},
     {"fstenv", 16, false},
     {"fstcw", 16, true}},
    // DA
    {{"fiadd", 32, true},
     {"fimul", 32, true},
     {"ficom", 32, true},
     {"ficomp", 32, true},
     {"fisub", 32, true},
     {"fisubr", 32, true},
     {"fidiv", 32, true},
     {"fidivr", 32, true}},
    // DB
    {{"fild", 32, true},
     {nullptr, 0, false}, // FISTTP on processors with SSE3; #UD here
     {"fist", 32, true},
     {"fistp", 32, true},
     {nullptr, 0, false},
     {"fld", 80, true},
     {nullptr, 0, false},
     {"fstp", 80, true}},
    // DC
    {{"fadd", 64, true},
     {"fmul", 64, true},
     {"fcom", 64, true},
     {"fcomp", 64, true},
     {"fsub", 64, true},
     {"fsubr", 64, true},
     {"fdiv", 64, true},
     {"fdivr", 64, true}},
    // DD
    {{"fld", 64, true},
     {nullptr, 0, false},
     {"fst", 64, true},
     {"fstp", 64, true},
     {"frstor", 16, false},
     {nullptr, 0, false},
     {"fsave", 16, false},
     {"fstsw", 16, true}},
    // DE
    {{"fiadd", 16, true},
     {"fimul", 16, true},
     {"ficom", 16, true},
     {"ficomp", 16, true},
     {"fisub", 16, true},
     {"fisubr", 16, true},
     {"fidiv", 16, true},
     {"fidivr", 16, true}},
    // DF
    {{"fild", 16, true},
     {nullptr, 0, false}, // FISTTP on processors with SSE3; #UD here
     {"fist", 16, true},
     {"fistp", 16, true},
     {"fbld", 64, true},
     {"fild", 64, true},
     {"fbstp", 64, true},
     {"fistp", 64, true}},
};

// x87 register forms (ModRM C0h-FFh): one row of eight per reg field. Most
// rows print one mnemonic with st(i) in one of three operand shapes; the rest
// name each ModRM byte on its own. A row without a mnemonic or list is illegal.
enum x87_shape_t : uint8_t { shape_none, shape_a, shape_b, shape_c, shape_list };
// shape picks the operand layout: a is 'name st(0),st(i)', b is 'name st(i),st(0)' and c is 'name
// st(i)'. shape_list looks the rm value up in list, and shape_none is illegal.
struct x87_row_t {
    x87_shape_t shape;
    const char* name;
    // Used only by shape_list rows; a/b/c rows use name instead.
    const char* const* list;
};
const char* const d9_row2[8] = {"fnop", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const char* const d9_row4[8] = {"fchs", "fabs", nullptr, nullptr, "ftst", "fxam", nullptr, nullptr};
const char* const d9_row5[8] = {"fld1", "fld2t", "fld2e", "fldpi", "fldlg2", "fldln2", "fldz", nullptr};
const char* const d9_row6[8] = {"f2xm1",   "fyl2x",  "fptan",   "fpatan",
                                "fxtract", "fprem1", "fdecstp", "fincstp"};
const char* const d9_row7[8] = {"fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"};
const char* const da_row5[8] = {nullptr, "fucompp", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const char* const db_row4[8] = {nullptr, nullptr, "fclex", "finit", nullptr, nullptr, nullptr, nullptr};
const char* const de_row3[8] = {nullptr, "fcompp", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const char* const df_row4[8] = {"fstsw ax", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Filler for rows with no register form, where every ModRM byte decodes as illegal.
constexpr x87_row_t none_row = {shape_none, nullptr, nullptr};

// Indexed [opcode - D8h][reg field] for ModRM C0h-FFh, with rm as i. DC E9h has reg 5 and rm 1, so
// the row is {shape_b, fsub} and the text is 'fsub st(1),st(0)'.
const x87_row_t x87_register_rows[8][8] = {
    // D8
    {{shape_a, "fadd", nullptr},
     {shape_a, "fmul", nullptr},
     {shape_a, "fcom", nullptr},
     {shape_a, "fcomp", nullptr},
     {shape_a, "fsub", nullptr},
     {shape_a, "fsubr", nullptr},
     {shape_a, "fdiv", nullptr},
     {shape_a, "fdivr", nullptr}},
    // D9
    {{shape_a, "fld", nullptr},
     {shape_a, "fxch", nullptr},
     {shape_list, nullptr, d9_row2},
     none_row,
     {shape_list, nullptr, d9_row4},
     {shape_list, nullptr, d9_row5},
     {shape_list, nullptr, d9_row6},
     {shape_list, nullptr, d9_row7}},
    // DA
    {{shape_a, "fcmovb", nullptr},
     {shape_a, "fcmove", nullptr},
     {shape_a, "fcmovbe", nullptr},
     {shape_a, "fcmovu", nullptr},
     none_row,
     {shape_list, nullptr, da_row5},
     none_row,
     none_row},
    // DB
    {{shape_a, "fcmovnb", nullptr},
     {shape_a, "fcmovne", nullptr},
     {shape_a, "fcmovnbe", nullptr},
     {shape_a, "fcmovnu", nullptr},
     {shape_list, nullptr, db_row4},
     {shape_a, "fucomi", nullptr},
     {shape_a, "fcomi", nullptr},
     none_row},
    // DC
    {{shape_b, "fadd", nullptr},
     {shape_b, "fmul", nullptr},
     none_row,
     none_row,
     {shape_b, "fsubr", nullptr},
     {shape_b, "fsub", nullptr},
     {shape_b, "fdivr", nullptr},
     {shape_b, "fdiv", nullptr}},
    // DD
    {{shape_c, "ffree", nullptr},
     none_row,
     {shape_c, "fst", nullptr},
     {shape_c, "fstp", nullptr},
     {shape_c, "fucom", nullptr},
     {shape_c, "fucomp", nullptr},
     none_row,
     none_row},
    // DE
    {{shape_b, "faddp", nullptr},
     {shape_b, "fmulp", nullptr},
     none_row,
     {shape_list, nullptr, de_row3},
     {shape_b, "fsubrp", nullptr},
     {shape_b, "fsubp", nullptr},
     {shape_b, "fdivrp", nullptr},
     {shape_b, "fdivp", nullptr}},
    // DF
    {none_row,
     none_row,
     none_row,
     none_row,
     {shape_list, nullptr, df_row4},
     {shape_a, "fucomip", nullptr},
     {shape_a, "fcomip", nullptr},
     none_row},
};

// printf-style formatting into a fresh string through vappendf. As with printf, each call's
// arguments must match its format.
qel::string_t text(const char* format, ...) {
    qel::string_t result;
    va_list args;
    va_start(args, format);
    result.vappendf(format, args);
    va_end(args);
    return result;
}

// Decodes one instruction. Prefixes are taken in a loop (each moves the
// address on by one and changes the flags or adds a leading word), which
// gives the same text as treating the rest after a prefix as an instruction of
// its own, without letting a long run of prefixes deepen the stack.
class decoder_t {
public:
    // The reader is held by reference and advanced in place, so it must outlive the decoder.
    // address is that of the first byte, and flags hold the mode and segment bits that prefixes
    // change.
    decoder_t(safe_buffer_t& reader, uint32_t address, uint8_t flags)
        : reader(reader), address(address), flags(flags) {}

    // Returns the text of one instruction, prefix words first. Afterwards the reader's position
    // marks the end of what was consumed.
    qel::string_t run() {
        qel::string_t leading;
        for (;;) {
            uint8_t op = reader.next_u8();
            switch (op) {
            case 0x26: set_segment(1); break;
            case 0x2E: set_segment(2); break;
            case 0x36: set_segment(3); break;
            case 0x3E: set_segment(4); break;
            case 0x64: set_segment(5); break;
            case 0x65: set_segment(6); break;
            // Each 66h or 67h flips the operand- or address-size bit of the current flags, so in
            // 32-bit code a 66h selects 16-bit operands.
            case 0x66: flags ^= disasm_operand32; break;
            case 0x67: flags ^= disasm_address32; break;
            // Lock and rep prefixes only add words; they do not change how the opcode is decoded.
            case 0xF0: leading += "lock "; break;
            case 0xF2: leading += "repnz "; break;
            case 0xF3: leading += "repz "; break;
            default:
                // start is the opcode's own position, which illegal() uses to dump bytes from
                // there.
                start = reader.position - 1;
                operand_size = (flags & disasm_operand32) ? 32 : 16;
                address_size = (flags & disasm_address32) ? 32 : 16;
                // Branch targets wrap at the operand size. At 0FFFEh in 16-bit code, EB 05 gives
                // 0FFFEh + 2 + 5 = 10005h, which is masked to 5h.
                branch_mask = (flags & disasm_operand32) ? 0xFFFFFFFFu : 0xFFFFu;
                leading += one_byte(op);
                return leading;
            }
            // Keeps address on the current byte, so branch targets, which count from the opcode,
            // stay right after any number of prefixes.
            address++;
        }
    }

private:
    // Replaces the segment field rather than adding to it, so the last override prefix wins.
    void set_segment(uint8_t segment) { flags = uint8_t((flags & ~disasm_segment_mask) | segment); }

    // "illegal" with the first four bytes from the opcode on; the reader is
    // left four bytes past the opcode whatever had been read so far.
    qel::string_t illegal() {
        uint32_t bytes = reader.read_u32le(start);
        reader.position = start + 4;
        // Bytes are taken low first, in the order they sit in memory.
        return text("illegal %02X %02X %02X %02X", bytes & 0xFF, (bytes >> 8) & 0xFF, (bytes >> 16) & 0xFF,
                    bytes >> 24);
    }

    const char* segment_text() const { return i386_segment_prefix_name(flags); }
    // Bit 0 of many opcodes picks the full operand size over a byte: 00h is add r/m8,r8, while 01h
    // adds at operand size.
    int width(uint8_t op) const { return (op & 1) ? operand_size : 8; }

    // Reads the ModRM byte's operands; the byte itself has been read.
    void operands(uint8_t modrm, int size, bool size_word) {
        // Fills the rm and reg members. size_word asks for a size word such as 'dword ' before a
        // memory operand, where no register operand fixes the size.
        i386_format_modrm_operand(rm, reg, modrm, reader, size, flags, size_word);
    }

    qel::string_t hex_immediate(int size, bool is_signed = false) {
        return i386_format_immediate(reader, size, is_signed);
    }

    qel::string_t one_byte(uint8_t op) {
        // Rows of the opcode map that share one form.
        if (op < 0x40 && (op & 7) < 6) {
            const char* name = arithmetic_names[(op >> 3) & 7];
            if ((op & 7) < 4) {
                operands(reader.next_u8(), width(op), false);
                // Bit 1 is the direction. 2Bh (sub, bit 1 set, odd) prints 'sub reg,rm' at operand
                // size, while 29h prints 'sub rm,reg'.
                return (op & 2) ? text("%s %s,%s", name, reg.c_str(), rm.c_str())
                                : text("%s %s,%s", name, rm.c_str(), reg.c_str());
            }
            qel::string_t value = hex_immediate(width(op));
            return text("%s %s,%s", name, i386_register_name(0, width(op)), value.c_str());
        }
        if (op >= 0x40 && op < 0x60) {
            const char* const names[4] = {"inc", "dec", "push", "pop"};
            // Bits 3 and 4 pick the row, so 48h >> 3 = 9, & 3 = 1, gives dec. The register comes
            // from the low 3 bits.
            return text("%s %s", names[(op >> 3) & 3], i386_register_name(op, operand_size));
        }
        if (op >= 0x70 && op < 0x80) {
            qel::string_t target = i386_format_branch_target(reader, address, 8, branch_mask);
            return text("j%s %s", condition_names[op & 15], target.c_str());
        }
        // 90h is left to the switch, where it reads 'nop'.
        if (op >= 0x91 && op < 0x98)
            return text("xchg %s,%s", i386_register_name(op, operand_size),
                        i386_register_name(0, operand_size));
        if (op >= 0xB0 && op < 0xC0) {
            // B0h-B7h load byte registers, and B8h-BFh load registers at operand size.
            int size = op < 0xB8 ? 8 : operand_size;
            qel::string_t value = hex_immediate(size);
            return text("mov %s,%s", i386_register_name(op, size), value.c_str());
        }
        if (op >= 0xD8 && op < 0xE0) return x87(op);

        switch (op) {
        case 0x06:
        case 0x0E:
        case 0x16:
        // Bits 3 to 5 give the segment register: 06h es, 0Eh cs, 16h ss, 1Eh ds.
        case 0x1E: return text("push %s", segment_register_names[(op >> 3) & 7]);
        case 0x07:
        case 0x17:
        case 0x1F: return text("pop %s", segment_register_names[(op >> 3) & 7]);
        case 0x0F: return two_byte();
        case 0x27: return "daa";
        case 0x2F: return "das";
        case 0x37: return "aaa";
        case 0x3F: return "aas";
        case 0x60: return operand_size == 32 ? "pushad" : "pusha";
        case 0x61: return operand_size == 32 ? "popad" : "popa";
        case 0x62:
            operands(reader.next_u8(), operand_size, false);
            return text("bound %s,%s", reg.c_str(), rm.c_str());
        // arpl always works on 16-bit registers, whatever the operand size.
        case 0x63: operands(reader.next_u8(), 16, false); return text("arpl %s,%s", rm.c_str(), reg.c_str());
        case 0x68: return text("push %s", hex_immediate(operand_size).c_str());
        // The byte is sign-extended to 32 bits before printing, so 6A FF reads 'push 0FFFFFFFFh'.
        case 0x6A: return text("push %s", hex_immediate(8, true).c_str());
        case 0x69:
        case 0x6B: {
            operands(reader.next_u8(), operand_size, false);
            // 69h reads an immediate at operand size and 6Bh one sign-extended byte. Both print
            // with a leading sign.
            qel::string_t value = op == 0x69 ? i386_format_signed_immediate(reader, operand_size, false)
                                             : i386_format_signed_immediate(reader, 8, true);
            return text("imul %s,%s,%s", reg.c_str(), rm.c_str(), value.c_str());
        }
        // The ins, stos and scas forms print no segment, since their memory operand is fixed at
        // ES:DI. The outs, movs, cmps and lods forms print any override, which applies to their
        // source.
        case 0x6C: return "insb";
        case 0x6D: return operand_size == 32 ? "insd" : "insw";
        case 0x6E: return text("outsb %s", segment_text());
        case 0x6F: return text(operand_size == 32 ? "outsd %s" : "outsw %s", segment_text());
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83: {
            uint8_t modrm = reader.next_u8();
            operands(modrm, width(op), true);
            // 83h takes a sign-extended byte. 80h, 81h and 82h take an immediate at the operand
            // width, with 82h decoding as a byte form like 80h.
            qel::string_t value = op == 0x83 ? hex_immediate(8, true) : hex_immediate(width(op));
            return text("%s %s,%s", arithmetic_names[(modrm >> 3) & 7], rm.c_str(), value.c_str());
        }
        case 0x84:
        case 0x85:
            operands(reader.next_u8(), width(op), false);
            return text("test %s,%s", rm.c_str(), reg.c_str());
        case 0x86:
        case 0x87:
            operands(reader.next_u8(), width(op), false);
            return text("xchg %s,%s", reg.c_str(), rm.c_str());
        case 0x88:
        case 0x89:
            operands(reader.next_u8(), width(op), false);
            return text("mov %s,%s", rm.c_str(), reg.c_str());
        case 0x8A:
        case 0x8B:
            operands(reader.next_u8(), width(op), false);
            return text("mov %s,%s", reg.c_str(), rm.c_str());
        case 0x8C:
        case 0x8E: {
            uint8_t modrm = reader.next_u8();
            // The reg field names the segment register; values 6 and 7 have no name and decode as
            // illegal.
            const char* segment = segment_register_names[(modrm >> 3) & 7];
            if (!segment) return illegal();
            operands(modrm, operand_size, false);
            return op == 0x8C ? text("mov %s,%s", rm.c_str(), segment)
                              : text("mov %s,%s", segment, rm.c_str());
        }
        case 0x8D:
            operands(reader.next_u8(), operand_size, false);
            return text("lea %s,%s", reg.c_str(), rm.c_str());
        case 0x8F: {
            uint8_t modrm = reader.next_u8();
            // Only reg 0 is defined for 8Fh, as for C6h and C7h below.
            if ((modrm >> 3) & 7) return illegal();
            operands(modrm, operand_size, true);
            return text("pop %s", rm.c_str());
        }
        case 0x90: return "nop";
        case 0x98: return operand_size == 32 ? "cwde" : "cbw";
        case 0x99: return operand_size == 32 ? "cdq" : "cwd";
        case 0x9A:
        case 0xEA: {
            // The far pointer is stored offset first and then the 16-bit selector, but it prints
            // as selector:offset.
            qel::string_t offset = hex_immediate(operand_size);
            qel::string_t selector = hex_immediate(16);
            return text(op == 0x9A ? "call %s:%s" : "jmp %s:%s", selector.c_str(), offset.c_str());
        }
        case 0x9B: return "wait";
        case 0x9C: return operand_size == 32 ? "pushfd" : "pushf";
        case 0x9D: return operand_size == 32 ? "popfd" : "popf";
        case 0x9E: return "sahf";
        case 0x9F: return "lahf";
        case 0xA0:
        case 0xA1: {
            // The moffs forms take an offset the size of the address, not of the operand.
            qel::string_t offset = hex_immediate(address_size);
            return text("mov %s,%s[%s]", i386_register_name(0, width(op)), segment_text(), offset.c_str());
        }
        case 0xA2:
        case 0xA3: {
            qel::string_t offset = hex_immediate(address_size);
            return text("mov %s[%s],%s", segment_text(), offset.c_str(), i386_register_name(0, width(op)));
        }
        case 0xA4: return text("movsb %s", segment_text());
        case 0xA5: return text(operand_size == 32 ? "movsd %s" : "movsw %s", segment_text());
        case 0xA6: return text("cmpsb %s", segment_text());
        case 0xA7: return text(operand_size == 32 ? "cmpsd %s" : "cmpsw %s", segment_text());
        case 0xA8:
        case 0xA9: {
            qel::string_t value = hex_immediate(width(op));
            return text("test %s,%s", i386_register_name(0, width(op)), value.c_str());
        }
        case 0xAA: return "stosb";
        case 0xAB: return operand_size == 32 ? "stosd" : "stosw";
        case 0xAC: return text("lodsb %s", segment_text());
        case 0xAD: return text(operand_size == 32 ? "lodsd %s" : "lodsw %s", segment_text());
        case 0xAE: return "scasb";
        case 0xAF: return operand_size == 32 ? "scasd" : "scasw";
        case 0xC0:
        case 0xC1: {
            uint8_t modrm = reader.next_u8();
            const char* name = shift_names[(modrm >> 3) & 7];
            if (!name) return illegal();
            operands(modrm, width(op), true);
            qel::string_t value = hex_immediate(8);
            return text("%s %s,%s", name, rm.c_str(), value.c_str());
        }
        // The 16-bit count is read unsigned, so C2 08 00 prints 'ret +8h'.
        case 0xC2: return text("ret %s", i386_format_signed_immediate(reader, 16, false).c_str());
        case 0xC3: return "ret";
        case 0xC4:
        case 0xC5:
            operands(reader.next_u8(), operand_size, false);
            return text(op == 0xC4 ? "les %s,%s" : "lds %s,%s", reg.c_str(), rm.c_str());
        case 0xC6:
        case 0xC7: {
            uint8_t modrm = reader.next_u8();
            if ((modrm >> 3) & 7) return illegal();
            operands(modrm, width(op), true);
            qel::string_t value = hex_immediate(width(op));
            return text("mov %s,%s", rm.c_str(), value.c_str());
        }
        case 0xC8: {
            // enter stores the 16-bit frame size before the 8-bit nesting level.
            qel::string_t size = hex_immediate(16);
            qel::string_t level = hex_immediate(8);
            return text("enter %s,%s", size.c_str(), level.c_str());
        }
        case 0xC9: return "leave";
        case 0xCA:
            return text(operand_size == 32 ? "retfd %s" : "retf %s",
                        i386_format_signed_immediate(reader, 16, false).c_str());
        case 0xCB: return operand_size == 32 ? "retfd" : "retf";
        case 0xCC: return "int 3";
        case 0xCD: return text("int %s", hex_immediate(8).c_str());
        case 0xCE: return "into";
        case 0xCF: return operand_size == 32 ? "iretd" : "iret";
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3: {
            uint8_t modrm = reader.next_u8();
            const char* name = shift_names[(modrm >> 3) & 7];
            if (!name) return illegal();
            operands(modrm, width(op), true);
            return text(op < 0xD2 ? "%s %s,1" : "%s %s,cl", name, rm.c_str());
        }
        case 0xD4:
        case 0xD5:
            // The base byte (10 for the documented forms) is consumed but not shown.
            reader.next_u8();
            return op == 0xD4 ? "aam" : "aad";
        // D6h is not decoded, and illegal() still consumes four bytes.
        case 0xD6: return illegal();
        case 0xD7: return "xlat";
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3: {
            // Loops and jcxz take one signed byte of displacement, and only the fourth name
            // depends on the operand size.
            const char* const names[4] = {"loopnz", "loopz", "loop", operand_size == 32 ? "jecxz" : "jcxz"};
            qel::string_t target = i386_format_branch_target(reader, address, 8, branch_mask);
            return text("%s %s", names[op & 3], target.c_str());
        }
        case 0xE4:
        case 0xE5: {
            qel::string_t port = hex_immediate(8);
            return text("in %s,%s", i386_register_name(0, width(op)), port.c_str());
        }
        case 0xE6:
        case 0xE7: {
            qel::string_t port = hex_immediate(8);
            return text("out %s,%s", port.c_str(), i386_register_name(0, width(op)));
        }
        case 0xE8:
            // Near call and jmp read a displacement at operand size. At 1000h in 16-bit code, E8
            // FD FF gives 1000h + 2 + 1 - 3 = 1000h, a call to itself.
            return text("call %s",
                        i386_format_branch_target(reader, address, operand_size, branch_mask).c_str());
        case 0xE9:
            return text("jmp %s",
                        i386_format_branch_target(reader, address, operand_size, branch_mask).c_str());
        case 0xEB: return text("jmp %s", i386_format_branch_target(reader, address, 8, branch_mask).c_str());
        case 0xEC:
        case 0xED: return text("in %s,dx", i386_register_name(0, width(op)));
        case 0xEE:
        case 0xEF: return text("out dx,%s", i386_register_name(0, width(op)));
        case 0xF1: return "int 1";
        case 0xF4: return "hlt";
        case 0xF5: return "cmc";
        case 0xF6:
        case 0xF7: {
            uint8_t modrm = reader.next_u8();
            unsigned field = (modrm >> 3) & 7;
            // Reg 1 has no name and decodes as illegal. Reg 0 (test) is the only form here that
            // takes an immediate.
            if (!group3_names[field]) return illegal();
            operands(modrm, width(op), true);
            if (field == 0) {
                qel::string_t value = hex_immediate(width(op));
                return text("%s %s,%s", group3_names[field], rm.c_str(), value.c_str());
            }
            return text("%s %s", group3_names[field], rm.c_str());
        }
        case 0xF8: return "clc";
        case 0xF9: return "stc";
        case 0xFA: return "cli";
        case 0xFB: return "sti";
        case 0xFC: return "cld";
        case 0xFD: return "std";
        case 0xFE:
        case 0xFF: {
            uint8_t modrm = reader.next_u8();
            unsigned field = (modrm >> 3) & 7;
            // FEh defines only inc and dec (reg 0 and 1), and FFh everything but reg 7.
            if (!group45_names[field] || (op == 0xFE && field > 1)) return illegal();
            operands(modrm, width(op), true);
            return text("%s %s", group45_names[field], rm.c_str());
        }
        default: return illegal(); // not reached: every byte is covered above
        }
    }

    // Decodes the byte after 0Fh. The ranges and the MMX table are tried first, then single bytes
    // in the switch.
    qel::string_t two_byte() {
        uint8_t op = reader.next_u8();
        if (op >= 0x40 && op < 0x50) {
            operands(reader.next_u8(), operand_size, false);
            return text("cmov%s %s,%s", condition_names[op & 15], reg.c_str(), rm.c_str());
        }
        if (op >= 0x80 && op < 0x90) {
            // The displacement counts from the second opcode byte.
            qel::string_t target = i386_format_branch_target(reader, address + 1, operand_size, branch_mask);
            return text("j%s %s", condition_names[op & 15], target.c_str());
        }
        if (op >= 0x90 && op < 0xA0) {
            operands(reader.next_u8(), 8, false);
            return text("set%s %s", condition_names[op & 15], rm.c_str());
        }
        // bswap always names a 32-bit register, whatever the operand size.
        if (op >= 0xC8 && op < 0xD0) return text("bswap %s", register32_names[op & 7]);
        // Any byte with an MMX name reads a ModRM at 64 bits, which names mm registers.
        if (const char* name = mmx_table.names[op]) {
            operands(reader.next_u8(), 64, false);
            return text("%s %s,%s", name, reg.c_str(), rm.c_str());
        }

        switch (op) {
        case 0x00:
        case 0x01: {
            uint8_t modrm = reader.next_u8();
            // 0Fh 00h and 01h share one decoding, and the reg field picks the name from group 6 or
            // 7.
            const char* name = (op == 0 ? group6_names : group7_names)[(modrm >> 3) & 7];
            if (!name) return illegal();
            operands(modrm, 16, false);
            return text("%s %s", name, rm.c_str());
        }
        case 0x02:
        case 0x03:
            operands(reader.next_u8(), 16, false);
            // reg is named at 16 bits and gets an 'e' in front for 32-bit operands, so 0F 02 C1 in
            // 32-bit code reads 'lar eax,cx'.
            return text("%s %s%s,%s", op == 0x02 ? "lar" : "lsl", operand_size == 32 ? "e" : "", reg.c_str(),
                        rm.c_str());
        case 0x06: return "clts";
        case 0x08: return "invd";
        case 0x09: return "wbinvd";
        // Consumes and prints the two bytes after the opcode as one 16-bit immediate.
        case 0x0B: return text("custom %s", hex_immediate(16).c_str());
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x26: {
            // Always register operands, whatever the mod field says.
            uint8_t modrm = reader.next_u8();
            // Bit 2 picks test registers (24h, 26h), else bit 0 picks debug registers (21h, 23h),
            // else control registers. Bit 1 is the direction, set for a load into the special
            // register. 0F 22 D8 has reg 3 and rm 0, so it reads 'mov cr3,eax'.
            char letter = (op & 4) ? 't' : (op & 1) ? 'd' : 'c';
            const char* name = register32_names[modrm & 7];
            unsigned number = (modrm >> 3) & 7;
            return (op & 2) ? text("mov %cr%u,%s", letter, number, name)
                            : text("mov %s,%cr%u", name, letter, number);
        }
        case 0x30: return "wrmsr";
        case 0x31: return "rdtsc";
        case 0x32: return "rdmsr";
        case 0x71:
        case 0x72:
        case 0x73: {
            uint8_t modrm = reader.next_u8();
            const char* name = nullptr;
            // Reg values 2, 4 and 6 are the shift kinds. The element-width letter comes from the
            // opcode: 71h w, 72h d, 73h q.
            switch ((modrm >> 3) & 7) {
            case 2: name = "psrl"; break;
            case 4: name = "psra"; break;
            case 6: name = "psll"; break;
            default: return illegal();
            }
            operands(modrm, 64, true);
            // The count byte follows the ModRM operand, so it is read only after operands() has
            // taken any displacement.
            unsigned count = i386_read_immediate(reader, 8, false);
            return text("%s%c %s,%Xh", name, "wdq"[op - 0x71], rm.c_str(), count);
        }
        case 0x74:
        case 0x75:
        case 0x76:
            operands(reader.next_u8(), 64, false);
            // The element letter comes from the opcode: 74h b, 75h w, 76h d.
            return text("pcmpeq%c %s,%s", "bwd"[op - 0x74], reg.c_str(), rm.c_str());
        case 0x77: return "emms";
        case 0x7E:
        case 0x7F:
            operands(reader.next_u8(), 64, false);
            // 7Eh and 7Fh are the store forms, so the ModRM operand is printed first.
            return text("%s %s,%s", op == 0x7E ? "movd" : "movq", rm.c_str(), reg.c_str());
        case 0xA0: return "push fs";
        case 0xA1: return "pop fs";
        case 0xA8: return "push gs";
        case 0xA9: return "pop gs";
        case 0xA2: return "cpuid";
        case 0xAA: return "rsm";
        case 0xA3:
        case 0xAB:
        case 0xB3:
        case 0xBB:
            operands(reader.next_u8(), operand_size, false);
            return text("%s %s,%s", bit_names[(op >> 3) & 3], rm.c_str(), reg.c_str());
        case 0xA4:
        case 0xAC: {
            operands(reader.next_u8(), operand_size, false);
            qel::string_t count = hex_immediate(8);
            // Bit 3 separates shrd (ACh, ADh) from shld (A4h, A5h).
            return text("%s %s,%s,%s", (op & 8) ? "shrd" : "shld", rm.c_str(), reg.c_str(), count.c_str());
        }
        case 0xA5:
        case 0xAD:
            operands(reader.next_u8(), operand_size, false);
            return text("%s %s,%s,cl", (op & 8) ? "shrd" : "shld", rm.c_str(), reg.c_str());
        case 0xAF:
            operands(reader.next_u8(), operand_size, false);
            return text("imul %s,%s", reg.c_str(), rm.c_str());
        case 0xB0:
        case 0xB1:
            operands(reader.next_u8(), operand_size, false);
            return text("cmpxchg %s,%s", rm.c_str(), reg.c_str());
        case 0xC0:
        case 0xC1:
            operands(reader.next_u8(), op == 0xC0 ? 8 : operand_size, false);
            return text("xadd %s,%s", rm.c_str(), reg.c_str());
        case 0xB2:
        case 0xB4:
        case 0xB5:
            operands(reader.next_u8(), operand_size, false);
            return text("l%s %s,%s", op == 0xB2 ? "ss" : op == 0xB4 ? "fs" : "gs", reg.c_str(), rm.c_str());
        case 0xB6:
        case 0xB7:
        case 0xBE:
        case 0xBF: {
            uint8_t modrm = reader.next_u8();
            // The ModRM operand is named at the source size (16 bits when bit 0 is set, else 8),
            // and the destination is renamed at operand size. So 0F B6 C1 in 32-bit code reads
            // 'movzx eax,cl'.
            operands(modrm, (op & 1) ? 16 : 8, true);
            return text("%s %s,%s", op < 0xB8 ? "movzx" : "movsx",
                        i386_register_name(modrm >> 3, operand_size), rm.c_str());
        }
        case 0xBA: {
            uint8_t modrm = reader.next_u8();
            operands(modrm, operand_size, false);
            qel::string_t value = hex_immediate(8);
            // The reg field's low two bits pick the name, and the immediate byte is the bit
            // number.
            return text("%s %s,%s", bit_names[(modrm >> 3) & 3], rm.c_str(), value.c_str());
        }
        case 0xBC:
        case 0xBD:
            operands(reader.next_u8(), operand_size, false);
            return text("bs%c %s,%s", op == 0xBC ? 'f' : 'r', reg.c_str(), rm.c_str());
        case 0xC7: {
            uint8_t modrm = reader.next_u8();
            // Only reg 1 is defined for 0F C7h.
            if (((modrm >> 3) & 7) != 1) return illegal();
            operands(modrm, 64, true);
            return text("cmpxchg8b %s", rm.c_str());
        }
        // Unknown 0Fh opcodes print their byte and, unlike illegal(), consume only the two opcode
        // bytes.
        default: return text("unk0f %Xh", op);
        }
    }

    qel::string_t x87(uint8_t op) {
        uint8_t modrm = reader.next_u8();
        unsigned field = (modrm >> 3) & 7;
        unsigned index = modrm & 7;
        // mod below 3 selects the memory-form table; mod 3 (C0h and above) selects the register
        // rows.
        if (modrm < 0xC0) {
            const x87_memory_form_t& form = x87_memory_forms[op - 0xD8][field];
            if (!form.name) return illegal();
            operands(modrm, form.size, form.size_word);
            return text("%s %s", form.name, rm.c_str());
        }
        const x87_row_t& row = x87_register_rows[op - 0xD8][field];
        switch (row.shape) {
        case shape_a: return text("%s st(0),st(%u)", row.name, index);
        case shape_b: return text("%s st(%u),st(0)", row.name, index);
        case shape_c: return text("%s st(%u)", row.name, index);
        case shape_list:
            // shape_list rows name each rm value on its own, and a null entry is illegal.
            if (row.list[index]) return row.list[index];
            return illegal();
        case shape_none: break;
        }
        return illegal();
    }

    // The byte source: every read goes through it and advances its position.
    safe_buffer_t& reader;
    // Address of the current byte, which starts at the first byte and moves on with each prefix.
    uint32_t address;
    uint8_t flags;
    uint64_t start = 0; // position of the opcode, after the prefixes
    int operand_size = 16;
    int address_size = 16;
    uint32_t branch_mask = 0xFFFF;
    // Operand texts written by operands() for the instruction being decoded.
    qel::string_t rm, reg;
};

} // namespace

// number is cut to 3 bits, so callers may pass a whole opcode or modrm >> 3; 0B9h with size 32
// names ecx. Any size but 8, 16 or 32 gives mm registers.
const char* i386_register_name(unsigned number, int size) {
    number &= 7;
    switch (size) {
    case 8: return register8_names[number];
    case 16: return register16_names[number];
    case 32: return register32_names[number];
    default: return mmx_register_names[number];
    }
}

const char* i386_segment_prefix_name(uint8_t flags) {
    return segment_prefix_names[flags & disasm_segment_mask];
}

// Bytes and words are zero- or sign-extended to 32 bits, so 80h read signed becomes 0FFFFFF80h.
// Any other size reads four bytes, where sign makes no difference.
uint32_t i386_read_immediate(safe_buffer_t& reader, int size, bool is_signed) {
    switch (size) {
    case 8: {
        uint8_t value = reader.next_u8();
        return is_signed ? uint32_t(int32_t(int8_t(value))) : value;
    }
    case 16: {
        uint16_t value = reader.next_u16le();
        return is_signed ? uint32_t(int32_t(int16_t(value))) : value;
    }
    default: return reader.next_u32le();
    }
}

qel::string_t i386_format_hex(uint32_t value) {
    qel::string_t result = text("%Xh", value);
    // A leading 0 is added when the text starts with a letter, so 0FFh gets it and 10h is left
    // unchanged.
    if (result[0] < '0' || result[0] > '9') result.insert(result.begin(), '0');
    return result;
}

qel::string_t i386_format_immediate(safe_buffer_t& reader, int size, bool is_signed) {
    return i386_format_hex(i386_read_immediate(reader, size, is_signed));
}

qel::string_t i386_format_signed_immediate(safe_buffer_t& reader, int size, bool is_signed) {
    uint32_t value = i386_read_immediate(reader, size, is_signed);
    // The sign is bit 31 after extension: a signed byte F0h becomes 0FFFFFFF0h and prints '-10h'.
    // Unsigned 8- and 16-bit reads never set bit 31, so they always print '+'.
    bool negative = (value & 0x80000000u) != 0;
    qel::string_t result(negative ? "-" : "+");
    result += i386_format_hex(negative ? 0u - value : value);
    return result;
}

qel::string_t i386_format_branch_target(safe_buffer_t& reader, uint32_t address, int size, uint32_t mask) {
    uint32_t displacement = i386_read_immediate(reader, size, true);
    // The target counts from the end of the displacement. address points at the last opcode byte,
    // so 1 is added for it and size/8 for the displacement before masking.
    return i386_format_hex((address + uint32_t(size / 8) + 1 + displacement) & mask);
}

void i386_format_modrm_operand(qel::string_t& rm_text, qel::string_t& reg_text, uint8_t modrm,
                               safe_buffer_t& reader, int size, uint8_t flags, bool size_word) {
    unsigned mod = modrm >> 6;
    unsigned rm = modrm & 7;
    // reg is named at size even when the instruction uses the field as an opcode extension; such
    // callers ignore it.
    reg_text = i386_register_name(modrm >> 3, size);
    if (mod == 3) {
        rm_text = i386_register_name(rm, size);
        return;
    }

    qel::string_t contents;
    if (flags & disasm_address32) {
        // rm 4 in 32-bit addressing brings a SIB byte, in which index 4 means no index.
        if (rm == 4) {
            uint8_t sib = reader.next_u8();
            unsigned base = sib & 7;
            unsigned index = (sib >> 3) & 7;
            qel::string_t index_text;
            if (index != 4) index_text = text("+%s%s", register32_names[index], scale_suffixes[sib >> 6]);
            if (mod == 0 && base == 5) {
                // No base register: the index leads (without its plus sign)
                // and the displacement follows with its sign.
                qel::string_t displacement = i386_format_signed_immediate(reader, 32, false);
                contents = index_text.empty() ? displacement : index_text.substr(1) + displacement;
            } else {
                contents = register32_names[base];
                contents += index_text;
                // mod 1 adds a sign-extended byte and mod 2 a 32-bit displacement. 44 24 F8 gives
                // base esp, no index and the byte F8h, so '[esp-8h]'.
                if (mod != 0) contents += i386_format_signed_immediate(reader, mod == 1 ? 8 : 32, true);
            }
        } else if (mod == 0 && rm == 5) {
            // mod 0 with rm 5 is an absolute 32-bit address, printed unsigned.
            contents = i386_format_immediate(reader, 32, false);
        } else {
            contents = register32_names[rm];
            if (mod != 0) contents += i386_format_signed_immediate(reader, mod == 1 ? 8 : 32, true);
        }
    } else {
        if (mod == 0 && rm == 6) {
            // mod 0 with rm 6 is a direct 16-bit address in place of [bp].
            contents = i386_format_immediate(reader, 16, false);
        } else {
            contents = address16_bases[rm];
            if (mod != 0) contents += i386_format_signed_immediate(reader, mod == 1 ? 8 : 16, true);
        }
    }
    // The segment override sits after the size word and before the bracket, as in 'dword
    // es:[bx+si]'.
    rm_text = text("%s%s[%s]", size_word ? size_word_name(size) : "", i386_segment_prefix_name(flags),
                   contents.c_str());
}

// Decodes one instruction at the reader's current position with the given mode flags.
qel::string_t i386_disassemble(safe_buffer_t& reader, uint32_t address, uint8_t flags) {
    return decoder_t(reader, address, flags).run();
}

disassembly_t i386_disassemble(std::span<const uint8_t> bytes, uint32_t address, bool code32) {
    safe_buffer_t reader(bytes.data(), bytes.size());
    disassembly_t result;
    result.text = i386_disassemble(reader, address, code32 ? disasm_code32 : disasm_code16);
    // The length is the reader's position after decoding, prefixes included. An illegal opcode
    // counts four bytes from the opcode.
    result.length = uint32_t(reader.position);
    return result;
}

} // namespace i386
