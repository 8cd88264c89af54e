// SETcc, CMOVcc, MOVZX and MOVSX in every handler set, with register and
// memory operands. The conditions are checked against the host processor's
// own SETcc on the same flags (every combination of CF, PF, ZF, SF and OF)
// and against the conditions written out here from their definitions; the
// extensions against plain integer casts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

// The host's SETcc of condition `cc` with the given flags (the LAHF layout
// for SF ZF AF PF CF; OF apart), loaded through POPF.
template <unsigned Cc>
bool host_setcc_one(uint64_t rflags) {
    // SETcc writes either 0 or 1 into this byte, so the caller's `r != 0` is a plain truth test.
    uint8_t r;
#define HOST_SETCC(mnemonic)                                                                                 \
    asm("push %[f]\n\tpopfq\n\t" mnemonic " %[r]" : [r] "=r"(r) : [f] "r"(rflags) : "cc", "memory")
    // `if constexpr` picks one mnemonic per instantiation, so each `Cc` gets a single SETcc. The
    // order follows the condition-code numbering: each even code is a condition and the next odd
    // code is its negation. PUSH then POPFQ loads `rflags` into the host flags just before the
    // SETcc reads them.
    if constexpr (Cc == 0) HOST_SETCC("seto");
    else if constexpr (Cc == 1) HOST_SETCC("setno");
    else if constexpr (Cc == 2) HOST_SETCC("setb");
    else if constexpr (Cc == 3) HOST_SETCC("setae");
    else if constexpr (Cc == 4) HOST_SETCC("sete");
    else if constexpr (Cc == 5) HOST_SETCC("setne");
    else if constexpr (Cc == 6) HOST_SETCC("setbe");
    else if constexpr (Cc == 7) HOST_SETCC("seta");
    else if constexpr (Cc == 8) HOST_SETCC("sets");
    else if constexpr (Cc == 9) HOST_SETCC("setns");
    else if constexpr (Cc == 10) HOST_SETCC("setp");
    else if constexpr (Cc == 11) HOST_SETCC("setnp");
    else if constexpr (Cc == 12) HOST_SETCC("setl");
    else if constexpr (Cc == 13) HOST_SETCC("setge");
    else if constexpr (Cc == 14) HOST_SETCC("setle");
    else HOST_SETCC("setg");
#undef HOST_SETCC
    return r != 0;
}

// Maps a runtime `cc` onto the compile-time instantiations. The fold runs one comma term per `Cc`,
// and only the term whose `Cc` equals `cc` calls its `host_setcc_one`.
template <unsigned... Cc>
bool host_setcc_table(unsigned cc, uint64_t rflags, std::integer_sequence<unsigned, Cc...>) {
    // Stays false when `cc` is 16 or more, because no term in the fold matches.
    bool r = false;
    ((cc == Cc ? (r = host_setcc_one<Cc>(rflags), 0) : 0), ...);
    return r;
}

bool host_setcc(unsigned cc, uint8_t lahf, uint8_t of) {
    // Bit 1 is the flags register's reserved bit that reads as 1. Mask D5h keeps SF, ZF, AF, PF
    // and CF from the LAHF byte, and OF goes to bit 11. For example, LAHF 41h (ZF and CF) with OF
    // set gives 843h.
    const uint64_t rflags = 0x2 | (lahf & 0xD5) | (of ? 0x800 : 0);
    return host_setcc_table(cc, rflags, std::make_integer_sequence<unsigned, 16>{});
}

// The conditions from their definitions.
bool defined_condition(unsigned cc, uint8_t lahf, uint8_t of) {
    // Reads the flags at their LAHF bit positions: CF bit 0, PF bit 2, ZF bit 6, SF bit 7.
    const bool c = lahf & 0x01, p = lahf & 0x04, z = lahf & 0x40, s = lahf & 0x80, o = of != 0;
    bool holds = false;
    // `cc >> 1` chooses the condition pair and the low bit of `cc` negates it. For example, cc 14
    // gives 7, which hits the default branch (ZF or SF≠OF, so LE). Cc 15 is its negation, G.
    switch (cc >> 1) {
    case 0: holds = o; break;
    case 1: holds = c; break;
    case 2: holds = z; break;
    case 3: holds = c || z; break;
    case 4: holds = s; break;
    case 5: holds = p; break;
    case 6: holds = s != o; break;
    default: holds = z || s != o; break;
    }
    return (cc & 1) ? !holds : holds;
}

// Covers all 16 conditions against all 32 combinations of CF, PF, ZF, SF and OF, so the host
// reference is itself checked before the guest is compared with it.
TEST(condition_reference, host_agrees_with_the_definitions) {
    for (unsigned cc = 0; cc < 16; ++cc)
        for (unsigned bits = 0; bits < 32; ++bits) {
            // Spreads the low four bits of `bits` to CF (bit 0), PF (bit 2), ZF (bit 6) and SF
            // (bit 7), with bit 1 always set; bit 4 of `bits` becomes OF. For example, `bits` 13
            // gives LAHF C3h (CF, ZF, SF) and OF 0.
            const uint8_t lahf = uint8_t(0x02 | (bits & 1) | ((bits & 2) << 1) | ((bits & 4) << 4) | ((bits & 8) << 4));
            const uint8_t of = (bits >> 4) & 1;
            EXPECT_EQ(host_setcc(cc, lahf, of), defined_condition(cc, lahf, of)) << cc << " " << bits;
        }
}

class moves_0f_test : public all_sets_test {
protected:
    // The guest linear address of the flat sets' data area; `data_offset` and `data_host` both add
    // 100h to it.
    static constexpr uint32_t flat_data = 0x00401000;

    // Runs prefixes + body at the set's code address with the given
    // registers; false when the run did not end normally.
    bool run(const set_t& set, const std::vector<uint8_t>& body, size_t* length = nullptr) {
        // `place_code` returns how many bytes it placed, prefixes included, so callers can check
        // that EIP moved past the whole instruction. One instruction is executed, and a non-zero
        // result from `i386_execute` counts as a failed run.
        const size_t placed = place_code(set, body);
        if (length) *length = placed;
        return i386::i386_execute(&cpu_of(set), 1) == 0;
    }
    // The data operand at offset 100h of DS (flat: flat_data + 100h), and
    // the ModRM byte and displacement of [eBX + 10h] with reg field `reg`.
    uint32_t data_offset(const set_t& set) const { return set.flat ? flat_data + 0x100 : 0x100; }
    // The host pointer to the same bytes that `data_offset` names for the guest: inside the flat
    // window for flat sets, or after `real_data_base` in RAM otherwise.
    uint8_t* data_host(const set_t& set) {
        i386::i386_t& c = cpu_of(set);
        return set.flat ? c.flat_window + flat_data + 0x100 : c.ram + real_data_base + 0x100;
    }
    static std::vector<uint8_t> memory_modrm(const set_t& set, unsigned reg) {
        // Mod 01 means a byte displacement (10h). Rm 7 is [BX+disp8] under 16-bit addressing and
        // rm 3 is [EBX+disp8] under 32-bit, so callers set EBX to `data_offset` − 10h.
        return {uint8_t(0x40 | (reg << 3) | (set.addr_bits == 16 ? 7 : 3)), 0x10};
    }
    void fill_registers(i386::i386_t& c) {
        // A distinct value in each register, so a write to the wrong register shows up. For
        // example, EBX becomes D1C0AF9Eh, which makes BH AFh before a SETcc.
        for (unsigned i = 0; i < 8; ++i)
            c.regs[i] = 0x9E8D7C6Bu + 0x11111111u * i;
    }
};

TEST_F(moves_0f_test, setcc_in_every_set_against_the_host) {
    // When the flat window cannot be made, the flat sets are skipped and the other sets still run.
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        i386::i386_t& c = cpu_of(set);
        for (unsigned cc = 0; cc < 16; ++cc)
            for (unsigned bits = 0; bits < 32; ++bits)
                for (int memory = 0; memory < 2; ++memory) {
                    const uint8_t lahf =
                        uint8_t(0x02 | (bits & 1) | ((bits & 2) << 1) | ((bits & 4) << 4) | ((bits & 8) << 4));
                    const uint8_t of = (bits >> 4) & 1;
                    const uint32_t want = host_setcc(cc, lahf, of) ? 1 : 0;
                    SCOPED_TRACE(std::string(set.name) + " cc " + std::to_string(cc) + " flags " +
                                 std::to_string(bits) + (memory ? " memory" : " register"));
                    fill_registers(c);
                    c.flags_lahf = lahf;
                    c.flags_of = of;
                    // EEh filler shows that the memory form writes exactly one byte and that the
                    // register form writes no memory at all.
                    std::memcpy(data_host(set), "\xEE\xEE\xEE\xEE", 4);
                    // Register form: reg field 5 is ignored; rm 7 is BH.
                    std::vector<uint8_t> body = {0x0F, uint8_t(0x90 + cc)};
                    if (memory) {
                        c.regs[3] = data_offset(set) - 0x10;
                        const auto m = memory_modrm(set, 5);
                        body.insert(body.end(), m.begin(), m.end());
                    } else {
                        // Mod 11 with rm 7 selects BH; the reg field 5 plays no part, so only bits
                        // 8–15 of EBX may change.
                        body.push_back(0xC0 | (5 << 3) | 7);
                    }
                    uint32_t want_regs[8];
                    std::memcpy(want_regs, c.regs, sizeof want_regs);
                    // The register form's expected EBX keeps every bit except BH, which becomes 0
                    // or 1.
                    if (!memory) want_regs[3] = (want_regs[3] & 0xFFFF00FFu) | (want << 8);
                    size_t length;
                    ASSERT_TRUE(run(set, body, &length));
                    EXPECT_EQ(c.eip, code_start(set) + length);
                    for (unsigned i = 0; i < 8; ++i)
                        EXPECT_EQ(c.regs[i], want_regs[i]) << "register " << i;
                    uint32_t stored;
                    std::memcpy(&stored, data_host(set), 4);
                    // The memory form replaces only the low byte, giving EEEEEE00h or EEEEEE01h.
                    EXPECT_EQ(stored, memory ? 0xEEEEEE00u | want : 0xEEEEEEEEu);
                    EXPECT_EQ(c.flags_lahf, lahf);
                    EXPECT_EQ(c.flags_of, of);
                    // Stops the whole test at the first mismatch rather than repeating it over the
                    // remaining combinations of set, condition and flags.
                    if (HasFailure()) return;
                }
    }
}

TEST_F(moves_0f_test, cmovcc_in_every_set_against_the_definitions) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        i386::i386_t& c = cpu_of(set);
        // The operand-size mask: a 16-bit CMOV writes only SI and keeps the upper half of ESI.
        const uint32_t m = set.op_bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        for (unsigned cc = 0; cc < 16; ++cc)
            for (unsigned bits : {0u, 1u, 2u, 4u, 8u, 16u, 31u, 9u, 20u, 24u})
                for (int memory = 0; memory < 2; ++memory) {
                    const uint8_t lahf =
                        uint8_t(0x02 | (bits & 1) | ((bits & 2) << 1) | ((bits & 4) << 4) | ((bits & 8) << 4));
                    const uint8_t of = (bits >> 4) & 1;
                    const bool holds = defined_condition(cc, lahf, of);
                    SCOPED_TRACE(std::string(set.name) + " cc " + std::to_string(cc) + " flags " +
                                 std::to_string(bits) + (memory ? " memory" : " register"));
                    fill_registers(c);
                    c.flags_lahf = lahf;
                    c.flags_of = of;
                    const uint32_t source = 0xCAFEF00D;
                    std::memcpy(data_host(set), &source, 4);
                    // Destination ESI (reg 6); source EBP (rm 5) or [eBX + 10h].
                    std::vector<uint8_t> body = {0x0F, uint8_t(0x40 + cc)};
                    if (memory) {
                        c.regs[3] = data_offset(set) - 0x10;
                        const auto mm = memory_modrm(set, 6);
                        body.insert(body.end(), mm.begin(), mm.end());
                    } else {
                        // EBP carries the same value as the memory operand, so both forms expect
                        // the same result.
                        c.regs[5] = source;
                        body.push_back(0xC0 | (6 << 3) | 5);
                    }
                    uint32_t want_regs[8];
                    std::memcpy(want_regs, c.regs, sizeof want_regs);
                    // For a 16-bit operand that holds, ESI keeps its upper half and its low word
                    // becomes F00Dh.
                    if (holds) want_regs[6] = (want_regs[6] & ~m) | (source & m);
                    ASSERT_TRUE(run(set, body));
                    for (unsigned i = 0; i < 8; ++i)
                        EXPECT_EQ(c.regs[i], want_regs[i]) << "register " << i;
                    if (HasFailure()) return;
                }
    }
}

// A false condition still reads the source: an uncommitted page faults.
TEST_F(moves_0f_test, cmov_reads_its_source_whatever_the_condition) {
    if (!make_flat()) BRANOX_NO_FLAT_WINDOW();
    for (const set_t* set : {&all_sets[4], &all_sets[5]}) {
        SCOPED_TRACE(set->name);
        i386::i386_t& c = *flat_cpu;
        fill_registers(c);
        // A base address in the flat window whose page is uncommitted, so any read through [EBX]
        // faults.
        c.regs[3] = 0x00900000;
        // Only the reserved bit is set, so ZF is clear and CMOVE's condition is false.
        c.flags_lahf = 0x02; // ZF clear: CMOVE does not move
        const uint32_t eax = c.regs[0];
        EXPECT_FALSE(run(*set, {0x0F, 0x44, 0x03})); // CMOVE eAX, [eBX]
        // Vector 14 (#PF) with EIP still at the instruction start and EAX untouched shows that the
        // fault came from reading the source before the condition was applied.
        EXPECT_EQ(c.pending_vector, 14u);
        EXPECT_EQ(c.eip, flat_code);
        EXPECT_EQ(c.regs[0], eax);
    }
}

struct extend_form_t {
    const char* name;
    // The second opcode byte after 0Fh.
    uint8_t second;
    unsigned source_bits;
    bool is_signed;
};
const extend_form_t extend_forms[] = {
    {"MOVZX r, r/m8", 0xB6, 8, false},
    {"MOVZX r, r/m16", 0xB7, 16, false},
    {"MOVSX r, r/m8", 0xBE, 8, true},
    {"MOVSX r, r/m16", 0xBF, 16, true},
};

// Truncates to the source width, then widens through `int8_t`/`int16_t` for a sign extension or
// directly for a zero extension. For example, 80h from 8 bits signed gives FFFFFF80h, and 80FFh
// from 16 bits signed gives FFFF80FFh.
uint32_t extended(uint32_t v, unsigned from, bool is_signed) {
    if (from == 8) return is_signed ? uint32_t(int32_t(int8_t(uint8_t(v)))) : uint8_t(v);
    return is_signed ? uint32_t(int32_t(int16_t(uint16_t(v)))) : uint16_t(v);
}

TEST_F(moves_0f_test, movzx_movsx_in_every_set) {
    const bool have_flat = make_flat();
    // Values on each side of the 8-bit and 16-bit sign boundaries, plus high bits that the
    // narrower forms must ignore.
    const uint32_t sources[] = {0x00000000, 0x0000007F, 0x00000080, 0x000080FF, 0x00007FFF, 0xFFFF8001};
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        i386::i386_t& c = cpu_of(set);
        const uint32_t m = set.op_bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        for (const extend_form_t& f : extend_forms)
            for (uint32_t source : sources)
                for (int memory = 0; memory < 2; ++memory) {
                    SCOPED_TRACE(std::string(set.name) + " " + f.name + " " + std::to_string(source) +
                                 (memory ? " memory" : " register"));
                    fill_registers(c);
                    std::memcpy(data_host(set), &source, 4);
                    // Destination eDI (reg 7); source CH/CX (rm 5 is CH for a
                    // byte, BP for a word) or [eBX + 10h].
                    std::vector<uint8_t> body = {0x0F, f.second};
                    // Every form sees the same value: memory holds `source`, CH gets its low byte,
                    // and EBP gets all of it, so the expected result needs no case split.
                    uint32_t value = source;
                    if (memory) {
                        c.regs[3] = data_offset(set) - 0x10;
                        const auto mm = memory_modrm(set, 7);
                        body.insert(body.end(), mm.begin(), mm.end());
                    } else if (f.source_bits == 8) {
                        // CH is bits 8–15 of ECX. Rm 5 names CH for a byte source but BP/EBP for a
                        // word source, hence the two separate setups.
                        c.regs[1] = (c.regs[1] & 0xFFFF00FFu) | ((source & 0xFF) << 8);
                        body.push_back(0xC0 | (7 << 3) | 5);
                    } else {
                        c.regs[5] = source;
                        body.push_back(0xC0 | (7 << 3) | 5);
                    }
                    uint32_t want_regs[8];
                    std::memcpy(want_regs, c.regs, sizeof want_regs);
                    // Under a 16-bit operand size only DI is written, so the upper half of EDI is
                    // kept.
                    want_regs[7] = (want_regs[7] & ~m) | (extended(value, f.source_bits, f.is_signed) & m);
                    size_t length;
                    ASSERT_TRUE(run(set, body, &length));
                    EXPECT_EQ(c.eip, code_start(set) + length);
                    for (unsigned i = 0; i < 8; ++i)
                        EXPECT_EQ(c.regs[i], want_regs[i]) << "register " << i;
                    if (HasFailure()) return;
                }
    }
}

// MOVZX ESP, AH (0F B6 E4): AH is rm 4 of the byte registers.
TEST_F(moves_0f_test, movzx_esp_ah) {
    // ModRM E4h is mod 11, reg 4 (ESP), rm 4, which is AH among the byte registers. With EAX
    // 1234A5FFh, AH is A5h, and the exact A5h expected needs the whole 32-bit ESP written with
    // zeros above.
    const set_t& s1 = all_sets[3];
    fill_registers(*cpu);
    cpu->regs[0] = 0x1234A5FF;
    ASSERT_TRUE(run(s1, {0x0F, 0xB6, 0xE4}));
    EXPECT_EQ(cpu->regs[4], 0xA5u);
}

// A word source at page offset FFFh takes one byte from each page.
TEST_F(moves_0f_test, word_source_across_a_page) {
    // With the 66h prefix this set does a 32-bit MOVSX. ModRM 07h is [BX] under 16-bit addressing,
    // and BX = FFFh puts the word's low byte at FFFh and its high byte at 1000h on the next page.
    const set_t& s4 = all_sets[0];
    fill_registers(*cpu);
    cpu->ram[real_data_base + 0xFFF] = 0x34;
    cpu->ram[real_data_base + 0x1000] = 0x92;
    cpu->regs[3] = 0x0FFF;
    ASSERT_TRUE(run(s4, {0x66, 0x0F, 0xBF, 0x07})); // MOVSX EAX, word [BX]
    // The little-endian word is 9234h with its top bit set, so sign extension fills the upper half
    // with ones.
    EXPECT_EQ(cpu->regs[0], 0xFFFF9234u);
}

} // namespace
} // namespace i386_test
