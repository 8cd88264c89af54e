// The system error codes that GetLastError answers, as Windows documents them
// (ERROR_*).
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

inline constexpr uint32_t error_success = 0;
inline constexpr uint32_t error_file_not_found = 2;
inline constexpr uint32_t error_path_not_found = 3;
inline constexpr uint32_t error_access_denied = 5;
inline constexpr uint32_t error_invalid_handle = 6;
inline constexpr uint32_t error_not_enough_memory = 8;
inline constexpr uint32_t error_invalid_access = 12;
inline constexpr uint32_t error_no_more_files = 18;
inline constexpr uint32_t error_read_fault = 30;
inline constexpr uint32_t error_sharing_violation = 32;
inline constexpr uint32_t error_file_exists = 80;
inline constexpr uint32_t error_invalid_parameter = 87;
inline constexpr uint32_t error_open_failed = 110;
inline constexpr uint32_t error_disk_full = 112;
inline constexpr uint32_t error_insufficient_buffer = 122;
inline constexpr uint32_t error_mod_not_found = 126;
inline constexpr uint32_t error_proc_not_found = 127;
inline constexpr uint32_t error_dir_not_empty = 145;
inline constexpr uint32_t error_already_exists = 183;
inline constexpr uint32_t error_envvar_not_found = 203;
inline constexpr uint32_t error_more_data = 234;
inline constexpr uint32_t error_no_more_items = 259;
inline constexpr uint32_t error_no_access = 998;
inline constexpr uint32_t error_not_found = 1168;
inline constexpr uint32_t error_invalid_window_handle = 1400;
inline constexpr uint32_t error_child_without_parent = 1406;
inline constexpr uint32_t error_class_not_found = 1407;
inline constexpr uint32_t error_window_of_other_thread = 1408;
inline constexpr uint32_t error_invalid_spi_value = 1439;
inline constexpr uint32_t error_invalid_gw_command = 1443;
inline constexpr uint32_t error_invalid_thread_id = 1444;
inline constexpr uint32_t error_invalid_show_command = 1449;
inline constexpr uint32_t error_no_system_resources = 1450;
inline constexpr uint32_t error_commitment_limit = 1455;
inline constexpr uint32_t error_message_queue_full = 1816;

// Windows Sockets' failure answer (SOCKET_ERROR, also INVALID_SOCKET) and
// errors (WSAE*).
inline constexpr uint32_t socket_error = 0xFFFFFFFF;
inline constexpr uint32_t wsaeinval = 10022;
inline constexpr uint32_t wsaenetdown = 10050;

// The 16-bit LoadLibrary's failures: Windows 3.1's documented return values
// below 32, which its headers give no names. 5: the file is a program (a
// task), not a library; 20: the library's initialisation entry refused
// (returned AX = 0); 21: a 32-bit (PE) file, which needs the 32-bit
// extensions.
inline constexpr uint32_t load_error_file_not_found = 2;
inline constexpr uint32_t load_error_task = 5;
inline constexpr uint32_t load_error_invalid_executable = 11;
inline constexpr uint32_t load_error_invalid_library = 20;
inline constexpr uint32_t load_error_needs_win32s = 21;

} // namespace windows
