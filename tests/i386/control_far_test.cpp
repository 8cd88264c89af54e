// The far transfers executed from their instruction bytes: JMP, CALL and RETF
// with immediate and memory pointers in real mode (both operand sizes, both
// address sizes), the invalid register forms of FF /3 and FF /5 in every set,
// and in protected mode, in both memory models, a fault that leaves EIP on
// the instruction, a call through a call gate to an inner privilege level and
// the RETF back, 16-bit far calls, and the switch of the handler set when a
// far JMP enters 16-bit code.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/pm_fixture.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

using bytes_t = std::vector<uint8_t>;

// --- Real mode -------------------------------------------------------------------------

struct stack_word_t {
    uint32_t offset; // SS offset
    unsigned bits;
    uint32_t value;
};

struct real_far_case_t {
    const char* name;
    bytes_t bytes;       // at 1000:0200
    uint32_t pointer_at; // DS offset of a far pointer, 0: none
    bytes_t pointer;     // its bytes
    uint32_t esp;        // before
    bytes_t stack;       // bytes at SS:SP before
    uint16_t cs;         // after
    uint32_t eip;        // after
    uint32_t esp_after;  // after
    std::vector<stack_word_t> pushed;
};

class control_far_real_test : public interp_test {};

// CS takes the selector with base selector x 16; EIP the offset within 64 KB;
// CALL pushes CS then the next IP in the operand size; RETF pops them and
// releases the immediate through SP, whose upper half stays.
TEST_F(control_far_real_test, FarTransfersInRealMode) {
    const uint32_t esp = 0x5A5A0100;
    const real_far_case_t cases[] = {
        {"JMP ptr16:16", {0xEA, 0x34, 0x12, 0x00, 0x50}, 0, {}, esp, {}, 0x5000, 0x1234, esp, {}},
        {"66 JMP ptr16:32",
         {0x66, 0xEA, 0x78, 0x56, 0x34, 0x12, 0x00, 0x50},
         0,
         {},
         esp,
         {},
         0x5000,
         0x5678,
         esp,
         {}},
        {"CALL ptr16:16",
         {0x9A, 0x34, 0x12, 0x00, 0x50},
         0,
         {},
         esp,
         {},
         0x5000,
         0x1234,
         0x5A5A00FC,
         {{0xFE, 16, 0x1000}, {0xFC, 16, 0x0205}}},
        {"66 CALL ptr16:32",
         {0x66, 0x9A, 0x78, 0x56, 0x00, 0x00, 0x00, 0x50},
         0,
         {},
         esp,
         {},
         0x5000,
         0x5678,
         0x5A5A00F8,
         {{0xFC, 16, 0x1000}, {0xF8, 32, 0x0208}}},
        {"CALL m16:16",
         {0xFF, 0x1F},
         0x300,
         {0x34, 0x12, 0x00, 0x50},
         esp,
         {},
         0x5000,
         0x1234,
         0x5A5A00FC,
         {{0xFE, 16, 0x1000}, {0xFC, 16, 0x0202}}},
        {"66 CALL m16:32",
         {0x66, 0xFF, 0x1F},
         0x300,
         {0x78, 0x56, 0x00, 0x00, 0x00, 0x50},
         esp,
         {},
         0x5000,
         0x5678,
         0x5A5A00F8,
         {{0xFC, 16, 0x1000}, {0xF8, 32, 0x0203}}},
        {"67 66 CALL m16:32 [EBX]",
         {0x67, 0x66, 0xFF, 0x1B},
         0x300,
         {0x78, 0x56, 0x00, 0x00, 0x00, 0x50},
         esp,
         {},
         0x5000,
         0x5678,
         0x5A5A00F8,
         {{0xFC, 16, 0x1000}, {0xF8, 32, 0x0204}}},
        {"JMP m16:16", {0xFF, 0x2F}, 0x300, {0x34, 0x12, 0x00, 0x50}, esp, {}, 0x5000, 0x1234, esp, {}},
        {"66 JMP m16:32",
         {0x66, 0xFF, 0x2F},
         0x300,
         {0x78, 0x56, 0x00, 0x00, 0x00, 0x50},
         esp,
         {},
         0x5000,
         0x5678,
         esp,
         {}},
        {"67 JMP m16:16 [EBX]",
         {0x67, 0xFF, 0x2B},
         0x300,
         {0x34, 0x12, 0x00, 0x50},
         esp,
         {},
         0x5000,
         0x1234,
         esp,
         {}},
        {"JMP m16:16 [BX+disp16] across a page end",
         {0xFF, 0xAF, 0x00, 0x0D},
         0xFFE,
         {0x34, 0x12, 0x00, 0x50},
         esp,
         {},
         0x5000,
         0x1234,
         esp,
         {}},
        {"RETF", {0xCB}, 0, {}, esp, {0x34, 0x12, 0x00, 0x50}, 0x5000, 0x1234, 0x5A5A0104, {}},
        {"RETF 4", {0xCA, 0x04, 0x00}, 0, {}, esp, {0x34, 0x12, 0x00, 0x50}, 0x5000, 0x1234, 0x5A5A0108, {}},
        {"66 RETF",
         {0x66, 0xCB},
         0,
         {},
         esp,
         {0x34, 0x12, 0, 0, 0x00, 0x50, 0, 0},
         0x5000,
         0x1234,
         0x5A5A0108,
         {}},
        {"66 RETF 4",
         {0x66, 0xCA, 0x04, 0x00},
         0,
         {},
         esp,
         {0x34, 0x12, 0, 0, 0x00, 0x50, 0, 0},
         0x5000,
         0x1234,
         0x5A5A010C,
         {}},
        {"RETF at the top of the stack wraps SP",
         {0xCB},
         0,
         {},
         0x5A5AFFFC,
         {0x34, 0x12, 0x00, 0x50},
         0x5000,
         0x1234,
         0x5A5A0000,
         {}},
        {"RETF 8 wraps SP",
         {0xCA, 0x08, 0x00},
         0,
         {},
         0x5A5AFFF8,
         {0x34, 0x12, 0x00, 0x50},
         0x5000,
         0x1234,
         0x5A5A0004,
         {}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        cpu->eip = 0x200;
        cpu->regs[3] = t.pointer_at == 0xFFE ? 0x02FE : 0x300; // [BX+0D00h] = 0FFEh
        cpu->regs[4] = t.esp;
        std::memcpy(cpu->ram + 0x10200, t.bytes.data(), t.bytes.size());
        for (size_t i = 0; i < t.pointer.size(); ++i)
            cpu->ram[0x20000 + t.pointer_at + i] = t.pointer[i];
        for (size_t i = 0; i < t.stack.size(); ++i)
            cpu->ram[0x30000 + ((t.esp + i) & 0xFFFF)] = t.stack[i];
        EXPECT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->pending_vector, 0u);
        EXPECT_EQ(cpu->segs[i386::seg_cs].selector, t.cs);
        EXPECT_EQ(cpu->segs[i386::seg_cs].base, uint32_t(t.cs) << 4);
        EXPECT_EQ(cpu->eip, t.eip);
        EXPECT_EQ(cpu->regs[4], t.esp_after);
        for (const auto& p : t.pushed) {
            const uint32_t got = p.bits == 32 ? peek32(0x30000 + p.offset) : peek16(0x30000 + p.offset);
            EXPECT_EQ(got, p.value) << "at SS:" << std::hex << p.offset;
        }
        EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[3]) << "still 16-bit code";
    }
}

TEST_F(control_far_real_test, RunGoesOnAtTheFarTarget) {
    // CALL 5000:0010; there MOV AX, 1234h; RETF; back: MOV CX, AX.
    code({0x9A, 0x10, 0x00, 0x00, 0x50, 0x89, 0xC1});
    poke(0x50010, {0xB8, 0x34, 0x12, 0xCB});
    cpu->regs[4] = 0x100;
    EXPECT_EQ(run(4), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->regs[1] & 0xFFFF, 0x1234u);
    EXPECT_EQ(cpu->segs[i386::seg_cs].selector, 0x1000);
    EXPECT_EQ(cpu->eip, 7u);
    EXPECT_EQ(cpu->regs[4], 0x100u);
}

// --- Register forms of FF /3 and FF /5 ----------------------------------------------------------

class control_far_invalid_test : public all_sets_test {};

TEST_F(control_far_invalid_test, RegisterFormsOfFarCallAndJumpRaiseInvalidOpcode) {
    ASSERT_TRUE(make_flat());
    for (const set_t& set : all_sets)
        for (unsigned modrm = 0xD8; modrm <= 0xEF; ++modrm) {
            if (modrm >= 0xE0 && modrm < 0xE8) continue; // FF /4: JMP r/m
            SCOPED_TRACE(std::string(set.name) + " FF " + std::to_string(modrm));
            i386::i386_t& c = set.flat ? *flat_cpu : *cpu;
            if (!set.flat) prepare_real();
            bytes_t bytes = set.prefixes;
            bytes.push_back(0xFF);
            bytes.push_back(uint8_t(modrm));
            const uint32_t at = set.flat ? flat_code : real_code;
            c.write_linear(at, bytes.data(), uint32_t(bytes.size()));
            c.eip = set.flat ? flat_code : 0;
            c.regs[4] = set.flat ? flat_code + 0x1000 : 0x100;
            c.pending_vector = 0;
            const uint32_t esp = c.regs[4];
            const uint16_t cs = c.segs[i386::seg_cs].selector;
            EXPECT_EQ(i386::i386_execute(&c, 1), 1u);
            EXPECT_EQ(c.pending_vector, 6u);
            EXPECT_EQ(c.eip, set.flat ? flat_code : 0u);
            EXPECT_EQ(c.regs[4], esp);
            EXPECT_EQ(c.segs[i386::seg_cs].selector, cs);
        }
}

// --- Protected mode, both memory models ---------------------------------------------------------

class control_far_pm_test : public pm_test {
protected:
    static constexpr uint32_t code_at = 0x10000, target_at = 0x11000, pointer_at = 0x12000;

    void put(uint32_t at, const bytes_t& bytes) {
        cpu->write_linear(at, bytes.data(), uint32_t(bytes.size()));
    }
    uint32_t run(int32_t budget) { return i386::i386_execute(cpu.get(), budget); }
    static bytes_t cat(bytes_t a, const bytes_t& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

struct pm_far_fault_t {
    const char* name;
    bytes_t bytes;
    std::optional<descriptor_t> at_60;
    uint32_t vector, error_code;
};

// A far transfer whose target faults ends with the exception pending and EIP
// on the instruction's first byte; CS, the stack and CPL are as before.
TEST_P(control_far_pm_test, FaultLeavesEipOnTheInstruction) {
    const pm_far_fault_t cases[] = {
        {"JMP ptr16:32 to a not-present segment",
         {0xEA, 0x00, 0x10, 0x01, 0x00, 0x60, 0x00},
         flat_descriptor(access::code & 0x7F),
         11,
         0x60},
        {"66 JMP ptr16:16 to a not-present segment",
         {0x66, 0xEA, 0x00, 0x10, 0x60, 0x00},
         flat_descriptor(access::code & 0x7F),
         11,
         0x60},
        {"JMP m16:32 to a not-present segment",
         {0xFF, 0x2D, 0x00, 0x20, 0x01, 0x00},
         flat_descriptor(access::code & 0x7F),
         11,
         0x60},
        {"CALL ptr16:32 to a not-present segment",
         {0x9A, 0x00, 0x10, 0x01, 0x00, 0x60, 0x00},
         flat_descriptor(access::code & 0x7F),
         11,
         0x60},
        {"CALL m16:32 to a data segment",
         {0xFF, 0x1D, 0x00, 0x20, 0x01, 0x00},
         flat_descriptor(access::data),
         13,
         0x60},
        {"JMP ptr16:32 to a null selector", {0xEA, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00}, std::nullopt, 13, 0},
        {"RETF to a not-present segment", {0xCB}, flat_descriptor(access::code & 0x7F), 11, 0x60},
        {"RETF 8 to a data segment", {0xCA, 0x08, 0x00}, flat_descriptor(access::data), 13, 0x60},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        enter_protected(0);
        if (t.at_60) gdt(0x60, *t.at_60);
        put(code_at, t.bytes);
        put(pointer_at, {0x00, 0x10, 0x01, 0x00, 0x60, 0x00}); // 0060:00011000
        cpu->regs[4] = stack0 - 8;
        w32(stack0 - 8, 0x00011000);
        w32(stack0 - 4, 0x60);
        cpu->eip = code_at;
        EXPECT_EQ(run(1), 1u);
        EXPECT_EQ(cpu->pending_vector, t.vector);
        EXPECT_EQ(cpu->pending_error_code, t.error_code);
        EXPECT_EQ(cpu->eip, code_at);
        EXPECT_EQ(cpu->segs[i386::seg_cs].selector, code0);
        EXPECT_EQ(cpu->regs[4], stack0 - 8);
        EXPECT_EQ(cpu->cpl, 0);
        cpu->pending_vector = cpu->pending_error_code = 0;
    }
}

// CALL through a 32-bit call gate from ring 3 to ring 0 copies two
// parameters onto the ring-0 stack from the TSS; RETF 8 returns to ring 3 and
// releases them on both stacks. Direct pointer and memory pointer alike.
TEST_P(control_far_pm_test, CallGateToInnerLevelAndBack) {
    for (bool through_memory : {false, true}) {
        SCOPED_TRACE(through_memory ? "CALL m16:32" : "CALL ptr16:32");
        enter_protected(3);
        gdt(0x60, gate_descriptor(code0, target_at, access::call_gate32 | access::dpl(3), 2));
        const bytes_t call = through_memory ? bytes_t{0xFF, 0x1D, 0x00, 0x20, 0x01, 0x00}
                                            : bytes_t{0x9A, 0x00, 0x00, 0x00, 0x00, 0x63, 0x00};
        put(code_at, call);
        put(pointer_at, {0x00, 0x00, 0x00, 0x00, 0x63, 0x00});
        put(target_at, {0xCA, 0x08, 0x00}); // RETF 8
        cpu->eip = code_at;
        cpu->regs[4] = stack3 - 8;
        w32(stack3 - 8, 0x11111111);
        w32(stack3 - 4, 0x22222222);
        const uint32_t caller_esp = cpu->regs[4];
        const uint32_t next = code_at + uint32_t(call.size());

        EXPECT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->pending_vector, 0u);
        EXPECT_EQ(cpu->cpl, 0);
        EXPECT_EQ(cpu->segs[i386::seg_cs].selector, code0);
        EXPECT_EQ(cpu->segs[i386::seg_ss].selector, data0);
        EXPECT_EQ(cpu->eip, target_at);
        ASSERT_EQ(cpu->regs[4], stack0 - 24);
        EXPECT_EQ(stack32(0), next);
        EXPECT_EQ(stack32(4), code3);
        EXPECT_EQ(stack32(8), 0x11111111u);
        EXPECT_EQ(stack32(12), 0x22222222u);
        EXPECT_EQ(stack32(16), caller_esp);
        EXPECT_EQ(stack32(20), data3);

        EXPECT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->pending_vector, 0u);
        EXPECT_EQ(cpu->cpl, 3);
        EXPECT_EQ(cpu->segs[i386::seg_cs].selector, code3);
        EXPECT_EQ(cpu->segs[i386::seg_ss].selector, data3);
        EXPECT_EQ(cpu->eip, next);
        EXPECT_EQ(cpu->regs[4], caller_esp + 8);
    }
}

// With 66h in 32-bit code the far CALL pushes words and RETF pops words.
TEST_P(control_far_pm_test, SixteenBitFarCallAndReturn) {
    enter_protected(0);
    put(code_at, {0x66, 0x9A, 0x00, 0xC0, 0x08, 0x00}); // CALL 0008:C000
    put(0xC000, {0x66, 0xCB});                          // RETF (16-bit)
    cpu->eip = code_at;
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->eip, 0xC000u);
    ASSERT_EQ(cpu->regs[4], stack0 - 4);
    EXPECT_EQ(r16(stack0 - 4), uint16_t(code_at + 6));
    EXPECT_EQ(r16(stack0 - 2), code0);
    // The offset is 16 bits: the return lands at the low half of the caller's EIP.
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->eip, (code_at + 6) & 0xFFFF);
    EXPECT_EQ(cpu->regs[4], stack0);
}

// A far JMP into a 16-bit code segment switches the handler set: the next
// instruction decodes with 16-bit operands.
TEST_F(pm_paged_test, FarJumpInto16BitCodeSwitchesTheHandlerSet) {
    enter_protected(0);
    gdt(0x60, segment_descriptor(0x20000, 0xFFFF, access::code, 0));
    const uint8_t jump[] = {0xEA, 0x00, 0x01, 0x00, 0x00, 0x60, 0x00};
    cpu->write_linear(0x10000, jump, sizeof jump);
    const uint8_t target[] = {0xB8, 0x34, 0x12, 0xEB, 0xFE}; // MOV AX, 1234h; JMP $
    cpu->write_linear(0x20100, target, sizeof target);
    cpu->eip = 0x10000;
    cpu->regs[0] = 0xAAAAAAAA;
    EXPECT_EQ(i386::i386_execute(cpu.get(), 2), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->code_mask, 0xFFFFu);
    EXPECT_EQ(cpu->regs[0], 0xAAAA1234u);
    EXPECT_EQ(cpu->eip, 0x103u);
    // And back with a 66h far JMP to 32-bit code.
    const uint8_t back[] = {0x66, 0xEA, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00};
    cpu->write_linear(0x20103, back, sizeof back);
    cpu->write_linear(0x10000, target, sizeof target);
    EXPECT_EQ(i386::i386_execute(cpu.get(), 2), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->code_mask, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->eip, 0x10000u + 5) << "MOV EAX, imm32 is five bytes";
    EXPECT_EQ(cpu->regs[0], 0xFEEB1234u);
}

INSTANTIATE_TEST_SUITE_P(Models, control_far_pm_test, ::testing::Values(model_t::paged, model_t::flat),
                         model_name);

} // namespace
} // namespace i386_test
