// The API dispatcher, the body of a call on its cothread, the trace hook and
// the Windows machine's router.
#include "windows/core/dispatcher.h"

#include <algorithm>
#include <cstdarg>
#include <exception>

#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/vpath.h"
#include "windows/core/cothread.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/native_hooks.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace windows {

namespace {

// A call that holds the emulation thread longer than this is reported on
// the "win32-longcall" channel.
constexpr uint64_t long_call_milliseconds = 10;

const api_export_t* row_of_service(const windows_process_t& process, uint16_t number) {
    const uint32_t index = number & 0xFFF;
    const std::span<const api_export_t> rows = number >= service_com_first ? process.com_rows : process.api_rows;
    return index < rows.size() ? &rows[index] : nullptr;
}

// The return address of the CALL that reached a stub, as a linear address: in
// a 16-bit process a far pointer on SS:SP whose selector is resolved through
// the descriptor tables.
uint32_t caller_address(windows_process_t& process) {
    i386::i386_t& cpu = *process.cpu;
    if (!process.is_16bit) return cpu.read_linear32(cpu.regs[4]);
    const uint32_t value = cpu.read_linear32(cpu.segs[i386::seg_ss].base + (cpu.regs[4] & 0xFFFF));
    if (value >> 16 == 0) return value;
    return selector_base(process.descriptor_host, uint16_t(value >> 16)) + (value & 0xFFFF);
}

// The file name of the module that holds `address`; "(unknown)" outside every module.
qel::string_t module_name_at(windows_process_t& process, uint32_t address) {
    const module_t* module = find_module_at(process, address);
    return module ? qel::string_t(vpath_t(module->name).filename()) : "(unknown)";
}

// A call that would pass the bound of waiting calls: the program nests its
// calls without end (a window procedure that sends a message to itself from
// every message). Stopped here, on the main fiber, before the call takes a
// host stack; the line names the call, its caller and how deep the calling
// thread's calls are.
[[noreturn]] void report_nesting(windows_process_t& process, const api_export_t& row) {
    const uint32_t caller = caller_address(process);
    const thread_t* thread = process.current_thread.get();
    fatal_report(process.machine,
                 "Calls nested too deep: %s (called from %s:%Xh) with %u calls of thread %Xh waiting", row.name,
                 module_name_at(process, caller).c_str(), caller, thread ? unsigned(thread->cothreads.size()) : 0u,
                 thread ? thread->thread_id : 0u);
}

bool tracing(const windows_process_t& process, const log_type_t* channel) {
    if (!channel || channel->level < 2) return false;
    if (!process.quiet_call || channel->level >= 3) return true;
    // A quiet call is traced below level 3 only while the CPU traces instructions.
    const i386::i386_t* cpu = process.cpu;
    return cpu && (cpu->hook_type & 8) && cpu->trace_remaining != 0;
}

// "[process handle:thread id] name a b": the running call is the innermost
// one of the current guest thread.
void write_trace(windows_process_t& process, log_type_t* channel, const char* values) {
    const thread_t* thread = process.current_thread.get();
    const cothread_t* call = thread && !thread->cothreads.empty() ? thread->cothreads.back() : nullptr;
    const char* name = call && call->row && call->row->name ? call->row->name : "-";
    qel::string_t line;
    line.appendf("[%X:%X] %s %s\n", process.machine ? process.machine->current_process : 0,
                 thread ? thread->thread_id : 0, name, values);
    if (channel->output) channel->output(line.c_str());
}

uint64_t host_milliseconds(const windows_t* machine) {
    const system_t* system = machine ? machine->system : nullptr;
    if (!system || !system->host || system->tick_frequency == 0) return 0;
    return system->host->now() * 1000 / system->tick_frequency;
}

} // namespace

void report_unimplemented(windows_process_t& process, const char* name) {
    if (!process.is_16bit) {
        const uint32_t caller = caller_address(process);
        fatal_report(process.machine, "Unimplemented call: %s (called from %s:%Xh)", name,
                     module_name_at(process, caller).c_str(), caller);
    }
    // A 16-bit caller is named by its far return address, the selector and
    // offset a reader finds in the module's listing; its module is the one
    // whose image holds the linear address they make.
    i386::i386_t& cpu = *process.cpu;
    const uint32_t value = cpu.read_linear32(cpu.segs[i386::seg_ss].base + (cpu.regs[4] & 0xFFFF));
    fatal_report(process.machine, "Unimplemented call: %s (called from %s:%04X:%04Xh)", name,
                 module_name_at(process, caller_address(process)).c_str(), value >> 16, value & 0xFFFF);
}

void fatal_report(windows_t* machine, const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    if (machine && machine->system) machine->system->fatal_error("%s", text.c_str());
    throw qel::string_exception_t(text);
}

uint32_t stack_argument(const windows_process_t& process, unsigned k) {
    return process.cpu->read_linear32(process.cpu->regs[4] + 4 * k);
}

void trace_api_call(windows_process_t& process, log_type_t* channel, uint32_t a, uint32_t b) {
    if (!tracing(process, channel)) return;
    qel::string_t values;
    values.appendf("%08X %08X", a, b);
    write_trace(process, channel, values.c_str());
}

void trace_api_call2(windows_process_t& process, log_type_t* channel, uint32_t a) {
    if (!tracing(process, channel)) return;
    qel::string_t values;
    values.appendf("%08X", a);
    write_trace(process, channel, values.c_str());
}

void dispatch_api_call(windows_process_t& process, uint16_t number) {
    windows_t* machine = process.machine;
    if (!machine || !machine->cothreads) throw qel::string_exception_t("API call outside a Windows machine");
    cothread_pool_t& pool = *machine->cothreads;

    // Native replacement hooks run at once, without a cothread; a number no
    // entry names (or one met outside the flat model, where nothing is
    // patched) is as unknown as any other.
    if (number >= service_native_hook_first) {
        if (!process.cpu || !run_native_hook(*process.cpu, &process, number))
            fatal_report(machine, "Unexpected custom op 0x%04x\n", number);
        return;
    }

    cothread_t* cothread = nullptr;
    const api_export_t* row = nullptr;
    if (number == service_return_from_guest) {
        // The guest thread came back from the code a handler called (or
        // yielded to): the innermost parked call of this thread goes on.
        thread_t* thread = process.current_thread.get();
        cothread = thread && !thread->cothreads.empty() ? thread->cothreads.back() : nullptr;
        // Only a parked call can go on; a pointer left behind by a call that
        // was cancelled names no busy cothread.
        const auto& busy = pool.busy_cothreads();
        if (!cothread || std::none_of(busy.begin(), busy.end(), [&](const auto& c) { return c.get() == cothread; }))
            fatal_report(machine, "Return from guest code without a pending call");
        row = cothread->row;
    } else {
        // The row is checked before a cothread is taken, so a call the
        // machine stops on leaves the pool as it was.
        row = row_of_service(process, number);
        if (!row) fatal_report(machine, "Unexpected custom op 0x%04x\n", number);
        if (!row->handler) report_unimplemented(process, row->name);
        if (pool.full()) report_nesting(process, *row);
        cothread = pool.take();
    }

    const bool timed = machine->longcall_log && machine->longcall_log->level >= 2;
    const uint64_t start = timed ? host_milliseconds(machine) : 0;
    pool.run(cothread, &process, row);
    if (timed) {
        const uint64_t spent = host_milliseconds(machine) - start;
        if (spent >= long_call_milliseconds && machine->longcall_log->output) {
            qel::string_t line;
            line.appendf("Long call: %s took %u ms\n", row && row->name ? row->name : "-", unsigned(spent));
            machine->longcall_log->output(line.c_str());
        }
    }

    // A handler's failure stops the machine here, on the main fiber, now that
    // its cothread is back in the pool.
    if (!process.failure_text.empty()) {
        const qel::string_t text = std::move(process.failure_text);
        process.failure_text.clear();
        throw qel::string_exception_t(text);
    }
}

void run_api_handler(windows_process_t& process, cothread_t& cothread, const api_export_t& row) {
    if (thread_t* thread = process.current_thread.get()) thread->cothreads.push_back(&cothread);
    i386::i386_t& cpu = *process.cpu;
    // Handlers run with interrupts enabled in the guest, whatever the stub's caller had.
    cpu.eflags |= i386::eflags_if;
    process.quiet_call = row.flags & export_flags::quiet;
    try {
        if (!row.handler) report_unimplemented(process, row.name);
        const uint32_t result = (process.*row.handler)(row);
        cpu.regs[0] = result;
        trace_api_call2(process, process.log, result);
    } catch (const std::exception& e) {
        // The unwinding of a destroyed cothread passes on untouched: its
        // process may be gone already.
        if (cothread.cancelling()) throw;
        process.failure_text = e.what();
        if (process.failure_text.empty()) process.failure_text = "An unhandled exception has occurred.";
    } catch (...) {
        if (cothread.cancelling()) throw;
        process.failure_text = "An unhandled exception has occurred.";
    }
    if (thread_t* thread = process.current_thread.get()) {
        std::vector<cothread_t*>& stack = thread->cothreads;
        const auto entry = std::find(stack.rbegin(), stack.rend(), &cothread);
        if (entry != stack.rend()) stack.erase(std::next(entry).base());
    }
}

// --- The router -----------------------------------------------------------------------------

void windows_t::service(uint16_t number) {
    if (destroying) return;
    // A switch asked for during the service is made once it has returned.
    begin_service();
    if (number >= service_interrupt_first) {
        // The interrupt stubs of the descriptor block: the vector is the low byte.
        handle_interrupt(uint8_t(number & 0xFF));
        finish_service();
        return;
    }
    process_t* process = current();
    windows_process_t* environment = process ? process->environment.get() : nullptr;
    if (!environment) fatal_report(this, "Unexpected custom op 0x%04x\n", number);
    dispatch_api_call(*environment, number);
    finish_service();
}

} // namespace windows
