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

namespace i386_test {
namespace {

// Where a case leaves its result: a register (number, width) or memory
// (linear address, width).
struct effect_t {
    bool memory;
    uint32_t where;
    unsigned bytes;
    uint32_t value;
};

struct case_t {
    const char* name;
    std::vector<uint8_t> code;
    effect_t effect;
};

// Real mode, DS = 2000h: BX = 0100h, SI = 0010h, AX = 1111h, DX = 2222h;
// the words at DS:0105h, DS:0128h and DS:0334h hold 0F00h, 9876h, 4321h.
// Expected values are worked by hand from those.
const case_t segmented_cases[] = {
    {"ADD AX, [BX+0234h]", {0x03, 0x87, 0x34, 0x02}, {false, 0, 2, 0x5432}},
    {"ADD word [BX+05h], 7Fh", {0x83, 0x47, 0x05, 0x7F}, {true, 0x20105, 2, 0x0F7F}},
    {"ADD word [BX+0234h], 5678h", {0x81, 0x87, 0x34, 0x02, 0x78, 0x56}, {true, 0x20334, 2, 0x9999}},
    {"MOV [BX+0234h], SI", {0x89, 0xB7, 0x34, 0x02}, {true, 0x20334, 2, 0x0010}},
    {"MOV DX, [BX+0234h]", {0x8B, 0x97, 0x34, 0x02}, {false, 2, 2, 0x4321}},
    {"MOV word [BX+0234h], 5678h", {0xC7, 0x87, 0x34, 0x02, 0x78, 0x56}, {true, 0x20334, 2, 0x5678}},
    {"MOV byte [0234h], 0ABh", {0xC6, 0x06, 0x34, 0x02, 0xAB}, {true, 0x20234, 1, 0xAB}},
    {"LEA AX, [BX+0234h]", {0x8D, 0x87, 0x34, 0x02}, {false, 0, 2, 0x0334}},
    {"MOV AX, [EBX+ESI*2+08h]", {0x67, 0x8B, 0x44, 0x73, 0x08}, {false, 0, 2, 0x9876}},
    {"ADD EAX, 12345678h", {0x66, 0x05, 0x78, 0x56, 0x34, 0x12}, {false, 0, 4, 0x12346789}},
    {"ADD AX, 7Fh", {0x83, 0xC0, 0x7F}, {false, 0, 2, 0x1190}},
};

uint32_t low_bytes(uint32_t v, unsigned bytes) {
    return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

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
    for_each_split(segmented_cases, [&](const case_t& c, size_t first) {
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
    for_each_split(segmented_cases, [&](const case_t& c, size_t first) {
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

// The same instructions in the flat sets: code page 400000h, its successor
// committed or not; data at 500000h (EBX = 500100h, ESI = 10h).
const case_t flat_cases[] = {
    {"ADD EAX, [EBX+234h]", {0x03, 0x83, 0x34, 0x02, 0x00, 0x00}, {false, 0, 4, 0x5432}},
    {"ADD dword [EBX+05h], 7Fh", {0x83, 0x43, 0x05, 0x7F}, {true, 0x500105, 4, 0x0F7F}},
    {"ADD dword [EBX+234h], 12345678h",
     {0x81, 0x83, 0x34, 0x02, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12},
     {true, 0x500334, 4, 0x12349999}},
    {"MOV [EBX+234h], ESI", {0x89, 0xB3, 0x34, 0x02, 0x00, 0x00}, {true, 0x500334, 4, 0x0010}},
    {"MOV EDX, [EBX+234h]", {0x8B, 0x93, 0x34, 0x02, 0x00, 0x00}, {false, 2, 4, 0x4321}},
    {"MOV dword [EBX+234h], 12345678h",
     {0xC7, 0x83, 0x34, 0x02, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12},
     {true, 0x500334, 4, 0x12345678}},
    {"MOV byte [500234h], 0ABh", {0xC6, 0x05, 0x34, 0x02, 0x50, 0x00, 0xAB}, {true, 0x500234, 1, 0xAB}},
    {"LEA EAX, [EBX+234h]", {0x8D, 0x83, 0x34, 0x02, 0x00, 0x00}, {false, 0, 4, 0x500334}},
    {"MOV EAX, [EBX+ESI*2+08h]", {0x8B, 0x44, 0x73, 0x08}, {false, 0, 4, 0x9876}},
    {"MOV EAX, [ESI*4+500100h]", {0x8B, 0x04, 0xB5, 0x00, 0x01, 0x50, 0x00}, {false, 0, 4, 0x4321}},
    {"ADD EAX, 12345678h", {0x05, 0x78, 0x56, 0x34, 0x12}, {false, 0, 4, 0x12346789}},
    {"ADD EAX, 7Fh", {0x83, 0xC0, 0x7F}, {false, 0, 4, 0x1190}},
};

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
    for_each_split(flat_cases, [&](const case_t& c, size_t first) {
        prepare();
        const uint32_t start = code_page + 0x1000 - static_cast<uint32_t>(first);
        ASSERT_EQ(run_split(c, first), 0u);
        EXPECT_EQ(cpu->eip, start + c.code.size());
        EXPECT_EQ(result(c.effect), c.effect.value);
    });
}

TEST_F(memory_forms_flat_page_end_test, every_split_faults_on_an_uncommitted_next_page) {
    for_each_split(flat_cases, [&](const case_t& c, size_t first) {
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
