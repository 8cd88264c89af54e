// Reset, destruction and the register file of the CPU object; the constant
// decoding tables and the choice of dispatch table by mode. The object is
// constructed with its dispatch tables, by the interpreter
// (interp/construction.cpp).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "i386/i386.h"
#include "i386/opcode_map.h"
#include "qel/exception.h"
#include "qel/static_values.h"

namespace i386 {

// --- Register file ------------------------------------------------------------------

void register_file_t::reset_registers() {
    std::fill(std::begin(regs), std::end(regs), 0u);
    zero_reg = 0;
    eip = 0xFFF0;
    flags_lahf = 0x02;
    flags_of = 0;
    flags_spare = 0;
    flags_df = 1;
    eflags = 2;
    std::fill(std::begin(fpu_regs), std::end(fpu_regs), 0.0);
    fpu_valid = 0;
    fpu_top = 0;
    fpu_status = 0;
    fpu_control = 0x027F;
    for (auto& seg : segs)
        seg = segment_unusable;
    segs[seg_es] = segs[seg_ss] = segs[seg_ds] = segs[seg_fs] = segs[seg_gs] = segment_real_mode_data;
    segs[seg_cs] = segment_reset_cs;
    segs[seg_tr] = segment_tss;
    gdtr_base = idtr_base = 0;
    gdtr_limit = 0;
    idtr_limit = 0x03FF;
    std::fill(std::begin(cr), std::end(cr), 0u);
    cr[0] = 4;
    std::fill(std::begin(dr), std::end(dr), 0u);
}

void i386_t::copy_registers(const register_file_t& other) {
    // zero_reg is 0 on both sides, so copying the whole file changes nothing else.
    static_cast<register_file_t&>(*this) = other;
    zero_reg = 0;
    // CR0.PG may have changed with the file.
    update_data_window();
}

void i386_t::invalidate_segment(uint32_t index) {
    segment_record_t& seg = segs[index & 7];
    const uint32_t high = seg.descriptor_high;
    const uint32_t dpl = (high >> 13) & 3;
    const bool conforming_code = (high & 0x1C00) == 0x1C00;
    if ((seg.selector & 0xFFFC) != 0 && (dpl >= cpl || conforming_code)) return;
    seg = segment_unusable;
}

// --- Handler records and destruction -----------------------------------------------------

io_handler_t::io_handler_t()
    : read8([](io_handler_t*, uint32_t) -> uint8_t { return 0xFF; }),
      read16([](io_handler_t*, uint32_t) -> uint16_t { return 0xFFFF; }),
      read32([](io_handler_t*, uint32_t) -> uint32_t { return 0xFFFFFFFF; }),
      write8([](io_handler_t*, uint32_t, uint8_t) {}), write16([](io_handler_t*, uint32_t, uint16_t) {}),
      write32([](io_handler_t*, uint32_t, uint32_t) {}) {}

i386_t::~i386_t() {
    if (flat) {
        std::lock_guard lock(flat_registry_mutex);
        auto it = std::find_if(flat_registry.begin(), flat_registry.end(),
                               [this](const flat_registry_entry_t& e) { return e.cpu == this; });
        if (it != flat_registry.end()) flat_registry.erase(it);
        publish_flat_window(false);
    }
    // The end of this CPU's run: how many fault lines were only counted.
    fault_lines.write_totals(stderr);
    // The blocks go before the reservation; a flat object owns its reservation.
    linear_allocations.clear();
    delete memory_interface;
}

void i386_t::destroy() {
    delete this;
}

// --- Constant tables and dispatch --------------------------------------------------------

void i386_t::init_tables() {
    // The same for every object: worked out once and copied, since a
    // process that builds a machine per input (the API fuzzer) builds
    // several objects each time.
    struct tables_t {
        uint8_t one_byte_opcodes[256];
        uint8_t shadow_opcodes[256];
        uint32_t sib_descriptors[3][256];
    };
    static const tables_t tables = [] {
        tables_t t{};
        for (unsigned op = 0; op < 256; ++op) {
            t.one_byte_opcodes[op] = is_one_byte_opcode(uint8_t(op));
            t.shadow_opcodes[op] = sets_interrupt_shadow(uint8_t(op));
        }

        // SIB operand descriptors: index slot x 4 (32 = zero_reg) in bits 0-7, base
        // slot x 4 in bits 8-15, displacement kind in bits 16-19, default segment x 32
        // in bits 24-31.
        constexpr uint32_t disp_none = 0x10000, disp8 = 0x20000, disp32 = 0x40000;
        constexpr uint32_t seg_ss_offset = 0x40u << 24, seg_ds_offset = 0x60u << 24;
        for (uint32_t mod = 0; mod < 3; ++mod) {
            for (uint32_t sib = 0; sib < 256; ++sib) {
                const uint32_t base = sib & 7, index = (sib >> 3) & 7;
                uint32_t d = (index == 4 ? 32 : index * 4);
                if (mod == 0) {
                    if (base == 5)
                        d |= (32u << 8) | disp32 | seg_ds_offset;
                    else
                        d |= (base * 4) << 8 | disp_none | (base == 4 ? seg_ss_offset : seg_ds_offset);
                } else {
                    d |= (base * 4) << 8 | (mod == 1 ? disp8 : disp32) |
                         (base == 4 || base == 5 ? seg_ss_offset : seg_ds_offset);
                }
                t.sib_descriptors[mod][sib] = d;
            }
        }
        return t;
    }();
    static_assert(sizeof tables.one_byte_opcodes == sizeof one_byte_opcodes &&
                  sizeof tables.shadow_opcodes == sizeof shadow_opcodes &&
                  sizeof tables.sib_descriptors == sizeof sib_descriptors);
    std::memcpy(one_byte_opcodes, tables.one_byte_opcodes, sizeof one_byte_opcodes);
    std::memcpy(shadow_opcodes, tables.shadow_opcodes, sizeof shadow_opcodes);
    std::memcpy(sib_descriptors, tables.sib_descriptors, sizeof sib_descriptors);
}

void i386_t::update_dispatch() {
    if (flat) {
        cpl = segs[seg_cs].selector & 3;
        code_mask = stack_mask = 0xFFFFFFFF;
        base_dispatch_table = dispatch_tables[0];
        dispatch_table = hook_type ? dispatch_tables[4] : dispatch_tables[0];
        return;
    }
    const bool protected_mode = cr[0] & cr0_pe;
    const bool v86 = eflags & eflags_vm;
    if (!protected_mode) {
        // Code segments are writable in real mode: CS takes the real-mode data
        // type and its write range follows its read range.
        segment_record_t& cs = segs[seg_cs];
        cs.descriptor_high = (cs.descriptor_high & ~0xF00u) | 0x300u;
        cs.write_low = cs.read_low;
        cs.write_high = cs.read_high;
        cpl = 0;
    } else {
        cpl = v86 ? 3 : (segs[seg_cs].selector & 3);
    }
    const bool code32 = protected_mode && !v86 && (segs[seg_cs].descriptor_high & (1u << 22));
    const bool stack32 = protected_mode && !v86 && (segs[seg_ss].descriptor_high & (1u << 22));
    code_mask = code32 ? 0xFFFFFFFF : 0xFFFF;
    stack_mask = stack32 ? 0xFFFFFFFF : 0xFFFF;
    base_dispatch_table = dispatch_tables[code32 ? 0 : 3];
    dispatch_table = hook_type ? dispatch_tables[code32 ? 4 : 5] : base_dispatch_table;
}

} // namespace i386
