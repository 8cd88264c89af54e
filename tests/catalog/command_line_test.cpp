/*
 * Checks what apply_debug_options does to a CPU built on a recording interface. A default command
 * line leaves the hooks, the trap mask, the dispatch table and the profile counts as they were. An
 * opcode trap fills mask and value and changes the handler of that one word, which is checked
 * against a fresh CPU. Trace and history set bits of hook_type and set trace_remaining.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../i386/recording_interface.h"
#include "catalog/command_line.h"
#include "i386/i386.h"

namespace {

using i386_test::recording_interface_t;

struct DebugOptions : ::testing::Test {
    recording_interface_t machine;
    std::unique_ptr<i386::i386_t> cpu{new i386::i386_t(&machine, 1 << 20, nullptr)};
};

TEST_F(DebugOptions, DefaultsChangeNothing) {
    // The pointer is saved before applying, so a swapped dispatch table would show in the last
    // check.
    const auto* table = cpu->dispatch_table;
    command_line_t{}.apply_debug_options(*cpu);
    EXPECT_EQ(cpu->hook_type, 0u);
    EXPECT_EQ(cpu->trap_mask, 0u);
    EXPECT_EQ(cpu->dispatch_table, table);
    EXPECT_TRUE(cpu->profile_counts.empty());
}

TEST_F(DebugOptions, OpcodeTrapBecomesMaskAndValue) {
    command_line_t line;
    line.debug.opcode_trap = 0xC389;
    line.apply_debug_options(*cpu);
    EXPECT_EQ(cpu->trap_mask, 0xC389u);
    EXPECT_EQ(cpu->trap_value, 0xC389u);
    // The trapped word no longer reaches its ordinary handler; others still do.
    recording_interface_t other_machine;
    std::unique_ptr<i386::i386_t> plain{new i386::i386_t(&other_machine, 1 << 20, nullptr)};
    EXPECT_NE(cpu->dispatch_tables[3][0xC389].handler, plain->dispatch_tables[3][0xC389].handler);
    EXPECT_EQ(cpu->dispatch_tables[3][0xC38A].handler, plain->dispatch_tables[3][0xC38A].handler);
}

TEST_F(DebugOptions, TraceAndHistorySetTheirHooks) {
    command_line_t line;
    line.debug.history_size = 16;
    line.debug.trace = true;
    line.apply_debug_options(*cpu);
    EXPECT_EQ(cpu->trace_remaining, -1);
    EXPECT_NE(cpu->hook_type & 8, 0u);
    EXPECT_NE(cpu->hook_type & 4, 0u);
}

} // namespace
