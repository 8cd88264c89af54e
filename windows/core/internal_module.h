// The internal module: the per-process block of guest code every thread
// starts in, and the bodies of the environment's own guest threads.
//
// Some work of the emulated Windows runs as guest threads: the start of every
// thread (DLL notifications, the thread routine, ExitThread), the idle thread
// that lets the host sleep when no guest thread is ready, and the timer thread
// that delivers multimedia timer callbacks. Their guest code calls back into
// the host through the exports of the built-in module "**internal"
// ("**INTERNAL.DLL" in a 16-bit process).
//
// The internal block is one 4096-byte page of the process:
//
//   32-bit process                         16-bit process (own code selector)
//   00h  thread-start stub                 0000h  thread-start stub
//   0Fh  return-from-guest stub (EFFFh)    0008h  return-from-guest stub
//   14h  debug-break stub (INT3; RET)      000Dh  debug-break stub (INT3; RETF)
//   16h  guest sorting routine (qsort)     000Fh  guest sorting routine
//
// A new thread starts at the thread-start stub with EAX = its parameter, EBX
// = its routine and EBP = its creation flags; bit 30 of the flags marks the
// first thread of a process (DLL_PROCESS_ATTACH), bit 31 asks for no DLL
// notification at all.
//
// Everything here runs on the emulation thread; the thread bodies on the
// cothread of their internal export's call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

class windows_process_t;

namespace internal_block {
// Offsets of the pieces in a 32-bit process's block.
inline constexpr uint32_t thread_start_32 = 0x00;
inline constexpr uint32_t return_from_guest_32 = 0x0F;
inline constexpr uint32_t debug_break_32 = 0x14;
inline constexpr uint32_t sort_routine_32 = 0x16;
// Offsets in a 16-bit process's block (selector:offset).
inline constexpr uint32_t thread_start_16 = 0x00;
inline constexpr uint32_t return_from_guest_16 = 0x08;
inline constexpr uint32_t debug_break_16 = 0x0D;
inline constexpr uint32_t sort_routine_16 = 0x0F;
// The room the block leaves the sorting routine.
inline constexpr size_t sort_routine_room = 304;
inline constexpr uint32_t size = 4096;
} // namespace internal_block

// Creation-flag bits the environment reserves for its own threads (EBP at the
// thread-start stub).
inline constexpr uint32_t thread_flag_process_attach = 0x40000000;
inline constexpr uint32_t thread_flag_no_notification = 0x80000000;

// Allocates and writes the process's internal block, stores the addresses of
// its four pieces in the process and, when the process has a module
// "msvcrt.dll", makes that module's "qsort" export the guest sorting routine.
// Called by the process set-up after the API stubs are built (the block calls
// "__InternalThreadAttach" and kernel32's "ExitThread" by their stubs).
// qel::file_error_t when guest memory for the block cannot be had.
void build_internal_module(windows_process_t& process);

// Guest address of an export of the process's internal module ("**internal"
// or "**INTERNAL.DLL"); 0 when there is no such export.
uint32_t internal_export_address(windows_process_t& process, const char* name);

// Calls the entry point of every DLL of the process (ascending base, not the
// program's own module, not built-in modules without entry point, and for
// reasons 2 and above not the modules that switched thread notifications off)
// with (module base, reason, 0); the guest EAX after the last call.
uint32_t call_dll_entry_points(windows_process_t& process, uint32_t reason);

// Creates the process's timer thread, and the machine timer that wakes it,
// when the process has none yet.
void start_timer_thread(windows_process_t& process);

// Frees the machine timers of the process's multimedia timers and its
// "mmtimer" entry, whose callbacks refer to the process (its shutdown).
void release_process_timers(windows_process_t& process);

// The thread bodies; they never return while the process lives.
void idle_thread_main(windows_process_t& process);
void timer_thread_main(windows_process_t& process);
// The internal exports of the thread start and the idle thread. The
// thread attach reads the creation flags from EBP and traces them.
uint32_t internal_thread_attach(windows_process_t& process);
uint32_t internal_idle_thread(windows_process_t& process);
// The multimedia timers' thread (of 32- and 16-bit processes alike); it
// never returns.
uint32_t internal_timer_thread(windows_process_t& process);

// One pass of the timer thread's work (the multimedia timers whose pending
// count is above 0); true when any work was done.
bool run_timer_work(windows_process_t& process);

// The guest sorting routine's bytes (32-bit code, cdecl qsort(base, count,
// width, compare); position-independent).
std::span<const uint8_t> guest_sort_routine();

} // namespace windows
