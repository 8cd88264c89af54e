// The in-place routes of the memory forms and where they hand over to the
// checked ones:
// - an instruction whose bytes lie in its code page but end near the page
//   end, so that the opcode word after it does not: the handler takes the
//   checked route, and the next instruction runs from the next page;
// - flat data accesses at the end of a committed page: served in place when
//   the next page is committed too (the window is contiguous), by the checked
//   accesses when it is not (#PF for the bytes that are missing, a byte or
//   word short of the page end served), and across the 4 GB end (wrapping);
//   the per-page access end follows allocation and release.
// Expected values are worked by hand from the data each fixture sets up.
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

// INC CX / INC ECX: the instruction after each case, its opcode word at or
// across the page end.
constexpr uint8_t inc_cx = 0x41;
// The gaps between an instruction's end and the page end that are tried:
// up to the largest span the handlers test at once (a 10-byte instruction and
// the opcode word after it, rounded up to 16).
constexpr unsigned max_gap = 16;

// --- Instructions near the end of their code page ----------------------------

// Real mode, DS = 2000h, the data of segmented_memory_cases; paging on:
// linear 10000h (the code page) on physical 10000h, linear 11000h on physical
// 50000h, so that a read past the first host page would find other bytes
// (EEh); data and stack pages mapped to themselves.
class memory_forms_code_end_test : public interp_test {
protected:
    void SetUp() override {
        interp_test::SetUp();
        cpu->write_control_register(0, cpu->cr[0] | i386::cr0_pe);
        map_page(0x10000, 0x10000);
        map_page(0x11000, 0x50000);
        map_page(0x20000, 0x20000);
        map_page(0x30000, 0x30000);
        enable_paging();
        std::memset(phys(0x11000), 0xEE, 0x10);
    }
    void prepare() {
        cpu->regs[0] = 0x1111;
        cpu->regs[1] = 0x7000;
        cpu->regs[3] = 0x0100;
        cpu->regs[6] = 0x0010;
        std::memset(cpu->ram + 0x20000, 0, 0x1000);
        poke16(0x20105, 0x0F00);
        poke16(0x20128, 0x9876);
        poke16(0x20334, 0x4321);
    }
    uint32_t result(const effect_t& e) {
        return low_bytes(e.memory ? peek32(e.where) : cpu->regs[e.where], e.bytes);
    }
};

TEST_F(memory_forms_code_end_test, instructions_ending_near_the_page_end_run_with_the_next) {
    for (const case_t& c : segmented_memory_cases)
        for (unsigned gap = 0; gap <= max_gap; ++gap) {
            SCOPED_TRACE(std::string(c.name) + " ending " + std::to_string(gap) + " bytes before the page end");
            prepare();
            // Code segment 1000h: offset 1000h is the start of the next page.
            const uint32_t start = 0x1000 - uint32_t(c.code.size()) - gap;
            cpu->eip = start;
            std::memcpy(phys(0x10000 + start), c.code.data(), c.code.size());
            *phys(gap ? 0x10000 + start + c.code.size() : 0x50000) = inc_cx;
            ASSERT_EQ(run(2), 0u);
            EXPECT_EQ(cpu->eip, start + c.code.size() + 1);
            EXPECT_EQ(result(c.effect), c.effect.value);
            EXPECT_EQ(cpu->regs[1], 0x7001u);
        }
}

// The data of flat_memory_cases.
class memory_forms_flat_code_end_test : public flat_cpu_test<0x1000> {
protected:
    void prepare() {
        cpu->regs[0] = 0x1111;
        cpu->regs[1] = 0x7000;
        cpu->regs[3] = data_page + 0x100;
        cpu->regs[6] = 0x10;
        uint8_t* d = cpu->flat_window + data_page;
        std::memset(d, 0, 0x1000);
        const uint32_t words[][2] = {{0x105, 0x0F00}, {0x128, 0x9876}, {0x140, 0x4321}, {0x334, 0x4321}};
        for (const auto& w : words)
            std::memcpy(d + w[0], &w[1], 4);
    }
    uint32_t result(const effect_t& e) {
        uint32_t v = 0;
        if (e.memory)
            std::memcpy(&v, cpu->flat_window + e.where, 4);
        else
            v = cpu->regs[e.where];
        return low_bytes(v, e.bytes);
    }
};

// The next code page uncommitted, then committed: with the instruction
// ending at the page end, the next one faults there (#PF, CR2 = the page
// start, the first instruction done); one byte before it, INC ECX runs
// without the byte after it.
TEST_F(memory_forms_flat_code_end_test, instructions_ending_near_the_page_end_run_with_the_next) {
    const uint32_t next_page = code_page + 0x1000;
    for (const bool committed : {false, true}) {
        if (committed) cpu->allocate_linear_memory(next_page, 0x1000);
        for (const case_t& c : flat_memory_cases)
            for (unsigned gap = 0; gap <= max_gap; ++gap) {
                SCOPED_TRACE(std::string(c.name) + " ending " + std::to_string(gap) +
                             " bytes before the page end, next page " + (committed ? "" : "not ") +
                             "committed");
                prepare();
                const uint32_t start = next_page - uint32_t(c.code.size()) - gap;
                cpu->eip = start;
                std::memcpy(cpu->flat_window + start, c.code.data(), c.code.size());
                if (gap || committed) cpu->flat_window[start + c.code.size()] = inc_cx;
                testing::internal::CaptureStderr();
                const uint32_t r = i386::i386_execute(cpu.get(), 2);
                testing::internal::GetCapturedStderr();
                EXPECT_EQ(result(c.effect), c.effect.value);
                if (gap == 0 && !committed) {
                    ASSERT_EQ(r, 1u);
                    EXPECT_EQ(cpu->pending_vector, 14u);
                    EXPECT_EQ(cpu->cr[2], next_page);
                    EXPECT_EQ(cpu->eip, next_page);
                    EXPECT_EQ(cpu->regs[1], 0x7000u);
                    cpu->pending_vector = 0;
                    continue;
                }
                ASSERT_EQ(r, 0u);
                EXPECT_EQ(cpu->eip, start + c.code.size() + 1);
                EXPECT_EQ(cpu->regs[1], 0x7001u);
            }
    }
}

// --- Flat data at the end of a committed page ---------------------------------

// Data page 500000h, its successor 501000h committed or not. The bytes at
// 500FFCh-501003h hold 10h-17h; EAX = A1B2C3D4h.
constexpr uint32_t page_end = 0x501000;

struct access_case_t {
    const char* name;
    std::vector<uint8_t> code;
    effect_t effect;    // with the next page committed
    bool crosses;       // runs past 500FFFh
    uint32_t error;     // #PF error code when it crosses into an uncommitted page
};

// disp32 addressing: ModRM 05h.
std::vector<uint8_t> at(std::vector<uint8_t> code, uint32_t address) {
    for (unsigned i = 0; i < 4; ++i)
        code.push_back(uint8_t(address >> (8 * i)));
    return code;
}

const access_case_t access_cases[] = {
    {"MOV EAX, [500FFCh]", at({0x8B, 0x05}, 0x500FFC), {false, 0, 4, 0x13121110}, false, 0},
    {"MOV EAX, [500FFDh]", at({0x8B, 0x05}, 0x500FFD), {false, 0, 4, 0x14131211}, true, 0},
    {"MOV AX, [500FFEh]", at({0x66, 0x8B, 0x05}, 0x500FFE), {false, 0, 4, 0xA1B21312}, false, 0},
    {"MOV AX, [500FFFh]", at({0x66, 0x8B, 0x05}, 0x500FFF), {false, 0, 4, 0xA1B21413}, true, 0},
    {"MOV AL, [500FFFh]", at({0x8A, 0x05}, 0x500FFF), {false, 0, 4, 0xA1B2C313}, false, 0},
    {"MOV [500FFEh], EAX", at({0x89, 0x05}, 0x500FFE), {true, 0x500FFE, 4, 0xA1B2C3D4}, true, 2},
    {"MOV [500FFFh], AL", at({0x88, 0x05}, 0x500FFF), {true, 0x500FFC, 4, 0xD4121110}, false, 2},
    {"ADD [500FFDh], EAX", at({0x01, 0x05}, 0x500FFD), {true, 0x500FFD, 4, 0xB5C5D5E5}, true, 2},
    {"ADD [500FFFh], AX", at({0x66, 0x01, 0x05}, 0x500FFF), {true, 0x500FFF, 2, 0xD7E7}, true, 2},
    {"ADD [500FFEh], AX", at({0x66, 0x01, 0x05}, 0x500FFE), {true, 0x500FFE, 2, 0xD6E6}, false, 2},
    {"ADD [500FFFh], AL", at({0x00, 0x05}, 0x500FFF), {true, 0x500FFF, 1, 0xE7}, false, 2},
    {"ADD EAX, [500FFEh]", at({0x03, 0x05}, 0x500FFE), {false, 0, 4, 0xB6C6D6E6}, true, 0},
};

class flat_page_end_access_test : public flat_cpu_test<0x1000> {
protected:
    void prepare() {
        cpu->eip = code_page;
        cpu->regs[0] = 0xA1B2C3D4;
        const uint8_t bytes[] = {0x10, 0x11, 0x12, 0x13};
        std::memcpy(cpu->flat_window + page_end - 4, bytes, 4);
        if (cpu->flat_committed[page_end >> 12]) {
            const uint8_t next[] = {0x14, 0x15, 0x16, 0x17};
            std::memcpy(cpu->flat_window + page_end, next, 4);
        }
    }
    uint32_t result(const effect_t& e) {
        uint32_t v = 0;
        if (e.memory)
            std::memcpy(&v, cpu->flat_window + e.where, e.where + 4 <= page_end ||
                                                                cpu->flat_committed[page_end >> 12]
                                                            ? 4
                                                            : page_end - e.where);
        else
            v = cpu->regs[e.where];
        return low_bytes(v, e.bytes);
    }
    uint32_t run_case(const access_case_t& c) {
        prepare();
        std::memcpy(cpu->flat_window + code_page, c.code.data(), c.code.size());
        testing::internal::CaptureStderr();
        const uint32_t r = i386::i386_execute(cpu.get(), 1);
        testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(flat_page_end_access_test, accesses_run_on_into_a_committed_next_page) {
    cpu->allocate_linear_memory(page_end, 0x1000);
    for (const access_case_t& c : access_cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run_case(c), 0u);
        EXPECT_EQ(cpu->eip, code_page + c.code.size());
        EXPECT_EQ(result(c.effect), c.effect.value);
    }
}

TEST_F(flat_page_end_access_test, accesses_into_an_uncommitted_next_page_fault_and_change_nothing) {
    // Committed (a crossing load is then served in place) and released
    // again: the page before it must learn of both.
    cpu->allocate_linear_memory(page_end, 0x1000);
    ASSERT_EQ(run_case(access_cases[1]), 0u);
    EXPECT_EQ(cpu->regs[0], 0x14131211u);
    cpu->free_linear_memory(page_end, 0x1000);
    for (const access_case_t& c : access_cases) {
        SCOPED_TRACE(c.name);
        if (!c.crosses) {
            // A byte or word short of the page end is served all the same.
            ASSERT_EQ(run_case(c), 0u);
            EXPECT_EQ(cpu->eip, code_page + c.code.size());
            EXPECT_EQ(result(c.effect), c.effect.value);
            continue;
        }
        ASSERT_EQ(run_case(c), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->pending_error_code, c.error);
        EXPECT_EQ(cpu->cr[2], page_end);
        EXPECT_EQ(cpu->eip, code_page);
        EXPECT_EQ(cpu->regs[0], 0xA1B2C3D4u);
        uint32_t memory;
        std::memcpy(&memory, cpu->flat_window + page_end - 4, 4);
        EXPECT_EQ(memory, 0x13121110u);
        cpu->pending_vector = 0;
    }
}

TEST_F(flat_page_end_access_test, accesses_across_the_four_gigabyte_end_wrap) {
    // Both ends committed: the access is never made past the window's end.
    cpu->allocate_linear_memory(0xFFFFF000, 0x1000);
    cpu->allocate_linear_memory(0, 0x1000);
    const uint8_t top[] = {0xF0, 0xF1}, bottom[] = {0x00, 0x01};
    std::memcpy(cpu->flat_window + 0xFFFFFFFE, top, 2);
    std::memcpy(cpu->flat_window, bottom, 2);
    const access_case_t load = {"MOV EAX, [FFFFFFFEh]", at({0x8B, 0x05}, 0xFFFFFFFE), {}, false, 0};
    cpu->eip = code_page;
    std::memcpy(cpu->flat_window + code_page, load.code.data(), load.code.size());
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->regs[0], 0x0100F1F0u);
    // ADD [FFFFFFFFh], EAX: the bytes F1h 00h 01h 00h (000100F1h) + 0100F1F0h
    // = 0101F2E1h.
    const access_case_t add = {"ADD [FFFFFFFFh], EAX", at({0x01, 0x05}, 0xFFFFFFFF), {}, false, 0};
    cpu->eip = code_page;
    std::memcpy(cpu->flat_window + code_page, add.code.data(), add.code.size());
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->flat_window[0xFFFFFFFF], 0xE1);
    EXPECT_EQ(cpu->flat_window[0], 0xF2);
    EXPECT_EQ(cpu->flat_window[1], 0x01);
    EXPECT_EQ(cpu->flat_window[2], 0x01);
}

TEST_F(flat_page_end_access_test, access_ends_follow_allocation_and_release) {
    // Pages 400000h (code) and 500000h (data) committed by the fixture.
    struct expected_t {
        uint32_t page;
        uint32_t end;
    };
    const auto check = [&](const char* when, std::initializer_list<expected_t> pages) {
        for (const expected_t& e : pages)
            EXPECT_EQ(cpu->flat_access_end[e.page >> 12], e.end) << when << ", page " << std::hex << e.page;
    };
    check("fixture", {{0x3FF000, 0}, {0x400000, 0x400FFD}, {0x4FF000, 0}, {0x500000, 0x500FFD}, {0x501000, 0}});
    cpu->allocate_linear_memory(0x501000, 0x2000);
    check("after 501000h-502FFFh",
          {{0x500000, 0x501000}, {0x501000, 0x502000}, {0x502000, 0x502FFD}, {0x503000, 0}});
    cpu->free_linear_memory(0x502000, 0x1000);
    check("after freeing 502000h", {{0x500000, 0x501000}, {0x501000, 0x501FFD}, {0x502000, 0}});
    cpu->allocate_linear_memory(0x4FF000, 0x1000);
    check("after 4FF000h", {{0x4FF000, 0x500000}, {0x500000, 0x501000}});
    // The last page never lets an access run on, even with page 0 committed.
    cpu->allocate_linear_memory(0, 0x1000);
    cpu->allocate_linear_memory(0xFFFFF000, 0x1000);
    check("both ends", {{0xFFFFF000, 0xFFFFFFFD}, {0, 0xFFD}, {0xFFFFE000, 0}});
}

} // namespace
} // namespace i386_test
