// Far control transfers and ENTER: far JMP and CALL (code segments, call
// gates with stack switch and parameter copy, task gates and TSSs), RETF to the
// same or an outer level, IRET (nested-task return included), ENTER with a
// nesting level, and the stack pushes that these and interrupt delivery use.
//
// Checks come before the first change of state, so that a faulting transfer can
// be restarted; the exceptions are far CALL to a code segment (the pushes come
// first, the CS load after them cannot fail) and the nested-task IRET (the old
// task's busy bit is cleared after the switch).
#include "i386/protected_mode.h"

namespace i386 {

using namespace pm;

namespace {

// --- Stack -------------------------------------------------------------------------

template <class M, unsigned bytes>
void push_value(i386_t& cpu, uint32_t value) {
    // In the flat model ESP itself is the linear address of the slot: no SS base is added and no
    // stack mask is applied, so the write goes straight to ESP minus the slot size.
    if constexpr (M::flat) {
        // ESP moves once the slot is written, so a fault leaves it alone.
        const uint32_t slot = cpu.regs[4] - bytes;
        if constexpr (bytes == 4)
            M::write32(cpu, slot, value);
        else
            M::write16(cpu, slot, uint16_t(value));
        cpu.regs[4] = slot;
    } else {
        // The segmented path wraps only the bits inside stack_mask and adds the SS base. For
        // example, with mask 0xFFFF, ESP 0x12340000 and a 2-byte push, the offset is 0xFFFE, the
        // write goes to base+0xFFFE, and ESP becomes 0x1234FFFE.
        const uint32_t esp = cpu.regs[4];
        const uint32_t offset = (esp - bytes) & cpu.stack_mask;
        if constexpr (bytes == 4)
            M::write32(cpu, cpu.segs[seg_ss].base + offset, value);
        else
            M::write16(cpu, cpu.segs[seg_ss].base + offset, uint16_t(value));
        // ESP is stored only after the write has returned, so a write that throws leaves ESP as it
        // was.
        cpu.regs[4] = offset | (esp & ~cpu.stack_mask);
    }
}

// ESP moves up by n bytes within the stack mask; the bits outside it stay.
void release_stack(i386_t& cpu, uint32_t n) {
    // This is the reverse of push_value's wrap. With mask 0xFFFF, SP 0xFFFE and n=4, (0x10002 &
    // 0xFFFF) gives SP 0x0002, and the bits above the mask are kept.
    const uint32_t esp = cpu.regs[4];
    cpu.regs[4] = ((esp + n) & cpu.stack_mask) | (esp & ~cpu.stack_mask);
}

// --- Checks shared by JMP and CALL ---------------------------------------------------

// The descriptor a far JMP or CALL names; throws #GP(selector) when it is not a
// code segment, call gate, task gate or available TSS.
template <class M>
uint32_t read_far_target(i386_t& cpu, segment_record_t& record, uint16_t selector) {
    // A zero address means read_descriptor did not accept the descriptor for mask_far_target. The
    // caller then sees #GP with the selector's RPL bits cleared.
    const uint32_t address = M::read_descriptor(cpu, record, selector, mask_far_target, false);
    if (!address) throw GP(selector);
    return address;
}

// A code segment named directly: same level, or a conforming one at or below
// it. CPL does not change: the record takes the current CPL as RPL.
inline void check_direct_code(const i386_t& cpu, segment_record_t& record, uint16_t selector) {
    // Privilege comes before presence, so a wrong level gives #GP even for a segment that is not
    // present. A conforming segment ignores RPL and needs DPL <= CPL, so CPL 3 may enter a DPL 0
    // conforming segment. A non-conforming one needs RPL <= CPL and DPL == CPL.
    const uint32_t high = record.descriptor_high, dpl = dpl_of(high);
    if (is_conforming_code(high)) {
        if (dpl > cpu.cpl) throw GP(selector);
    } else if ((selector & 3u) > cpu.cpl || dpl != cpu.cpl) {
        throw GP(selector);
    }
    if (!is_present(high)) throw NP(selector);
    // The RPL is replaced by CPL. At CPL 3, selector 0x0008 is installed as 0x000B.
    record.selector = uint16_t((selector & 0xFFFC) | cpu.cpl);
}

// A gate, task gate or TSS may be used when its DPL is at least CPL and RPL.
inline void check_gate_privilege(const i386_t& cpu, const segment_record_t& record, uint16_t selector) {
    // The DPL must be numerically at least both CPL and RPL. A DPL 0 gate named from CPL 3
    // therefore gives #GP(selector).
    const uint32_t dpl = dpl_of(record.descriptor_high);
    if (dpl < cpu.cpl || dpl < (selector & 3u)) throw GP(selector);
    if (!is_present(record.descriptor_high)) throw NP(selector);
}

// Task gate (type 5) or available TSS (1, 9): switch tasks with `reason`.
template <class M>
void switch_through(i386_t& cpu, segment_record_t& record, uint32_t address, uint16_t selector,
                    uint8_t reason) {
    check_gate_privilege(cpu, record, selector);
    // A task gate holds the TSS selector in the upper half of descriptor_low. The record and
    // address are then replaced by that TSS's descriptor, so task_switch always receives a TSS.
    if (type_value(record.descriptor_high) == 5) {
        const uint16_t tss = uint16_t(record.descriptor_low >> 16);
        // Bit 2 of a selector marks the LDT; a TSS selector with it set is refused before any
        // descriptor is read.
        if (tss & 4) throw GP(tss);
        address = M::read_descriptor(cpu, record, tss, mask_available_tss, false);
        if (!address) throw GP(tss);
        if (!is_present(record.descriptor_high)) throw NP(tss);
    }
    // far_jump passes 3 as the reason and far_call passes 4; nested_task_return calls task_switch
    // directly with 5.
    M::task_switch(cpu, record, address, reason);
}

// The fields are the target code selector, the entry offset, the number of stack slots to copy (0
// to 31, from the low five bits of descriptor_high), and the gate width. The width decides the
// slot size for every push through the gate.
struct call_gate_t {
    uint16_t selector;
    uint32_t offset;
    uint32_t count;
    bool is32;
};

// The offset takes its upper half from descriptor_high only for type 12. With descriptor_low
// 0x00081234 and descriptor_high 0x5678xxxx, a type 12 gate gives selector 0x0008 and offset
// 0x56781234; a type 4 gate gives offset 0x1234.
inline call_gate_t decode_call_gate(const segment_record_t& gate) {
    const bool is32 = type_value(gate.descriptor_high) == 12;
    return {uint16_t(gate.descriptor_low >> 16),
            (gate.descriptor_low & 0xFFFF) | (is32 ? gate.descriptor_high & 0xFFFF0000 : 0),
            gate.descriptor_high & 0x1F, is32};
}

// --- Far JMP -------------------------------------------------------------------------

template <class M>
void far_jump(i386_t& cpu, uint32_t selector_value, uint32_t offset) {
    // Only the low 16 bits of the selector operand are used.
    const uint16_t selector = uint16_t(selector_value);
    // In real and virtual-8086 mode no descriptor is read, so there is no privilege or presence
    // check. The selector is loaded by load_real_segment.
    if (real_or_v86(cpu)) {
        load_real_segment(cpu, seg_cs, selector);
        cpu.eip = offset & cpu.code_mask;
        return;
    }
    segment_record_t record;
    const uint32_t address = read_far_target<M>(cpu, record, selector);
    const uint32_t type = type_value(record.descriptor_high);
    // read_far_target has already limited the type to code, call gate, task gate or available TSS.
    // So types from 0x18 up are code, 4 and 12 are call gates, and everything else goes to a task
    // switch.
    if (type >= 0x18) {
        check_direct_code(cpu, record, selector);
        M::install(cpu, seg_cs, record, address);
        cpu.eip = offset & cpu.code_mask;
    } else if (type == 4 || type == 12) {
        check_gate_privilege(cpu, record, selector);
        const call_gate_t gate = decode_call_gate(record);
        segment_record_t target;
        // A JMP through a gate never changes level. A non-conforming target must be at exactly
        // CPL, and a conforming one at or below it.
        const uint32_t target_address = M::read_descriptor(cpu, target, gate.selector, mask_code, true);
        if (!target_address) throw GP(gate.selector);
        const uint32_t dpl = dpl_of(target.descriptor_high);
        if (is_conforming_code(target.descriptor_high) ? dpl > cpu.cpl : dpl != cpu.cpl)
            throw GP(gate.selector);
        if (!is_present(target.descriptor_high)) throw NP(gate.selector);
        target.selector = uint16_t((gate.selector & 0xFFFC) | cpu.cpl);
        M::install(cpu, seg_cs, target, target_address);
        // The offset operand of the instruction is ignored here; EIP comes from the gate.
        cpu.eip = gate.offset & cpu.code_mask;
    } else {
        switch_through<M>(cpu, record, address, selector, 3);
    }
}

// --- Far CALL ------------------------------------------------------------------------

// Through a call gate to a more privileged non-conforming segment: the stack
// of the new level from the TSS, the caller's SS:ESP and parameters copied
// onto it, then the return address.
template <class M>
void call_inner(i386_t& cpu, const call_gate_t& gate, segment_record_t& target, uint32_t target_address) {
    // The target's DPL becomes the new CPL. It also selects which stack fetch_inner_stack takes
    // from the TSS.
    const uint32_t level = dpl_of(target.descriptor_high);
    uint32_t new_esp;
    uint16_t new_ss;
    fetch_inner_stack<M>(cpu, level, 0, new_esp, new_ss);
    segment_record_t stack;
    const uint32_t stack_address = check_inner_stack_segment<M>(cpu, stack, new_ss, level, 0);
    const uint32_t slot = gate.is32 ? 4 : 2;
    // The frame is the copied parameters plus four slots for SS, ESP, CS and EIP. A 32-bit gate
    // with count 3 needs 3*4+16 = 28 bytes; a 16-bit gate with count 3 needs 6+8 = 14 bytes.
    const uint32_t frame = gate.count * slot + 4 * slot;
    if (!frame_fits_below(stack, new_esp, frame)) throw SS(new_ss);
    const uint32_t offset = gate.is32 ? gate.offset : gate.offset & 0xFFFF;
    // The entry offset is checked against the target's limit while nothing has been changed yet.
    if (!in_read_range(target, offset)) throw GP(0);

    // The caller's stack base, ESP and mask are saved before SS is installed. The parameter copy
    // below must still read the old stack after the switch.
    const uint32_t old_base = M::stack_base(cpu), old_esp = cpu.regs[4], old_mask = cpu.stack_mask;
    const uint16_t old_ss = cpu.segs[seg_ss].selector, old_cs = cpu.segs[seg_cs].selector;
    const uint32_t old_eip = cpu.eip;
    M::install(cpu, seg_ss, stack, stack_address);
    cpu.regs[4] = new_esp;
    target.selector = uint16_t((gate.selector & 0xFFFC) | level);
    M::install(cpu, seg_cs, target, target_address);
    cpu.eip = offset & cpu.code_mask;

    // The slot width comes from the gate, not from the CALL's operand size. RETF must use the
    // gate's width to undo this frame.
    push_slot<M>(cpu, gate.is32, old_ss);
    push_slot<M>(cpu, gate.is32, old_esp);
    // The parameters keep their order: the deepest one (pushed first by the
    // caller) is copied first.
    for (uint32_t i = 0; i < gate.count; ++i) {
        // Slot i is read from old_esp + (count-1-i)*slot, wrapped by the old mask. With count 3
        // and 4-byte slots it reads at +8, +4, then +0.
        const uint32_t a = old_base + ((old_esp + (gate.count - 1 - i) * slot) & old_mask);
        push_slot<M>(cpu, gate.is32, gate.is32 ? M::read32(cpu, a) : M::read16(cpu, a));
    }
    // EIP is pushed last and sits on top, so far_return finds the offset at 0, CS at one slot, and
    // the caller's ESP and SS above the parameters.
    push_slot<M>(cpu, gate.is32, old_cs);
    push_slot<M>(cpu, gate.is32, old_eip);
}

template <class M, unsigned bytes>
void far_call(i386_t& cpu, uint32_t selector_value, uint32_t offset) {
    // bytes is the instruction's operand size. It sets the push width only for real mode and for a
    // CALL straight to a code segment.
    const uint16_t selector = uint16_t(selector_value);
    // The return CS:EIP is captured before anything is changed.
    const uint16_t old_cs = cpu.segs[seg_cs].selector;
    const uint32_t old_eip = cpu.eip;
    if (real_or_v86(cpu)) {
        push<M, bytes>(cpu, old_cs);
        push<M, bytes>(cpu, old_eip);
        load_real_segment(cpu, seg_cs, selector);
        cpu.eip = offset & cpu.code_mask;
        return;
    }
    segment_record_t record;
    const uint32_t address = read_far_target<M>(cpu, record, selector);
    const uint32_t type = type_value(record.descriptor_high);
    if (type >= 0x18) {
        check_direct_code(cpu, record, selector);
        // Here the pushes precede the CS load. A fault in a push therefore leaves CS:EIP as they
        // were.
        push<M, bytes>(cpu, old_cs);
        push<M, bytes>(cpu, old_eip);
        M::install(cpu, seg_cs, record, address);
        cpu.eip = offset & cpu.code_mask;
    } else if (type == 4 || type == 12) {
        check_gate_privilege(cpu, record, selector);
        const call_gate_t gate = decode_call_gate(record);
        segment_record_t target;
        const uint32_t target_address = M::read_descriptor(cpu, target, gate.selector, mask_code, false);
        if (!target_address) throw GP(gate.selector);
        const uint32_t dpl = dpl_of(target.descriptor_high);
        // A CALL may keep or raise privilege, but never lower it.
        if (dpl > cpu.cpl) throw GP(gate.selector);
        if (!is_present(target.descriptor_high)) throw NP(gate.selector);
        // A conforming or same-level target keeps CPL and the current stack. In this case CS is
        // installed before the return address is pushed.
        if (is_conforming_code(target.descriptor_high) || dpl == cpu.cpl) {
            target.selector = uint16_t((gate.selector & 0xFFFC) | cpu.cpl);
            M::install(cpu, seg_cs, target, target_address);
            cpu.eip = (gate.is32 ? gate.offset : gate.offset & 0xFFFF) & cpu.code_mask;
            push_slot<M>(cpu, gate.is32, old_cs);
            push_slot<M>(cpu, gate.is32, old_eip);
        } else {
            call_inner<M>(cpu, gate, target, target_address);
        }
    } else {
        switch_through<M>(cpu, record, address, selector, 4);
    }
}

// --- RETF and IRET -------------------------------------------------------------------

// The code segment a return goes back to: a code segment at the popped RPL,
// which may not be more privileged than CPL.
template <class M>
uint32_t check_return_code(i386_t& cpu, segment_record_t& record, uint16_t selector) {
    const uint32_t address = M::read_descriptor(cpu, record, selector, mask_code, false);
    if (!address) throw GP(selector);
    const uint32_t rpl = selector & 3, dpl = dpl_of(record.descriptor_high);
    // A return may not go to a more privileged level than CPL.
    if (rpl < cpu.cpl) throw GP(selector);
    // This mirrors check_direct_code, but against the popped RPL. At CPL 0, selector 0x001B (RPL
    // 3) needs a non-conforming DPL 3 segment, or a conforming one with DPL at most 3.
    if (is_conforming_code(record.descriptor_high) ? dpl > rpl : dpl != rpl) throw GP(selector);
    if (!is_present(record.descriptor_high)) throw NP(selector);
    return address;
}

// The stack of an outer level: writable data whose RPL and DPL are the
// return level.
template <class M>
uint32_t check_outer_stack(i386_t& cpu, segment_record_t& record, uint16_t selector, uint32_t rpl) {
    const uint32_t address = M::read_descriptor(cpu, record, selector, mask_stack, false);
    if (!address || (selector & 3u) != rpl || dpl_of(record.descriptor_high) != rpl) throw GP(selector);
    // An outer stack that is not present raises #SS, not #NP.
    if (!is_present(record.descriptor_high)) throw SS(selector);
    return address;
}

// After a return to an outer level the data segments the new level may not
// use are nulled.
inline void invalidate_data_segments(i386_t& cpu) {
    for (uint32_t index : {seg_es, seg_fs, seg_gs, seg_ds})
        cpu.invalidate_segment(index);
}

template <class M, unsigned bytes>
void far_return(i386_t& cpu, uint32_t count) {
    // The byte count is an imm16; only its low 16 bits release stack.
    count &= 0xFFFF;
    // The offset and selector are read without moving ESP, so every check below runs before the
    // stack changes. The selector is always read as 16 bits.
    const uint32_t offset = read_stack<M, bytes>(cpu, 0);
    const uint16_t selector = uint16_t(read_stack<M, 2>(cpu, bytes));
    if (real_or_v86(cpu)) {
        load_real_segment(cpu, seg_cs, selector);
        cpu.eip = offset & cpu.code_mask;
        // Two slots plus the count are released. For example, RETF 8 with 32-bit slots moves ESP
        // by 16.
        release_stack(cpu, 2 * bytes + count);
        return;
    }
    segment_record_t code;
    const uint32_t code_address = check_return_code<M>(cpu, code, selector);
    const uint32_t rpl = selector & 3;
    if (rpl == cpu.cpl) {
        if (!in_read_range(code, offset)) throw GP(0);
        M::install(cpu, seg_cs, code, code_address);
        cpu.eip = offset & cpu.code_mask;
        release_stack(cpu, 2 * bytes + count);
        return;
    }
    // The outer ESP and SS lie above the skipped parameters. For a 32-bit RETF 8 they are at
    // ESP+16 and ESP+20.
    const uint32_t outer_esp = read_stack<M, bytes>(cpu, 2 * bytes + count);
    const uint16_t outer_ss = uint16_t(read_stack<M, 2>(cpu, 3 * bytes + count));
    segment_record_t stack;
    const uint32_t stack_address = check_outer_stack<M>(cpu, stack, outer_ss, rpl);
    // The limit check follows the stack check, so any failure still comes before the first
    // install.
    if (!in_read_range(code, offset)) throw GP(0);
    M::install(cpu, seg_cs, code, code_address);
    cpu.eip = offset & cpu.code_mask;
    M::install(cpu, seg_ss, stack, stack_address);
    // This applies the new SS's mask. The count also releases the parameters on the outer stack,
    // for example outer ESP 0x1000 with count 8 gives 0x1008.
    cpu.regs[4] = ((outer_esp + count) & cpu.stack_mask) | (outer_esp & ~cpu.stack_mask);
    invalidate_data_segments(cpu);
}

// IRET with NT set: back to the task that the current TSS links to.
template <class M>
void nested_task_return(i386_t& cpu) {
    // The current task must have a busy TSS; otherwise #TS is raised with TR's selector.
    const uint16_t tr = cpu.segs[seg_tr].selector;
    segment_record_t current;
    const uint32_t current_address = M::read_descriptor(cpu, current, tr, mask_busy_tss, false);
    if (!current_address) throw TS(tr);
    // The link selector is read from offset 0 of the current TSS, through the base of its
    // descriptor.
    const uint16_t link = M::read16(cpu, current.base);
    segment_record_t target;
    const uint32_t target_address = M::read_descriptor(cpu, target, link, mask_any_tss, false);
    if (!target_address) throw TS(link);
    M::task_switch(cpu, target, target_address, 5);
    // The old descriptor's busy bit is cleared by rewriting its high dword, which sits at
    // descriptor address + 4. It uses the copy read before the switch.
    M::write32(cpu, current_address + 4, current.descriptor_high & ~desc_busy);
}

template <class M, unsigned bytes>
void interrupt_return(i386_t& cpu) {
    // NT is honoured only with PE set. In real mode an IRET with NT set takes the normal path.
    if ((cpu.cr[0] & cr0_pe) && (cpu.eflags & eflags_nt)) {
        nested_task_return<M>(cpu);
        return;
    }
    // IP, CS and FLAGS are read without popping. image is the current flags, whose unchangeable
    // bits are kept.
    const uint32_t offset = read_stack<M, bytes>(cpu, 0);
    const uint16_t selector = uint16_t(read_stack<M, 2>(cpu, bytes));
    const uint32_t popped = read_stack<M, bytes>(cpu, 2 * bytes);
    const uint32_t image = eflags_image(cpu);

    if (real_or_v86(cpu)) {
        // IRETD keeps VM, VIF and VIP; IRET keeps the upper half.
        const uint32_t changeable = bytes == 4 ? 0x257FD5 : 0xFFFF;
        load_real_segment(cpu, seg_cs, selector);
        cpu.eip = offset & cpu.code_mask;
        release_stack(cpu, 3 * bytes);
        // Flags are set only after CS is loaded.
        set_eflags_image(cpu, (popped & changeable) | (image & ~changeable));
    } else {
        if (bytes == 4 && (popped & eflags_vm) && cpu.cpl == 0)
            cpu.interface->error("Unsupported IRET with VM=1");
        segment_record_t code;
        const uint32_t code_address = check_return_code<M>(cpu, code, selector);
        // The mask starts from the flags any level may change. It then loses IF when IOPL < CPL,
        // and gains IOPL (and for IRETD also VIF and VIP) at CPL 0. At CPL 3 with IOPL 0, IF keeps
        // its current value.
        uint32_t changeable = bytes == 4 ? 0x254FD5 : 0x4FD5;
        if (((cpu.eflags & eflags_iopl) >> 12) < cpu.cpl) changeable &= ~eflags_if;
        if (cpu.cpl == 0) changeable |= eflags_iopl | (bytes == 4 ? eflags_vif | eflags_vip : 0);
        const uint32_t flags = (popped & changeable) | (image & ~changeable);
        const uint32_t rpl = selector & 3;
        // A same-level return releases three slots. An outer-level return also reads the outer ESP
        // at 3 slots and SS at 4 slots.
        if (rpl == cpu.cpl) {
            if (!in_read_range(code, offset)) throw GP(0);
            set_eflags_image(cpu, flags);
            M::install(cpu, seg_cs, code, code_address);
            cpu.eip = offset & cpu.code_mask;
            release_stack(cpu, 3 * bytes);
        } else {
            const uint32_t outer_esp = read_stack<M, bytes>(cpu, 3 * bytes);
            const uint16_t outer_ss = uint16_t(read_stack<M, 2>(cpu, 4 * bytes));
            segment_record_t stack;
            const uint32_t stack_address = check_outer_stack<M>(cpu, stack, outer_ss, rpl);
            if (!in_read_range(code, offset)) throw GP(0);
            set_eflags_image(cpu, flags);
            M::install(cpu, seg_cs, code, code_address);
            cpu.eip = offset & cpu.code_mask;
            M::install(cpu, seg_ss, stack, stack_address);
            // ESP is set to the whole popped value, unlike far_return, which wraps it in the new
            // mask.
            cpu.regs[4] = outer_esp;
            invalidate_data_segments(cpu);
        }
    }
    // An interrupt that waited for IF: end the run so the machine delivers it.
    if ((cpu.eflags & eflags_if) && cpu.interrupt_request) cpu.keep_running = 0;
}

// --- ENTER ---------------------------------------------------------------------------

template <class M, unsigned bytes>
void enter(i386_t& cpu, uint32_t size, uint32_t level) {
    // The processor takes the nesting level modulo 32.
    level &= 0x1F;
    // The old EBP is pushed first. The ESP after that push becomes the new frame pointer.
    push<M, bytes>(cpu, cpu.regs[5]);
    const uint32_t frame = cpu.regs[4];
    if (level > 0) {
        // The stack is addressed with 32 bits only in protected mode outside V86 with a big SS.
        // Otherwise only the low 16 bits of BP index it.
        const bool wide = (cpu.cr[0] & cr0_pe) && !(cpu.eflags & eflags_vm) &&
                          (cpu.segs[seg_ss].descriptor_high & desc_big);
        uint32_t bp = cpu.regs[5];
        // Level n copies n-1 outer frame pointers, walking down from the old EBP one slot at a
        // time. Level 2 copies the pointer at [EBP-bytes], then pushes frame.
        for (uint32_t i = 1; i < level; ++i) {
            // In 16-bit addressing only BP wraps. BP 0x00010002 minus 4 gives 0x0001FFFE.
            bp = wide ? bp - bytes : (bp & 0xFFFF0000) | ((bp - bytes) & 0xFFFF);
            const uint32_t a = M::stack_base(cpu) + (wide ? bp : bp & 0xFFFF);
            push<M, bytes>(cpu, bytes == 4 ? M::read32(cpu, a) : M::read16(cpu, a));
        }
        // The new frame pointer is pushed last, so it tops the display copied above.
        push<M, bytes>(cpu, frame);
    }
    // The frame size is an imm16.
    size &= 0xFFFF;
    if constexpr (bytes == 4) {
        cpu.regs[5] = frame;
        cpu.regs[4] -= size;
    } else {
        // With a 16-bit operand size only BP and SP change; the upper halves of EBP and ESP stay.
        cpu.regs[5] = (cpu.regs[5] & 0xFFFF0000) | (frame & 0xFFFF);
        cpu.regs[4] = (cpu.regs[4] & 0xFFFF0000) | ((cpu.regs[4] - size) & 0xFFFF);
    }
}

} // namespace

// --- Pushes ----------------------------------------------------------------------------

void i386_t::push16_paged(uint16_t value) {
    // Each push entry fixes the memory model and the slot width at compile time.
    push_value<paged_model_t, 2>(*this, value);
}
void i386_t::push32_paged(uint32_t value) {
    push_value<paged_model_t, 4>(*this, value);
}
void i386_t::push16_flat(uint16_t value) {
    push_value<flat_model_t, 2>(*this, value);
}
void i386_t::push32_flat(uint32_t value) {
    push_value<flat_model_t, 4>(*this, value);
}

// --- The named copies ------------------------------------------------------------------

void i386_t::far_jump_paged(uint32_t selector, uint32_t offset) {
    far_jump<paged_model_t>(*this, selector, offset);
}
void i386_t::far_jump_flat32(uint32_t selector, uint32_t offset) {
    far_jump<flat_model_t>(*this, selector, offset);
}
// The 16-bit flat variants of JMP, CALL, RETF and IRET use flat_model_2_t, while enter16_flat uses
// flat_model_t.
void i386_t::far_jump_flat16(uint32_t selector, uint32_t offset) {
    far_jump<flat_model_2_t>(*this, selector, offset);
}
void i386_t::far_call32_paged(uint32_t selector, uint32_t offset) {
    far_call<paged_model_t, 4>(*this, selector, offset);
}
void i386_t::far_call16_paged(uint32_t selector, uint32_t offset) {
    far_call<paged_model_t, 2>(*this, selector, offset);
}
void i386_t::far_call32_flat(uint32_t selector, uint32_t offset) {
    far_call<flat_model_t, 4>(*this, selector, offset);
}
void i386_t::far_call16_flat(uint32_t selector, uint32_t offset) {
    far_call<flat_model_2_t, 2>(*this, selector, offset);
}
void i386_t::far_return32_paged(uint32_t count) {
    far_return<paged_model_t, 4>(*this, count);
}
void i386_t::far_return16_paged(uint32_t count) {
    far_return<paged_model_t, 2>(*this, count);
}
void i386_t::far_return32_flat(uint32_t count) {
    far_return<flat_model_t, 4>(*this, count);
}
void i386_t::far_return16_flat(uint32_t count) {
    far_return<flat_model_2_t, 2>(*this, count);
}
void i386_t::iret32_paged() {
    interrupt_return<paged_model_t, 4>(*this);
}
void i386_t::iret16_paged() {
    interrupt_return<paged_model_t, 2>(*this);
}
void i386_t::iret32_flat() {
    interrupt_return<flat_model_t, 4>(*this);
}
void i386_t::iret16_flat() {
    interrupt_return<flat_model_2_t, 2>(*this);
}

// The transfer runs inside restartable_guarded, where a thrown guest fault becomes the pending
// exception. Its int32_t result is passed back unchanged.
int32_t i386_t::far_jump_paged_guarded(uint32_t selector, uint32_t offset) {
    return restartable_guarded(*this, [&] { far_jump_paged(selector, offset); });
}
int32_t i386_t::far_jump_flat32_guarded(uint32_t selector, uint32_t offset) {
    return restartable_guarded(*this, [&] { far_jump_flat32(selector, offset); });
}
int32_t i386_t::far_jump_flat16_guarded(uint32_t selector, uint32_t offset) {
    return restartable_guarded(*this, [&] { far_jump_flat16(selector, offset); });
}
int32_t i386_t::far_call32_paged_guarded(uint32_t selector, uint32_t offset) {
    return restartable_guarded(*this, [&] { far_call32_paged(selector, offset); });
}
int32_t i386_t::far_call16_paged_guarded(uint32_t selector, uint32_t offset) {
    return restartable_guarded(*this, [&] { far_call16_paged(selector, offset); });
}
int32_t i386_t::far_call32_flat_guarded(uint32_t selector, uint32_t offset) {
    return restartable_guarded(*this, [&] { far_call32_flat(selector, offset); });
}
int32_t i386_t::far_call16_flat_guarded(uint32_t selector, uint32_t offset) {
    return restartable_guarded(*this, [&] { far_call16_flat(selector, offset); });
}
int32_t i386_t::far_return32_paged_guarded(uint32_t count) {
    return restartable_guarded(*this, [&] { far_return32_paged(count); });
}
int32_t i386_t::far_return16_paged_guarded(uint32_t count) {
    return restartable_guarded(*this, [&] { far_return16_paged(count); });
}
int32_t i386_t::far_return32_flat_guarded(uint32_t count) {
    return restartable_guarded(*this, [&] { far_return32_flat(count); });
}
int32_t i386_t::far_return16_flat_guarded(uint32_t count) {
    return restartable_guarded(*this, [&] { far_return16_flat(count); });
}
int32_t i386_t::iret32_paged_guarded() {
    // on_iret runs only if the IRET returned without throwing, because it follows it inside the
    // same guarded body.
    return restartable_guarded(*this, [&] {
        iret32_paged();
        interface->on_iret();
    });
}
int32_t i386_t::iret16_paged_guarded() {
    return restartable_guarded(*this, [&] {
        iret16_paged();
        interface->on_iret();
    });
}
int32_t i386_t::iret32_flat_guarded() {
    return restartable_guarded(*this, [&] {
        iret32_flat();
        interface->on_iret();
    });
}
int32_t i386_t::iret16_flat_guarded() {
    return restartable_guarded(*this, [&] {
        iret16_flat();
        interface->on_iret();
    });
}
// ENTER has no unguarded named copy. These entries wrap the template directly.
int32_t i386_t::enter32_paged(uint32_t size, uint32_t level) {
    return restartable_guarded(*this, [&] { enter<paged_model_t, 4>(*this, size, level); });
}
int32_t i386_t::enter16_paged(uint32_t size, uint32_t level) {
    return restartable_guarded(*this, [&] { enter<paged_model_t, 2>(*this, size, level); });
}
int32_t i386_t::enter32_flat(uint32_t size, uint32_t level) {
    return restartable_guarded(*this, [&] { enter<flat_model_t, 4>(*this, size, level); });
}
int32_t i386_t::enter16_flat(uint32_t size, uint32_t level) {
    return restartable_guarded(*this, [&] { enter<flat_model_t, 2>(*this, size, level); });
}

// --- Entries of the handler code -------------------------------------------------------

int32_t i386_far_jump_paged(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    // object_of maps the handler code's cpu_state_t pointer to its i386_t object, and the call
    // goes to the guarded entry.
    return object_of(cpu)->far_jump_paged_guarded(selector, offset);
}
int32_t i386_far_jump_flat32(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    return object_of(cpu)->far_jump_flat32_guarded(selector, offset);
}
int32_t i386_far_jump_flat16(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    return object_of(cpu)->far_jump_flat16_guarded(selector, offset);
}
int32_t i386_far_call32_paged(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    return object_of(cpu)->far_call32_paged_guarded(selector, offset);
}
int32_t i386_far_call16_paged(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    return object_of(cpu)->far_call16_paged_guarded(selector, offset);
}
int32_t i386_far_call32_flat(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    return object_of(cpu)->far_call32_flat_guarded(selector, offset);
}
int32_t i386_far_call16_flat(cpu_state_t* cpu, uint32_t selector, uint32_t offset) {
    return object_of(cpu)->far_call16_flat_guarded(selector, offset);
}
int32_t i386_far_return32_paged(cpu_state_t* cpu, uint32_t count) {
    return object_of(cpu)->far_return32_paged_guarded(count);
}
int32_t i386_far_return16_paged(cpu_state_t* cpu, uint32_t count) {
    return object_of(cpu)->far_return16_paged_guarded(count);
}
int32_t i386_far_return32_flat(cpu_state_t* cpu, uint32_t count) {
    return object_of(cpu)->far_return32_flat_guarded(count);
}
int32_t i386_far_return16_flat(cpu_state_t* cpu, uint32_t count) {
    return object_of(cpu)->far_return16_flat_guarded(count);
}
int32_t i386_iret32_paged(cpu_state_t* cpu) {
    return object_of(cpu)->iret32_paged_guarded();
}
int32_t i386_iret16_paged(cpu_state_t* cpu) {
    return object_of(cpu)->iret16_paged_guarded();
}
int32_t i386_iret32_flat(cpu_state_t* cpu) {
    return object_of(cpu)->iret32_flat_guarded();
}
int32_t i386_iret16_flat(cpu_state_t* cpu) {
    return object_of(cpu)->iret16_flat_guarded();
}
int32_t i386_enter32_paged(cpu_state_t* cpu, uint32_t size, uint32_t level) {
    return object_of(cpu)->enter32_paged(size, level);
}
int32_t i386_enter16_paged(cpu_state_t* cpu, uint32_t size, uint32_t level) {
    return object_of(cpu)->enter16_paged(size, level);
}
int32_t i386_enter32_flat(cpu_state_t* cpu, uint32_t size, uint32_t level) {
    return object_of(cpu)->enter32_flat(size, level);
}
int32_t i386_enter16_flat(cpu_state_t* cpu, uint32_t size, uint32_t level) {
    return object_of(cpu)->enter16_flat(size, level);
}

} // namespace i386
