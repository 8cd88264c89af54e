// The instructions through which guest code reaches the machine: the custom
// opcode (0F 0B and a 16-bit service code), HLT, the idle trap F1h, and the
// opcode words the system does not provide (WRMSR, RDMSR, RSM, 0F A6, 0F A7:
// reported, and the run ends in front of them); plus every word that raises #UD
// (i386/opcode_map.h).
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"
#include "i386/interp/wide_operands.h"
#include "i386/opcode_map.h"

namespace i386::interp {

// 0F 0B nn nn: EIP past the four bytes, the counters current, then the
// service. A guest exception raised by the service leaves with EIP on the
// custom opcode, so the guest's handler can resume the service by returning
// to it; otherwise the table is reloaded, because the service may have
// changed the mode, and the run goes on at EIP as the service left it, or
// ends when the service cleared keep_running (the machine always does).
template <class S>
I386_HANDLER(custom_opcode_handler) {
    const first_byte_t first = first_byte<S>(cpu, start);
    I386_FETCH(S, 2, code);
    commit_eip<S>(cpu, start, cursor);
    sync_counters(cpu, word);
    cpu->call_custom_opcode(static_cast<uint16_t>(code));
    if (cpu->pending_vector) [[unlikely]] {
        rewind_to_first<S>(cpu, start, first);
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(resume_at_eip<S>);
}

// F4: EIP stays on the HLT. The machine decides: a cleared keep_running ends
// the run there; otherwise the HLT runs again, one unit each time, so a halted
// guest stays on it until the run ends or an interrupt is delivered.
template <class S>
I386_HANDLER(hlt_handler) {
    // HLT is privileged: outside real mode only ring 0 may stop the processor.
    if (protected_mode(cpu) && privilege_level(cpu) != 0) I386_TAIL(raise_general_protection);
    if constexpr (S::flat)
        cpu->eip = flat_eip(cpu, start);
    else
        cpu->eip = eip_at(cpu, start);
    sync_counters(cpu, word);
    cpu->call_halt();
    // EIP is the truth after the service.
    if constexpr (S::flat)
        start = cpu->flat_window + cpu->eip;
    else
        anchor_eip(cpu, cpu->eip, start);
    if (cpu->pending_vector) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if (!cpu->keep_running) {
        cursor = start;
        I386_TAIL(exit_budget);
    }
    if constexpr (S::flat) {
        cursor = cpu->flat_window + cpu->eip;
        I386_TAIL(flat_dispatch_checked);
    } else {
        I386_TAIL(dispatch_at_eip);
    }
}

// F1 xx: the machine patches F1h F1h over the branch that closes a known
// busy-wait loop. At such an idle point it returns the two bytes the patch
// replaced, which run here in place of the trapped word, without another
// unit. Any other F1h byte is ICEBP: the processor raises INT 1 as a trap,
// with EIP after the F1h byte.
template <class S>
I386_HANDLER(idle_trap_handler) {
    if constexpr (S::flat)
        cpu->eip = flat_eip(cpu, start);
    else
        cpu->eip = eip_at(cpu, start);
    sync_counters(cpu, word);
    const uint16_t replacement = cpu->call_idle_trap(static_cast<uint16_t>(op));
    if constexpr (!S::flat) anchor_eip(cpu, cpu->eip, start);
    if (cpu->pending_vector) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if (replacement == static_cast<uint16_t>(op)) {
        cursor -= 1;
        if constexpr (S::flat) cpu->eip = flat_eip(cpu, cursor);
        start = cursor;
        set_pending(cpu, 1, 0);
        I386_TAIL(exit_with_exception);
    }
    op = replacement;
    I386_JUMP(as_handler(cpu->dispatch_tables[S::table_index][op])(I386_ARGS));
}

template <class S>
void register_system(table_builder_t& b) {
    b.add(0x0B0F, &custom_opcode_handler<S>);
    b.add_all(0xF4, &hlt_handler<S>);
    b.add_all(0xF1, &idle_trap_handler<S>);
    for (unsigned second = 0; second < 256; ++second)
        if (is_unsupported_0f(uint8_t(second))) b.add(0x0F | (second << 8), &unsupported_opcode_exit);
}

// Every word that raises #UD in this processor model, from the one
// description of the opcode map; the families register only the words they
// execute.
template <class S>
void register_invalid_words(table_builder_t& b) {
    for (uint32_t word = 0; word < 65536; ++word)
        if (is_invalid_word(uint16_t(word))) b.add_invalid(word);
}

} // namespace i386::interp
