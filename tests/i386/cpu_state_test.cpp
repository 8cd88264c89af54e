// The CPU object after construction, the register file, EFLAGS in its four
// places, the constant tables and the choice of dispatch table by mode.
#include <gtest/gtest.h>

#include "i386/opcode_map.h"
#include "tests/i386/cpu_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

class CpuState : public paged_cpu_test {};

TEST_F(CpuState, PowerOnValues) {
    EXPECT_EQ(cpu->eip, 0xFFF0u);
    EXPECT_EQ(cpu->segs[seg_cs].base, 0xF0000u);
    EXPECT_EQ(cpu->segs[seg_cs].base + cpu->eip, 0xFFFF0u);
    EXPECT_EQ(cpu->cr[0], 4u);
    EXPECT_EQ(cpu->idtr_limit, 0x3FF);
    EXPECT_EQ(cpu->fpu_control, 0x27F);
    EXPECT_EQ(cpu->flags_df, 1);
    EXPECT_EQ(cpu->assemble_eflags(), 2u);
    EXPECT_EQ(cpu->zero_reg, 0u);
    EXPECT_EQ(cpu->flat, 0);
    EXPECT_EQ(cpu->code_mask, 0xFFFFu);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFu);
    EXPECT_EQ(cpu->cpl, 0);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_TRUE(cpu->pending_error.empty());
    // LDTR stays unusable; TR gets the TSS template.
    EXPECT_EQ(cpu->segs[seg_ldtr].read_low, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->segs[seg_ldtr].read_high, 0u);
    EXPECT_EQ(cpu->segs[seg_tr].descriptor_high, 0x8300u);
    EXPECT_EQ(cpu->segs[seg_tr].write_low, 0xFFFFFFFFu);
    for (uint32_t s : {seg_es, seg_ss, seg_ds, seg_fs, seg_gs}) {
        EXPECT_EQ(cpu->segs[s].descriptor_high, 0x9300u) << s;
        EXPECT_EQ(cpu->segs[s].read_high, 0xFFFFu) << s;
        EXPECT_EQ(cpu->segs[s].write_high, 0xFFFFu) << s;
    }
    // The log channels come from the machine.
    EXPECT_EQ(machine.log_names, (std::vector<std::string>{"cpu", "cpupage"}));
    EXPECT_STREQ(cpu->log_cpu->name, "cpu");
    EXPECT_STREQ(cpu->log_cpupage->name, "cpupage");
    // Real mode selects table 3 (16-bit operands and addresses).
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[3]);
    EXPECT_EQ(cpu->base_dispatch_table, cpu->dispatch_tables[3]);
}

TEST_F(CpuState, EflagsSplitAndAssemble) {
    cpu->split_eflags(0x00000ED7);
    EXPECT_EQ(cpu->flags_lahf, 0xD7);
    EXPECT_EQ(cpu->flags_of, 1);
    EXPECT_EQ(cpu->flags_df, -1);
    EXPECT_EQ(cpu->eflags, 0x00000202u);
    EXPECT_EQ(cpu->assemble_eflags(), 0x00000ED7u);

    // Bits outside 3F7300h never reach `eflags`; bit 1 is always set.
    cpu->split_eflags(0xFFFFFFFF);
    EXPECT_EQ(cpu->eflags, 0x3F7302u);
    EXPECT_EQ(cpu->assemble_eflags(), 0x3F7FFFu);
    cpu->split_eflags(0);
    EXPECT_EQ(cpu->eflags, 2u);
    EXPECT_EQ(cpu->flags_df, 1);
}

TEST_F(CpuState, CopyRegistersLeavesRunStateAlone) {
    cpu_ptr_t other(new i386_t(&machine, 0x10000, nullptr));
    other->regs[0] = 0x12345678;
    other->regs[7] = 0xCAFEBABE;
    other->eip = 0x1234;
    other->split_eflags(0x246);
    other->fpu_regs[3] = 2.5;
    other->fpu_valid = 0x08;
    other->fpu_top = 5;
    other->segs[seg_ds].selector = 0x2B;
    other->gdtr_base = 0x8000;
    other->cr[3] = 0x5000;
    other->dr[7] = 0x400;
    other->instruction_count = 999;
    other->hook_type = 8;

    cpu->instruction_count = 77;
    cpu->hook_type = 0;
    const auto* table = cpu->dispatch_table;
    cpu->copy_registers(*other);

    EXPECT_EQ(cpu->regs[0], 0x12345678u);
    EXPECT_EQ(cpu->regs[7], 0xCAFEBABEu);
    EXPECT_EQ(cpu->eip, 0x1234u);
    EXPECT_EQ(cpu->assemble_eflags(), 0x246u);
    EXPECT_EQ(cpu->fpu_regs[3], 2.5);
    EXPECT_EQ(cpu->fpu_valid, 0x08);
    EXPECT_EQ(cpu->fpu_top, 5);
    EXPECT_EQ(cpu->segs[seg_ds].selector, 0x2B);
    EXPECT_EQ(cpu->gdtr_base, 0x8000u);
    EXPECT_EQ(cpu->cr[3], 0x5000u);
    EXPECT_EQ(cpu->dr[7], 0x400u);
    EXPECT_EQ(cpu->zero_reg, 0u);
    EXPECT_EQ(cpu->instruction_count, 77u);
    EXPECT_EQ(cpu->hook_type, 0u);
    EXPECT_EQ(cpu->dispatch_table, table);
    EXPECT_EQ(cpu->ram_size, default_ram);

    // Snapshot records share the layout.
    register_file_t snapshot;
    snapshot.reset_registers();
    snapshot.regs[1] = 42;
    cpu->copy_registers(snapshot);
    EXPECT_EQ(cpu->regs[1], 42u);
    EXPECT_EQ(cpu->eip, 0xFFF0u);
}

TEST_F(CpuState, InvalidateSegment) {
    struct case_t {
        const char* what;
        uint16_t selector;
        uint32_t descriptor_high;
        uint8_t new_cpl;
        bool kept;
    };
    const case_t cases[] = {
        {"conforming code, DPL 0, CPL 3", 0x0B, 0x00009E00, 3, true},
        {"data DPL 3, CPL 3", 0x2B, 0x0000F200, 3, true},
        {"data DPL 0, CPL 3", 0x10, 0x00009200, 3, false},
        {"null selector", 0x03, 0x0000F200, 3, false},
        {"non-conforming code DPL 0, CPL 3", 0x08, 0x00009A00, 3, false},
        {"data DPL 2, CPL 2", 0x12, 0x0000D200, 2, true},
    };
    for (const auto& c : cases) {
        cpu->segs[seg_fs] = segment_real_mode_data;
        cpu->segs[seg_fs].selector = c.selector;
        cpu->segs[seg_fs].descriptor_high = c.descriptor_high;
        cpu->cpl = c.new_cpl;
        cpu->invalidate_segment(seg_fs);
        if (c.kept) {
            EXPECT_EQ(cpu->segs[seg_fs].selector, c.selector) << c.what;
        } else {
            EXPECT_EQ(cpu->segs[seg_fs].descriptor_high, 0x9D00u) << c.what;
            EXPECT_EQ(cpu->segs[seg_fs].selector, 0) << c.what;
            EXPECT_EQ(cpu->segs[seg_fs].read_low, 0xFFFFFFFFu) << c.what;
        }
    }
}

TEST_F(CpuState, FreshTablesHoldTheirInitialEntries) {
    const uint64_t ram_base = uint64_t(uintptr_t(cpu->ram));
    for (uint32_t page = 0; page < guest_page_count; ++page) {
        ASSERT_EQ(cpu->tlb[page], page_entry_unfilled) << page;
        const uint64_t expected =
            page < default_ram / 4096 ? ram_base + uint64_t(page) * 4096 : page_entry_unmapped;
        ASSERT_EQ(cpu->page_map[page], expected) << page;
    }
    EXPECT_EQ(cpu->page_map[0xFFFFF], page_entry_unmapped);
    EXPECT_EQ(cpu->tlb[0xFFFFF], page_entry_unfilled);
    EXPECT_EQ(cpu->tlb_fill_count, 0u);
    // Guest RAM is zeroed and page-aligned.
    EXPECT_EQ(ram_base & 0xFFF, 0u);
    for (uint32_t i = 0; i < default_ram; i += 4093)
        ASSERT_EQ(cpu->ram[i], 0) << i;
    for (uint32_t port : {0u, 0x3C4u, 0xFFFFu})
        EXPECT_EQ(cpu->port_map[port], record_unmapped_port);
}

TEST_F(CpuState, AddressWrapAboveOneMegabyte) {
    struct case_t {
        uint32_t ram_size;
        uint32_t wrapped_pages; // pages from 100000h mapped onto RAM
    };
    const case_t cases[] = {{0xA0000, 16}, {0x200000, 0}, {0x8000, 8}, {0x100000, 16}, {0x100001, 0}};
    for (const auto& c : cases) {
        make_cpu(c.ram_size);
        const uint64_t ram_base = uint64_t(uintptr_t(cpu->ram));
        for (uint32_t i = 0; i < 16; ++i) {
            const uint64_t entry = cpu->page_map[0x100 + i];
            if (i < c.wrapped_pages)
                EXPECT_EQ(entry, ram_base + 4096ull * i) << std::hex << c.ram_size << " page " << i;
            else if (c.ram_size <= 0x100000)
                EXPECT_EQ(entry, page_entry_unmapped) << std::hex << c.ram_size << " page " << i;
        }
        if (c.wrapped_pages) {
            // Guest view: a byte written at 100000h + x appears at x.
            cpu->write_linear8(0x100005, 0x5A);
            EXPECT_EQ(cpu->read_linear8(0x5), 0x5A);
            // FFFFh:0010h is linear 100000h (no wrap at 1 MB), which is RAM 0.
            cpu->ram[0] = 0x77;
            EXPECT_EQ(cpu->read_far8(0x0010FFFF), 0x77);
        }
    }
}

// The CPU object's byte tables are those of the opcode map (the map itself
// is checked against the disassembler in opcode_map_test.cpp).
TEST_F(CpuState, OneByteAndShadowTablesFollowTheOpcodeMap) {
    for (unsigned op = 0; op < 256; ++op) {
        EXPECT_EQ(cpu->one_byte_opcodes[op], is_one_byte_opcode(uint8_t(op))) << std::hex << op;
        EXPECT_EQ(cpu->shadow_opcodes[op], sets_interrupt_shadow(uint8_t(op))) << std::hex << op;
    }
    for (unsigned op : {0x17u, 0x8Eu, 0xCFu, 0xFBu})
        EXPECT_TRUE(cpu->shadow_opcodes[op]) << std::hex << op;
}

TEST_F(CpuState, SibDescriptors) {
    struct case_t {
        int mod;
        uint8_t sib;
        uint32_t descriptor;
    };
    const case_t cases[] = {
        // [eax+ecx*x]: index ECX (4), base EAX (0), no displacement, DS.
        {0, 0x08, 0x60010004},
        // mod 0, base 5: no base (slot 8, bit 13), 32-bit displacement, DS.
        {0, 0x05, 0x60042000},
        // index 4 means no index (slot 8).
        {0, 0x24, 0x40011020},
        // [esp]: SS.
        {0, 0x04 | (6 << 3), 0x40011018},
        // mod 1, base EBP: 8-bit displacement, SS.
        {1, 0x05, 0x40021400},
        // mod 2, base EBX, index EDI: 32-bit displacement, DS.
        {2, 0x3B, 0x60040C1C},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cpu->sib_descriptors[c.mod][c.sib], c.descriptor)
            << "mod " << c.mod << " sib " << std::hex << int(c.sib);
}

TEST_F(CpuState, UpdateDispatchFollowsTheMode) {
    // Protected mode with a 32-bit CS and SS at RPL 3.
    cpu->cr[0] |= cr0_pe;
    cpu->segs[seg_cs].selector = 0x1B;
    cpu->segs[seg_cs].descriptor_high = 0x00CFFA00;
    cpu->segs[seg_ss].descriptor_high = 0x00CFF200;
    cpu->update_dispatch();
    EXPECT_EQ(cpu->cpl, 3);
    EXPECT_EQ(cpu->code_mask, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[0]);

    // A hook selects the hook table of the code size.
    cpu->hook_type = 8;
    cpu->update_dispatch();
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[4]);
    EXPECT_EQ(cpu->base_dispatch_table, cpu->dispatch_tables[0]);
    cpu->hook_type = 0;

    // Virtual-8086 mode: CPL 3, 16-bit.
    cpu->eflags |= eflags_vm;
    cpu->update_dispatch();
    EXPECT_EQ(cpu->cpl, 3);
    EXPECT_EQ(cpu->code_mask, 0xFFFFu);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFu);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[3]);
    cpu->eflags &= ~eflags_vm;

    // Back to real mode through CR0: CS becomes writable data at once.
    cpu->segs[seg_cs].descriptor_high = 0x00009A00;
    cpu->segs[seg_cs].write_low = 0xFFFFFFFF;
    cpu->segs[seg_cs].write_high = 0;
    cpu->write_control_register(0, cpu->cr[0] & ~cr0_pe);
    EXPECT_EQ(cpu->cpl, 0);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[3]);
    EXPECT_EQ((cpu->segs[seg_cs].descriptor_high >> 8) & 0xF, 3u);
    EXPECT_EQ(cpu->segs[seg_cs].write_high, cpu->segs[seg_cs].read_high);
}

TEST_F(CpuState, SettingPeWaitsForTheNextCsLoad) {
    cpu->segs[seg_cs].selector = 0x08;
    cpu->segs[seg_cs].descriptor_high = 0x00CF9A00;
    cpu->write_control_register(0, cpu->cr[0] | cr0_pe);
    // Still the real-mode table and CPL until something reloads CS.
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[3]);
    EXPECT_EQ(cpu->code_mask, 0xFFFFu);
}

TEST_F(CpuState, CreateBuildsAPagedObject) {
    cpu_ptr_t paged(i386_t::create(&machine, 0x10000, false));
    ASSERT_TRUE(paged);
    EXPECT_EQ(paged->flat, 0);
    EXPECT_NE(paged->ram, nullptr);

    // Asking for the flat model of a machine without a host window falls back.
    testing::internal::CaptureStderr();
    cpu_ptr_t fallback(i386_t::create(&machine, 0x10000, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error allocating RAM for flat mode; falling back to paged mode\n");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->flat, 0);

    // A CPU without a machine uses the interface's default bodies.
    cpu_ptr_t alone(new i386_t(nullptr, 0x1000, nullptr));
    EXPECT_NE(alone->interface, nullptr);
    alone->map_mmio(0, 0x1000, &alone->io_handlers[1]); // reported to nobody, refused
    EXPECT_EQ(alone->page_map[0], uint64_t(uintptr_t(alone->ram)));
}

} // namespace
} // namespace i386_test
