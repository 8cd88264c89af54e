// The interrupt stubs of a Windows process. Every gate of the process's IDT
// leads to five bytes, 0F 0B vector FF CF: the custom opcode FF00h + vector,
// then IRET. The CPU has delivered the fault or software interrupt through
// the gate like a real processor, so the interrupt frame {EIP, CS, EFLAGS,
// ESP, SS} of the ring-3 code lies on the ring-0 stack (below it the error
// code for #GP and #PF). Faults become structured exceptions of the current
// process; the stub's IRET then enters the handler that raising prepared.
#include <cstdint>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exceptions.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/task16.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

// Instructions traced after a privileged instruction, so that the log shows
// what the program does after the fault.
constexpr int64_t privileged_trace_length = 1000;

// Puts EIP back on the stub's custom opcode and ends the run: the thread
// stays in the stub until something else moves it on.
void stay_in_stub(i386::i386_t& cpu) {
    cpu.eip -= 4;
    cpu.budget = 0;
    cpu.keep_running = 0;
}

// Sends the thread of a process whose end is under way, once it leaves the
// stub, to its terminate call at privilege level 3: ExitProcess, or for a
// 16-bit task DOS3CALL with AH = 4Ch. There it gives the CPU away (the switch
// never happens inside a ring-0 stub, and going back to the fault would only
// fault again). The interrupt frame lies at ESP.
void park_ending_thread(windows_process_t& process, i386::i386_t& c) {
    const uint32_t frame = c.regs[4];
    if (process.is_16bit) {
        const uint32_t stub = export_stub_address(process, "DOS3CALL");
        if (!stub) return;
        c.regs[0] = (c.regs[0] & 0xFFFF00FF) | 0x4C00;
        c.write_linear32(frame, stub & 0xFFFF);
        c.write_linear32(frame + 4, stub >> 16);
    } else if (const uint32_t exit_stub = export_stub_address(process, "ExitProcess")) {
        c.write_linear32(frame, exit_stub);
    }
}

// INT 21h of a 16-bit task: Windows 3.x serves it as DOS3CALL, and AH = 4Ch
// (how C runtimes end) ends the task with the code in AL. The gate is closed
// to ring 3, so the call arrives as a general-protection fault on the
// instruction; it returns behind it with DOS3CALL's registers and carry.
void serve_int21(windows_process_t& process, i386::i386_t& c, uint32_t at) {
    const uint32_t frame = c.regs[4];
    c.write_linear32(frame, at + 2);
    if (((c.regs[0] >> 8) & 0xFF) == 0x4C) {
        end_process(process, c.regs[0] & 0xFF);
        park_ending_thread(process, c);
        return;
    }
    dos3call(process);
    if (process.ending) {
        park_ending_thread(process, c);
        return;
    }
    const uint32_t carry = c.assemble_eflags() & 1;
    c.write_linear32(frame + 8, (c.read_linear32(frame + 8) & ~1u) | carry);
}

// Whether the instruction at linear address `a` is one that only privilege
// level 0 (or an I/O privilege level the program does not have) may run:
// HLT, CLI, STI, port I/O, and the system instructions of the 0Fh page.
bool is_privileged_instruction(i386::i386_t& c, uint32_t a) {
    uint8_t op = c.read_linear8(a);
    // Prefixes: segment overrides, operand and address size, LOCK, REP.
    for (int i = 0; i < 14; ++i) {
        if (op != 0x26 && op != 0x2E && op != 0x36 && op != 0x3E && op != 0x64 && op != 0x65 && op != 0x66 &&
            op != 0x67 && op != 0xF0 && op != 0xF2 && op != 0xF3)
            break;
        op = c.read_linear8(++a);
    }
    // HLT, CLI and STI; IN and OUT with a port number or through DX; INS, OUTS.
    if (op == 0xF4 || op == 0xFA || op == 0xFB || (op & 0xF4) == 0xE4 || (op & 0xFC) == 0x6C) return true;
    if (op != 0x0F) return false;
    const uint8_t second = c.read_linear8(a + 1);
    const uint8_t reg = (c.read_linear8(a + 2) >> 3) & 7;
    // LLDT and LTR; LGDT, LIDT, LMSW and INVLPG.
    if (second == 0x00) return reg == 2 || reg == 3;
    if (second == 0x01) return reg == 2 || reg == 3 || reg == 6 || reg == 7;
    // CLTS, INVD, WBINVD, MOV to and from CR and DR, WRMSR, RDMSR.
    return second == 0x06 || second == 0x08 || second == 0x09 || (second & 0xFC) == 0x20 || second == 0x30 ||
           second == 0x32;
}

} // namespace

void windows_t::handle_interrupt(uint8_t vector) {
    process_t* object = current();
    windows_process_t* process = object ? object->environment.get() : nullptr;
    i386::i386_t* cpu = current_cpu();
    if (!process || !cpu) fatal_report(this, "Unhandled interrupt %d", vector);
    i386::i386_t& c = *cpu;

    // A process on its way out raises nothing more. Its thread leaves the
    // stub for its ExitProcess stub at privilege level 3, which asks for the
    // switch away from there (the switch never happens inside a ring-0 stub,
    // and going back to the fault would only fault again).
    if (process->ending) {
        if (vector == 13 || vector == 14) c.regs[4] += 4; // the error code
        park_ending_thread(*process, c);
        return;
    }

    switch (vector) {
    case 0: raise_guest_exception(*process, status_integer_divide_by_zero, 0, nullptr); return;
    case 2: stay_in_stub(c); return;
    case 3: raise_guest_exception(*process, status_breakpoint, 0, nullptr); return;
    case 6: {
        const uint32_t a = c.read_linear32(c.regs[4]);
        fatal_report(this, "Illegal instruction @ %08X: %02X %02X %02X %02X\n", a, c.read_linear8(a),
                     c.read_linear8(a + 1), c.read_linear8(a + 2), c.read_linear8(a + 3));
    }
    case 13: {
        const uint32_t error_code = c.read_linear32(c.regs[4]);
        c.regs[4] += 4;
        const uint32_t eip = c.read_linear32(c.regs[4]);
        // A 16-bit task's code runs in segments of its own.
        const uint32_t a = process->is_16bit
                               ? seg_off_to_linear(*process, uint16_t(c.read_linear32(c.regs[4] + 4)), eip)
                               : eip;
        if (process->is_16bit && c.read_linear8(a) == 0xCD && c.read_linear8(a + 1) == 0x21) {
            serve_int21(*process, c, eip);
            return;
        }
        // INT 1Ah with AH = B1h is a probe for the PCI BIOS; there is none.
        if (c.read_linear8(a) == 0xCD && c.read_linear8(a + 1) == 0x1A && ((c.regs[0] >> 8) & 0xFF) == 0xB1) {
            c.write_linear32(c.regs[4], eip + 2);
            c.write_linear32(c.regs[4] + 8, c.read_linear32(c.regs[4] + 8) | 1);
            return;
        }
        // Windows tells a privileged instruction from every other protection
        // fault (a bad selector, a segment's limit), which it reports as an
        // access violation at address FFFFFFFFh.
        if (error_code != 0 || !is_privileged_instruction(c, a)) {
            const uint32_t parameters[2] = {0, 0xFFFFFFFF};
            raise_guest_exception(*process, status_access_violation, 2, parameters);
            return;
        }
        raise_guest_exception(*process, status_privileged_instruction, 0, nullptr);
        c.trace_remaining = privileged_trace_length;
        c.set_hook(c.hook_type | 8);
        return;
    }
    case 14: {
        const uint32_t e = c.read_linear32(c.regs[4]);
        c.regs[4] += 4;
        const uint32_t kind = (e & 2) ? 1 : (e & 0x10) ? 8 : 0;
        const uint32_t parameters[2] = {kind, c.cr[2]};
        raise_guest_exception(*process, status_access_violation, 2, parameters);
        return;
    }
    case 0x68:
        // Callable from ring 3 only to end the run slice, which every custom
        // opcode does anyway.
        return;
    default: fatal_report(this, "Unhandled interrupt %d", vector);
    }
}

} // namespace windows
