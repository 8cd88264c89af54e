// The memory forms (ALU, MOV, MOV r/m imm, LEA) and the immediate forms whose
// bytes after the ModRM byte (SIB, displacement, immediate) run across the
// end of a code page: the handlers read those bytes in place only inside the
// page and take the checked fetch otherwise. Every split of each instruction
// runs with the next code page present (mapped to a physical page that does
// not follow the first, so a read past the host page would find other bytes)
// and absent (#PF at the page start, nothing changed).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/flat_fixture.h"
#include "tests/i386/interp_fixture.h"
#include "tests/i386/memory_form_cases.h"

namespace i386_test {
namespace {

// Calls run(case, first) for every case and every split: `first` bytes of
// the instruction before the page end, the rest after it.
template <size_t N, class F>
void for_each_split(const case_t (&cases)[N], F&& run) {
    for (const case_t& c : cases)
        for (size_t first = 1; first < c.code.size(); ++first) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(first) + " bytes before the page end");
            run(c, first);
        }
}

// Code at 1000:0000 with linear 10000h on physical 10000h and linear 11000h
// on physical 50000h; data and stack pages mapped to themselves.
class memory_forms_page_end_test : public interp_test {
protected:
    static constexpr uint32_t second_code_page = 0x50000;

    void SetUp() override {
        interp_test::SetUp();
        cpu->write_control_register(0, cpu->cr[0] | i386::cr0_pe);
        map_page(0x10000, 0x10000);
        map_page(0x20000, 0x20000);
        map_page(0x30000, 0x30000);
    }

    void prepare() {
        cpu->regs[0] = 0x1111;
        cpu->regs[2] = 0x2222;
        cpu->regs[3] = 0x0100;
        cpu->regs[6] = 0x0010;
        cpu->flags_lahf = 0x02;
        cpu->flags_of = 0;
        std::memset(phys(0x20000), 0, 0x1000);
        poke16(0x20105, 0x0F00);
        poke16(0x20128, 0x9876);
        poke16(0x20334, 0x4321);
        // What a read past the first host page would find.
        std::memset(phys(0x11000), 0xEE, 0x10);
    }

    // The instruction with `first` bytes before the page end (EIP 1000h - first).
    void place(const std::vector<uint8_t>& code, size_t first) {
        cpu->eip = 0x1000 - static_cast<uint32_t>(first);
        std::memcpy(phys(0x10000 + cpu->eip), code.data(), first);
        std::memcpy(phys(second_code_page), code.data() + first, code.size() - first);
    }

    uint32_t result(const effect_t& e) {
        if (e.memory) return low_bytes(peek32(e.where), e.bytes);
        return low_bytes(cpu->regs[e.where], e.bytes);
    }
};

TEST_F(memory_forms_page_end_test, every_split_runs_with_the_next_page_present) {
    map_page(0x11000, second_code_page);
    enable_paging();
    for_each_split(segmented_memory_cases, [&](const case_t& c, size_t first) {
        prepare();
        place(c.code, first);
        const uint32_t start = cpu->eip;
        ASSERT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->eip, start + c.code.size());
        EXPECT_EQ(result(c.effect), c.effect.value);
    });
}

TEST_F(memory_forms_page_end_test, every_split_faults_on_an_absent_next_page_and_changes_nothing) {
    map_page(0x11000, second_code_page, false);
    enable_paging();
    for_each_split(segmented_memory_cases, [&](const case_t& c, size_t first) {
        prepare();
        place(c.code, first);
        const uint32_t start = cpu->eip;
        const uint32_t before = result(c.effect);
        ASSERT_EQ(run(1), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->pending_error_code, 0x10u); // an instruction fetch, not present
        EXPECT_EQ(cpu->cr[2], 0x11000u);
        EXPECT_EQ(cpu->eip, start);
        EXPECT_EQ(result(c.effect), before);
        EXPECT_EQ(cpu->flags_lahf, 0x02);
        EXPECT_EQ(cpu->flags_of, 0);
        cpu->pending_vector = 0;
    });
}

class memory_forms_flat_page_end_test : public flat_cpu_test<0x1000> {
protected:
    void prepare() {
        cpu->regs[0] = 0x1111;
        cpu->regs[2] = 0x2222;
        cpu->regs[3] = data_page + 0x100;
        cpu->regs[6] = 0x10;
        cpu->flags_lahf = 0x02;
        cpu->flags_of = 0;
        uint8_t* d = cpu->flat_window + data_page;
        std::memset(d, 0, 0x1000);
        const uint32_t words[][2] = {{0x105, 0x0F00}, {0x128, 0x9876}, {0x334, 0x4321}, {0x140, 0x4321}};
        for (const auto& w : words)
            std::memcpy(d + w[0], &w[1], 4);
    }

    uint32_t result(const effect_t& e) {
        if (e.memory) {
            uint32_t v;
            std::memcpy(&v, cpu->flat_window + e.where, 4);
            return low_bytes(v, e.bytes);
        }
        return low_bytes(cpu->regs[e.where], e.bytes);
    }

    uint32_t run_split(const case_t& c, size_t first) {
        cpu->eip = code_page + 0x1000 - static_cast<uint32_t>(first);
        const size_t in_page = cpu->flat_committed[(code_page + 0x1000) >> 12] ? c.code.size() : first;
        std::memcpy(cpu->flat_window + cpu->eip, c.code.data(), in_page);
        return i386::i386_execute(cpu.get(), 1);
    }
};

TEST_F(memory_forms_flat_page_end_test, every_split_runs_with_the_next_page_committed) {
    cpu->allocate_linear_memory(code_page + 0x1000, 0x1000);
    for_each_split(flat_memory_cases, [&](const case_t& c, size_t first) {
        prepare();
        const uint32_t start = code_page + 0x1000 - static_cast<uint32_t>(first);
        ASSERT_EQ(run_split(c, first), 0u);
        EXPECT_EQ(cpu->eip, start + c.code.size());
        EXPECT_EQ(result(c.effect), c.effect.value);
    });
}

TEST_F(memory_forms_flat_page_end_test, every_split_faults_on_an_uncommitted_next_page) {
    for_each_split(flat_memory_cases, [&](const case_t& c, size_t first) {
        prepare();
        const uint32_t start = code_page + 0x1000 - static_cast<uint32_t>(first);
        const uint32_t before = result(c.effect);
        ASSERT_EQ(run_split(c, first), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->pending_error_code, 0u); // a read at CPL 0, page not present
        EXPECT_EQ(cpu->cr[2], code_page + 0x1000);
        EXPECT_EQ(cpu->eip, start);
        EXPECT_EQ(result(c.effect), before);
        EXPECT_EQ(cpu->flags_lahf, 0x02);
        cpu->pending_vector = 0;
    });
}

} // namespace
} // namespace i386_test
