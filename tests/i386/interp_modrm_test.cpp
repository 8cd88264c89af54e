// Effective addresses of every ModRM (and SIB) form of both address sizes,
// checked against a reference written here from the architecture's tables,
// through the per-set decoder table and end to end through MOV.
#include "i386/interp/handler_set.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using namespace i386::interp;

struct expected_ea_t {
    uint32_t offset;
    unsigned segment;
    unsigned length; // bytes after the ModRM byte
};

// Register values chosen so that sums wrap and upper halves matter.
constexpr uint32_t test_regs[8] = {0x01000010, 0x02000200, 0x03003000, 0x0400F00F,
                                   0x80000004, 0xFFFF0FF0, 0x00F0FFFE, 0x7000000E};
constexpr uint8_t disp8 = 0x9C; // -100
constexpr uint16_t disp16 = 0xFFF0;
constexpr uint32_t disp32 = 0x89ABCDEF;

// The Intel table of 16-bit addressing.
expected_ea_t reference16(unsigned modrm) {
    const unsigned mod = modrm >> 6, rm = modrm & 7;
    const uint32_t bx = test_regs[3] & 0xFFFF, bp = test_regs[5] & 0xFFFF, si = test_regs[6] & 0xFFFF,
                   di = test_regs[7] & 0xFFFF;
    uint32_t base = 0;
    unsigned segment = seg_ds;
    switch (rm) {
    case 0: base = bx + si; break;
    case 1: base = bx + di; break;
    case 2:
        base = bp + si;
        segment = seg_ss;
        break;
    case 3:
        base = bp + di;
        segment = seg_ss;
        break;
    case 4: base = si; break;
    case 5: base = di; break;
    case 6:
        if (mod == 0) {
            return {disp16, seg_ds, 2};
        }
        base = bp;
        segment = seg_ss;
        break;
    case 7: base = bx; break;
    }
    uint32_t disp = 0;
    unsigned length = 0;
    if (mod == 1) {
        disp = uint32_t(int32_t(int8_t(disp8)));
        length = 1;
    } else if (mod == 2) {
        disp = disp16;
        length = 2;
    }
    return {(base + disp) & 0xFFFF, segment, length};
}

// The Intel tables of 32-bit addressing, with the SIB byte.
expected_ea_t reference32(unsigned modrm, unsigned sib) {
    const unsigned mod = modrm >> 6, rm = modrm & 7;
    uint32_t disp = 0;
    unsigned length = 0;
    if (mod == 1) {
        disp = uint32_t(int32_t(int8_t(disp8)));
        length = 1;
    } else if (mod == 2) {
        disp = disp32;
        length = 4;
    }
    if (rm != 4) {
        if (mod == 0 && rm == 5) return {disp32, seg_ds, 4};
        return {test_regs[rm] + disp, (rm == 5 && mod != 0) ? unsigned(seg_ss) : unsigned(seg_ds), length};
    }
    const unsigned scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
    const uint32_t scaled = index == 4 ? 0 : test_regs[index] << scale;
    unsigned segment = seg_ds;
    uint32_t base_value;
    if (base == 5 && mod == 0) {
        base_value = disp32;
        length = 4;
    } else {
        base_value = test_regs[base];
        if (base == 4 || base == 5) segment = seg_ss;
    }
    return {base_value + scaled + disp, segment, length + 1};
}

class modrm_decoder_test : public interp_test {
protected:
    void SetUp() override {
        interp_test::SetUp();
        std::copy(std::begin(test_regs), std::end(test_regs), cpu->regs);
    }

    // Decodes with the set's table from bytes placed mid-page in RAM.
    template <class S>
    expected_ea_t decode(unsigned modrm, unsigned sib, uint64_t& loc) {
        uint8_t* bytes = cpu->ram + 0x50100;
        unsigned n = 0;
        if (S::addr_bits == 32 && (modrm & 7) == 4 && (modrm >> 6) != 3) bytes[n++] = uint8_t(sib);
        uint32_t disp = disp32;
        if (S::addr_bits == 16 && ((modrm >> 6) == 2 || (modrm & 0xC7) == 6))
            disp = disp16;
        else if ((modrm >> 6) == 1)
            disp = disp8;
        std::memcpy(bytes + n, &disp, 4);
        const uint8_t* start = bytes - 2;
        const uint8_t* cursor = bytes;
        loc = 0;
        EXPECT_TRUE(modrm_decoders<S>[modrm](cpu.get(), start, cursor, loc));
        return {loc_offset(loc), loc_segment(loc), unsigned(cursor - bytes)};
    }

    // The in-place decode the handlers' fast paths use (the form's bytes
    // known to lie in the page), for a SIB form with the given byte.
    template <class S, unsigned ModRM>
    expected_ea_t decode_in_place(unsigned sib, uint64_t& loc) {
        uint8_t* bytes = cpu->ram + 0x50100;
        bytes[0] = uint8_t(sib);
        const uint32_t disp = (ModRM >> 6) == 1 ? disp8 : disp32;
        std::memcpy(bytes + 1, &disp, 4);
        const uint8_t* start = bytes - 2;
        const uint8_t* cursor = bytes;
        loc = 0;
        EXPECT_TRUE((decode_ea<S, ModRM, true>(cpu.get(), start, cursor, loc)));
        return {loc_offset(loc), loc_segment(loc), unsigned(cursor - bytes)};
    }

    // Every SIB byte under ModRM (reg field 5, checked too) in set S. Under
    // mod 0 a base field of 5 (a 32-bit displacement in place of a base) is
    // refused for the in-place decode, and only that form: the handlers then
    // take the checked route, whose decode the test above covers.
    template <class S, unsigned ModRM>
    void check_sib_in_place() {
        for (unsigned sib = 0; sib < 256; ++sib) {
            const expected_ea_t want = reference32(ModRM, sib);
            const bool displacement_base = (ModRM >> 6) == 0 && (sib & 7) == 5;
            cpu->ram[0x50100] = uint8_t(sib);
            ASSERT_EQ((direct_form_ok<S, ModRM>(cpu.get(), cpu->ram + 0x50100)), !displacement_base)
                << std::hex << "ModRM " << ModRM << " SIB " << sib;
            if (displacement_base) continue;
            uint64_t loc;
            const expected_ea_t got = decode_in_place<S, ModRM>(sib, loc);
            ASSERT_EQ(got.offset, want.offset) << std::hex << "ModRM " << ModRM << " SIB " << sib;
            if (!S::flat)
                ASSERT_EQ(got.segment, want.segment) << std::hex << "ModRM " << ModRM << " SIB " << sib;
            ASSERT_EQ(got.length, want.length) << std::hex << "ModRM " << ModRM << " SIB " << sib;
            ASSERT_EQ(loc_reg(loc), 5u);
        }
    }
};

TEST_F(modrm_decoder_test, SixteenBitFormsMatchTheArchitecture) {
    for (unsigned modrm = 0; modrm < 256; ++modrm) {
        uint64_t loc;
        if ((modrm >> 6) == 3) {
            decode<seg_o16_a16>(modrm, 0, loc);
            EXPECT_TRUE(loc & loc_register_form);
            EXPECT_EQ(loc_rm(loc), modrm & 7);
            EXPECT_EQ(loc_reg(loc), (modrm >> 3) & 7);
            continue;
        }
        const expected_ea_t want = reference16(modrm);
        for (auto got : {decode<seg_o16_a16>(modrm, 0, loc), decode<seg_o32_a16>(modrm, 0, loc)}) {
            EXPECT_EQ(got.offset, want.offset) << "ModRM " << std::hex << modrm;
            EXPECT_EQ(got.segment, want.segment) << "ModRM " << std::hex << modrm;
            EXPECT_EQ(got.length, want.length) << "ModRM " << std::hex << modrm;
            EXPECT_EQ(loc_reg(loc), (modrm >> 3) & 7);
        }
    }
}

TEST_F(modrm_decoder_test, ThirtyTwoBitFormsAndEverySibByteMatchTheArchitecture) {
    for (unsigned modrm = 0; modrm < 0xC0; ++modrm) {
        const unsigned sibs = (modrm & 7) == 4 ? 256 : 1;
        for (unsigned sib = 0; sib < sibs; ++sib) {
            const expected_ea_t want = reference32(modrm, sib);
            uint64_t loc;
            for (auto got : {decode<seg_o32_a32>(modrm, sib, loc), decode<seg_o16_a32>(modrm, sib, loc)}) {
                ASSERT_EQ(got.offset, want.offset) << std::hex << "ModRM " << modrm << " SIB " << sib;
                ASSERT_EQ(got.segment, want.segment) << std::hex << "ModRM " << modrm << " SIB " << sib;
                ASSERT_EQ(got.length, want.length) << std::hex << "ModRM " << modrm << " SIB " << sib;
            }
        }
    }
}

TEST_F(modrm_decoder_test, SibFormsReadInPlaceMatchTheArchitecture) {
    // mod 0 (base 5 refused), mod 1 and mod 2; reg 5.
    check_sib_in_place<seg_o32_a32, 0x2C>();
    check_sib_in_place<seg_o32_a32, 0x6C>();
    check_sib_in_place<seg_o32_a32, 0xAC>();
    check_sib_in_place<seg_o16_a32, 0x2C>();
    check_sib_in_place<seg_o16_a32, 0x6C>();
    check_sib_in_place<seg_o16_a32, 0xAC>();
    check_sib_in_place<flat_o32, 0x2C>();
    check_sib_in_place<flat_o32, 0x6C>();
    check_sib_in_place<flat_o32, 0xAC>();
}

// --- End to end through MOV ------------------------------------------------------------

class modrm_mov_test : public interp_test {};

TEST_F(modrm_mov_test, EverySixteenBitFormLoadsFromItsAddressAndSegment) {
    // Small register values keep every address inside RAM.
    const uint32_t regs[8] = {0, 0, 0, 0x0110, 0xFFFE, 0x0220, 0x0033, 0x0044};
    for (unsigned modrm = 0; modrm < 0xC0; ++modrm) {
        if (((modrm >> 3) & 7) != 0) continue; // reg field 0: MOV AX, r/m16
        cpu->eip = 0;
        std::copy(std::begin(regs), std::end(regs), cpu->regs);
        const unsigned mod = modrm >> 6, rm = modrm & 7;
        const uint16_t d16 = 0x0F00;
        const uint8_t d8 = 0x81;
        code({0x8B, uint8_t(modrm), mod == 1 ? d8 : uint8_t(d16), uint8_t(d16 >> 8)});
        // The expected address, from the table of forms.
        const uint32_t bx = regs[3], bp = regs[5], si = regs[6], di = regs[7];
        const uint32_t terms[8] = {bx + si, bx + di, bp + si, bp + di, si, di, bp, bx};
        uint32_t offset = (mod == 0 && rm == 6) ? d16 : terms[rm];
        if (mod == 1) offset += uint32_t(int32_t(int8_t(d8)));
        if (mod == 2) offset += d16;
        offset &= 0xFFFF;
        const bool ss = rm == 2 || rm == 3 || (rm == 6 && mod != 0);
        const uint32_t linear = (ss ? 0x30000 : 0x20000) + offset;
        poke16(linear, uint16_t(0xA000 + modrm));
        EXPECT_EQ(run(1), 0u) << std::hex << modrm;
        EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0xA000u + modrm) << std::hex << "ModRM " << modrm;
        const unsigned length = 2 + (mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 6) ? 2 : 0);
        EXPECT_EQ(cpu->eip, length) << std::hex << modrm;
    }
}

TEST_F(modrm_mov_test, SegmentOverrideReplacesEitherDefault) {
    set_real_segment(seg_es, 0x4000);
    cpu->regs[5] = 0x10; // BP
    cpu->regs[3] = 0x20; // BX
    poke16(0x40000 + 0x10, 0x1111);
    poke16(0x40000 + 0x20, 0x2222);
    poke16(0x20000 + 0x10, 0x3333);
    code({0x26, 0x8B, 0x46, 0x00,         // ES: MOV AX, [BP+0]  (default SS)
          0x26, 0x8B, 0x0F,               // ES: MOV CX, [BX]    (default DS)
          0x26, 0x3E, 0x8B, 0x56, 0x00}); // ES: DS: MOV DX, [BP+0]: the last wins
    EXPECT_EQ(run(3), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x1111u);
    EXPECT_EQ(cpu->regs[1] & 0xFFFF, 0x2222u);
    EXPECT_EQ(cpu->regs[2] & 0xFFFF, 0x3333u);
}

TEST_F(modrm_mov_test, ThirtyTwoBitFormsInProtectedMode) {
    enter_protected_mode32();
    cpu->segs[seg_ss].base = 0x100000; // make SS distinguishable from DS
    cpu->eip = 0x10000;
    cpu->regs[4] = 0x2000;                            // ESP
    cpu->regs[5] = 0x3000;                            // EBP
    cpu->regs[6] = 0x40;                              // ESI
    cpu->regs[3] = 0x5000;                            // EBX
    poke32(0x100000 + 0x2000, 0x11111111);            // SS:[ESP]
    poke32(0x100000 + 0x3000, 0x22222222);            // SS:[EBP+0]
    poke32(0x5000 + 0x40 * 4 + 8, 0x33333333);        // DS:[EBX+ESI*4+8]
    poke32(0x6000, 0x44444444);                       // DS:[disp32]
    poke32(0x40 * 8 + 0x7000, 0x55555555);            // DS:[ESI*8+disp32] (SIB base 5, mod 0)
    code({0x8B, 0x04, 0x24,                           // MOV EAX, [ESP]
          0x8B, 0x4D, 0x00,                           // MOV ECX, [EBP+0]
          0x8B, 0x54, 0xB3, 0x08,                     // MOV EDX, [EBX+ESI*4+8]
          0x8B, 0x3D, 0x00, 0x60, 0x00, 0x00,         // MOV EDI, [6000h]
          0x8B, 0x2C, 0xF5, 0x00, 0x70, 0x00, 0x00}); // MOV EBP, [ESI*8+7000h]
    EXPECT_EQ(run(5), 0u);
    EXPECT_EQ(cpu->regs[0], 0x11111111u);
    EXPECT_EQ(cpu->regs[1], 0x22222222u);
    EXPECT_EQ(cpu->regs[2], 0x33333333u);
    EXPECT_EQ(cpu->regs[7], 0x44444444u);
    EXPECT_EQ(cpu->regs[5], 0x55555555u);
    EXPECT_EQ(cpu->eip, 0x10000u + 23);
}

} // namespace
} // namespace i386_test
