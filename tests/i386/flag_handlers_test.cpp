// The one-byte flag and accumulator instructions in every handler set,
// against values computed here by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

// One row per instruction: the inputs in EAX, EDX, the low flag byte, DF and IF, and the expected
// results. The two-element arrays are indexed by operand size, 0 for 16-bit and 1 for 32-bit.
// Flags that no case changes are checked against their inputs instead.
struct flag_case_t {
    const char* name;
    uint8_t opcode;
    uint32_t eax, edx;
    uint8_t lahf;
    // DF is kept as a step: 1 when clear, -1 when set. CLD turns -1 into 1 and STD turns 1 into
    // -1.
    int8_t df;
    uint32_t eflags_if; // IF before
    // Expected, per operand size (16, 32).
    uint32_t want_eax[2], want_edx[2];
    uint8_t want_lahf;
    int8_t want_df;
    uint32_t want_if;
};

// IF, bit 9 of EFLAGS, is kept in eflags and not in the flag byte.
constexpr uint32_t fl_if = 0x200;

// Worked rows: SAHF with AH = FFh stores D7h, because bits 3 and 5 are dropped and bit 1 is forced
// on. CBW of 12345680h gives 1234FF80h at 16 bits, since AL = 80h is negative. At 32 bits it acts
// as CWDE on AX = 5680h and gives 00005680h. CWD of 8000h writes 5555FFFFh, keeping EDX's upper
// half.
const flag_case_t cases[] = {
    {"CMC", 0xF5, 0, 0, 0x03, 1, 0, {0, 0}, {0, 0}, 0x02, 1, 0},
    {"CMC back", 0xF5, 0, 0, 0xD6, 1, 0, {0, 0}, {0, 0}, 0xD7, 1, 0},
    {"CLC", 0xF8, 0, 0, 0xD7, 1, 0, {0, 0}, {0, 0}, 0xD6, 1, 0},
    {"STC", 0xF9, 0, 0, 0x02, 1, 0, {0, 0}, {0, 0}, 0x03, 1, 0},
    {"CLD", 0xFC, 0, 0, 0x02, -1, 0, {0, 0}, {0, 0}, 0x02, 1, 0},
    {"STD", 0xFD, 0, 0, 0x02, 1, 0, {0, 0}, {0, 0}, 0x02, -1, 0},
    {"CLI", 0xFA, 0, 0, 0x02, 1, fl_if, {0, 0}, {0, 0}, 0x02, 1, 0},
    {"STI", 0xFB, 0, 0, 0x02, 1, 0, {0, 0}, {0, 0}, 0x02, 1, fl_if},
    {"SAHF FFh", 0x9E, 0x1234FF56, 0, 0x02, 1, 0, {0x1234FF56, 0x1234FF56}, {0, 0}, 0xD7, 1, 0},
    {"SAHF 28h", 0x9E, 0x00002800, 0, 0xD7, 1, 0, {0x2800, 0x2800}, {0, 0}, 0x02, 1, 0},
    {"LAHF", 0x9F, 0xAAAAAAAA, 0, 0x97, 1, 0, {0xAAAA97AA, 0xAAAA97AA}, {0, 0}, 0x97, 1, 0},
    {"CBW negative", 0x98, 0x12345680, 0, 0x02, 1, 0, {0x1234FF80, 0x00005680}, {0, 0}, 0x02, 1, 0},
    {"CBW positive", 0x98, 0x1234807F, 0, 0x02, 1, 0, {0x1234007F, 0xFFFF807F}, {0, 0}, 0x02, 1, 0},
    {"CWD negative", 0x99, 0x80008000, 0x55555555, 0x02, 1, 0, {0x80008000, 0x80008000}, {0x5555FFFF, 0xFFFFFFFF}, 0x02, 1, 0},
    {"CWD positive", 0x99, 0x7FFF7FFF, 0x55555555, 0x02, 1, 0, {0x7FFF7FFF, 0x7FFF7FFF}, {0x55550000, 0}, 0x02, 1, 0},
};

class flag_handlers_test : public all_sets_test {};

TEST_F(flag_handlers_test, every_instruction_in_every_set) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        i386::i386_t& c = set.flat ? *flat_cpu : *cpu;
        // Both CPUs keep their code at a fixed address, so every case overwrites the same bytes.
        uint8_t* code_host = set.flat ? c.flat_window + flat_code : c.ram + real_code;
        for (const flag_case_t& t : cases) {
            SCOPED_TRACE(std::string(set.name) + " " + t.name);
            // The length counts the set's prefixes and the opcode but not the trailing NOP. The
            // EIP check therefore proves that exactly one instruction ran.
            std::vector<uint8_t> bytes = set.prefixes;
            bytes.push_back(t.opcode);
            const size_t length = bytes.size();
            bytes.push_back(0x90);
            std::memcpy(code_host, bytes.data(), bytes.size());
            // Each register gets a distinct pattern, so the ECX check below catches a write to the
            // wrong register.
            for (unsigned i = 0; i < 8; ++i)
                c.regs[i] = 0x11111111u * i;
            c.regs[0] = t.eax;
            c.regs[2] = t.edx;
            c.flags_lahf = t.lahf;
            // OF is preset to 1 and checked afterwards, because none of these instructions may
            // touch it.
            c.flags_of = 1;
            c.flags_df = t.df;
            // Only the IF bit is replaced; the rest of EFLAGS stays as the previous case left it.
            c.eflags = (c.eflags & ~fl_if) | t.eflags_if;
            // A real-mode set starts at offset 0, as the EIP check with a base of 0 shows.
            if (set.flat)
                c.eip = flat_code;
            else
                prepare_real();
            const unsigned size = set.op_bits == 32 ? 1 : 0;
            EXPECT_EQ(i386::i386_execute(&c, 1), 0u);
            EXPECT_EQ(c.eip, (set.flat ? flat_code : 0) + length);
            EXPECT_EQ(c.regs[0], t.want_eax[size]);
            // Only CWD (99h) writes EDX; every other opcode must leave the input value.
            EXPECT_EQ(c.regs[2], t.opcode == 0x99 ? t.want_edx[size] : t.edx);
            EXPECT_EQ(c.regs[1], 0x11111111u);
            EXPECT_EQ(c.flags_lahf, t.want_lahf);
            EXPECT_EQ(c.flags_of, 1);
            EXPECT_EQ(c.flags_df, t.want_df);
            EXPECT_EQ(c.eflags & fl_if, t.want_if);
            // The test stops at the first failing case, so one fault does not flood the output.
            if (HasFailure()) return;
        }
    }
}

} // namespace
} // namespace i386_test
