// The flag kernels against the host processor: every kernel, at every width,
// over edge and random operands and both carry-ins, must give the result and
// the flags that the host's own instruction gives (the host's flags taken with
// LAHF and SETO, the instruction written out here with its size suffix). The
// one exception is AF after the logical operations, which the architecture
// leaves undefined and the kernels define as 0. A table of documented values
// checks the kernels without the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "i386/interp/flags.h"

namespace {

using i386::interp::alu_result_t;

// The host's instruction `insn` at width Bits, with CF set from `cf` first;
// gives the result, the LAHF byte and OF. The result is the byte zero-
// extended, the doubleword, or at 16 bits the whole register the word
// instruction ran on: the 16-bit kernels keep the bits above the word.
#define HOST_BINARY(name, insn)                                                                              \
    template <unsigned Bits>                                                                                 \
    alu_result_t name(uint32_t d, uint32_t s, uint32_t cf) {                                                 \
        uint32_t f;                                                                                          \
        if constexpr (Bits == 8)                                                                             \
            asm("btl $0, %k[c]\n\t" insn "b %b[s], %b[d]\n\tlahf\n\tseto %%al"                               \
                : [d] "+r"(d), "=&a"(f)                                                                      \
                : [s] "r"(s), [c] "r"(cf)                                                                    \
                : "cc");                                                                                     \
        else if constexpr (Bits == 16)                                                                       \
            asm("btl $0, %k[c]\n\t" insn "w %w[s], %w[d]\n\tlahf\n\tseto %%al"                               \
                : [d] "+r"(d), "=&a"(f)                                                                      \
                : [s] "r"(s), [c] "r"(cf)                                                                    \
                : "cc");                                                                                     \
        else                                                                                                 \
            asm("btl $0, %k[c]\n\t" insn "l %k[s], %k[d]\n\tlahf\n\tseto %%al"                               \
                : [d] "+r"(d), "=&a"(f)                                                                      \
                : [s] "r"(s), [c] "r"(cf)                                                                    \
                : "cc");                                                                                     \
        return {Bits == 16 ? d : d & i386::interp::width_mask<Bits>, uint8_t(f >> 8), uint8_t(f & 1)};       \
    }

#define HOST_UNARY(name, insn)                                                                               \
    template <unsigned Bits>                                                                                 \
    alu_result_t name(uint32_t d, uint32_t, uint32_t cf) {                                                   \
        uint32_t f;                                                                                          \
        if constexpr (Bits == 8)                                                                             \
            asm("btl $0, %k[c]\n\t" insn "b %b[d]\n\tlahf\n\tseto %%al"                                      \
                : [d] "+r"(d), "=&a"(f)                                                                      \
                : [c] "r"(cf)                                                                                \
                : "cc");                                                                                     \
        else if constexpr (Bits == 16)                                                                       \
            asm("btl $0, %k[c]\n\t" insn "w %w[d]\n\tlahf\n\tseto %%al"                                      \
                : [d] "+r"(d), "=&a"(f)                                                                      \
                : [c] "r"(cf)                                                                                \
                : "cc");                                                                                     \
        else                                                                                                 \
            asm("btl $0, %k[c]\n\t" insn "l %k[d]\n\tlahf\n\tseto %%al"                                      \
                : [d] "+r"(d), "=&a"(f)                                                                      \
                : [c] "r"(cf)                                                                                \
                : "cc");                                                                                     \
        return {Bits == 16 ? d : d & i386::interp::width_mask<Bits>, uint8_t(f >> 8), uint8_t(f & 1)};       \
    }

HOST_BINARY(host_add, "add")
HOST_BINARY(host_adc, "adc")
HOST_BINARY(host_sub, "sub")
HOST_BINARY(host_sbb, "sbb")
HOST_BINARY(host_and, "and")
HOST_BINARY(host_or, "or")
HOST_BINARY(host_xor, "xor")
HOST_UNARY(host_inc, "inc")
HOST_UNARY(host_dec, "dec")
HOST_UNARY(host_neg, "neg")

#undef HOST_BINARY
#undef HOST_UNARY

// The kernels, in the shape of the host functions. `cf` becomes the stored
// flags word the kernels see: CF in bit 8 (bit 0 of the LAHF image) and every
// other bit set, so a kernel that looked at more than CF would be caught.
uint32_t flags_in(uint32_t cf) {
    return 0xFFFFFEFFu | ((cf & 1) << 8);
}

namespace k = i386::interp;

template <unsigned Bits>
alu_result_t kernel_add(uint32_t d, uint32_t s, uint32_t) {
    return k::flags_add<Bits>(d, s);
}
template <unsigned Bits>
alu_result_t kernel_adc(uint32_t d, uint32_t s, uint32_t cf) {
    return k::flags_adc<Bits>(d, s, flags_in(cf));
}
template <unsigned Bits>
alu_result_t kernel_sub(uint32_t d, uint32_t s, uint32_t) {
    return k::flags_sub<Bits>(d, s);
}
template <unsigned Bits>
alu_result_t kernel_sbb(uint32_t d, uint32_t s, uint32_t cf) {
    return k::flags_sbb<Bits>(d, s, flags_in(cf));
}
template <unsigned Bits>
alu_result_t kernel_and(uint32_t d, uint32_t s, uint32_t) {
    return k::flags_logic_op<k::logic_t::and_, Bits>(d, s);
}
template <unsigned Bits>
alu_result_t kernel_or(uint32_t d, uint32_t s, uint32_t) {
    return k::flags_logic_op<k::logic_t::or_, Bits>(d, s);
}
template <unsigned Bits>
alu_result_t kernel_xor(uint32_t d, uint32_t s, uint32_t) {
    return k::flags_logic_op<k::logic_t::xor_, Bits>(d, s);
}
template <unsigned Bits>
alu_result_t kernel_inc(uint32_t d, uint32_t, uint32_t cf) {
    return k::flags_inc<Bits>(d, flags_in(cf));
}
template <unsigned Bits>
alu_result_t kernel_dec(uint32_t d, uint32_t, uint32_t cf) {
    return k::flags_dec<Bits>(d, flags_in(cf));
}
template <unsigned Bits>
alu_result_t kernel_neg(uint32_t d, uint32_t, uint32_t) {
    return k::flags_neg<Bits>(d);
}

using fn_t = alu_result_t (*)(uint32_t, uint32_t, uint32_t);

struct kernel_case_t {
    const char* name;
    unsigned bits;
    fn_t kernel;
    fn_t host;
    bool af_undefined; // the logical operations
};

#define KERNEL_CASES(op, af)                                                                                 \
    kernel_case_t{#op "8", 8, kernel_##op<8>, host_##op<8>, af},                                             \
        kernel_case_t{#op "16", 16, kernel_##op<16>, host_##op<16>, af}, kernel_case_t {                     \
#op "32", 32, kernel_##op < 32>, host_##op < 32>, af                                                 \
    }

const kernel_case_t kernel_cases[] = {
    KERNEL_CASES(add, false), KERNEL_CASES(adc, false), KERNEL_CASES(sub, false), KERNEL_CASES(sbb, false),
    KERNEL_CASES(and, true),  KERNEL_CASES(or, true),   KERNEL_CASES(xor, true),  KERNEL_CASES(inc, false),
    KERNEL_CASES(dec, false), KERNEL_CASES(neg, false),
};

#undef KERNEL_CASES

std::vector<uint32_t> operands() {
    std::vector<uint32_t> v = {0,          1,          2,          0x0F,       0x10,       0x7F,
                               0x80,       0x81,       0xFE,       0xFF,       0x100,      0x7FFF,
                               0x8000,     0x8001,     0xFFFE,     0xFFFF,     0x10000,    0x7FFFFFFF,
                               0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678, 0xEDCBA987};
    std::mt19937 random(20240611);
    for (int i = 0; i < 150; ++i)
        v.push_back(random());
    return v;
}

class alu_flag_kernel_test : public ::testing::TestWithParam<kernel_case_t> {};

TEST_P(alu_flag_kernel_test, matches_the_host_processor) {
    const kernel_case_t& c = GetParam();
    const std::vector<uint32_t> values = operands();
    int failures = 0;
    for (uint32_t d : values) {
        for (uint32_t s : values) {
            for (uint32_t cf = 0; cf < 2; ++cf) {
                // Operands keep their bits above the width: the kernels must
                // ignore them (83h hands them a sign-extended byte).
                const alu_result_t want = c.host(d, s, cf);
                const alu_result_t got = c.kernel(d, s, cf);
                uint8_t want_lahf = want.lahf;
                if (c.af_undefined) want_lahf &= uint8_t(~i386::interp::flag_af);
                if (got.value != want.value || got.lahf != want_lahf || got.of != want.of) {
                    if (++failures <= 5)
                        ADD_FAILURE() << c.name << " d=" << std::hex << d << " s=" << s << " cf=" << cf
                                      << ": got " << got.value << " lahf " << unsigned(got.lahf) << " of "
                                      << unsigned(got.of) << ", host " << want.value << " lahf "
                                      << unsigned(want_lahf) << " of " << unsigned(want.of);
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(all, alu_flag_kernel_test, ::testing::ValuesIn(kernel_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The values the x86 manuals and the conformance vectors single out.
TEST(alu_flags, documented_examples) {
    using namespace i386::interp;
    struct example_t {
        alu_result_t got;
        uint32_t value;
        uint8_t lahf;
        uint8_t of;
    };
    const example_t examples[] = {
        {flags_add<8>(0xFF, 0x01), 0x00, 0x57, 0},
        {flags_add<8>(0x7F, 0x01), 0x80, 0x92, 1},
        {flags_add<8>(0x90, 0x80), 0x10, 0x03, 1},
        {flags_add<8>(0x12, 0x34), 0x46, 0x02, 0},
        {flags_add<8>(0x0F, 0x01), 0x10, 0x12, 0},
        {flags_add<16>(0x8000, 0x8000), 0x0000, 0x47, 1},
        {flags_add<16>(0x1234, 0xFFFFFF80), 0x11B4, 0x03 | 0x04, 0}, // 83h /0 imm8 80h
        {flags_add<32>(0x000000FF, 0x01), 0x00000100, 0x16, 0},      // PF from the low byte only
        {flags_adc<8>(0xFF, 0x00, 0x100), 0x00, 0x57, 0},            // ADC with CF
        {flags_adc<8>(0x7F, 0x00, 0xD700), 0x80, 0x92, 1},
        {flags_adc<32>(0x7FFFFFFF, 0, 0x100), 0x80000000, 0x96, 1},
        {flags_adc<8>(0x80, 0x80, 0x100), 0x01, 0x03, 1}, // ADC AL, AL with AL = 80h
        {flags_logic<8>(0x81), 0x81, 0x86, 0},
        {flags_logic<8>(0x00), 0x00, 0x46, 0},
        {flags_logic<16>(0x8001), 0x8001, 0x82, 0},
        {flags_adc<8>(0x12, 0x34, 0xD6FF), 0x46, 0x02, 0}, // only CF of the image (bit 8) is the carry
        {flags_inc<8>(0xFF, 0x0100), 0x00, 0x57, 0},     // CF kept
        {flags_dec<16>(0x8000, 0x0000), 0x7FFF, 0x16, 1},
        {flags_sub<8>(0x5A, 0x5A), 0x00, 0x46, 0}, // equal values
        {flags_sub<32>(0x89ABCDEF, 0x89ABCDEF), 0x00000000, 0x46, 0},
        {flags_sub<8>(0x80, 0x01), 0x7F, 0x12, 1},
        {flags_sub<8>(0x00, 0x01), 0xFF, 0x97, 0},
        {flags_sub<16>(0x0100, 0x0000), 0x0100, 0x06, 0}, // PF of the low byte 00h
        {flags_sbb<8>(0x00, 0xFF, 0x0300), 0x00, 0x57, 0}, // S + B = 100h: always a borrow
        {flags_sbb<32>(0x1234, 0xFFFFFFFF, 0x100), 0x1234, 0x13, 0},
        {flags_sbb<16>(0x5678, 0x5678, 0x0100), 0xFFFF, 0x97, 0}, // SBB AX, AX with CF
        {flags_sbb<16>(0x5678, 0x5678, 0x0000), 0x0000, 0x46, 0},
        {flags_sbb<8>(0x10, 0x01, 0xFEFF), 0x0F, 0x16, 0}, // only CF of the image borrows
        {flags_logic<8>(0xF0 & 0x0F), 0x00, 0x46, 0},    // AND AL, 0Fh with AL = F0h
        // A 16-bit kernel given the whole register (EAX = 1234FFFFh) writes
        // the word alone: ADD AX, 1 and INC AX leave 12340000h.
        {flags_add<16>(0x1234FFFF, 0x0001), 0x12340000, 0x57, 0},
        {flags_inc<16>(0x1234FFFF, 0x0000), 0x12340000, 0x56, 0},
        {flags_logic_op<logic_t::xor_, 16>(0xABCD00FF, 0x00FF), 0xABCD0000, 0x46, 0},
    };
    for (size_t i = 0; i < std::size(examples); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(examples[i].got.value, examples[i].value);
        EXPECT_EQ(examples[i].got.lahf, examples[i].lahf);
        EXPECT_EQ(examples[i].got.of, examples[i].of);
    }
}

} // namespace
