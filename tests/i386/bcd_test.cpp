// The decimal adjustments (DAA, DAS, AAA, AAS, AAM, AAD), XLAT and WAIT in
// every handler set, against results worked out by hand from the
// architecture's definitions (the undefined flags by the core's rule: DAA
// and DAS keep OF, AAA and AAS keep SF, ZF, PF and OF, AAM and AAD clear CF,
// AF and OF). The 80286 vectors check the defined results of the one-byte
// forms wholesale; these cases pin the edges and the rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

// Status-byte bits.
constexpr uint8_t cf = 0x01, fixed = 0x02, pf = 0x04, af = 0x10, zf = 0x40, sf = 0x80;

struct bcd_case_t {
    const char* name;
    std::vector<uint8_t> code; // opcode and immediate
    uint16_t ax;
    uint8_t lahf, of;
    uint16_t want_ax;
    uint8_t want_lahf, want_of;
};

const bcd_case_t bcd_cases[] = {
    // 79h + 35h = AEh (CF 0, AF 0), then DAA: 14h with a decimal carry.
    {"DAA after 79+35", {0x27}, 0x00AE, fixed, 0, 0x0014, fixed | af | cf | pf, 0},
    {"DAA 9Ah", {0x27}, 0x009A, fixed, 1, 0x0000, fixed | af | cf | zf | pf, 1},
    {"DAA nothing to do", {0x27}, 0x1245, fixed | sf | zf, 1, 0x1245, fixed, 1},
    {"DAA AF only", {0x27}, 0x0041, fixed | af, 0, 0x0047, fixed | af | pf, 0},
    {"DAA CF only", {0x27}, 0x0012, fixed | cf, 0, 0x0072, fixed | cf | pf, 0},
    {"DAA FFh", {0x27}, 0x00FF, fixed, 0, 0x0065, fixed | af | cf | pf, 0},
    // 15h - 27h = EEh (CF 1, AF 1), then DAS: 88h with a borrow.
    {"DAS after 15-27", {0x2F}, 0x00EE, fixed | cf | af, 0, 0x0088, fixed | af | cf | sf | pf, 0},
    // AF with a low nibble below 6 but AL not below 6: no borrow out of AL.
    {"DAS 63h AF", {0x2F}, 0x0063, fixed | af, 1, 0x005D, fixed | af, 1},
    // AL below 6 with AF: the low adjustment borrows out of AL.
    {"DAS 03h AF", {0x2F}, 0x0003, fixed | af, 0, 0x00FD, fixed | af | cf | sf, 0},
    {"DAS 9Ah", {0x2F}, 0x009A, fixed, 0, 0x0034, fixed | af | cf, 0},
    {"DAS nothing to do", {0x2F}, 0x0045, fixed | zf, 0, 0x0045, fixed, 0},
    {"AAA 0Fh", {0x37}, 0x000F, fixed, 0, 0x0105, fixed | af | cf, 0},
    {"AAA 05h AF", {0x37}, 0x0005, fixed | af, 0, 0x010B, fixed | af | cf, 0},
    {"AAA 05h", {0x37}, 0x0005, fixed | cf, 0, 0x0005, fixed, 0},
    // The adjustment of AL carries into AH; SF ZF PF OF stay as they were.
    {"AAA FAh", {0x37}, 0x12FA, fixed | sf | zf | pf, 1, 0x1400, fixed | sf | zf | pf | af | cf, 1},
    {"AAA clears the high nibble", {0x37}, 0x0075, fixed, 0, 0x0005, fixed, 0},
    {"AAS 0100h AF", {0x3F}, 0x0100, fixed | af, 0, 0xFF0A, fixed | af | cf, 0},
    {"AAS 0Bh", {0x3F}, 0x020B, fixed | zf, 1, 0x0105, fixed | zf | af | cf, 1},
    {"AAS 35h", {0x3F}, 0x0235, fixed | cf, 0, 0x0205, fixed, 0},
    {"AAM 10 of 35", {0xD4, 0x0A}, 0x7723, fixed | cf | af, 1, 0x0305, fixed | pf, 0},
    {"AAM 10 of 30", {0xD4, 0x0A}, 0x001E, fixed, 0, 0x0300, fixed | zf | pf, 0},
    {"AAM 16", {0xD4, 0x10}, 0x00FF, fixed, 0, 0x0F0F, fixed | pf, 0},
    {"AAM 255 of 254", {0xD4, 0xFF}, 0x00FE, fixed, 0, 0x00FE, fixed | sf, 0},
    {"AAD 10 of 3,5", {0xD5, 0x0A}, 0x0305, fixed | cf | af, 1, 0x0023, fixed, 0},
    {"AAD 10 of 0Dh,0", {0xD5, 0x0A}, 0x0D00, fixed, 0, 0x0082, fixed | sf | pf, 0},
    {"AAD 0", {0xD5, 0x00}, 0x1234, fixed, 0, 0x0034, fixed, 0},
    {"AAD wraps", {0xD5, 0x07}, 0x2480, fixed, 0, 0x007C, fixed, 0},
};

class bcd_test : public all_sets_test {
protected:
    static constexpr uint32_t flat_data = 0x00401000;

    i386::i386_t& prepare(const set_t& set, const std::vector<uint8_t>& code, size_t& length) {
        i386::i386_t& c = cpu_of(set);
        length = place_code(set, code);
        for (unsigned i = 0; i < 8; ++i)
            c.regs[i] = 0x11111111u * i;
        return c;
    }
};

TEST_F(bcd_test, adjustments_in_every_set) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        for (const bcd_case_t& t : bcd_cases) {
            SCOPED_TRACE(std::string(set.name) + " " + t.name);
            size_t length;
            i386::i386_t& c = prepare(set, t.code, length);
            c.regs[0] = 0xABCD0000u | t.ax;
            c.flags_lahf = t.lahf;
            c.flags_of = t.of;
            EXPECT_EQ(i386::i386_execute(&c, 1), 0u);
            EXPECT_EQ(c.eip, code_start(set) + length);
            EXPECT_EQ(c.regs[0], 0xABCD0000u | t.want_ax);
            EXPECT_EQ(c.flags_lahf, t.want_lahf);
            EXPECT_EQ(c.flags_of, t.want_of);
            for (unsigned i = 1; i < 8; ++i)
                EXPECT_EQ(c.regs[i], 0x11111111u * i);
            if (HasFailure()) return;
        }
    }
}

// AAM 0 raises #DE with EIP on the instruction (after any prefix: the first
// prefix byte) and nothing changed.
TEST_F(bcd_test, aam_zero_raises_divide_error) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        SCOPED_TRACE(set.name);
        size_t length;
        i386::i386_t& c = prepare(set, {0xD4, 0x00}, length);
        c.regs[0] = 0x12345678;
        c.flags_lahf = fixed | cf | af;
        c.flags_of = 1;
        EXPECT_EQ(i386::i386_execute(&c, 1), 1u);
        EXPECT_EQ(c.pending_vector, 0u);
        EXPECT_EQ(c.eip, code_start(set));
        EXPECT_EQ(c.regs[0], 0x12345678u);
        EXPECT_EQ(c.flags_lahf, fixed | cf | af);
        EXPECT_EQ(c.flags_of, 1);
    }
}

// XLAT reads DS:[eBX + AL] with the sum at the address size; a segment
// override replaces DS.
TEST_F(bcd_test, xlat_in_every_set) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        SCOPED_TRACE(set.name);
        for (bool override_es : {false, true}) {
            if (set.flat && override_es) continue;
            size_t length;
            std::vector<uint8_t> code;
            if (override_es) code.push_back(0x26);
            code.push_back(0xD7);
            i386::i386_t& c = prepare(set, code, length);
            uint32_t table;
            if (set.flat) {
                table = flat_data + 0x200;
            } else {
                table = 0x0200;
                if (override_es) {
                    c.segs[i386::seg_es].selector = 0x2800;
                    c.segs[i386::seg_es].base = 0x28000;
                }
            }
            uint8_t* table_host = set.flat ? c.flat_window + table
                                           : c.ram + (override_es ? 0x28000 : real_data_base) + table;
            for (unsigned i = 0; i < 256; ++i)
                table_host[i] = uint8_t(i ^ 0x5A);
            c.regs[3] = table; // EBX: upper half 0, so every set reads the same byte
            c.regs[0] = 0x765432F1;
            EXPECT_EQ(i386::i386_execute(&c, 1), 0u);
            EXPECT_EQ(c.eip, code_start(set) + length);
            EXPECT_EQ(c.regs[0], 0x76543200u | (0xF1 ^ 0x5A));
        }
    }
}

TEST_F(bcd_test, xlat_sum_wraps_at_the_address_size) {
    for (const set_t& set : all_sets) {
        if (set.flat) continue;
        SCOPED_TRACE(set.name);
        size_t length;
        i386::i386_t& c = prepare(set, {0xD7}, length);
        c.ram[real_data_base + 0x0001] = 0xA1;
        c.ram[real_data_base + 0x10001] = 0xB2;
        c.regs[3] = 0x0000FFFF;
        c.regs[0] = 0x02;
        ASSERT_EQ(i386::i386_execute(&c, 1), 0u);
        EXPECT_EQ(c.regs[0], set.addr_bits == 16 ? 0xA1u : 0xB2u);
    }
}

// A read that faults (an uncommitted flat page) leaves AL and EIP as they were.
TEST_F(bcd_test, xlat_fault_leaves_al) {
    if (!make_flat()) BRANOX_NO_FLAT_WINDOW();
    const set_t& set = all_sets[4];
    size_t length;
    i386::i386_t& c = prepare(set, {0xD7}, length);
    c.regs[3] = 0x00800000;
    c.regs[0] = 0x12345610;
    EXPECT_EQ(i386::i386_execute(&c, 1), 1u);
    EXPECT_EQ(c.pending_vector, 14u);
    EXPECT_EQ(c.eip, flat_code);
    EXPECT_EQ(c.regs[0], 0x12345610u);
}

// WAIT raises #MF for an exception flag that is set and unmasked, and does
// nothing otherwise.
TEST_F(bcd_test, wait_reports_unmasked_x87_exceptions) {
    const bool have_flat = make_flat();
    struct wait_case_t {
        uint16_t status, control;
        bool faults;
    };
    const wait_case_t cases[] = {
        {0x0000, 0x0000, false}, // nothing pending
        {0x0004, 0x0000, true},  // ZE, ZM clear
        {0x0004, 0x0004, false}, // ZE masked
        {0x0020, 0x001F, true},  // PE with PM clear
        {0x00C0, 0x0000, false}, // SF and ES alone are not exception flags
        {0x003F, 0x003F, false}, // everything masked
    };
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        for (const wait_case_t& w : cases) {
            SCOPED_TRACE(std::string(set.name) + " status " + std::to_string(w.status) + " control " +
                         std::to_string(w.control));
            size_t length;
            i386::i386_t& c = prepare(set, {0x9B}, length);
            c.fpu_status = w.status;
            c.fpu_control = w.control;
            const uint32_t result = i386::i386_execute(&c, 1);
            if (w.faults) {
                EXPECT_EQ(result, 1u);
                EXPECT_EQ(c.pending_vector, 16u);
                EXPECT_EQ(c.eip, code_start(set));
            } else {
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(c.eip, code_start(set) + length);
            }
            c.fpu_status = 0;
            c.fpu_control = 0x037F;
        }
    }
}

} // namespace
} // namespace i386_test
