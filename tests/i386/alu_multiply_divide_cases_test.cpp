// The single cases of TEST, NOT, NEG, MUL, IMUL, DIV, IDIV, INC and DEC that
// the manuals and the conformance vectors single out: divide errors with the
// machine's substitute quotient refused and accepted, registers that are
// source and destination at once, the one-byte INC and DEC at page ends and
// against the budget, and the words that raise #UD. Real mode, code at
// 1000:0000, data at DS = 2000h.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

// Adds run_one to the interp_test fixture, so each table row runs a single instruction from offset
// 0 with a budget of 1. The EIP checks then measure the instruction's length, or show that EIP
// stayed at 0 after a fault.
class multiply_divide_cases_test : public interp_test {
protected:
    // One instruction at 1000:0000 with budget 1.
    uint32_t run_one(std::initializer_list<uint8_t> bytes) {
        // EIP is reset for every row because the previous row left it at the end of its
        // instruction.
        cpu->eip = 0;
        code(bytes);
        // Callers expect 0 when the instruction completed and 1 when it stopped on a fault.
        return run(1);
    }
};

// --- DIV and IDIV ------------------------------------------------------------------

struct divide_case_t {
    const char* name;
    std::vector<uint8_t> code; // divisor in CL, CX or ECX
    // For the 8- and 16-bit rows, eax and edx are ORed with ABCD0000h before loading, so any write
    // beyond the operand size would show. ecx is loaded as given.
    uint32_t eax, edx, ecx;
    // Without a substitute (the machine hands the default back): #DE, or the
    // result.
    bool overflow;
    // Only read when overflow is false, that is, when the quotient fits.
    uint32_t want_eax, want_edx;
    // With the substitute of a fixdiv0 machine (largest positive value).
    uint32_t fixed_eax, fixed_edx;
    // The full quotient the machine must receive with the overflow; e.g. 0200h / 02h gives 0100h,
    // which does not fit in AL.
    uint64_t default_quotient;
    // Operand size in bits, compared with the width the machine records.
    int width;
};

// Worked rows: DX:AX = 0001:0000h / 1 is 10000h, above FFFFh, so it overflows and the substitute
// gives AX = FFFFh. IDIV CL of 0100h / 2 is 128, above 127, giving 7Fh. 80000000:0 / -1 passes the
// default as 8000000000000000h.
const divide_case_t divide_cases[] = {
    {"DIV CL 0100h/02h", {0xF6, 0xF1}, 0x0100, 0, 0x02, false, 0x0080, 0, 0, 0, 0, 8},
    {"DIV CL 0200h/02h", {0xF6, 0xF1}, 0x0200, 0, 0x02, true, 0, 0, 0x00FF, 0, 0x0100, 8},
    {"DIV CX 0001:0000h/1", {0xF7, 0xF1}, 0, 1, 1, true, 0, 0, 0xFFFF, 0, 0x10000, 16},
    {"DIV ECX 5:7/2", {0x66, 0xF7, 0xF1}, 7, 5, 2, true, 0, 0, 0xFFFFFFFF, 1, 0x280000003ull, 32},
    {"IDIV CL FF00h/02h", {0xF6, 0xF9}, 0xFF00, 0, 0x02, false, 0x0080, 0, 0, 0, 0, 8},
    {"IDIV CL 0100h/02h", {0xF6, 0xF9}, 0x0100, 0, 0x02, true, 0, 0, 0x007F, 0, 0x0080, 8},
    {"IDIV CL FFF9h/02h", {0xF6, 0xF9}, 0xFFF9, 0, 0x02, false, 0xFFFD, 0, 0, 0, 0, 8},
    {"IDIV CL 0007h/FEh", {0xF6, 0xF9}, 0x0007, 0, 0xFE, false, 0x01FD, 0, 0, 0, 0, 8},
    {"IDIV CL 8000h/FFh", {0xF6, 0xF9}, 0x8000, 0, 0xFF, true, 0, 0, 0x007F, 0, 0x8000, 8},
    {"IDIV CX 8000:0000h/FFFFh", {0xF7, 0xF9}, 0, 0x8000, 0xFFFF, true, 0, 0, 0x7FFF, 0, 0x80000000, 16},
    {"IDIV ECX 1:80000000h/1",
     {0x66, 0xF7, 0xF9},
     0x80000000,
     1,
     1,
     true,
     0,
     0,
     0x7FFFFFFF,
     0,
     0x180000000ull,
     32},
    {"IDIV ECX 1:5/1", {0x66, 0xF7, 0xF9}, 5, 1, 1, true, 0, 0, 0x7FFFFFFF, 0, 0x100000005ull, 32},
    {"IDIV ECX 80000000:0/-1",
     {0x66, 0xF7, 0xF9},
     0,
     0x80000000,
     0xFFFFFFFF,
     true,
     0,
     0,
     0x7FFFFFFF,
     0,
     0x8000000000000000ull,
     32},
    {"IDIV ECX -7/2",
     {0x66, 0xF7, 0xF9},
     0xFFFFFFF9,
     0xFFFFFFFF,
     2,
     false,
     0xFFFFFFFD,
     0xFFFFFFFF,
     0,
     0,
     0,
     32},
    {"DIV CX 1234:5678h/4321h", {0xF7, 0xF1}, 0x5678, 0x1234, 0x4321, false, 0x456C, 0x1F8C, 0, 0, 0, 16},
};

// Runs the table twice. With saturate_divide off, an overflowing row must fault and leave the
// registers as they were. With it on, the same row completes with the substitute. Rows that fit
// must not reach divide_overflow in either pass.
TEST_F(multiply_divide_cases_test, divide_overflow_with_and_without_a_substitute) {
    for (int fixdiv0 = 0; fixdiv0 < 2; ++fixdiv0) {
        for (const divide_case_t& c : divide_cases) {
            SCOPED_TRACE(std::string(c.name) + (fixdiv0 ? " fixdiv0" : ""));
            // divide_calls is cleared so each row sees only its own calls.
            machine.saturate_divide = fixdiv0 != 0;
            machine.divide_calls.clear();
            // Marker for the upper halves of EAX and EDX in the narrow forms; the checks expect it
            // to survive. The 32-bit rows load the registers whole.
            const uint32_t high = 0xABCD0000;
            const bool wide = c.width == 32;
            cpu->regs[0] = wide ? c.eax : high | c.eax;
            cpu->regs[2] = wide ? c.edx : high | c.edx;
            cpu->regs[1] = c.ecx;
            // Arbitrary flags, checked unchanged at the end, so a DIV or IDIV that touched any
            // flag would show.
            cpu->flags_lahf = 0x93;
            cpu->flags_of = 1;
            cpu->eip = 0;
            std::memcpy(cpu->ram + code_linear(), c.code.data(), c.code.size());
            const uint32_t result = run(1);
            const uint32_t keep = wide ? 0 : high;
            if (c.overflow) {
                ASSERT_EQ(machine.divide_calls.size(), 1u);
                // The ModRM reg field is 6 for DIV and 7 for IDIV. So the mask 38h matches in full
                // only for IDIV: F1h has reg 6, F9h reg 7.
                EXPECT_EQ(machine.divide_calls[0].is_signed, (c.code.back() & 0x38) == 0x38);
                EXPECT_EQ(machine.divide_calls[0].width, c.width);
                EXPECT_EQ(machine.divide_calls[0].default_quotient, c.default_quotient);
            } else {
                EXPECT_TRUE(machine.divide_calls.empty());
            }
            // A refused substitute: result 1, no pending vector, EIP still on the instruction, and
            // EAX and EDX as loaded, marker included.
            if (c.overflow && !fixdiv0) {
                EXPECT_EQ(result, 1u);
                EXPECT_EQ(cpu->pending_vector, 0u);
                EXPECT_EQ(cpu->eip, 0u);
                EXPECT_EQ(cpu->regs[0], keep | c.eax);
                EXPECT_EQ(cpu->regs[2], keep | c.edx);
            } else {
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(cpu->eip, c.code.size());
                const uint32_t want_eax = c.overflow ? c.fixed_eax : c.want_eax;
                const uint32_t want_edx = c.overflow ? c.fixed_edx : c.want_edx;
                if (c.width == 8) {
                    // AH holds the remainder; the rest of EAX and EDX keep their values.
                    EXPECT_EQ(cpu->regs[0] & 0xFF, want_eax & 0xFF);
                    // The whole of EAX is compared only when the quotient fits. After a
                    // substitute, the table gives AL alone.
                    if (!c.overflow) EXPECT_EQ(cpu->regs[0], high | want_eax);
                    EXPECT_EQ(cpu->regs[0] & 0xFFFF0000, high);
                    // The byte forms divide AX alone, so EDX keeps its loaded value even when the
                    // quotient is replaced.
                    EXPECT_EQ(cpu->regs[2], high | c.edx);
                } else {
                    EXPECT_EQ(cpu->regs[0], keep | want_eax);
                    EXPECT_EQ(cpu->regs[2], keep | want_edx);
                }
            }
            EXPECT_EQ(cpu->flags_lahf, 0x93) << "no flag changes";
            EXPECT_EQ(cpu->flags_of, 1);
        }
    }
}

// A zero divisor faults in both passes and never calls divide_overflow. F6 37 is DIV byte [BX]
// with BX = 100h; it reads the zero byte poked at 20100h, the DS base plus 100h.
TEST_F(multiply_divide_cases_test, divide_by_zero_never_asks_the_machine) {
    for (int fixdiv0 = 0; fixdiv0 < 2; ++fixdiv0) {
        for (std::initializer_list<uint8_t> bytes :
             {std::initializer_list<uint8_t>{0xF6, 0xF1}, {0xF7, 0xF1}, {0x66, 0xF7, 0xF9}, {0xF6, 0x37}}) {
            machine.saturate_divide = fixdiv0 != 0;
            machine.divide_calls.clear();
            cpu->regs[0] = 0x12345678;
            cpu->regs[2] = 0x9ABCDEF0;
            cpu->regs[1] = 0;     // CL, CX, ECX
            cpu->regs[3] = 0x100; // BX
            poke(0x20100, {0x00});
            cpu->flags_lahf = 0x02;
            // Same fault shape as a refused overflow: result 1, no pending vector, EIP unmoved,
            // EAX, EDX and flags intact.
            EXPECT_EQ(run_one(bytes), 1u);
            EXPECT_EQ(cpu->pending_vector, 0u);
            EXPECT_EQ(cpu->eip, 0u);
            EXPECT_EQ(cpu->regs[0], 0x12345678u);
            EXPECT_EQ(cpu->regs[2], 0x9ABCDEF0u);
            EXPECT_EQ(cpu->flags_lahf, 0x02);
            EXPECT_TRUE(machine.divide_calls.empty());
        }
    }
}

// A machine whose answer is all ones: DIV refuses it, IDIV takes it as -1.
class all_ones_machine_t : public recording_interface_t {
public:
    // Ignores the signedness, width and default quotient, and answers -1 to every call.
    int64_t divide_overflow(bool, int, uint64_t) override { return -1; }
};

TEST(divide, an_all_ones_answer) {
    all_ones_machine_t m;
    cpu_ptr_t cpu(new i386::i386_t(&m, 0x100000, nullptr));
    // With the CS base at 10000h and EIP 0, the two code bytes written below are fetched from
    // ram[10000h].
    cpu->segs[i386::seg_cs].base = 0x10000;
    cpu->update_dispatch();
    // 7FFFh / 2 is 3FFFh, above FFh for DIV and above 7Fh for IDIV, so both reach the machine.
    for (uint8_t modrm : {0xF1, 0xF9}) { // DIV CL, IDIV CL: 7FFFh / 2 overflows
        cpu->eip = 0;
        cpu->ram[0x10000] = 0xF6;
        cpu->ram[0x10001] = modrm;
        cpu->regs[0] = 0x7FFF;
        cpu->regs[1] = 2;
        const uint32_t result = i386::i386_execute(cpu.get(), 1);
        if (modrm == 0xF1) {
            EXPECT_EQ(result, 1u);
            EXPECT_EQ(cpu->regs[0], 0x7FFFu);
        } else {
            EXPECT_EQ(result, 0u);
            // AH gets 1, the remainder of the true division 7FFFh / 2, not one derived from the
            // substituted quotient.
            EXPECT_EQ(cpu->regs[0], 0x01FFu); // AL = -1, AH = remainder 1
        }
    }
}

// Registers that are both source and destination.
TEST_F(multiply_divide_cases_test, operands_are_read_before_anything_is_written) {
    struct case_t {
        const char* name;
        std::initializer_list<uint8_t> code;
        uint32_t eax, edx, ecx;
        uint32_t want_eax, want_edx, want_ecx;
    };
    // Worked rows: MUL AH with AX = 0310h gives 10h × 03h = 0030h, using AH as read before AX is
    // written. MUL EDX gives FFFFFFFFh × 2 = 1:FFFFFFFEh. IMUL CX,CX,-1 turns 5 into FFFBh. IMUL
    // CX,CX,8000h turns 2 into -65536, so CX becomes 0, and ECX keeps AAAAh above.
    const case_t cases[] = {
        {"MUL AH", {0xF6, 0xE4}, 0xAAAA0310, 0x77, 0, 0xAAAA0030, 0x77, 0},
        {"MUL EDX", {0x66, 0xF7, 0xE2}, 0xFFFFFFFF, 2, 0, 0xFFFFFFFE, 1, 0},
        {"IMUL CX, CX, -1 (6B)", {0x6B, 0xC9, 0xFF}, 0, 0, 0x55550005, 0, 0, 0x5555FFFB},
        {"IMUL ECX, ECX (0F AF)", {0x66, 0x0F, 0xAF, 0xC9}, 0, 0, 0x00010001, 0, 0, 0x00020001},
        {"NOT AH", {0xF6, 0xD4}, 0x12345678, 0, 0, 0x1234A978, 0, 0},
        {"NEG AH", {0xF6, 0xDC}, 0x12340178, 0, 0, 0x1234FF78, 0, 0},
        {"INC AH (FE C4)", {0xFE, 0xC4}, 0x0000FF00, 0, 0, 0, 0, 0},
        {"INC AX", {0x40}, 0x1234FFFF, 0, 0, 0x12340000, 0, 0},
        {"IMUL r16 keeps the high word", {0x69, 0xC9, 0x00, 0x80}, 0, 0, 0xAAAA0002, 0, 0, 0xAAAA0000},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->regs[0] = c.eax;
        cpu->regs[2] = c.edx;
        cpu->regs[1] = c.ecx;
        // ASSERT, so a row that faults stops here instead of piling up checks on stale registers.
        ASSERT_EQ(run_one(c.code), 0u);
        EXPECT_EQ(cpu->regs[0], c.want_eax);
        EXPECT_EQ(cpu->regs[2], c.want_edx);
        EXPECT_EQ(cpu->regs[1], c.want_ecx);
        EXPECT_EQ(cpu->eip, c.code.size());
    }
    // DIV AH always overflows (AX / AH is at least 100h): the default the
    // machine sees is computed from the old AH, and the substitute lands in AL
    // with the remainder in AH.
    machine.saturate_divide = true;
    // AX = 020Ah and AH = 02h: 020Ah / 2 = 105h is the default. The substitute FFh goes in AL and
    // the remainder 020Ah mod 2 = 0 goes in AH, so EAX becomes 123400FFh.
    cpu->regs[0] = 0x1234020A;
    ASSERT_EQ(run_one({0xF6, 0xF4}), 0u);
    ASSERT_EQ(machine.divide_calls.size(), 1u);
    EXPECT_EQ(machine.divide_calls[0].default_quotient, 0x105u);
    EXPECT_EQ(cpu->regs[0], 0x123400FFu);
}

// Flags of the documented examples (CF and OF only for the multiplications).
TEST_F(multiply_divide_cases_test, documented_flags) {
    struct case_t {
        const char* name;
        std::initializer_list<uint8_t> code;
        uint32_t eax, ecx;
        // lahf_in is ORed with 02h when loaded. The row whose input is D7h also starts with OF
        // set.
        uint8_t lahf_in;
        uint32_t want_eax;
        // lahf_mask limits the comparison; 01h compares CF alone for the multiplications.
        uint8_t want_lahf, lahf_mask, want_of;
    };
    // Worked rows: NEG AL of 80h gives 80h with OF 1 and LAHF 83h, that is SF, CF and the fixed
    // bit. MUL CL FFh × FFh = FE01h: AH is nonzero, so CF and OF are set. TEST CL,AL of 0Fh & F0h
    // is 0, giving 46h (ZF, PF, fixed), with the input CF cleared.
    const case_t cases[] = {
        {"NEG AL of 0", {0xF6, 0xD8}, 0, 0, 0x01, 0, 0x46, 0xFF, 0},
        {"NEG AL of 80h", {0xF6, 0xD8}, 0x80, 0, 0, 0x80, 0x83, 0xFF, 1},
        {"NEG AL of 1", {0xF6, 0xD8}, 1, 0, 0, 0xFF, 0x97, 0xFF, 0},
        {"NOT AL keeps the flags", {0xF6, 0xD0}, 0xFF, 0, 0xD7, 0x00, 0xD7, 0xFF, 1},
        {"INC CL of 7Fh", {0xFE, 0xC1}, 0, 0x7F, 0x00, 0, 0x92, 0xFF, 1},
        {"DEC CL of 80h", {0xFE, 0xC9}, 0, 0x80, 0x00, 0, 0x12, 0xFF, 1},
        {"INC CL of FFh, CF set", {0xFE, 0xC1}, 0, 0xFF, 0x01, 0, 0x57, 0xFF, 0},
        {"INC CL of FFh, CF clear", {0xFE, 0xC1}, 0, 0xFF, 0x00, 0, 0x56, 0xFF, 0},
        {"DEC CL of 0, CF set", {0xFE, 0xC9}, 0, 0x00, 0x01, 0, 0x97, 0xFF, 0},
        {"INC EAX of 7FFFFFFFh", {0x66, 0x40}, 0x7FFFFFFF, 0, 0, 0x80000000, 0x96, 0xFF, 1},
        {"MUL CL FFh x FFh", {0xF6, 0xE1}, 0xFF, 0xFF, 0, 0xFE01, 0x01, 0x01, 1},
        {"MUL CL 10h x 0Fh", {0xF6, 0xE1}, 0x10, 0x0F, 0x01, 0x00F0, 0x00, 0x01, 0},
        {"IMUL CL -1 x -1", {0xF6, 0xE9}, 0xFF, 0xFF, 0x01, 0x0001, 0x00, 0x01, 0},
        {"IMUL CL 80h x FFh", {0xF6, 0xE9}, 0x80, 0xFF, 0, 0x0080, 0x01, 0x01, 1},
        {"IMUL CX 8000h x FFFFh", {0xF7, 0xE9}, 0x8000, 0xFFFF, 0, 0x8000, 0x01, 0x01, 1},
        {"IMUL AX, CX, -1: 8000h", {0x69, 0xC1, 0xFF, 0xFF}, 0, 0x8000, 0, 0x8000, 0x01, 0x01, 1},
        {"IMUL EAX, ECX, 2", {0x66, 0x6B, 0xC1, 0x02}, 0, 0x7FFFFFFF, 0, 0xFFFFFFFE, 0x01, 0x01, 1},
        {"IMUL EAX, ECX 10000h^2", {0x66, 0x0F, 0xAF, 0xC1}, 0x10000, 0x10000, 0, 0, 0x01, 0x01, 1},
        {"IMUL EAX, ECX -1 x -1", {0x66, 0x0F, 0xAF, 0xC1}, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 0x00, 0x01, 0},
        {"TEST AL, 80h", {0xA8, 0x80}, 0x80, 0, 0x11, 0x80, 0x82, 0xFF, 0},
        {"TEST CL, AL (84)", {0x84, 0xC1}, 0x0F, 0xF0, 0x01, 0x0F, 0x46, 0xFF, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->regs[0] = c.eax;
        cpu->regs[1] = c.ecx;
        cpu->regs[2] = 0;
        cpu->flags_lahf = uint8_t(c.lahf_in | 0x02);
        // Only the NOT row starts with OF = 1, so its expected OF of 1 shows that NOT leaves OF
        // alone. Every other row starts with OF 0.
        cpu->flags_of = c.lahf_in == 0xD7;
        ASSERT_EQ(run_one(c.code), 0u);
        EXPECT_EQ(cpu->regs[0], c.want_eax);
        EXPECT_EQ(cpu->flags_lahf & c.lahf_mask, c.want_lahf);
        EXPECT_EQ(cpu->flags_of, c.want_of);
    }
}

// --- INC and DEC one-byte forms ------------------------------------------------------

TEST_F(multiply_divide_cases_test, one_byte_forms_advance_by_one) {
    // Four instructions in five bytes: INC AX, 66h DEC EAX, INC BX, DEC DI. A budget of 4
    // therefore ends at EIP 5.
    code({0x40, 0x66, 0x48, 0x43, 0x4F});
    cpu->regs[0] = 0x0000FFFF;
    cpu->regs[3] = 0x7FFF;
    cpu->regs[7] = 0;
    // CF is set on entry; INC and DEC must keep it.
    cpu->flags_lahf = 0x03;
    ASSERT_EQ(run(4), 0u);
    EXPECT_EQ(cpu->eip, 5u);
    EXPECT_EQ(cpu->regs[0], 0xFFFFFFFFu); // AX wraps to 0, then 66h DEC EAX
    EXPECT_EQ(cpu->regs[3], 0x8000u);
    // DI goes from 0 to FFFFh, and only the low word changes.
    EXPECT_EQ(cpu->regs[7], 0xFFFFu);
    EXPECT_EQ(cpu->flags_lahf & 1, 1); // CF kept throughout
}

TEST_F(multiply_divide_cases_test, one_byte_form_at_the_last_byte_of_a_page) {
    // INC CX at 1000:0FFFh, DEC CX at the first byte of the next page.
    cpu->eip = 0xFFF;
    // The CS base 10000h plus 0FFFh: INC CX, then two DEC CX on the next page.
    poke(0x10FFF, {0x41, 0x49, 0x49});
    cpu->regs[1] = 5;
    ASSERT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->eip, 0x1000u);
    EXPECT_EQ(cpu->regs[1], 6u);
    // The two DECs bring CX from 6 to 4.
    ASSERT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->eip, 0x1002u);
    EXPECT_EQ(cpu->regs[1], 4u);
}

TEST(multiply_divide_flat, one_byte_forms_and_the_budget) {
    recording_interface_t m;
    m.memory_factory = &make_flat_window;
    cpu_ptr_t cpu(i386::i386_t::create(&m, 0, true));
    if (!cpu || !cpu->flat) BRANOX_NO_FLAT_WINDOW();
    const uint32_t code_at = 0x00400000;
    // Two pages, so code at the end of the first continues into a committed second page.
    cpu->allocate_linear_memory(code_at, 0x2000);
    // INC EAX; DEC EBX; INC ECX.
    const uint8_t bytes[] = {0x40, 0x4B, 0x41};
    std::memcpy(cpu->flat_window + code_at, bytes, sizeof bytes);
    cpu->eip = code_at;
    cpu->regs[0] = 1;
    cpu->regs[3] = 1;
    // A budget of 2 stops before INC ECX, which the next call with budget 1 runs.
    ASSERT_EQ(i386::i386_execute(cpu.get(), 2), 0u);
    EXPECT_EQ(cpu->eip, code_at + 2) << "the budget ends right after DEC EBX";
    EXPECT_EQ(cpu->regs[0], 2u);
    EXPECT_EQ(cpu->regs[3], 0u);
    EXPECT_EQ(cpu->regs[1], 0u);
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->regs[1], 1u);
    EXPECT_EQ(cpu->eip, code_at + 3);
    // 66h INC AX at the last byte of a page whose successor is committed.
    cpu->flat_window[code_at + 0xFFE] = 0x66;
    cpu->flat_window[code_at + 0xFFF] = 0x40;
    cpu->flat_window[code_at + 0x1000] = 0x40;
    cpu->eip = code_at + 0xFFE;
    cpu->regs[0] = 0xAAAAFFFF;
    ASSERT_EQ(i386::i386_execute(cpu.get(), 2), 0u);
    EXPECT_EQ(cpu->regs[0], 0xAAAA0001u); // AX wrapped (high word kept), then INC EAX
    EXPECT_EQ(cpu->eip, code_at + 0x1001);
}

// --- Invalid words ---------------------------------------------------------------------

TEST_F(multiply_divide_cases_test, invalid_rows_raise_ud_before_fetching_more) {
    // These ModRM bytes all have reg field 1, the invalid row of F6 and F7 (4Eh is mod 01 with a
    // displacement). The trailing 12h 34h would be displacement or immediate, yet EIP stays 0 with
    // vector 6.
    for (uint8_t modrm : {0x08, 0x0F, 0xC8, 0x4E}) {
        for (uint8_t opcode : {0xF6, 0xF7}) {
            SCOPED_TRACE(int(opcode) * 256 + modrm);
            EXPECT_EQ(run_one({opcode, modrm, 0x12, 0x34}), 1u);
            EXPECT_EQ(cpu->pending_vector, 6u);
            EXPECT_EQ(cpu->eip, 0u);
        }
    }
    // Reg fields 2 to 7 of FE (2, 7, 2, 7, 5) are invalid for the byte group.
    for (uint8_t modrm : {0x10, 0x3F, 0xD0, 0xF8, 0x6C}) {
        SCOPED_TRACE(modrm);
        EXPECT_EQ(run_one({0xFE, modrm}), 1u);
        EXPECT_EQ(cpu->pending_vector, 6u);
    }
}

} // namespace
} // namespace i386_test
