// Guest structured exceptions: the exception block, the return from a
// handler or filter, and the unhandled-exception report.
#include "windows/core/exceptions.h"

#include <array>
#include <cstring>
#include <string_view>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/kernel_state.h"
#include "windows/user/user_dialog_api.h"

namespace windows {

namespace {

using block_t = std::array<uint8_t, exception_block::size>;

void put32(block_t& block, uint32_t offset, uint32_t value) {
    std::memcpy(block.data() + offset, &value, 4);
}

uint32_t get32(const block_t& block, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, block.data() + offset, 4);
    return value;
}

// Whether the block at `g` lies in memory the process owns and the CPU has
// committed: a thread that ran out of stack must not fault again writing it.
bool block_fits(windows_process_t& process, uint32_t g) {
    if (g > 0xFFFFFFFFu - exception_block::size) return false;
    const va_allocator_t::range_t region = process.address_space.find_region(g, exception_block::size);
    if (region.end == 0) return false;
    i386::i386_t& cpu = *process.cpu;
    uint32_t missing = 0;
    return !cpu.flat || !cpu.flat_find_uncommitted(g, exception_block::size, missing);
}

uint32_t thread_key(const windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    return thread ? thread->thread_id : 0;
}

} // namespace

uint32_t export_stub_address(const windows_process_t& process, const char* name) {
    if (!process.api_stub_block) return 0;
    for (size_t i = 0; i < process.api_rows.size(); ++i) {
        const api_export_t& row = process.api_rows[i];
        if (!row.is_header() && row.name && std::strcmp(row.name, name) == 0)
            return process.api_stub_block + uint32_t(8 * i);
    }
    return 0;
}

const char* exception_name(uint32_t code) {
    switch (code) {
    case status_access_violation: return "access violation";
    case status_integer_divide_by_zero: return "integer divide by zero";
    case status_privileged_instruction: return "privileged instruction";
    case status_breakpoint: return "breakpoint";
    default: return "exception";
    }
}

void report_unhandled_exception(windows_process_t& process, uint32_t code, uint32_t address, uint16_t selector) {
    if (windows_t* machine = process.machine) {
        const process_t* own = process.own_process();
        if (own && own->handle == machine->first_program && machine->first_program_fault.empty()) {
            qel::string_t where;
            if (selector)
                where.appendf("%04X:%04X", selector, address & 0xFFFF);
            else
                where.appendf("%08X", address);
            machine->first_program_fault.appendf("unhandled exception %08Xh (%s) at %s", code,
                                                 exception_name(code), where.c_str());
        }
    }
    qel::string_t text;
    text.appendf("The application encountered an unhandled exception.\n\nType = 0x%08x.", code);
    qel::wstring_t body;
    for (const char ch : std::string_view(text.c_str()))
        body.push_back(char16_t(uint8_t(ch)));
    // The player learns the code; where it happened is for the API trace.
    if (process.log && process.log->level >= 2 && process.log->output) {
        qel::string_t where;
        where.appendf("Unhandled exception %08Xh at %08Xh\n", code, address);
        process.log->output(where.c_str());
    }
    show_message_box(process, u"Unhandled Exception", body, mb_ok);
}

void raise_guest_exception(windows_process_t& process, uint32_t code, uint32_t count,
                           const uint32_t* parameters) {
    i386::i386_t& cpu = *process.cpu;
    const uint32_t frame = cpu.regs[4];
    const uint32_t eip = cpu.read_linear32(frame);
    const uint32_t cs = cpu.read_linear32(frame + 4) & 0xFFFF;
    const uint32_t eflags = cpu.read_linear32(frame + 8);
    const uint32_t esp = cpu.read_linear32(frame + 12);
    const uint32_t ss = cpu.read_linear32(frame + 16) & 0xFFFF;
    const uint32_t g = esp - exception_block::size;

    // A 16-bit task has no handler chain, and a stack without room for the
    // block would fault again at every attempt: either way the exception
    // cannot reach guest code.
    if (process.is_16bit || !block_fits(process, g)) {
        report_unhandled_exception(process, code, eip, process.is_16bit ? uint16_t(cs) : 0);
        end_process(process, code);
        return;
    }

    const uint32_t head = cpu.read_linear32(cpu.segs[i386::seg_fs].base);
    const bool registered = head != exception_block::no_handler;
    const uint32_t target = registered ? cpu.read_linear32(head + 4) : process.kernel_state->exception_filter;
    if (!registered && target == 0) {
        // No filter at all (the guest set a null one): nothing could run.
        report_unhandled_exception(process, code, eip);
        end_process(process, code);
        return;
    }

    block_t block{};
    put32(block, 0, export_stub_address(process, "__InternalExceptionFilterReturn"));
    put32(block, exception_block::argument,
          g + (registered ? exception_block::record : exception_block::pointers));
    put32(block, exception_block::establisher, registered ? head : 0);
    put32(block, exception_block::context_argument, registered ? g + exception_block::context : 0);
    put32(block, exception_block::dispatcher, 0);
    put32(block, exception_block::saved_head, head);
    put32(block, exception_block::pointers, g + exception_block::record);
    put32(block, exception_block::pointers + 4, g + exception_block::context);

    const uint32_t n = count > exception_block::max_parameters ? exception_block::max_parameters : count;
    const uint32_t record = exception_block::record;
    put32(block, record + 0x00, code);
    put32(block, record + 0x0C, eip);
    put32(block, record + 0x10, n);
    for (uint32_t i = 0; i < n; ++i)
        put32(block, record + 0x14 + 4 * i, parameters[i]);

    const uint32_t context = exception_block::context;
    put32(block, context + context_field::flags, context_full);
    put32(block, context + context_field::gs, cpu.segs[i386::seg_gs].selector);
    put32(block, context + context_field::fs, cpu.segs[i386::seg_fs].selector);
    put32(block, context + context_field::es, cpu.segs[i386::seg_es].selector);
    put32(block, context + context_field::ds, cpu.segs[i386::seg_ds].selector);
    put32(block, context + context_field::edi, cpu.regs[7]);
    put32(block, context + context_field::esi, cpu.regs[6]);
    put32(block, context + context_field::ebx, cpu.regs[3]);
    put32(block, context + context_field::edx, cpu.regs[2]);
    put32(block, context + context_field::ecx, cpu.regs[1]);
    put32(block, context + context_field::eax, cpu.regs[0]);
    put32(block, context + context_field::ebp, cpu.regs[5]);
    put32(block, context + context_field::eip, eip);
    put32(block, context + context_field::cs, cs);
    put32(block, context + context_field::eflags, eflags);
    put32(block, context + context_field::esp, esp);
    put32(block, context + context_field::ss, ss);

    cpu.write_linear(g, block.data(), exception_block::size);
    process.kernel_state->exception_blocks[thread_key(process)] = g;

    // The stub's IRET enters the handler with ESP = G.
    cpu.write_linear32(frame, target);
    cpu.write_linear32(frame + 12, g);
}

namespace {

// Reports the unhandled exception whose exception pointers lie at
// `pointers` and ends the process with its code; the calling thread stays on
// the export stub that was running.
void end_with_unhandled_exception(windows_process_t& process, uint32_t pointers) {
    i386::i386_t* cpu = process.cpu;
    const uint32_t record = cpu->read_linear32(pointers);
    const uint32_t code = cpu->read_linear32(record);
    const uint32_t address = cpu->read_linear32(record + 0x0C);
    report_unhandled_exception(process, code, address);
    // On the custom opcode of the running export's stub again: the thread
    // never goes on past it.
    cpu->eip -= 4;
    end_process(process, code);
}

} // namespace

// The filter's verdict comes in EAX, not on the stack: traced here.
uint32_t internal_exception_filter_return(windows_process_t& process) {
    i386::i386_t& c = *process.cpu;
    const uint32_t verdict = c.regs[0];
    trace_api_call(process, process.log, verdict, 0);

    // A registered handler leaves its four arguments to its caller, so ESP is
    // G + 4; a guest's own filter removes its one argument, so the block of
    // that case is the one kept when it was raised.
    uint32_t g = c.regs[4] - 4;
    const auto kept = process.kernel_state->exception_blocks.find(thread_key(process));
    if (kept != process.kernel_state->exception_blocks.end()) {
        if (c.read_linear32(kept->second + exception_block::saved_head) == exception_block::no_handler)
            g = kept->second;
        process.kernel_state->exception_blocks.erase(kept);
    }
    block_t block{};
    c.read_linear(block.data(), g, exception_block::size);

    const bool from_filter = get32(block, exception_block::saved_head) == exception_block::no_handler;
    // EXCEPTION_CONTINUE_EXECUTION of a filter (-1), ExceptionContinueExecution
    // of a handler (0).
    const bool dismissed = from_filter ? verdict == 0xFFFFFFFF : verdict == 0;
    if (!dismissed) {
        end_with_unhandled_exception(process, g + exception_block::pointers);
        return verdict;
    }

    const uint32_t context = exception_block::context;
    c.regs[7] = get32(block, context + context_field::edi);
    c.regs[6] = get32(block, context + context_field::esi);
    c.regs[3] = get32(block, context + context_field::ebx);
    c.regs[2] = get32(block, context + context_field::edx);
    c.regs[1] = get32(block, context + context_field::ecx);
    c.regs[0] = get32(block, context + context_field::eax);
    c.regs[5] = get32(block, context + context_field::ebp);
    c.eip = get32(block, context + context_field::eip);
    c.regs[4] = get32(block, context + context_field::esp);
    // The flags a program may change; privilege, interrupt and mode bits stay
    // as the thread has them.
    constexpr uint32_t guest_flags = 0x00240DD5; // CF PF AF ZF SF TF DF OF AC ID
    const uint32_t current = c.assemble_eflags();
    c.split_eflags((current & ~guest_flags) | (get32(block, context + context_field::eflags) & guest_flags));
    return c.regs[0];
}

uint32_t SetUnhandledExceptionFilter(windows_process_t& process, uint32_t filter) {
    const uint32_t previous = process.kernel_state->exception_filter;
    process.kernel_state->exception_filter = filter;
    return previous;
}

uint32_t UnhandledExceptionFilter(windows_process_t& process, uint32_t pointers) {
    end_with_unhandled_exception(process, pointers);
    return 0;
}

} // namespace windows
