// The hardware task switch: the current task's registers go into its TSS, the
// new TSS becomes the task register, and the new task's registers, address
// space, LDT and segments are loaded from it. Callers (delivery through a task
// gate, far JMP and CALL, IRET with NT) have found and checked the new TSS
// descriptor.
//
// Until the old TSS is written nothing has changed; from the new TSS on a fault
// leaves the old task saved, TR naming the new TSS and the new task partly
// loaded, which is the state the fault is delivered in.
#include "i386/protected_mode.h"

namespace i386 {

using namespace pm;

namespace {

constexpr uint32_t tss32_minimum_limit = 0x67;
constexpr uint32_t tss16_minimum_limit = 0x2B;

// Writes the running task into its TSS. The link field is left alone: it
// holds the task this one returns to, and a nested IRET must still find it.
template <class M>
void save_task(i386_t& cpu, uint32_t base, bool is32, uint32_t flags) {
    if (is32) {
        M::write32(cpu, base + 0x20, cpu.eip);
        M::write32(cpu, base + 0x24, flags);
        for (uint32_t i = 0; i < 8; ++i)
            M::write32(cpu, base + 0x28 + 4 * i, cpu.regs[i]);
        for (uint32_t s = 0; s < 6; ++s)
            M::write32(cpu, base + 0x48 + 4 * s, cpu.segs[s].selector);
        M::write32(cpu, base + 0x60, cpu.segs[seg_ldtr].selector);
    } else {
        M::write16(cpu, base + 0x0E, uint16_t(cpu.eip));
        M::write16(cpu, base + 0x10, uint16_t(flags));
        for (uint32_t i = 0; i < 8; ++i)
            M::write16(cpu, base + 0x12 + 2 * i, uint16_t(cpu.regs[i]));
        for (uint32_t s = 0; s < 4; ++s)
            M::write16(cpu, base + 0x22 + 2 * s, cpu.segs[s].selector);
        M::write16(cpu, base + 0x2A, cpu.segs[seg_ldtr].selector);
    }
}

// The new task's LDT. The processor checks type and presence here but no
// privilege: the LDT belongs to the task, whatever level its code runs at.
template <class M>
void load_task_ldt(i386_t& cpu, uint16_t selector) {
    if (selector < 4) {
        M::install(cpu, seg_ldtr, segment_unusable_ldt, 0);
        return;
    }
    segment_record_t record;
    const uint32_t address = lookup_descriptor<M>(cpu, record, selector, mask_ldt, false);
    if (!address) throw GP(selector);
    if (!is_present(record.descriptor_high)) throw NP(selector);
    M::install(cpu, seg_ldtr, record, address);
}

template <class M>
void task_switch(i386_t& cpu, const segment_record_t& tss, uint32_t address, uint8_t reason) {
    // The current TSS: a busy TSS long enough for its format.
    const uint16_t old_selector = cpu.segs[seg_tr].selector;
    segment_record_t old;
    const uint32_t old_address = M::read_descriptor(cpu, old, old_selector, mask_busy_tss, false);
    if (!old_address) throw TS(old_selector);
    const bool old32 = is_tss32(old.descriptor_high);
    if (descriptor_limit(old.descriptor_low, old.descriptor_high) <
        (old32 ? tss32_minimum_limit : tss16_minimum_limit))
        throw TS(old_selector);

    uint32_t flags = eflags_image(cpu);
    if (reason == 5) flags &= ~eflags_nt;
    save_task<M>(cpu, old.base, old32, flags);

    segment_record_t& tr = cpu.segs[seg_tr];
    tr = tss;
    tr.descriptor_high |= desc_busy;
    M::write32(cpu, address + 4, tr.descriptor_high);

    // The new task's registers; its selectors are loaded below.
    const uint32_t base = tss.base;
    const bool new32 = is_tss32(tss.descriptor_high);
    uint16_t selectors[6];
    uint16_t ldt;
    if (new32) {
        if (descriptor_limit(tss.descriptor_low, tss.descriptor_high) < tss32_minimum_limit)
            throw TS(tss.selector);
        if (cpu.cr[0] & cr0_pg) cpu.write_control_register(3, M::read32(cpu, base + 0x1C));
        cpu.eip = M::read32(cpu, base + 0x20);
        set_eflags_image(cpu, M::read32(cpu, base + 0x24));
        for (uint32_t i = 0; i < 8; ++i)
            cpu.regs[i] = M::read32(cpu, base + 0x28 + 4 * i);
        for (uint32_t s = 0; s < 6; ++s)
            selectors[s] = M::read16(cpu, base + 0x48 + 4 * s);
        ldt = M::read16(cpu, base + 0x60);
    } else {
        if (descriptor_limit(tss.descriptor_low, tss.descriptor_high) < tss16_minimum_limit)
            throw TS(tss.selector);
        cpu.eip = M::read16(cpu, base + 0x0E);
        set_eflags_image(cpu, (eflags_image(cpu) & 0xFFFF0000) | M::read16(cpu, base + 0x10));
        for (uint32_t i = 0; i < 8; ++i)
            cpu.regs[i] = (cpu.regs[i] & 0xFFFF0000) | M::read16(cpu, base + 0x12 + 2 * i);
        for (uint32_t s = 0; s < 4; ++s)
            selectors[s] = M::read16(cpu, base + 0x22 + 2 * s);
        selectors[seg_fs] = cpu.segs[seg_fs].selector;
        selectors[seg_gs] = cpu.segs[seg_gs].selector;
        ldt = M::read16(cpu, base + 0x2A);
    }

    // JMP hands the busy state over; IRET returns it; CALL and interrupts nest
    // the new task, which links back to the old one.
    if (reason == 3 || reason == 5) M::write32(cpu, old_address + 4, old.descriptor_high & ~desc_busy);
    if (reason != 5) M::write32(cpu, address + 4, tr.descriptor_high);
    if (reason <= 2 || reason == 4) {
        cpu.eflags |= eflags_nt;
        M::write16(cpu, base, old_selector);
    }
    cpu.cr[0] |= cr0_ts;

    load_task_ldt<M>(cpu, ldt);

    if (cpu.eflags & eflags_vm) {
        // A virtual-8086 task: every segment register the real-mode way, with
        // the 64 KB attributes of V86 segments.
        for (uint32_t s = 0; s < 6; ++s) {
            cpu.segs[s] = segment_real_mode_data;
            load_real_segment(cpu, s, selectors[s]);
        }
        cpu.update_dispatch();
        cpu.eip &= cpu.code_mask;
        return;
    }

    // CS without the privilege and presence checks of a far transfer; a
    // selector that names no code segment is an invalid TSS, as on the
    // processor.
    segment_record_t code;
    const uint32_t code_address = M::read_descriptor(cpu, code, selectors[seg_cs], mask_code, false);
    if (!code_address) throw TS(selectors[seg_cs]);
    M::install(cpu, seg_cs, code, code_address);
    cpu.eip &= cpu.code_mask;

    M::load_segment(cpu, seg_ss, selectors[seg_ss]);
    M::load_segment(cpu, seg_es, selectors[seg_es]);
    M::load_segment(cpu, seg_ds, selectors[seg_ds]);
    if (new32) {
        M::load_segment(cpu, seg_fs, selectors[seg_fs]);
        M::load_segment(cpu, seg_gs, selectors[seg_gs]);
    }
}

} // namespace

void i386_t::task_switch_paged(const segment_record_t& tss, uint32_t address, uint8_t reason) {
    task_switch<paged_model_t>(*this, tss, address, reason);
}
void i386_t::task_switch_flat(const segment_record_t& tss, uint32_t address, uint8_t reason) {
    task_switch<flat_model_t>(*this, tss, address, reason);
}
void i386_t::task_switch_flat_2(const segment_record_t& tss, uint32_t address, uint8_t reason) {
    task_switch<flat_model_2_t>(*this, tss, address, reason);
}

} // namespace i386
