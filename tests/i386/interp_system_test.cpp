// The dispatch tables, the instructions that reach the machine (custom
// opcode, HLT, idle trap), host failures inside services, the run wrapper,
// and MOV between registers and memory.
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"
#include "qel/exception.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using namespace i386::interp;

// --- Dispatch tables -------------------------------------------------------------------

// A word no family registers reports itself, distinct from #UD (the invalid
// words are checked against the opcode map in opcode_map_test.cpp); every
// family is built, so no word of a set is left to report itself.
TEST(handler_tables, UnbuiltWordsAreDistinctFromInvalidOnes) {
    table_builder_t builder("test");
    builder.add_invalid(0xD6);
    builder.fill_unimplemented();
    EXPECT_EQ(builder.at(0xD4 | (0x0A << 8)), &unimplemented_opcode);
    EXPECT_EQ(builder.at(0xD6), &raise_invalid_opcode);
    for (unsigned set = 0; set < handler_set_count; ++set) {
        const handler_fn* table = handler_set_table(set);
        ASSERT_NE(table, nullptr);
        for (uint32_t w = 0; w < 65536; ++w)
            if (table[w] == &unimplemented_opcode)
                ADD_FAILURE() << "set " << set << " word " << w << " is not built";
        EXPECT_EQ(table[0xD6], &raise_invalid_opcode);
        for (uint32_t modrm = 0; modrm < 256; ++modrm)
            for (uint32_t opcode : {0x88u, 0x89u, 0x8Au, 0x8Bu}) {
                const handler_fn h = table[opcode | (modrm << 8)];
                EXPECT_TRUE(h != &unimplemented_opcode && h != &raise_invalid_opcode);
                if (set < 4) EXPECT_TRUE(is_implemented(set, opcode | (modrm << 8)));
            }
    }
}

TEST(handler_tables, DoubleRegistrationStopsLoudly) {
    EXPECT_DEATH(
        {
            table_builder_t builder("test");
            builder.add(0x1234, &raise_invalid_opcode);
            builder.add(0x1234, &unimplemented_opcode);
        },
        "opcode word 1234h registered twice");
}

class dispatch_table_test : public interp_test {};

TEST_F(dispatch_table_test, OperandAndAddressPrefixesSwitchSets) {
    // In 16-bit code: 66h selects 32-bit operands, 67h 32-bit addresses.
    cpu->regs[3] = 0x89ABCDEF;
    cpu->regs[0] = 0;
    code({0x66, 0x8B, 0xC3,               // MOV EAX, EBX
          0x66, 0x66, 0x8B, 0xCB,         // MOV CX, BX (66h twice switches back)
          0x67, 0x66, 0x8B, 0x14, 0x24}); // MOV EDX, SS:[ESP] (32-bit SIB addressing)
    cpu->regs[1] = 0xFFFF0000;
    cpu->regs[4] = 0x100;
    poke32(0x30000 + 0x100, 0x13572468);
    EXPECT_EQ(run(3), 0u);
    EXPECT_EQ(cpu->regs[0], 0x89ABCDEFu);
    EXPECT_EQ(cpu->regs[1], 0xFFFFCDEFu);
    EXPECT_EQ(cpu->regs[2], 0x13572468u);
    EXPECT_EQ(cpu->eip, 12u);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[3]);
}

TEST_F(dispatch_table_test, OpcodeTrapCountsAndRunsTheInstruction) {
    cpu->trap_mask = 0xFFFF;
    cpu->trap_value = 0xC389; // MOV BX, AX
    cpu->build_dispatch_tables();
    cpu->regs[0] = 0x4242;
    code({0x89, 0xC3, 0x89, 0xC1});
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->trap_count, 1u);
    EXPECT_EQ(cpu->regs[3] & 0xFFFF, 0x4242u);
    EXPECT_EQ(cpu->regs[1] & 0xFFFF, 0x4242u);
}

// --- Machine interface -------------------------------------------------------------------

class machine_entry_test : public interp_test {};

TEST_F(machine_entry_test, CustomOpcodeReachesServiceWithEipPastIt) {
    uint32_t eip_seen = 0;
    uint64_t count_seen = 0;
    machine.on_custom_opcode = [&](uint16_t) {
        eip_seen = cpu->eip;
        count_seen = cpu->instruction_count;
    };
    // AAM 10 after the code stands in for a word no family builds.
    cpu->dispatch_tables[3][0xD4 | (0x0A << 8)] = as_entry(&unimplemented_opcode);
    code({0x89, 0xC0, 0x0F, 0x0B, 0x21, 0x00, 0x89, 0xC0, 0xD4, 0x0A});
    EXPECT_EQ(run(10), 0u);
    ASSERT_EQ(machine.custom_opcodes.size(), 1u);
    EXPECT_EQ(machine.custom_opcodes[0], 0x21);
    EXPECT_EQ(eip_seen, 6u);
    EXPECT_EQ(count_seen, 2u);
    // This machine does not stop the run: execution went on up to the word
    // after the code that is not built.
    EXPECT_EQ(cpu->eip, 8u);
}

TEST_F(machine_entry_test, CustomOpcodeCodeStraddlingPagesAndStop) {
    machine.on_custom_opcode = [&](uint16_t) { cpu->keep_running = 0; };
    cpu->eip = 0xFFD;
    code({0x0F, 0x0B, 0x34, 0x12});
    EXPECT_EQ(run(10), 0u);
    ASSERT_EQ(machine.custom_opcodes.size(), 1u);
    EXPECT_EQ(machine.custom_opcodes[0], 0x1234);
    EXPECT_EQ(cpu->eip, 0x1001u);
    EXPECT_EQ(cpu->instruction_count, 1u);
}

TEST_F(machine_entry_test, ServiceMovingEipBackRunsTheOpcodeAgain) {
    machine.on_custom_opcode = [&](uint16_t) {
        cpu->eip -= 4;
        cpu->keep_running = 0;
    };
    code({0x0F, 0x0B, 0x02, 0x00});
    EXPECT_EQ(run(10), 0u);
    EXPECT_EQ(run(10), 0u);
    EXPECT_EQ(machine.custom_opcodes.size(), 2u);
    EXPECT_EQ(cpu->eip, 0u);
}

// The guest's fault handler returns to the custom opcode, so the service runs
// again once the fault is mended (a page brought in, for example).
TEST_F(machine_entry_test, GuestFaultInServiceIsPendingWithEipOnTheOpcode) {
    machine.on_custom_opcode = [&](uint16_t) { throw i386_exception_t(14, 6); };
    code({0x90, 0x0F, 0x0B, 0x21, 0x00});
    EXPECT_EQ(run(10), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->pending_error_code, 6u);
    EXPECT_EQ(cpu->eip, 1u);
}

TEST_F(machine_entry_test, HostFailureInServiceEndsTheRunAndNeverReachesTheGuest) {
    machine.on_custom_opcode = [&](uint16_t) { throw std::runtime_error("disk on fire"); };
    code({0x0F, 0x0B, 0x21, 0x00});
    EXPECT_EQ(run(10), 2u);
    EXPECT_EQ(cpu->pending_error, "disk on fire");

    // Through the wrapper: the message is thrown, nothing is delivered.
    cpu->pending_error.clear();
    cpu->pending_vector = 0;
    cpu->eip = 0;
    const uint32_t sp = cpu->regs[4];
    try {
        execute_paged(cpu.get(), 10);
        FAIL() << "no exception";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "disk on fire");
    }
    EXPECT_EQ(cpu->regs[4], sp); // no interrupt frame was pushed
    EXPECT_EQ(cpu->pending_vector, 0u);
}

TEST_F(machine_entry_test, HaltStaysOnTheHltUntilStopped) {
    code({0xF4});
    EXPECT_EQ(run(5), 0u);
    EXPECT_EQ(machine.halts, 5);
    EXPECT_EQ(cpu->eip, 0u);
    EXPECT_EQ(cpu->instruction_count, 5u);
}

TEST_F(machine_entry_test, IdleTrapRunsTheReplacedBytes) {
    // F1 F1 patched over MOV AX, BX (8B C3).
    machine.idle_reply = 0xC38B;
    cpu->regs[3] = 0x2468;
    code({0xF1, 0xF1, 0x89, 0xC0});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x2468u);
    EXPECT_EQ(cpu->eip, 2u);
    ASSERT_EQ(machine.idle_words.size(), 1u);
    EXPECT_EQ(machine.idle_words[0], 0xF1F1);
}

TEST_F(machine_entry_test, StrayF1RaisesInt1AfterTheByte) {
    code({0x89, 0xC0, 0xF1, 0x89, 0xC0});
    EXPECT_EQ(run(10), 1u);
    EXPECT_EQ(cpu->pending_vector, 1u);
    EXPECT_EQ(cpu->eip, 3u);
}

TEST_F(machine_entry_test, WrapperDeliversRealModeExceptionThroughTheVectorTable) {
    poke32(6 * 4, 0x50000010); // #UD handler at 5000:0010
    poke(0x50010, {0xF4});
    machine.on_custom_opcode = nullptr;
    code({0xD6});
    cpu->regs[4] = 0x100;
    execute_paged(cpu.get(), 2);
    EXPECT_EQ(cpu->segs[seg_cs].selector, 0x5000);
    EXPECT_EQ(cpu->eip, 0x10u);
    EXPECT_EQ(cpu->regs[4], 0xFAu);
    EXPECT_EQ(peek16(0x30000 + 0xFA), 0u);      // IP of the faulting instruction
    EXPECT_EQ(peek16(0x30000 + 0xFC), 0x1000u); // CS
}

// --- MOV --------------------------------------------------------------------------------

class mov_test : public interp_test {};

TEST_F(mov_test, RegisterForms) {
    cpu->regs[0] = 0x11223344;
    cpu->regs[4] = 0xAAAA0000;
    code({0x88, 0xC4,   // MOV AH, AL
          0x8A, 0xC4,   // MOV AL, AH
          0x8B, 0xE0,   // MOV SP, AX: high half of ESP kept
          0x89, 0xC0}); // MOV AX, AX
    EXPECT_EQ(run(4), 0u);
    EXPECT_EQ(cpu->regs[0], 0x11224444u);
    EXPECT_EQ(cpu->regs[4], 0xAAAA4444u);
    EXPECT_EQ(cpu->eip, 8u);
}

TEST_F(mov_test, WordStoreAtPageEndIsSplitAcrossPages) {
    cpu->regs[0] = 0xBBAA;
    poke(0x20FFF, {0, 0});
    code({0x89, 0x06, 0xFF, 0x0F}); // MOV [0FFFh], AX: DS base 20000h
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->ram[0x20FFF], 0xAA);
    EXPECT_EQ(cpu->ram[0x21000], 0xBB);
}

TEST_F(mov_test, DevicePageGetsWholeAccessWithPhysicalAddress) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x60000, 0x1000, device.record);
    set_real_segment(seg_ds, 0x6000);
    // A filled entry: the interpreter order sends the whole access to the
    // device (an unfilled one goes through the refill, which splits it).
    ASSERT_TRUE(cpu->fill_tlb(0x60000));
    cpu->regs[0] = 0x1234;
    code({0x89, 0x06, 0xFF, 0x0F,   // MOV [0FFFh], AX: one write16 at the page end
          0x8B, 0x1E, 0x10, 0x00,   // MOV BX, [10h]
          0x88, 0x06, 0x20, 0x00}); // MOV [20h], AL
    EXPECT_EQ(run(3), 0u);
    ASSERT_EQ(device.accesses.size(), 3u);
    EXPECT_EQ(device.accesses[0], (recording_device_t::access_t{'w', 16, 0x60FFF, 0x1234}));
    EXPECT_EQ(device.accesses[1].kind, 'r');
    EXPECT_EQ(device.accesses[1].address, 0x60010u);
    EXPECT_EQ(cpu->regs[3] & 0xFFFF, recording_device_t::pattern(0x60010, 2));
    EXPECT_EQ(device.accesses[2], (recording_device_t::access_t{'w', 8, 0x60020, 0x34}));
}

TEST_F(mov_test, LoadFromAbsentPageFaultsAndLeavesRegister) {
    map_page(0x10000, 0x10000); // code
    map_page(0x30000, 0x30000); // stack
    map_page(0x20000, 0x20000, false);
    enable_paging();
    cpu->regs[3] = 0x5555;
    code({0x8B, 0x1E, 0x00, 0x00}); // MOV BX, [0]
    EXPECT_EQ(run(1), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    EXPECT_EQ(cpu->cr[2], 0x20000u);
    EXPECT_EQ(cpu->regs[3], 0x5555u);
    EXPECT_EQ(cpu->eip, 0u);
}

} // namespace
} // namespace i386_test
