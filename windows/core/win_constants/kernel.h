// KERNEL32's documented arguments: file access and creation, handles, heaps,
// registry keys and library loading.
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// CreateFile (GENERIC_*, creation dispositions, INVALID_HANDLE_VALUE).
inline constexpr uint32_t generic_read = 0x80000000;
inline constexpr uint32_t generic_write = 0x40000000;
inline constexpr uint32_t create_new = 0x01;
inline constexpr uint32_t create_always = 0x02;
inline constexpr uint32_t open_existing = 0x03;
inline constexpr uint32_t open_always = 0x04;
inline constexpr uint32_t truncate_existing = 0x05;
inline constexpr uint32_t invalid_handle_value = uint32_t(-1);

// The heap functions' flags (HEAP_*).
inline constexpr uint32_t heap_zero_memory = 0x08;

// Predefined registry keys (HKEY_*).
inline constexpr uint32_t hkey_local_machine = 0x80000002;

// LoadLibraryEx's flags.
inline constexpr uint32_t load_library_as_datafile = 0x02;

// OpenFile's flags (OF_*).
inline constexpr uint32_t of_write = 0x01;
inline constexpr uint32_t of_readwrite = 0x02;
inline constexpr uint32_t of_parse = 0x0100;
inline constexpr uint32_t of_delete = 0x0200;
inline constexpr uint32_t of_create = 0x1000;
inline constexpr uint32_t of_prompt = 0x2000;
inline constexpr uint32_t of_exist = 0x4000;
inline constexpr uint32_t of_reopen = 0x8000;

} // namespace windows
