// BT, BTS, BTR, BTC (register and immediate offsets), BSF, BSR, SHLD, SHRD
// and BSWAP in every handler set, with register and memory operands, against
// references written here with plain integer arithmetic. The references are
// checked against the host processor's own instructions wherever the
// architecture defines the result; where it does not, they state the core's
// rule (bit tests change CF alone, scans ZF alone and keep the destination
// for a source of 0, SHLD/SHRD clear AF and take OF for counts above 1 as for
// a count of 1 from the result, and mask 16-bit counts to four bits).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

// Any width other than 32 gets the 16-bit mask, so callers pass only 16 or 32.
uint32_t mask_of(unsigned bits) {
    return bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
}
// Counts only the low eight bits, as PF does, and returns the PF bit (04h) for an even count; for
// example 0103h has two ones in its low byte and gives 04h.
uint8_t parity(uint32_t v) {
    unsigned ones = 0;
    for (unsigned i = 0; i < 8; ++i)
        ones += (v >> i) & 1;
    return ones % 2 == 0 ? 0x04 : 0;
}

// --- References ---------------------------------------------------------------------------

struct double_out_t {
    // Result already masked to the operand width.
    uint32_t value;
    // lahf is the status byte as LAHF would store it; of is 0 or 1.
    uint8_t lahf, of;
    bool changed; // false: a masked count of 0
};

// Models SHLD (left) and SHRD (right) at 16 or 32 bits; lahf and of are the flags before the
// shift, and they come back unchanged only when the reduced count is 0.
double_out_t reference_double_shift(bool left, unsigned bits, uint32_t d, uint32_t s, unsigned count,
                                    uint8_t lahf, uint8_t of) {
    const uint32_t m = mask_of(bits);
    d &= m;
    s &= m;
    // For example, a count of 17 gives 1 at 16 bits and 17 at 32, and 32 gives 0 at 32 bits, so
    // the 32-bit case matches the hardware's five-bit mask.
    const unsigned c = count % bits; // 16-bit counts: four bits
    if (c == 0) return {d, lahf, of, false};
    uint32_t r, cf;
    if (left) {
        // The 64-bit intermediates keep d << c from losing bits before the mask; c is at least 1
        // here, so bits - c never reaches the width. For example, at 16 bits with d = 8001h, s =
        // 7FFEh and c = 1: (10002h | 0) & FFFFh = 0002h.
        r = uint32_t(((uint64_t(d) << c) | (uint64_t(s) >> (bits - c))) & m);
        // CF is the last bit shifted out of the top of d; in the example that is bit 15 of 8001h,
        // so CF is 1, and OF = 0 ^ 1 = 1.
        cf = (d >> (bits - c)) & 1;
    } else {
        r = uint32_t(((uint64_t(d) >> c) | (uint64_t(s) << (bits - c))) & m);
        // Shifting right, the last bit out is bit c - 1 of d.
        cf = (d >> (c - 1)) & 1;
    }
    const uint32_t msb = (r >> (bits - 1)) & 1;
    // Left: OF is the result's top bit xor CF. Right: OF is the xor of the result's top two bits.
    const uint8_t new_of = left ? uint8_t(msb ^ cf) : uint8_t(msb ^ ((r >> (bits - 2)) & 1));
    // The byte is rebuilt from SF, ZF, PF, the fixed bit 02h and CF, so AF always comes out clear
    // and none of the incoming status bits survive.
    const uint8_t status = uint8_t((msb ? 0x80 : 0) | (r == 0 ? 0x40 : 0) | parity(r) | 0x02 | cf);
    return {r, status, new_of, true};
}

// The host's SHLD/SHRD: result and flags (LAHF image, OF).
double_out_t host_double_shift(bool left, unsigned bits, uint32_t d, uint32_t s, unsigned c) {
    // After the asm, AH holds the LAHF image and AL holds SETO's 0 or 1; the early clobber stops
    // the compiler from giving EAX to an input.
    uint32_t eax;
    uint32_t r;
    if (bits == 32) {
        uint32_t a = d;
        if (left)
            asm("shld %%cl, %[s], %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [s] "r"(s), "c"(uint8_t(c)) : "cc");
        else
            asm("shrd %%cl, %[s], %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [s] "r"(s), "c"(uint8_t(c)) : "cc");
        r = a;
    } else {
        uint16_t a = uint16_t(d);
        const uint16_t b = uint16_t(s);
        if (left)
            asm("shld %%cl, %[s], %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [s] "r"(b), "c"(uint8_t(c)) : "cc");
        else
            asm("shrd %%cl, %[s], %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [s] "r"(b), "c"(uint8_t(c)) : "cc");
        r = a;
    }
    // changed is always true here, because the caller passes counts of 1 and up only.
    return {r, uint8_t(eax >> 8), uint8_t(eax & 1), true};
}

// Pairs of destination and source; at 16 bits only the low halves take part.
const uint32_t double_operands[][2] = {
    {0x00000000, 0x00000000}, {0x80000001, 0x7FFFFFFE}, {0x12345678, 0x9ABCDEF0},
    {0xFFFF8000, 0x0000FFFF}, {0x40004000, 0xC000C000},
};
// These include 0, the widths, counts just above them and 255, so that the count masking and the
// no-change case are all reached.
const unsigned double_counts[] = {0, 1, 2, 4, 7, 15, 16, 17, 20, 31, 32, 33, 255};

// The defined parts: result, CF, SF, ZF, PF, and OF after a count of 1.
TEST(bit_operation_reference, double_shifts_agree_with_the_host) {
    // Only counts from 1 to width - 1 are compared, where the architecture defines the result.
    for (bool left : {true, false})
        for (unsigned bits : {16u, 32u})
            for (const auto& ops : double_operands)
                for (unsigned c = 1; c < bits; ++c) {
                    const double_out_t want = reference_double_shift(left, bits, ops[0], ops[1], c, 0x02, 0);
                    const double_out_t host = host_double_shift(left, bits, ops[0], ops[1], c);
                    SCOPED_TRACE(std::to_string(left) + " " + std::to_string(bits) + " " + std::to_string(c));
                    EXPECT_EQ(host.value, want.value);
                    // C5h keeps SF, ZF, PF and CF and drops AF and the reserved bits, which the
                    // architecture leaves undefined.
                    EXPECT_EQ(host.lahf & 0xC5, want.lahf & 0xC5);
                    // OF is defined only for a count of 1.
                    if (c == 1) EXPECT_EQ(host.of, want.of);
                }
}

TEST(bit_operation_reference, scans_agree_with_the_host) {
    // Every value is nonzero, since BSF and BSR leave the destination undefined for a source of 0.
    for (uint32_t v : {1u, 2u, 0x80000000u, 0x00010100u, 0xFFFFFFFFu, 0x00000008u, 0x40000001u}) {
        uint32_t forward, reverse;
        asm("bsf %[v], %[r]" : [r] "=r"(forward) : [v] "r"(v) : "cc");
        asm("bsr %[v], %[r]" : [r] "=r"(reverse) : [v] "r"(v) : "cc");
        // The loop records the first and last set bits; low stays 32 only for a source of 0, which
        // is never passed.
        unsigned low = 32, high = 0;
        for (unsigned i = 0; i < 32; ++i)
            if ((v >> i) & 1) {
                if (low == 32) low = i;
                high = i;
            }
        EXPECT_EQ(forward, low) << v;
        EXPECT_EQ(reverse, high) << v;
    }
}

// The byte distance of the operand a register bit offset selects, by floor
// division of the signed offset.
int64_t selected_distance(unsigned bits, int64_t offset) {
    // C++ division truncates toward zero, so negative offsets are rounded down by hand. For
    // example, at 16 bits, -17 gives -((17 + 15) / 16) = -2 words, which is -4 bytes.
    const int64_t words = offset >= 0 ? offset / bits : -((-offset + bits - 1) / bits);
    return words * (bits / 8);
}

TEST(bit_operation_reference, selected_word_of_a_bit_offset) {
    EXPECT_EQ(selected_distance(16, -1), -2);
    EXPECT_EQ(selected_distance(16, 20), 2);
    // -2^31 at 32 bits gives -2^26 dwords, that is -10000000h bytes.
    EXPECT_EQ(selected_distance(32, -0x80000000ll), -0x10000000ll);
    EXPECT_EQ(selected_distance(16, -16), -2);
    // -16 stays in the word just below, but -17 reaches the word two below.
    EXPECT_EQ(selected_distance(16, -17), -4);
}

// --- Every form in every set -------------------------------------------------------------

class bit_operations_test : public all_sets_test {
protected:
    static constexpr uint32_t flat_data = 0x00401000;
    // The operand's effective address: 800h of DS (flat: flat_data + 800h),
    // in a 1000h-byte window that starts 400h below it.
    static constexpr uint32_t window_below = 0x400, window_size = 0x800;

    // The same operand offset in both addressing models; the flat one also includes flat_data.
    uint32_t ea(const set_t& set) const { return set.flat ? flat_data + 0x800 : 0x800; }
    uint8_t* window(const set_t& set) {
        i386::i386_t& c = cpu_of(set);
        // Returns a host pointer to the window's start, so index window_below of a state's memory
        // is the operand byte itself.
        return (set.flat ? c.flat_window + flat_data + 0x800 : c.ram + real_data_base + 0x800) - window_below;
    }

    // A full snapshot that a check compares: every general register, the status byte, OF and the
    // window bytes.
    struct state_t {
        uint32_t regs[8];
        uint8_t lahf, of;
        std::vector<uint8_t> memory;
    };

    // Registers get distinct values per index, and 0D7h sets SF, ZF, AF, PF, CF and the fixed bit,
    // so any flag an instruction wrongly clears shows up. The byte pattern i*37+11 gives
    // neighbouring words different values.
    state_t initial(const set_t& set) {
        state_t s;
        for (unsigned i = 0; i < 8; ++i)
            s.regs[i] = 0x5A3C1E0Fu * (i + 3);
        s.lahf = 0xD7;
        s.of = 1;
        s.memory.resize(window_size);
        for (unsigned i = 0; i < window_size; ++i)
            s.memory[i] = uint8_t(i * 37 + 11);
        (void)set;
        return s;
    }

    // Runs prefixes + body from `before`, then compares everything with `want`.
    void run_and_check(const set_t& set, const std::vector<uint8_t>& body, const state_t& before,
                       const state_t& want) {
        // The ASSERT leaves this function at once if execution reports anything but 0, so no later
        // comparison runs on a faulted state.
        i386::i386_t& c = cpu_of(set);
        const size_t length = place_code(set, body);
        std::memcpy(c.regs, before.regs, sizeof before.regs);
        std::memcpy(window(set), before.memory.data(), window_size);
        c.flags_lahf = before.lahf;
        c.flags_of = before.of;
        ASSERT_EQ(i386::i386_execute(&c, 1), 0u);
        // An EIP past the whole encoding proves that the ModRM, displacement and immediate were
        // all consumed.
        EXPECT_EQ(c.eip, code_start(set) + length) << "instruction length";
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(c.regs[i], want.regs[i]) << "register " << i;
        EXPECT_EQ(c.flags_lahf, want.lahf) << "status byte";
        EXPECT_EQ(c.flags_of, want.of) << "OF";
        EXPECT_EQ(std::memcmp(window(set), want.memory.data(), window_size), 0) << "memory";
    }

    // ModRM (and displacement) of [eBX + 10h] with reg field `reg`; EBX is set
    // so that the address is ea().
    std::vector<uint8_t> memory_operand(const set_t& set, state_t& s, unsigned reg) {
        // With disp8 10h, EBX must sit 10h below ea() for the address to land on it.
        s.regs[3] = ea(set) - 0x10;
        // Mod 01 with rm 7 is [BX]+disp8 at 16-bit addressing, and rm 3 is [EBX]+disp8 at 32; for
        // example, reg 1 at 16 bits gives 4Fh.
        return {uint8_t(0x40 | (reg << 3) | (set.addr_bits == 16 ? 7 : 3)), 0x10};
    }
};

// Negative offsets and offsets past the width make the memory forms select other words; the
// farthest, -1000, lands 126 bytes below, well inside the window.
const int32_t bit_offsets[] = {0, 5, 15, 16, 17, 31, 32, 33, 100, 1000, -1, -16, -17, -33, -1000};

TEST_F(bit_operations_test, bit_tests_with_a_register_offset) {
    const bool have_flat = make_flat();
    const uint8_t seconds[] = {0xA3, 0xAB, 0xB3, 0xBB}; // BT, BTS, BTR, BTC
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        const unsigned w = set.op_bits;
        for (unsigned op = 0; op < 4; ++op)
            for (int memory = 0; memory < 2; ++memory)
                for (int32_t offset : bit_offsets) {
                    SCOPED_TRACE(std::string(set.name) + " 0F " + std::to_string(seconds[op]) +
                                 (memory ? " memory" : " register") + " offset " + std::to_string(offset));
                    state_t s = initial(set);
                    // Offset in ECX (reg 1); operand EBP (rm 5) or memory.
                    s.regs[1] = (s.regs[1] & ~mask_of(w)) | (uint32_t(offset) & mask_of(w));
                    std::vector<uint8_t> body = {0x0F, seconds[op]};
                    if (memory) {
                        const auto m = memory_operand(set, s, 1);
                        body.insert(body.end(), m.begin(), m.end());
                    } else {
                        // ModRM CDh: register form, with ECX as the offset register and EBP as the
                        // operand.
                        body.push_back(0xC0 | (1 << 3) | 5);
                    }
                    state_t want = s;
                    // For example, -1 at 16 bits gives bit 15; the register form uses only this
                    // bit and never selects another word.
                    const unsigned bit = unsigned(offset) & (w - 1);
                    uint32_t value;
                    uint8_t* place = nullptr;
                    if (memory) {
                        // The word is chosen by floor division; for -17 at 16 bits it is 4 bytes
                        // below the operand, at bit 15.
                        const int64_t distance = selected_distance(w, offset);
                        place = want.memory.data() + window_below + distance;
                        value = 0;
                        // The copy fills value's low w/8 bytes, which matches the little-endian
                        // layout on the x86 host that the asm needs.
                        std::memcpy(&value, place, w / 8);
                    } else {
                        value = s.regs[5] & mask_of(w);
                    }
                    // CF is always the bit before the change, whichever of the four instructions
                    // runs.
                    const uint32_t cf = (value >> bit) & 1;
                    uint32_t result = value;
                    // Index 0 is BT, which leaves result equal to value.
                    if (op == 1) result |= 1u << bit;
                    if (op == 2) result &= ~(1u << bit);
                    if (op == 3) result ^= 1u << bit;
                    if (memory)
                        std::memcpy(place, &result, w / 8);
                    else
                        want.regs[5] = (s.regs[5] & ~mask_of(w)) | result;
                    // Only CF may change; the other status bits and OF keep their values from
                    // before.
                    want.lahf = uint8_t((s.lahf & ~1u) | cf);
                    run_and_check(set, body, s, want);
                    if (HasFailure()) return;
                }
    }
}

TEST_F(bit_operations_test, group8_with_an_immediate_offset) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        const unsigned w = set.op_bits;
        // ModRM rows 4 to 7 are BT, BTS, BTR and BTC, in that order.
        for (unsigned reg = 4; reg < 8; ++reg)
            for (int memory = 0; memory < 2; ++memory)
                for (unsigned imm : {0u, 3u, 15u, 17u, 31u, 33u, 0xFFu}) {
                    SCOPED_TRACE(std::string(set.name) + " 0F BA /" + std::to_string(reg) +
                                 (memory ? " memory" : " register") + " imm " + std::to_string(imm));
                    state_t s = initial(set);
                    std::vector<uint8_t> body = {0x0F, 0xBA};
                    if (memory) {
                        const auto m = memory_operand(set, s, reg);
                        body.insert(body.end(), m.begin(), m.end());
                    } else {
                        // ModRM C0h | reg<<3 | 6 names eSI as the operand.
                        body.push_back(uint8_t(0xC0 | (reg << 3) | 6)); // eSI
                    }
                    body.push_back(uint8_t(imm));
                    state_t want = s;
                    // An immediate offset never selects another word: for example, 33 at 16 bits
                    // is bit 1 of the operand itself, and FFh at 32 bits is bit 31.
                    const unsigned bit = imm % w;
                    uint32_t value = 0;
                    uint8_t* place = want.memory.data() + window_below;
                    if (memory)
                        std::memcpy(&value, place, w / 8);
                    else
                        value = s.regs[6] & mask_of(w);
                    uint32_t result = value;
                    if (reg == 5) result |= 1u << bit;
                    if (reg == 6) result &= ~(1u << bit);
                    if (reg == 7) result ^= 1u << bit;
                    if (memory)
                        std::memcpy(place, &result, w / 8);
                    else
                        want.regs[6] = (s.regs[6] & ~mask_of(w)) | result;
                    want.lahf = uint8_t((s.lahf & ~1u) | ((value >> bit) & 1));
                    run_and_check(set, body, s, want);
                    if (HasFailure()) return;
                }
    }
}

// Rows 0 and 3 of 0F BA are tried in register form (C0h, D8h) and in memory form (07h, 18h); each
// must raise #UD (vector 6) with EIP, EAX and the flags unchanged.
TEST_F(bit_operations_test, group8_rows_0_to_3_raise_invalid_opcode) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        for (uint8_t modrm : {uint8_t(0xC0), uint8_t(0xD8), uint8_t(0x07), uint8_t(0x18)}) {
            SCOPED_TRACE(std::string(set.name) + " " + std::to_string(modrm));
            i386::i386_t& c = cpu_of(set);
            place_code(set, {0x0F, 0xBA, modrm, 0x01});
            c.regs[0] = 0x1234;
            c.flags_lahf = 0x02;
            EXPECT_EQ(i386::i386_execute(&c, 1), 1u);
            EXPECT_EQ(c.pending_vector, 6u);
            EXPECT_EQ(c.eip, code_start(set));
            EXPECT_EQ(c.regs[0], 0x1234u);
            EXPECT_EQ(c.flags_lahf, 0x02);
        }
    }
}

TEST_F(bit_operations_test, bit_scans) {
    const bool have_flat = make_flat();
    // 0 and FFFF0000h give a 16-bit operand a zero source, and 00010000h is zero only at 16 bits.
    const uint32_t sources[] = {0, 1, 8, 0x80000001u, 0x00008000u, 0x00010000u, 0xFFFF0000u, 0x12345678u};
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        const unsigned w = set.op_bits;
        for (bool reverse : {false, true})
            for (int memory = 0; memory < 2; ++memory)
                for (uint32_t source : sources) {
                    SCOPED_TRACE(std::string(set.name) + (reverse ? " BSR" : " BSF") +
                                 (memory ? " memory " : " register ") + std::to_string(source));
                    state_t s = initial(set);
                    // ZF starts clear so that setting it shows; the other bits must stay as they
                    // are.
                    s.lahf = 0x97; // CF PF AF SF set, ZF clear
                    std::vector<uint8_t> body = {0x0F, uint8_t(reverse ? 0xBD : 0xBC)};
                    if (memory) {
                        const auto m = memory_operand(set, s, 7);
                        body.insert(body.end(), m.begin(), m.end());
                        // Four bytes are always stored, and a 16-bit scan reads only the low two.
                        std::memcpy(s.memory.data() + window_below, &source, 4);
                    } else {
                        s.regs[2] = source;
                        // ModRM FAh: EDI is the destination and EDX the source.
                        body.push_back(0xC0 | (7 << 3) | 2); // eDI, eDX
                    }
                    state_t want = s;
                    const uint32_t v = source & mask_of(w);
                    // A zero source sets ZF and keeps the destination. Otherwise the status byte
                    // stays as it was, with ZF still clear.
                    if (v == 0) {
                        want.lahf = uint8_t(s.lahf | 0x40);
                    } else {
                        unsigned index = 0;
                        if (reverse) {
                            for (unsigned i = 0; i < w; ++i)
                                if ((v >> i) & 1) index = i;
                        } else {
                            // This loop ends because v is nonzero on this path.
                            while (!((v >> index) & 1))
                                ++index;
                        }
                        want.regs[7] = (s.regs[7] & ~mask_of(w)) | index;
                    }
                    run_and_check(set, body, s, want);
                    if (HasFailure()) return;
                }
    }
}

TEST_F(bit_operations_test, double_shifts) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        const unsigned w = set.op_bits;
        for (bool left : {true, false})
            for (bool by_cl : {false, true})
                for (int memory = 0; memory < 2; ++memory)
                    for (const auto& ops : double_operands)
                        for (unsigned count : double_counts) {
                            SCOPED_TRACE(std::string(set.name) + (left ? " SHLD" : " SHRD") + (by_cl ? " CL" : " imm8") +
                                         (memory ? " memory" : " register") + " " + std::to_string(ops[0]) + ", " +
                                         std::to_string(ops[1]) + " count " + std::to_string(count));
                            state_t s = initial(set);
                            // Four bytes are stored here, and at 16 bits only the low two are the
                            // destination.
                            s.regs[2] = ops[1]; // source eDX (reg 2)
                            // Only CL holds the count; the rest of ECX keeps its initial value.
                            s.regs[1] = (s.regs[1] & ~0xFFu) | (count & 0xFF);
                            // 0F A4 and 0F AC take an imm8 count, and the next opcodes, A5 and AD,
                            // take CL.
                            std::vector<uint8_t> body = {0x0F, uint8_t((left ? 0xA4 : 0xAC) + (by_cl ? 1 : 0))};
                            if (memory) {
                                const auto m = memory_operand(set, s, 2);
                                body.insert(body.end(), m.begin(), m.end());
                                std::memcpy(s.memory.data() + window_below, &ops[0], 4);
                            } else {
                                s.regs[6] = ops[0]; // destination eSI
                                // ModRM D6h: EDX is the source and ESI the destination.
                                body.push_back(0xC0 | (2 << 3) | 6);
                            }
                            // The imm8 follows the ModRM and any displacement.
                            if (!by_cl) body.push_back(uint8_t(count));
                            const double_out_t r =
                                reference_double_shift(left, w, ops[0], ops[1], count & 0xFF, s.lahf, s.of);
                            state_t want = s;
                            want.lahf = r.lahf;
                            want.of = r.of;
                            if (memory)
                                std::memcpy(want.memory.data() + window_below, &r.value, w / 8);
                            else
                                want.regs[6] = (s.regs[6] & ~mask_of(w)) | r.value;
                            run_and_check(set, body, s, want);
                            if (HasFailure()) return;
                        }
    }
}

TEST_F(bit_operations_test, bswap_reverses_the_whole_register) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        // All eight registers are covered, ESP included, and every other register and flag must
        // stay unchanged.
        for (unsigned r = 0; r < 8; ++r) {
            SCOPED_TRACE(std::string(set.name) + " register " + std::to_string(r));
            state_t s = initial(set);
            s.regs[r] = 0x12345678;
            state_t want = s;
            // The whole 32-bit register is reversed, whatever the set's operand size.
            want.regs[r] = 0x78563412;
            run_and_check(set, {0x0F, uint8_t(0xC8 + r)}, s, want);
            if (HasFailure()) return;
        }
    }
}

// BTR in S4 with an effective address of FFFEh and offset 32: the word at
// segment base + 10002h, no wrap to offset 2.
TEST_F(bit_operations_test, register_offset_beyond_a_16_bit_segment) {
    prepare_real();
    // Only BTR executes; the trailing 90h is never reached.
    const uint8_t code[] = {0x0F, 0xB3, 0x07, 0x90}; // BTR [BX], AX
    std::memcpy(cpu->ram + real_code, code, sizeof code);
    cpu->regs[3] = 0xFFFE;
    // 32 / 16 = 2 words, which is 4 bytes above FFFEh, so the bit is bit 0 of the word at 10002h.
    cpu->regs[0] = 32;
    cpu->ram[real_data_base + 0x10002] = 0xFF;
    // Both bytes are set, so a wrap to offset 2 would show as a cleared bit there.
    cpu->ram[real_data_base + 0x0002] = 0xFF;
    cpu->flags_lahf = 0x02;
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->ram[real_data_base + 0x10002], 0xFE);
    EXPECT_EQ(cpu->ram[real_data_base + 0x0002], 0xFF);
    // CF takes the old bit 0, which was 1, so the status byte becomes 03h.
    EXPECT_EQ(cpu->flags_lahf, 0x03);
}

// BT dword [EBX], EAX with EAX = 80000000h: bit 0 of the dword 10000000h
// below the effective address, modulo 2^32.
TEST_F(bit_operations_test, most_negative_offset_reaches_far_below) {
    if (!make_flat()) BRANOX_NO_FLAT_WINDOW();
    const set_t& set = all_sets[4];
    i386::i386_t& c = *flat_cpu;
    const size_t length = place_code(set, {0x0F, 0xA3, 0x03});
    // floor(-2^31 / 32) = -2^26 dwords, that is 10000000h bytes below EBX.
    c.regs[0] = 0x80000000;
    // This places EBX so that the selected dword lands exactly at flat_data.
    c.regs[3] = flat_data + 0x10000000;
    // Bit 0 is set, so a correctly chosen dword gives CF = 1.
    std::memcpy(c.flat_window + flat_data, "\x01\x00\x00\x00", 4);
    c.flags_lahf = 0x02;
    ASSERT_EQ(i386::i386_execute(&c, 1), 0u);
    EXPECT_EQ(c.eip, flat_code + length);
    EXPECT_EQ(c.flags_lahf, 0x03);
}

} // namespace
} // namespace i386_test
