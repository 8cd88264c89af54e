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

// The pseudo handles GetCurrentProcess and GetCurrentThread answer.
inline constexpr uint32_t current_process_handle = 0xFFFFFFFF;
inline constexpr uint32_t current_thread_handle = 0xFFFFFFFE;

// The wait functions' endless timeout (INFINITE).
inline constexpr uint32_t infinite = 0xFFFFFFFF;

// The signatures of an executable's headers (IMAGE_DOS_SIGNATURE "MZ",
// IMAGE_OS2_SIGNATURE "NE", IMAGE_NT_SIGNATURE "PE\0\0").
inline constexpr uint16_t image_dos_signature = 0x5A4D;
inline constexpr uint16_t image_os2_signature = 0x454E;
inline constexpr uint32_t image_nt_signature = 0x00004550;

// The longest path with its terminator (MAX_PATH); GetFileAttributes' and
// OpenFile's failures (INVALID_FILE_ATTRIBUTES, HFILE_ERROR).
inline constexpr uint32_t max_path = 260;
inline constexpr uint32_t invalid_file_attributes = 0xFFFFFFFF;
inline constexpr uint32_t hfile_error = 0xFFFFFFFF;

// GetTimeZoneInformation's answers (TIME_ZONE_ID_*).
inline constexpr uint32_t time_zone_id_standard = 1;
inline constexpr uint32_t time_zone_id_daylight = 2;

// GetVersionEx's platform and product type (VER_PLATFORM_WIN32_WINDOWS,
// VER_NT_WORKSTATION); GetSystemInfo's processor type (PROCESSOR_*);
// IsProcessorFeaturePresent's features (PF_*).
inline constexpr uint32_t ver_platform_win32_windows = 1;
inline constexpr uint8_t ver_nt_workstation = 1;
inline constexpr uint32_t processor_intel_pentium = 586;
inline constexpr uint32_t pf_mmx_instructions_available = 3;
inline constexpr uint32_t pf_rdtsc_instruction_available = 8;

// The heap functions' flags (HEAP_*), and GlobalAlloc's and LocalAlloc's
// (GMEM_*, LMEM_*).
inline constexpr uint32_t heap_zero_memory = 0x08;
inline constexpr uint32_t gmem_moveable = 0x0002;
inline constexpr uint32_t gmem_zeroinit = 0x0040;
inline constexpr uint32_t lmem_zeroinit = 0x0040;

// Threads: CreateThread's flag (CREATE_SUSPENDED), GetExitCodeThread's code
// of a thread that has not ended (STILL_ACTIVE), GetThreadPriority's answer
// for a handle that names no thread (THREAD_PRIORITY_ERROR_RETURN), TlsAlloc's
// answer when no index is left (TLS_OUT_OF_INDEXES).
inline constexpr uint32_t create_suspended = 0x4;
inline constexpr uint32_t still_active = 259;
inline constexpr uint32_t thread_priority_error_return = 0x7FFFFFFF;
inline constexpr uint32_t tls_out_of_indexes = 0xFFFFFFFF;

// GetStringTypeW's kind (CT_CTYPE1) and its bits (C1_*); LCMapString's
// mappings (LCMAP_*).
inline constexpr uint32_t ct_ctype1 = 1;
inline constexpr uint16_t c1_upper = 0x001;
inline constexpr uint16_t c1_lower = 0x002;
inline constexpr uint16_t c1_digit = 0x004;
inline constexpr uint16_t c1_space = 0x008;
inline constexpr uint16_t c1_punct = 0x010;
inline constexpr uint16_t c1_cntrl = 0x020;
inline constexpr uint16_t c1_blank = 0x040;
inline constexpr uint16_t c1_xdigit = 0x080;
inline constexpr uint16_t c1_alpha = 0x100;
inline constexpr uint32_t lcmap_lowercase = 0x100;
inline constexpr uint32_t lcmap_uppercase = 0x200;

// Predefined registry keys (HKEY_*).
inline constexpr uint32_t hkey_current_user = 0x80000001;
inline constexpr uint32_t hkey_local_machine = 0x80000002;

// Registry value types (REG_*); REG_NONE is also what a lookup that finds
// nothing gives.
inline constexpr uint32_t reg_none = 0;
inline constexpr uint32_t reg_sz = 1;
inline constexpr uint32_t reg_expand_sz = 2;
inline constexpr uint32_t reg_binary = 3;
inline constexpr uint32_t reg_dword = 4;
inline constexpr uint32_t reg_multi_sz = 7;

// RegCreateKeyEx's dispositions (REG_*).
inline constexpr uint32_t reg_created_new_key = 1;
inline constexpr uint32_t reg_opened_existing_key = 2;

// The exception codes the machine raises (STATUS_BREAKPOINT,
// STATUS_ACCESS_VIOLATION, STATUS_INTEGER_DIVIDE_BY_ZERO,
// STATUS_PRIVILEGED_INSTRUCTION), and CONTEXT's flags for the i386 control,
// integer and segment registers (CONTEXT_FULL).
inline constexpr uint32_t status_breakpoint = 0x80000003;
inline constexpr uint32_t status_access_violation = 0xC0000005;
inline constexpr uint32_t status_integer_divide_by_zero = 0xC0000094;
inline constexpr uint32_t status_privileged_instruction = 0xC0000096;
inline constexpr uint32_t context_full = 0x10007;

// CreateProcess's priority classes (*_PRIORITY_CLASS).
inline constexpr uint32_t normal_priority_class = 0x20;
inline constexpr uint32_t idle_priority_class = 0x40;
inline constexpr uint32_t high_priority_class = 0x80;
inline constexpr uint32_t realtime_priority_class = 0x100;
inline constexpr uint32_t below_normal_priority_class = 0x4000;
inline constexpr uint32_t above_normal_priority_class = 0x8000;

// GetStdHandle's and SetStdHandle's handles (STD_INPUT_HANDLE,
// STD_OUTPUT_HANDLE, STD_ERROR_HANDLE).
inline constexpr int32_t std_input_handle = -10;
inline constexpr int32_t std_output_handle = -11;
inline constexpr int32_t std_error_handle = -12;

// DllMain's reasons (DLL_PROCESS_DETACH, DLL_PROCESS_ATTACH,
// DLL_THREAD_ATTACH, DLL_THREAD_DETACH).
inline constexpr uint32_t dll_process_detach = 0;
inline constexpr uint32_t dll_process_attach = 1;
inline constexpr uint32_t dll_thread_attach = 2;
inline constexpr uint32_t dll_thread_detach = 3;

// LoadLibraryEx's flags.
inline constexpr uint32_t load_library_as_datafile = 0x02;

// VirtualAlloc's and VirtualFree's types and VirtualQuery's states (MEM_*),
// and the page protections (PAGE_*).
inline constexpr uint32_t mem_commit = 0x1000;
inline constexpr uint32_t mem_reserve = 0x2000;
inline constexpr uint32_t mem_decommit = 0x4000;
inline constexpr uint32_t mem_release = 0x8000;
inline constexpr uint32_t mem_free = 0x10000;
inline constexpr uint32_t mem_private = 0x20000;
inline constexpr uint32_t page_readwrite = 4;

// GetDriveType's answers (DRIVE_*).
inline constexpr uint32_t drive_unknown = 0;
inline constexpr uint32_t drive_removable = 2;
inline constexpr uint32_t drive_fixed = 3;
inline constexpr uint32_t drive_cdrom = 5;

// STARTUPINFO's flags (STARTF_*).
inline constexpr uint32_t startf_useshowwindow = 0x1;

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
