// The run loop: entry of a run, the dispatch of each instruction through the
// table in force, the exits, the exception entries, and the run wrappers.
//
// Every dispatch charges one unit of the budget, which also clears the prefix
// state, and jumps through the table with the instruction's first two bytes.
// In the paged model EIP follows from the host address of the instruction
// (eip_at), so dispatch_next stores nothing: the exits write EIP from the
// cursor (budget) or the instruction start (exception).
#include <algorithm>
#include <cstdio>
#include <xmmintrin.h>

#include "i386/interp/fetch.h"
#include "i386/interp/flat.h"
#include "i386/interp/interp.h"
#include "i386/x87_kernels.h"
#include "qel/exception.h"

namespace i386::interp {

namespace {

// The opcode word of "no instruction executed yet in this run": beyond any
// 16-bit word, so the budget exit keeps the interrupt shadow as it was.
constexpr uint32_t no_instruction = 0x10000;

// Common tail of every exit: the remaining budget (a negative one counts as
// 0) and the instructions charged go back to the object, and EIP is written
// from `cursor`: the flat window's offset, or the paged model's origin.
void write_eip(cpu_state_t* cpu, const uint8_t* position) {
    if (cpu->flat)
        cpu->eip = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(position) -
                                         reinterpret_cast<uintptr_t>(cpu->flat_window));
    else
        cpu->eip = eip_at(cpu, position);
}

uint32_t finish_run(cpu_state_t* cpu, uint64_t word, const uint8_t* cursor, uint32_t result) {
    int32_t remaining = budget_of(word);
    if (remaining < 0) remaining = 0;
    cpu->instruction_count += cpu->budget - static_cast<uint32_t>(remaining);
    cpu->budget = static_cast<uint32_t>(remaining);
    write_eip(cpu, cursor);
    return result;
}

} // namespace

// Reads the opcode word at a cursor whose page offset is FFFh or 0 (the word
// leaves the host page, or the cursor has run past its end); start == cursor.
I386_HANDLER(dispatch_crossing) {
    const uint32_t eip = eip_at(cpu, cursor);
    const uint32_t linear = (eip & cpu->code_mask) + cpu->segs[seg_cs].base;
    if (page_offset(cursor) == 0) {
        const uint8_t* host = code_address(cpu, linear);
        if (!host) [[unlikely]]
            I386_TAIL(exit_with_exception);
        start = cursor = host;
        enter_code_page(cpu, eip, host, host);
        if (page_offset(host) != 0xFFF) {
            op = load_le<2>(cursor);
            cursor += 2;
            I386_JUMP(as_handler(table[op])(I386_ARGS));
        }
    }
    // The first byte is the last of this page, the second the first of the
    // next. A one-byte instruction runs even when the next page cannot be
    // fetched from: it is dispatched with a second byte of 0 and the page
    // fault, if any, belongs to the next instruction.
    const uint32_t first = *cursor;
    const uint32_t next_linear = ((eip + 1) & cpu->code_mask) + cpu->segs[seg_cs].base;
    const uint64_t entry = cpu->tlb[next_linear >> 12];
    if ((entry & page_entry_handler) && cpu->one_byte_opcodes[first]) {
        op = first;
        cursor = host_offset(cursor, 2);
        I386_JUMP(as_handler(table[op])(I386_ARGS));
    }
    const uint8_t* next = code_address(cpu, next_linear);
    if (!next) [[unlikely]]
        I386_TAIL(exit_with_exception);
    op = first | (uint32_t(*next) << 8);
    start = host_offset(next, -1);
    enter_code_page(cpu, eip, start, next);
    cursor = next + 1;
    I386_JUMP(as_handler(table[op])(I386_ARGS));
}

I386_HANDLER(dispatch_next) {
    I386_TAIL(paged_next);
}

// EIP is exact here and the origin is set from it.
I386_HANDLER(dispatch_at_eip) {
    if (charge_unit_spent(word)) [[unlikely]] {
        anchor_eip(cpu, cpu->eip, cursor);
        I386_TAIL(exit_budget);
    }
    const uint32_t linear = (cpu->eip & cpu->code_mask) + cpu->segs[seg_cs].base;
    // A filled TLB entry of a host page gives the address at once; the rest
    // (unfilled, device or absent pages) takes the full lookup.
    const uint64_t entry = cpu->tlb[linear >> 12];
    const uint8_t* host;
    if (!(entry & page_entry_handler)) [[likely]] {
        host = tlb_host_address(entry, linear);
    } else {
        host = code_address(cpu, linear);
        if (!host) [[unlikely]] {
            cursor = start;
            anchor_eip(cpu, cpu->eip, start);
            I386_TAIL(exit_with_exception);
        }
    }
    enter_code_page(cpu, cpu->eip, host, host);
    start = cursor = host;
    if (page_offset(host) != 0xFFF) [[likely]] {
        op = load_le<2>(cursor);
        cursor += 2;
        I386_JUMP(as_handler(table[op])(I386_ARGS));
    }
    I386_TAIL(dispatch_crossing);
}

I386_HANDLER(check_stop_and_dispatch) {
    if (!cpu->keep_running) {
        anchor_eip(cpu, cpu->eip, cursor);
        I386_TAIL(exit_budget);
    }
    I386_TAIL(dispatch_at_eip);
}

I386_HANDLER(exit_budget) {
    // No hardware interrupt directly after POP SS, MOV Sreg, IRET or STI: the
    // shadow follows the instruction executed last (its opcode, after any
    // prefixes). A run that executed nothing keeps the shadow it had.
    if (op < no_instruction) cpu->interrupt_shadow = cpu->shadow_opcodes[op & 0xFF];
    return finish_run(cpu, word, cursor, result_budget);
}

I386_HANDLER(exit_budget_rewind) {
    cursor -= 1;
    I386_TAIL(exit_budget);
}

I386_HANDLER(exit_with_exception) {
    // A failure of the host inside a service leaves its message in
    // pending_error: the run ends with a result of its own, and the wrapper
    // stops the machine with the message instead of delivering anything to the
    // guest.
    const uint32_t result = cpu->pending_error.empty() ? result_exception : result_host_failure;
    return finish_run(cpu, word, start, result);
}

I386_HANDLER(raise_invalid_opcode) {
    set_pending(cpu, 6, 0);
    I386_TAIL(exit_with_exception);
}

I386_HANDLER(raise_general_protection) {
    set_pending(cpu, 13, 0);
    I386_TAIL(exit_with_exception);
}

I386_HANDLER(raise_divide_error) {
    cpu->pending_vector = 0;
    I386_TAIL(exit_with_exception);
}

I386_HANDLER(raise_bound) {
    cpu->pending_vector = 5;
    I386_TAIL(exit_with_exception);
}

I386_HANDLER(raise_fpu_error) {
    cpu->pending_vector = 16;
    I386_TAIL(exit_with_exception);
}

I386_HANDLER(unimplemented_opcode) {
    sync_counters(cpu, word);
    write_eip(cpu, start); // the report shows the registers
    const uint32_t reported = op & 0xFFFF;
    cpu->guarded_void([&] { cpu->interface->error("Unsupported opcode %Xh", reported); });
    if (!cpu->pending_error.empty()) I386_TAIL(exit_with_exception);
    // The instruction is not executed: the run ends in front of it.
    cpu->keep_running = 0;
    cursor = start;
    op = no_instruction;
    I386_TAIL(exit_budget);
}

I386_HANDLER(unsupported_opcode_exit) {
    sync_counters(cpu, word);
    write_eip(cpu, start);
    cpu->unsupported_opcode(static_cast<uint16_t>(op));
    if (cpu->pending_vector) [[unlikely]]
        I386_TAIL(exit_with_exception);
    cpu->keep_running = 0;
    cursor = start;
    op = no_instruction;
    I386_TAIL(exit_budget);
}

namespace {

// The first handler of a run. A plain function with no locals starts the
// chain, so nothing of its own frame has to survive the preserve_none calls.
__attribute__((noinline)) uint32_t start_run(i386_t* cpu, int32_t budget) {
    return check_stop_and_dispatch(static_cast<uint32_t>(budget), cpu->dispatch_table, nullptr, nullptr, cpu,
                                   no_instruction, 0);
}

} // namespace

} // namespace i386::interp

namespace i386 {

uint32_t i386_execute(i386_t* cpu, int32_t budget) {
    // The guest's x87 rounding control becomes the host's SSE rounding for the
    // run, so the handlers compute in the guest's mode.
    const uint32_t host_mxcsr = _mm_getcsr();
    _mm_setcsr((host_mxcsr & ~0x6000u) | ((cpu->fpu_control & 0x0C00u) << 3));
    const run_host_rounding_t host_rounding(host_mxcsr);
    if (budget < 0) budget = 0;
    // An interrupt waits: one instruction, then the machine delivers it.
    if (cpu->interrupt_request && (cpu->eflags & eflags_if) && budget > 1) budget = 1;
    cpu->keep_running = 1;
    cpu->budget = static_cast<uint32_t>(budget);
    uint32_t result;
    if (cpu->flat) {
        result = interp::start_run_flat(cpu, budget);
    } else {
        result = interp::start_run(cpu, budget);
    }
    _mm_setcsr(host_mxcsr);
    return result;
}

namespace {

void run_wrapper(i386_t* cpu, int32_t budget) {
    // Every pass after an exception spends the one budget of the run: a guest
    // whose handler returns to the faulting instruction must still give the
    // machine back its timers and limits. A pass that counted no instruction
    // (a delivery that faults again at once) costs one.
    int64_t left = budget;
    uint64_t counted = cpu->instruction_count;
    uint32_t result = i386_execute(cpu, budget);
    while (result != interp::result_budget) {
        if (result == interp::result_exception) {
            const uint32_t vector = cpu->pending_vector, error_code = cpu->pending_error_code;
            cpu->pending_vector = 0;
            cpu->pending_error_code = 0;
            if (vector == 14) {
                if (cpu->fault_lines.note(fault_line_t::exit_page_fault, stderr))
                    std::fprintf(stderr, "Exit code exception (PF) @ %08X [%02X] CR2=%08X\n", cpu->eip,
                                 error_code, cpu->cr[2]);
            } else if (vector == 6) {
                if (cpu->fault_lines.note(fault_line_t::exit_invalid_opcode, stderr))
                    std::fprintf(stderr, "Exit code exception (UD) @ %08X\n", cpu->eip);
            } else if (vector == 0) {
                if (cpu->fault_lines.note(fault_line_t::exit_divide, stderr))
                    std::fprintf(stderr, "Exit code exception (DE) @ %08X\n", cpu->eip);
            }
            deliver_exception(cpu, static_cast<uint8_t>(vector), error_code);
        } else if (result == interp::result_host_failure) {
            break;
        } else {
            cpu->interface->error("Unknown return %Xh from i386_execute\n", result);
        }
        const uint64_t now = cpu->instruction_count;
        left -= std::max<int64_t>(1, int64_t(now - counted));
        counted = now;
        if (left <= 0) break;
        result = i386_execute(cpu, static_cast<int32_t>(left));
    }
    if (!cpu->pending_error.empty()) {
        // What failed was the host, not the guest: nothing is delivered.
        cpu->pending_vector = 0;
        cpu->pending_error_code = 0;
        throw qel::string_exception_t(cpu->pending_error);
    }
}

} // namespace

void execute_paged(i386_t* cpu, int32_t budget) {
    run_wrapper(cpu, budget);
}

void execute_flat(i386_t* cpu, int32_t budget) {
    run_wrapper(cpu, budget);
}

void deliver_exception(i386_t* cpu, uint8_t vector, uint32_t error_code) {
    // A fault of the delivery itself is thrown on to the machine: the core
    // never makes a double fault of it.
    if (cpu->flat)
        cpu->deliver_interrupt_flat(0, vector, error_code);
    else
        cpu->deliver_interrupt_paged(0, vector, error_code);
}

} // namespace i386
