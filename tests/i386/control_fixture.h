// The control-transfer tests' rig: one handler set on its CPU (a paged CPU
// in real mode, or with 32-bit code and stack segments, for the segmented
// sets; a flat CPU for the flat ones), with code, data and a stack placed
// where each set reaches them, and a test machine that can stop a run from
// inside the idle trap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace control {

using bytes_t = std::vector<uint8_t>;

inline bytes_t cat(bytes_t a, const bytes_t& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The low `bits` of a value as little-endian bytes.
inline bytes_t le(uint32_t v, unsigned bits) {
    bytes_t b;
    for (unsigned i = 0; i < bits / 8; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
    return b;
}
inline uint32_t mask_of(unsigned bits) {
    return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}
// The test machine, with two of the real machine's answers on request: the
// idle trap that ends the slice (clearing keep_running, as the machine's idle
// detection does, so a test can stop a run in the middle in either memory
// model) and the default HLT, which reports "Unimplemented: HLT".
class control_machine_t : public recording_interface_t {
public:
    i386::i386_t* cpu = nullptr;
    bool stop_at_idle_trap = false;
    bool default_halt = false;
    uint16_t idle_trap(uint16_t word) override {
        const uint16_t reply = recording_interface_t::idle_trap(word);
        if (stop_at_idle_trap && cpu) cpu->keep_running = 0;
        return reply;
    }
    void halt() override {
        if (default_halt)
            i386::i386_interface_t::halt();
        else
            recording_interface_t::halt();
    }
};

// 32-bit protected mode at CPL 0 with flat 4 GB segments: code selector 08h,
// data 10h (descriptors already loaded; no GDT is read).
inline void load_flat_segments(i386::i386_t* cpu) {
    cpu->cr[0] |= i386::cr0_pe;
    for (unsigned s = 0; s < 6; ++s) {
        auto& r = cpu->segs[s];
        r.base = 0;
        r.selector = s == i386::seg_cs ? 0x08 : 0x10;
        r.descriptor_high = s == i386::seg_cs ? 0x00CF9B00 : 0x00CF9300;
        r.read_low = r.write_low = 0;
        r.read_high = r.write_high = 0xFFFFFFFF;
    }
    cpu->update_dispatch();
}

// The four segmented sets once more with 32-bit code and stack segments: the
// prefixes then select the other sets.
inline const set_t code32_sets[] = {
    {"seg_o32_a32 code32", false, 32, 32, {}, true},
    {"seg_o16_a32 code32", false, 16, 32, {0x66}, true},
    {"seg_o32_a16 code32", false, 32, 16, {0x67}, true},
    {"seg_o16_a16 code32", false, 16, 16, {0x66, 0x67}, true},
};
inline std::vector<const set_t*> six_sets() {
    std::vector<const set_t*> v;
    for (const set_t& s : all_sets)
        v.push_back(&s);
    return v;
}
inline std::vector<const set_t*> ten_sets() {
    std::vector<const set_t*> v = six_sets();
    for (const set_t& s : code32_sets)
        v.push_back(&s);
    return v;
}

// One handler set on its CPU, with code, data and a stack.
//   segmented: CS base 10000h (code offset k is EIP k), DS = ES base 20000h,
//              SS base 30000h; real mode, or 32-bit segments for `pm` sets
//   flat:      code offset k is EIP 00400000h + k; data 00420000h, stack
//              00430000h; linear pages 0-FFFFh and FFFFF000h exist as well
struct rig_t {
    const set_t& set;
    i386::i386_t& c;
    control_machine_t& machine;

    static constexpr uint32_t seg_code = 0x10000, seg_data = 0x20000, seg_stack = 0x30000;
    static constexpr uint32_t flat_code = 0x400000, flat_data = 0x420000, flat_stack = 0x430000;

    bool flat() const { return set.flat; }
    unsigned op() const { return set.op_bits; }
    unsigned addr() const { return set.addr_bits; }
    unsigned slot() const { return set.op_bits / 8; }
    uint32_t origin() const { return flat() ? flat_code : 0; }
    uint32_t eip_at(uint32_t k) const { return origin() + k; }
    uint32_t code_linear(uint32_t k) const { return flat() ? flat_code + k : seg_code + k; }
    // Data offset d: eBX = data_offset(d) addresses it through DS.
    uint32_t data_offset(uint32_t d) const { return flat() ? flat_data + d : d; }
    uint32_t data_linear(uint32_t d) const { return flat() ? flat_data + d : seg_data + d; }
    // Linear address of the stack slot at stack pointer value `esp`.
    uint32_t stack_linear(uint32_t esp) const { return flat() ? esp : seg_stack + (esp & c.stack_mask); }
    bool stack32() const { return c.stack_mask == 0xFFFFFFFFu; }
    // The stack pointer `delta` bytes on, as the stack of this set moves it.
    uint32_t moved_esp(uint32_t esp, int32_t delta) const {
        const uint32_t m = c.stack_mask;
        return (esp & ~m) | ((esp + uint32_t(delta)) & m);
    }
    // The EIP a taken transfer to `target` leaves (segmented: within the code size).
    uint32_t resumed(uint32_t target) const { return flat() ? target : target & c.code_mask; }

    void put(uint32_t linear, const bytes_t& bytes) {
        c.write_linear(linear, bytes.data(), uint32_t(bytes.size()));
    }
    uint32_t get32(uint32_t linear) { return c.read_linear32(linear); }
    uint32_t get(uint32_t linear, unsigned bits) { return c.read_linear32(linear) & mask_of(bits); }

    // Writes the set's prefixes and `body` at code offset k and points EIP at
    // them; returns the instruction's length, prefixes included.
    uint32_t place(uint32_t k, const bytes_t& body) {
        const bytes_t bytes = cat(set.prefixes, body);
        put(code_linear(k), bytes);
        c.eip = eip_at(k);
        return uint32_t(bytes.size());
    }
    // The relative displacement of the operand size.
    bytes_t rel(uint32_t v) const { return le(v, op()); }
    // ModRM (+ displacement) of [eBX + d8] with reg field r, by address size.
    bytes_t mem_bx(unsigned r, uint8_t d8) const {
        return {uint8_t(0x40 | (r << 3) | (addr() == 16 ? 7 : 3)), d8};
    }

    uint32_t run(int32_t budget) { return i386::i386_execute(&c, budget); }
};

class control_sets_test : public ::testing::Test {
protected:
    control_machine_t paged_machine, flat_machine;
    cpu_ptr_t paged_cpu, flat_cpu;

    void SetUp() override {
        paged_cpu.reset(new i386::i386_t(&paged_machine, 0x400000, nullptr));
        paged_machine.cpu = paged_cpu.get();
        flat_machine.memory_factory = &make_flat_window;
        flat_cpu.reset(i386::i386_t::create(&flat_machine, 0, true));
        ASSERT_TRUE(flat_cpu && flat_cpu->flat) << "no host reservation for the flat window";
        flat_machine.cpu = flat_cpu.get();
        ASSERT_TRUE(flat_cpu->allocate_linear_memory(0, 0x10000));
        ASSERT_TRUE(flat_cpu->allocate_linear_memory(rig_t::flat_code, 0x40000));
        ASSERT_TRUE(flat_cpu->allocate_linear_memory(0xFFFFF000, 0x1000));
    }

    // A fresh register state for the set: a register pattern, eBX at data
    // offset 100h, ESP at stack offset 200h (its upper half set on a 16-bit
    // stack, to show that it stays), flags 202h.
    rig_t make(const set_t& set) {
        control_machine_t& m = set.flat ? flat_machine : paged_machine;
        m.stop_at_idle_trap = m.default_halt = m.errors_throw = false;
        m.idle_reply = 0;
        m.idle_words.clear();
        m.custom_opcodes.clear();
        m.on_custom_opcode = nullptr;
        m.errors.clear();
        i386::i386_t& c = set.flat ? *flat_cpu : *paged_cpu;
        rig_t r{set, c, m};
        for (unsigned i = 0; i < 8; ++i)
            c.regs[i] = 0x01020304u * (i + 1);
        c.regs[3] = r.data_offset(0x100);
        c.split_eflags(0x202);
        c.pending_vector = c.pending_error_code = 0;
        c.pending_error.clear();
        c.interrupt_request = 0;
        if (set.flat) {
            c.regs[4] = rig_t::flat_stack + 0x200;
            c.eip = rig_t::flat_code;
            return r;
        }
        c.cr[0] &= ~i386::cr0_pe;
        const auto real = [&](unsigned s, uint16_t selector) {
            c.segs[s] = i386::segment_real_mode_data;
            c.segs[s].selector = selector;
            c.segs[s].base = uint32_t(selector) << 4;
        };
        for (unsigned s = 0; s < 6; ++s)
            real(s, 0);
        real(i386::seg_cs, 0x1000);
        real(i386::seg_ds, 0x2000);
        real(i386::seg_es, 0x2000);
        real(i386::seg_ss, 0x3000);
        c.regs[4] = 0xABCD0200;
        if (set.pm) {
            // 32-bit code and stack with the same bases.
            c.cr[0] |= i386::cr0_pe;
            for (unsigned s = 0; s < 6; ++s) {
                auto& seg = c.segs[s];
                seg.descriptor_high = s == i386::seg_cs ? 0x00CF9B00 : 0x00CF9300;
                seg.read_low = seg.write_low = 0;
                seg.read_high = seg.write_high = 0xFFFFFFFF;
            }
            c.segs[i386::seg_cs].selector = 0x08;
            for (unsigned s : {i386::seg_ds, i386::seg_es, i386::seg_ss})
                c.segs[s].selector = 0x10;
            c.regs[4] = 0x200;
        }
        c.eip = 0;
        c.update_dispatch();
        EXPECT_EQ(c.code_mask, set.pm ? 0xFFFFFFFFu : 0xFFFFu);
        EXPECT_EQ(c.stack_mask, set.pm ? 0xFFFFFFFFu : 0xFFFFu);
        return r;
    }
};

} // namespace control
} // namespace i386_test
