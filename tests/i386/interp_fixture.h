// A paged CPU with the interpreter's handler sets installed, and helpers to
// place code and data in its RAM and run it in real mode or in 32-bit
// protected mode (flat segments, paging off unless a test turns it on).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/cpu_fixture.h"

namespace i386_test {

// Protected mode with base-0, 4 GB segments: 32-bit code (selector 08h) and
// data (10h) in every segment register, CPL 0; the caller updates the dispatch.
inline void load_flat_segments32(i386::i386_t& cpu) {
    cpu.cr[0] |= i386::cr0_pe;
    for (unsigned s = 0; s < 6; ++s) {
        auto& r = cpu.segs[s];
        r.base = 0;
        r.selector = s == i386::seg_cs ? 0x08 : 0x10;
        r.descriptor_high = s == i386::seg_cs ? 0x00CF9B00 : 0x00CF9300;
        r.read_low = r.write_low = 0;
        r.read_high = r.write_high = 0xFFFFFFFF;
    }
}

class interp_test : public paged_cpu_test {
protected:
    void SetUp() override {
        paged_cpu_test::SetUp();
        // A clean real-mode machine: code at 1000:0000 (linear 10000h), data
        // segments at 2000h (linear 20000h), stack at 3000:FFFE.
        set_real_segment(i386::seg_cs, 0x1000);
        set_real_segment(i386::seg_ds, 0x2000);
        set_real_segment(i386::seg_es, 0x2000);
        set_real_segment(i386::seg_ss, 0x3000);
        cpu->eip = 0;
        cpu->regs[4] = 0xFFFE;
        cpu->update_dispatch();
    }

    void set_real_segment(unsigned index, uint16_t selector) {
        cpu->segs[index].selector = selector;
        cpu->segs[index].base = uint32_t(selector) << 4;
    }

    // 32-bit protected mode with base-0, 4 GB segments; CPL 0.
    void enter_protected_mode32() {
        load_flat_segments32(*cpu);
        cpu->update_dispatch();
    }

    // Bytes at a physical (= linear while paging is off) address.
    void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
        uint32_t a = address;
        for (uint8_t b : bytes)
            cpu->ram[a++] = b;
    }
    void poke32(uint32_t address, uint32_t v) { std::memcpy(cpu->ram + address, &v, 4); }
    void poke16(uint32_t address, uint16_t v) { std::memcpy(cpu->ram + address, &v, 2); }
    uint32_t peek32(uint32_t address) {
        uint32_t v;
        std::memcpy(&v, cpu->ram + address, 4);
        return v;
    }
    uint16_t peek16(uint32_t address) {
        uint16_t v;
        std::memcpy(&v, cpu->ram + address, 2);
        return v;
    }

    // Code at CS:EIP.
    uint32_t code_linear() const { return cpu->segs[i386::seg_cs].base + cpu->eip; }
    void code(std::initializer_list<uint8_t> bytes) { poke(code_linear(), bytes); }

    uint32_t run(int32_t budget) { return i386::i386_execute(cpu.get(), budget); }
};

} // namespace i386_test
