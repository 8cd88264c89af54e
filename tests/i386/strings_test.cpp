// String instructions: one table of real-mode cases (16-bit addresses) with
// the registers and memory each must leave, including the repeat that ends
// with the budget and resumes, the direction flag down, SI/DI wrapping at
// 64 KB, a zero count, overlapping MOVS and the REPE/REPNE conditions; and a
// repeated MOVSD in the flat model that meets an uncommitted page in the
// middle and resumes after the page is committed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

using bytes_t = std::vector<uint8_t>;

struct case_t {
    const char* name;
    bytes_t code;       // followed by NOPs
    uint32_t eflags;    // DF in bit 10
    uint32_t eax, ecx, esi, edi;
    bytes_t source;     // at DS:0100h
    bytes_t destination; // at ES:0200h (DS = ES)
    int32_t budget;
    // Expected.
    uint32_t end_eip, end_eax, end_ecx, end_esi, end_edi;
    bytes_t end_source, end_destination;
    int zf; // -1: not checked
};

const case_t cases[] = {
    {"REP MOVSB", {0xF3, 0xA4}, 0x202, 0, 5, 0x100, 0x200, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, 5,
     2, 0, 0, 0x105, 0x205, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 0}, -1},
    // Three elements fit the budget; the instruction stays on its prefix.
    {"REP MOVSB ends with the budget", {0xF3, 0xA4}, 0x202, 0, 5, 0x100, 0x200, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0},
     3, 0, 0, 2, 0x103, 0x203, {1, 2, 3, 4, 5}, {1, 2, 3, 0, 0}, -1},
    {"REP MOVSB with CX = 0", {0xF3, 0xA4}, 0x202, 0, 0xABCD0000, 0x100, 0x200, {7}, {0}, 1, 2, 0, 0xABCD0000,
     0x100, 0x200, {7}, {0}, -1},
    {"REP STOSW with DF down", {0xF3, 0xAB}, 0x602, 0xBEEF, 3, 0x100, 0x204, {}, {0, 0, 0, 0, 0, 0}, 3, 2,
     0xBEEF, 0, 0x100, 0x1FE, {}, {0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0xBE}, -1},
    // SI and DI wrap at 64 KB and keep their upper halves; the element at
    // offset FFFFh is read and written there.
    {"MOVSB at FFFFh wraps", {0xA4}, 0x202, 0, 0, 0x1234FFFF, 0x5678FFFF, {}, {}, 1, 1, 0, 0, 0x12340000,
     0x56780000, {}, {}, -1},
    // Forward MOVSB onto the next byte repeats the first byte.
    {"overlapping REP MOVSB", {0xF3, 0xA4}, 0x202, 0, 4, 0x100, 0x101, {'A', 'B', 'C', 'D', 'E'}, {}, 4, 2, 0, 0,
     0x104, 0x105, {'A', 'A', 'A', 'A', 'A'}, {}, -1},
    {"LODSW", {0xAD}, 0x202, 0x11112222, 0, 0x100, 0x200, {0x34, 0x12}, {}, 1, 1, 0x11111234, 0, 0x102, 0x200,
     {0x34, 0x12}, {}, -1},
    {"REPE CMPSB stops at the difference", {0xF3, 0xA6}, 0x202, 0, 10, 0x100, 0x200, {'a', 'b', 'c', 'X'},
     {'a', 'b', 'c', 'Y'}, 4, 2, 0, 6, 0x104, 0x204, {'a', 'b', 'c', 'X'}, {'a', 'b', 'c', 'Y'}, 0},
    {"REPNE SCASB finds the zero", {0xF2, 0xAE}, 0x202, 0, 10, 0x100, 0x200, {}, {'x', 'y', 0, 'z'}, 3, 2, 0, 7,
     0x100, 0x203, {}, {'x', 'y', 0, 'z'}, 1},
    {"REPE SCASB runs out of count", {0xF3, 0xAE}, 0x202, 'q', 3, 0x100, 0x200, {}, {'q', 'q', 'q', 'z'}, 3, 2,
     'q', 0, 0x100, 0x203, {}, {'q', 'q', 'q', 'z'}, 1},
};

class strings_test : public all_sets_test {};

TEST_F(strings_test, real_mode_cases) {
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        i386::i386_t& c = *cpu;
        prepare_real();
        c.segs[i386::seg_es] = c.segs[i386::seg_ds];
        uint8_t* data = c.ram + real_data_base;
        std::memset(data, 0, 0x10000);
        std::memset(c.ram + real_code, 0x90, 64);
        std::memcpy(c.ram + real_code, k.code.data(), k.code.size());
        if (!k.source.empty()) std::memcpy(data + 0x100, k.source.data(), k.source.size());
        if (!k.destination.empty()) std::memcpy(data + 0x200, k.destination.data(), k.destination.size());
        c.regs[0] = k.eax;
        c.regs[1] = k.ecx;
        c.regs[6] = k.esi;
        c.regs[7] = k.edi;
        c.split_eflags(k.eflags);
        c.update_dispatch();
        EXPECT_EQ(i386::i386_execute(&c, k.budget), 0u);
        EXPECT_EQ(c.pending_vector, 0u);
        EXPECT_EQ(c.eip, k.end_eip);
        EXPECT_EQ(c.regs[0], k.end_eax);
        EXPECT_EQ(c.regs[1], k.end_ecx);
        EXPECT_EQ(c.regs[6], k.end_esi);
        EXPECT_EQ(c.regs[7], k.end_edi);
        EXPECT_EQ(bytes_t(data + 0x100, data + 0x100 + k.end_source.size()), k.end_source);
        EXPECT_EQ(bytes_t(data + 0x200, data + 0x200 + k.end_destination.size()), k.end_destination);
        if (k.zf >= 0) EXPECT_EQ((c.flags_lahf & 0x40) != 0, k.zf == 1);
    }
}

// The budget ends in the middle of a repeat; the next run resumes it.
TEST_F(strings_test, repeat_resumes_after_the_budget) {
    i386::i386_t& c = *cpu;
    prepare_real();
    c.segs[i386::seg_es] = c.segs[i386::seg_ds];
    uint8_t* data = c.ram + real_data_base;
    const bytes_t code = {0xF3, 0xA4, 0x90, 0x90, 0x90, 0x90};
    std::memcpy(c.ram + real_code, code.data(), code.size());
    for (unsigned i = 0; i < 8; ++i)
        data[0x100 + i] = uint8_t(0x40 + i);
    c.regs[1] = 8;
    c.regs[6] = 0x100;
    c.regs[7] = 0x300;
    c.split_eflags(0x202);
    c.update_dispatch();
    EXPECT_EQ(i386::i386_execute(&c, 5), 0u);
    EXPECT_EQ(c.eip, 0u);
    EXPECT_EQ(c.regs[1], 3u);
    EXPECT_EQ(i386::i386_execute(&c, 3), 0u);
    EXPECT_EQ(c.eip, 2u);
    EXPECT_EQ(c.regs[1], 0u);
    EXPECT_EQ(c.regs[6], 0x108u);
    EXPECT_EQ(c.regs[7], 0x308u);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(data[0x300 + i], uint8_t(0x40 + i));
}

// REP MOVSD in the flat model whose destination runs into an uncommitted
// page: #PF with the registers after the elements already moved and EIP on
// the instruction; once the page is committed the same instruction finishes.
TEST_F(strings_test, repeat_resumes_after_a_page_fault) {
    ASSERT_TRUE(make_flat());
    i386::i386_t& c = *flat_cpu;
    const bytes_t code = {0xF3, 0xA5, 0x90, 0x90};
    std::memcpy(c.flat_window + flat_code, code.data(), code.size());
    const uint32_t source = flat_code + 0x1800, destination = flat_code + 0x1FF8;
    for (uint32_t i = 0; i < 16; ++i)
        c.flat_window[source + i] = uint8_t(0xA0 + i);
    c.regs[1] = 4;
    c.regs[6] = source;
    c.regs[7] = destination;
    c.split_eflags(0x202);
    c.eip = flat_code;
    EXPECT_EQ(i386::i386_execute(&c, 50), 1u);
    EXPECT_EQ(c.pending_vector, 14u);
    EXPECT_EQ(c.eip, flat_code);
    EXPECT_EQ(c.regs[1], 2u);
    EXPECT_EQ(c.regs[6], source + 8);
    EXPECT_EQ(c.regs[7], flat_code + 0x2000);
    c.pending_vector = c.pending_error_code = 0;
    ASSERT_NE(c.allocate_linear_memory(flat_code + 0x2000, 0x1000), nullptr);
    EXPECT_EQ(i386::i386_execute(&c, 2), 0u);
    EXPECT_EQ(c.eip, flat_code + 2);
    EXPECT_EQ(c.regs[1], 0u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(c.flat_window[destination + i], uint8_t(0xA0 + i));
}

} // namespace
} // namespace i386_test
