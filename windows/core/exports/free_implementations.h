// The typed implementations that export rows name as free functions
// ("::name" in export_rows.txt): each takes the process first, then the call's
// argument words in prototype order (or the row first when it needs it), and
// returns the guest's EAX. The generated bindings (typed_exports.cpp) and the
// files that define them include this. Most areas declare theirs in a header
// of their own (kernel/kernel_api.h, user/user_api.h, user/user_ui_api.h and
// their neighbours, gdi/gdi_api.h, directx/ddraw_api.h, dsound_api.h and
// d3d_api.h, services/winmm_api.h, registry_api.h and system_api.h,
// win16/kernel16.h, user16.h, gdi16.h and the other 16-bit modules'); this
// header holds the rest.
//
// An implementation that reads a value from somewhere other than the stack
// (a register, the process's state) traces its call itself: its row's TRACE
// is "-".
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;
struct api_export_t;

// core/com_objects.cpp: the AddRef of every COM interface.
uint32_t com_addref(windows_process_t& process, uint32_t self);

// core/exceptions.cpp: the filter's return reads its verdict from EAX and
// traces it.
uint32_t internal_exception_filter_return(windows_process_t& process);
uint32_t SetUnhandledExceptionFilter(windows_process_t& process, uint32_t filter);
uint32_t UnhandledExceptionFilter(windows_process_t& process, uint32_t pointers);

// core/internal_module.cpp: the thread attach reads the creation flags from
// EBP and traces them.
uint32_t internal_thread_attach(windows_process_t& process);
uint32_t internal_idle_thread(windows_process_t& process);

// core/process_setup.cpp
uint32_t internal_desktop_thread(windows_process_t& process);

// kernel/console_output.cpp: the text goes to the console the handle names.
uint32_t WriteConsoleA(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                       uint32_t written_pointer, uint32_t reserved);
uint32_t WriteConsoleW(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                       uint32_t written_pointer, uint32_t reserved);

// kernel/debug_services.cpp: GetLastError traces the error it answers.
uint32_t RtlUnwind(windows_process_t& process, uint32_t target_frame, uint32_t target_ip, uint32_t record,
                   uint32_t return_value);
uint32_t GetLastError(windows_process_t& process);

// kernel/drives.cpp
uint32_t GetDiskFreeSpaceA(windows_process_t& process, uint32_t root, uint32_t sectors_per_cluster,
                           uint32_t bytes_per_sector, uint32_t free_clusters, uint32_t total_clusters);
uint32_t GetDiskFreeSpaceW(windows_process_t& process, uint32_t root, uint32_t sectors_per_cluster,
                           uint32_t bytes_per_sector, uint32_t free_clusters, uint32_t total_clusters);
uint32_t GetVolumeInformationA(windows_process_t& process, uint32_t root, uint32_t name_buffer,
                               uint32_t name_size, uint32_t serial_number, uint32_t maximum_component_length,
                               uint32_t file_system_flags, uint32_t file_system_name_buffer,
                               uint32_t file_system_name_size);
uint32_t GetVolumeInformationW(windows_process_t& process, uint32_t root, uint32_t name_buffer,
                               uint32_t name_size, uint32_t serial_number, uint32_t maximum_component_length,
                               uint32_t file_system_flags, uint32_t file_system_name_buffer,
                               uint32_t file_system_name_size);

// kernel/environment.cpp
uint32_t GetEnvironmentStrings(windows_process_t& process);
uint32_t GetEnvironmentVariableA(windows_process_t& process, uint32_t name, uint32_t buffer, uint32_t size);
uint32_t GetEnvironmentVariableW(windows_process_t& process, uint32_t name, uint32_t buffer, uint32_t size);

// kernel/file_services.cpp
uint32_t SetFileTime(windows_process_t& process, uint32_t handle, uint32_t creation, uint32_t last_access,
                     uint32_t last_write);

// kernel/handle_services.cpp
uint32_t OpenEventA(windows_process_t& process, uint32_t access, uint32_t inherit, uint32_t name);
uint32_t OpenEventW(windows_process_t& process, uint32_t access, uint32_t inherit, uint32_t name);

// kernel/heap_handlers.cpp: the process heap serves GlobalAlloc and
// LocalAlloc with plain pointers. FreeEnvironmentStringsA frees for
// FreeEnvironmentStringsW, GlobalFree, LocalFree and free too, each answering
// as its row's function does.
uint32_t HeapSize(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t address);
uint32_t HeapValidate(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t address);
uint32_t GlobalAlloc(windows_process_t& process, uint32_t flags, uint32_t size);
uint32_t LocalReAlloc(windows_process_t& process, uint32_t address, uint32_t size, uint32_t flags);
uint32_t FreeEnvironmentStringsA(windows_process_t& process, const api_export_t& row, uint32_t address);

// kernel/kernel_handlers.cpp: shared by the rows that answer the same.
uint32_t return_argument(windows_process_t& process, uint32_t value);
uint32_t return_true(windows_process_t& process, uint32_t ignored);
uint32_t return_false(windows_process_t& process, uint32_t ignored);
uint32_t no_op(windows_process_t& process);

// kernel/module_handlers.cpp
uint32_t LoadLibraryA(windows_process_t& process, uint32_t name);
uint32_t LoadLibraryW(windows_process_t& process, uint32_t name);
uint32_t LoadLibraryExA(windows_process_t& process, uint32_t name, uint32_t file, uint32_t flags);
uint32_t LoadLibraryExW(windows_process_t& process, uint32_t name, uint32_t file, uint32_t flags);
uint32_t GetModuleHandleA(windows_process_t& process, uint32_t name);
uint32_t GetModuleHandleW(windows_process_t& process, uint32_t name);
uint32_t GetModuleFileNameA(windows_process_t& process, uint32_t module, uint32_t buffer, uint32_t size);
uint32_t GetModuleFileNameW(windows_process_t& process, uint32_t module, uint32_t buffer, uint32_t size);

// kernel/mutexes.cpp: the rows of EnterCriticalSection and
// LeaveCriticalSection are quiet, being called in every loop of some programs.
uint32_t InitializeCriticalSection(windows_process_t& process, uint32_t section);
uint32_t EnterCriticalSection(windows_process_t& process, uint32_t section);
uint32_t LeaveCriticalSection(windows_process_t& process, uint32_t section);
uint32_t DeleteCriticalSection(windows_process_t& process, uint32_t section);

// kernel/process_handlers.cpp: GetCommandLine and GetCurrentProcessId read
// no argument and trace what they answer.
uint32_t GetCommandLineA(windows_process_t& process);
uint32_t GetCommandLineW(windows_process_t& process);
uint32_t GetStdHandle(windows_process_t& process, int32_t which);
uint32_t GetCurrentProcessId(windows_process_t& process);

// kernel/resource_handlers.cpp
uint32_t FindResourceA(windows_process_t& process, uint32_t module, uint32_t name, uint32_t type);
uint32_t FindResourceW(windows_process_t& process, uint32_t module, uint32_t name, uint32_t type);
uint32_t FindResourceExA(windows_process_t& process, uint32_t module, uint32_t type, uint32_t name,
                         uint32_t language);
uint32_t FindResourceExW(windows_process_t& process, uint32_t module, uint32_t type, uint32_t name,
                         uint32_t language);

// kernel/string_functions.cpp
uint32_t MulDiv(windows_process_t& process, int32_t number, int32_t numerator, int32_t denominator);

// kernel/system_info.cpp
uint32_t GlobalGetAtomNameA(windows_process_t& process, uint32_t atom, uint32_t buffer, uint32_t size);
uint32_t GlobalGetAtomNameW(windows_process_t& process, uint32_t atom, uint32_t buffer, uint32_t size);

// kernel/threads.cpp
uint32_t ExitThread(windows_process_t& process, uint32_t exit_code);
uint32_t GetThreadPriority(windows_process_t& process, uint32_t thread);
uint32_t SuspendThread(windows_process_t& process, uint32_t thread);
uint32_t ResumeThread(windows_process_t& process, uint32_t thread);
uint32_t SetThreadAffinityMask(windows_process_t& process, uint32_t thread, uint32_t mask);
uint32_t GetCurrentThread(windows_process_t& process);
uint32_t GetCurrentThreadId(windows_process_t& process);
uint32_t DisableThreadLibraryCalls(windows_process_t& process, uint32_t module);
uint32_t TlsAlloc(windows_process_t& process);
uint32_t TlsGetValue(windows_process_t& process, uint32_t index);
uint32_t TlsSetValue(windows_process_t& process, uint32_t index, uint32_t value);

// kernel/time_services.cpp: traces the count it answers.
uint32_t GetTickCount(windows_process_t& process);

// kernel/virtual_memory.cpp: IsBadReadPtr serves IsBadWritePtr too.
uint32_t IsBadCodePtr(windows_process_t& process, uint32_t address);
uint32_t IsBadReadPtr(windows_process_t& process, uint32_t address, uint32_t size);
uint32_t ReadProcessMemory(windows_process_t& process, uint32_t target, uint32_t remote, uint32_t local,
                           uint32_t size, uint32_t count);
uint32_t WriteProcessMemory(windows_process_t& process, uint32_t target, uint32_t remote, uint32_t local,
                            uint32_t size, uint32_t count);

// user/image_list.cpp: there is no drag image, the drag functions only tell
// whether the window handle is valid.
uint32_t ImageList_DragEnter(windows_process_t& process, uint32_t window, int32_t x, int32_t y);
uint32_t ImageList_DragLeave(windows_process_t& process, uint32_t window);

// user/message_box.cpp
uint32_t MessageBoxA(windows_process_t& process, uint32_t owner, uint32_t text, uint32_t caption,
                     uint32_t type);
uint32_t MessageBoxW(windows_process_t& process, uint32_t owner, uint32_t text, uint32_t caption,
                     uint32_t type);

// services/crt/c_runtime.cpp: the C runtime of msvcrt.dll and crtdll.dll.
// A double argument is two words, low first; a double result goes on the
// guest's x87 stack, EAX 0.
uint32_t crt_malloc(windows_process_t& process, uint32_t size);
uint32_t crt_calloc(windows_process_t& process, uint32_t count, uint32_t size);
uint32_t crt_realloc(windows_process_t& process, uint32_t block, uint32_t size);
uint32_t crt_memcpy(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n);
uint32_t crt_memset(windows_process_t& process, uint32_t destination, uint32_t value, uint32_t n);
uint32_t crt_memchr(windows_process_t& process, uint32_t buffer, uint32_t value, uint32_t n);
uint32_t crt_memcmp(windows_process_t& process, uint32_t a, uint32_t b, uint32_t n);
uint32_t crt_strlen(windows_process_t& process, uint32_t s);
uint32_t crt_strcpy(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t crt_strcat(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t crt_strncpy(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n);
uint32_t crt_strncat(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n);
uint32_t crt_wcsncat(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n);
uint32_t crt_strcmp(windows_process_t& process, uint32_t a, uint32_t b);
uint32_t crt_strcmpi(windows_process_t& process, uint32_t a, uint32_t b);
uint32_t crt_strnicmp(windows_process_t& process, uint32_t a, uint32_t b, uint32_t n);
uint32_t crt_strchr(windows_process_t& process, uint32_t s, uint32_t value);
uint32_t crt_strrchr(windows_process_t& process, uint32_t s, uint32_t value);
uint32_t crt_strstr(windows_process_t& process, uint32_t s, uint32_t sub);
uint32_t crt_toupper(windows_process_t& process, uint32_t c);
uint32_t crt_atoi(windows_process_t& process, uint32_t text);
// The destinations follow the two fixed arguments on the caller's stack.
uint32_t crt_sscanf(windows_process_t& process, uint32_t input, uint32_t format);
uint32_t crt_errno(windows_process_t& process);
uint32_t crt_dllonexit(windows_process_t& process, uint32_t function);
uint32_t crt_fread(windows_process_t& process, uint32_t buffer, uint32_t size, uint32_t count, uint32_t file);
uint32_t crt_fwrite(windows_process_t& process, uint32_t buffer, uint32_t size, uint32_t count,
                    uint32_t file);
uint32_t crt_sin(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_cos(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_exp(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_log(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_acos(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_atan(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_sqrt(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_ceil_x87(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_floor_x87(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_pow(windows_process_t& process, uint32_t x_low, uint32_t x_high, uint32_t y_low,
                 uint32_t y_high);
uint32_t crt_ldexp(windows_process_t& process, uint32_t low, uint32_t high, int32_t exponent);
uint32_t crt_frexp(windows_process_t& process, uint32_t low, uint32_t high, uint32_t exponent_at);
// _ftol: ST(0) to a 64-bit integer in EDX:EAX, ST(0) left in place.
uint32_t crt_ftol_x87(windows_process_t& process);

// services/mci.cpp
uint32_t mciSendStringA(windows_process_t& process, uint32_t command, uint32_t return_buffer, uint32_t size,
                        uint32_t callback);
uint32_t mciSendStringW(windows_process_t& process, uint32_t command, uint32_t return_buffer, uint32_t size,
                        uint32_t callback);

// services/mmio.cpp
uint32_t mmioOpenA(windows_process_t& process, uint32_t name, uint32_t info, uint32_t flags);
uint32_t mmioOpenW(windows_process_t& process, uint32_t name, uint32_t info, uint32_t flags);
uint32_t mmioClose(windows_process_t& process, uint32_t hmmio, uint32_t flags);
uint32_t mmioDescend(windows_process_t& process, uint32_t hmmio, uint32_t pmmcki, uint32_t parent,
                     uint32_t flags);

// services/registry_api.cpp
uint32_t RegCreateKeyExW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t reserved,
                         uint32_t lpClass, uint32_t dwOptions, uint32_t samDesired,
                         uint32_t lpSecurityAttributes, uint32_t phkResult, uint32_t lpdwDisposition);
uint32_t RegOpenKeyExW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t ulOptions,
                       uint32_t samDesired, uint32_t phkResult);
uint32_t RegQueryInfoKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpClass, uint32_t lpcchClass,
                          uint32_t lpReserved, uint32_t lpcSubKeys, uint32_t lpcbMaxSubKeyLen,
                          uint32_t lpcbMaxClassLen, uint32_t lpcValues, uint32_t lpcbMaxValueNameLen,
                          uint32_t lpcbMaxValueLen, uint32_t lpcbSecurityDescriptor,
                          uint32_t lpftLastWriteTime);
uint32_t RegQueryInfoKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpClass, uint32_t lpcchClass,
                          uint32_t lpReserved, uint32_t lpcSubKeys, uint32_t lpcbMaxSubKeyLen,
                          uint32_t lpcbMaxClassLen, uint32_t lpcValues, uint32_t lpcbMaxValueNameLen,
                          uint32_t lpcbMaxValueLen, uint32_t lpcbSecurityDescriptor,
                          uint32_t lpftLastWriteTime);
uint32_t RegQueryValueExW(windows_process_t& process, uint32_t hKey, uint32_t lpValueName,
                          uint32_t lpReserved, uint32_t lpType, uint32_t lpData, uint32_t lpcbData);

// services/system_dll_handlers.cpp: wsock32's byte-order helpers (ntohl and
// ntohs are the same swaps) and its refusals, the file dialogs.
uint32_t wsock_htonl(windows_process_t& process, uint32_t value);
uint32_t wsock_htons(windows_process_t& process, uint32_t value);
uint32_t WSAAsyncSelect(windows_process_t& process, uint32_t socket, uint32_t window, uint32_t message,
                        uint32_t events);
uint32_t WSAGetLastError(windows_process_t& process);
uint32_t GetOpenFileNameA(windows_process_t& process, uint32_t ofn);
uint32_t GetOpenFileNameW(windows_process_t& process, uint32_t ofn);
uint32_t GetSaveFileNameA(windows_process_t& process, uint32_t ofn);
uint32_t GetSaveFileNameW(windows_process_t& process, uint32_t ofn);

// services/winmm_timers.cpp
uint32_t timeGetTime(windows_process_t& process);

// directx/com_handlers.cpp: the Release of the Direct3D objects that need no
// last step.
uint32_t ID3_Release(windows_process_t& process, uint32_t self);

} // namespace windows
