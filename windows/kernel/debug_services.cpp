// RtlUnwind, which a program's runtime calls to unwind its chain of exception
// registration records, and the debug and last-error services: DebugBreak,
// OutputDebugStringA/W, GetLastError and SetLastError.
//
// RtlUnwind reserves 288 bytes below the caller's ESP for what the handlers
// see, G = ESP - 288:
//
//   G + 00h  dispatcher context (a dword, 0)
//   G + 04h  EXCEPTION_RECORD (80 bytes)
//   G + 54h  CONTEXT (204 bytes)
//
// and calls each record's handler with (G + 4, the record, G + 54h, G). The
// guest then goes on from the CONTEXT, as the handlers left it.
#include <array>
#include <cstring>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exceptions.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/kernel_state.h"

namespace windows {

namespace {

namespace unwind_block {
inline constexpr uint32_t size = 288;
inline constexpr uint32_t dispatcher = 0x00;
inline constexpr uint32_t record = 0x04;
inline constexpr uint32_t context = 0x54;
} // namespace unwind_block

inline constexpr uint32_t record_size = 80;
inline constexpr uint32_t status_unwind = 0xC0000027;
inline constexpr uint32_t exception_unwinding = 2;
inline constexpr uint32_t exception_exit_unwind = 4;
// The dispositions a handler may give while unwinding.
inline constexpr uint32_t continue_search = 1;
inline constexpr uint32_t collided_unwind = 2;

using unwind_bytes_t = std::array<uint8_t, unwind_block::size>;

void put32(unwind_bytes_t& block, uint32_t offset, uint32_t value) {
    std::memcpy(block.data() + offset, &value, 4);
}

uint32_t get32(const unwind_bytes_t& block, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, block.data() + offset, 4);
    return value;
}

} // namespace

uint32_t rtl_unwind(windows_process_t& process, uint32_t target_frame, uint32_t record,
                    uint32_t return_value) {
    i386::i386_t& c = *process.cpu;
    const uint32_t head_address = c.segs[i386::seg_fs].base;
    const uint32_t head = c.read_linear32(head_address);
    const uint32_t esp = c.regs[4];
    const uint32_t return_address = c.read_linear32(esp);

    // The frames a record may lie in: the calling thread's stack. A thread
    // without a stack block of its own has none.
    uint32_t stack_start = 0, stack_end = 0;
    if (const thread_t* thread = process.current_thread.get(); thread && thread->stack.size) {
        stack_start = thread->stack.address;
        stack_end = thread->stack.address + thread->stack.size;
    }

    unwind_bytes_t block{};
    if (record) {
        c.read_linear(block.data() + unwind_block::record, record, record_size);
    } else {
        put32(block, unwind_block::record + 0x00, status_unwind);
        put32(block, unwind_block::record + 0x0C, return_address);
    }
    const uint32_t flags = get32(block, unwind_block::record + 0x04);
    put32(block, unwind_block::record + 0x04,
          flags | exception_unwinding | (target_frame ? 0 : exception_exit_unwind));

    const uint32_t context = unwind_block::context;
    put32(block, context + context_field::flags, context_full);
    put32(block, context + context_field::gs, c.segs[i386::seg_gs].selector);
    put32(block, context + context_field::fs, c.segs[i386::seg_fs].selector);
    put32(block, context + context_field::es, c.segs[i386::seg_es].selector);
    put32(block, context + context_field::ds, c.segs[i386::seg_ds].selector);
    put32(block, context + context_field::cs, c.segs[i386::seg_cs].selector);
    put32(block, context + context_field::ss, c.segs[i386::seg_ss].selector);
    put32(block, context + context_field::eflags, c.assemble_eflags());
    put32(block, context + context_field::ebp, c.regs[5]);
    put32(block, context + context_field::eip, return_address);
    // Past the return address and the four arguments.
    put32(block, context + context_field::esp, esp + 20);
    put32(block, context + context_field::eax, return_value);

    const uint32_t g = esp - unwind_block::size;
    c.regs[4] = g;
    c.write_linear(g, block.data(), unwind_block::size);

    if (head != target_frame) {
        uint32_t current = head;
        // Each record lies above the one before: a record that links to
        // itself or back down the stack would otherwise have its handlers
        // called for ever (with target 0 nothing else would stop the walk).
        uint32_t previous = 0;
        while (current != exception_block::no_handler) {
            if (target_frame && current >= target_frame)
                fatal_report(process.machine, "RtlUnwind walked past the target frame");
            if (uint64_t(current) + 8 < stack_start || uint64_t(current) + 8 > stack_end || (current & 3) ||
                (previous && current <= previous))
                fatal_report(process.machine, "RtlUnwind encountered corrupt link in chain");
            const uint32_t handler = c.read_linear32(current + 4);
            const uint32_t arguments[4] = {g + unwind_block::record, current, g + unwind_block::context,
                                           g + unwind_block::dispatcher};
            const uint32_t disposition = call_guest32(process, handler, arguments, 4);
            if (process.closing) return 0;
            if (disposition == collided_unwind)
                current = c.read_linear32(g + unwind_block::dispatcher);
            else if (disposition != continue_search)
                fatal_report(process.machine, "Unknown disposition from exception handler");
            previous = current;
            current = c.read_linear32(current);
            c.write_linear32(head_address, current);
            if (current == target_frame) break;
        }
    }

    c.read_linear(block.data(), g, unwind_block::size);
    c.regs[3] = get32(block, context + context_field::ebx);
    c.regs[1] = get32(block, context + context_field::ecx);
    c.regs[2] = get32(block, context + context_field::edx);
    c.regs[6] = get32(block, context + context_field::esi);
    c.regs[7] = get32(block, context + context_field::edi);
    c.regs[5] = get32(block, context + context_field::ebp);
    c.regs[4] = get32(block, context + context_field::esp);
    c.eip = get32(block, context + context_field::eip);
    return return_value;
}

uint32_t RtlUnwind(windows_process_t& process, uint32_t target_frame, uint32_t, uint32_t record,
                   uint32_t return_value) {
    return rtl_unwind(process, target_frame, record, return_value);
}

uint32_t DebugBreak(windows_process_t& process) {
    // The call returns into the breakpoint stub: its INT3 raises the
    // breakpoint exception, and once that is handled the stub's RET goes
    // back to DebugBreak's caller.
    if (const uint32_t stub = process.kernel_state->debug_break_stub) {
        if (process.is_16bit) {
            load_segment(process, *process.cpu, i386::seg_cs, uint16_t(stub >> 16));
            process.cpu->eip = stub & 0xFFFF;
        } else {
            process.cpu->eip = stub;
        }
    }
    return 0;
}

uint32_t OutputDebugStringA(windows_process_t& process, uint32_t text) {
    // Read as Windows reads it, then dropped: no debugger listens.
    (void)read_guest_string_a(process, text);
    return 0;
}

uint32_t OutputDebugStringW(windows_process_t& process, uint32_t text) {
    (void)read_guest_string_w(process, text);
    return 0;
}

// Traced with the error it answers.
uint32_t GetLastError(windows_process_t& process) {
    const uint32_t error = process.current_thread ? process.current_thread->last_error : 0;
    trace_api_call(process, process.log, error, 0);
    return error;
}

uint32_t SetLastError(windows_process_t& process, uint32_t error) {
    process.set_last_error(error);
    return 0;
}

} // namespace windows
