// Every data-movement form beyond MOV 88h-8Bh in every handler set: one table
// of forms, each run in the six sets. The four segmented sets are reached from
// real mode (16-bit stack) through the 66h and 67h prefixes, the two flat sets
// from flat code with and without 66h. Each form checks its result at the
// set's widths and its length.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

using bytes_t = std::vector<uint8_t>;

// Each row gives a name, whether the flat machine runs it, the operand and address widths in bits,
// and the prefixes put before every instruction body. The first four rows run in real mode, where
// both widths default to 16 and 66h or 67h widen them to 32. The rows ending in true take the
// set.pm path of make_env, whose 32-bit code descriptor makes 32 the default, so the same prefixes
// narrow a width to 16.
const set_t sets[] = {
    {"seg_o16_a16", false, 16, 16, {}},
    {"seg_o32_a16", false, 32, 16, {0x66}},
    {"seg_o16_a32", false, 16, 32, {0x67}},
    {"seg_o32_a32", false, 32, 32, {0x66, 0x67}},
    {"flat_o32", true, 32, 32, {}},
    {"flat_o16", true, 16, 32, {0x66}},
    {"seg_o32_a32 stack32", false, 32, 32, {}, true},
    {"seg_o16_a32 stack32", false, 16, 32, {0x66}, true},
    {"seg_o32_a16 stack32", false, 32, 16, {0x67}, true},
    {"seg_o16_a16 stack32", false, 16, 16, {0x66, 0x67}, true},
};

// 32 is handled on its own because 1u << 32 is undefined in C++; 16 gives 0xFFFF and 8 gives 0xFF.
uint32_t mask_of(unsigned bits) {
    return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}
// Copies at most four bytes into the low-order end of v on a little-endian host; v starts at zero,
// so bytes not copied read as zero.
uint32_t get(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}
// Only `bytes` bytes are written, so memory past them keeps its contents; the forms rely on this
// to see whether a 16-bit store left the upper half alone.
void put(uint8_t* p, unsigned bytes, uint32_t v) {
    std::memcpy(p, &v, bytes);
}

// One set on its machine: registers preset, a data operand, a stack.
struct env_t {
    const set_t& set;
    i386::i386_t& c;
    uint8_t* code_host;
    // The EIP at which code_host's bytes sit: 0 in the segmented sets, where the CS base is
    // 0x10000, and flat_code otherwise.
    uint32_t code_eip;
    uint8_t* data;      // host bytes of the memory operand
    uint8_t* stack;     // host byte at the initial stack pointer
    uint32_t esp0;      // the initial ESP
    uint32_t data_base; // value of eBX: the operand's offset
    // DS base: 0x20000 in the segmented sets, 0 in the flat ones.
    uint32_t ds_base;

    // Real mode: segment loads take any selector; otherwise only null ones
    // are loadable here.
    bool real() const { return !set.flat && !set.pm; }
    // w, n and m give the operand width in bits, in bytes and as a mask: 16, 2 and 0xFFFF for a
    // 16-bit set. So (old & ~m) | (new & m) says that the upper half of a 32-bit register survives
    // a 16-bit write.
    unsigned w() const { return set.op_bits; }
    unsigned n() const { return set.op_bits / 8; }
    uint32_t m() const { return mask_of(set.op_bits); }
    // [BX+0] or [EBX+0] with reg field r.
    bytes_t mem(unsigned r) const { return {uint8_t(0x40 | (r << 3) | (set.addr_bits == 16 ? 7 : 3)), 0}; }
    // The immediate of the operand size, from a 32-bit pattern.
    bytes_t imm(uint32_t v) const {
        // Low byte first: with a 16-bit operand 0x12345678 gives 78 56, with 32 bits 78 56 34 12.
        bytes_t b;
        for (unsigned i = 0; i < n(); ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return b;
    }
    // Runs one instruction; returns its length without the set's prefixes.
    uint32_t run(const bytes_t& body) {
        // The set's prefixes come first, so each form writes only the opcode and its operands.
        bytes_t bytes = set.prefixes;
        bytes.insert(bytes.end(), body.begin(), body.end());
        bytes.push_back(0x90);
        std::memcpy(code_host, bytes.data(), bytes.size());
        c.eip = code_eip;
        // Recomputed before every segmented run, since a form may change segment registers or
        // bases between two runs.
        if (!set.flat) c.update_dispatch();
        // A result of 0 means the one instruction completed; the invalid-word test expects 1
        // together with a pending vector when it faults.
        const uint32_t result = i386::i386_execute(&c, 1);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(c.pending_vector, 0u);
        // Length comes from EIP's advance minus the prefixes: XCHG [BX], SI under 66h moves EIP by
        // 4 and reports 3.
        return c.eip - code_eip - uint32_t(set.prefixes.size());
    }
    // The stack pointer as the set's stack sees it.
    uint32_t sp() const { return real() ? c.regs[4] & 0xFFFF : c.regs[4]; }
};

// A name for the trace and a check that presets what it needs on the env, runs its instruction and
// compares registers, memory and length.
struct form_t {
    const char* name;
    std::function<void(env_t&)> check;
};

// Every byte differs, so a swapped, truncated or misplaced byte changes the result.
const uint32_t pattern = 0x89ABCDEF;

const form_t forms[] = {
    {"86 reg (AL, AH)",
     [](env_t& e) {
         // ModRM C4 puts AL in the reg field and AH in r/m; byte registers ignore operand size, so
         // 0x11223344 becomes 0x11224433 in every set.
         e.c.regs[0] = 0x11223344;
         EXPECT_EQ(e.run({0x86, 0xC4}), 2u);
         EXPECT_EQ(e.c.regs[0], 0x11224433u);
     }},
    {"86 mem (CH)",
     [](env_t& e) {
         e.c.regs[1] = 0x1111AA11;
         put(e.data, 4, 0x55667788);
         // mem(5) puts CH in the reg field. With 16-bit addresses it gives ModRM 0x40|0x28|7 =
         // 6Fh, [BX+disp8], and with 32-bit ones 6Bh, [EBX+disp8]; the 0 after it is the
         // displacement. CH holds 0xAA and the operand's low byte 0x88, and the two trade places.
         EXPECT_EQ(e.run({0x86, e.mem(5)[0], 0}), 3u);
         EXPECT_EQ(e.c.regs[1], 0x11118811u);
         EXPECT_EQ(get(e.data, 4), 0x556677AAu);
     }},
    {"87 reg (eDX, eBX)",
     [](env_t& e) {
         // ModRM DA has eBX in reg and eDX in r/m. Only the low m bits trade places, so in a
         // 16-bit set both upper halves stay.
         const uint32_t bx = e.c.regs[3];
         e.c.regs[2] = pattern;
         EXPECT_EQ(e.run({0x87, 0xDA}), 2u);
         EXPECT_EQ(e.c.regs[2], (pattern & ~e.m()) | (bx & e.m()));
         EXPECT_EQ(e.c.regs[3], (bx & ~e.m()) | (pattern & e.m()));
     }},
    {"87 mem (eSI)",
     [](env_t& e) {
         e.c.regs[6] = pattern;
         put(e.data, 4, 0x01020304);
         const bytes_t mm = e.mem(6);
         EXPECT_EQ(e.run({0x87, mm[0], mm[1]}), 3u);
         EXPECT_EQ(e.c.regs[6], (pattern & ~e.m()) | (0x01020304u & e.m()));
         // In a 16-bit set only 0x0304 leaves memory and 0xCDEF arrives, giving 0x0102CDEF in
         // memory and 0x89AB0304 in eSI.
         EXPECT_EQ(get(e.data, 4), (0x01020304u & ~e.m()) | (pattern & e.m()));
     }},
    {"90 nop",
     [](env_t& e) {
         const uint32_t ax = e.c.regs[0];
         EXPECT_EQ(e.run({0x90}), 1u);
         EXPECT_EQ(e.c.regs[0], ax);
     }},
    {"96 xchg eAX, eSI",
     [](env_t& e) {
         e.c.regs[0] = 0xAAAAAAAA;
         e.c.regs[6] = 0x55555555;
         EXPECT_EQ(e.run({0x96}), 1u);
         EXPECT_EQ(e.c.regs[0], (0xAAAAAAAAu & ~e.m()) | (0x55555555u & e.m()));
         EXPECT_EQ(e.c.regs[6], (0x55555555u & ~e.m()) | (0xAAAAAAAAu & e.m()));
     }},
    {"8D lea eCX, [eBX+10h]",
     [](env_t& e) {
         // LEA stores the address, not the memory: in seg_o16_a16 eBX is 0x100, so ECX becomes
         // 0xFFFF0110.
         e.c.regs[1] = 0xFFFFFFFF;
         const bytes_t mm = e.mem(1);
         EXPECT_EQ(e.run({0x8D, mm[0], 0x10}), 3u);
         EXPECT_EQ(e.c.regs[1], (0xFFFFFFFFu & ~e.m()) | ((e.data_base + 0x10) & e.m()));
     }},
    {"B4 mov AH, imm8",
     [](env_t& e) {
         e.c.regs[0] = 0x11223344;
         EXPECT_EQ(e.run({0xB4, 0x12}), 2u);
         EXPECT_EQ(e.c.regs[0], 0x11221244u);
     }},
    {"BC mov eSP, imm",
     [](env_t& e) {
         // With a 16-bit operand only SP changes: the real-mode ESP 0xABCD0200 becomes 0xABCD5678.
         const uint32_t sp = e.c.regs[4];
         bytes_t b = {0xBC};
         for (uint8_t x : e.imm(0x12345678))
             b.push_back(x);
         EXPECT_EQ(e.run(b), 1 + e.n());
         EXPECT_EQ(e.c.regs[4], (sp & ~e.m()) | (0x12345678u & e.m()));
     }},
    {"C6 mem, imm8",
     [](env_t& e) {
         put(e.data, 4, 0xFFFFFFFF);
         // Prefix aside, the bytes are C6, ModRM with reg field 0, displacement 0 and the byte
         // immediate, 4 in all; only the lowest memory byte changes.
         EXPECT_EQ(e.run({0xC6, e.mem(0)[0], 0, 0x5A}), 4u);
         EXPECT_EQ(get(e.data, 4), 0xFFFFFF5Au);
     }},
    {"C6 C4 (AH), imm8",
     [](env_t& e) {
         // With mod 11 and a byte operand, r/m 100 names AH, not eSP.
         e.c.regs[0] = 0;
         EXPECT_EQ(e.run({0xC6, 0xC4, 0x77}), 3u);
         EXPECT_EQ(e.c.regs[0], 0x7700u);
     }},
    {"C7 mem, imm",
     [](env_t& e) {
         put(e.data, 4, 0xFFFFFFFF);
         bytes_t b = {0xC7, e.mem(0)[0], 0};
         for (uint8_t x : e.imm(0x12345678))
             b.push_back(x);
         // Opcode, ModRM, displacement and an n-byte immediate: 5 bytes in a 16-bit set, 7 in a
         // 32-bit one.
         EXPECT_EQ(e.run(b), 3 + e.n());
         EXPECT_EQ(get(e.data, 4), (0xFFFFFFFFu & ~e.m()) | (0x12345678u & e.m()));
     }},
    {"C7 C0 (eAX), imm",
     [](env_t& e) {
         e.c.regs[0] = 0xFFFFFFFF;
         bytes_t b = {0xC7, 0xC0};
         for (uint8_t x : e.imm(0x12345678))
             b.push_back(x);
         EXPECT_EQ(e.run(b), 2 + e.n());
         EXPECT_EQ(e.c.regs[0], (0xFFFFFFFFu & ~e.m()) | (0x12345678u & e.m()));
     }},
    {"A0 mov AL, moffs",
     [](env_t& e) {
         e.c.regs[0] = 0;
         put(e.data, 4, 0x000000C3);
         // The moffs offset has the address size, not the operand size. It is data_base, 0x100 in
         // the segmented sets, as two bytes with 16-bit addresses or four with 32-bit ones, so the
         // length is 3 or 5.
         bytes_t b = {0xA0, uint8_t(e.data_base), uint8_t(e.data_base >> 8)};
         if (e.set.addr_bits == 32)
             b.insert(b.end(), {uint8_t(e.data_base >> 16), uint8_t(e.data_base >> 24)});
         EXPECT_EQ(e.run(b), 1 + e.set.addr_bits / 8);
         EXPECT_EQ(e.c.regs[0], 0xC3u);
     }},
    {"A1 mov eAX, moffs",
     [](env_t& e) {
         e.c.regs[0] = 0xFFFFFFFF;
         put(e.data, 4, pattern);
         bytes_t b = {0xA1, uint8_t(e.data_base), uint8_t(e.data_base >> 8)};
         if (e.set.addr_bits == 32)
             b.insert(b.end(), {uint8_t(e.data_base >> 16), uint8_t(e.data_base >> 24)});
         EXPECT_EQ(e.run(b), 1 + e.set.addr_bits / 8);
         EXPECT_EQ(e.c.regs[0], (0xFFFFFFFFu & ~e.m()) | (pattern & e.m()));
     }},
    {"A2/A3 mov moffs, AL/eAX",
     [](env_t& e) {
         e.c.regs[0] = pattern;
         put(e.data, 4, 0);
         bytes_t b = {0xA3, uint8_t(e.data_base), uint8_t(e.data_base >> 8)};
         if (e.set.addr_bits == 32)
             b.insert(b.end(), {uint8_t(e.data_base >> 16), uint8_t(e.data_base >> 24)});
         EXPECT_EQ(e.run(b), 1 + e.set.addr_bits / 8);
         EXPECT_EQ(get(e.data, 4), pattern & e.m());
         put(e.data, 4, 0);
         // The same offset bytes serve A2, which stores AL alone; this run's length is not checked
         // again.
         b[0] = 0xA2;
         e.run(b);
         EXPECT_EQ(get(e.data, 4), pattern & 0xFF);
     }},
    {"53 push eBX, 5A pop eDX",
     [](env_t& e) {
         // BEEF in BX's low half makes the pushed word easy to recognise.
         e.c.regs[3] = (e.c.regs[3] & 0xFFFF0000) | 0xBEEF;
         const uint32_t bx = e.c.regs[3];
         EXPECT_EQ(e.run({0x53}), 1u);
         // In real mode only SP moves: SP 0x0200 becomes 0x01FE after a word push and ESP's upper
         // half 0xABCD stays. On a 32-bit stack the whole ESP moves.
         EXPECT_EQ(e.sp(), ((e.esp0 - e.n()) & (e.real() ? 0xFFFF : 0xFFFFFFFF)));
         EXPECT_EQ(get(e.stack - e.n(), e.n()), bx & e.m());
         e.c.regs[2] = 0xFFFFFFFF;
         EXPECT_EQ(e.run({0x5A}), 1u);
         // The whole ESP, upper half included, must be back at esp0.
         EXPECT_EQ(e.c.regs[4], e.esp0);
         EXPECT_EQ(e.c.regs[2], (0xFFFFFFFFu & ~e.m()) | (bx & e.m()));
     }},
    {"54 push eSP pushes the old value",
     [](env_t& e) {
         // The value from before the decrement is pushed: 0x0200 in seg_o16_a16, 0xABCD0200 in
         // seg_o32_a16.
         EXPECT_EQ(e.run({0x54}), 1u);
         EXPECT_EQ(get(e.stack - e.n(), e.n()), e.esp0 & e.m());
     }},
    {"5C pop eSP loads the value",
     [](env_t& e) {
         put(e.stack, 4, 0x00000420);
         EXPECT_EQ(e.run({0x5C}), 1u);
         // The popped value replaces the pop's own increment, so the low m bits hold 0x420 and not
         // 0x420 plus n; real-mode o16 gives 0xABCD0420.
         EXPECT_EQ(e.c.regs[4], (e.esp0 & ~e.m()) | 0x420);
     }},
    {"6A push imm8 sign-extended",
     [](env_t& e) {
         // 0x80 sign-extends to 0xFF80 or 0xFFFFFF80 and is pushed at the operand width.
         EXPECT_EQ(e.run({0x6A, 0x80}), 2u);
         EXPECT_EQ(get(e.stack - e.n(), e.n()), 0xFFFFFF80u & e.m());
     }},
    {"68 push imm",
     [](env_t& e) {
         bytes_t b = {0x68};
         for (uint8_t x : e.imm(0x12345678))
             b.push_back(x);
         EXPECT_EQ(e.run(b), 1 + e.n());
         EXPECT_EQ(get(e.stack - e.n(), e.n()), 0x12345678u & e.m());
     }},
    {"FF /6 push mem, 8F /0 pop mem",
     [](env_t& e) {
         put(e.data, 4, pattern);
         // Reg field 6 selects PUSH in group FF, and reg field 0 selects POP for 8F. Both address
         // the same operand, so POP writes back what PUSH read.
         const bytes_t push = e.mem(6);
         EXPECT_EQ(e.run({0xFF, push[0], push[1]}), 3u);
         EXPECT_EQ(get(e.stack - e.n(), e.n()), pattern & e.m());
         put(e.data, 4, 0);
         const bytes_t pop = e.mem(0);
         EXPECT_EQ(e.run({0x8F, pop[0], pop[1]}), 3u);
         EXPECT_EQ(get(e.data, 4), pattern & e.m());
         EXPECT_EQ(e.c.regs[4], e.esp0);
     }},
    {"FF F6 push eSI, 8F C7 pop eDI",
     [](env_t& e) {
         e.c.regs[6] = pattern;
         // Register forms of the same groups: FF F6 is mod 11, reg 6, r/m eSI; 8F C7 is mod 11,
         // reg 0, r/m eDI.
         EXPECT_EQ(e.run({0xFF, 0xF6}), 2u);
         e.c.regs[7] = 0;
         EXPECT_EQ(e.run({0x8F, 0xC7}), 2u);
         EXPECT_EQ(e.c.regs[7], pattern & e.m());
         EXPECT_EQ(e.c.regs[4], e.esp0);
     }},
    {"60 pusha, 61 popa",
     [](env_t& e) {
         // Each register but eSP gets its own value, for example 0x33333333 in EDX.
         for (unsigned i = 0; i < 8; ++i)
             if (i != 4) e.c.regs[i] = 0x11111111u * (i + 1);
         // PUSHA stores eAX first, so slot i sits at stack minus n*(i+1) and holds register i;
         // slot 4 holds eSP from before PUSHA, which is esp0.
         EXPECT_EQ(e.run({0x60}), 1u);
         for (unsigned i = 0; i < 8; ++i) {
             const uint32_t want = i == 4 ? e.esp0 : 0x11111111u * (i + 1);
             EXPECT_EQ(get(e.stack - e.n() * (i + 1), e.n()), want & e.m()) << "slot " << i;
         }
         put(e.stack - e.n() * 5, e.n(), 0x7777); // the ESP slot is skipped
         for (unsigned i = 0; i < 8; ++i)
             if (i != 4) e.c.regs[i] = 0;
         EXPECT_EQ(e.run({0x61}), 1u);
         // eSP returns to esp0 through the pops' increments, not from the 0x7777 in its slot.
         EXPECT_EQ(e.c.regs[4], e.esp0);
         for (unsigned i = 0; i < 8; ++i)
             if (i != 4) EXPECT_EQ(e.c.regs[i], 0x11111111u * (i + 1) & e.m()) << "register " << i;
     }},
    {"9C pushf, 9D popf",
     [](env_t& e) {
         // flags_lahf 0xD7, OF (0x800), DF from flags_df -1 (0x400) and IF from the preset 0x202
         // (0x200) assemble to 0xED7 in the image's low 12 bits.
         e.c.flags_lahf = 0xD7;
         e.c.flags_of = 1;
         e.c.flags_df = -1;
         EXPECT_EQ(e.run({0x9C}), 1u);
         const uint32_t image = get(e.stack - e.n(), e.n());
         EXPECT_EQ(image & 0xFFF, 0xED7u);
         // Leaving only bit 1 of those 12 makes POPF clear the arithmetic flags, DF and OF; a
         // clear DF then reads back as flags_df 1.
         put(e.stack - e.n(), e.n(), (image & ~0xFFFu) | 0x002);
         EXPECT_EQ(e.run({0x9D}), 1u);
         EXPECT_EQ(e.c.flags_lahf, 0x02);
         EXPECT_EQ(e.c.flags_of, 0);
         EXPECT_EQ(e.c.flags_df, 1);
         EXPECT_EQ(e.c.regs[4], e.esp0);
     }},
    {"1E push DS, 0F A8 push GS, 0F A1 pop FS, 07 pop ES",
     [](env_t& e) {
         // In the segmented sets DS holds 0x2000, which make_env sets for the protected-mode rows
         // as well.
         EXPECT_EQ(e.run({0x1E}), 1u);
         EXPECT_EQ(get(e.stack - e.n(), e.n()), uint32_t(e.c.segs[i386::seg_ds].selector));
         e.c.segs[i386::seg_gs].selector = 0;
         // A dword of ones shows how far the GS push writes. A 16-bit push stores two zero bytes
         // and leaves 0xFFFF0000 in the dword; a 32-bit push stores four bytes whose upper half is
         // zero.
         put(e.stack - 2 * e.n(), 4, 0xFFFFFFFF);
         EXPECT_EQ(e.run({0x0F, 0xA8}), 2u);
         EXPECT_EQ(get(e.stack - 2 * e.n(), 4), e.w() == 32 ? 0u : 0xFFFF0000u);
         EXPECT_EQ(e.run({0x0F, 0xA1}), 2u); // pops the GS selector (0) into FS
         EXPECT_EQ(e.c.segs[i386::seg_fs].selector, 0);
         // Outside real mode only a null selector loads here, so ES gets 0. In real mode the low
         // 16 bits 0x1234 become ES with base 0x12340; a 32-bit pop reads 0xFFFF1234 and drops the
         // upper half.
         put(e.stack - e.n(), e.n(), e.real() ? 0xFFFF1234u & e.m() : 0);
         EXPECT_EQ(e.run({0x07}), 1u);
         EXPECT_EQ(e.c.segs[i386::seg_es].selector, e.real() ? 0x1234 : 0);
         if (e.real()) EXPECT_EQ(e.c.segs[i386::seg_es].base, 0x12340u);
         EXPECT_EQ(e.c.regs[4], e.esp0);
     }},
    {"8C mov r/m, DS",
     [](env_t& e) {
         e.c.regs[0] = 0xFFFFFFFF;
         // 8C D8 is mod 11, reg 3 (DS), r/m eAX: a 32-bit operand writes the selector
         // zero-extended, a 16-bit one replaces only AX.
         EXPECT_EQ(e.run({0x8C, 0xD8}), 2u);
         EXPECT_EQ(e.c.regs[0], (0xFFFFFFFFu & ~e.m()) | e.c.segs[i386::seg_ds].selector);
         put(e.data, 4, 0xFFFFFFFF);
         const bytes_t mm = e.mem(3);
         // The memory form stores 16 bits at either operand size, so the upper word of ones stays.
         EXPECT_EQ(e.run({0x8C, mm[0], mm[1]}), 3u);
         EXPECT_EQ(get(e.data, 4), 0xFFFF0000u | e.c.segs[i386::seg_ds].selector);
     }},
    {"8E mov ES, r/m",
     [](env_t& e) {
         // Only a null selector loads outside real mode; in real mode 0x4321 is used, and the
         // 0xABCD upper half of the source is ignored.
         const uint32_t sel = e.real() ? 0x4321 : 0;
         e.c.regs[1] = 0xABCD0000 | sel;
         EXPECT_EQ(e.run({0x8E, 0xC1}), 2u);
         EXPECT_EQ(e.c.segs[i386::seg_es].selector, sel);
         // Marking ES with 0x1111 makes the second load visible; the operand is read through DS,
         // so the mark does not disturb it.
         e.c.segs[i386::seg_es].selector = 0x1111;
         put(e.data, 4, 0xABCD0000 | sel);
         const bytes_t mm = e.mem(0);
         EXPECT_EQ(e.run({0x8E, mm[0], mm[1]}), 3u);
         EXPECT_EQ(e.c.segs[i386::seg_es].selector, sel);
     }},
    // The memory forms of one address form serve every segment register: the
    // register comes from the reg field of each word.
    {"8C mov m16, Sreg and 8E mov Sreg, m16 for every segment register",
     [](env_t& e) {
         for (unsigned s = 0; s < 6; ++s) {
             // A selector of its own for each register (the bases stay).
             const uint16_t before = e.c.segs[s].selector;
             // s follows the reg-field order ES, CS, SS, DS, FS, GS; 0x1110 + s makes each
             // selector distinct, and the 16-bit store leaves 0xFFFF above it.
             e.c.segs[s].selector = uint16_t(0x1110 + s);
             put(e.data, 4, 0xFFFFFFFF);
             const bytes_t mm = e.mem(s);
             EXPECT_EQ(e.run({0x8C, mm[0], mm[1]}), 3u) << "8C reg " << s;
             EXPECT_EQ(get(e.data, 4), 0xFFFF1110u + s) << "8C reg " << s;
             e.c.segs[s].selector = before;
         }
         if (!e.real()) return; // protected-mode loads need descriptors
         // CS is left out because 8E with reg field 1 is one of the #UD words. Each load must set
         // the base to the selector times 16, for DS 0x2343 giving 0x23430.
         for (unsigned s : {i386::seg_es, i386::seg_ss, i386::seg_ds, i386::seg_fs, i386::seg_gs}) {
             const i386::segment_record_t saved = e.c.segs[s];
             const uint16_t sel = uint16_t(0x2340 + s);
             put(e.data, 2, sel);
             const bytes_t mm = e.mem(s);
             EXPECT_EQ(e.run({0x8E, mm[0], mm[1]}), 3u) << "8E reg " << s;
             EXPECT_EQ(e.c.segs[s].selector, sel) << "8E reg " << s;
             EXPECT_EQ(e.c.segs[s].base, uint32_t(sel) << 4) << "8E reg " << s;
             // Restoring the whole record matters for DS and SS: the DS base 0x20000 locates the
             // next round's operand and the SS base the stack.
             e.c.segs[s] = saved; // the operand's segment (DS) for the next round
         }
     }},
};

class datamove_forms_test : public all_sets_test {
protected:
    // Linear addresses in flat_window where eBX and ESP start, so data and stack are flat_window
    // plus these offsets.
    static constexpr uint32_t flat_data = 0x00401100;
    static constexpr uint32_t flat_stack = 0x00401800;

    env_t make_env(const set_t& set) {
        if (set.flat) {
            i386::i386_t& c = *flat_cpu;
            for (unsigned i = 0; i < 8; ++i)
                c.regs[i] = 0x01020304u * (i + 1);
            c.regs[3] = flat_data;
            c.regs[4] = flat_stack;
            c.split_eflags(0x202);
            return env_t{set,
                         c,
                         c.flat_window + flat_code,
                         flat_code,
                         c.flat_window + flat_data,
                         c.flat_window + flat_stack,
                         flat_stack,
                         flat_data,
                         0};
        }
        i386::i386_t& c = *cpu;
        // Every segment is zeroed first so that nothing from an earlier set carries over; CS, DS,
        // ES and SS then get real-mode values whose base is the selector times 16.
        for (unsigned s = 0; s < 6; ++s) {
            c.segs[s].selector = 0;
            c.segs[s].base = 0;
        }
        auto real = [&](unsigned s, uint16_t sel) {
            c.segs[s].selector = sel;
            c.segs[s].base = uint32_t(sel) << 4;
        };
        // CS base 0x10000 with EIP 0 is code_host; DS base 0x20000 plus eBX 0x100 is the data at
        // ram+0x20100; SS base 0x30000 plus SP 0x200 is the stack at ram+0x30200.
        real(i386::seg_cs, 0x1000);
        real(i386::seg_ds, 0x2000);
        real(i386::seg_es, 0x2000);
        real(i386::seg_ss, 0x3000);
        for (unsigned i = 0; i < 8; ++i)
            c.regs[i] = 0x01020304u * (i + 1);
        c.regs[3] = 0x100;
        c.regs[4] = 0xABCD0200; // the upper half stays on a 16-bit stack
        c.split_eflags(0x202);
        c.eip = 0;
        // The same machine serves every segmented set, so PE is cleared each time before an
        // optional protected-mode setup.
        c.cr[0] &= ~i386::cr0_pe;
        if (set.pm) {
            // 32-bit code and a 32-bit stack; the same bases as in real mode.
            c.cr[0] |= i386::cr0_pe;
            for (unsigned s = 0; s < 6; ++s) {
                auto& r = c.segs[s];
                // These describe a code and a writable data segment with the D/B bit set, which
                // makes 32 bits the default operand, address and stack size; the limits span 0 to
                // 0xFFFFFFFF. Only CS gets a new selector, and the others keep their real-mode
                // values.
                r.descriptor_high = s == i386::seg_cs ? 0x00CF9B00 : 0x00CF9300;
                r.read_low = r.write_low = 0;
                r.read_high = r.write_high = 0xFFFFFFFF;
            }
            c.segs[i386::seg_cs].selector = 0x08;
            // On a 32-bit stack the whole ESP counts, so it gets 0x200 with no upper half, and the
            // stack stays at SS base plus 0x200.
            c.regs[4] = 0x200;
        }
        c.update_dispatch();
        // The stack mask confirms the stack width: 16 bits in real mode, 32 with these
        // descriptors.
        EXPECT_EQ(c.stack_mask, set.pm ? 0xFFFFFFFFu : 0xFFFFu);
        return env_t{set, c, c.ram + 0x10000, 0, c.ram + 0x20100, c.ram + 0x30200, c.regs[4], 0x100, 0x20000};
    }
};

TEST_F(datamove_forms_test, every_form_in_every_set) {
    // The flat rows use flat_cpu, so the test stops if make_flat reports false.
    const bool have_flat = make_flat();
    ASSERT_TRUE(have_flat);
    for (const set_t& set : sets)
        for (const form_t& form : forms) {
            SCOPED_TRACE(std::string(set.name) + " " + form.name);
            // A fresh env per pair resets registers and segments but does not clear memory, which
            // is why forms write the memory they later read.
            env_t e = make_env(set);
            form.check(e);
        }
}

// The words these families leave invalid raise #UD before any further byte
// is read, with EIP on the first prefix.
TEST_F(datamove_forms_test, invalid_words_raise_ud_in_every_set) {
    ASSERT_TRUE(make_flat());
    // Each ModRM is mod 11, or mod 00 with r/m 0, so no displacement follows. The reg fields name
    // no segment register (6, 7), CS as a destination (1) or a group member these opcodes lack; in
    // 8D C0 and 8D FF, LEA has a register operand.
    const bytes_t invalid[] = {{0x8C, 0xF0}, {0x8C, 0x38}, {0x8E, 0xC8}, {0x8E, 0x08}, {0x8E, 0xF0},
                               {0x8E, 0x38}, {0x8D, 0xC0}, {0x8D, 0xFF}, {0x8F, 0xC8}, {0x8F, 0x08},
                               {0xC6, 0xC8}, {0xC6, 0x08}, {0xC7, 0xF8}, {0xFF, 0xF8}, {0xFF, 0x38}};
    for (const set_t& set : sets)
        for (const bytes_t& word : invalid) {
            SCOPED_TRACE(std::string(set.name) + " " + std::to_string(word[0]) + " " +
                         std::to_string(word[1]));
            env_t e = make_env(set);
            const uint32_t regs_before = e.c.regs[0];
            bytes_t bytes = set.prefixes;
            bytes.insert(bytes.end(), word.begin(), word.end());
            std::memcpy(e.code_host, bytes.data(), bytes.size());
            e.c.eip = e.code_eip;
            // 1 with pending vector 6 marks #UD, and EIP must still be code_eip, the first prefix
            // byte.
            EXPECT_EQ(i386::i386_execute(&e.c, 1), 1u);
            EXPECT_EQ(e.c.pending_vector, 6u);
            EXPECT_EQ(e.c.eip, e.code_eip);
            EXPECT_EQ(e.c.regs[0], regs_before);
            // make_env does not reset pending_vector, so it is cleared here and each word's check
            // sees only its own fault.
            e.c.pending_vector = 0;
        }
}

} // namespace
} // namespace i386_test
