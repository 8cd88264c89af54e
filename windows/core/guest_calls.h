// Host-to-guest calls and thread contexts.
//
// A handler that must run guest code (a window procedure, a hook, a callback,
// a DLL entry point) or wait while other guest threads run parks its cothread:
// it stores a resume point in the guest thread's registers and switches to the
// main fiber. The CPU then runs guest code on the same guest thread; when that
// code reaches the return-from-guest stub (service EFFFh) the dispatcher
// switches back, and the handler restores what it saved and goes on.
//
// In a 16-bit process a code address is a far pointer, selector << 16 |
// offset. Every selector a process hands out lies in the upper half of the LDT
// (8000h or above), so such a pointer has bit 31 set; that is how a resume
// point tells a far pointer from a linear EIP.
//
// Also here: the initial segment state of a new thread, segment loads from the
// process's descriptor tables, and the small module, export and string lookups
// of the Windows environment.
//
// Everything runs on the emulation thread; the calls and the yield only on a
// cothread (an API handler or an internal thread's body).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "windows/core/module.h"

namespace i386 {
struct register_file_t;
} // namespace i386

namespace windows {

class windows_process_t;

// Calls the 32-bit function at `function` with `count` dword arguments
// (args[0] the first, lowest on the stack) and returns its EAX. The callee
// finds the return-from-guest stub as its return address. ESP is back at its
// value before the call afterwards, whether the callee removed its arguments
// (stdcall) or left them (cdecl). Returns 0 at once when the process is closing.
uint32_t call_guest32(windows_process_t& process, uint32_t function, const uint32_t* args, uint32_t count);

// Calls the 16-bit procedure at far pointer `procedure` with `count` words
// (words[0] pushed first, so it lies highest, as Win16 passes arguments); the
// callee removes them with RETF n. Returns DX << 16 | AX, or 0 at once when
// the process is closing.
uint32_t call_guest16(windows_process_t& process, uint32_t procedure, const uint16_t* words, uint32_t count);

// Parks the calling guest thread at the return-from-guest stub and lets the
// main fiber run until the thread executes the stub again. `request` is the
// scheduling request handed to the scheduler (0: none, the run slice only
// ends; 1: the best runnable thread); `increment`, when not 0, becomes the
// thread's priority increment. `name` names the wait in traces. Returns at
// once when the process is closing.
void yield_cothread(windows_process_t& process, const char* name, uint32_t request, int32_t increment);

// Descriptor-table registers, CR0, segment registers and flags of a new
// thread of the process (the caller sets the general registers and EIP).
void init_thread_context(windows_process_t& process, i386::register_file_t& state);

// Loads segment register `index` (0 ES, 1 CS, 2 SS, 3 DS, 4 FS, 5 GS, 6 LDTR,
// 7 TR) of a register file from the process's descriptor tables: selector 0
// gives the null record, another selector the GDT or (bit 2) LDT entry at
// selector / 8, without privilege, presence or type checks. A selector beyond
// the tables gives the null record. The CPU's dispatch state is not recomputed.
void load_segment(windows_process_t& process, i386::register_file_t& state, uint32_t index, uint16_t selector);

// find_module and find_module_at are declared with the modules (module.h).

// Guest address of the export `export_name` of the module `module_name`
// (normalised as a guest path, then found as find_module finds it); 0 when
// the module is not loaded or has no such export.
uint32_t lookup_export(windows_process_t& process, std::string_view module_name, std::string_view export_name);

// The bytes at guest address `address` up to the first 0 byte, unconverted
// (the empty string for address 0). At most max_guest_cstring bytes are read,
// so a string without a terminator cannot run through all guest memory.
inline constexpr uint32_t max_guest_cstring = 0x10000;
std::string read_guest_cstring(windows_process_t& process, uint32_t address);

} // namespace windows
