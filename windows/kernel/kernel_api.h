// The kernel32.dll calls and the kernel's own services that other areas use:
// free functions taking the process first. The export rows name the calls as
// "::name"; the internal forms that read their strings already widened, or
// serve the A and W rows alike, take the same process argument. They live
// outside the process class so that a change to one of them rebuilds the
// kernel and its few callers rather than everything that includes
// core/process.h.
//
// A call whose row implementation already has the Windows name keeps its
// internal form under the name in lower case with underscores:
// get_tick_count beside GetTickCount, which traces what it answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "qel/string.h"
#include "qel/vpath.h"
#include "windows/core/handles.h"

namespace windows {

class windows_process_t;
class module_t;
class process_t;
class resource_t;
class thread_t;
struct api_export_t;

// --- Guest threads (kernel/threads.cpp) ---

// A new thread of this process running start(parameter) from the
// thread-start stub; the handle, with the id written to id_pointer when
// not 0.
uint32_t CreateThread(windows_process_t& process, uint32_t attributes, uint32_t stack_size, uint32_t start,
                      uint32_t parameter, uint32_t flags, uint32_t id_pointer);
// Ends the current thread (its exit code already stored); the process
// ends with it when it was the process's last thread.
uint32_t exit_thread(windows_process_t& process);
uint32_t TerminateThread(windows_process_t& process, uint32_t thread, uint32_t exit_code);
uint32_t GetExitCodeThread(windows_process_t& process, uint32_t thread, uint32_t pointer);
uint32_t SetThreadPriority(windows_process_t& process, uint32_t thread, int32_t priority);
// The thread of a handle; FFFFFFFEh means the current thread when
// `pseudo` is set. Empty when the handle names no thread.
live_handle_t<thread_t> thread_of(windows_process_t& process, uint32_t handle, bool pseudo);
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

// --- Events and heaps made at set-up (kernel/events.cpp, kernel/heap_handlers.cpp) ---

// An event; a named one is found again by a second create (last error 183).
uint32_t CreateEventA(windows_process_t& process, uint32_t attributes, uint32_t manual_reset,
                      uint32_t initial_state, uint32_t name);
uint32_t SetEvent(windows_process_t& process, uint32_t event);
// A heap whose first block is the maximum size clamped to 4 KB-16 MB.
uint32_t HeapCreate(windows_process_t& process, uint32_t options, uint32_t initial_size,
                    uint32_t maximum_size);
// The heap made with the process, which GlobalAlloc and LocalAlloc use.
uint32_t GetProcessHeap(windows_process_t& process);

// --- Blocks of a heap (core/heap.cpp) ---

uint32_t HeapAlloc(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t size);
uint32_t HeapFree(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t address);
uint32_t HeapReAlloc(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t address, uint32_t size);

// --- Blocking host calls (kernel/host_calls.cpp) ---

// Runs `body` on a host worker while the calling guest thread waits and
// the other guest threads go on; the body's result, or its exception
// thrown again here. Called on the cothread of an API call of the current
// thread. The body works on host copies only: it touches no guest memory,
// CPU, scheduler or handle table. `name` (the API's) serves tracing.
uint32_t run_host_call(windows_process_t& process, const char* name, std::function<uint32_t()> body);

// --- Waits (kernel/waits.cpp) ---

// Gives the CPU to other guest threads until the current thread's wait
// (set up by the caller) ends; its result. With `charge`, a wait that an
// object ended costs the thread a quantum unit.
uint32_t wait_and_yield(windows_process_t& process, bool charge);
uint32_t WaitForSingleObject(windows_process_t& process, uint32_t handle, uint32_t timeout);
uint32_t WaitForMultipleObjects(windows_process_t& process, uint32_t count, uint32_t handles,
                                uint32_t wait_all, uint32_t timeout);
uint32_t Sleep(windows_process_t& process, uint32_t milliseconds);

// --- Process start-up information and its end (kernel/process_handlers.cpp) ---

// Ends this process with `exit_code` (recorded on the process object and,
// for the machine's first program, as the machine's result). The current
// process's end completes at the scheduler's next switch.
void end_process(windows_process_t& process, uint32_t exit_code);

// --- Paths, files, copy, move and delete, console output (kernel/paths.cpp,
//     kernel/file_services.cpp, kernel/file_copy.cpp, kernel/console_output.cpp) ---

// The absolute guest path of a guest path: '/' becomes '\\', blanks at the
// ends and control bytes go, a relative path is resolved against
// current_directory, and "." and ".." are folded per component (".."
// stops at the drive root). Never fails; consults no file system.
vpath_t make_full_path(const windows_process_t& process, std::u16string_view path);
// A guest string argument (Windows-1252 or UTF-16) as a host wide string.
qel::wstring_t read_path_argument(windows_process_t& process, uint32_t address, bool wide);
// Writes UTF-8 text to a guest buffer of `size` characters by the buffer
// convention (the length, or the length plus 1 when it does not fit).
uint32_t write_path_result(windows_process_t& process, uint32_t buffer, uint32_t size,
                           const qel::string_t& text, bool wide);
uint32_t GetCurrentDirectory(windows_process_t& process, uint32_t size, uint32_t buffer, bool wide);
uint32_t SetCurrentDirectory(windows_process_t& process, const qel::wstring_t& path);
uint32_t GetFullPathName(windows_process_t& process, const qel::wstring_t& name, uint32_t size,
                         uint32_t buffer, uint32_t file_part, bool wide);
// `folder` and `extension` are guest addresses (0: none).
uint32_t SearchPath(windows_process_t& process, uint32_t folder, uint32_t name, uint32_t extension,
                    uint32_t size, uint32_t buffer, uint32_t file_part, bool wide);
// A new file handle, or FFFFFFFFh with the thread's last error set.
uint32_t CreateFile(windows_process_t& process, const qel::wstring_t& name, uint32_t access,
                    uint32_t disposition);
uint32_t ReadFile(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                  uint32_t count_pointer, uint32_t overlapped);
uint32_t WriteFile(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                   uint32_t count_pointer, uint32_t overlapped);
uint32_t SetFilePointer(windows_process_t& process, uint32_t handle, uint32_t distance,
                        uint32_t distance_high, uint32_t method);
uint32_t GetFileSize(windows_process_t& process, uint32_t handle, uint32_t size_high);
uint32_t GetFileType(windows_process_t& process, uint32_t handle);
uint32_t GetFileAttributes(windows_process_t& process, const qel::wstring_t& name);
uint32_t SetFileAttributes(windows_process_t& process, const qel::wstring_t& name);
uint32_t CopyFile(windows_process_t& process, const qel::wstring_t& source, const qel::wstring_t& target,
                  uint32_t fail_if_exists);
uint32_t MoveFile(windows_process_t& process, const qel::wstring_t& source, const qel::wstring_t& target);
uint32_t DeleteFile(windows_process_t& process, const qel::wstring_t& name);
uint32_t GetCurrentDirectoryA(windows_process_t& process, uint32_t size, uint32_t buffer);
uint32_t GetCurrentDirectoryW(windows_process_t& process, uint32_t size, uint32_t buffer);
uint32_t SetCurrentDirectoryA(windows_process_t& process, uint32_t path);
uint32_t SetCurrentDirectoryW(windows_process_t& process, uint32_t path);
uint32_t GetFullPathNameA(windows_process_t& process, uint32_t name, uint32_t size, uint32_t buffer,
                          uint32_t file_part);
uint32_t GetFullPathNameW(windows_process_t& process, uint32_t name, uint32_t size, uint32_t buffer,
                          uint32_t file_part);
uint32_t SearchPathA(windows_process_t& process, uint32_t folder, uint32_t name, uint32_t extension,
                     uint32_t size, uint32_t buffer, uint32_t file_part);
uint32_t SearchPathW(windows_process_t& process, uint32_t folder, uint32_t name, uint32_t extension,
                     uint32_t size, uint32_t buffer, uint32_t file_part);
uint32_t GetSystemDirectoryA(windows_process_t& process, uint32_t buffer, uint32_t size);
uint32_t GetSystemDirectoryW(windows_process_t& process, uint32_t buffer, uint32_t size);
uint32_t GetWindowsDirectoryA(windows_process_t& process, uint32_t buffer, uint32_t size);
uint32_t GetWindowsDirectoryW(windows_process_t& process, uint32_t buffer, uint32_t size);
uint32_t CreateFileA(windows_process_t& process, uint32_t name, uint32_t access, uint32_t share,
                     uint32_t security, uint32_t disposition, uint32_t flags, uint32_t template_file);
uint32_t CreateFileW(windows_process_t& process, uint32_t name, uint32_t access, uint32_t share,
                     uint32_t security, uint32_t disposition, uint32_t flags, uint32_t template_file);
uint32_t GetFileAttributesA(windows_process_t& process, uint32_t name);
uint32_t GetFileAttributesW(windows_process_t& process, uint32_t name);
uint32_t SetFileAttributesA(windows_process_t& process, uint32_t name, uint32_t attributes);
uint32_t SetFileAttributesW(windows_process_t& process, uint32_t name, uint32_t attributes);
uint32_t CopyFileA(windows_process_t& process, uint32_t source, uint32_t target, uint32_t fail_if_exists);
uint32_t CopyFileW(windows_process_t& process, uint32_t source, uint32_t target, uint32_t fail_if_exists);
uint32_t MoveFileA(windows_process_t& process, uint32_t source, uint32_t target);
uint32_t MoveFileW(windows_process_t& process, uint32_t source, uint32_t target);
uint32_t DeleteFileA(windows_process_t& process, uint32_t name);
uint32_t DeleteFileW(windows_process_t& process, uint32_t name);
uint32_t SetFileTime(windows_process_t& process, uint32_t handle, uint32_t creation, uint32_t last_access,
                     uint32_t last_write);
// The text goes to the console the handle names.
uint32_t WriteConsoleA(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                       uint32_t written_pointer, uint32_t reserved);
uint32_t WriteConsoleW(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                       uint32_t written_pointer, uint32_t reserved);

// --- Start-up information, environment, time, system information (kernel/process_handlers.cpp,
//     kernel/environment.cpp, kernel/time_services.cpp, kernel/system_info.cpp) ---

// The end of a 16-bit program that asked DOS to terminate it: ExitProcess
// for the current process, the thread left on its DOS call.
uint32_t exit_current_process(windows_process_t& process, uint32_t exit_code = 0);
// Reads its exit code itself (its row hands it none), and only when the
// process is not already ending.
uint32_t ExitProcess(windows_process_t& process);
uint32_t SetPriorityClass(windows_process_t& process, uint32_t process_handle, uint32_t priority_class);
uint32_t GetProcessAffinityMask(windows_process_t& process, uint32_t process_handle, uint32_t process_mask,
                                uint32_t system_mask);
uint32_t GetCurrentProcess(windows_process_t& process);
uint32_t GetStartupInfoA(windows_process_t& process, uint32_t address);
uint32_t GetExitCodeProcess(windows_process_t& process, uint32_t process_handle, uint32_t code);
uint32_t GetProcessVersion(windows_process_t& process, uint32_t id);
// GetCommandLine and GetCurrentProcessId read no argument and trace what
// they answer.
uint32_t GetCommandLineA(windows_process_t& process);
uint32_t GetCommandLineW(windows_process_t& process);
uint32_t GetStdHandle(windows_process_t& process, int32_t which);
uint32_t GetCurrentProcessId(windows_process_t& process);
// The whole environment as one new block of the process heap (0 when the
// heap has no room).
uint32_t get_environment_strings(windows_process_t& process, bool wide);
uint32_t GetEnvironmentVariable(windows_process_t& process, uint32_t name, uint32_t buffer, uint32_t size,
                                bool wide);
uint32_t SetEnvironmentVariable(windows_process_t& process, uint32_t name, uint32_t value, bool wide);
uint32_t GetEnvironmentStringsW(windows_process_t& process);
uint32_t SetEnvironmentVariableA(windows_process_t& process, uint32_t name, uint32_t value);
uint32_t SetEnvironmentVariableW(windows_process_t& process, uint32_t name, uint32_t value);
uint32_t GetEnvironmentStrings(windows_process_t& process);
uint32_t GetEnvironmentVariableA(windows_process_t& process, uint32_t name, uint32_t buffer, uint32_t size);
uint32_t GetEnvironmentVariableW(windows_process_t& process, uint32_t name, uint32_t buffer, uint32_t size);
// The clocks (also called directly by the registry, the Win16 date
// services and the built-in controls).
uint32_t get_tick_count(windows_process_t& process);
// Traces the count it answers.
uint32_t GetTickCount(windows_process_t& process);
uint32_t QueryPerformanceCounter(windows_process_t& process, uint32_t count);
uint32_t QueryPerformanceFrequency(windows_process_t& process, uint32_t frequency);
uint32_t GetSystemTimeAsFileTime(windows_process_t& process, uint32_t file_time);
uint32_t GetSystemTime(windows_process_t& process, uint32_t system_time);
uint32_t GetLocalTime(windows_process_t& process, uint32_t system_time);
uint32_t FileTimeToSystemTime(windows_process_t& process, uint32_t file_time, uint32_t system_time);
uint32_t FileTimeToLocalFileTime(windows_process_t& process, uint32_t file_time, uint32_t local_file_time);
uint32_t LocalFileTimeToFileTime(windows_process_t& process, uint32_t local_file_time, uint32_t file_time);
uint32_t DosDateTimeToFileTime(windows_process_t& process, uint32_t fat_date, uint32_t fat_time,
                               uint32_t file_time);
uint32_t GetTimeZoneInformation(windows_process_t& process, uint32_t information);
uint32_t GetVersionEx(windows_process_t& process, uint32_t information, bool wide);
uint32_t GetComputerName(windows_process_t& process, uint32_t buffer, uint32_t size_pointer, bool wide);
uint32_t GlobalGetAtomName(windows_process_t& process, uint32_t atom, uint32_t buffer, uint32_t size,
                           bool wide);
uint32_t GlobalGetAtomNameA(windows_process_t& process, uint32_t atom, uint32_t buffer, uint32_t size);
uint32_t GlobalGetAtomNameW(windows_process_t& process, uint32_t atom, uint32_t buffer, uint32_t size);
uint32_t GetVersion(windows_process_t& process);
uint32_t GetVersionExA(windows_process_t& process, uint32_t information);
uint32_t GetVersionExW(windows_process_t& process, uint32_t information);
uint32_t GetSystemInfo(windows_process_t& process, uint32_t information);
uint32_t GetComputerNameA(windows_process_t& process, uint32_t buffer, uint32_t size_pointer);
uint32_t GetComputerNameW(windows_process_t& process, uint32_t buffer, uint32_t size_pointer);
uint32_t IsProcessorFeaturePresent(windows_process_t& process, uint32_t feature);

// --- Synchronisation objects and handle services (kernel/events.cpp,
// kernel/mutexes.cpp, kernel/interlocked.cpp, kernel/handle_services.cpp,
// kernel/file_mappings.cpp) ---

// CreateEventA's wide form: the name read as UTF-16.
uint32_t CreateEventW(windows_process_t& process, uint32_t attributes, uint32_t manual_reset,
                      uint32_t initial_state, uint32_t name);
// An event created (or a named one found) from a host name; last error
// 183 when the name was registered already, else 0.
uint32_t create_event(windows_process_t& process, uint32_t manual_reset, uint32_t initial_state,
                      const qel::wstring_t* name);
uint32_t ResetEvent(windows_process_t& process, uint32_t event);
uint32_t CreateMutexA(windows_process_t& process, uint32_t attributes, uint32_t initial_owner, uint32_t name);
uint32_t CreateMutexW(windows_process_t& process, uint32_t attributes, uint32_t initial_owner, uint32_t name);
uint32_t create_mutex(windows_process_t& process, uint32_t initial_owner, const qel::wstring_t* name);
// The release of the mutex of `mutex` by the current thread (ReleaseMutex,
// LeaveCriticalSection): FALSE only when the handle names no mutex.
uint32_t release_mutex(windows_process_t& process, uint32_t mutex);
void initialize_critical_section(windows_process_t& process, uint32_t section);
void enter_critical_section(windows_process_t& process, uint32_t section);
void delete_critical_section(windows_process_t& process, uint32_t section);
// The rows of EnterCriticalSection and LeaveCriticalSection are quiet,
// being called in every loop of some programs.
uint32_t InitializeCriticalSection(windows_process_t& process, uint32_t section);
uint32_t EnterCriticalSection(windows_process_t& process, uint32_t section);
uint32_t LeaveCriticalSection(windows_process_t& process, uint32_t section);
uint32_t DeleteCriticalSection(windows_process_t& process, uint32_t section);
uint32_t InterlockedIncrement(windows_process_t& process, uint32_t addend);
uint32_t InterlockedDecrement(windows_process_t& process, uint32_t addend);
uint32_t CloseHandle(windows_process_t& process, uint32_t object);
uint32_t DuplicateHandle(windows_process_t& process, uint32_t source_process, uint32_t source,
                         uint32_t target_process, uint32_t target, uint32_t access, uint32_t inherit,
                         uint32_t options);
// OpenEventA/W with the name already read.
uint32_t open_event(windows_process_t& process, const qel::wstring_t& name);
uint32_t OpenEventA(windows_process_t& process, uint32_t access, uint32_t inherit, uint32_t name);
uint32_t OpenEventW(windows_process_t& process, uint32_t access, uint32_t inherit, uint32_t name);
uint32_t CreateFileMappingA(windows_process_t& process, uint32_t file, uint32_t attributes, uint32_t protect,
                            uint32_t size_high, uint32_t size_low, uint32_t name);
uint32_t CreateFileMappingW(windows_process_t& process, uint32_t file, uint32_t attributes, uint32_t protect,
                            uint32_t size_high, uint32_t size_low, uint32_t name);
uint32_t create_file_mapping(windows_process_t& process, uint32_t file, uint32_t size_high, uint32_t size_low,
                             const qel::wstring_t* name);

// --- Virtual memory, heaps, modules and resources (kernel/virtual_memory.cpp,
//     kernel/heap_handlers.cpp, kernel/module_handlers.cpp, kernel/resource_handlers.cpp) ---

uint32_t VirtualAlloc(windows_process_t& process, uint32_t address, uint32_t size, uint32_t type,
                      uint32_t protect);
uint32_t VirtualFree(windows_process_t& process, uint32_t address, uint32_t size, uint32_t type);
uint32_t VirtualProtect(windows_process_t& process, uint32_t address, uint32_t size, uint32_t protect,
                        uint32_t old_protect);
uint32_t VirtualQuery(windows_process_t& process, uint32_t address, uint32_t buffer, uint32_t length);
uint32_t GlobalMemoryStatus(windows_process_t& process, uint32_t buffer);
// Read/WriteProcessMemory (write: from local to remote), range by range
// of this process's own address space.
uint32_t copy_process_memory(windows_process_t& process, uint32_t process_handle, uint32_t remote,
                             uint32_t local, uint32_t size, uint32_t count_pointer, bool write);
// IsBadReadPtr serves IsBadWritePtr too.
uint32_t IsBadCodePtr(windows_process_t& process, uint32_t address);
uint32_t IsBadReadPtr(windows_process_t& process, uint32_t address, uint32_t size);
uint32_t ReadProcessMemory(windows_process_t& process, uint32_t target, uint32_t remote, uint32_t local,
                           uint32_t size, uint32_t count);
uint32_t WriteProcessMemory(windows_process_t& process, uint32_t target, uint32_t remote, uint32_t local,
                            uint32_t size, uint32_t count);
uint32_t heap_size(windows_process_t& process, uint32_t heap, uint32_t address);
uint32_t heap_validate(windows_process_t& process, uint32_t heap, uint32_t address);
uint32_t HeapDestroy(windows_process_t& process, uint32_t heap);
uint32_t HeapSize(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t address);
uint32_t HeapValidate(windows_process_t& process, uint32_t heap, uint32_t flags, uint32_t address);
// The process heap serves GlobalAlloc and LocalAlloc with plain pointers.
// FreeEnvironmentStringsA frees for FreeEnvironmentStringsW, GlobalFree,
// LocalFree and free too, each answering as its row's function does.
uint32_t GlobalAlloc(windows_process_t& process, uint32_t flags, uint32_t size);
uint32_t LocalReAlloc(windows_process_t& process, uint32_t address, uint32_t size, uint32_t flags);
uint32_t FreeEnvironmentStringsA(windows_process_t& process, const api_export_t& row, uint32_t address);
// The module whose base is the handle with its two low bits cleared, or null.
module_t* module_of_handle(const windows_process_t& process, uint32_t handle);
uint32_t LoadLibraryEx(windows_process_t& process, const qel::wstring_t& file_name, uint32_t flags);
uint32_t FreeLibrary(windows_process_t& process, uint32_t handle);
// Whether nothing holds the module any more: no LoadLibrary reference,
// no importer, and it is neither built in nor the program's own image.
bool module_unused(const windows_process_t& process, const module_t& module);
// Takes a module out of the process: its resources, its selectors and
// local heaps (NE), its entry in the module table; then releases its
// imports, unloading those that nothing else holds. The module's entry
// point is not called here.
void unload_module(windows_process_t& process, module_t& module);
uint32_t GetProcAddress(windows_process_t& process, uint32_t handle, uint32_t name);
// Null: the program's module.
uint32_t GetModuleHandle(windows_process_t& process, const qel::wstring_t* module_name);
uint32_t GetModuleFileName(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t size,
                           bool wide);
uint32_t LoadLibraryA(windows_process_t& process, uint32_t name);
uint32_t LoadLibraryW(windows_process_t& process, uint32_t name);
uint32_t LoadLibraryExA(windows_process_t& process, uint32_t name, uint32_t file, uint32_t flags);
uint32_t LoadLibraryExW(windows_process_t& process, uint32_t name, uint32_t file, uint32_t flags);
uint32_t GetModuleHandleA(windows_process_t& process, uint32_t name);
uint32_t GetModuleHandleW(windows_process_t& process, uint32_t name);
uint32_t GetModuleFileNameA(windows_process_t& process, uint32_t module, uint32_t buffer, uint32_t size);
uint32_t GetModuleFileNameW(windows_process_t& process, uint32_t module, uint32_t buffer, uint32_t size);
// The resource-information value (data entry offset) or 0.
uint32_t FindResource(windows_process_t& process, uint32_t module, uint32_t type, uint32_t name,
                      uint16_t language, bool wide);
uint32_t FindResourceA(windows_process_t& process, uint32_t module, uint32_t name, uint32_t type);
uint32_t FindResourceW(windows_process_t& process, uint32_t module, uint32_t name, uint32_t type);
uint32_t FindResourceExA(windows_process_t& process, uint32_t module, uint32_t type, uint32_t name,
                         uint32_t language);
uint32_t FindResourceExW(windows_process_t& process, uint32_t module, uint32_t type, uint32_t name,
                         uint32_t language);
const live_handle_t<resource_t>* loaded_resource(const windows_process_t& process, uint32_t module,
                                                 uint32_t information);
uint32_t LoadResource(windows_process_t& process, uint32_t module, uint32_t information);
uint32_t LockResource(windows_process_t& process, uint32_t resource);
uint32_t SizeofResource(windows_process_t& process, uint32_t module, uint32_t information);
uint32_t FreeResource(windows_process_t& process, uint32_t resource);

// --- Strings, code pages, locale, unwinding and debug services (kernel/string_functions.cpp,
// kernel/code_pages.cpp, kernel/locale_info.cpp, kernel/debug_services.cpp) ---

// The lstr twins that the 16-bit LSTRCAT and LSTRCMP use as they are.
uint32_t lstrcatA(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t lstrcatW(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t lstrcmpA(windows_process_t& process, uint32_t first, uint32_t second);
uint32_t lstrcmpiA(windows_process_t& process, uint32_t first, uint32_t second);
uint32_t lstrcmpW(windows_process_t& process, uint32_t first, uint32_t second);
uint32_t lstrcmpiW(windows_process_t& process, uint32_t first, uint32_t second);
uint32_t CompareStringA(windows_process_t& process, uint32_t locale, uint32_t flags, uint32_t first,
                        int32_t first_count, uint32_t second, int32_t second_count);
uint32_t CompareStringW(windows_process_t& process, uint32_t locale, uint32_t flags, uint32_t first,
                        int32_t first_count, uint32_t second, int32_t second_count);
uint32_t GetStringTypeW(windows_process_t& process, uint32_t info_type, uint32_t source, int32_t count,
                        uint32_t types);
uint32_t LCMapStringW(windows_process_t& process, uint32_t locale, uint32_t flags, uint32_t source,
                      int32_t count, uint32_t destination, uint32_t destination_size);
uint32_t MultiByteToWideChar(windows_process_t& process, uint32_t code_page, uint32_t flags, uint32_t source,
                             int32_t source_count, uint32_t destination, uint32_t destination_size);
uint32_t WideCharToMultiByte(windows_process_t& process, uint32_t code_page, uint32_t flags, uint32_t source,
                             int32_t source_count, uint32_t destination, uint32_t destination_size,
                             uint32_t default_char, uint32_t used_default_char);
uint32_t GetCPInfo(windows_process_t& process, uint32_t code_page, uint32_t info);
// GetLocaleInfoA (wide false) and GetLocaleInfoW; the locale is ignored.
uint32_t GetLocaleInfo(windows_process_t& process, uint32_t type, uint32_t buffer, int32_t size, bool wide);
// Unwinds the calling thread's registration chain down to target_frame
// (0: all of it); the guest goes on at the caller's return address.
uint32_t rtl_unwind(windows_process_t& process, uint32_t target_frame, uint32_t record,
                    uint32_t return_value);
uint32_t lstrlenA(windows_process_t& process, uint32_t text);
uint32_t lstrlenW(windows_process_t& process, uint32_t text);
uint32_t lstrcpyA(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t lstrcpyW(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t lstrcpynA(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t limit);
uint32_t lstrcpynW(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t limit);
uint32_t MulDiv(windows_process_t& process, int32_t number, int32_t numerator, int32_t denominator);
// GetACP and GetOEMCP.
uint32_t GetACP(windows_process_t& process);
uint32_t IsValidCodePage(windows_process_t& process, uint32_t code_page);
uint32_t GetLocaleInfoA(windows_process_t& process, uint32_t locale, uint32_t type, uint32_t buffer,
                        uint32_t size);
uint32_t GetLocaleInfoW(windows_process_t& process, uint32_t locale, uint32_t type, uint32_t buffer,
                        uint32_t size);
uint32_t GetUserDefaultLCID(windows_process_t& process);
uint32_t IsValidLocale(windows_process_t& process, uint32_t locale, uint32_t flags);
uint32_t DebugBreak(windows_process_t& process);
uint32_t OutputDebugStringA(windows_process_t& process, uint32_t text);
uint32_t OutputDebugStringW(windows_process_t& process, uint32_t text);
uint32_t SetLastError(windows_process_t& process, uint32_t error);
// GetLastError traces the error it answers.
uint32_t GetLastError(windows_process_t& process);
uint32_t RtlUnwind(windows_process_t& process, uint32_t target_frame, uint32_t target_ip, uint32_t record,
                   uint32_t return_value);

// --- Process creation and profiles (kernel/process_creation.cpp, kernel/profiles.cpp) ---

// CreateProcessA (wide false) and CreateProcessW: the arguments the call
// reads (guest addresses); 1, or 0 with the last error set.
uint32_t CreateProcess(windows_process_t& process, uint32_t application_name, uint32_t command_line,
                       uint32_t environment_block, uint32_t directory, uint32_t startup_info,
                       uint32_t process_information, bool wide);
// 32 once the new program has asked for its first message or has ended;
// 0 when it did not start.
uint32_t WinExec(windows_process_t& process, uint32_t command_line);
// The registry key of a profile file and section (guest strings, 0 for none).
qel::wstring_t profile_registry_path(windows_process_t& process, uint32_t file_name, uint32_t section,
                                     bool wide);
uint32_t GetPrivateProfileInt(windows_process_t& process, uint32_t section, uint32_t key, uint32_t fallback,
                              uint32_t file_name, bool wide);
uint32_t GetPrivateProfileString(windows_process_t& process, uint32_t section, uint32_t key,
                                 uint32_t fallback, uint32_t buffer, uint32_t size, uint32_t file_name,
                                 bool wide);
uint32_t WritePrivateProfileString(windows_process_t& process, uint32_t section, uint32_t key,
                                   uint32_t string, uint32_t file_name, bool wide);
uint32_t CreateProcessA(windows_process_t& process, uint32_t lpApplicationName, uint32_t lpCommandLine,
                        uint32_t lpProcessAttributes, uint32_t lpThreadAttributes, uint32_t bInheritHandles,
                        uint32_t dwCreationFlags, uint32_t lpEnvironment, uint32_t lpCurrentDirectory,
                        uint32_t lpStartupInfo, uint32_t lpProcessInformation);
uint32_t CreateProcessW(windows_process_t& process, uint32_t lpApplicationName, uint32_t lpCommandLine,
                        uint32_t lpProcessAttributes, uint32_t lpThreadAttributes, uint32_t bInheritHandles,
                        uint32_t dwCreationFlags, uint32_t lpEnvironment, uint32_t lpCurrentDirectory,
                        uint32_t lpStartupInfo, uint32_t lpProcessInformation);
uint32_t GetPrivateProfileIntA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                               uint32_t nDefault, uint32_t lpFileName);
uint32_t GetPrivateProfileIntW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                               uint32_t nDefault, uint32_t lpFileName);
uint32_t GetProfileIntA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                        uint32_t nDefault);
uint32_t GetProfileIntW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                        uint32_t nDefault);
uint32_t GetPrivateProfileStringA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                                  uint32_t lpDefault, uint32_t lpReturnedString, uint32_t nSize,
                                  uint32_t lpFileName);
uint32_t GetPrivateProfileStringW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                                  uint32_t lpDefault, uint32_t lpReturnedString, uint32_t nSize,
                                  uint32_t lpFileName);
uint32_t GetProfileStringA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                           uint32_t lpDefault, uint32_t lpReturnedString, uint32_t nSize);
uint32_t GetProfileStringW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                           uint32_t lpDefault, uint32_t lpReturnedString, uint32_t nSize);
uint32_t WritePrivateProfileStringA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                                    uint32_t lpString, uint32_t lpFileName);
uint32_t WritePrivateProfileStringW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                                    uint32_t lpString, uint32_t lpFileName);

// --- Directories, file search, temporary files, drives and OpenFile (kernel/directories.cpp,
//     kernel/find_files.cpp, kernel/temp_files.cpp, kernel/drives.cpp, kernel/open_file.cpp) ---

uint32_t CreateDirectory(windows_process_t& process, const qel::wstring_t& path);
uint32_t RemoveDirectory(windows_process_t& process, const qel::wstring_t& path);
// A search handle with the first entry written to `find_data`
// (WIN32_FIND_DATAA, or WIN32_FIND_DATAW when wide), or FFFFFFFFh.
uint32_t FindFirstFile(windows_process_t& process, const qel::wstring_t& pattern, uint32_t find_data,
                       bool wide);
uint32_t FindNextFile(windows_process_t& process, uint32_t search, uint32_t find_data, bool wide);
uint32_t FindClose(windows_process_t& process, uint32_t search);
uint32_t GetTempPath(windows_process_t& process, uint32_t size, uint32_t buffer, bool wide);
// The number that gave a free name, its path written to `buffer` (260
// characters); 0 with last error 80 when no name of the folder is free.
uint32_t GetTempFileName(windows_process_t& process, const qel::wstring_t& folder,
                         const qel::wstring_t& prefix, uint32_t unique, uint32_t buffer, bool wide);
uint32_t GetLogicalDrives(windows_process_t& process);
uint32_t GetLogicalDriveStrings(windows_process_t& process, uint32_t size, uint32_t buffer, bool wide);
uint32_t GetDriveType(windows_process_t& process, const qel::wstring_t& root);
uint32_t GetDiskFreeSpace(windows_process_t& process, const qel::wstring_t& root,
                          uint32_t sectors_per_cluster, uint32_t bytes_per_sector, uint32_t free_clusters,
                          uint32_t total_clusters);
// Stops the machine for a drive other than C:, D: and E:.
uint32_t GetVolumeInformation(windows_process_t& process, const qel::wstring_t& root, uint32_t name_buffer,
                              uint32_t name_size, uint32_t serial, uint32_t max_component, uint32_t flags,
                              uint32_t file_system, uint32_t file_system_size, bool wide);
// OpenFile with linear addresses of the name and the OFSTRUCT: the
// kernel32 export and the Win16 OPENFILE share it.
uint32_t OpenFile(windows_process_t& process, uint32_t file_name, uint32_t reopen_buffer, uint32_t style);
uint32_t CreateDirectoryA(windows_process_t& process, uint32_t path, uint32_t attributes);
uint32_t CreateDirectoryW(windows_process_t& process, uint32_t path, uint32_t attributes);
uint32_t RemoveDirectoryA(windows_process_t& process, uint32_t path);
uint32_t RemoveDirectoryW(windows_process_t& process, uint32_t path);
uint32_t FindFirstFileA(windows_process_t& process, uint32_t name, uint32_t data);
uint32_t FindFirstFileW(windows_process_t& process, uint32_t name, uint32_t data);
uint32_t FindNextFileA(windows_process_t& process, uint32_t search, uint32_t data);
uint32_t FindNextFileW(windows_process_t& process, uint32_t search, uint32_t data);
uint32_t GetTempPathA(windows_process_t& process, uint32_t size, uint32_t buffer);
uint32_t GetTempPathW(windows_process_t& process, uint32_t size, uint32_t buffer);
uint32_t GetTempFileNameA(windows_process_t& process, uint32_t folder, uint32_t prefix, uint32_t unique,
                          uint32_t buffer);
uint32_t GetTempFileNameW(windows_process_t& process, uint32_t folder, uint32_t prefix, uint32_t unique,
                          uint32_t buffer);
uint32_t GetLogicalDriveStringsA(windows_process_t& process, uint32_t size, uint32_t buffer);
uint32_t GetLogicalDriveStringsW(windows_process_t& process, uint32_t size, uint32_t buffer);
uint32_t GetDriveTypeA(windows_process_t& process, uint32_t root);
uint32_t GetDriveTypeW(windows_process_t& process, uint32_t root);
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

// --- Rows that answer alike (kernel/kernel_handlers.cpp) ---

uint32_t return_argument(windows_process_t& process, uint32_t value);
uint32_t return_true(windows_process_t& process, uint32_t ignored);
uint32_t return_false(windows_process_t& process, uint32_t ignored);
uint32_t no_op(windows_process_t& process);

} // namespace windows
