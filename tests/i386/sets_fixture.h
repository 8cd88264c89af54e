// A paged CPU and a flat one side by side, for tests that run the same
// instruction forms through every handler set.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/flat_window.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {

// A handler set as a test reaches it: segmented sets from a real-mode (or,
// with `pm`, 32-bit protected-mode) paged CPU through the prefixes that select
// them, flat sets from a flat CPU.
struct set_t {
    const char* name;
    bool flat;
    unsigned op_bits, addr_bits;
    std::vector<uint8_t> prefixes;
    bool pm = false;
};

inline const set_t all_sets[] = {
    {"seg_o16_a16", false, 16, 16, {}},     {"seg_o32_a16", false, 32, 16, {0x66}},
    {"seg_o16_a32", false, 16, 32, {0x67}}, {"seg_o32_a32", false, 32, 32, {0x66, 0x67}},
    {"flat_o32", true, 32, 32, {}},         {"flat_o16", true, 16, 32, {0x66}},
};

class all_sets_test : public paged_cpu_test {
protected:
    recording_interface_t flat_machine;
    cpu_ptr_t flat_cpu;

    // Flat: code at 00400000h. Real mode: code at 1000:0000, data at DS = 2000h.
    static constexpr uint32_t flat_code = 0x00400000;
    static constexpr uint32_t real_code = 0x10000;
    static constexpr uint32_t real_data_base = 0x20000;

    // False when the host refused the flat window (the flat sets then fail).
    bool make_flat() {
        flat_machine.memory_factory = &make_flat_window;
        flat_cpu.reset(i386::i386_t::create(&flat_machine, 0, true));
        if (!flat_cpu || !flat_cpu->flat) return false;
        flat_cpu->allocate_linear_memory(flat_code, 0x2000);
        return true;
    }

    void prepare_real() {
        auto& c = *cpu;
        for (unsigned s = 0; s < 6; ++s) {
            c.segs[s].selector = 0;
            c.segs[s].base = 0;
        }
        c.segs[i386::seg_cs].selector = 0x1000;
        c.segs[i386::seg_cs].base = real_code;
        c.segs[i386::seg_ds].selector = 0x2000;
        c.segs[i386::seg_ds].base = real_data_base;
        c.eip = 0;
        c.update_dispatch();
    }

    // Calls `run` (set) for every set, the flat ones only when the host gives
    // the flat window, and stops at the first set with a failure; the test is
    // marked skipped when the flat sets could not run.
    template <typename F>
    void for_each_set(F&& run) {
        const bool have_flat = make_flat();
        bool skipped_flat = false;
        for (const set_t& set : all_sets) {
            if (set.flat && !have_flat) {
                skipped_flat = true;
                continue;
            }
            run(set);
            if (HasFailure()) return;
        }
        if (skipped_flat) BRANOX_NO_FLAT_WINDOW();
    }

    i386::i386_t& cpu_of(const set_t& set) { return set.flat ? *flat_cpu : *cpu; }
    static uint32_t code_start(const set_t& set) { return set.flat ? flat_code : 0; }

    // Writes the set's prefixes, `body` and a NOP at the set's code address
    // and points EIP at the first prefix (real mode: prepare_real); the
    // instruction's length.
    size_t place_code(const set_t& set, const std::vector<uint8_t>& body) {
        i386::i386_t& c = cpu_of(set);
        std::vector<uint8_t> bytes = set.prefixes;
        bytes.insert(bytes.end(), body.begin(), body.end());
        const size_t length = bytes.size();
        bytes.push_back(0x90);
        std::memcpy(set.flat ? c.flat_window + flat_code : c.ram + real_code, bytes.data(), bytes.size());
        c.pending_vector = 0;
        if (set.flat)
            c.eip = flat_code;
        else
            prepare_real();
        return length;
    }
};

} // namespace i386_test
