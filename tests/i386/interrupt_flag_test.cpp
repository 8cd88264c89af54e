// CLI and STI under protection: allowed when CPL <= IOPL, otherwise #GP(0)
// with EIP on the instruction and IF unchanged; in V86 mode the CPL is 3, so
// only IOPL 3 lets them through. Real mode has no check (flag_handlers_test).
#include "i386/interp/interp.h"
#include "tests/i386/pm_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

class interrupt_flag_test : public pm_test {
protected:
    // Runs CLI (FAh) or STI (FBh) at 1234h with IF = if_before and the given
    // IOPL; the run's result.
    uint32_t run_one(uint8_t opcode, uint32_t iopl, bool if_before) {
        cpu->write_linear8(0x1234, opcode);
        cpu->write_linear8(0x1235, 0x90);
        cpu->eip = 0x1234;
        cpu->pending_vector = cpu->pending_error_code = 0;
        cpu->split_eflags(0x002 | (if_before ? eflags_if : 0) | (iopl << 12));
        cpu->update_dispatch();
        return i386_execute(cpu.get(), 1);
    }
};

TEST_P(interrupt_flag_test, privilege_against_iopl) {
    struct case_t {
        unsigned cpl, iopl;
        bool allowed;
    };
    const case_t cases[] = {
        {3, 0, false}, {3, 1, false}, {3, 2, false}, {3, 3, true}, {0, 0, true}, {0, 3, true},
    };
    for (const case_t& k : cases) {
        enter_protected(k.cpl);
        ASSERT_EQ(cpu->cpl, k.cpl);
        for (uint8_t opcode : {uint8_t(0xFA), uint8_t(0xFB)}) {
            SCOPED_TRACE("CPL " + std::to_string(k.cpl) + " IOPL " + std::to_string(k.iopl) + " opcode " +
                         std::to_string(opcode));
            const bool if_before = opcode == 0xFA;
            const uint32_t result = run_one(opcode, k.iopl, if_before);
            if (k.allowed) {
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(cpu->eip, 0x1235u);
                EXPECT_EQ((flags() & eflags_if) != 0, !if_before);
            } else {
                EXPECT_EQ(result, 1u);
                EXPECT_EQ(cpu->pending_vector, 13u);
                EXPECT_EQ(cpu->pending_error_code, 0u);
                EXPECT_EQ(cpu->eip, 0x1234u);
                EXPECT_EQ((flags() & eflags_if) != 0, if_before);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(models, interrupt_flag_test, ::testing::Values(model_t::paged, model_t::flat),
                         model_name);

// V86 mode: no virtual-interrupt handling, IOPL below 3 faults.
TEST_F(pm_paged_test, cli_in_virtual_8086_mode_needs_iopl_3) {
    cpu->cr[0] |= cr0_pe;
    for (uint32_t iopl : {0u, 3u}) {
        SCOPED_TRACE(iopl);
        enter_v86(0x1000, 0x3000, 0xFFFE, iopl);
        cpu->write_linear8(0x10000, 0xFA);
        cpu->write_linear8(0x10001, 0x90);
        cpu->eip = 0;
        cpu->pending_vector = 0;
        const uint32_t result = i386_execute(cpu.get(), 1);
        if (iopl == 3) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(cpu->eip, 1u);
            EXPECT_EQ(flags() & eflags_if, 0u);
        } else {
            EXPECT_EQ(result, 1u);
            EXPECT_EQ(cpu->pending_vector, 13u);
            EXPECT_EQ(cpu->eip, 0u);
            EXPECT_NE(flags() & eflags_if, 0u);
        }
    }
}

} // namespace
} // namespace i386_test
