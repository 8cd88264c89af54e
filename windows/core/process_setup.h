// Process set-up and start: what every process gets before its first guest
// instruction (descriptor tables, local heaps, API stubs and built-in
// modules, system sounds, the built-in window classes, the vertical-blank
// event, standard handles, the arrow cursor), then either the desktop
// process's own thread or a program loaded with its heap, main thread and
// command line. Each routine runs once per process, right after the process
// became current on its machine.
#pragma once

#include <cstdint>
#include <map>

#include "qel/string.h"
#include "windows/core/handles.h"

namespace windows {

class windows_process_t;
class thread_t;

// Creation flags of the first thread of a process: DLL process-attach
// notifications (bit 30) on a thread the environment made (bit 31).
inline constexpr uint32_t first_thread_flags = 0xC0000000;

// The common set-up of every process. Allocation failures raise the address
// space's and the heap's exceptions.
void setup_process(windows_process_t& process);
// The built-in window classes (a step of setup_process): fifteen in a 32-bit
// process, the eight marked for Win16 in a 16-bit one.
void register_builtin_classes(windows_process_t& process);
// The desktop process: set-up, a 64 KB heap and the desktop thread, whose
// registers are loaded in the process's CPU object.
live_handle_t<thread_t> start_desktop_thread(windows_process_t& process);
// A program process: set-up, the program image (NE or PE by the process's
// bitness), its heap and main thread, command line and environment. Empty
// when the image did not load; a loader error propagates when the machine
// has at most one process (the first program) and is swallowed otherwise.
live_handle_t<thread_t> start_process(windows_process_t& process, const qel::string_t& path,
                                      const qel::wstring_t& tail, const qel::string_t& cwd,
                                      const std::map<qel::string_t, qel::string_t>& environment);
// Writes the command line (path, quoted when it holds a space; a space; the
// tail) into guest memory: the Windows-1252 copy, then right after it the
// UTF-16 one. qel::file_error_t "Unable to allocate command line memory".
void build_command_line(windows_process_t& process, const qel::string_t& path, const qel::wstring_t& tail);
// The desktop thread's body: the idle thread, the screen bitmap, the desktop
// window, then its message loop forever.
void desktop_thread_main(windows_process_t& process);
// The desktop process's internal export that runs desktop_thread_main.
uint32_t internal_desktop_thread(windows_process_t& process);

// UTF-16 from UTF-8 (a malformed sequence gives U+FFFD).
qel::wstring_t wide_from_utf8(const qel::string_t& text);

} // namespace windows
