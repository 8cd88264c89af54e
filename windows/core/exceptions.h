// Guest structured exceptions: a CPU fault of a 32-bit guest thread becomes a
// call of its innermost registered exception handler (FS:[0]), or of the
// process's exception filter when none is registered, as Windows makes it.
//
// raise_guest_exception builds the exception block on the interrupted
// thread's stack, G = interrupted ESP - 316:
//
//   G + 00h  return address: the internal export __InternalExceptionFilterReturn
//   G + 04h  handler: G + 20h (record)    filter: G + 18h (exception pointers)
//   G + 08h  handler: registration record filter: 0
//   G + 0Ch  handler: G + 70h (context)   filter: 0
//   G + 10h  0 (dispatcher context)
//   G + 14h  FS:[0] as read (FFFFFFFFh: no handler, the filter runs)
//   G + 18h  exception pointers {G + 20h, G + 70h}
//   G + 20h  EXCEPTION_RECORD (80 bytes)
//   G + 70h  CONTEXT without extended registers (204 bytes)
//
// and points the interrupt frame at the handler with ESP = G, so that the
// stub's IRET enters it as if called from G's return address. Its return
// reaches internal_exception_filter_return (a handler on a cothread), which
// resumes the thread from the (possibly changed) context or ends the process.
//
// Everything runs on the emulation thread: the raise on the main fiber, the
// return on a cothread.
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;

namespace exception_block {
inline constexpr uint32_t size = 316;
inline constexpr uint32_t argument = 0x04;
inline constexpr uint32_t establisher = 0x08;
inline constexpr uint32_t context_argument = 0x0C;
inline constexpr uint32_t dispatcher = 0x10;
inline constexpr uint32_t saved_head = 0x14;
inline constexpr uint32_t pointers = 0x18;
inline constexpr uint32_t record = 0x20;
inline constexpr uint32_t context = 0x70;
// FS:[0] when no handler is registered.
inline constexpr uint32_t no_handler = 0xFFFFFFFF;
// Most parameters an exception record holds.
inline constexpr uint32_t max_parameters = 15;
} // namespace exception_block

// Offsets in the CONTEXT.
namespace context_field {
inline constexpr uint32_t flags = 0x00;
inline constexpr uint32_t gs = 0x8C;
inline constexpr uint32_t fs = 0x90;
inline constexpr uint32_t es = 0x94;
inline constexpr uint32_t ds = 0x98;
inline constexpr uint32_t edi = 0x9C;
inline constexpr uint32_t esi = 0xA0;
inline constexpr uint32_t ebx = 0xA4;
inline constexpr uint32_t edx = 0xA8;
inline constexpr uint32_t ecx = 0xAC;
inline constexpr uint32_t eax = 0xB0;
inline constexpr uint32_t ebp = 0xB4;
inline constexpr uint32_t eip = 0xB8;
inline constexpr uint32_t cs = 0xBC;
inline constexpr uint32_t eflags = 0xC0;
inline constexpr uint32_t esp = 0xC4;
inline constexpr uint32_t ss = 0xC8;
} // namespace context_field

// Raises exception `code` with `count` parameters in the current thread of
// `process`, whose interrupt frame {EIP, CS, EFLAGS, ESP, SS} lies at ESP
// (any error code already removed). Main fiber only. A 16-bit process, or a
// stack whose 316 bytes below ESP are not committed guest memory of the
// process, cannot take the block: the exception is reported as unhandled and
// the process ends.
void raise_guest_exception(windows_process_t& process, uint32_t code, uint32_t count,
                           const uint32_t* parameters);

// The guest address of the export stub of the row named `name` in the
// process's table (the first such row); 0 without one or without stubs.
uint32_t export_stub_address(const windows_process_t& process, const char* name);

// The report of an unhandled exception: a message box titled "Unhandled
// Exception" whose text is "The application encountered an unhandled
// exception.", a blank line and "Type = 0x" with the code in eight lower-case
// digits and a full stop. The address goes to the API trace (level 2); for
// the machine's first program the code, its name and the address (selector:
// offset when `selector` is not 0) are kept as the machine's result.
void report_unhandled_exception(windows_process_t& process, uint32_t code, uint32_t address,
                                uint16_t selector = 0);

// The name of an exception code the processor's faults raise, or
// "exception" for any other.
const char* exception_name(uint32_t code);

// The internal export a handler or filter returns to: reads the verdict from
// EAX, traces it, and either resumes the thread from the saved context or
// reports the exception and ends the process.
uint32_t internal_exception_filter_return(windows_process_t& process);
// kernel32's calls: the previous filter; the report of the exception whose
// pointers lie at `pointers` and the end of the process.
uint32_t SetUnhandledExceptionFilter(windows_process_t& process, uint32_t filter);
uint32_t UnhandledExceptionFilter(windows_process_t& process, uint32_t pointers);

} // namespace windows
