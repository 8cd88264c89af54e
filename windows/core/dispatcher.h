// The API dispatcher: from a stub's custom opcode to the handler of its export
// row, run on a cothread.
//
// A guest's call of an emulated export reaches its stub (UD2, service number,
// RET n). The machine's router hands the number to dispatch_api_call on the
// main fiber, which finds the row by index, takes a cothread and switches to
// it; run_api_handler runs the row's handler there and writes its result to
// EAX. When the handler finishes, the cothread goes back to the free list and
// the guest goes on at the stub's RET. A handler that must wait or run guest
// code parks its cothread instead (guest_calls.h); the guest thread later
// executes the return-from-guest stub (EFFFh), which resumes it.
//
// Service numbers from 100h to FEFFh:
//   F000h-FEFFh  native replacement hooks (index: low 8 bits)
//   EFFFh        return from guest code: resume the innermost parked call
//   8000h-EFFEh  COM method, row index = low 12 bits of com_rows
//   0100h-7FFFh  API export, row index = low 12 bits of api_rows
//
// Everything here runs on the emulation thread.
#pragma once

#include <cstdint>

namespace i386 {
class i386_t;
} // namespace i386

struct log_type_t;

namespace windows {

class windows_t;
class windows_process_t;
class cothread_t;
struct api_export_t;

inline constexpr uint16_t service_api_first = 0x1000;
inline constexpr uint16_t service_com_first = 0x8000;
inline constexpr uint16_t service_return_from_guest = 0xEFFF;
inline constexpr uint16_t service_native_hook_first = 0xF000;
inline constexpr uint16_t service_interrupt_first = 0xFF00;

// Runs the call of a stub's service number for `process` (main fiber only).
// Unknown rows, rows without a handler and a return from guest code without a
// parked call stop the machine through its fatal report; a handler's failure
// is raised here as qel::string_exception_t after its cothread went back to
// the free list.
void dispatch_api_call(windows_process_t& process, uint16_t service_number);

// Stops the machine through its fatal report on a call of `name` that has no
// implementation: "Unimplemented call: NAME (called from MODULE:ADDRESSh)",
// the caller being the return address on the guest stack (a 32-bit linear
// address, or a 16-bit far return address as selector:offset) and MODULE the
// file name of the module that holds it ("(unknown)" outside every module).
// Every report of an unimplemented call is made here, from the dispatcher or
// from a handler that serves some names of a family and not others.
[[noreturn]] void report_unimplemented(windows_process_t& process, const char* name);

// The body of one call on its cothread: pushes the cothread on the calling
// guest thread's cothread stack, sets IF, runs the handler, writes EAX, pops
// the stack. A handler's exception becomes the process's failure text.
void run_api_handler(windows_process_t& process, cothread_t& cothread, const api_export_t& row);

// The API trace hook: one line naming the process, the thread and the running
// call, when the channel's level is 2 or more (3 for quiet calls unless the
// CPU traces instructions). Two and one value forms.
void trace_api_call(windows_process_t& process, log_type_t* channel, uint32_t a, uint32_t b);
void trace_api_call2(windows_process_t& process, log_type_t* channel, uint32_t a);

// Argument k (from 1) of a 32-bit stdcall call: the dword at ESP + 4k.
uint32_t stack_argument(const windows_process_t& process, unsigned k);

// The machine's fatal report: through system_t when the machine has one (which
// throws the text), else the text thrown as qel::string_exception_t. Never returns.
[[noreturn]] void fatal_report(windows_t* machine, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace windows
