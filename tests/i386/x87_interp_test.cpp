// The x87 instructions in every handler set: loads and stores with their
// conversions, register moves, arithmetic, comparisons, classification,
// control and environment instructions, the WAIT check, faults and device
// pages. Expected values are worked out by hand from the formats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "i386/x87_kernels.h"
#include "tests/flat_window.h"
#include "tests/i386/sets_fixture.h"
#include "tests/i386/x87_reference.h"

namespace i386_test {
namespace {

// The double image of the default NaN that invalid operations are expected to produce: sign set,
// quiet bit set, zero payload.
constexpr uint64_t dnan = 0xFFF8000000000000ull;
// IEEE double 1.0: biased exponent 3FFh and a zero fraction.
constexpr uint64_t one = 0x3FF0000000000000ull;

// Reads ST(i) as raw bits. The physical slot is (TOP + i) mod 8, so with TOP 6 and i 3 it reads
// register 1. A byte copy keeps NaN payloads and signalling bits exactly as stored.
uint64_t st_bits(const i386::i386_t& c, unsigned i) {
    uint64_t b;
    std::memcpy(&b, &c.fpu_regs[(c.fpu_top + i) & 7], 8);
    return b;
}
// Tests the physical slot's bit in fpu_valid, the per-register mask of slots holding a value. A
// clear bit means empty, whatever bits the slot still holds.
bool st_valid(const i386::i386_t& c, unsigned i) {
    return c.fpu_valid & (1u << ((c.fpu_top + i) & 7));
}

// ST(0), ST(1), ... as bit patterns, every one of them holding a value; the
// unit otherwise initialised (control 037Fh, status 0).
void set_stack(i386::i386_t& c, std::initializer_list<uint64_t> values) {
    // 037Fh sets all six exception masks, precision control 11 and rounding to nearest. Clearing
    // fpu_valid first leaves every slot past the listed values empty.
    c.fpu_control = 0x037F;
    c.fpu_status = 0;
    c.fpu_valid = 0;
    // TOP becomes (8 - n) mod 8, so n values fill registers TOP..7 and the last listed lands in
    // register 7. For example, three values give TOP 5 with ST(0) in slot 5 and ST(2) in slot 7.
    // An empty list gives TOP 0 with nothing valid, and eight values also give TOP 0 but with
    // every slot valid.
    c.fpu_top = uint8_t((8 - values.size()) & 7);
    unsigned i = 0;
    for (uint64_t v : values) {
        // Each value goes to the slot ST(i) maps to, which is then marked as holding a value.
        const unsigned p = (c.fpu_top + i++) & 7;
        std::memcpy(&c.fpu_regs[p], &v, 8);
        c.fpu_valid |= uint8_t(1u << p);
    }
}

// Writes a value's bytes unaligned into guest memory, in host byte order.
template <typename T>
void put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
// Reads a value of type T from unaligned guest bytes, the counterpart of put.
template <typename T>
T get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// How a case writes its instructions: the opcode with a memory operand at
// the case's data (offset `at` into it), or plain bytes.
struct encoder_t {
    // 16 or 32; it picks which ModRM form mem emits.
    unsigned addr_bits;
    uint32_t data_address; // offset in DS (segmented) or linear (flat)

    // Emits the opcode, a ModRM byte with mod 00 and /reg in bits 3-5, then an absolute
    // displacement. Under 16-bit addressing that is rm 110 with a 16-bit displacement, so only the
    // low 16 bits of the address survive. Otherwise it is rm 101 with a 32-bit displacement. For
    // example, reg 7 at offset 0 with data_address 0100h in 16-bit mode gives DB 3E 00 01.
    std::vector<uint8_t> mem(uint8_t opcode, unsigned reg, uint32_t at = 0) const {
        const uint32_t a = data_address + at;
        if (addr_bits == 16)
            return {opcode, uint8_t((reg << 3) | 6), uint8_t(a), uint8_t(a >> 8)};
        return {opcode, uint8_t((reg << 3) | 5), uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24)};
    }
};

using program_t = std::vector<std::vector<uint8_t>>;

// One check: a name for the trace, and a program builder taking the encoder so the same case
// assembles for every set's address size. Setup runs after the fixture's reset, and check receives
// the operand size for layouts that depend on it.
struct x87_case_t {
    const char* name;
    std::function<program_t(const encoder_t&)> program;
    std::function<void(i386::i386_t&, uint8_t*)> setup;
    std::function<void(const i386::i386_t&, const uint8_t*, unsigned op_bits)> check;
};

// Runs x87 cases under every handler set that all_sets_test provides; flat sets are skipped when
// no flat window could be made.
class x87_test : public all_sets_test {
protected:
    // Offset of the data area within DS for the segmented sets; data_of adds real_data_base to
    // reach the host bytes.
    static constexpr uint32_t data_offset = 0x0100;
    // Linear address of the data area for flat sets. SetUp allocates 1000h bytes there, so
    // anything from flat_data + 1000h on is unallocated.
    static constexpr uint32_t flat_data = 0x00500000;
    bool have_flat = false;

    void SetUp() override {
        all_sets_test::SetUp();
        // Flat sets depend on make_flat succeeding, and only then is the data page allocated.
        have_flat = make_flat();
        if (have_flat) flat_cpu->allocate_linear_memory(flat_data, 0x1000);
    }

    // Host pointer to the same bytes the encoder addresses. For flat sets it is the flat window at
    // flat_data; otherwise it is RAM at the real-mode data base plus data_offset.
    uint8_t* data_of(const set_t& s) {
        return s.flat ? flat_cpu->flat_window + flat_data : cpu->ram + real_data_base + data_offset;
    }

    // Runs the program (each instruction behind the set's prefixes); the
    // run's result.
    uint32_t run_program(const set_t& s, const program_t& program) {
        // Every instruction gets the set's prefixes in front. i386_execute then counts each
        // prefixed instruction as one, so program.size() covers the whole program.
        i386::i386_t& c = s.flat ? *flat_cpu : *cpu;
        std::vector<uint8_t> bytes;
        for (const auto& instruction : program) {
            bytes.insert(bytes.end(), s.prefixes.begin(), s.prefixes.end());
            bytes.insert(bytes.end(), instruction.begin(), instruction.end());
        }
        // A NOP follows the last instruction but lies outside the count passed to i386_execute.
        bytes.push_back(0x90);
        uint8_t* code = s.flat ? c.flat_window + flat_code : c.ram + real_code;
        std::memcpy(code, bytes.data(), bytes.size());
        // Flat sets just set EIP to flat_code. Segmented sets go through prepare_real after the
        // code is copied, which also resets the segments.
        if (s.flat)
            c.eip = flat_code;
        else
            prepare_real();
        // Callers treat 0 as a completed run and 1 as a stop on a fault with pending_vector set.
        return i386::i386_execute(&c, int32_t(program.size()));
    }

    // For every set and case, the same steps run in order: reset memory and the unit, let the case
    // adjust state, run it, require that no fault is pending, then check.
    void run_cases(const std::vector<x87_case_t>& cases) {
        for (const set_t& s : all_sets) {
            if (s.flat && !have_flat) continue;
            i386::i386_t& c = s.flat ? *flat_cpu : *cpu;
            const encoder_t enc{s.addr_bits, s.flat ? flat_data : data_offset};
            for (const auto& t : cases) {
                SCOPED_TRACE(std::string(s.name) + ": " + t.name);
                uint8_t* data = data_of(s);
                // 128 bytes of CCh make every byte an instruction did not write recognisable, for
                // example the 11th byte after a 10-byte store.
                std::memset(data, 0xCC, 128);
                set_stack(c, {});
                // Low flags byte with only reserved bit 1 set and OF clear, so flags set by
                // FCOMI-style instructions are exactly visible.
                c.flags_lahf = 0x02;
                c.flags_of = 0;
                // EAX marker: FNSTSW AX must replace only AX, giving 1234xxxxh.
                c.regs[0] = 0x12345678;
                // Setup runs after the reset, so it may override the control word, the status
                // word, the tags or the stack.
                t.setup(c, data);
                ASSERT_EQ(run_program(s, t.program(enc)), 0u);
                // No case may leave an exception vector pending.
                EXPECT_EQ(c.pending_vector, 0u);
                t.check(c, data, s.op_bits);
            }
        }
    }
};

auto no_setup = [](i386::i386_t&, uint8_t*) {};

TEST_F(x87_test, LoadsConvertExactlyPushAndClearC1) {
    std::vector<x87_case_t> cases = {
        {"FLD m64 keeps a signalling NaN", [](const encoder_t& e) { return program_t{e.mem(0xDD, 0)}; },
         [](i386::i386_t& c, uint8_t* d) {
             // 7FF0000000000001h is a signalling NaN, with the quiet bit clear and a nonzero
             // fraction. The load must keep it bit for bit, and C1 (0200h), set here, must be
             // cleared.
             put<uint64_t>(d, 0x7FF0000000000001ull);
             c.fpu_status = 0x0200;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             // One push from an empty unit at TOP 0 wraps TOP to 7.
             EXPECT_EQ(c.fpu_top, 7);
             EXPECT_EQ(st_bits(c, 0), 0x7FF0000000000001ull);
             EXPECT_TRUE(st_valid(c, 0));
             EXPECT_EQ(c.fpu_status, 0);
         }},
        {"FLD m32 1.5 and a signalling NaN", [](const encoder_t& e) { return program_t{e.mem(0xD9, 0), e.mem(0xD9, 0, 4)}; },
         [](i386::i386_t&, uint8_t* d) {
             // 3FC00000h is 1.5f. FF800001h is a negative single signalling NaN; widening shifts
             // its fraction up 29 bits (1 << 29 = 20000000h) and sets the quiet bit, giving
             // FFF8000020000000h.
             put<uint32_t>(d, 0x3FC00000);
             put<uint32_t>(d + 4, 0xFF800001);
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(st_bits(c, 1), 0x3FF8000000000000ull);
             EXPECT_EQ(st_bits(c, 0), 0xFFF8000020000000ull);
         }},
        {"FLD m80 rounds to nearest and makes unnormals indefinite",
         [](const encoder_t& e) { return program_t{e.mem(0xDB, 5), e.mem(0xDB, 5, 16)}; },
         [](i386::i386_t&, uint8_t* d) {
             // Significand 8000000000000001h with exponent 3FFFh is 1 + 2^-63, which rounds to
             // nearest into 1.0. Significand 4000000000000000h has the integer bit clear under a
             // nonzero exponent, an unnormal, which must load as the default NaN.
             put<uint64_t>(d, 0x8000000000000001ull);
             put<uint16_t>(d + 8, 0x3FFF);
             put<uint64_t>(d + 16, 0x4000000000000000ull);
             put<uint16_t>(d + 24, 0x3FFF);
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(st_bits(c, 1), one);
             EXPECT_EQ(st_bits(c, 0), dnan);
         }},
        {"FILD m16, m32, m64",
         [](const encoder_t& e) { return program_t{e.mem(0xDF, 0), e.mem(0xDB, 0, 4), e.mem(0xDF, 5, 8)}; },
         [](i386::i386_t&, uint8_t* d) {
             // DF /0, DB /0 and DF /5 load 16-, 32- and 64-bit integers. The extremes chosen,
             // INT32_MIN and -2^62, are exact in a double.
             put<int16_t>(d, -2);
             put<int32_t>(d + 4, INT32_MIN);
             put<int64_t>(d + 8, -(int64_t(1) << 62));
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(std::bit_cast<double>(st_bits(c, 2)), -2.0);
             EXPECT_EQ(std::bit_cast<double>(st_bits(c, 1)), -2147483648.0);
             EXPECT_EQ(std::bit_cast<double>(st_bits(c, 0)), -4611686018427387904.0);
         }},
        {"FILD m64 above 2^53 rounds by RC up", [](const encoder_t& e) { return program_t{e.mem(0xDF, 5)}; },
         [](i386::i386_t& c, uint8_t* d) {
             // 2^53 + 1 lies between the doubles 2^53 and 2^53 + 2. Control 0B7Fh has RC 10 (up),
             // so the result is 2^53 + 2 = 9007199254740994.
             put<int64_t>(d, (int64_t(1) << 53) + 1);
             c.fpu_control = 0x0B7F;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(std::bit_cast<double>(st_bits(c, 0)), 9007199254740994.0);
         }},
        {"FILD m64 above 2^53 rounds to nearest", [](const encoder_t& e) { return program_t{e.mem(0xDF, 5)}; },
         [](i386::i386_t&, uint8_t* d) { put<int64_t>(d, (int64_t(1) << 53) + 1); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             // Under round to nearest, the tie between 2^53 and 2^53 + 2 goes to the even
             // significand, 2^53 = 9007199254740992.
             EXPECT_EQ(std::bit_cast<double>(st_bits(c, 0)), 9007199254740992.0);
         }},
        {"FBLD", [](const encoder_t& e) { return program_t{e.mem(0xDF, 4)}; },
         [](i386::i386_t&, uint8_t* d) {
             // Packed BCD: nine bytes of two digits each, least significant first, then a sign
             // byte whose top bit set makes the value -12345678.
             const uint8_t bcd[10] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0x80};
             std::memcpy(d, bcd, 10);
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(std::bit_cast<double>(st_bits(c, 0)), -12345678.0);
         }},
    };
    run_cases(cases);
}

TEST_F(x87_test, StoresConvertAndPopAfterTheWrite) {
    std::vector<x87_case_t> cases = {
        {"FLD1, FSTP m80", [](const encoder_t& e) { return program_t{{0xD9, 0xE8}, e.mem(0xDB, 7)}; }, no_setup,
         [](const i386::i386_t& c, const uint8_t* d, unsigned) {
             // 1.0 as an 80-bit image has the explicit integer bit (8000000000000000h) and
             // exponent 3FFFh. Byte 10 still reading CCh shows exactly ten bytes were written. The
             // pop takes TOP from 7 back to 0 and empties the slot.
             EXPECT_EQ(get<uint64_t>(d), 0x8000000000000000ull);
             EXPECT_EQ(get<uint16_t>(d + 8), 0x3FFF);
             EXPECT_EQ(d[10], 0xCC);
             EXPECT_EQ(c.fpu_top, 0);
             EXPECT_EQ(c.fpu_valid, 0);
         }},
        {"FLDPI, FSTP m80 widens the double pi", [](const encoder_t& e) { return program_t{{0xD9, 0xEB}, e.mem(0xDB, 7)}; },
         no_setup,
         [](const i386::i386_t&, const uint8_t* d, unsigned) {
             // Widening the double pi shifts its 52 fraction bits up 11 under the explicit integer
             // bit, so the low bits of the image are zero. The exponent is 4000h because pi lies
             // in [2, 4).
             EXPECT_EQ(get<uint64_t>(d), 0xC90FDAA22168C000ull);
             EXPECT_EQ(get<uint16_t>(d + 8), 0x4000);
         }},
        {"FST m32 rounds to nearest", [](const encoder_t& e) { return program_t{e.mem(0xD9, 2)}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {0x3FF0000002000000ull}); }, // 1 + 2^-25
         [](const i386::i386_t& c, const uint8_t* d, unsigned) {
             // 1 + 2^-25 is below the midpoint 1 + 2^-24 between the singles 1 and 1 + 2^-23, so
             // nearest gives 3F800000h. FST does not pop, so TOP stays 7 with the slot valid.
             EXPECT_EQ(get<uint32_t>(d), 0x3F800000u);
             EXPECT_EQ(c.fpu_top, 7);
             EXPECT_TRUE(st_valid(c, 0));
         }},
        {"FSTP m32 rounds up under RC up", [](const encoder_t& e) { return program_t{e.mem(0xD9, 3)}; },
         [](i386::i386_t& c, uint8_t*) {
             set_stack(c, {0x3FF0000002000000ull});
             c.fpu_control = 0x0B7F;
         },
         [](const i386::i386_t& c, const uint8_t* d, unsigned) {
             // Under RC up the same value goes to the next single, 3F800001h. FSTP then pops TOP 7
             // back to 0 and empties the slot.
             EXPECT_EQ(get<uint32_t>(d), 0x3F800001u);
             EXPECT_EQ(c.fpu_top, 0);
             EXPECT_EQ(c.fpu_valid, 0);
         }},
        {"FST m64 keeps the bits", [](const encoder_t& e) { return program_t{e.mem(0xDD, 2)}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {0x7FF0000000000001ull}); },
         [](const i386::i386_t&, const uint8_t* d, unsigned) { EXPECT_EQ(get<uint64_t>(d), 0x7FF0000000000001ull); }},
        {"FIST m16 saturates", [](const encoder_t& e) { return program_t{e.mem(0xDF, 2)}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {std::bit_cast<uint64_t>(40000.0)}); },
         [](const i386::i386_t&, const uint8_t* d, unsigned) {
             // 40000 exceeds the int16 maximum 32767; the expected word is 7FFFh.
             EXPECT_EQ(get<uint16_t>(d), 0x7FFF);
         }},
        {"FISTP m16 of -40000 and of a NaN", [](const encoder_t& e) { return program_t{e.mem(0xDF, 3), e.mem(0xDF, 3, 2)}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {std::bit_cast<uint64_t>(-40000.0), dnan}); },
         [](const i386::i386_t& c, const uint8_t* d, unsigned) {
             // The first FISTP stores -40000 and pops, and the second stores the NaN. Both
             // expected words are 8000h, and after two pops nothing is valid.
             EXPECT_EQ(get<uint16_t>(d), 0x8000);
             EXPECT_EQ(get<uint16_t>(d + 2), 0x8000);
             EXPECT_EQ(c.fpu_valid, 0);
         }},
        {"FISTP m32 of 2^31 stores the indefinite and pops", [](const encoder_t& e) { return program_t{e.mem(0xDB, 3)}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {std::bit_cast<uint64_t>(2147483648.0)}); },
         [](const i386::i386_t& c, const uint8_t* d, unsigned) {
             // 2^31 is one past INT32_MAX; the expected dword is 80000000h and the store still
             // pops, leaving TOP 0.
             EXPECT_EQ(get<uint32_t>(d), 0x80000000u);
             EXPECT_EQ(c.fpu_top, 0);
         }},
        {"FLDCW RC zero, FISTP m32 of 2.7", [](const encoder_t& e) { return program_t{e.mem(0xD9, 5, 8), e.mem(0xDB, 3)}; },
         [](i386::i386_t& c, uint8_t* d) {
             // FLDCW reads 0F7Fh from data + 8: RC 11 (toward zero), so 2.7 stores as 2 and the
             // control word stays as loaded.
             set_stack(c, {std::bit_cast<uint64_t>(2.7)});
             put<uint16_t>(d + 8, 0x0F7F);
         },
         [](const i386::i386_t& c, const uint8_t* d, unsigned) {
             EXPECT_EQ(get<int32_t>(d), 2);
             EXPECT_EQ(c.fpu_control, 0x0F7F);
         }},
        {"FIST m32 of 2.5 and 3.5 to nearest", [](const encoder_t& e) { return program_t{e.mem(0xDB, 2), {0xD9, 0xC9}, e.mem(0xDB, 2, 4)}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {std::bit_cast<uint64_t>(2.5), std::bit_cast<uint64_t>(3.5)}); },
         [](const i386::i386_t&, const uint8_t* d, unsigned) {
             // FXCH (D9 C9) brings 3.5 up between the two stores. Nearest-even rounding sends the
             // ties 2.5 to 2 and 3.5 to 4.
             EXPECT_EQ(get<int32_t>(d), 2);
             EXPECT_EQ(get<int32_t>(d + 4), 4);
         }},
        {"FISTP m64", [](const encoder_t& e) { return program_t{e.mem(0xDF, 7)}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {std::bit_cast<uint64_t>(-1.0e15)}); },
         [](const i386::i386_t&, const uint8_t* d, unsigned) { EXPECT_EQ(get<int64_t>(d), -1000000000000000ll); }},
        {"FBSTP rounds to nearest whatever RC", [](const encoder_t& e) { return program_t{e.mem(0xDF, 6), e.mem(0xDF, 6, 10), e.mem(0xDF, 6, 20)}; },
         [](i386::i386_t& c, uint8_t*) {
             // Control 0F7Fh selects toward zero, but the expected results are rounded to nearest:
             // 3.5 gives 4 and -0.25 gives -0 (sign byte 80h). 1e18 has 19 digits, one more than
             // packed BCD's 18, so it stores the packed indefinite. Three pops empty the stack.
             set_stack(c, {std::bit_cast<uint64_t>(3.5), std::bit_cast<uint64_t>(-0.25), std::bit_cast<uint64_t>(1.0e18)});
             c.fpu_control = 0x0F7F;
         },
         [](const i386::i386_t& c, const uint8_t* d, unsigned) {
             const uint8_t four[10] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             const uint8_t minus_zero[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
             const uint8_t indefinite[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF};
             EXPECT_EQ(std::memcmp(d, four, 10), 0);
             EXPECT_EQ(std::memcmp(d + 10, minus_zero, 10), 0);
             EXPECT_EQ(std::memcmp(d + 20, indefinite, 10), 0);
             EXPECT_EQ(c.fpu_valid, 0);
         }},
    };
    run_cases(cases);
}

TEST_F(x87_test, RegisterMovesCopyBitsAndKeepTags) {
    const uint64_t nan_shaped = 0x7FF0000000000001ull; // an MMX value, say
    std::vector<x87_case_t> cases = {
        {"FXCH ST(3)", [](const encoder_t&) { return program_t{{0xD9, 0xCB}}; },
         [&](i386::i386_t& c, uint8_t*) {
             // The raw values 2 and 3 are double denormals. ST(3)'s tag is cleared below, so FXCH
             // ST(3) must swap the bits while each slot keeps its own tag: ST(0) stays valid and
             // ST(3) stays empty.
             set_stack(c, {one, 2, 3, nan_shaped});
             c.fpu_valid &= uint8_t(~(1u << ((c.fpu_top + 3) & 7)));
         },
         [&](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(st_bits(c, 0), nan_shaped);
             EXPECT_EQ(st_bits(c, 3), one);
             EXPECT_TRUE(st_valid(c, 0));
             EXPECT_FALSE(st_valid(c, 3)); // tags stay with the slots
         }},
        {"FLD ST(1)", [](const encoder_t&) { return program_t{{0xD9, 0xC1}}; },
         [&](i386::i386_t& c, uint8_t*) {
             // FLD ST(1) pushes a copy of the NaN-shaped pattern without quieting it, moving TOP
             // from 6 to 5. Unlike a memory load, it must leave C1 as set here.
             set_stack(c, {one, nan_shaped});
             c.fpu_status = 0x0200;
         },
         [&](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(st_bits(c, 0), nan_shaped);
             EXPECT_EQ(c.fpu_top, 5);
             EXPECT_EQ(c.fpu_status, 0x0200); // C1 unchanged
         }},
        {"FST ST(2) and FSTP ST(0)", [](const encoder_t&) { return program_t{{0xDD, 0xD2}, {0xDD, 0xD8}}; },
         [&](i386::i386_t& c, uint8_t*) {
             // ST(2)'s tag is cleared. FST ST(2) copies ST(0) there and marks the slot valid. FSTP
             // ST(0) then pops: TOP goes from 5 to 6, slot 5 empties, and the copy becomes ST(1).
             set_stack(c, {nan_shaped, one, one});
             c.fpu_valid &= uint8_t(~(1u << ((c.fpu_top + 2) & 7)));
         },
         [&](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_top, 6);
             EXPECT_EQ(st_bits(c, 1), nan_shaped);
             EXPECT_TRUE(st_valid(c, 1));
             EXPECT_FALSE(c.fpu_valid & (1u << 5)); // the old ST(0) slot
         }},
        {"FFREE ST(1), FINCSTP, FDECSTP", [](const encoder_t&) { return program_t{{0xDD, 0xC1}, {0xD9, 0xF7}, {0xD9, 0xF7}, {0xD9, 0xF6}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {one, one, one}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_top, 6);
             EXPECT_EQ(c.fpu_valid, 0x80 | 0x20);
             EXPECT_EQ(c.fpu_regs[6], 1.0);
         }},
        {"a ninth push overwrites without a flag", [](const encoder_t&) { return program_t{{0xD9, 0xEE}, {0xD9, 0xE5}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {one, one, one, one, one, one, one, one}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_top, 7);
             EXPECT_EQ(st_bits(c, 0), 0u);
             EXPECT_EQ(c.fpu_status, 0x4000); // FXAM: zero, not empty; no SF, no IE
         }},
        {"constants", [](const encoder_t&) { return program_t{{0xD9, 0xE9}, {0xD9, 0xEA}, {0xD9, 0xEC}, {0xD9, 0xED}}; },
         [](i386::i386_t& c, uint8_t*) { c.fpu_control = 0x0C7F; },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(st_bits(c, 3), 0x400A934F0979A371ull);
             EXPECT_EQ(st_bits(c, 2), 0x3FF71547652B82FEull);
             EXPECT_EQ(st_bits(c, 1), 0x3FD34413509F79FFull);
             EXPECT_EQ(st_bits(c, 0), 0x3FE62E42FEFA39EFull);
         }},
        {"FCMOVNBE with ZF set does nothing; FCMOVB with CF moves", [](const encoder_t&) { return program_t{{0xDB, 0xD1}, {0xDA, 0xC2}}; },
         [](i386::i386_t& c, uint8_t*) {
             // 43h sets ZF and CF. FCMOVNBE ST(0),ST(1) moves only when both are clear, so it does
             // nothing. FCMOVB ST(0),ST(2) moves on CF, copying the raw 3 into ST(0) and marking
             // the slot valid although setup emptied it.
             set_stack(c, {one, 2, 3});
             c.fpu_valid &= uint8_t(~(1u << c.fpu_top));
             c.flags_lahf = 0x02 | 0x40 | 0x01;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(st_bits(c, 0), 3u);
             EXPECT_TRUE(st_valid(c, 0));
         }},
    };
    run_cases(cases);
}

// Reinterprets a bit pattern as a double.
double d(uint64_t b) {
    return std::bit_cast<double>(b);
}
// Reinterprets a double as its bit pattern.
uint64_t b(double v) {
    return std::bit_cast<uint64_t>(v);
}

TEST_F(x87_test, ArithmeticFormsPrecisionAndZeroDivide) {
    std::vector<x87_case_t> cases = {
        {"FADD in single precision drops 2^-30", [](const encoder_t&) { return program_t{{0xD8, 0xC1}}; },
         [](i386::i386_t& c, uint8_t*) {
             // Control 007Fh has precision control 00, single. 1 + 2^-30 needs 31 significand
             // bits, so rounding to 24 bits gives 1.0. The default 037Fh keeps the term.
             set_stack(c, {one, b(std::ldexp(1.0, -30))});
             c.fpu_control = 0x007F;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) { EXPECT_EQ(d(st_bits(c, 0)), 1.0); }},
        {"FADD in double precision keeps 2^-30", [](const encoder_t&) { return program_t{{0xD8, 0xC1}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {one, b(std::ldexp(1.0, -30))}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) { EXPECT_EQ(d(st_bits(c, 0)), 1.0 + std::ldexp(1.0, -30)); }},
        {"FDIV of 1 by +0 sets ZE", [](const encoder_t&) { return program_t{{0xD8, 0xF1}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {one, 0}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             // 1 / +0 with ZE masked gives +infinity (7FF0000000000000h), and the status shows
             // only ZE (bit 2).
             EXPECT_EQ(st_bits(c, 0), 0x7FF0000000000000ull);
             EXPECT_EQ(c.fpu_status, 0x0004);
         }},
        {"FDIV of 0 by 0 gives the default NaN and ZE, no IE", [](const encoder_t&) { return program_t{{0xD8, 0xF1}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {0, 0}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             // 0 / 0 is expected to give the default NaN with ZE (0004h) and without IE (bit 0).
             EXPECT_EQ(st_bits(c, 0), dnan);
             EXPECT_EQ(c.fpu_status, 0x0004);
         }},
        {"FDIVR by a NaN sets ZE", [](const encoder_t&) { return program_t{{0xD8, 0xF9}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {0x7FF8000000000001ull, one}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_TRUE(std::isnan(d(st_bits(c, 0))));
             EXPECT_EQ(c.fpu_status, 0x0004);
         }},
        {"FSUBR ST(1),ST(0) and FSUBRP", [](const encoder_t&) { return program_t{{0xDC, 0xE1}, {0xDE, 0xE1}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {b(5.0), b(3.0)}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_top, 7);
             EXPECT_EQ(d(st_bits(c, 0)), 5.0 - (5.0 - 3.0));
             EXPECT_EQ(c.fpu_valid, 0x80);
         }},
        {"FDIVP ST(1),ST(0) and FDIVRP", [](const encoder_t&) { return program_t{{0xDE, 0xF9}, {0xD9, 0xE8}, {0xDE, 0xF1}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {b(2.0), b(8.0)}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_top, 7);
             EXPECT_EQ(d(st_bits(c, 0)), 1.0 / 4.0);
         }},
        {"memory forms m32real, m64real, m32int, m16int", [](const encoder_t& e) {
             // FADD m32 gives 1 + 2 = 3, FMUL m64 gives 30, FISUB m32int gives 24, and FIDIVR
             // m16int gives -48 / 24 = -2.
             return program_t{e.mem(0xD8, 0), e.mem(0xDC, 1, 8), e.mem(0xDA, 4, 16), e.mem(0xDE, 7, 20)};
         },
         [](i386::i386_t& c, uint8_t* dd) {
             set_stack(c, {b(1.0)});
             put<uint32_t>(dd, 0x40000000); // 2.0f
             put<double>(dd + 8, 10.0);
             put<int32_t>(dd + 16, 6);
             put<int16_t>(dd + 20, -48);
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(d(st_bits(c, 0)), -48.0 / ((1.0 + 2.0) * 10.0 - 6.0));
             EXPECT_TRUE(st_valid(c, 0));
         }},
        {"FSQRT, FCHS, FABS", [](const encoder_t&) { return program_t{{0xD9, 0xFA}, {0xD9, 0xC9}, {0xD9, 0xE0}, {0xD9, 0xC9}, {0xD9, 0xE1}}; },
         [](i386::i386_t& c, uint8_t*) {
             // FSQRT of -4 gives the default NaN. FXCH, FCHS of +0 (giving -0) and FXCH back
             // follow, then FABS clears the NaN's sign to 7FF8000000000000h. The whole status
             // word, C1 from setup included, must read 0.
             set_stack(c, {b(-4.0), 0});
             c.fpu_status = 0x0200;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(st_bits(c, 0), 0x7FF8000000000000ull); // FABS of the default NaN
             EXPECT_EQ(st_bits(c, 1), 0x8000000000000000ull);
             EXPECT_EQ(c.fpu_status, 0);
         }},
    };
    run_cases(cases);
}

TEST_F(x87_test, ComparisonsAndExamine) {
    std::vector<x87_case_t> cases = {
        {"FCOM and FUCOM with a NaN", [](const encoder_t&) { return program_t{{0xD8, 0xD1}}; },
         [](i386::i386_t& c, uint8_t*) {
             // FCOM ST(1) against a signalling NaN is unordered: C3, C2 and C0. The expected 4700h
             // also keeps the C1 set here and shows no IE.
             set_stack(c, {one, 0x7FF0000000000001ull});
             c.fpu_status = 0x0200;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) { EXPECT_EQ(c.fpu_status, 0x4700); }},
        {"FUCOM less", [](const encoder_t&) { return program_t{{0xDD, 0xE1}}; },
         [](i386::i386_t& c, uint8_t*) {
             // 1 < 2 gives C0 alone, and the C3 and C2 set here must be replaced.
             set_stack(c, {one, b(2.0)});
             c.fpu_status = 0x4400;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) { EXPECT_EQ(c.fpu_status, 0x0100); }},
        {"FCOMP ST(1) tags the new ST(0)", [](const encoder_t&) { return program_t{{0xD8, 0xD9}}; },
         [](i386::i386_t& c, uint8_t*) {
             // -0 and +0 compare equal, giving C3. The pop moves TOP from 6 to 7, and the new
             // ST(0) is the slot whose tag setup cleared, yet it must read as valid afterwards.
             set_stack(c, {b(-0.0), 0});
             c.fpu_valid &= uint8_t(~(1u << ((c.fpu_top + 1) & 7)));
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_status, 0x4000); // -0 equals +0
             EXPECT_EQ(c.fpu_top, 7);
             EXPECT_TRUE(st_valid(c, 0));
         }},
        {"FCOMP m64 leaves the new ST(0)'s tag", [](const encoder_t& e) { return program_t{e.mem(0xDC, 3)}; },
         [](i386::i386_t& c, uint8_t* dd) {
             // FCOMP m64: 3 > 2 leaves all condition codes clear, and here the new ST(0) keeps its
             // cleared tag after the pop.
             set_stack(c, {b(3.0), 0});
             c.fpu_valid &= uint8_t(~(1u << ((c.fpu_top + 1) & 7)));
             put<double>(dd, 2.0);
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_status, 0);
             EXPECT_FALSE(st_valid(c, 0));
         }},
        {"FICOM m16 and FTST", [](const encoder_t& e) { return program_t{e.mem(0xDE, 2), {0xD9, 0xE4}}; },
         [](i386::i386_t& c, uint8_t* dd) {
             // FICOM m16int of -5 against -5 gives C3, then FTST compares -5 with 0 and replaces
             // it with C0 alone (0100h).
             set_stack(c, {b(-5.0)});
             put<int16_t>(dd, -5);
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) { EXPECT_EQ(c.fpu_status, 0x0100); }},
        {"FCOMPP and FUCOMPP move TOP by 2 and clear both tags", [](const encoder_t&) { return program_t{{0xDE, 0xD9}, {0xDA, 0xE9}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {b(2.0), one, one, b(3.0)}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_top, 0);
             EXPECT_EQ(c.fpu_valid, 0);
             EXPECT_EQ(c.fpu_status, 0x0100);
         }},
        {"FCOMI unordered", [](const encoder_t&) { return program_t{{0xDB, 0xF1}}; },
         [](i386::i386_t& c, uint8_t*) {
             // SF (80h), AF (10h) and OF are set so FCOMI must clear them. An unordered result
             // sets ZF, PF and CF and leaves the FPU status word at 0.
             set_stack(c, {one, dnan});
             c.flags_lahf = 0x02 | 0x80 | 0x10;
             c.flags_of = 1;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.flags_lahf, 0x02 | 0x40 | 0x04 | 0x01);
             EXPECT_EQ(c.flags_of, 0);
             EXPECT_EQ(c.fpu_status, 0);
         }},
        {"FUCOMIP greater pops", [](const encoder_t&) { return program_t{{0xDF, 0xE9}}; },
         [](i386::i386_t& c, uint8_t*) {
             // ZF and CF are preset. 3 > 1 clears ZF, PF and CF, and the pop moves TOP from 6 to
             // 7.
             set_stack(c, {b(3.0), one});
             c.flags_lahf = 0x02 | 0x41;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.flags_lahf, 0x02);
             EXPECT_EQ(c.fpu_top, 7);
         }},
        {"FXAM of an empty slot holding -1.0", [](const encoder_t&) { return program_t{{0xD9, 0xE5}}; },
         [](i386::i386_t& c, uint8_t*) {
             // With the tag clear, FXAM reports empty (C3 | C0), and C1 still follows the sign of
             // the -1.0 left in the slot.
             set_stack(c, {b(-1.0)});
             c.fpu_valid = 0;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) { EXPECT_EQ(c.fpu_status, 0x4000 | 0x0200 | 0x0100); }},
    };
    run_cases(cases);
    // The classes, by hand: C3 C2 C0 of normal, denormal, infinity, NaN.
    const struct {
        // Bit pattern placed in ST(0) before FXAM.
        uint64_t value;
        // Expected status word after FXAM.
        uint16_t codes;
    } classes[] = {{one, 0x0400}, {1, 0x4400}, {0x7FF0000000000000ull, 0x0500}, {dnan, 0x0300}, {0, 0x4000}};
    // Normal 1.0 gives C2 and the smallest denormal (raw 1) gives C3 | C2. +infinity gives C2 | C0
    // and zero gives C3. The default NaN gives C0, plus C1 (0200h) for its set sign bit, making
    // 0300h.
    for (const auto& k : classes) {
        set_stack(*cpu, {k.value});
        cpu->ram[real_code] = 0xD9;
        cpu->ram[real_code + 1] = 0xE5;
        prepare_real();
        ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
        EXPECT_EQ(cpu->fpu_status, k.codes) << std::hex << k.value;
    }
}

TEST_F(x87_test, ControlAndStatusWords) {
    std::vector<x87_case_t> cases = {
        {"FNINIT, FLD1, FNSTSW AX", [](const encoder_t&) { return program_t{{0xDB, 0xE3}, {0xD9, 0xE8}, {0xDF, 0xE0}}; },
         [](i386::i386_t& c, uint8_t*) {
             // FNINIT sets control 037Fh, status 0, TOP 0 and every tag empty. FLD1 then pushes to
             // TOP 7, so the status is 7 << 11 = 3800h. FNSTSW AX replaces only AX, turning
             // 12345678h into 12343800h.
             set_stack(c, {one});
             c.fpu_control = 0x0C7B;
             c.fpu_status = 0x4505;
         },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.regs[0], 0x12343800u);
             EXPECT_EQ(c.fpu_control, 0x037F);
             EXPECT_EQ(c.fpu_valid, 0x80);
         }},
        {"FNCLEX keeps the condition codes", [](const encoder_t&) { return program_t{{0xDB, 0xE2}}; },
         [](i386::i386_t& c, uint8_t*) { c.fpu_status = 0xC7FF; },
         [](const i386::i386_t& c, const uint8_t*, unsigned) { EXPECT_EQ(c.fpu_status, 0x4700); }},
        {"FNSTCW and FNSTSW m16", [](const encoder_t& e) { return program_t{e.mem(0xD9, 7), e.mem(0xDD, 7, 2)}; },
         [](i386::i386_t& c, uint8_t*) {
             // Three values give TOP 5. FNSTSW m16 writes the status with TOP merged into bits
             // 11-13: 4001h | (5 << 11).
             set_stack(c, {one, one, one});
             c.fpu_control = 0x1B7F;
             c.fpu_status = 0x4001;
         },
         [](const i386::i386_t&, const uint8_t* dd, unsigned) {
             EXPECT_EQ(get<uint16_t>(dd), 0x1B7F);
             EXPECT_EQ(get<uint16_t>(dd + 2), 0x4001 | (5 << 11));
         }},
        {"FNSTENV in the layout of the operand size", [](const encoder_t& e) { return program_t{e.mem(0xD9, 6)}; },
         [](i386::i386_t& c, uint8_t*) {
             // Four values give TOP 4, with registers 4-7 valid and 0-3 empty (tag 11 each, the
             // low byte FFh).
             set_stack(c, {one, 0, 0x7FF0000000000000ull, 1});
             c.fpu_control = 0x0A7B;
             c.fpu_status = 0x4101;
         },
         [](const i386::i386_t& c, const uint8_t* dd, unsigned op_bits) {
             // Registers 4-7 hold 1.0, 0, infinity, a denormal: tags 00 01 10 00.
             const uint16_t tags = 0x24FF;
             EXPECT_EQ(c.fpu_control, 0x0A7B); // masks left alone
             EXPECT_EQ(c.fpu_top, 4);
             // The 32-bit environment is seven dwords (28 bytes): control, status, tags, then 16
             // bytes of pointer fields expected to be 0. Byte 28 must stay CCh.
             if (op_bits == 32) {
                 EXPECT_EQ(get<uint32_t>(dd), 0x0A7Bu);
                 EXPECT_EQ(get<uint32_t>(dd + 4), 0x4101u | (4u << 11));
                 EXPECT_EQ(get<uint32_t>(dd + 8), tags);
                 for (int i = 12; i < 28; ++i)
                     EXPECT_EQ(dd[i], 0) << i;
                 EXPECT_EQ(dd[28], 0xCC);
             } else {
                 // The 16-bit environment is seven words (14 bytes) in the same order, and byte 14
                 // stays untouched.
                 EXPECT_EQ(get<uint16_t>(dd), 0x0A7B);
                 EXPECT_EQ(get<uint16_t>(dd + 2), 0x4101 | (4 << 11));
                 EXPECT_EQ(get<uint16_t>(dd + 4), tags);
                 for (int i = 6; i < 14; ++i)
                     EXPECT_EQ(dd[i], 0) << i;
                 EXPECT_EQ(dd[14], 0xCC);
             }
         }},
        {"FNSAVE then FRSTOR gives every register back", [](const encoder_t& e) { return program_t{e.mem(0xDD, 6), {0xD9, 0xEE}, e.mem(0xDD, 4)}; },
         [](i386::i386_t& c, uint8_t*) {
             // Seven values give TOP 1 with slot 0 empty. FNSAVE writes the environment and eight
             // 10-byte images in ST order. FLDZ then pushes onto the unit FNSAVE initialised, and
             // FRSTOR reloads the lot.
             set_stack(c, {b(-2.5), 1, 0x7FF0000000000001ull, 0xFFF0000000000000ull, 0x8000000000000000ull,
                           0x123456789ABCDEF0ull, 0x7FF7FFFFFFFFFFFFull});
             c.fpu_control = 0x0E7F;
             c.fpu_status = 0x4123;
         },
         [](const i386::i386_t& c, const uint8_t* dd, unsigned op_bits) {
             // The register area is 8 × 10 = 80 bytes after the environment, so the byte just past
             // it must remain CCh.
             const unsigned env = op_bits == 32 ? 28 : 14;
             EXPECT_EQ(dd[env + 80], 0xCC);
             // ST(0) = -2.5 as an 80-bit image: significand A0..., exponent C000h.
             EXPECT_EQ(get<uint64_t>(dd + env), 0xA000000000000000ull);
             EXPECT_EQ(get<uint16_t>(dd + env + 8), 0xC000);
             const uint64_t want[7] = {b(-2.5), 1, 0x7FF0000000000001ull, 0xFFF0000000000000ull,
                                       0x8000000000000000ull, 0x123456789ABCDEF0ull, 0x7FF7FFFFFFFFFFFFull};
             // FRSTOR restores TOP 1 and each of the seven values bit for bit, NaNs included; slot
             // 0, empty before the save, also comes back valid.
             EXPECT_EQ(c.fpu_top, 1);
             for (unsigned i = 0; i < 7; ++i)
                 EXPECT_EQ(st_bits(c, i), want[i]) << i;
             EXPECT_EQ(c.fpu_valid, 0xFF); // every register loaded counts as holding a value
             EXPECT_EQ(c.fpu_control, 0x0E7F);
             EXPECT_EQ(c.fpu_status, 0x4123);
         }},
        {"FNSAVE initialises the unit", [](const encoder_t& e) { return program_t{e.mem(0xDD, 6), e.mem(0xD9, 7, 120), {0xDF, 0xE0}}; },
         [](i386::i386_t& c, uint8_t*) {
             // The save area is 94 or 108 bytes, so offset 120 lies past it. FNSTCW there reads
             // 037Fh, and FNSTSW AX reads 0, showing FNSAVE reset control, status and tags.
             set_stack(c, {one});
             c.fpu_control = 0x0C72;
             c.fpu_status = 0x0005;
         },
         [](const i386::i386_t& c, const uint8_t* dd, unsigned) {
             EXPECT_EQ(get<uint16_t>(dd + 120), 0x037F);
             EXPECT_EQ(c.regs[0] & 0xFFFF, 0u);
             EXPECT_EQ(c.fpu_valid, 0);
         }},
    };
    run_cases(cases);
}

// The function instructions reach their operations from every set.
TEST_F(x87_test, FunctionInstructions) {
    std::vector<x87_case_t> cases = {
        {"FSINCOS of 0, FPTAN of 2^63", [](const encoder_t&) { return program_t{{0xD9, 0xFB}, {0xD9, 0xCA}, {0xD9, 0xF2}}; },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {0, b(std::ldexp(1.0, 63))}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             EXPECT_EQ(c.fpu_top, 5);
             EXPECT_EQ(d(st_bits(c, 0)), std::ldexp(1.0, 63));
             EXPECT_EQ(st_bits(c, 1), 0u);
             EXPECT_EQ(d(st_bits(c, 2)), 1.0);
             EXPECT_EQ(c.fpu_status, 0x0400);
         }},
        {"F2XM1, FYL2X, FPATAN, FYL2XP1, FSCALE, FRNDINT, FXTRACT, FPREM, FPREM1, FSIN, FCOS",
         [](const encoder_t&) {
             return program_t{{0xD9, 0xF0}, {0xD9, 0xF1}, {0xD9, 0xF3}, {0xD9, 0xF9}, {0xD9, 0xFD}, {0xD9, 0xFC},
                              {0xD9, 0xF4}, {0xD9, 0xF8}, {0xD9, 0xF5}, {0xD9, 0xFE}, {0xD9, 0xFF}};
         },
         [](i386::i386_t& c, uint8_t*) { set_stack(c, {b(-1.0), b(8.0), b(2.0), b(0.0), b(5.0), b(3.0)}); },
         [](const i386::i386_t& c, const uint8_t*, unsigned) {
             // F2XM1 of -1: -0.5 (PE). FYL2X with x = -0.5 (negative) and
             // y = 8: the default NaN (IE), popped into ST(0). FPATAN with
             // that NaN as x and y = 2, FYL2XP1 with y = 0: the NaN, each
             // popping. FSCALE of the NaN by 5, FRNDINT: the NaN; FXTRACT
             // pushes it twice; FPREM, FPREM1, FSIN and FCOS give it back.
             // Left: NaN, NaN, 5, 3.
             EXPECT_EQ(c.fpu_top, 4);
             EXPECT_EQ(st_bits(c, 0), dnan);
             EXPECT_EQ(st_bits(c, 1), dnan);
             EXPECT_EQ(d(st_bits(c, 2)), 5.0);
             EXPECT_EQ(d(st_bits(c, 3)), 3.0);
             // The low six status bits are the exception flags: 01h is IE and 20h is PE.
             EXPECT_EQ(c.fpu_status & 0x3F, 0x21); // IE from FYL2X, PE from F2XM1
         }},
    };
    run_cases(cases);
}

// FLDENV and FRSTOR read their images in the layout of the operand size.
TEST_F(x87_test, RestoreImagesInBothLayouts) {
    for (const set_t& s : all_sets) {
        if (s.flat && !have_flat) continue;
        SCOPED_TRACE(s.name);
        i386::i386_t& c = s.flat ? *flat_cpu : *cpu;
        const encoder_t enc{s.addr_bits, s.flat ? flat_data : data_offset};
        // Field width of the environment: 4 bytes in the 32-bit layout, 2 in the 16-bit one.
        // Control, status and tags sit at 0, f and 2f.
        const unsigned f = s.op_bits == 32 ? 4 : 2;
        uint8_t* dd = data_of(s);
        std::memset(dd, 0, 128);
        put<uint16_t>(dd, 0x0F7F);
        // The status field carries TOP 7 in bits 11-13 (3800h) and the tag field FFFFh marks every
        // register empty. After FLDENV, TOP lives in fpu_top and the status word reads 4001h
        // without it.
        put<uint16_t>(dd + f, 0x3800 | 0x4001);
        put<uint16_t>(dd + 2 * f, 0xFFFF);
        set_stack(c, {one});
        ASSERT_EQ(run_program(s, {enc.mem(0xD9, 4)}), 0u);
        EXPECT_EQ(c.fpu_control, 0x0F7F);
        EXPECT_EQ(c.fpu_top, 7);
        EXPECT_EQ(c.fpu_status, 0x4001);
        EXPECT_EQ(c.fpu_valid, 0);
        // FRSTOR of the same words with eight images of 1.0.
        for (unsigned i = 0; i < 8; ++i) {
            // Images start after the seven-field environment at 7f. Image i has significand
            // 8000000000000000h and exponent 3FFFh + i, which is 2^i. FRSTOR must load them as
            // ST(0)..ST(7) and mark every slot valid, although the tag field says empty.
            put<uint64_t>(dd + 7 * f + 10 * i, 0x8000000000000000ull);
            put<uint16_t>(dd + 7 * f + 10 * i + 8, uint16_t(0x3FFF + i));
        }
        ASSERT_EQ(run_program(s, {enc.mem(0xDD, 4)}), 0u);
        EXPECT_EQ(c.fpu_valid, 0xFF);
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(d(st_bits(c, i)), double(1u << i));
        // The restored rounding is in force: FISTP of 2.7 under RC zero.
        put<double>(dd + 112, 2.7);
        // FLD m64 of 2.7 pushes onto the full stack, then FISTP m32 under the restored RC 11
        // (toward zero) stores 2.
        ASSERT_EQ(run_program(s, {enc.mem(0xDD, 0, 112), enc.mem(0xDB, 3, 100)}), 0u);
        EXPECT_EQ(get<int32_t>(dd + 100), 2);
    }
}

TEST_F(x87_test, RealModeSaveAreaAtTheSegmentedAddress) {
    set_stack(*cpu, {one});
    // FNSAVE then FRSTOR, both at DS:0010h. With DS base 12340h the image lands at linear 12350h
    // in the 16-bit layout.
    const uint8_t program[] = {0xDD, 0x36, 0x10, 0x00, 0xDD, 0x26, 0x10, 0x00};
    std::memcpy(cpu->ram + real_code, program, sizeof program);
    prepare_real();
    cpu->segs[i386::seg_ds].selector = 0x1234;
    cpu->segs[i386::seg_ds].base = 0x12340;
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(get<uint16_t>(cpu->ram + 0x12350), 0x037F);
    EXPECT_EQ(get<uint16_t>(cpu->ram + 0x12354), 0x3FFF); // tags: only ST(0) (register 7) valid
    // The first register image follows the 14-byte environment, and its exponent word (offset 8)
    // is 3FFFh for 1.0.
    EXPECT_EQ(get<uint16_t>(cpu->ram + 0x12350 + 14 + 8), 0x3FFF);
    // FNSAVE leaves the unit initialised. The second instruction, FRSTOR, must bring back TOP 7
    // and 1.0.
    EXPECT_EQ(cpu->fpu_valid, 0);
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->fpu_top, 7);
    EXPECT_EQ(st_bits(*cpu, 0), one);
}

// In protected mode the image lies at the segment's base plus the offset,
// in the layout of the code's operand size (an operand-size prefix switches).
TEST_F(x87_test, ProtectedModeImagesAtTheSegmentBase) {
    auto& c = *cpu;
    // Sets CR0.PE. Each segment then gets base, selector, descriptor and bounds explicitly, since
    // the run needs protected-mode segments.
    c.cr[0] |= i386::cr0_pe;
    // DS has base 30000h, CS has base real_code and selector 08h, and the rest have base 0. The
    // read and write bounds span the whole 32-bit offset range.
    for (unsigned seg = 0; seg < 6; ++seg) {
        auto& r = c.segs[seg];
        r.base = seg == i386::seg_ds ? 0x30000 : (seg == i386::seg_cs ? real_code : 0);
        r.selector = seg == i386::seg_cs ? 0x08 : 0x10;
        // High descriptor dword: CFh gives G = 1 and D = 1, so the code defaults to 32-bit
        // operands. 9Bh is a present accessed code segment with read access, and 93h a present
        // accessed writable data segment.
        r.descriptor_high = seg == i386::seg_cs ? 0x00CF9B00 : 0x00CF9300;
        r.read_low = r.write_low = 0;
        r.read_high = r.write_high = 0xFFFFFFFF;
    }
    c.eip = 0;
    c.update_dispatch();
    // Two values give TOP 6. Control 0B7Fh (RC up) must survive FNSAVE's reset through FRSTOR.
    set_stack(c, {b(-0.75), 1});
    c.fpu_control = 0x0B7F;
    // FNSAVE [00000200h]; o16 FNSTENV [00000400h]; FRSTOR [00000200h].
    const uint8_t program[] = {0xDD, 0x35, 0x00, 0x02, 0x00, 0x00, 0x66, 0xD9, 0x35, 0x00, 0x04, 0x00, 0x00,
                               0xDD, 0x25, 0x00, 0x02, 0x00, 0x00};
    std::memcpy(c.ram + real_code, program, sizeof program);
    ASSERT_EQ(i386::i386_execute(&c, 3), 0u);
    const uint8_t* image = c.ram + 0x30200;
    // The 32-bit image, with no prefix under a 32-bit code segment: control dword, status dword
    // carrying TOP 6 as 6 << 11, then tags.
    EXPECT_EQ(get<uint32_t>(image), 0x0B7Fu);
    EXPECT_EQ(get<uint32_t>(image + 4), 6u << 11);
    EXPECT_EQ(get<uint32_t>(image + 8), 0x0FFFu); // registers 6 and 7: a normal and a denormal
    // The first register image is at +28. -0.75 is -1.5 × 2^-1: significand C000000000000000h and
    // exponent 3FFEh with the sign bit, BFFEh.
    EXPECT_EQ(get<uint64_t>(image + 28), 0xC000000000000000ull);
    EXPECT_EQ(get<uint16_t>(image + 36), 0xBFFE);
    // Raw 1 is the smallest double denormal, 2^-1074. The 80-bit image stores it normalised:
    // integer bit only, exponent 16383 - 1074 = 15309.
    EXPECT_EQ(get<uint64_t>(image + 38), 0x8000000000000000ull);
    EXPECT_EQ(get<uint16_t>(image + 46), 15309);
    // The 16-bit environment after the save: the initialised unit.
    EXPECT_EQ(get<uint16_t>(c.ram + 0x30400), 0x037F);
    // The operand-size prefix gave FNSTENV the 14-byte layout, taken after FNSAVE's reset: control
    // 037Fh, status 0, tags FFFFh. The byte after that layout is expected still 0.
    EXPECT_EQ(get<uint16_t>(c.ram + 0x30402), 0);
    EXPECT_EQ(get<uint16_t>(c.ram + 0x30404), 0xFFFF);
    EXPECT_EQ(c.ram[0x3040E], 0);
    // FRSTOR brought everything back.
    EXPECT_EQ(c.fpu_control, 0x0B7F);
    // FRSTOR restores TOP 6, both registers and the RC-up control word.
    EXPECT_EQ(c.fpu_top, 6);
    EXPECT_EQ(st_bits(c, 0), b(-0.75));
    EXPECT_EQ(st_bits(c, 1), 1u);
}

// TOP wraps modulo 8 in both directions.
TEST_F(x87_test, StackTopWraps) {
    set_stack(*cpu, {});
    // set_stack({}) already gives TOP 0; this line sets it explicitly for the wrap test.
    cpu->fpu_top = 0;
    const uint8_t program[] = {0xD9, 0xE8, 0xD9, 0xF7, 0xD9, 0xF7, 0xDD, 0xD8, 0xD9, 0xF6};
    std::memcpy(cpu->ram + real_code, program, sizeof program);
    prepare_real();
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u); // FLD1: 0 -> 7
    EXPECT_EQ(cpu->fpu_top, 7);
    EXPECT_EQ(cpu->fpu_valid, 0x80);
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u); // FINCSTP: 7 -> 0
    EXPECT_EQ(cpu->fpu_top, 0);
    ASSERT_EQ(i386::i386_execute(cpu.get(), 2), 0u); // FINCSTP, FSTP ST(0): 0 -> 1 -> 2
    // FSTP ST(0) at TOP 1 pops slot 1, which was already empty, so the only valid slot is still
    // register 7 from FLD1.
    EXPECT_EQ(cpu->fpu_top, 2);
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u); // FDECSTP: 2 -> 1
    EXPECT_EQ(cpu->fpu_top, 1);
    EXPECT_EQ(cpu->fpu_valid, 0x80); // the tags stay with the registers
}

TEST_F(x87_test, InvalidCellsRaiseUndefinedOpcode) {
    // Each word is an opcode and ModRM pair expected to raise #UD. The memory-form ModRMs have mod
    // 00 and rm 000, which address [BX+SI] in real mode.
    const std::vector<std::vector<uint8_t>> words = {{0xD9, 0xD1}, {0xD9, 0xEF}, {0xDB, 0xE0}, {0xDB, 0xE4},
                                                     {0xDC, 0xD0}, {0xDD, 0xC8}, {0xDE, 0xD0}, {0xDF, 0xC0},
                                                     {0xD9, 0x08}, {0xDB, 0x20}, {0xDD, 0x28}, {0xDF, 0x08},
                                                     // FISTTP's cells: it came with SSE3
                                                     {0xDB, 0x08}, {0xDD, 0x08}};
    for (const auto& w : words) {
        set_stack(*cpu, {one});
        std::vector<uint8_t> code = w;
        // Zero padding gives the decoder bytes to read past the word without running into old
        // code.
        code.resize(8, 0);
        std::memcpy(cpu->ram + real_code, code.data(), code.size());
        prepare_real();
        // A fault stops the run with return 1 and vector 6 (#UD) pending. TOP stays at 7, so
        // nothing was pushed or popped.
        EXPECT_EQ(i386::i386_execute(cpu.get(), 1), 1u);
        EXPECT_EQ(cpu->pending_vector, 6u) << std::hex << int(w[0]) << " " << int(w[1]);
        EXPECT_EQ(cpu->fpu_top, 7);
        // The pending vector is cleared so the next word starts without one.
        cpu->pending_vector = 0;
    }
}

// #MF belongs to WAIT: the unit only records the flags.
TEST_F(x87_test, UnmaskedFlagsFaultOnlyAtTheWaitCheck) {
    // Uses all_sets[0] with a 16-bit encoder and that set's data area.
    const encoder_t enc{16, data_offset};
    const set_t& s = all_sets[0];
    uint8_t* dd = data_of(s);
    // 037Bh is the default control word with the ZE mask (bit 2) cleared.
    put<uint16_t>(dd, 0x037B); // ZE unmasked
    set_stack(*cpu, {one, 0});
    // FLDCW unmasks ZE, then FDIV of 1 by 0 sets the ZE flag. The run must still finish with no
    // vector pending.
    ASSERT_EQ(run_program(s, {enc.mem(0xD9, 5), {0xD8, 0xF1}}), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    // fpu_wait_faults is true while an unmasked exception flag is set.
    EXPECT_TRUE(i386::fpu_wait_faults(cpu.get()));
    ASSERT_EQ(run_program(s, {{0xDB, 0xE2}}), 0u); // FNCLEX
    EXPECT_FALSE(i386::fpu_wait_faults(cpu.get()));
    ASSERT_EQ(run_program(s, {{0xD8, 0xF1}}), 0u);
    EXPECT_TRUE(i386::fpu_wait_faults(cpu.get()));
    // FNINIT resets control to 037Fh and clears the flags, so nothing remains to fault.
    ASSERT_EQ(run_program(s, {{0xDB, 0xE3}}), 0u); // FNINIT masks everything again
    EXPECT_FALSE(i386::fpu_wait_faults(cpu.get()));
    // A masked flag never faults.
    cpu->fpu_control = 0x037F;
    // ZE set in the status but masked by 037Fh must not fault.
    cpu->fpu_status = 0x0004;
    EXPECT_FALSE(i386::fpu_wait_faults(cpu.get()));
}

TEST_F(x87_test, AFaultingStoreChangesNothing) {
    if (!have_flat) BRANOX_NO_FLAT_WINDOW();
    set_stack(*flat_cpu, {one, b(2.0)});
    // Address 700000h lies outside the allocated page, so FSTP m64 must take #PF (14) with return
    // 1.
    const encoder_t enc{32, 0x00700000}; // never allocated
    EXPECT_EQ(run_program(all_sets[4], {enc.mem(0xDD, 3)}), 1u);
    EXPECT_EQ(flat_cpu->pending_vector, 14u);
    // After the fault EIP still points at the store, TOP stays 6 and both slots stay valid (C0h):
    // the pop did not happen.
    EXPECT_EQ(flat_cpu->eip, flat_code);
    EXPECT_EQ(flat_cpu->fpu_top, 6);
    EXPECT_EQ(flat_cpu->fpu_valid, 0xC0);
    flat_cpu->pending_vector = 0;
    // A 10-byte store whose last word lies on an absent page writes nothing.
    const encoder_t edge{32, flat_data + 0xFF8};
    // This 10-byte store covers flat_data + FF8h through + 1001h, and its last two bytes lie past
    // the allocated 1000h bytes. It must fault, and the first byte must still read 0.
    EXPECT_EQ(run_program(all_sets[4], {edge.mem(0xDB, 7)}), 1u);
    EXPECT_EQ(flat_cpu->fpu_top, 6);
    EXPECT_EQ(flat_cpu->flat_window[flat_data + 0xFF8], 0);
    flat_cpu->pending_vector = 0;
}

TEST_F(x87_test, TenByteOperandsOnADevicePage) {
    recording_device_t device;
    device.attach(*cpu);
    // Maps 1000h bytes at A0000h to the recording device, so every access there is logged.
    cpu->map_mmio(0xA0000, 0x1000, device.record);
    // FSTP m80 then FLD m80 go to A0000h + 10h through DS base A0000h.
    set_stack(*cpu, {one});
    // FSTP tword [0010h], FLD tword [0010h] with DS = A000h.
    const uint8_t program[] = {0xDB, 0x3E, 0x10, 0x00, 0xDB, 0x2E, 0x10, 0x00};
    std::memcpy(cpu->ram + real_code, program, sizeof program);
    prepare_real();
    cpu->segs[i386::seg_ds].base = 0xA0000;
    ASSERT_EQ(i386::i386_execute(cpu.get(), 2), 0u);
    using a = recording_device_t::access_t;
    // Each 10-byte access is split into dword, dword, word at ascending addresses. The store
    // writes the image of 1.0 and the load reads three pieces, each returning the device's pattern
    // for its address.
    const std::vector<a> want = {{'w', 32, 0xA0010, 0}, {'w', 32, 0xA0014, 0x80000000u}, {'w', 16, 0xA0018, 0x3FFF},
                                 {'r', 32, 0xA0010, recording_device_t::pattern(0xA0010, 4)},
                                 {'r', 32, 0xA0014, recording_device_t::pattern(0xA0014, 4)},
                                 {'r', 16, 0xA0018, recording_device_t::pattern(0xA0018, 2)}};
    EXPECT_EQ(device.accesses, want);
    // The loaded value is the device's pattern as an extended value.
    const uint64_t significand = uint64_t(recording_device_t::pattern(0xA0014, 4)) << 32 |
                                 recording_device_t::pattern(0xA0010, 4);
    // The loaded exponent word; its sign bit sets the value's sign.
    const uint16_t exponent = uint16_t(recording_device_t::pattern(0xA0018, 2));
    mpfr_t x;
    // 64 bits of MPFR precision hold the significand exactly. Scaling by 2^(exponent - 16383 - 63)
    // is exact, and mpfr_get_d then rounds once to nearest.
    mpfr_init2(x, 64);
    mpfr_set_uj(x, significand, MPFR_RNDN);
    mpfr_mul_2si(x, x, long(exponent & 0x7FFF) - 16383 - 63, MPFR_RNDN);
    if (exponent & 0x8000) mpfr_neg(x, x, MPFR_RNDN);
    // With the integer bit (bit 63) clear the check expects the default NaN instead of a value.
    const double want_value = (significand >> 63) ? mpfr_get_d(x, MPFR_RNDN) : d(dnan);
    mpfr_clear(x);
    EXPECT_EQ(st_bits(*cpu, 0), b(want_value));
}

// The services a run calls through the custom opcode compute in the host's
// rounding mode; the guest's comes back after them.
TEST_F(x87_test, ServicesRunInTheHostRoundingMode) {
    unsigned seen_rounding = 99;
    // The custom-opcode handler records MXCSR's rounding field (bits 13-14) at the moment the
    // service runs.
    machine.on_custom_opcode = [&](uint16_t) { seen_rounding = (_mm_getcsr() >> 13) & 3; };
    const set_t& s = all_sets[0];
    const encoder_t enc{16, data_offset};
    uint8_t* dd = data_of(s);
    // Control word 0B7Fh (RC up), loaded by FLDCW before the service.
    put<uint16_t>(dd, 0x0B7F); // RC up
    set_stack(*cpu, {b(2.1)});
    const unsigned host_before = _mm_getcsr();
    // FLDCW, then the custom opcode: 0F 0B followed by two immediate bytes.
    ASSERT_EQ(run_program(s, {enc.mem(0xD9, 5), {0x0F, 0x0B, 0x34, 0x12}}), 0u);
    // The service must see the host's rounding mode, and MXCSR must be exactly as before once the
    // run ends.
    EXPECT_EQ(seen_rounding, (host_before >> 13) & 3);
    EXPECT_EQ(_mm_getcsr(), host_before);
    // After the service the guest's RC is in force again.
    ASSERT_EQ(run_program(s, {{0x0F, 0x0B, 0x34, 0x12}, enc.mem(0xDB, 2, 4)}), 0u);
    // FIST m32 of 2.1 under RC up gives 3, so the guest's rounding is back in force after a second
    // service call.
    EXPECT_EQ(get<int32_t>(dd + 4), 3);
}

// Basic arithmetic against MPFR: random operands, all four rounding modes,
// double precision and (precision control 00) single precision.
TEST_F(x87_test, ArithmeticIsCorrectlyRoundedAgainstMpfr) {
    struct op_t {
        const char* name;
        uint8_t modrm; // D8 form on ST(0), ST(1), or D9 FA
        int (*reference)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
    };
    // Each D8 register form computes ST(0) op ST(1) into ST(0). subr and divr therefore call MPFR
    // with the operands swapped, and sqrt uses only ST(0).
    const op_t ops[] = {
        {"add", 0xC1, mpfr_add}, {"mul", 0xC9, mpfr_mul},  {"sub", 0xE1, mpfr_sub},
        {"subr", 0xE9, [](mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr x, mpfr_rnd_t m) { return mpfr_sub(r, x, a, m); }},
        {"div", 0xF1, mpfr_div},
        {"divr", 0xF9, [](mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr x, mpfr_rnd_t m) { return mpfr_div(r, x, a, m); }},
        {"sqrt", 0xFA, [](mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr, mpfr_rnd_t m) { return mpfr_sqrt(r, a, m); }},
    };
    // A fixed seed makes the operand sequence the same on every run.
    double_source_t source(23);
    for (unsigned precision : {53u, 24u}) {
        for (unsigned rc = 0; rc < 4; ++rc) {
            for (const op_t& op : ops) {
                // The opcode is written once per operation. Each iteration then only resets the
                // stack and control word and calls prepare_real to restart at it.
                cpu->ram[real_code] = op.modrm == 0xFA ? 0xD9 : 0xD8;
                cpu->ram[real_code + 1] = op.modrm;
                for (int i = 0; i < 1500; ++i) {
                    double a = source.next(), x = source.next();
                    // The square root gets a non-negative operand; fabs turns -0 into +0.
                    if (op.modrm == 0xFA) a = std::fabs(a);
                    set_stack(*cpu, {b(a), b(x)});
                    // The control word masks all exceptions (7Fh), puts RC in bits 10-11, and sets
                    // precision control 10 (0200h) for 53 bits or 00 for single.
                    cpu->fpu_control = uint16_t(0x007F | (rc << 10) | (precision == 53 ? 0x0200 : 0));
                    prepare_real();
                    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
                    const double got = d(st_bits(*cpu, 0));
                    // Any NaN input only requires some NaN out; the payload is not compared.
                    if (std::isnan(a) || (op.modrm != 0xFA && std::isnan(x))) {
                        EXPECT_TRUE(std::isnan(got));
                        continue;
                    }
                    // Single precision: each operand rounded to single first.
                    const double ra = precision == 24 ? mpfr_rounded(24, rc, [&](mpfr_ptr r, mpfr_rnd_t m) { return mpfr_set_d(r, a, m); }) : a;
                    const double rx = precision == 24 ? mpfr_rounded(24, rc, [&](mpfr_ptr r, mpfr_rnd_t m) { return mpfr_set_d(r, x, m); }) : x;
                    // The operands are set exactly into 53-bit MPFR values, then the operation is
                    // computed and rounded to the target precision in the same mode.
                    const double want = mpfr_rounded(precision, rc, [&](mpfr_ptr r, mpfr_rnd_t m) {
                        mpfr_t ma, mx;
                        mpfr_init2(ma, 53);
                        mpfr_init2(mx, 53);
                        mpfr_set_d(ma, ra, MPFR_RNDN);
                        mpfr_set_d(mx, rx, MPFR_RNDN);
                        const int t = op.reference(r, ma, mx, m);
                        mpfr_clear(ma);
                        mpfr_clear(mx);
                        return t;
                    });
                    // An exact result of NaN, such as 0/0 or infinity minus infinity, must come
                    // out as the default NaN.
                    if (std::isnan(want)) {
                        ASSERT_EQ(bits(got), dnan) << op.name << " " << a << " " << x;
                        continue;
                    }
                    // Every other result must match bit for bit, signed zeros and infinities
                    // included.
                    ASSERT_EQ(bits(got), bits(want))
                        << op.name << " " << rc_name(rc) << " p" << precision << " " << a << " " << x;
                }
            }
        }
    }
}

} // namespace
} // namespace i386_test
