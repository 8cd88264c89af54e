// Native replacement hooks: the host routines on a flat CPU (registers, guest
// memory, instruction counts and page faults), the patching of images by name,
// RVA and bytes, and the dispatch of their service numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "tests/flat_window.h"
#include "tests/windows/pe_patcher.h"
#include "tests/windows/win_run_rig.h"
#include "windows/core/native_hooks.h"

namespace {

class flat_machine_t : public i386::i386_interface_t {
public:
    bool flat = true;
    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return flat ? host::reserve_guest_memory(size) : nullptr;
    }
};

struct cpu_deleter_t {
    void operator()(i386::i386_t* cpu) const { cpu->destroy(); }
};

constexpr uint32_t stack_page = 0x00200000;
constexpr uint32_t data_page = 0x00300000;
constexpr uint32_t return_address = 0x00401234;

class NativeHooks : public ::testing::Test {
protected:
    flat_machine_t machine;
    std::unique_ptr<i386::i386_t, cpu_deleter_t> cpu;

    void SetUp() override {
        cpu.reset(i386::i386_t::create(&machine, 0, true));
        ASSERT_TRUE(cpu);
        if (!cpu->flat) BRANOX_NO_FLAT_WINDOW();
        cpu->allocate_linear_memory(stack_page, 0x1000);
        cpu->allocate_linear_memory(data_page, 0x2000);
        cpu->pending_vector = 0;
        cpu->instruction_count = 0;
        cpu->regs[3] = 0xB0B0B0B0; // EBX
        cpu->regs[5] = 0xB5B5B5B5; // EBP
        cpu->regs[6] = 0xB6B6B6B6; // ESI
        cpu->regs[7] = 0xB7B7B7B7; // EDI
    }

    uint8_t* host(uint32_t address) { return cpu->flat_window + address; }
    uint32_t u32(uint32_t address) {
        uint32_t v;
        std::memcpy(&v, host(address), 4);
        return v;
    }
    int16_t i16(uint32_t address) {
        int16_t v;
        std::memcpy(&v, host(address), 2);
        return v;
    }
    void put32(uint32_t address, uint32_t value) { std::memcpy(host(address), &value, 4); }
    void put16(uint32_t address, uint16_t value) { std::memcpy(host(address), &value, 2); }
    // A call frame: return address, then the arguments.
    void call(std::initializer_list<uint32_t> arguments, uint32_t esp = stack_page + 0x800) {
        cpu->regs[4] = esp;
        put32(esp, return_address);
        for (uint32_t a : arguments)
            put32(esp += 4, a);
    }
};

// --- Coefficient reader ---------------------------------------------------------------------

constexpr uint32_t out_block = data_page; // 64 int16
constexpr uint32_t state_block = data_page + 0x100;
constexpr uint32_t stream = data_page + 0x200; // input words
constexpr uint32_t kept_value = 0x5A5A1234;

// Bits of a stream given as '0'/'1' in reading order; the first `held` are
// already in the state's bit register, the rest go to words at `stream`.
struct bink_case_t {
    const char* name;
    std::string bits;
    uint32_t held;
    // Expected: output words (position, value) that are not zero.
    std::vector<std::pair<unsigned, int16_t>> nonzero;
    uint32_t words_loaded;
    uint32_t left_after;
    uint32_t count;
    uint32_t ecx, edx;
};

std::string strip(const std::string& text) {
    std::string bits;
    for (char ch : text)
        if (ch == '0' || ch == '1') bits += ch;
    return bits;
}

class NativeBinkCoefficients : public NativeHooks, public ::testing::WithParamInterface<bink_case_t> {};

TEST_P(NativeBinkCoefficients, DecodesBlock) {
    const bink_case_t& c = GetParam();
    const std::string bits = strip(c.bits);
    uint32_t held = 0;
    for (uint32_t i = 0; i < c.held; ++i)
        held |= uint32_t(bits[i] == '1') << i;
    for (uint32_t i = c.held; i < bits.size(); ++i)
        if (bits[i] == '1') host(stream)[(i - c.held) / 8] |= uint8_t(1u << ((i - c.held) % 8));
    put32(state_block, stream);
    put32(state_block + 4, kept_value);
    put32(state_block + 8, held);
    put32(state_block + 12, c.held);
    for (unsigned i = 0; i < 64; ++i)
        put16(out_block + 2 * i, 0xAAAA);
    call({out_block, state_block});
    const uint32_t esp = cpu->regs[4];

    const uint32_t count = windows::native_bink_decode_coefficients(*cpu, nullptr, cpu->flat_window);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(count, c.count);
    // out[0] is never written; the rest is the block.
    EXPECT_EQ(uint16_t(i16(out_block)), 0xAAAA);
    for (unsigned i = 1; i < 64; ++i) {
        int16_t expected = 0;
        for (const auto& [position, value] : c.nonzero)
            if (position == i) expected = value;
        EXPECT_EQ(i16(out_block + 2 * i), expected) << "out[" << i << "]";
    }
    EXPECT_EQ(u32(state_block), stream + 4 * c.words_loaded);
    EXPECT_EQ(u32(state_block + 4), kept_value);
    EXPECT_EQ(u32(state_block + 8), 0u); // every case ends in zero padding
    EXPECT_EQ(u32(state_block + 12), c.left_after);
    EXPECT_EQ(cpu->regs[0], out_block);
    EXPECT_EQ(cpu->regs[1], c.ecx);
    EXPECT_EQ(cpu->regs[2], c.edx);
    EXPECT_EQ(cpu->regs[3], 0xB0B0B0B0u);
    EXPECT_EQ(cpu->regs[5], 0xB5B5B5B5u);
    EXPECT_EQ(cpu->regs[6], 0xB6B6B6B6u);
    EXPECT_EQ(cpu->regs[7], 0xB7B7B7B7u);
    EXPECT_EQ(cpu->regs[4], esp + 12);
    EXPECT_EQ(cpu->eip, return_address);
}

// Counts: start 43 (50 when the 4-bit count loads a word) and end 77; per
// pass 6; an empty entry 4; an entry 5 + its bit (3, 8 with a load), then 2
// when the bit is 0, mode 0: 6, mode 1: 14, mode 2: 4, mode 3: 4 + value; a
// group coefficient 5 + its bit, then 4 for a prepend or the value; a value
// with p > 0 is its bits (9, 16 with a load) + 4 + the sign bit, with p = 0
// 4 + the bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeBinkCoefficients,
    ::testing::Values(
        // Count 0 from the register: only those 4 bits; 43 + 77.
        bink_case_t{"count_zero", "0000 000000", 10, {}, 0, 6, 120, 0, 0},
        // Count 0 across a word: 2 held bits and 2 of the word: 50 + 77.
        bink_case_t{"count_zero_across_word", "00 00 000000", 2, {}, 1, 30, 127, 0, 0},
        // n = 4: in pass p = 3 entry (1, 3) reads 101b and sign 1: -13 at
        // position 1; the value bits cross the word boundary (9 bits held);
        // passes 2, 1, 0 read five zero bits each (entry (1,3) is empty).
        // 43 + (6 + 5x10 + 35) + 3 x (6 + 4 + 5x10) + 77.
        bink_case_t{
            "value_p3_negative", "0010 000 1 101 1 00 00000 00000 00000", 9, {{1, -13}}, 1, 12, 391, 0, 0},
        // n = 1: the three mode-3 entries read p = 0 values -1, +1, -1 into
        // c[1..3], landing at positions 1, 8, 9. 43 + 6 + 3x10 + 3x19 + 77.
        bink_case_t{"positions_p0", "1000 000 11 10 11", 13, {{1, -1}, {8, 1}, {9, -1}}, 0, 0, 213, 0, 0},
        // n = 1, across a word at the count: entry (44,0) reads group
        // 44..47 (+1, -1, prepend 46, +1), becomes (48,1), then (48,2) after
        // three appends; its bit 0 passes; (52,2), (56,2) pass, (60,2) reads
        // group 60..63 (-1, +1, +1, -1). Positions: 44->18, 45->19, 47->27,
        // 60->54, 61->55, 62->62, 63->63; ECX = words 62-63.
        // 50 + 6 + 10 + 10 + 14 + 57 + 22 + 10 + 30 + 20 + 12 + 60 + 77.
        bink_case_t{"groups_and_appends",
                    "1000 0 0 1 00 01 1 00 1 0 000 0 0 1 01 00 00 01",
                    3,
                    {{18, 1}, {19, -1}, {27, 1}, {54, -1}, {55, 1}, {62, 1}, {63, -1}},
                    1,
                    5,
                    378,
                    0xFFFF0001,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Colour converter -----------------------------------------------------------------------

constexpr uint32_t bink_base = 0x10000000;
constexpr uint32_t var_out1 = 0x100457F8, var_out2 = 0x100457FC, var_y1 = 0x10045800, var_y2 = 0x10045804,
                   var_u = 0x10045808, var_v = 0x1004580C;
constexpr uint32_t lane_table = 0x1003E488, bu_table = 0x10046C50, gv_table = 0x10047050,
                   gu_table = 0x10047450, rv_table = 0x10047850;
constexpr uint32_t pixels = 0x00600000; // planes and rows

// The colour formula one pixel at a time, from its description.
uint32_t model_pixel(uint8_t y, uint16_t o, int16_t s, int16_t q, int16_t b, int16_t g1, int16_t g2,
                     int16_t r) {
    const uint16_t above = y > o ? uint16_t(y - o) : 0;
    const int16_t shifted = int16_t(uint16_t(above << 2));
    const int16_t ys = int16_t((int32_t(shifted) * int32_t(s)) >> 16);
    auto clamp = [&](int16_t x) -> uint32_t {
        const int32_t t = std::clamp(int32_t(x) + int32_t(q), -32768, 32767);
        const int32_t d = int32_t(uint16_t(t)) - int32_t(uint16_t(q));
        return uint32_t(d < 0 ? 0 : d);
    };
    const uint32_t blue = clamp(int16_t(b + ys));
    const uint32_t green = clamp(int16_t(g1 + g2 + ys));
    const uint32_t red = clamp(int16_t(r + ys));
    return blue | green << 8 | red << 16;
}

class NativeBinkColour : public NativeHooks {
protected:
    std::mt19937 random{20261215};
    uint16_t o[4];
    int16_t s[4], q[4];
    std::vector<int16_t> tables[4]; // BU, GV, GU, RV

    void SetUp() override {
        NativeHooks::SetUp();
        if (IsSkipped()) return;
        cpu->allocate_linear_memory(bink_base + 0x3E000, 0x1000);
        cpu->allocate_linear_memory(bink_base + 0x45000, 0x3000);
        cpu->allocate_linear_memory(pixels, 0x4000);
    }

    void fill_tables(bool wide) {
        std::uniform_int_distribution<int> any(-32768, 32767), small(-300, 300), byte(0, 255);
        for (int i = 0; i < 4; ++i) {
            o[i] = uint16_t(wide ? any(random) & 0xFFFF : byte(random) / 8);
            s[i] = int16_t(wide ? any(random) : 18000 + small(random));
            q[i] = int16_t(wide ? any(random) : 0x7F00);
            put16(lane_table + 2 * i, o[i]);
            put16(lane_table + 8 + 2 * i, uint16_t(s[i]));
            put16(lane_table + 16 + 2 * i, uint16_t(q[i]));
        }
        const uint32_t address[4] = {bu_table, gv_table, gu_table, rv_table};
        for (int t = 0; t < 4; ++t) {
            tables[t].resize(512);
            for (int i = 0; i < 512; ++i) {
                tables[t][i] = int16_t(wide ? any(random) : small(random));
                put16(address[t] + 2 * i, uint16_t(tables[t][i]));
            }
        }
    }

    uint32_t model(const uint8_t* y, const uint8_t* u, const uint8_t* v, unsigned i) {
        const int h = i & 1, uu = u[i >> 1], vv = v[i >> 1];
        return model_pixel(y[i], o[i], s[i], q[i], tables[0][2 * uu + h], tables[1][2 * vv + h],
                           tables[2][2 * uu + h], tables[3][2 * vv + h]);
    }
};

TEST_F(NativeBinkColour, MatchesScalarModelOnRandomInputs) {
    constexpr uint32_t y1 = pixels, y2 = pixels + 0x100, u = pixels + 0x200, v = pixels + 0x300,
                       out1 = pixels + 0x1000, out2 = pixels + 0x2000;
    for (int round = 0; round < 40; ++round) {
        fill_tables(round % 2 == 1);
        const uint32_t n = round % 7; // 0 still writes one group per row
        for (uint32_t a = pixels; a < pixels + 0x400; ++a)
            host(a)[0] = uint8_t(random());
        std::memset(host(out1), 0xCC, 0x2000);
        put32(var_out1, out1);
        put32(var_out2, out2);
        put32(var_y1, y1);
        put32(var_y2, y2);
        put32(var_u, u);
        put32(var_v, v);
        call({n});
        const uint32_t esp = cpu->regs[4];
        cpu->regs[1] = 0xC1C1C1C1;

        const uint32_t count = windows::native_bink_yuv_to_rgb32(*cpu, nullptr, cpu->flat_window);
        ASSERT_EQ(cpu->pending_vector, 0u);
        const uint32_t groups = n ? n : 1;
        EXPECT_EQ(count, 31 + 57 * 2 * groups);
        for (unsigned row = 0; row < 2; ++row) {
            const uint8_t* yp = host(row ? y2 : y1);
            const uint32_t out = row ? out2 : out1;
            for (unsigned g = 0; g < groups; ++g)
                for (unsigned i = 0; i < 4; ++i)
                    ASSERT_EQ(u32(out + 16 * g + 4 * i),
                              model(yp + 4 * g, host(u) + 2 * g, host(v) + 2 * g, i))
                        << "round " << round << " row " << row << " group " << g << " pixel " << i;
            EXPECT_EQ(u32(out + 16 * groups), 0xCCCCCCCCu) << "past the row";
        }
        EXPECT_EQ(u32(var_out1), out1 + 16 * n);
        EXPECT_EQ(u32(var_out2), out2 + 16 * n);
        EXPECT_EQ(u32(var_y1), y1 + 4 * groups);
        EXPECT_EQ(u32(var_y2), y2 + 4 * groups);
        EXPECT_EQ(u32(var_u), u + 2 * groups);
        EXPECT_EQ(u32(var_v), v + 2 * groups);
        EXPECT_EQ(cpu->regs[0], out2 + 16 * n);
        EXPECT_EQ(cpu->regs[2], y2 + 4 * groups);
        EXPECT_EQ(cpu->regs[1], 0xC1C1C1C1u);
        EXPECT_EQ(cpu->regs[4], esp + 8);
        EXPECT_EQ(cpu->eip, return_address);
        EXPECT_EQ(u32(esp - 4), 0xB0B0B0B0u);
        EXPECT_EQ(u32(esp - 8), 0xB5B5B5B5u);
        EXPECT_EQ(u32(esp - 12), 0xB6B6B6B6u);
        EXPECT_EQ(u32(esp - 16), 0xB7B7B7B7u);
    }
}

// --- Fixed getter ---------------------------------------------------------------------------

TEST_F(NativeHooks, FixedGetterReturns500) {
    call({});
    const uint32_t esp = cpu->regs[4];
    EXPECT_EQ(windows::native_fixed_getter(*cpu, nullptr, cpu->flat_window), 1u);
    EXPECT_EQ(cpu->regs[0], 500u);
    EXPECT_EQ(cpu->regs[4], esp + 4);
    EXPECT_EQ(cpu->eip, return_address);
}

// --- Uncommitted memory ---------------------------------------------------------------------

// Each routine meets a page that is not committed: the guest gets #PF at the
// first missing byte and nothing (memory, registers) changes.
TEST_F(NativeBinkColour, UncommittedRangesFaultWithoutChanges) {
    const uint32_t missing = data_page + 0x2000; // the page after the data
    struct case_t {
        const char* name;
        std::function<void()> prepare;
        windows::native_routine_t routine;
        uint32_t address;
        bool write;
    };
    auto coefficients = [&](uint32_t out, uint32_t state, uint32_t next) {
        if (state != missing) {
            put32(state, next);
            put32(state + 8, 0);
            put32(state + 12, 0);
        }
        call({out, state});
    };
    auto colour = [&](uint32_t out2) {
        fill_tables(false);
        put32(var_out1, pixels + 0x1000);
        put32(var_out2, out2);
        put32(var_y1, pixels);
        put32(var_y2, pixels + 0x100);
        put32(var_u, pixels + 0x200);
        put32(var_v, pixels + 0x300);
        call({2});
    };
    const std::vector<case_t> cases = {
        {"output block ends on a missing page", [&] { coefficients(missing - 64, state_block, stream); },
         windows::native_bink_decode_coefficients, missing, true},
        {"input word on a missing page", [&] { coefficients(out_block, state_block, missing); },
         windows::native_bink_decode_coefficients, missing, false},
        {"state on a missing page", [&] { coefficients(out_block, missing, stream); },
         windows::native_bink_decode_coefficients, missing, false},
        {"row 2 ends on a missing page", [&] { colour(missing - 16); }, windows::native_bink_yuv_to_rgb32,
         missing, true},
        {"getter's stack missing", [&] { cpu->regs[4] = missing; }, windows::native_fixed_getter, missing,
         false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pending_vector = 0;
        std::memset(host(stream), 0, 16);
        c.prepare();
        std::vector<uint8_t> before(host(data_page), host(data_page) + 0x2000);
        std::vector<uint8_t> pixels_before(host(pixels), host(pixels) + 0x4000);
        std::vector<uint8_t> vars_before(host(var_out1), host(var_out1) + 24);
        std::vector<uint8_t> stack_before(host(stack_page), host(stack_page) + 0x1000);
        const uint32_t esp = cpu->regs[4];
        const uint32_t eip = cpu->eip = 0x10029644;
        const uint32_t eax = cpu->regs[0] = 0xA0A0A0A0;
        EXPECT_EQ(c.routine(*cpu, nullptr, cpu->flat_window), 0u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->cr[2], c.address);
        EXPECT_EQ(cpu->pending_error_code & 2u, c.write ? 2u : 0u);
        EXPECT_EQ(std::vector<uint8_t>(host(data_page), host(data_page) + 0x2000), before);
        EXPECT_EQ(std::vector<uint8_t>(host(pixels), host(pixels) + 0x4000), pixels_before);
        EXPECT_EQ(std::vector<uint8_t>(host(var_out1), host(var_out1) + 24), vars_before);
        EXPECT_EQ(std::vector<uint8_t>(host(stack_page), host(stack_page) + 0x1000), stack_before);
        EXPECT_EQ(cpu->regs[4], esp);
        EXPECT_EQ(cpu->eip, eip);
        EXPECT_EQ(cpu->regs[0], eax);
    }
}

// --- Patching -------------------------------------------------------------------------------

const uint8_t coefficient_bytes[16] = {0x81, 0xEC, 0x34, 0x01, 0x00, 0x00, 0x8B, 0x84,
                                       0x24, 0x3C, 0x01, 0x00, 0x00, 0x53, 0x55, 0x8B};
const uint8_t colour_bytes[16] = {0x53, 0x55, 0x56, 0x57, 0x8B, 0x3D, 0xF8, 0x57,
                                  0x04, 0x10, 0x8B, 0x15, 0x00, 0x58, 0x04, 0x10};
const uint8_t getter_bytes[16] = {0xA1, 0xEC, 0x51, 0x4D, 0x00, 0xC3, 0x90, 0x90,
                                  0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};

class NativeHookPatching : public NativeHooks {
protected:
    // An image at `base` of `extent` bytes with the three routines' bytes at
    // their RVAs; `delta` is added to entry 1's absolute addresses, as base
    // relocation does for a copy away from its preferred base.
    void image(uint32_t base, uint32_t extent, uint32_t delta = 0) {
        cpu->allocate_linear_memory(base, extent);
        std::memcpy(host(base + 0x29640), coefficient_bytes, 16);
        std::memcpy(host(base + 0x1BC10), colour_bytes, 16);
        put32(base + 0x1BC16, u32(base + 0x1BC16) + delta);
        put32(base + 0x1BC1C, u32(base + 0x1BC1C) + delta);
        std::memcpy(host(base + 0xDAC0), getter_bytes, 16);
    }
    std::vector<uint8_t> bytes(uint32_t address) { return {host(address), host(address) + 16}; }
};

TEST_F(NativeHookPatching, MatchesByNameRvaAndBytes) {
    struct case_t {
        const char* file;
        uint32_t base, extent, delta;
        uint32_t patched; // bit per entry
    };
    const case_t cases[] = {
        {"binkw32.dll", 0x10000000, 0x48000, 0, 0b011},
        {"BINKW32.DLL", 0x10000000, 0x48000, 0, 0b011},
        {"binkw32x.dll", 0x10000000, 0x48000, 0, 0b011},
        {"bink.dll", 0x10000000, 0x48000, 0, 0},
        {"vireo4.exe", 0x10000000, 0x48000, 0, 0b100},
        {"VIREO4", 0x10000000, 0x48000, 0, 0b100},
        // Relocated: entry 1's addresses moved with the image.
        {"binkw32.dll", 0x20000000, 0x48000, 0x10000000, 0b001},
        // RVA + 16 must lie below the extent.
        {"binkw32.dll", 0x10000000, 0x29650, 0, 0b010},
        {"binkw32.dll", 0x10000000, 0x29651, 0, 0b011},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.base) + " extent " +
                     std::to_string(c.extent));
        image(c.base, 0x48000, c.delta);
        EXPECT_EQ(windows::apply_native_hooks(*cpu, c.base, c.extent, c.file), c.patched);
        const uint32_t rvas[3] = {0x29640, 0x1BC10, 0xDAC0};
        const uint8_t* expected[3] = {coefficient_bytes, colour_bytes, getter_bytes};
        for (unsigned i = 0; i < 3; ++i) {
            std::vector<uint8_t> want(expected[i], expected[i] + 16);
            if (i == 1 && c.delta) {
                want[9] = 0x20; // F8 57 04 10 and 00 58 04 10 + 1000'0000h
                want[15] = 0x20;
            }
            if (c.patched & (1u << i)) {
                want[0] = 0x0F;
                want[1] = 0x0B;
                want[2] = uint8_t(i);
                want[3] = 0xF0;
            }
            EXPECT_EQ(bytes(c.base + rvas[i]), want) << "entry " << i;
        }
        cpu->free_linear_memory(c.base, 0x48000);
    }
}

TEST(NativeHookPatchingPaged, PagedModelPatchesNothing) {
    flat_machine_t machine;
    machine.flat = false;
    std::unique_ptr<i386::i386_t, cpu_deleter_t> cpu(i386::i386_t::create(&machine, 0x100000, false));
    ASSERT_TRUE(cpu);
    ASSERT_FALSE(cpu->flat);
    cpu->allocate_linear_memory(0x10000000, 0x48000);
    EXPECT_EQ(windows::apply_native_hooks(*cpu, 0x10000000, 0x48000, "binkw32.dll"), 0u);
    EXPECT_FALSE(windows::run_native_hook(*cpu, nullptr, 0xF002));
}

TEST_F(NativeHooks, DispatchCountsAndEndsTheRun) {
    EXPECT_EQ(windows::native_hook_count(), 3u);
    call({});
    cpu->instruction_count = 1000;
    cpu->keep_running = 1;
    EXPECT_TRUE(windows::run_native_hook(*cpu, nullptr, 0xF002));
    EXPECT_EQ(cpu->regs[0], 500u);
    EXPECT_EQ(cpu->instruction_count, 1001u);
    EXPECT_EQ(cpu->keep_running, 0u);
    // Numbers past the table name nothing.
    EXPECT_FALSE(windows::run_native_hook(*cpu, nullptr, 0xF003));
    EXPECT_FALSE(windows::run_native_hook(*cpu, nullptr, 0xF0FF));
}

// --- Through win-run --------------------------------------------------------------------------

class W10WinRun : public win_run_test::WinRun {
protected:
    void put_bytes(const std::vector<uint8_t>& bytes, const std::string& as) {
        std::ofstream out(std::filesystem::path(dir) / as, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The game stand-in with the getter's bytes at RVA DAC0h.
    std::vector<uint8_t> vireo() {
        pe_test::pe_patcher_t file = pe_test::pe_patcher_t::guest("w10_vireo.exe");
        const uint32_t at = file.file_offset(0xDAC0);
        std::copy(std::begin(getter_bytes), std::end(getter_bytes), file.file.begin() + at);
        return file.file;
    }
};

// 500 = 1F4h; the exit status keeps its low byte, F4h = 244.
TEST_F(W10WinRun, GetterOfTheGameRunsAsHostCode) {
    put_bytes(vireo(), "vireo4.exe");
    const win_run_test::outcome_t o = run_program("vireo4.exe");
    EXPECT_EQ(o.exit_code, 244) << o.err;
}

// Under another name the getter runs as the guest's own code, which reads a
// variable the stand-in does not have.
TEST_F(W10WinRun, GetterUnderAnotherNameIsNotReplaced) {
    put_bytes(vireo(), "vireo.exe");
    const win_run_test::outcome_t o = run_program("vireo.exe");
    EXPECT_NE(o.exit_code, 244) << o.err;
}

// The Bink stand-in: both routines patched at 10000000h and called on the
// program's inputs; its copies under other names load elsewhere (relocated):
// binkw32x.dll gets entry 0 only, bink.dll nothing.
TEST_F(W10WinRun, BinkRoutinesRunAsHostCode) {
    // The stand-in's layout is what the fixture relies on.
    pe_test::pe_patcher_t dll = pe_test::pe_patcher_t::guest("w10_binkw32.dll");
    ASSERT_EQ(dll.image_base(), 0x10000000u);
    ASSERT_EQ(dll.u32_at_rva(0x29640), 0x0134EC81u);
    ASSERT_EQ(dll.u32_at_rva(0x1BC16), 0x100457F8u);
    for (const char* name : {"binkw32.dll", "binkw32x.dll", "bink.dll"})
        put_bytes(dll.file, name);
    put("w10_bink", "w10_bink.exe");
    const win_run_test::outcome_t o = run_program("w10_bink.exe");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // The coefficients of the "groups and appends" case above; the colours
    // by hand from the program's tables: o = 16, s = 4000h (ys = y - 16),
    // q = 7F00h (clamps to 0-255), BU[c] = {10c, 10c+5}, GV[c] = {-2c,
    // -2c-1}, GU[c] = {-c, -c-1}, RV[c] = {20c, 20c+3}; Y rows {116, 16, 0,
    // 255} and {20, 30, 40, 50}, U {3, 4}, V {5, 6}. Row 1 pixel 0: blue 30 +
    // 100, green -10 - 3 + 100, red 100 + 100 = C8'57'82h.
    EXPECT_EQ(o.out, "base 10000000\n"
                     "coefficients 0F0B00F0\n"
                     "colour 0F0B01F0\n"
                     "eax-out 00000000\n"
                     "ecx FFFF0001\n"
                     "edx 00000000\n"
                     "esp moved 00000000\n"
                     "out 00000000 = FFFFAAAA\n"
                     "out 00000012 = 00000001\n"
                     "out 00000013 = FFFFFFFF\n"
                     "out 0000001B = 00000001\n"
                     "out 00000036 = FFFFFFFF\n"
                     "out 00000037 = 00000001\n"
                     "out 0000003E = 00000001\n"
                     "out 0000003F = FFFFFFFF\n"
                     "next-stream 00000004\n"
                     "kept 5A5A1234\n"
                     "bits 00000000\n"
                     "left 00000005\n"
                     "eax-row2 00000010\n"
                     "pixel 00C85782\n"
                     "pixel 00670023\n"
                     "pixel 00780028\n"
                     "pixel 00FFDDFF\n"
                     "pixel 00680022\n"
                     "pixel 00750031\n"
                     "pixel 00900840\n"
                     "pixel 009D104F\n"
                     "after row 2 00000000\n"
                     "out1 var 00000010\n"
                     "y1 var 00000004\n"
                     "y2 var 00000004\n"
                     "u var 00000002\n"
                     "v var 00000002\n"
                     "copy moved 00000001\n"
                     "copy coefficients 0F0B00F0\n"
                     "copy colour 53555657\n"
                     "other coefficients 81EC3401\n"
                     "other colour 53555657\n");
}

// An output block that runs onto a page that is not committed: the guest gets
// an access violation (C0000005h) at the patched routine, which nothing
// handles: win-run names it and stops with 125.
TEST_F(W10WinRun, UncommittedOutputGivesTheGuestAnAccessViolation) {
    pe_test::pe_patcher_t dll = pe_test::pe_patcher_t::guest("w10_binkw32.dll");
    put_bytes(dll.file, "binkw32.dll");
    put("w10_bink", "w10_bink.exe");
    const win_run_test::outcome_t o = run_program("w10_bink.exe", "fault");
    EXPECT_EQ(o.exit_code, 125) << o.err;
    EXPECT_EQ(o.out, "base 10000000\ncoefficients 0F0B00F0\ncolour 0F0B01F0\ncalling\n");
    EXPECT_NE(o.err.find("0xc0000005"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("win-run: the program ended on an unhandled exception C0000005h (access violation) at 1"),
              std::string::npos)
        << o.err;
}

} // namespace
