// What the program does when it crashes: one report on standard error, then
// exit code 1.
//
// SIGSEGV, SIGBUS, SIGFPE and SIGILL reach one handler, on an alternate
// signal stack (so a thread that ran out of stack can still be reported).
// A fault in a flat CPU's guest window is offered first to the CPU core,
// which resumes it when it belongs to the guest. Everything else is
// reported:
//
//     Unhandled access violation at PC=<16 hex> address=<16 hex> (write)
//     RAX=<16 hex> RCX=... RDX=... RBX=...
//     ... (16 registers, four to a line)
//      0: <return address> <module file>+0x<offset in the module>
//     ...
//
// The handler may run while the faulting thread holds any lock, the
// allocator's included: it formats into storage reserved at installation,
// takes no lock and writes with write(2). backtrace() is run once at
// installation, which loads what it needs, so that the handler's call does
// not. Nothing is posted anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel/string.h"

namespace host {

// Installs the handler for the four signals (once per process) and gives the
// calling thread an alternate signal stack. Handlers installed later (the
// fibers' guard-region check) chain to this one.
void install_crash_handler();

// The report's parts, formatted into `out` (at most `capacity` bytes,
// truncated when it is too small); each returns the length written.
// The heading line: `what` ("access violation") and, for an access
// violation, " (write)" or " (read)".
size_t format_crash_heading(char* out, size_t capacity, const char* what, uint64_t pc, uint64_t address,
                            int access);
// The 16 registers RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8-R15.
size_t format_crash_registers(char* out, size_t capacity, const uint64_t* registers);
// One backtrace line: frame number right-aligned in two columns, ": ", the
// address, the module's file name without its folder, "+0x" and the offset.
size_t format_backtrace_line(char* out, size_t capacity, int frame, uint64_t address, const char* module,
                             uint64_t module_base);
// Up to 64 return addresses of the calling thread, one line each.
qel::string_t linux_backtrace();

// access argument of format_crash_heading.
inline constexpr int crash_access_none = -1;
inline constexpr int crash_access_read = 0;
inline constexpr int crash_access_write = 1;

} // namespace host
