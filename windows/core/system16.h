// The built-in system module SYSTEM16.DLL and the system cursors, which every
// emulated process gets at set-up, 16-bit or 32-bit alike.
//
// SYSTEM16.DLL carries nothing but the system icons as ordinary icon
// resources (group icons 101 exclamation, 102 question, 103 stop, 104
// information and 200 document), so the resource functions can serve them
// through the normal resource path when a guest passes module handle 0. The
// cursors are ready-made icon objects kept in the process's cursor map under
// their IDC_ ids, for LoadCursor with no module, the default window
// procedure and the menu loop.
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;

// Size of the SYSTEM16.DLL image: an unwritten 8-byte head, then the 14
// resources, each an 8-byte data entry {offset, size} and its data.
inline constexpr uint32_t system16_image_size = 4766;
inline constexpr uint32_t system16_resource_count = 14;
inline constexpr uint32_t system_cursor_count = 14;

// Builds SYSTEM16.DLL in the process's guest memory and registers it in the
// module table (replacing a module recorded at the same base) and the 16-bit
// instance map. A failing guest allocation throws qel::string_exception_t.
void build_system16_module(windows_process_t& process);

// Records SYSTEM16.DLL's handle as the process's system module and enters the
// 14 system cursors into the process's cursor map. Run after
// build_system16_module.
void create_system_cursors(windows_process_t& process);

} // namespace windows
