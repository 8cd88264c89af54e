// The read-modify-write flag kernels (flags_in_memory), which operate on a
// destination in memory (a register slot, an operand in a host page), against
// the reference written with plain integer arithmetic: every kind at every
// width, over edge and random operands and both carry-ins, at every alignment
// of the destination. The destination alone changes (CMP and TEST leave it as
// it was); the bytes around it stay.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "flags_reference.h"
#include "i386/interp/flags.h"

namespace {

namespace k = i386::interp;
namespace ref = i386_test::reference;
using k::alu_result_t;
using k::in_memory_t;

// The reference result of `kind` on d and s with CF `cf`.
alu_result_t expected(in_memory_t kind, unsigned bits, uint32_t d, uint32_t s, uint32_t cf) {
    switch (kind) {
    case in_memory_t::add: return ref::add(bits, d, s);
    case in_memory_t::adc: return ref::add(bits, d, s, cf);
    case in_memory_t::sub:
    case in_memory_t::cmp: return ref::sub(bits, d, s);
    case in_memory_t::sbb: return ref::sub(bits, d, s, cf);
    case in_memory_t::and_:
    case in_memory_t::test: return ref::logic(bits, d & s);
    case in_memory_t::or_: return ref::logic(bits, d | s);
    case in_memory_t::xor_: return ref::logic(bits, d ^ s);
    case in_memory_t::inc: return ref::inc(bits, d, uint8_t(0x02 | cf));
    case in_memory_t::dec: return ref::dec(bits, d, uint8_t(0x02 | cf));
    }
    return {};
}

template <in_memory_t Kind, unsigned Bits>
void check_kind(const std::vector<uint32_t>& values) {
    constexpr unsigned bytes = Bits / 8;
    constexpr bool writes = Kind != in_memory_t::cmp && Kind != in_memory_t::test;
    const uint32_t mask = ref::mask_of_bits(Bits);
    for (uint32_t d : values)
        for (uint32_t s : values)
            for (uint32_t cf : {0u, 1u})
                for (unsigned at = 0; at < 4; ++at) {
                    std::array<uint8_t, 12> buffer;
                    buffer.fill(0xA5);
                    const uint32_t dm = d & mask;
                    std::memcpy(buffer.data() + 4 + at, &dm, bytes);
                    const std::array<uint8_t, 12> before = buffer;
                    // The stored flags word: OF in bits 0-7, the image in bits
                    // 8-15 with CF in bit 8; the other flags set so that a
                    // kernel that kept them would be seen.
                    const uint32_t flags_in = (uint32_t(0xD6 | cf) << 8) | 1;
                    const alu_result_t r =
                        k::flags_in_memory<Kind, Bits>(buffer.data() + 4 + at, s, flags_in);
                    const alu_result_t e = expected(Kind, Bits, d, s, cf);
                    SCOPED_TRACE(testing::Message()
                                 << "kind " << int(Kind) << " bits " << Bits << " d " << std::hex << d
                                 << " s " << s << " cf " << cf << " at " << at);
                    EXPECT_EQ(r.lahf, e.lahf);
                    EXPECT_EQ(r.of, e.of);
                    uint32_t got = 0;
                    std::memcpy(&got, buffer.data() + 4 + at, bytes);
                    EXPECT_EQ(got, writes ? e.value : dm);
                    for (unsigned i = 0; i < buffer.size(); ++i)
                        if (i < 4 + at || i >= 4 + at + bytes)
                            EXPECT_EQ(buffer[i], before[i]) << "byte " << i;
                }
}

template <unsigned Bits>
void check_width(const std::vector<uint32_t>& values) {
    check_kind<in_memory_t::add, Bits>(values);
    check_kind<in_memory_t::adc, Bits>(values);
    check_kind<in_memory_t::sub, Bits>(values);
    check_kind<in_memory_t::sbb, Bits>(values);
    check_kind<in_memory_t::cmp, Bits>(values);
    check_kind<in_memory_t::and_, Bits>(values);
    check_kind<in_memory_t::or_, Bits>(values);
    check_kind<in_memory_t::xor_, Bits>(values);
    check_kind<in_memory_t::test, Bits>(values);
    check_kind<in_memory_t::inc, Bits>(values);
    check_kind<in_memory_t::dec, Bits>(values);
}

std::vector<uint32_t> operands(unsigned bits) {
    std::vector<uint32_t> v{0,      1,      0x0F,   0x10,       0x7F,       0x80,       0xFF,
                            0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678};
    std::mt19937 rng(bits);
    for (int i = 0; i < 10; ++i)
        v.push_back(rng());
    return v;
}

TEST(alu_in_memory, bytes_against_the_reference) {
    check_width<8>(operands(8));
}

TEST(alu_in_memory, words_against_the_reference) {
    check_width<16>(operands(16));
}

TEST(alu_in_memory, doublewords_against_the_reference) {
    check_width<32>(operands(32));
}

// Hand-worked cases of the doubleword forms on a register slot.
TEST(alu_in_memory, documented_examples) {
    uint32_t slot = 0xFFFFFFFF;
    alu_result_t r = k::flags_in_memory<in_memory_t::add, 32>(&slot, 1, 0x0200);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(r.lahf, 0x02 | 0x01 | 0x04 | 0x10 | 0x40); // CF PF AF ZF
    EXPECT_EQ(r.of, 0);

    slot = 0x7FFFFFFF;
    r = k::flags_in_memory<in_memory_t::inc, 32>(&slot, 0, 0x0300); // CF in set
    EXPECT_EQ(slot, 0x80000000u);
    EXPECT_EQ(r.lahf, 0x02 | 0x01 | 0x04 | 0x10 | 0x80); // CF kept, PF AF SF
    EXPECT_EQ(r.of, 1);

    slot = 5;
    r = k::flags_in_memory<in_memory_t::sbb, 32>(&slot, 5, 0x0300); // 5 - 5 - 1
    EXPECT_EQ(slot, 0xFFFFFFFFu);
    EXPECT_EQ(r.lahf, 0x02 | 0x01 | 0x04 | 0x10 | 0x80);
    EXPECT_EQ(r.of, 0);

    slot = 0x0F0F0F0F;
    r = k::flags_in_memory<in_memory_t::test, 32>(&slot, 0xF0F0F0F0, 0x0201);
    EXPECT_EQ(slot, 0x0F0F0F0Fu) << "TEST writes nothing";
    EXPECT_EQ(r.lahf, 0x02 | 0x04 | 0x40); // PF ZF
    EXPECT_EQ(r.of, 0);
}

} // namespace
