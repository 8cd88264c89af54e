// Host-to-guest calls, yields, thread contexts, segment loads and the small
// module and string lookups.
#include "windows/core/guest_calls.h"

#include "i386/i386.h"
#include "qel/exception.h"
#include "qel/vpath.h"
#include "windows/core/cothread.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace windows {

namespace {

// The calls park the running cothread; on the main fiber there is nothing
// to park, and the guest code would never run.
fiber_set_t& cothread_fibers(windows_process_t& process) {
    fiber_set_t* fibers = process.machine ? process.machine->fibers.get() : nullptr;
    if (!fibers || fibers->on_main()) throw qel::string_exception_t("Guest code can only be called from an API handler");
    return *fibers;
}

// Hands the CPU to the guest until this thread executes the return-from-guest stub.
void park(fiber_set_t& fibers) {
    fibers.switch_to(fibers.main.get());
}

// The resume point of the running guest thread: CS:IP as a far pointer in a
// 16-bit process, else EIP.
uint32_t resume_point(windows_process_t& process) {
    const i386::i386_t& cpu = *process.cpu;
    if (process.is_16bit) return uint32_t(cpu.segs[i386::seg_cs].selector) << 16 | (cpu.eip & 0xFFFF);
    return cpu.eip;
}

void continue_at(windows_process_t& process, uint32_t point) {
    i386::i386_t& cpu = *process.cpu;
    if (process.is_16bit) {
        load_segment(process, cpu, i386::seg_cs, uint16_t(point >> 16));
        cpu.eip = point & 0xFFFF;
    } else {
        cpu.eip = point;
    }
}

// The record of a segment register that holds no segment: every access faults.
i386::segment_record_t null_record(uint32_t index) {
    return {0, index == i386::seg_ldtr ? 0x8200u : 0x9D00u, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0};
}

uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t call_guest32(windows_process_t& process, uint32_t function, const uint32_t* args, uint32_t count) {
    if (process.closing) return 0;
    fiber_set_t& fibers = cothread_fibers(process);
    trace_api_call(process, process.log, function, count);
    i386::i386_t& cpu = *process.cpu;

    const uint32_t esp = cpu.regs[4];
    const uint32_t frame = esp - 4 * count - 4;
    cpu.regs[4] = frame;
    cpu.write_linear32(frame, process.return_from_guest_stub);
    for (uint32_t i = 0; i < count; ++i)
        cpu.write_linear32(frame + 4 + 4 * i, args[i]);

    const uint32_t eip = cpu.eip;
    const uint8_t quiet = process.quiet_call;
    cpu.eip = function;
    park(fibers);

    cpu.eip = eip;
    process.quiet_call = quiet;
    // A callee that leaves its arguments (cdecl) would otherwise cost the
    // guest stack 4 x count + 4 bytes per call; a stdcall callee is back here anyway.
    cpu.regs[4] = esp;
    trace_api_call(process, process.log, function, cpu.regs[0]);
    return cpu.regs[0];
}

uint32_t call_guest16(windows_process_t& process, uint32_t procedure, const uint16_t* words, uint32_t count) {
    if (process.closing) return 0;
    fiber_set_t& fibers = cothread_fibers(process);
    trace_api_call(process, process.log, procedure, count);
    i386::i386_t& cpu = *process.cpu;

    const uint32_t sp = (cpu.regs[4] - 2 * count - 4) & 0xFFFF;
    cpu.regs[4] = (cpu.regs[4] & 0xFFFF0000) | sp;
    const uint32_t frame = cpu.segs[i386::seg_ss].base + sp;
    // The return address as RETF reads it (offset, then selector), then the
    // words in reverse: the first one pushed lies highest.
    cpu.write_linear32(frame, process.return_from_guest_stub);
    for (uint32_t i = 0; i < count; ++i)
        cpu.write_linear16(frame + 4 + 2 * (count - 1 - i), words[i]);

    const uint32_t resume = uint32_t(cpu.segs[i386::seg_cs].selector) << 16 | (cpu.eip & 0xFFFF);
    const uint8_t quiet = process.quiet_call;
    load_segment(process, cpu, i386::seg_cs, uint16_t(procedure >> 16));
    cpu.eip = procedure & 0xFFFF;
    park(fibers);

    load_segment(process, cpu, i386::seg_cs, uint16_t(resume >> 16));
    cpu.eip = resume & 0xFFFF;
    process.quiet_call = quiet;
    const uint32_t result = (cpu.regs[2] & 0xFFFF) << 16 | (cpu.regs[0] & 0xFFFF);
    trace_api_call(process, process.log, procedure, result);
    return result;
}

void yield_cothread(windows_process_t& process, const char* name, uint32_t request, int32_t increment) {
    if (process.closing) return;
    fiber_set_t& fibers = cothread_fibers(process);
    trace_api_call(process, process.log, request, uint32_t(increment));
    (void)name;

    const uint32_t resume = resume_point(process);
    const uint8_t quiet = process.quiet_call;
    continue_at(process, process.return_from_guest_stub);
    windows_t& machine = *process.machine;
    if (increment != 0 && process.current_thread) {
        process.current_thread->priority_increment = increment;
        machine.update_priority(process.current_thread, false);
    }
    // On a cothread the scheduler only keeps the request; the router carries
    // it out after the dispatcher has returned. A request of 0 asks for no
    // switch: the run slice only ends, so the machine's timers run, and the
    // same thread executes the stub when the CPU runs again.
    machine.set_current_thread(request);
    park(fibers);

    continue_at(process, resume);
    process.quiet_call = quiet;
}

void init_thread_context(windows_process_t& process, i386::register_file_t& state) {
    state.gdtr_base = process.descriptor_address + descriptor_gdt;
    state.gdtr_limit = descriptor_gdt_entries * 8 - 1;
    state.idtr_base = process.descriptor_address + descriptor_idt;
    state.idtr_limit = 256 * 8 - 1;
    load_segment(process, state, i386::seg_ldtr, selector_ldt);
    load_segment(process, state, i386::seg_tr, selector_tss);
    load_segment(process, state, i386::seg_cs, selector_code3);
    load_segment(process, state, i386::seg_ds, selector_data3);
    load_segment(process, state, i386::seg_es, selector_data3);
    load_segment(process, state, i386::seg_fs, selector_teb);
    load_segment(process, state, i386::seg_gs, 0);
    load_segment(process, state, i386::seg_ss, selector_data3);
    state.cr[0] = i386::cr0_pe;
    state.eflags |= i386::eflags_iopl | i386::eflags_if;
}

void load_segment(windows_process_t& process, i386::register_file_t& state, uint32_t index, uint16_t selector) {
    if (index >= 8) return;
    i386::segment_record_t& record = state.segs[index];
    const bool local = selector & 4;
    const uint32_t entry = selector >> 3;
    const uint32_t entries = local ? descriptor_ldt_entries : descriptor_gdt_entries;
    if (selector == 0 || !process.descriptor_host || entry >= entries) {
        record = null_record(index);
        return;
    }
    const uint8_t* descriptor = process.descriptor_host + (local ? descriptor_ldt : descriptor_gdt) + entry * 8;
    i386::descriptor_record_set(record, selector, load32(descriptor), load32(descriptor + 4));
}

uint32_t lookup_export(windows_process_t& process, std::string_view module_name, std::string_view export_name) {
    const vpath_t path{std::string(module_name)};
    const module_t* module = find_module(process, path);
    return module ? module->find_export(export_name) : 0;
}

std::string read_guest_cstring(windows_process_t& process, uint32_t address) {
    std::string text;
    if (address == 0) return text;
    i386::i386_t& cpu = *process.cpu;
    for (uint32_t i = 0; i < max_guest_cstring; ++i) {
        const uint8_t byte = cpu.read_linear8(address + i);
        if (byte == 0) break;
        text.push_back(char(byte));
    }
    trace_api_call2(process, process.log, address);
    return text;
}

} // namespace windows
