// The debugging hooks: hook tables 4 and 5 and their entries (EIP ring,
// profile, snapshot history, instruction trace, per-instruction callback),
// set_hook / enable_profile / enable_history, and the opcode trap; in both
// memory models. Every hook must leave execution exactly as it is without
// hooks: each instruction runs once and costs one unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i386/interp/hooks.h"
#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

// Real-mode code at 1000:0000: MOV BX, AX; MOV CX, [0100h]; ES: MOV AL, [BX];
// MOV SI, DX; MOV BH, AH; MOV [0102h], CX.
const std::vector<uint8_t> program = {0x89, 0xC3, 0x8B, 0x0E, 0x00, 0x01, 0x26, 0x8A, 0x07,
                                      0x89, 0xD6, 0x88, 0xE7, 0x89, 0x0E, 0x02, 0x01};
const uint32_t program_eips[] = {0, 2, 6, 9, 11, 13};
constexpr uint32_t program_end = 17;

class hooks_test : public interp_test {
protected:
    void SetUp() override {
        interp_test::SetUp();
        for (size_t i = 0; i < program.size(); ++i)
            cpu->ram[0x10000 + i] = program[i];
        cpu->regs[0] = 0x1234;
        cpu->regs[2] = 0x5678;
        poke16(0x20100, 0xBEEF);
        poke(0x21234, {0x5A});
    }

    struct outcome_t {
        uint32_t regs[8];
        uint32_t eip;
        uint64_t instructions;
        uint16_t stored;
        bool operator==(const outcome_t& o) const {
            return std::equal(std::begin(regs), std::end(regs), std::begin(o.regs)) && eip == o.eip &&
                   instructions == o.instructions && stored == o.stored;
        }
    };
    outcome_t outcome() {
        outcome_t o;
        std::copy(std::begin(cpu->regs), std::end(cpu->regs), o.regs);
        o.eip = cpu->eip;
        o.instructions = cpu->instruction_count;
        o.stored = peek16(0x20102);
        return o;
    }
    // n copies of MOV AX, AX (16-bit code: 2 bytes each) at CS:0.
    void fill_moves(unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            poke(0x10000 + 2 * i, {0x89, 0xC0});
    }
};

// The outcome of the program without hooks, for comparison.
TEST_F(hooks_test, HooksChangeNeitherResultsNorBudget) {
    const outcome_t before_state = outcome();
    ASSERT_EQ(run(6), 0u);
    const outcome_t plain = outcome();
    EXPECT_EQ(plain.eip, program_end);
    EXPECT_EQ(plain.instructions, 6u);
    EXPECT_EQ(plain.regs[3] & 0xFF00, 0x1200u); // MOV BH, AH ran once
    EXPECT_EQ(plain.stored, 0xBEEF);

    const struct {
        const char* name;
        uint32_t type;
    } types[] = {{"eip ring", 1}, {"profile", 2},     {"ring+profile", 3}, {"snapshots", 4},
                 {"trace", 8},    {"callback", 0x10}, {"everything", 0x1F}};
    cpu->enable_history(16, false);
    cpu->enable_profile(0x1000);
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        // Back to the start state.
        std::copy(std::begin(before_state.regs), std::end(before_state.regs), cpu->regs);
        cpu->eip = 0;
        cpu->instruction_count = 0;
        poke16(0x20102, 0);
        cpu->trace_remaining = -1;
        cpu->set_hook(t.type);
        EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[5]);
        // Run in uneven pieces: every unit is one instruction, hooks or not.
        EXPECT_EQ(run(4), 0u);
        EXPECT_EQ(cpu->eip, program_eips[4]);
        EXPECT_EQ(cpu->instruction_count, 4u);
        EXPECT_EQ(run(2), 0u);
        EXPECT_TRUE(outcome() == plain);
        cpu->set_hook(0);
        EXPECT_EQ(cpu->dispatch_table, cpu->base_dispatch_table);
    }
}

TEST_F(hooks_test, EverySlotOfTheHookTablesHoldsTheEntry) {
    cpu->enable_history(8, false);
    cpu->enable_profile(0x1000);
    for (uint32_t type : {1u, 2u, 3u, 4u, 8u, 0x10u}) {
        cpu->hook_type = 0;
        // enable_profile and enable_history have set bits; choose exactly.
        cpu->set_hook(type);
        const interp::hook_entries_t entries = interp::hook_entries_for(cpu.get(), type);
        ASSERT_NE(entries.code32, nullptr);
        ASSERT_NE(entries.code16, nullptr);
        size_t wrong = 0;
        for (uint32_t w = 0; w < dispatch_table_size; ++w) {
            wrong += cpu->dispatch_tables[4][w].handler != entries.code32;
            wrong += cpu->dispatch_tables[5][w].handler != entries.code16;
        }
        EXPECT_EQ(wrong, 0u) << "type " << type;
    }
    // The dedicated entries are distinct from the breakpoint entry.
    EXPECT_NE(interp::hook_entries_for(cpu.get(), 1).code16, interp::hook_entries_for(cpu.get(), 4).code16);
    EXPECT_NE(interp::hook_entries_for(cpu.get(), 2).code16, interp::hook_entries_for(cpu.get(), 4).code16);
    EXPECT_NE(interp::hook_entries_for(cpu.get(), 1).code32, interp::hook_entries_for(cpu.get(), 1).code16);
}

TEST_F(hooks_test, HookTablesFollowTheCodeSize) {
    cpu->set_hook(0x10);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[5]);
    enter_protected_mode32();
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[4]);
    EXPECT_EQ(cpu->base_dispatch_table, cpu->dispatch_tables[0]);
    cpu->set_hook(0);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[0]);
}

TEST_F(hooks_test, EipRingRecordsEachInstructionOnceAndWraps) {
    cpu->enable_history(8, false);
    EXPECT_EQ(cpu->hook_type, 1u);
    ASSERT_EQ(run(6), 0u);
    EXPECT_EQ(cpu->history_next, 6u);
    // The prefixed instruction is recorded once, at its prefix.
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(cpu->history_eips[i], program_eips[i]) << i;

    // A ring of 8: the ninth instruction overwrites the first record.
    fill_moves(12);
    cpu->eip = 0;
    cpu->history_next = 0;
    std::fill(cpu->history_eips.begin(), cpu->history_eips.end(), 0xFFFFFFFFu);
    ASSERT_EQ(run(9), 0u);
    EXPECT_EQ(cpu->history_next, 9u);
    EXPECT_EQ(cpu->history_eips[0], 16u);
    for (unsigned i = 1; i < 8; ++i)
        EXPECT_EQ(cpu->history_eips[i], 2 * i);
    // A 16-bit record is the IP, used as a linear address.
    uint32_t a = 16;
    EXPECT_EQ(cpu->format_history_entry(0), cpu->disassemble_at(a, 16) + "\n");
    EXPECT_EQ(cpu->format_history_entry(8), "");
}

TEST_F(hooks_test, EipRingMarks32BitCode) {
    enter_protected_mode32();
    cpu->eip = 0x10000;
    cpu->enable_history(4, false);
    ASSERT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->history_eips[0], 0x80010000u);
    EXPECT_EQ(cpu->history_eips[1], 0x80010002u);
}

TEST_F(hooks_test, EnableHistorySizes) {
    const struct {
        uint32_t size;
        bool full;
        size_t eips, snapshots;
        uint32_t bits;
    } cases[] = {
        {5, false, 8, 0, 1}, {8, false, 8, 0, 1}, {1, false, 1, 0, 1},
        {5, true, 0, 8, 4},  {3, true, 0, 4, 4},  {0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        cpu->set_hook(0x12); // profile and callback bits stay
        cpu->enable_history(c.size, c.full);
        EXPECT_EQ(cpu->history_eips.size(), c.eips) << c.size;
        EXPECT_EQ(cpu->history_snapshots.size(), c.snapshots) << c.size;
        EXPECT_EQ(cpu->hook_type, 0x12u | c.bits) << c.size;
    }
    // Size 0 clears bits 1 and 4 alone.
    cpu->set_hook(0);
    cpu->enable_history(4, false);
    cpu->enable_history(0, true);
    EXPECT_EQ(cpu->hook_type, 0u);
    EXPECT_EQ(cpu->dispatch_table, cpu->base_dispatch_table);
    // Snapshot records start as reset register files.
    cpu->enable_history(2, true);
    EXPECT_EQ(cpu->history_snapshots[1].eip, 0xFFF0u);
}

TEST_F(hooks_test, ProfileCountsExecutionsAndCodeSize) {
    cpu->enable_profile(0x100);
    EXPECT_EQ(cpu->hook_type, 2u);
    EXPECT_EQ(cpu->profile_counts.size(), 0x100u);
    for (int pass = 0; pass < 3; ++pass) {
        cpu->eip = 0;
        ASSERT_EQ(run(6), 0u);
    }
    for (uint32_t eip : program_eips)
        EXPECT_EQ(cpu->profile_counts[eip], 6u) << eip; // 3 executions, 16-bit code
    EXPECT_EQ(cpu->profile_counts[1], 0u);

    // 32-bit code sets bit 0; an EIP beyond the profile is not counted.
    enter_protected_mode32();
    cpu->eip = 2;
    poke(0x2, {0x89, 0xC0});
    poke(0x4, {0x89, 0xC0});
    ASSERT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->profile_counts[2], 9u);
    // A second enable changes nothing.
    cpu->enable_profile(0x200);
    EXPECT_EQ(cpu->profile_counts.size(), 0x100u);
}

TEST_F(hooks_test, ProfileAndRingTogetherUseTheBreakpointEntry) {
    cpu->enable_profile(0x100);
    cpu->enable_history(8, false);
    EXPECT_EQ(cpu->hook_type, 3u);
    ASSERT_EQ(run(6), 0u);
    EXPECT_EQ(cpu->history_next, 6u);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(cpu->history_eips[i], program_eips[i]);
        EXPECT_EQ(cpu->profile_counts[program_eips[i]], 2u);
    }
}

TEST_F(hooks_test, SnapshotHistoryRecordsTheRegistersBeforeEachInstruction) {
    cpu->enable_history(4, true);
    EXPECT_EQ(cpu->hook_type, 4u);
    ASSERT_EQ(run(3), 0u);
    EXPECT_EQ(cpu->history_next, 3u);
    EXPECT_EQ(cpu->history_snapshots[0].eip, 0u);
    EXPECT_EQ(cpu->history_snapshots[0].regs[3], 0u); // BX before MOV BX, AX
    EXPECT_EQ(cpu->history_snapshots[1].eip, 2u);
    EXPECT_EQ(cpu->history_snapshots[1].regs[3], 0x1234u);
    EXPECT_EQ(cpu->history_snapshots[2].eip, 6u);
    EXPECT_EQ(cpu->history_snapshots[2].regs[1], 0xBEEFu);
    // The newest entry is the register line of the last instruction's state.
    EXPECT_EQ(cpu->format_history_entry(0),
              cpu->format_registers(cpu->history_snapshots[2], cpu->history_snapshots[2].eip));
    EXPECT_NE(cpu->format_history_entry(0).find("ECX=0000BEEF"), std::string::npos);
}

TEST_F(hooks_test, InstructionTraceCountsDownAndSwitchesItselfOff) {
    std::vector<std::string> lines;
    log_type_t* log = cpu->log_cpu;
    log->level = 2;
    log->output = [&](const char* text) { lines.emplace_back(text); };
    cpu->trace_remaining = 2;
    cpu->set_hook(8);
    ASSERT_EQ(run(5), 0u);
    EXPECT_EQ(cpu->eip, program_eips[5]);
    EXPECT_EQ(cpu->instruction_count, 5u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 13), "EAX=00001234 ");
    EXPECT_NE(lines[1].find("1000:00010002: 8b0e0001"), std::string::npos) << lines[1];
    EXPECT_EQ(cpu->trace_remaining, 0);
    EXPECT_EQ(cpu->hook_type, 0u);
    EXPECT_EQ(cpu->dispatch_table, cpu->base_dispatch_table);

    // Below the trace level nothing is written, and -1 never runs out.
    lines.clear();
    log->level = 1;
    cpu->eip = 0;
    cpu->trace_remaining = -1;
    cpu->set_hook(8);
    ASSERT_EQ(run(6), 0u);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(cpu->trace_remaining, -1);
    EXPECT_EQ(cpu->hook_type, 8u);
}

struct callback_log_t {
    std::vector<std::pair<uint32_t, uint64_t>> calls;
    uint32_t skip_at = ~0u; // EIP whose instruction the callback skips
    uint32_t skip_to = 0;
};
callback_log_t callback_log;

uint32_t record_instruction(i386_t* cpu, uint32_t eip, uint64_t number) {
    callback_log.calls.emplace_back(eip, number);
    if (eip == callback_log.skip_at) {
        cpu->eip = callback_log.skip_to;
        return 1;
    }
    return 0;
}

TEST_F(hooks_test, PerInstructionCallbackSeesEipAndNumber) {
    callback_log = {};
    cpu->instruction_callback = &record_instruction;
    cpu->instruction_count = 100;
    cpu->set_hook(0x10);
    ASSERT_EQ(run(3), 0u);
    ASSERT_EQ(run(3), 0u);
    ASSERT_EQ(callback_log.calls.size(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(callback_log.calls[i].first, program_eips[i]);
        EXPECT_EQ(callback_log.calls[i].second, 100u + i);
    }
    EXPECT_EQ(cpu->instruction_count, 106u);
}

TEST_F(hooks_test, CallbackThatMovesEipSkipsTheInstructionAndReturnsItsUnit) {
    callback_log = {};
    callback_log.skip_at = 2; // MOV CX, [0100h] is skipped
    callback_log.skip_to = 6;
    cpu->instruction_callback = &record_instruction;
    cpu->set_hook(0x10);
    ASSERT_EQ(run(3), 0u);
    // Three instructions ran: at 0, 6 and 9; the skipped one cost nothing.
    EXPECT_EQ(cpu->eip, 11u);
    EXPECT_EQ(cpu->instruction_count, 3u);
    EXPECT_EQ(cpu->regs[1], 0u);
    ASSERT_EQ(callback_log.calls.size(), 4u);
    EXPECT_EQ(callback_log.calls[1].first, 2u);
    EXPECT_EQ(callback_log.calls[2].first, 6u);
}

TEST_F(hooks_test, TypeOneWithoutARingRecordsNothing) {
    // The EIP ring was never sized: the hook must not write anywhere.
    cpu->set_hook(1);
    ASSERT_EQ(run(6), 0u);
    EXPECT_EQ(cpu->eip, program_end);
    EXPECT_EQ(cpu->history_next, 0u);
    cpu->set_hook(2); // no profile either
    cpu->eip = 0;
    ASSERT_EQ(run(6), 0u);
    EXPECT_EQ(cpu->eip, program_end);
}

uint32_t trap_skip(i386_t* cpu, uint32_t eip, uint32_t word) {
    callback_log.calls.emplace_back(eip, word);
    if (word == 0xD689) { // MOV SI, DX: replaced by a move of EIP past it
        cpu->eip = eip + 2;
        return 1;
    }
    return 0;
}

TEST_F(hooks_test, OpcodeTrapCountsAndCallsTheCallback) {
    // Trap every word whose first byte is 89h.
    cpu->trap_mask = 0x00FF;
    cpu->trap_value = 0x0089;
    cpu->build_dispatch_tables();
    ASSERT_EQ(run(6), 0u);
    EXPECT_EQ(cpu->trap_count, 3u);
    EXPECT_EQ(cpu->eip, program_end);
    EXPECT_EQ(cpu->regs[6], 0x5678u); // MOV SI, DX ran

    callback_log = {};
    cpu->trap_callback = &trap_skip;
    cpu->trap_count = 0;
    cpu->regs[6] = 0;
    cpu->eip = 0;
    cpu->instruction_count = 0;
    ASSERT_EQ(run(6), 0u);
    EXPECT_EQ(cpu->eip, program_end);
    EXPECT_EQ(cpu->regs[6], 0u); // replaced
    EXPECT_EQ(cpu->trap_count, 3u);
    EXPECT_EQ(cpu->instruction_count, 6u);
    ASSERT_EQ(callback_log.calls.size(), 3u);
    EXPECT_EQ(callback_log.calls[1], std::make_pair(9u, uint64_t(0xD689)));

    // Disarmed: no trap.
    cpu->trap_mask = 0;
    cpu->build_dispatch_tables();
    cpu->eip = 0;
    ASSERT_EQ(run(6), 0u);
    EXPECT_EQ(cpu->trap_count, 3u);
}

TEST_F(hooks_test, TrapAndHooksTogether) {
    cpu->trap_mask = 0xFFFF;
    cpu->trap_value = 0xC389; // MOV BX, AX
    cpu->build_dispatch_tables();
    cpu->enable_history(8, false);
    ASSERT_EQ(run(6), 0u);
    EXPECT_EQ(cpu->trap_count, 1u);
    EXPECT_EQ(cpu->history_next, 6u);
    EXPECT_EQ(cpu->regs[3] & 0xFF, 0x34u);
}

// --- Flat model ------------------------------------------------------------------------------

class flat_hooks_test : public ::testing::Test {
protected:
    static constexpr uint32_t code = 0x401000;
    recording_interface_t machine;
    cpu_ptr_t cpu;

    void SetUp() override {
        machine.memory_factory = &make_flat_window;
        cpu.reset(i386_t::create(&machine, 0, true));
        ASSERT_TRUE(cpu);
        if (!cpu->flat) BRANOX_NO_FLAT_WINDOW();
        ASSERT_TRUE(cpu->allocate_linear_memory(code, 0x1000));
        // MOV EBX, EAX; MOV ECX, EBX; MOV EDX, ECX; MOV ESI, EDX
        const uint8_t bytes[] = {0x89, 0xC3, 0x89, 0xD9, 0x89, 0xCA, 0x89, 0xD6};
        cpu->write_linear(code, bytes, sizeof bytes);
        cpu->eip = code;
        cpu->regs[0] = 0xA5A5A5A5;
    }
    uint32_t run(int32_t budget) { return i386_execute(cpu.get(), budget); }
};

TEST_F(flat_hooks_test, RingProfileAndCallbackSeeFlatEips) {
    cpu->enable_history(4, false);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[4]);
    ASSERT_EQ(run(3), 0u);
    EXPECT_EQ(cpu->eip, code + 6);
    EXPECT_EQ(cpu->instruction_count, 3u);
    EXPECT_EQ(cpu->history_eips[0], (code + 0) | 0x80000000u);
    EXPECT_EQ(cpu->history_eips[2], (code + 4) | 0x80000000u);
    EXPECT_EQ(cpu->regs[2], 0xA5A5A5A5u);

    cpu->enable_history(0, false);
    cpu->enable_profile(code + 0x10);
    cpu->eip = code;
    ASSERT_EQ(run(4), 0u);
    EXPECT_EQ(cpu->profile_counts[code + 6], 3u);
    EXPECT_EQ(cpu->regs[6], 0xA5A5A5A5u);

    callback_log = {};
    callback_log.skip_at = code + 2;
    callback_log.skip_to = code + 6;
    cpu->regs[6] = 0;
    cpu->regs[1] = 0;
    cpu->instruction_callback = &record_instruction;
    cpu->set_hook(0x12);
    cpu->eip = code;
    ASSERT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->eip, code + 8);
    EXPECT_EQ(cpu->regs[1], 0u);
    EXPECT_EQ(cpu->regs[6], 0xA5A5A5A5u);
    ASSERT_EQ(callback_log.calls.size(), 3u);
    EXPECT_EQ(callback_log.calls[0].first, code);
    EXPECT_EQ(cpu->profile_counts[code + 6], 5u);
}

TEST_F(flat_hooks_test, FlatOpcodeTrap) {
    cpu->trap_mask = 0xFFFF;
    cpu->trap_value = 0xD989; // MOV ECX, EBX
    cpu->build_dispatch_tables();
    ASSERT_EQ(run(4), 0u);
    EXPECT_EQ(cpu->trap_count, 1u);
    EXPECT_EQ(cpu->regs[6], 0xA5A5A5A5u);
}

} // namespace
} // namespace i386_test
