// The API stubs of a process and its built-in modules.
//
// Every function export of the emulated system modules is an 8-byte stub in
// guest memory, one per row of the process's export table at stub block + 8 x
// row index:
//
//   0F 0B        UD2: the custom opcode
//   nn nn        service number 1000h + row index (little-endian)
//   C2 / CA      RET imm16 (32-bit process) / RETF imm16 (16-bit process)
//   kk 00        bytes removed: 0 for a caller-pops row or module, else
//                4 x arg_size (32-bit) or 2 x arg_size (16-bit), low byte only
//   --           the eighth byte is not written
//
// In a 16-bit process the block has its own LDT code selector and a stub's
// address is selector:(8 x row index). Header rows and constant rows get no
// stub. COM methods get the same stubs (8000h + row index, always RET) in a
// block of their own, with a vtable block of one dword per COM row: an
// interface's vtable starts at the entry after its header row.
//
// Every header row of the export table becomes a built-in module whose path
// is the system folder ("C:\Windows\System32\" or, 16-bit, "C:\WINDOWS\
// SYSTEM\") followed by the header's name, with ".dll" appended when the name
// holds no '.'. Its image is one guest page of its own, so its base (the
// module handle) is unique; its exports are the stub addresses and constants.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace windows {

class windows_process_t;
struct api_export_t;

// Builds the process's API stubs and built-in modules from its table (Win16
// or Win32 by bitness); in a 32-bit process also points the exception filter
// at kernel32's UnhandledExceptionFilter. qel::file_error_t "Unable to
// allocate block for API stubs" when guest memory cannot be had.
void build_api_stubs(windows_process_t& process);
// The same over other rows (a copy of a table).
void build_api_stubs(windows_process_t& process, std::span<const api_export_t> rows);

// Builds the COM stubs, the vtable block and the process's map of interface
// vtables (32-bit processes). qel::file_error_t "Unable to allocate block for
// COM stubs" when guest memory cannot be had.
void build_com_stubs(windows_process_t& process);
void build_com_stubs(windows_process_t& process, std::span<const api_export_t> rows);

// The path of the built-in module of a header name ("kernel32.dll" ->
// "C:\Windows\System32\kernel32.dll"), normalised as a guest path.
std::string built_in_module_path(const char* header_name, bool is_16bit);

} // namespace windows
