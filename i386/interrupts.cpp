// Interrupt and exception delivery: an exception, a hardware interrupt or a
// software interrupt enters its handler through the real-mode vector table,
// the virtual-8086 vector table (CR4.VME redirection) or the IDT (interrupt,
// trap and task gates, with a stack switch to an inner level), and the entry
// that takes the machine's pending hardware interrupt.
//
// Delivery never turns its own fault into a double fault: it throws, and the
// caller decides (a software interrupt's fault becomes the pending exception;
// anything else reaches the machine).
#include "i386/protected_mode.h"

namespace i386 {

using namespace pm;

namespace {

// Vectors whose exceptions push an error code: 8, 10-14, 17, 21.
constexpr uint32_t error_code_vectors = 0x227D00;
// Gate types the IDT may hold: task gate, 16- and 32-bit interrupt and trap gates.
constexpr uint32_t idt_gate_types = 0xC0E0;

constexpr uint8_t kind_exception = 0;
constexpr uint8_t kind_software = 2;

// The frame's lowest word, for last_interrupt.
inline void record_frame(i386_t& cpu, uint32_t base, uint32_t width) {
    cpu.last_interrupt.stack_pointer = base + (cpu.regs[4] & cpu.stack_mask);
    cpu.last_interrupt.frame_width = width;
}

// Real mode and the V86 redirection: FLAGS, CS, IP on the stack and CS:IP from
// the table at linear 0 (IDTR's base plays no part; its limit bounds the table).
template <class M>
void vector_table_entry(i386_t& cpu, uint32_t vector, uint32_t pushed_flags) {
    if (vector * 4 + 3 > cpu.idtr_limit) throw GP(0);
    const uint16_t old_cs = cpu.segs[seg_cs].selector;
    const uint32_t old_eip = cpu.eip;
    M::push16(cpu, uint16_t(pushed_flags));
    M::push16(cpu, old_cs);
    M::push16(cpu, uint16_t(old_eip));
    record_frame(cpu, M::stack_base(cpu), 0x10);
    const uint16_t ip = M::read16(cpu, vector * 4);
    const uint16_t cs = M::read16(cpu, vector * 4 + 2);
    load_real_segment(cpu, seg_cs, cs);
    cpu.eip = ip;
}

// A task gate: the handler is a task of its own; an error code goes onto the
// new task's stack.
template <class M>
void task_gate_entry(i386_t& cpu, uint32_t gate_low, uint8_t kind, uint32_t ext, bool push_error,
                     uint32_t error_code) {
    const uint16_t tss = uint16_t(gate_low >> 16);
    if (tss & 4) throw GP(tss, ext);
    segment_record_t record;
    const uint32_t address = find_descriptor<M>(cpu, record, tss, mask_available_tss);
    if (!address) throw GP(tss, ext);
    if (!is_present(record.descriptor_high)) throw NP(tss, ext);
    M::task_switch(cpu, record, address, kind);
    if (!push_error) return;
    const bool dword = is_tss32(cpu.segs[seg_tr].descriptor_high);
    const uint32_t size = dword ? 4 : 2;
    const segment_record_t& ss = cpu.segs[seg_ss];
    if (!range_in_read_range(ss, (cpu.regs[4] - size) & cpu.stack_mask, size)) throw SS(ss.selector, ext);
    push_slot<M>(cpu, dword, error_code);
}

template <class M>
void deliver(i386_t& cpu, uint8_t kind, uint32_t vector, uint32_t error_code) {
    vector &= 0xFF;
    const segment_record_t& cs = cpu.segs[seg_cs];
    const uint16_t old_cs = cs.selector;
    const uint32_t old_eip = cpu.eip;
    const uint32_t image = eflags_image(cpu);
    const bool protected_mode = cpu.cr[0] & cr0_pe;
    const bool v86 = cpu.eflags & eflags_vm;
    last_interrupt_t& last = cpu.last_interrupt;
    last.cs_base = cs.base;
    last.eip = old_eip & cpu.code_mask;
    last.code_width = protected_mode && !v86 && (cs.descriptor_high & desc_big) ? 0x20 : 0x10;
    last.vector = uint8_t(vector);
    last.kind = kind;
    // EXT marks events from outside the instruction stream; it stays clear for
    // a software interrupt even when that becomes #GP below.
    const uint32_t ext = kind == kind_software ? 0 : error_code_ext;

    if (!protected_mode) {
        vector_table_entry<M>(cpu, vector, image);
        set_eflags_image(cpu, image & ~(eflags_tf | eflags_if | eflags_ac));
        return;
    }

    bool push_error = kind == kind_exception && vector < 32 && ((error_code_vectors >> vector) & 1);
    if (kind == kind_software && v86) {
        const uint32_t iopl = (image & eflags_iopl) >> 12;
        if ((cpu.cr[4] & cr4_vme) && cpu.redirection_bit(vector) == 0) {
            // Redirected to the V86 program's own vector table. Below IOPL 3
            // the program sees its virtual IF in the pushed FLAGS.
            uint32_t pushed = image;
            if (iopl < 3)
                pushed = (image & ~eflags_if) | ((image & eflags_vif) ? eflags_if : 0) | eflags_iopl;
            vector_table_entry<M>(cpu, vector, pushed);
            const uint32_t cleared = iopl == 3 ? eflags_tf | eflags_if : eflags_tf | eflags_vif;
            set_eflags_image(cpu, image & ~cleared);
            return;
        }
        // Below IOPL 3 the INT is a #GP(0) fault: raised here, it reaches the
        // monitor with CS:EIP on the INT (the handler sets EIP back), so the
        // monitor can read the vector from the instruction.
        if (iopl < 3) throw GP(0);
    }

    const uint16_t gate_code = uint16_t(vector * 8);
    if (vector * 8 + 7 > cpu.idtr_limit) throw GP(gate_code, error_code_idt | ext);
    const uint32_t gate_address = cpu.idtr_base + vector * 8;
    const uint32_t high = M::read32(cpu, gate_address + 4);
    const uint32_t low = M::read32(cpu, gate_address);
    const uint32_t type = type_value(high);
    if (!((idt_gate_types >> type) & 1)) throw GP(gate_code, error_code_idt | ext);
    if (kind == kind_software && dpl_of(high) < cpu.cpl) throw GP(gate_code, error_code_idt);
    if (!is_present(high)) throw NP(gate_code, error_code_idt | ext);
    if (type == 5) {
        task_gate_entry<M>(cpu, low, kind, ext, push_error, error_code);
        return;
    }

    const bool gate32 = high & 0x800;
    const uint32_t slot = gate32 ? 4 : 2;
    const uint32_t offset = gate32 ? (high & 0xFFFF0000) | (low & 0xFFFF) : low & 0xFFFF;
    const uint16_t target = uint16_t(low >> 16);
    segment_record_t code;
    const uint32_t code_address = find_descriptor<M>(cpu, code, target, mask_code);
    const uint32_t dpl = dpl_of(code.descriptor_high);
    if (!code_address || dpl > cpu.cpl) throw GP(target, ext);
    if (!is_present(code.descriptor_high)) throw NP(target, ext);

    if (!is_conforming_code(code.descriptor_high) && dpl < cpu.cpl) {
        // Inner level: the handler's stack comes from the TSS.
        if (v86 && dpl != 0) throw GP(target, ext);
        uint32_t new_esp;
        uint16_t new_ss;
        fetch_inner_stack<M>(cpu, dpl, ext, new_esp, new_ss);
        segment_record_t stack;
        const uint32_t stack_address = check_inner_stack_segment<M>(cpu, stack, new_ss, dpl, ext);
        const uint32_t frame = 5 * slot + (push_error ? slot : 0) + (v86 ? 4 * slot : 0);
        if (!frame_fits_below(stack, new_esp, frame)) throw SS(new_ss, ext);
        if (!in_read_range(code, offset)) throw GP(0, ext);

        const uint16_t old_ss = cpu.segs[seg_ss].selector;
        const uint32_t old_esp = cpu.regs[4];
        // Leaving V86 mode: the new SS and CS are protected-mode segments.
        if (v86) cpu.eflags &= ~eflags_vm;
        M::install(cpu, seg_ss, stack, stack_address);
        cpu.regs[4] = new_esp;
        code.selector = uint16_t((target & 0xFFFC) | dpl);
        M::install(cpu, seg_cs, code, code_address);
        cpu.eip = offset & cpu.code_mask;
        if (v86) {
            for (uint32_t index : {seg_gs, seg_fs, seg_ds, seg_es}) {
                push_slot<M>(cpu, gate32, cpu.segs[index].selector);
                cpu.segs[index] = segment_unusable;
            }
        }
        push_slot<M>(cpu, gate32, old_ss);
        push_slot<M>(cpu, gate32, old_esp);
    } else {
        if (v86) throw GP(target, ext);
        const uint32_t n = 3 * slot + (push_error ? slot : 0);
        const segment_record_t& ss = cpu.segs[seg_ss];
        if (!range_in_read_range(ss, (cpu.regs[4] - n) & cpu.stack_mask, n)) throw SS(ss.selector, ext);
        if (!in_read_range(code, offset)) throw GP(0, ext);
        code.selector = uint16_t((target & 0xFFFC) | cpu.cpl);
        M::install(cpu, seg_cs, code, code_address);
        cpu.eip = offset & cpu.code_mask;
    }
    push_slot<M>(cpu, gate32, image);
    push_slot<M>(cpu, gate32, old_cs);
    push_slot<M>(cpu, gate32, old_eip);
    record_frame(cpu, cpu.segs[seg_ss].base, gate32 ? 0x20 : 0x10);
    if (push_error) push_slot<M>(cpu, gate32, error_code);

    // A trap gate leaves IF alone; an interrupt gate clears it too.
    uint32_t cleared = eflags_tf | eflags_nt | eflags_rf | eflags_vm;
    if (!(type & 1)) cleared |= eflags_if;
    set_eflags_image(cpu, image & ~cleared);
}

} // namespace

void i386_t::deliver_interrupt_flat(uint8_t kind, uint32_t vector, uint32_t error_code) {
    deliver<flat_model_t>(*this, kind, vector, error_code);
}

void i386_t::deliver_interrupt_paged(uint8_t kind, uint32_t vector, uint32_t error_code) {
    deliver<paged_model_t>(*this, kind, vector, error_code);
}

void i386_t::deliver_pending_interrupt() {
    // The instruction just executed holds interrupts off for one instruction.
    if (interrupt_shadow) return;
    if (!(eflags & eflags_if)) return;
    const uint8_t vector = interface->acknowledge_interrupt();
    if (!vector) return;
    if (flat)
        deliver_interrupt_flat(1, vector, 0);
    else
        deliver_interrupt_paged(1, vector, 0);
}

int32_t i386_t::software_interrupt_flat_guarded(uint32_t vector) {
    return restartable_guarded(*this, [&] { deliver<flat_model_t>(*this, kind_software, vector, 0); });
}

int32_t i386_t::software_interrupt_paged_guarded(uint32_t vector) {
    return restartable_guarded(*this, [&] { deliver<paged_model_t>(*this, kind_software, vector, 0); });
}

int32_t i386_software_interrupt_flat(cpu_state_t* cpu, uint32_t vector) {
    return object_of(cpu)->software_interrupt_flat_guarded(vector);
}

int32_t i386_software_interrupt_paged(cpu_state_t* cpu, uint32_t vector) {
    return object_of(cpu)->software_interrupt_paged_guarded(vector);
}

} // namespace i386
