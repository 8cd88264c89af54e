// Construction, reset and the register file of the CPU object; the constant
// decoding tables and the choice of dispatch table by mode.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

#include "i386/i386.h"
#include "i386/interp/interp.h"
#include "i386/opcode_map.h"
#include "qel/exception.h"
#include "qel/static_values.h"

namespace i386 {

namespace {

// The machine a CPU object falls back to when it is given none: the interface's
// default bodies.
i386_interface_t& default_interface() {
    static i386_interface_t machine;
    return machine;
}

// Fills a large table with one value: the first block by stores, the rest by
// copying what is already filled, doubling each time (copies are one range
// each, which keeps constructing an object cheap in sanitizer builds).
template <typename T>
void fill_table(T* table, size_t count, const T& value) {
    size_t filled = std::min<size_t>(count, 512);
    std::fill(table, table + filled, value);
    while (filled < count) {
        const size_t chunk = std::min(filled, count - filled);
        std::memcpy(static_cast<void*>(table + filled), table, chunk * sizeof(T));
        filled += chunk;
    }
}

} // namespace

// --- Register file ------------------------------------------------------------------

void register_file_t::reset_registers() {
    std::fill(std::begin(regs), std::end(regs), 0u);
    zero_reg = 0;
    eip = 0xFFF0;
    flags_lahf = 0x02;
    flags_of = 0;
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
}

void i386_t::invalidate_segment(uint32_t index) {
    segment_record_t& seg = segs[index & 7];
    const uint32_t high = seg.descriptor_high;
    const uint32_t dpl = (high >> 13) & 3;
    const bool conforming_code = (high & 0x1C00) == 0x1C00;
    if ((seg.selector & 0xFFFC) != 0 && (dpl >= cpl || conforming_code)) return;
    seg = segment_unusable;
}

// --- Construction ----------------------------------------------------------------------

io_handler_t::io_handler_t()
    : read8([](io_handler_t*, uint32_t) -> uint8_t { return 0xFF; }),
      read16([](io_handler_t*, uint32_t) -> uint16_t { return 0xFFFF; }),
      read32([](io_handler_t*, uint32_t) -> uint32_t { return 0xFFFFFFFF; }),
      write8([](io_handler_t*, uint32_t, uint8_t) {}), write16([](io_handler_t*, uint32_t, uint16_t) {}),
      write32([](io_handler_t*, uint32_t, uint32_t) {}) {}

void install_fixed_records(i386_t& cpu); // io_handlers.cpp

i386_t::i386_t(i386_interface_t* machine, uint32_t ram_size_, i386_memory_interface_t* memory_interface_) {
    reset_registers();

    code_mask = stack_mask = 0xFFFF;
    cpl = interrupt_shadow = interrupt_request = 0;
    keep_running = 0;
    tlb_fill_count = 0;
    instruction_count = 0;
    in_execute = 0;
    hook_type = 0;
    last_interrupt = {};
    dispatch_table = base_dispatch_table = nullptr;
    trap_count = 0;
    trap_mask = trap_value = 0;
    saved_host_stack = nullptr;
    pending_vector = pending_error_code = 0;
    budget = 0;
    std::fill(std::begin(fp_scratch), std::end(fp_scratch), uint8_t(0));
    scratch = 0;
    hook_buffer = nullptr;
    hook_buffer_limit = 0;
    flat = memory_interface_ != nullptr;

    interface = machine ? machine : &default_interface();
    log_cpu = interface->log_type("cpu");
    log_cpupage = interface->log_type("cpupage");
    ram = nullptr;
    ram_size = ram_size_;
    memory_interface = memory_interface_;
    flat_window = nullptr;

    trace_remaining = 0;
    history_next = 0;

    init_tables();
    build_dispatch_tables();

    for (auto& record : io_handlers)
        record.owner = this;
    install_fixed_records(*this);
    std::fill(std::begin(port_map), std::end(port_map), uint8_t(record_unmapped_port));
    std::fill(std::begin(tlb_fill_ring), std::end(tlb_fill_ring), 0u);

    if (flat) {
        // Only the header of the reservation is committed now; it tells where
        // the window lies. Guest memory is committed as the guest allocates it.
        const uint32_t granule = memory_interface->page_size();
        uint8_t* header = granule && granule <= flat_header_size && (granule & (granule - 1)) == 0
                              ? memory_interface->commit(0, granule, false)
                              : nullptr;
        if (!header) {
            delete memory_interface;
            memory_interface = nullptr;
            throw qel::string_exception_t("Failed to map memory for the i386 object");
        }
        flat_window = header + flat_header_size;
    } else {
        fill_table(page_map, guest_page_count, page_entry_unmapped);
        // CR0.PG is clear after reset: every linear page starts untranslated.
        fill_table(tlb, guest_page_count, page_entry_unfilled);
        ram = allocate_linear_memory(0, ram_size);
        ram_capacity = linear_allocations.empty() ? 0 : linear_allocations.begin()->second.size();
        if (ram_size <= 0x100000) {
            // A machine with at most 1 MB wraps the 64 KB above 1 MB onto the
            // start of its RAM, as the 8086's 20-bit address bus did.
            const uint32_t pages = std::min(ram_size, 0x10000u) / guest_page_size;
            for (uint32_t i = 0; i < pages; ++i) {
                page_map[0x100 + i] = uint64_t(uintptr_t(ram)) + uint64_t(guest_page_size) * i;
                tlb[0x100 + i] = page_entry_unfilled;
            }
        }
    }

    update_dispatch();

    if (flat) {
        std::lock_guard lock(flat_registry_mutex);
        flat_registry.push_back({flat_window, this});
    }
}

i386_t::~i386_t() {
    if (flat) {
        std::lock_guard lock(flat_registry_mutex);
        auto it = std::find_if(flat_registry.begin(), flat_registry.end(),
                               [this](const flat_registry_entry_t& e) { return e.cpu == this; });
        if (it != flat_registry.end()) flat_registry.erase(it);
    }
    // The blocks go before the reservation; a flat object owns its reservation.
    linear_allocations.clear();
    delete memory_interface;
}

i386_t* i386_t::create(i386_interface_t* machine, uint32_t ram_size, bool want_flat) {
    i386_memory_interface_t* window = nullptr;
    if (want_flat) {
        window = (machine ? machine : &default_interface())->create_memory_interface(flat_reservation_size);
        if (!window) std::fputs("Error allocating RAM for flat mode; falling back to paged mode\n", stderr);
    }
    // The object owns the window once constructed; when the object itself
    // cannot be allocated, the window goes with the failure.
    i386_t* cpu = new (std::nothrow) i386_t(machine, ram_size, window);
    if (!cpu) delete window;
    return cpu;
}

void i386_t::destroy() {
    delete this;
}

// --- Constant tables and dispatch --------------------------------------------------------

void i386_t::init_tables() {
    for (unsigned op = 0; op < 256; ++op) {
        one_byte_opcodes[op] = is_one_byte_opcode(uint8_t(op));
        shadow_opcodes[op] = sets_interrupt_shadow(uint8_t(op));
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
            sib_descriptors[mod][sib] = d;
        }
    }
}

void i386_t::build_dispatch_tables() {
    interp::install_dispatch_tables(this);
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
