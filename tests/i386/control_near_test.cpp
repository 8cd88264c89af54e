// The near control transfers executed from their instruction bytes in every
// handler set: the sixteen conditions of Jcc, relative targets and how the
// code size masks them, the counter loops, JMP and CALL through registers and
// memory, RET and RET imm16, LEAVE and ENTER, the budget spent by a branch,
// the end of a run at a transfer once keep_running is cleared, and what a
// fault in the middle of a transfer leaves.
//
// The segmented sets run on a paged CPU, in real mode (16-bit code and stack)
// or with 32-bit code and stack segments ("code32" rows), and are reached
// through the 66h and 67h prefixes; the flat sets run on a flat CPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/control_fixture.h"

namespace i386_test {
namespace {

using namespace control;

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(v));
    return text;
}

// Big tables report their mismatches once, not one failure per row.
class mismatches_t {
public:
    void expect(bool ok, const std::string& what) {
        if (!ok) lines_.push_back(what);
    }
    void expect_eq(uint64_t got, uint64_t want, const std::string& what) {
        if (got != want) lines_.push_back(what + ": got " + hex(got) + ", expected " + hex(want));
    }
    ~mismatches_t() {
        std::string text;
        for (size_t i = 0; i < lines_.size() && i < 25; ++i)
            text += "\n  " + lines_[i];
        EXPECT_TRUE(lines_.empty()) << lines_.size() << " mismatches" << text;
    }

private:
    std::vector<std::string> lines_;
};

class control_near_test : public control_sets_test {};

// --- Conditions ----------------------------------------------------------------------------

// The sixteen conditions from the architectural flags.
bool condition_holds(unsigned cc, bool cf, bool zf, bool sf, bool of, bool pf) {
    bool r = false;
    switch (cc >> 1) {
    case 0: r = of; break;
    case 1: r = cf; break;
    case 2: r = zf; break;
    case 3: r = cf || zf; break;
    case 4: r = sf; break;
    case 5: r = pf; break;
    case 6: r = sf != of; break;
    default: r = zf || sf != of; break;
    }
    return (cc & 1) ? !r : r;
}

// Every condition against every combination of CF, ZF, SF, OF and PF (AF
// varying alongside), in both encodings, in every set: the branch is taken
// exactly when the condition holds; otherwise EIP moves by the length,
// prefixes included. Flags stay as they were and one unit is spent.
TEST_F(control_near_test, EveryConditionInEverySet) {
    mismatches_t m;
    for (const set_t* set : six_sets()) {
        for (unsigned cc = 0; cc < 16; ++cc) {
            for (unsigned image = 0; image < 32; ++image) {
                const bool cf = image & 1, zf = image & 2, sf = image & 4, of = image & 8, pf = image & 16;
                const bool af = cf != sf;
                const uint8_t lahf = uint8_t(0x02 | (cf ? 0x01 : 0) | (pf ? 0x04 : 0) | (af ? 0x10 : 0) |
                                             (zf ? 0x40 : 0) | (sf ? 0x80 : 0));
                const bool taken = condition_holds(cc, cf, zf, sf, of, pf);
                for (bool near_form : {false, true}) {
                    rig_t r = make(*set);
                    const uint32_t displacement = near_form ? 0x1234 : 0x30;
                    const bytes_t body = near_form ? cat({0x0F, uint8_t(0x80 + cc)}, r.rel(displacement))
                                                   : bytes_t{uint8_t(0x70 + cc), uint8_t(displacement)};
                    const uint32_t length = r.place(0x100, body);
                    r.c.flags_lahf = lahf;
                    r.c.flags_of = of ? 1 : 0;
                    const uint64_t count = r.c.instruction_count;
                    const std::string what = std::string(set->name) + (near_form ? " 0F " : " ") +
                                             hex((near_form ? 0x80 : 0x70) + cc) + " flags " + hex(lahf) +
                                             " OF " + std::to_string(of);
                    m.expect_eq(r.run(1), 0, what + " result");
                    const uint32_t next = r.eip_at(0x100) + length;
                    m.expect_eq(r.c.eip, taken ? next + displacement : next, what + " EIP");
                    m.expect_eq(r.c.flags_lahf, lahf, what + " status byte");
                    m.expect_eq(r.c.flags_of, of ? 1 : 0, what + " overflow byte");
                    m.expect_eq(r.c.instruction_count - count, 1, what + " units");
                }
            }
        }
    }
}

// --- Relative targets ---------------------------------------------------------------------

struct target_case_t {
    const char* name;
    const set_t& set;
    uint32_t at;  // code offset of the instruction
    bytes_t body; // after the set's prefixes
    uint8_t lahf; // flags image the instruction runs with
    uint32_t eip; // expected EIP, as code offset
};

TEST_F(control_near_test, RelativeTargetsFollowTheCodeSizeNotTheOperandSize) {
    const set_t &s4 = all_sets[0], &s3 = all_sets[1], &s2 = all_sets[2], &s1 = all_sets[3];
    const set_t &s5 = all_sets[4], &s6 = all_sets[5];
    const set_t &s1_32 = code32_sets[0], &s2_32 = code32_sets[1], &s4_32 = code32_sets[3];
    const uint8_t zf = 0x42, nz = 0x02;
    const target_case_t cases[] = {
        {"16-bit code: JMP rel16 from FFF0h +20h", s4, 0xFFF0, {0xE9, 0x20, 0x00}, nz, 0x0013},
        {"16-bit code: 66 JMP rel32 wraps within 64 KB", s3, 0xFFF0, {0xE9, 0x20, 0, 0, 0}, nz, 0x0016},
        {"16-bit code: 67 JMP rel16 wraps within 64 KB", s2, 0xFFF0, {0xE9, 0x20, 0x00}, nz, 0x0014},
        {"16-bit code: 66 67 JMP rel32 wraps within 64 KB", s1, 0xFFF0, {0xE9, 0x20, 0, 0, 0}, nz, 0x0017},
        {"16-bit code: JMP rel8 backwards below 0", s4, 0x0002, {0xEB, 0xF0}, nz, 0xFFF4},
        {"16-bit code: JZ rel8 forward past FFFFh", s4, 0xFFF0, {0x74, 0x20}, zf, 0x0012},
        {"16-bit code: 66 JZ rel32 -1 from 0", s3, 0x0000, {0x0F, 0x84, 0xF0, 0xFF, 0xFF, 0xFF}, zf, 0xFFF7},
        {"16-bit code: 66 67 JMP rel32 far beyond 64 KB",
         s1,
         0x0100,
         {0xE9, 0x00, 0x01, 0x05, 0x00},
         nz,
         0x0207},
        {"32-bit code: 66 JMP rel16 above FFFFh not truncated",
         s2_32,
         0x12340,
         {0xE9, 0x10, 0x00},
         nz,
         0x12354},
        {"32-bit code: 66 JZ rel16 is sign-extended", s2_32, 0x12340, {0x0F, 0x84, 0xF0, 0xFF}, zf, 0x12335},
        {"32-bit code: 66 67 JNZ rel16 above FFFFh", s4_32, 0x1FFF0, {0x0F, 0x85, 0x20, 0x00}, nz, 0x20016},
        {"32-bit code: JMP rel32 wraps at 4 GB", s1_32, 0x12340, {0xE9, 0x00, 0x00, 0xFF, 0xFF}, nz, 0x2345},
        {"32-bit code: JMP rel8 backwards", s1_32, 0x10000, {0xEB, 0x80}, nz, 0xFF82},
        {"flat_o16: 66 JMP rel16 not truncated", s6, 0xFFF0, {0xE9, 0x10, 0x00}, nz, 0x10004},
        {"flat_o16: 66 JMP rel16 backwards", s6, 0x0100, {0xE9, 0xF0, 0xFF}, nz, 0x00F4},
        {"flat_o16: 66 JC rel16", s6, 0x0100, {0x0F, 0x82, 0x00, 0x01}, 0x03, 0x0205},
        {"flat_o32: JMP rel32 backwards", s5, 0x0100, {0xE9, 0xF0, 0xFF, 0xFF, 0xFF}, nz, 0x00F5},
        {"flat_o32: JA rel32", s5, 0x0100, {0x0F, 0x87, 0x00, 0x10, 0x00, 0x00}, nz, 0x1106},
        {"prefixes count in a not-taken Jcc", s4, 0x0100, {0x2E, 0x3E, 0x74, 0x05}, nz, 0x0104},
        {"prefixes count in a taken Jcc", s4, 0x0100, {0x2E, 0x3E, 0x75, 0x05}, nz, 0x0109},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        rig_t r = make(t.set);
        r.place(t.at, t.body);
        r.c.flags_lahf = t.lahf;
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        EXPECT_EQ(r.c.eip, r.eip_at(t.eip));
    }
}

// The flat sets take relative targets modulo 4 GB, in both directions.
TEST_F(control_near_test, FlatRelativeTargetsWrapAtFourGigabytes) {
    struct wrap_case_t {
        const char* name;
        uint32_t at, target;
    };
    const wrap_case_t cases[] = {
        {"forward past FFFFFFFFh", rig_t::flat_code + 0x100, 0x00000105 + 0x20},
        {"backward below 0", 0x00000100, 0xFFFFFF05},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        rig_t r = make(all_sets[4]);
        r.put(t.at, cat({0xE9}, le(t.target - (t.at + 5), 32)));
        r.put(t.target, {0xB8, 0x78, 0x56, 0x34, 0x12}); // MOV EAX, 12345678h
        r.c.eip = t.at;
        EXPECT_EQ(r.run(2), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        EXPECT_EQ(r.c.regs[0], 0x12345678u);
        EXPECT_EQ(r.c.eip, t.target + 5);
    }
}

// A memory operand of JMP takes a segment override; [BP] defaults to SS.
TEST_F(control_near_test, IndirectOperandSegments) {
    rig_t r = make(all_sets[0]);
    r.c.segs[i386::seg_es].selector = 0x4000;
    r.c.segs[i386::seg_es].base = 0x40000;
    r.c.regs[3] = 0x100;
    r.c.regs[5] = 0x100;
    r.put(0x20100, le(0x0333, 16));
    r.put(0x40100, le(0x0222, 16));
    r.put(0x30100, le(0x0444, 16));
    const struct {
        bytes_t bytes;
        uint32_t eip;
    } cases[] = {
        {{0xFF, 0x27}, 0x0333},             // JMP [BX]
        {{0x26, 0xFF, 0x27}, 0x0222},       // JMP ES:[BX]
        {{0xFF, 0x66, 0x00}, 0x0444},       // JMP [BP+0]
        {{0x3E, 0xFF, 0x66, 0x00}, 0x0333}, // JMP DS:[BP+0]
    };
    for (const auto& t : cases) {
        r.place(0x100, t.bytes);
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.eip, t.eip);
    }
}

// JMP to itself costs one unit per iteration and never ends the run by
// itself: the budget does.
TEST_F(control_near_test, JumpToItselfSpendsOneUnitPerIteration) {
    for (const set_t* set : ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        r.place(0x100, {0xEB, 0xFE});
        const uint64_t count = r.c.instruction_count;
        EXPECT_EQ(r.run(7), 0u);
        EXPECT_EQ(r.c.instruction_count - count, 7u);
        // The target is the EBh byte: after the first iteration the set's
        // prefixes are behind.
        EXPECT_EQ(r.c.eip, r.eip_at(0x100) + set->prefixes.size());
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.instruction_count - count, 8u);
    }
}

// --- Loops ---------------------------------------------------------------------------------

struct loop_case_t {
    const char* name;
    uint8_t opcode;
    uint32_t ecx;
    bool zf;
    // With CX (16-bit addresses) and with ECX (32-bit addresses).
    bool taken16;
    uint32_t ecx16;
    bool taken32;
    uint32_t ecx32;
};

TEST_F(control_near_test, LoopsCountWithTheAddressSize) {
    const loop_case_t cases[] = {
        {"LOOP 10001h", 0xE2, 0x00010001, false, false, 0x00010000, true, 0x00010000},
        {"LOOP from 0 wraps and jumps", 0xE2, 0xABCD0000, false, true, 0xABCDFFFF, true, 0xABCCFFFF},
        {"LOOP from 0, all zero", 0xE2, 0, true, true, 0x0000FFFF, true, 0xFFFFFFFF},
        {"LOOP 2", 0xE2, 2, true, true, 1, true, 1},
        {"LOOP 1 ends the loop", 0xE2, 1, false, false, 0, false, 0},
        {"LOOPE with ZF=1 reaching 0", 0xE1, 1, true, false, 0, false, 0},
        {"LOOPE with ZF=1", 0xE1, 5, true, true, 4, true, 4},
        {"LOOPE with ZF=0", 0xE1, 5, false, false, 4, false, 4},
        {"LOOPE with ZF=1, CX reaching 0", 0xE1, 0x00020001, true, false, 0x00020000, true, 0x00020000},
        {"LOOPNE with ZF=0", 0xE0, 5, false, true, 4, true, 4},
        {"LOOPNE with ZF=1", 0xE0, 5, true, false, 4, false, 4},
        {"LOOPNE with ZF=0 reaching 0", 0xE0, 1, false, false, 0, false, 0},
        {"LOOPNE from 0 wraps", 0xE0, 0x12340000, false, true, 0x1234FFFF, true, 0x1233FFFF},
        {"JCXZ 10000h", 0xE3, 0x00010000, false, true, 0x00010000, false, 0x00010000},
        {"JCXZ 0", 0xE3, 0, false, true, 0, true, 0},
        {"JCXZ 1", 0xE3, 1, true, false, 1, false, 1},
        {"JCXZ FFFF0001h", 0xE3, 0xFFFF0001, false, false, 0xFFFF0001, false, 0xFFFF0001},
    };
    for (const set_t* set : ten_sets())
        for (const auto& t : cases) {
            SCOPED_TRACE(std::string(set->name) + " " + t.name);
            rig_t r = make(*set);
            const uint32_t length = r.place(0x100, {t.opcode, 0xF8});
            r.c.regs[1] = t.ecx;
            const uint8_t lahf = t.zf ? 0xC7 : 0x87;
            r.c.flags_lahf = lahf;
            r.c.flags_of = 1;
            EXPECT_EQ(r.run(1), 0u);
            const bool wide = set->addr_bits == 32;
            const bool taken = wide ? t.taken32 : t.taken16;
            const uint32_t next = r.eip_at(0x100) + length;
            EXPECT_EQ(r.c.eip, taken ? next - 8 : next);
            EXPECT_EQ(r.c.regs[1], wide ? t.ecx32 : t.ecx16);
            EXPECT_EQ(r.c.flags_lahf, lahf);
            EXPECT_EQ(r.c.flags_of, 1);
        }
}

// --- JMP and CALL through a register or memory -------------------------------------------------

enum class source_t { ebx, esp, memory, stack_top };

struct indirect_case_t {
    const char* name;
    bool call;
    source_t source;
};

// Operand read with the operand size; the segmented sets mask the target
// with the code size; CALL pushes the next EIP with the operand size, after
// reading an operand addressed through ESP.
TEST_F(control_near_test, IndirectJumpsAndCallsInEverySet) {
    const indirect_case_t cases[] = {
        {"JMP eBX", false, source_t::ebx},          {"JMP eSP", false, source_t::esp},
        {"JMP [eBX+10h]", false, source_t::memory}, {"JMP [top of stack]", false, source_t::stack_top},
        {"CALL eBX", true, source_t::ebx},          {"CALL eSP", true, source_t::esp},
        {"CALL [eBX+10h]", true, source_t::memory}, {"CALL [top of stack]", true, source_t::stack_top},
    };
    for (const set_t* set : ten_sets())
        for (const auto& t : cases) {
            SCOPED_TRACE(std::string(set->name) + " " + t.name);
            rig_t r = make(*set);
            const unsigned reg = t.call ? 2 : 4;
            // A target with bits above 16 (in the flat model inside the window).
            const uint32_t value = r.flat() ? rig_t::flat_code + 0x10150 : 0x00010150;
            bytes_t body;
            switch (t.source) {
            case source_t::ebx:
                r.c.regs[3] = value;
                body = {0xFF, uint8_t(0xC0 | (reg << 3) | 3)};
                break;
            case source_t::esp: body = {0xFF, uint8_t(0xC0 | (reg << 3) | 4)}; break;
            case source_t::memory:
                r.put(r.data_linear(0x110), le(value, 32));
                body = cat({0xFF}, r.mem_bx(reg, 0x10));
                break;
            case source_t::stack_top:
                // [ESP] addresses with the whole ESP, also on a 16-bit stack.
                if (!r.stack32()) r.c.regs[4] &= 0xFFFF;
                r.put(r.stack_linear(r.c.regs[4]), le(value, 32));
                if (set->addr_bits == 32) {
                    body = {0xFF, uint8_t(0x04 | (reg << 3)), 0x24}; // [ESP]
                } else {
                    r.c.regs[5] = r.c.regs[4]; // [BP+0], through SS
                    body = {0xFF, uint8_t(0x46 | (reg << 3)), 0x00};
                }
                break;
            }
            const uint32_t esp = r.c.regs[4];
            const uint32_t operand = (t.source == source_t::esp ? esp : value) & mask_of(set->op_bits);
            const uint32_t length = r.place(0x100, body);
            EXPECT_EQ(r.run(1), 0u);
            EXPECT_EQ(r.c.pending_vector, 0u);
            EXPECT_EQ(r.c.eip, r.resumed(operand));
            if (t.call) {
                const uint32_t pushed_at = r.moved_esp(esp, -int32_t(r.slot()));
                EXPECT_EQ(r.c.regs[4], pushed_at);
                EXPECT_EQ(r.get(r.stack_linear(pushed_at), set->op_bits),
                          (r.eip_at(0x100) + length) & mask_of(set->op_bits));
            } else {
                EXPECT_EQ(r.c.regs[4], esp);
            }
        }
}

TEST_F(control_near_test, OperandSizeJumpIn16BitCodeContinuesAtTheLowHalf) {
    {
        rig_t r = make(all_sets[1]); // 66h in real mode
        r.c.regs[3] = 0x00012345;
        r.place(0x100, {0xFF, 0xE3}); // JMP EBX
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.eip, 0x2345u);
    }
    // The same from memory, and CALL: the target within 64 KB, a dword pushed.
    rig_t r = make(all_sets[1]);
    r.put(r.data_linear(0x100), le(0x00012345, 32));
    const uint32_t length = r.place(0x100, {0xFF, 0x17}); // CALL [BX]
    EXPECT_EQ(r.run(1), 0u);
    EXPECT_EQ(r.c.eip, 0x2345u);
    EXPECT_EQ(r.c.regs[4], 0xABCD01FCu);
    EXPECT_EQ(r.get32(rig_t::seg_stack + 0x1FC), 0x100u + length);
}

// --- CALL rel, RET, RET imm16 -------------------------------------------------------------------

TEST_F(control_near_test, RelativeCallPushesTheNextEipInEverySet) {
    for (const set_t* set : ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        const uint32_t esp = r.c.regs[4];
        const uint32_t length = r.place(0x100, cat({0xE8}, r.rel(0x0200)));
        const uint32_t next = r.eip_at(0x100) + length;
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.eip, r.resumed(next + 0x200));
        const uint32_t pushed_at = r.moved_esp(esp, -int32_t(r.slot()));
        EXPECT_EQ(r.c.regs[4], pushed_at);
        EXPECT_EQ(r.get(r.stack_linear(pushed_at), set->op_bits), next & mask_of(set->op_bits));
    }
}

TEST_F(control_near_test, RelativeCallAtTheStackEnds) {
    // 32-bit stack with ESP = 0: the slot is at FFFFFFFCh (segmented: SS base + FFFFFFFCh).
    for (const set_t* set : {&code32_sets[0], &code32_sets[2], &all_sets[4], &all_sets[5]}) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        r.c.regs[4] = 0;
        const uint32_t length = r.place(0x100, cat({0xE8}, r.rel(0x10)));
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        const uint32_t esp = 0u - r.slot();
        EXPECT_EQ(r.c.regs[4], esp);
        EXPECT_EQ(r.get(r.stack_linear(esp), set->op_bits),
                  (r.eip_at(0x100) + length) & mask_of(set->op_bits));
        EXPECT_EQ(r.c.eip, r.eip_at(0x100) + length + 0x10);
    }
    // 16-bit stack with SP = 0: the slot is SS:FFFEh and ESP keeps its upper half.
    rig_t r = make(all_sets[0]);
    r.c.regs[4] = 0x5A5A0000;
    r.place(0x100, {0xE8, 0x10, 0x00});
    EXPECT_EQ(r.run(1), 0u);
    EXPECT_EQ(r.c.regs[4], 0x5A5AFFFEu);
    EXPECT_EQ(r.get(rig_t::seg_stack + 0xFFFE, 16), 0x103u);
    EXPECT_EQ(r.c.eip, 0x113u);
}

struct return_case_t {
    const set_t& set;
    uint32_t esp;
    // After RET, and after RET 8.
    uint32_t eip, esp_after, esp_after_imm;
};

// RET pops with the operand size through the stack pointer; RET imm16 then
// moves the same pointer (SP on a 16-bit stack, ESP on a 32-bit one),
// whatever the instruction's address size.
TEST_F(control_near_test, ReturnsPopWithTheOperandSizeAndReleaseThroughTheStackPointer) {
    const uint32_t value = 0x00010150, flat_value = rig_t::flat_code + 0x10150;
    const return_case_t cases[] = {
        // 16-bit stack (real mode)
        {all_sets[0], 0x1234FFF8, 0x0150, 0x1234FFFA, 0x12340002},
        {all_sets[1], 0x1234FFF8, 0x10150, 0x1234FFFC, 0x12340004},
        {all_sets[2], 0x1234FFF8, 0x0150, 0x1234FFFA, 0x12340002},
        {all_sets[3], 0x1234FFF8, 0x10150, 0x1234FFFC, 0x12340004},
        // 32-bit stack
        {code32_sets[0], 0x0001FFF8, 0x10150, 0x0001FFFC, 0x00020004},
        {code32_sets[1], 0x0001FFF8, 0x0150, 0x0001FFFA, 0x00020002},
        {code32_sets[2], 0x0001FFF8, 0x10150, 0x0001FFFC, 0x00020004},
        {code32_sets[3], 0x0001FFF8, 0x0150, 0x0001FFFA, 0x00020002},
        // flat
        {all_sets[4], rig_t::flat_stack + 0xFFF8, flat_value, rig_t::flat_stack + 0xFFFC,
         rig_t::flat_stack + 0x10004},
        {all_sets[5], rig_t::flat_stack + 0xFFF8, flat_value & 0xFFFF, rig_t::flat_stack + 0xFFFA,
         rig_t::flat_stack + 0x10002},
    };
    for (const auto& t : cases)
        for (bool immediate : {false, true}) {
            SCOPED_TRACE(std::string(t.set.name) + (immediate ? " RET 8" : " RET"));
            rig_t r = make(t.set);
            r.c.regs[4] = t.esp;
            r.put(r.stack_linear(t.esp), le(r.flat() ? flat_value : value, 32));
            r.place(0x100, immediate ? bytes_t{0xC2, 0x08, 0x00} : bytes_t{0xC3});
            EXPECT_EQ(r.run(1), 0u);
            EXPECT_EQ(r.c.pending_vector, 0u);
            EXPECT_EQ(r.c.eip, t.eip);
            EXPECT_EQ(r.c.regs[4], immediate ? t.esp_after_imm : t.esp_after);
        }
}

// The popped offset stays EIP as it was popped, whether the low half lies in
// another page than the RET or in the RET's own page.
TEST_F(control_near_test, OperandSizeReturnIn16BitCodeFetchesAtTheLowHalf) {
    for (const uint32_t popped : {0x00012345u, 0x00010180u}) {
        SCOPED_TRACE(popped);
        rig_t r = make(all_sets[1]);
        r.c.regs[4] = 0x0100;
        r.put(rig_t::seg_stack + 0x100, le(popped, 32));
        r.put(rig_t::seg_code + (popped & 0xFFFF), {0xB8, 0x99, 0x88}); // MOV AX, 8899h
        r.place(0x100, {0xC3});
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.eip, popped);
        EXPECT_EQ(r.c.regs[4], 0x0104u);
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        EXPECT_EQ(r.c.regs[0] & 0xFFFF, 0x8899u);
    }
}

// --- LEAVE and ENTER ------------------------------------------------------------------------

// The stack size decides whether ESP or SP takes eBP; the operand size what
// is popped into eBP.
TEST_F(control_near_test, LeaveInEverySet) {
    for (const set_t* set : ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        const uint32_t ebp = r.flat() ? rig_t::flat_stack + 0x100 : 0x00010100;
        r.c.regs[5] = ebp;
        const uint32_t esp = r.c.regs[4];
        const uint32_t frame = r.stack32() ? ebp : (esp & 0xFFFF0000) | (ebp & 0xFFFF);
        r.put(r.stack_linear(frame), le(0x87654321, 32));
        r.place(0x100, {0xC9});
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        EXPECT_EQ(r.c.eip, r.eip_at(0x100) + set->prefixes.size() + 1);
        EXPECT_EQ(r.c.regs[4], r.moved_esp(frame, int32_t(r.slot())));
        EXPECT_EQ(r.c.regs[5], set->op_bits == 32 ? 0x87654321u : (ebp & 0xFFFF0000) | 0x4321);
    }
}

TEST_F(control_near_test, EnterWithLevelZero) {
    {
        // 16-bit code: pushes BP, BP = SP, SP -= 10h; four bytes long.
        rig_t r = make(all_sets[0]);
        r.c.regs[5] = 0x11112222;
        r.place(0x100, {0xC8, 0x10, 0x00, 0x00});
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.eip, 0x104u);
        EXPECT_EQ(r.get(rig_t::seg_stack + 0x1FE, 16), 0x2222u);
        EXPECT_EQ(r.c.regs[5], 0x111101FEu);
        EXPECT_EQ(r.c.regs[4], 0xABCD01EEu);
    }
    // Every set: the slot of the operand size, the frame size subtracted.
    for (const set_t* set : ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        r.c.regs[5] = 0x11112222;
        const uint32_t esp = r.c.regs[4];
        const uint32_t length = r.place(0x100, {0xC8, 0x20, 0x01, 0x00});
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        EXPECT_EQ(r.c.eip, r.eip_at(0x100) + length);
        const uint32_t pushed_at = r.moved_esp(esp, -int32_t(r.slot()));
        EXPECT_EQ(r.get(r.stack_linear(pushed_at), set->op_bits), 0x11112222u & mask_of(set->op_bits));
        // The new frame pointer is the stack pointer after the push (its low
        // half on a 16-bit stack).
        EXPECT_EQ(r.c.regs[5] & 0xFFFF, pushed_at & 0xFFFF);
        if (r.stack32() && set->op_bits == 32) EXPECT_EQ(r.c.regs[5], pushed_at);
        EXPECT_EQ(r.c.regs[4], r.moved_esp(pushed_at, -0x120));
    }
}

// --- Ending a run at a transfer ---------------------------------------------------------------

struct transfer_case_t {
    const char* name;
    bool indirect;
    // The transfer's bytes after the prefixes, for a target at code offset
    // `target` when the transfer starts at code offset `at` (length known).
    bytes_t (*encode)(const rig_t& r, uint32_t at, uint32_t target);
};

uint8_t rel8_to(const rig_t& r, uint32_t at, unsigned body_length, uint32_t target) {
    return uint8_t(target - (at + r.set.prefixes.size() + body_length));
}
bytes_t relative_to(const rig_t& r, uint32_t at, unsigned opcode_bytes, uint32_t target) {
    return r.rel(target - (at + uint32_t(r.set.prefixes.size()) + opcode_bytes + r.slot()));
}

// The idle trap's machine clears keep_running, as the machine's idle
// detection does, and lets a MOV run in place of F1h F1h; the transfer after
// it then ends the run at its target in the segmented sets. The flat sets
// test keep_running only at indirect transfers: after a relative one they run
// on at the target (a jump to itself) until the budget is spent.
TEST_F(control_near_test, ClearedKeepRunningEndsTheRunAtTheNextTransfer) {
    const transfer_case_t cases[] = {
        {"JMP rel8", false,
         [](const rig_t& r, uint32_t at, uint32_t target) {
             return bytes_t{0xEB, rel8_to(r, at, 2, target)};
         }},
        {"JMP rel", false,
         [](const rig_t& r, uint32_t at, uint32_t target) {
             return cat({0xE9}, relative_to(r, at, 1, target));
         }},
        {"JZ rel8 taken", false,
         [](const rig_t& r, uint32_t at, uint32_t target) {
             return bytes_t{0x74, rel8_to(r, at, 2, target)};
         }},
        {"JZ rel taken", false,
         [](const rig_t& r, uint32_t at, uint32_t target) {
             return cat({0x0F, 0x84}, relative_to(r, at, 2, target));
         }},
        {"LOOP taken", false,
         [](const rig_t& r, uint32_t at, uint32_t target) {
             return bytes_t{0xE2, rel8_to(r, at, 2, target)};
         }},
        {"CALL rel", false,
         [](const rig_t& r, uint32_t at, uint32_t target) {
             return cat({0xE8}, relative_to(r, at, 1, target));
         }},
        {"JMP eAX", true,
         [](const rig_t&, uint32_t, uint32_t) {
             return bytes_t{0xFF, 0xE0};
         }},
        {"CALL eAX", true,
         [](const rig_t&, uint32_t, uint32_t) {
             return bytes_t{0xFF, 0xD0};
         }},
        {"RET", true, [](const rig_t&, uint32_t, uint32_t) { return bytes_t{0xC3}; }},
        {"RET 4", true,
         [](const rig_t&, uint32_t, uint32_t) {
             return bytes_t{0xC2, 0x04, 0x00};
         }},
    };
    for (const set_t* set : ten_sets())
        for (const auto& t : cases) {
            SCOPED_TRACE(std::string(set->name) + " " + t.name);
            rig_t r = make(*set);
            const uint32_t target = 0x180;
            // Indirect targets have the operand size: flat_o16 lands in the
            // window's first page.
            const uint32_t target_eip =
                t.indirect && r.flat() && set->op_bits == 16 ? target : r.eip_at(target);
            r.put(r.code_linear(target), {0xEB, 0xFE});
            if (r.flat()) r.put(target, {0xEB, 0xFE});
            r.c.regs[0] = target_eip;
            r.c.regs[1] = 5;
            r.put(r.stack_linear(r.c.regs[4]), le(target_eip, 32));
            r.c.flags_lahf = 0x46;
            const uint32_t first = r.place(0x100, {0xF1, 0xF1});
            const uint32_t at = 0x100 + first;
            r.place(at, t.encode(r, at, target));
            r.c.eip = r.eip_at(0x100);
            r.machine.idle_reply = 0xC089; // MOV eAX, eAX
            r.machine.stop_at_idle_trap = true;
            const uint64_t count = r.c.instruction_count;
            EXPECT_EQ(r.run(10), 0u);
            EXPECT_EQ(r.c.pending_vector, 0u);
            EXPECT_EQ(r.machine.idle_words.size(), 1u);
            EXPECT_EQ(r.c.eip, target_eip);
            const bool stops = !r.flat() || t.indirect;
            EXPECT_EQ(r.c.instruction_count - count, stops ? 2u : 10u);
        }
}

// A device that clears keep_running from its read callback, as a device that
// raises an interrupt request does.
struct stopping_device_t {
    static uint32_t stop(i386::io_handler_t* record) {
        record->owner->keep_running = 0;
        return 0;
    }
    i386::io_handler_t* attach(i386::i386_t& cpu) {
        i386::io_handler_t callbacks;
        callbacks.read8 = [](i386::io_handler_t* r, uint32_t) -> uint8_t { return uint8_t(stop(r)); };
        callbacks.read16 = [](i386::io_handler_t* r, uint32_t) -> uint16_t { return uint16_t(stop(r)); };
        callbacks.read32 = [](i386::io_handler_t* r, uint32_t) -> uint32_t { return stop(r); };
        callbacks.write8 = [](i386::io_handler_t*, uint32_t, uint8_t) {};
        callbacks.write16 = [](i386::io_handler_t*, uint32_t, uint16_t) {};
        callbacks.write32 = [](i386::io_handler_t*, uint32_t, uint32_t) {};
        return cpu.claim_io_handler(this, callbacks);
    }
};

TEST_F(control_near_test, DeviceClearingKeepRunningEndsTheRunAtTheNextTakenBranch) {
    rig_t r = make(all_sets[0]);
    stopping_device_t device;
    i386::io_handler_t* record = device.attach(r.c);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->owner, &r.c);
    r.c.map_mmio(0xA0000, 0x1000, record);
    r.c.segs[i386::seg_es].selector = 0xA000;
    r.c.segs[i386::seg_es].base = 0xA0000;
    r.c.regs[3] = 0;
    // MOV AX, ES:[BX]; MOV CX, AX; JNZ +2 (not taken); JMP +2; ... ; JMP $
    r.place(0x100, {0x26, 0x8B, 0x07, 0x89, 0xC1, 0x75, 0x02, 0xEB, 0x02, 0x90, 0x90, 0xEB, 0xFE});
    r.c.flags_lahf = 0x46;
    const uint64_t count = r.c.instruction_count;
    EXPECT_EQ(r.run(50), 0u);
    EXPECT_EQ(r.c.eip, 0x10Bu) << "the run ends at the target of the first taken branch";
    EXPECT_EQ(r.c.instruction_count - count, 4u);
    EXPECT_EQ(r.c.regs[1] & 0xFFFF, 0u);
}

// --- Faults in the middle of a transfer ---------------------------------------------------------

struct fault_case_t {
    const char* name;
    bytes_t bytes;
    uint32_t esp, ebp, ebx;
    uint32_t cr2;
    uint32_t error_code; // without the user bit; 10h: an instruction fetch
    // ESP after the fault: always the value from before.
    uint32_t esp_after;
    // A transfer into the hole faults at the fetch of its target, with EIP
    // there (0: the instruction's own EIP); that needs a second unit.
    uint32_t eip = 0;
    int32_t budget = 1;
};

// Code at 10000h, a stack page at 30000h, data at 4F000h; the page at 50000h
// is missing (paged: not present with paging on in 32-bit protected mode;
// flat: not committed).
class control_fault_test : public ::testing::TestWithParam<bool> {
protected:
    recording_interface_t machine;
    cpu_ptr_t cpu;
    static constexpr uint32_t code = 0x10000, stack = 0x30800, data = 0x4F000, hole = 0x50000;
    static constexpr uint32_t gdt = data + 0x800, idt = data + 0xC00;

    bool flat() const { return GetParam(); }
    void expect_faults(const std::vector<fault_case_t>& cases);

    void SetUp() override {
        if (flat()) {
            machine.memory_factory = &make_flat_window;
            cpu.reset(i386::i386_t::create(&machine, 0, true));
            ASSERT_TRUE(cpu && cpu->flat) << "no host reservation for the flat window";
            for (uint32_t page : {code, stack & ~0xFFFu, data})
                ASSERT_TRUE(cpu->allocate_linear_memory(page, 0x1000));
        } else {
            cpu.reset(new i386::i386_t(&machine, 0x400000, nullptr));
            // Page directory at 1000h, one table at 2000h mapping the pages 1:1.
            std::memset(cpu->ram + 0x1000, 0, 0x2000);
            const uint32_t pde = 0x2000 | 7;
            std::memcpy(cpu->ram + 0x1000, &pde, 4);
            for (uint32_t page : {code, stack & ~0xFFFu, data}) {
                const uint32_t pte = page | 7;
                std::memcpy(cpu->ram + 0x2000 + 4 * (page >> 12), &pte, 4);
            }
            cpu->write_control_register(3, 0x1000);
            cpu->write_control_register(0, i386::cr0_pe | i386::cr0_pg);
        }
        cpu->gdtr_base = gdt;
        cpu->gdtr_limit = 0xFF;
        load_flat_segments(cpu.get());
        // In the data page a GDT (08h: flat 32-bit code) and an IDT (40h: an
        // interrupt gate to 0008:00010300).
        cpu->write_linear32(gdt + 8, 0x0000FFFF);
        cpu->write_linear32(gdt + 12, 0x00CF9B00);
        cpu->idtr_base = idt;
        cpu->idtr_limit = 0x3FF;
        cpu->write_linear32(idt + 0x40 * 8, 0x00080300);
        cpu->write_linear32(idt + 0x40 * 8 + 4, 0x00018E00);
    }
};

// Runs each case and expects #PF with EIP on the instruction (or on the
// target, for a fault at the target's fetch) and the registers as they were.
void control_fault_test::expect_faults(const std::vector<fault_case_t>& cases) {
    for (const fault_case_t& t : cases) {
        SCOPED_TRACE(t.name);
        // The Jcc case sits at the end of the data page (4FF80h), before the hole.
        const uint32_t at = t.bytes[0] == 0x75 ? data + 0xF80 : code;
        cpu->write_linear(at, t.bytes.data(), uint32_t(t.bytes.size()));
        cpu->write_linear32(data, code + 0x300);
        cpu->write_linear32(data + 0x10, code + 0x300); // far pointer 0008:00010300
        cpu->write_linear16(data + 0x14, 0x08);
        cpu->eip = at;
        cpu->regs[4] = t.esp;
        cpu->regs[5] = t.ebp;
        cpu->regs[3] = t.ebx;
        cpu->pending_vector = cpu->pending_error_code = 0;
        const uint32_t below = cpu->read_linear32(stack - 4);
        EXPECT_EQ(i386::i386_execute(cpu.get(), t.budget), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        // An instruction fetch sets bit 4 of the error code in the paged
        // model only.
        EXPECT_EQ(cpu->pending_error_code, flat() ? t.error_code & ~0x10u : t.error_code);
        EXPECT_EQ(cpu->cr[2], t.cr2);
        EXPECT_EQ(cpu->eip, t.eip ? t.eip : at);
        EXPECT_EQ(cpu->regs[4], t.esp_after);
        EXPECT_EQ(cpu->regs[5], t.ebp);
        EXPECT_EQ(cpu->regs[3], t.ebx);
        EXPECT_EQ(cpu->read_linear32(stack - 4), below) << "nothing pushed";
        // Running it again gives the same fault with the same registers.
        cpu->pending_vector = cpu->pending_error_code = 0;
        EXPECT_EQ(i386::i386_execute(cpu.get(), 1), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->regs[4], t.esp_after);
        EXPECT_EQ(cpu->regs[5], t.ebp);
    }
}

// The operands, stack slots and targets that the handlers reach themselves.
TEST_P(control_fault_test, HandlerAccesses) {
    const uint32_t h = hole;
    expect_faults({
        {"JMP [hole]", cat({0xFF, 0x25}, le(h + 0x10, 32)), stack, 0x1111, 0x2222, h + 0x10, 0, stack},
        {"JMP [EBX] across into the hole", {0xFF, 0x23}, stack, 0x1111, h - 2, h, 0, stack},
        {"CALL [hole]", cat({0xFF, 0x15}, le(h + 0x20, 32)), stack, 0x1111, 0x2222, h + 0x20, 0, stack},
        {"CALL rel with the stack in the hole",
         {0xE8, 0x00, 0x01, 0x00, 0x00},
         h + 0x10,
         0x1111,
         0x2222,
         h + 0xC,
         2,
         h + 0x10},
        {"CALL EBX with the stack in the hole",
         {0xFF, 0xD3},
         h + 0x10,
         0x1111,
         code + 0x200,
         h + 0xC,
         2,
         h + 0x10},
        {"CALL [EBX] with the stack in the hole", {0xFF, 0x13}, h + 0x10, 0x1111, data, h + 0xC, 2, h + 0x10},
        {"RET from the hole", {0xC3}, h + 0x10, 0x1111, 0x2222, h + 0x10, 0, h + 0x10},
        {"RET 8 from the hole", {0xC2, 0x08, 0x00}, h + 0x10, 0x1111, 0x2222, h + 0x10, 0, h + 0x10},
        {"JMP rel32 into the hole", cat({0xE9}, le(h + 0x30 - (code + 5), 32)), stack, 0x1111, 0x2222,
         h + 0x30, 0x10, stack, h + 0x30, 2},
        {"JMP EBX into the hole", {0xFF, 0xE3}, stack, 0x1111, h + 0x40, h + 0x40, 0x10, stack, h + 0x40, 2},
        {"JNZ rel8 across the page end into the hole",
         {0x75, 0x7E},
         stack,
         0x1111,
         0x2222,
         h,
         0x10,
         stack,
         h,
         2},
        {"JMP m16:32 [hole]", cat({0xFF, 0x2D}, le(h + 0x10, 32)), stack, 0x1111, 0x2222, h + 0x10, 0, stack},
    });
}

// LEAVE reads the saved frame pointer before it changes anything: when the
// pop faults, ESP and EBP are as they were (the 80286 vectors of a LEAVE that
// faults show the stack pointer untouched).
TEST_P(control_fault_test, Leave) {
    const uint32_t h = hole;
    expect_faults({
        {"LEAVE with the frame in the hole", {0xC9}, stack, h + 0x40, 0x2222, h + 0x40, 0, stack},
    });
}

// The stack accesses of the core's far-transfer, ENTER and interrupt
// operations fault like the handlers' own.
TEST_P(control_fault_test, FarTransfersEnterAndInterrupts) {
    const uint32_t h = hole;
    expect_faults({
        {"ENTER with the stack in the hole",
         {0xC8, 0x08, 0x00, 0x00},
         h + 0x10,
         0x1111,
         0x2222,
         h + 0xC,
         2,
         h + 0x10},
        {"CALL ptr16:32 with the stack in the hole",
         {0x9A, 0x00, 0x03, 0x01, 0x00, 0x08, 0x00},
         h + 0x10,
         0x1111,
         0x2222,
         h + 0xC,
         2,
         h + 0x10},
        {"CALL m16:32 with the stack in the hole",
         {0xFF, 0x1B},
         h + 0x10,
         0x1111,
         data + 0x10,
         h + 0xC,
         2,
         h + 0x10},
        {"RETF from the hole", {0xCB}, h + 0x10, 0x1111, 0x2222, h + 0x10, 0, h + 0x10},
        {"INT 40h with the stack in the hole", {0xCD, 0x40}, h + 0x10, 0x1111, 0x2222, h + 0xC, 2, h + 0x10},
        {"IRET from the hole", {0xCF}, h + 0x10, 0x1111, 0x2222, h + 0x10, 0, h + 0x10},
    });
}

INSTANTIATE_TEST_SUITE_P(Models, control_fault_test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Flat" : "Paged";
                         });

} // namespace
} // namespace i386_test
