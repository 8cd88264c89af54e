// The environment of one emulated Windows process: everything it has beyond
// its CPU state. Its address space, handles into the machine's table, its
// threads, standard handles and heap, command line and environment, and the
// per-process state of the API families. An area with much state of its own
// (DirectX, the multimedia DLL, the 16-bit system DLLs) keeps it in an
// object declared in its own folder, which the process holds and only the
// area's users include; the others add their members here. Every API
// implementation is a member of this class.
//
// The process object (process_t) owns the environment; destroying it shuts
// the environment down and then destroys the members in reverse order, so
// the modules, heaps and guest blocks are gone before the address space.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i386/log_type.h"
#include "qel/string.h"
#include "qel/vpath.h"
#include "windows/core/address_space.h"
#include "windows/core/com_objects.h"
#include "windows/core/export_trace.h"
#include "windows/core/handles.h"
#include "windows/core/heap.h"
#include "windows/core/local_heap.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/thread.h"
#include "windows/kernel/environment.h"

class system_t;

namespace i386 {
class i386_t;
} // namespace i386

namespace windows {

class windows_t;
class windowclass_t;
class icon_t;
class dc_t;
class brush_t;
class waveout_t;
class mci_device_t;
class comobj_t;
struct api_export_t;
struct far16_t;
struct rect_t;
struct point_t;
class rgn_t;

class dd_surface_t;
// The state of the areas that keep much of it, each in a header of its own
// (directx/directx_state.h, services/winmm_state.h, win16/win16_state.h,
// user/user_state.h): a change to one area's state rebuilds that area and its
// users only.
struct directx_state_t;
struct user_state_t;
struct win16_state_t;
struct winmm_state_t;

class windows_process_t {
public:
    // Over `cpu` (the machine's main CPU object or one of the process's own).
    windows_process_t(windows_t* machine, i386::i386_t* cpu, bool is_16bit);
    // shutdown, then the members in reverse order.
    virtual ~windows_process_t();
    windows_process_t(const windows_process_t&) = delete;
    windows_process_t& operator=(const windows_process_t&) = delete;

    // The orderly end of the process's activity; runs once. From then on
    // guest blocks and heaps stop giving memory back (closing), because the
    // address space goes away as a whole.
    void shutdown();
    // Makes `thread` the process's current thread and points the thread
    // information block descriptor (GDT entry 7, FS selector 3Bh) at its block.
    void set_current_thread(live_handle_t<thread_t> thread);
    // The current thread's last error; nothing without a current thread.
    void set_last_error(uint32_t error);
    // A new thread, timer or multimedia timer id: the last one plus 4.
    uint32_t next_identifier() { return last_identifier += 4; }

    // --- Guest memory (address_space.cpp) ---

    // Makes size bytes at address (0: anywhere) exist in the address space;
    // {0, 0, null} on failure.
    virtual_range_t alloc_virtual(uint32_t size, uint32_t address);
    bool free_virtual(uint32_t address);
    // Allocates and fills the descriptor block (GDT, LDT, IDT, TSS, stubs).
    void build_descriptor_tables();

    // --- Heaps (heap.cpp) ---

    uint32_t HeapAlloc(uint32_t heap, uint32_t flags, uint32_t size);
    uint32_t HeapFree(uint32_t heap, uint32_t flags, uint32_t address);
    uint32_t HeapReAlloc(uint32_t heap, uint32_t flags, uint32_t address, uint32_t size);

    // --- The handler of a typed implementation (core/export_adapter.h) ---

    // Reads `words` argument words from the guest stack (the implementation's
    // own count when 0), traces the call as `trace` chooses (by default its
    // first two words) and hands the implementation its arguments; its
    // result becomes EAX.
    template <auto implementation, unsigned words = 0, export_trace_t trace = export_trace_t{}>
    uint32_t export_adapter(const api_export_t& row);
    // The same for a Win16 row (core/export_adapter16.h): reads the words
    // the implementation's parameter types say, Pascal order, traces the
    // call as `trace` (an export_trace_t) chooses, returns the result in DX:AX.
    template <auto implementation, unsigned words, auto trace>
    uint32_t export_adapter16(const api_export_t& row);

    // --- Guest threads (kernel/threads.cpp) ---

    // A new thread of this process running start(parameter) from the
    // thread-start stub; the handle, with the id written to id_pointer when
    // not 0.
    uint32_t CreateThread(uint32_t attributes, uint32_t stack_size, uint32_t start, uint32_t parameter,
                          uint32_t flags, uint32_t id_pointer);
    // Ends the current thread (its exit code already stored); the process
    // ends with it when it was the process's last thread.
    uint32_t ExitThread();
    uint32_t TerminateThread(uint32_t thread, uint32_t exit_code);
    uint32_t GetExitCodeThread(uint32_t thread, uint32_t pointer);
    uint32_t SetThreadPriority(uint32_t thread, int32_t priority);
    // The thread of a handle; FFFFFFFEh means the current thread when
    // `pseudo` is set. Empty when the handle names no thread.
    live_handle_t<thread_t> thread_of(uint32_t handle, bool pseudo);

    // --- The internal module (core/internal_module.cpp) ---

    // The body of the timer thread; it never returns. The Win16 table's row
    // of the same name runs it too.
    uint32_t InternalTimerThread_handler(const api_export_t& row);

    // --- Events and heaps made at set-up (kernel/events.cpp, kernel/heap_handlers.cpp) ---

    // An event; a named one is found again by a second create (last error 183).
    uint32_t CreateEventA(uint32_t attributes, uint32_t manual_reset, uint32_t initial_state, uint32_t name);
    uint32_t SetEvent(uint32_t event);
    // A heap whose first block is the maximum size clamped to 4 KB-16 MB.
    uint32_t HeapCreate(uint32_t options, uint32_t initial_size, uint32_t maximum_size);
    // The heap made with the process, which GlobalAlloc and LocalAlloc use.
    uint32_t GetProcessHeap();

    // --- Blocking host calls (kernel/host_calls.cpp) ---

    // Runs `body` on a host worker while the calling guest thread waits and
    // the other guest threads go on; the body's result, or its exception
    // thrown again here. Called on the cothread of an API call of the current
    // thread. The body works on host copies only: it touches no guest memory,
    // CPU, scheduler or handle table. `name` (the API's) serves tracing.
    uint32_t run_host_call(const char* name, std::function<uint32_t()> body);

    // --- Waits (kernel/waits.cpp) ---

    // Gives the CPU to other guest threads until the current thread's wait
    // (set up by the caller) ends; its result. With `charge`, a wait that an
    // object ended costs the thread a quantum unit.
    uint32_t wait_and_yield(bool charge);
    uint32_t WaitForSingleObject(uint32_t handle, uint32_t timeout);
    uint32_t WaitForMultipleObjects(uint32_t count, uint32_t handles, uint32_t wait_all, uint32_t timeout);
    uint32_t Sleep(uint32_t milliseconds);

    // --- Process start-up information and its end (kernel/process_handlers.cpp) ---

    // Ends this process with `exit_code` (recorded on the process object and,
    // for the machine's first program, as the machine's result). The current
    // process's end completes at the scheduler's next switch.
    void end_process(uint32_t exit_code);
    uint32_t ExitProcess_handler(const api_export_t& row);

    // --- Guest structured exceptions (core/exceptions.cpp) ---

    // Reports the unhandled exception whose exception pointers lie at
    // `pointers` and ends the process with its code; the calling thread stays
    // on the export stub that was running.
    void unhandled_exception(uint32_t pointers);
    uint32_t exception_filter_return();

    // --- Paths, files, copy, move and delete (kernel/paths.cpp, kernel/file_services.cpp,
    //     kernel/file_copy.cpp) ---

    // The absolute guest path of a guest path: '/' becomes '\\', blanks at the
    // ends and control bytes go, a relative path is resolved against
    // current_directory, and "." and ".." are folded per component (".."
    // stops at the drive root). Never fails; consults no file system.
    vpath_t make_full_path(std::u16string_view path) const;
    // A guest string argument (Windows-1252 or UTF-16) as a host wide string.
    qel::wstring_t read_path_argument(uint32_t address, bool wide);
    // Writes UTF-8 text to a guest buffer of `size` characters by the buffer
    // convention (the length, or the length plus 1 when it does not fit).
    uint32_t write_path_result(uint32_t buffer, uint32_t size, const qel::string_t& text, bool wide);
    uint32_t GetCurrentDirectory(uint32_t size, uint32_t buffer, bool wide);
    uint32_t SetCurrentDirectory(const qel::wstring_t& path);
    uint32_t GetFullPathName(const qel::wstring_t& name, uint32_t size, uint32_t buffer, uint32_t file_part,
                             bool wide);
    // `folder` and `extension` are guest addresses (0: none).
    uint32_t SearchPath(uint32_t folder, uint32_t name, uint32_t extension, uint32_t size, uint32_t buffer,
                        uint32_t file_part, bool wide);

    // A new file handle, or FFFFFFFFh with the thread's last error set.
    uint32_t CreateFile(const qel::wstring_t& name, uint32_t access, uint32_t disposition);
    uint32_t ReadFile(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_pointer,
                      uint32_t overlapped);
    uint32_t WriteFile(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_pointer,
                       uint32_t overlapped);
    uint32_t SetFilePointer(uint32_t handle, uint32_t distance, uint32_t distance_high, uint32_t method);
    uint32_t GetFileSize(uint32_t handle, uint32_t size_high);
    uint32_t GetFileType(uint32_t handle);
    uint32_t GetFileAttributes(const qel::wstring_t& name);
    uint32_t SetFileAttributes(const qel::wstring_t& name);
    uint32_t CopyFile(const qel::wstring_t& source, const qel::wstring_t& target, uint32_t fail_if_exists);
    uint32_t MoveFile(const qel::wstring_t& source, const qel::wstring_t& target);
    uint32_t DeleteFile(const qel::wstring_t& name);

    uint32_t GetCurrentDirectoryA(uint32_t size, uint32_t buffer);
    uint32_t GetCurrentDirectoryW(uint32_t size, uint32_t buffer);
    uint32_t SetCurrentDirectoryA(uint32_t path);
    uint32_t SetCurrentDirectoryW(uint32_t path);
    uint32_t GetFullPathNameA(uint32_t name, uint32_t size, uint32_t buffer, uint32_t file_part);
    uint32_t GetFullPathNameW(uint32_t name, uint32_t size, uint32_t buffer, uint32_t file_part);
    uint32_t SearchPathA(uint32_t folder, uint32_t name, uint32_t extension, uint32_t size, uint32_t buffer,
                         uint32_t file_part);
    uint32_t SearchPathW(uint32_t folder, uint32_t name, uint32_t extension, uint32_t size, uint32_t buffer,
                         uint32_t file_part);
    uint32_t GetSystemDirectoryA(uint32_t buffer, uint32_t size);
    uint32_t GetSystemDirectoryW(uint32_t buffer, uint32_t size);
    uint32_t GetWindowsDirectoryA(uint32_t buffer, uint32_t size);
    uint32_t GetWindowsDirectoryW(uint32_t buffer, uint32_t size);
    uint32_t CreateFileA(uint32_t name, uint32_t access, uint32_t share, uint32_t security,
                         uint32_t disposition, uint32_t flags, uint32_t template_file);
    uint32_t CreateFileW(uint32_t name, uint32_t access, uint32_t share, uint32_t security,
                         uint32_t disposition, uint32_t flags, uint32_t template_file);
    uint32_t GetFileAttributesA(uint32_t name);
    uint32_t GetFileAttributesW(uint32_t name);
    uint32_t SetFileAttributesA(uint32_t name, uint32_t attributes);
    uint32_t SetFileAttributesW(uint32_t name, uint32_t attributes);
    uint32_t CopyFileA(uint32_t source, uint32_t target, uint32_t fail_if_exists);
    uint32_t CopyFileW(uint32_t source, uint32_t target, uint32_t fail_if_exists);
    uint32_t MoveFileA(uint32_t source, uint32_t target);
    uint32_t MoveFileW(uint32_t source, uint32_t target);
    uint32_t DeleteFileA(uint32_t name);
    uint32_t DeleteFileW(uint32_t name);

    // --- Start-up information, environment, time, system information (kernel/process_handlers.cpp,
    //     kernel/environment.cpp, kernel/time_services.cpp, kernel/system_info.cpp) ---

    // The process object whose environment this is; null once it is gone.
    process_t* own_process() const;
    // The end of a 16-bit program that asked DOS to terminate it: ExitProcess
    // for the current process, the thread left on its DOS call.
    uint32_t exit_current_process(uint32_t exit_code = 0);
    uint32_t SetPriorityClass(uint32_t process, uint32_t priority_class);
    uint32_t GetProcessAffinityMask(uint32_t process, uint32_t process_mask, uint32_t system_mask);
    uint32_t GetCurrentProcess();
    uint32_t GetStartupInfoA(uint32_t address);
    uint32_t GetExitCodeProcess(uint32_t process, uint32_t code);
    uint32_t GetProcessVersion(uint32_t id);

    // The whole environment as one new block of the process heap (0 when the
    // heap has no room).
    uint32_t GetEnvironmentStrings(bool wide);
    uint32_t GetEnvironmentVariable(uint32_t name, uint32_t buffer, uint32_t size, bool wide);
    uint32_t SetEnvironmentVariable(uint32_t name, uint32_t value, bool wide);
    uint32_t GetEnvironmentStringsW();
    uint32_t SetEnvironmentVariableA(uint32_t name, uint32_t value);
    uint32_t SetEnvironmentVariableW(uint32_t name, uint32_t value);

    // The clocks (also called directly by the registry, the Win16 date
    // services and the built-in controls).
    uint32_t GetTickCount();
    uint32_t QueryPerformanceCounter(uint32_t count);
    uint32_t QueryPerformanceFrequency(uint32_t frequency);
    uint32_t GetSystemTimeAsFileTime(uint32_t file_time);
    uint32_t GetSystemTime(uint32_t system_time);
    uint32_t GetLocalTime(uint32_t system_time);
    uint32_t FileTimeToSystemTime(uint32_t file_time, uint32_t system_time);
    uint32_t FileTimeToLocalFileTime(uint32_t file_time, uint32_t local_file_time);
    uint32_t LocalFileTimeToFileTime(uint32_t local_file_time, uint32_t file_time);
    uint32_t DosDateTimeToFileTime(uint32_t fat_date, uint32_t fat_time, uint32_t file_time);
    uint32_t GetTimeZoneInformation(uint32_t information);

    uint32_t GetVersionEx(uint32_t information, bool wide);
    uint32_t GetComputerName(uint32_t buffer, uint32_t size_pointer, bool wide);
    uint32_t GlobalGetAtomName(uint32_t atom, uint32_t buffer, uint32_t size, bool wide);
    uint32_t GetVersion();
    uint32_t GetVersionExA(uint32_t information);
    uint32_t GetVersionExW(uint32_t information);
    uint32_t GetSystemInfo(uint32_t information);
    uint32_t GetComputerNameA(uint32_t buffer, uint32_t size_pointer);
    uint32_t GetComputerNameW(uint32_t buffer, uint32_t size_pointer);
    uint32_t IsProcessorFeaturePresent(uint32_t feature);

    // --- Synchronisation objects and handle services (kernel/events.cpp,
    // kernel/mutexes.cpp, kernel/interlocked.cpp, kernel/handle_services.cpp,
    // kernel/file_mappings.cpp) ---

    // CreateEventA's wide form: the name read as UTF-16.
    uint32_t CreateEventW(uint32_t attributes, uint32_t manual_reset, uint32_t initial_state, uint32_t name);
    // An event created (or a named one found) from a host name; last error
    // 183 when the name was registered already, else 0.
    uint32_t create_event(uint32_t manual_reset, uint32_t initial_state, const qel::wstring_t* name);
    uint32_t ResetEvent(uint32_t event);
    uint32_t CreateMutexA(uint32_t attributes, uint32_t initial_owner, uint32_t name);
    uint32_t CreateMutexW(uint32_t attributes, uint32_t initial_owner, uint32_t name);
    uint32_t create_mutex(uint32_t initial_owner, const qel::wstring_t* name);
    // The release of the mutex of `mutex` by the current thread (ReleaseMutex,
    // LeaveCriticalSection): FALSE only when the handle names no mutex.
    uint32_t release_mutex(uint32_t mutex);
    void InitializeCriticalSection(uint32_t section);
    void EnterCriticalSection(uint32_t section);
    void DeleteCriticalSection(uint32_t section);
    uint32_t InterlockedIncrement(uint32_t addend);
    uint32_t InterlockedDecrement(uint32_t addend);
    uint32_t CloseHandle(uint32_t object);
    uint32_t DuplicateHandle(uint32_t source_process, uint32_t source, uint32_t target_process, uint32_t target,
                             uint32_t access, uint32_t inherit, uint32_t options);
    // OpenEventA/W with the name already read.
    uint32_t open_event(const qel::wstring_t& name);
    uint32_t CreateFileMappingA(uint32_t file, uint32_t attributes, uint32_t protect, uint32_t size_high,
                                uint32_t size_low, uint32_t name);
    uint32_t CreateFileMappingW(uint32_t file, uint32_t attributes, uint32_t protect, uint32_t size_high,
                                uint32_t size_low, uint32_t name);
    uint32_t create_file_mapping(uint32_t file, uint32_t size_high, uint32_t size_low, const qel::wstring_t* name);

    // --- Virtual memory, heaps, modules and resources (kernel/virtual_memory.cpp,
    //     kernel/heap_handlers.cpp, kernel/module_handlers.cpp, kernel/resource_handlers.cpp) ---

    uint32_t VirtualAlloc(uint32_t address, uint32_t size, uint32_t type, uint32_t protect);
    uint32_t VirtualFree(uint32_t address, uint32_t size, uint32_t type);
    uint32_t VirtualProtect(uint32_t address, uint32_t size, uint32_t protect, uint32_t old_protect);
    uint32_t VirtualQuery(uint32_t address, uint32_t buffer, uint32_t length);
    uint32_t GlobalMemoryStatus(uint32_t buffer);
    // Read/WriteProcessMemory (write: from local to remote), range by range
    // of this process's own address space.
    uint32_t copy_process_memory(uint32_t process, uint32_t remote, uint32_t local, uint32_t size,
                                 uint32_t count_pointer, bool write);
    uint32_t HeapSize(uint32_t heap, uint32_t address);
    uint32_t HeapValidate(uint32_t heap, uint32_t address);
    uint32_t HeapDestroy(uint32_t heap);
    // The module whose base is the handle with its two low bits cleared, or null.
    module_t* module_of_handle(uint32_t handle) const;
    uint32_t LoadLibraryEx(const qel::wstring_t& file_name, uint32_t flags);
    uint32_t FreeLibrary(uint32_t handle);
    // Whether nothing holds the module any more: no LoadLibrary reference,
    // no importer, and it is neither built in nor the program's own image.
    bool module_unused(const module_t& module) const;
    // Takes a module out of the process: its resources, its selectors and
    // local heaps (NE), its entry in the module table; then releases its
    // imports, unloading those that nothing else holds. The module's entry
    // point is not called here.
    void unload_module(module_t& module);
    uint32_t GetProcAddress(uint32_t handle, uint32_t name);
    // Null: the program's module.
    uint32_t GetModuleHandle(const qel::wstring_t* module_name);
    uint32_t GetModuleFileName(uint32_t handle, uint32_t buffer, uint32_t size, bool wide);
    // The resource-information value (data entry offset) or 0.
    uint32_t FindResource(uint32_t module, uint32_t type, uint32_t name, uint16_t language, bool wide);
    const live_handle_t<resource_t>* loaded_resource(uint32_t module, uint32_t information) const;
    uint32_t LoadResource(uint32_t module, uint32_t information);
    uint32_t LockResource(uint32_t resource);
    uint32_t SizeofResource(uint32_t module, uint32_t information);
    uint32_t FreeResource(uint32_t resource);

    // --- Strings, code pages, locale, unwinding and debug services (kernel/string_functions.cpp,
    // kernel/code_pages.cpp, kernel/locale_info.cpp, kernel/debug_services.cpp) ---

    // The lstr twins that the 16-bit LSTRCAT and LSTRCMP use as they are.
    uint32_t lstrcatA(uint32_t destination, uint32_t source);
    uint32_t lstrcatW(uint32_t destination, uint32_t source);
    uint32_t lstrcmpA(uint32_t first, uint32_t second);
    uint32_t lstrcmpiA(uint32_t first, uint32_t second);
    uint32_t lstrcmpW(uint32_t first, uint32_t second);
    uint32_t lstrcmpiW(uint32_t first, uint32_t second);
    uint32_t CompareStringA(uint32_t locale, uint32_t flags, uint32_t first, int32_t first_count, uint32_t second,
                            int32_t second_count);
    uint32_t CompareStringW(uint32_t locale, uint32_t flags, uint32_t first, int32_t first_count, uint32_t second,
                            int32_t second_count);
    uint32_t GetStringTypeW(uint32_t info_type, uint32_t source, int32_t count, uint32_t types);
    uint32_t LCMapStringW(uint32_t locale, uint32_t flags, uint32_t source, int32_t count, uint32_t destination,
                          uint32_t destination_size);
    uint32_t MultiByteToWideChar(uint32_t code_page, uint32_t flags, uint32_t source, int32_t source_count,
                                 uint32_t destination, uint32_t destination_size);
    uint32_t WideCharToMultiByte(uint32_t code_page, uint32_t flags, uint32_t source, int32_t source_count,
                                 uint32_t destination, uint32_t destination_size, uint32_t default_char,
                                 uint32_t used_default_char);
    uint32_t GetCPInfo(uint32_t code_page, uint32_t info);
    // GetLocaleInfoA (wide false) and GetLocaleInfoW; the locale is ignored.
    uint32_t GetLocaleInfo(uint32_t type, uint32_t buffer, int32_t size, bool wide);
    // Unwinds the calling thread's registration chain down to target_frame
    // (0: all of it); the guest goes on at the caller's return address.
    uint32_t RtlUnwind(uint32_t target_frame, uint32_t record, uint32_t return_value);

    uint32_t lstrlenA(uint32_t text);
    uint32_t lstrlenW(uint32_t text);
    uint32_t lstrcpyA(uint32_t destination, uint32_t source);
    uint32_t lstrcpyW(uint32_t destination, uint32_t source);
    uint32_t lstrcpynA(uint32_t destination, uint32_t source, uint32_t limit);
    uint32_t lstrcpynW(uint32_t destination, uint32_t source, uint32_t limit);
    // GetACP and GetOEMCP.
    uint32_t GetACP();
    uint32_t IsValidCodePage(uint32_t code_page);
    uint32_t GetLocaleInfoA(uint32_t locale, uint32_t type, uint32_t buffer, uint32_t size);
    uint32_t GetLocaleInfoW(uint32_t locale, uint32_t type, uint32_t buffer, uint32_t size);
    uint32_t GetUserDefaultLCID();
    uint32_t IsValidLocale(uint32_t locale, uint32_t flags);
    uint32_t DebugBreak();
    uint32_t OutputDebugStringA(uint32_t text);
    uint32_t OutputDebugStringW(uint32_t text);
    uint32_t SetLastError(uint32_t error);

    // --- Window classes and coordinates (user/classes.cpp, user/rectangles.cpp) ---

    // A window of the table by handle (empty when the value names none).
    live_handle_t<wnd_t> find_window(uint32_t window);

    // --- Process creation and profiles (kernel/process_creation.cpp, kernel/profiles.cpp) ---

    // CreateProcessA (wide false) and CreateProcessW: the arguments the call
    // reads (guest addresses); 1, or 0 with the last error set.
    uint32_t CreateProcess(uint32_t application_name, uint32_t command_line, uint32_t environment_block,
                           uint32_t directory, uint32_t startup_info, uint32_t process_information, bool wide);
    // 32 once the new program has asked for its first message or has ended;
    // 0 when it did not start.
    uint32_t WinExec(uint32_t command_line);
    // The registry key of a profile file and section (guest strings, 0 for none).
    qel::wstring_t profile_registry_path(uint32_t file_name, uint32_t section, bool wide);
    uint32_t GetPrivateProfileInt(uint32_t section, uint32_t key, uint32_t fallback, uint32_t file_name, bool wide);
    uint32_t GetPrivateProfileString(uint32_t section, uint32_t key, uint32_t fallback, uint32_t buffer,
                                     uint32_t size, uint32_t file_name, bool wide);
    uint32_t WritePrivateProfileString(uint32_t section, uint32_t key, uint32_t string, uint32_t file_name,
                                       bool wide);

    uint32_t CreateProcessA(uint32_t lpApplicationName, uint32_t lpCommandLine, uint32_t lpProcessAttributes,
                            uint32_t lpThreadAttributes, uint32_t bInheritHandles, uint32_t dwCreationFlags,
                            uint32_t lpEnvironment, uint32_t lpCurrentDirectory, uint32_t lpStartupInfo,
                            uint32_t lpProcessInformation);
    uint32_t CreateProcessW(uint32_t lpApplicationName, uint32_t lpCommandLine, uint32_t lpProcessAttributes,
                            uint32_t lpThreadAttributes, uint32_t bInheritHandles, uint32_t dwCreationFlags,
                            uint32_t lpEnvironment, uint32_t lpCurrentDirectory, uint32_t lpStartupInfo,
                            uint32_t lpProcessInformation);
    uint32_t GetPrivateProfileIntA(uint32_t lpAppName, uint32_t lpKeyName, uint32_t nDefault,
                                   uint32_t lpFileName);
    uint32_t GetPrivateProfileIntW(uint32_t lpAppName, uint32_t lpKeyName, uint32_t nDefault,
                                   uint32_t lpFileName);
    uint32_t GetProfileIntA(uint32_t lpAppName, uint32_t lpKeyName, uint32_t nDefault);
    uint32_t GetProfileIntW(uint32_t lpAppName, uint32_t lpKeyName, uint32_t nDefault);
    uint32_t GetPrivateProfileStringA(uint32_t lpAppName, uint32_t lpKeyName, uint32_t lpDefault,
                                      uint32_t lpReturnedString, uint32_t nSize, uint32_t lpFileName);
    uint32_t GetPrivateProfileStringW(uint32_t lpAppName, uint32_t lpKeyName, uint32_t lpDefault,
                                      uint32_t lpReturnedString, uint32_t nSize, uint32_t lpFileName);
    uint32_t GetProfileStringA(uint32_t lpAppName, uint32_t lpKeyName, uint32_t lpDefault,
                               uint32_t lpReturnedString, uint32_t nSize);
    uint32_t GetProfileStringW(uint32_t lpAppName, uint32_t lpKeyName, uint32_t lpDefault,
                               uint32_t lpReturnedString, uint32_t nSize);
    uint32_t WritePrivateProfileStringA(uint32_t lpAppName, uint32_t lpKeyName, uint32_t lpString,
                                        uint32_t lpFileName);
    uint32_t WritePrivateProfileStringW(uint32_t lpAppName, uint32_t lpKeyName, uint32_t lpString,
                                        uint32_t lpFileName);

    // --- Directories, file search, temporary files, drives and OpenFile (kernel/directories.cpp,
    //     kernel/find_files.cpp, kernel/temp_files.cpp, kernel/drives.cpp, kernel/open_file.cpp) ---

    uint32_t CreateDirectory(const qel::wstring_t& path);
    uint32_t RemoveDirectory(const qel::wstring_t& path);
    // A search handle with the first entry written to `find_data`
    // (WIN32_FIND_DATAA, or WIN32_FIND_DATAW when wide), or FFFFFFFFh.
    uint32_t FindFirstFile(const qel::wstring_t& pattern, uint32_t find_data, bool wide);
    uint32_t FindNextFile(uint32_t search, uint32_t find_data, bool wide);
    uint32_t FindClose(uint32_t search);
    uint32_t GetTempPath(uint32_t size, uint32_t buffer, bool wide);
    // The number that gave a free name, its path written to `buffer` (260
    // characters); 0 with last error 80 when no name of the folder is free.
    uint32_t GetTempFileName(const qel::wstring_t& folder, const qel::wstring_t& prefix, uint32_t unique,
                             uint32_t buffer, bool wide);
    uint32_t GetLogicalDrives();
    uint32_t GetLogicalDriveStrings(uint32_t size, uint32_t buffer, bool wide);
    uint32_t GetDriveType(const qel::wstring_t& root);
    uint32_t GetDiskFreeSpace(const qel::wstring_t& root, uint32_t sectors_per_cluster,
                              uint32_t bytes_per_sector, uint32_t free_clusters, uint32_t total_clusters);
    // Stops the machine for a drive other than C:, D: and E:.
    uint32_t GetVolumeInformation(const qel::wstring_t& root, uint32_t name_buffer, uint32_t name_size,
                                  uint32_t serial, uint32_t max_component, uint32_t flags,
                                  uint32_t file_system, uint32_t file_system_size, bool wide);
    // OpenFile with linear addresses of the name and the OFSTRUCT: the
    // kernel32 export and the Win16 OPENFILE share it.
    uint32_t OpenFile(uint32_t file_name, uint32_t reopen_buffer, uint32_t style);

    uint32_t CreateDirectoryA(uint32_t path, uint32_t attributes);
    uint32_t CreateDirectoryW(uint32_t path, uint32_t attributes);
    uint32_t RemoveDirectoryA(uint32_t path);
    uint32_t RemoveDirectoryW(uint32_t path);
    uint32_t FindFirstFileA(uint32_t name, uint32_t data);
    uint32_t FindFirstFileW(uint32_t name, uint32_t data);
    uint32_t FindNextFileA(uint32_t search, uint32_t data);
    uint32_t FindNextFileW(uint32_t search, uint32_t data);
    uint32_t GetTempPathA(uint32_t size, uint32_t buffer);
    uint32_t GetTempPathW(uint32_t size, uint32_t buffer);
    uint32_t GetTempFileNameA(uint32_t folder, uint32_t prefix, uint32_t unique, uint32_t buffer);
    uint32_t GetTempFileNameW(uint32_t folder, uint32_t prefix, uint32_t unique, uint32_t buffer);
    uint32_t GetLogicalDriveStringsA(uint32_t size, uint32_t buffer);
    uint32_t GetLogicalDriveStringsW(uint32_t size, uint32_t buffer);
    uint32_t GetDriveTypeA(uint32_t root);
    uint32_t GetDriveTypeW(uint32_t root);

    // --- The open and save dialog (controls/open_save_dialog.cpp,
    // controls/open_save_folder.cpp) ---

    uint32_t __OpenSaveDialogProc(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);

    // --- Guest C runtime of msvcrt.dll and crtdll.dll (services/crt/c_runtime.cpp) ---

    // getenv's blocks by upper-cased name: the guest never frees them, so
    // each name has one block, replaced when the value changes.
    std::map<qel::wstring_t, std::pair<uint32_t, qel::wstring_t>> crt_environment_blocks;

    // --- USER.EXE menus, resources, message boxes, system information and strings for 16-bit
    //     programs (win16/user16_resources.cpp) ---

    uint32_t _WSPRINTF_handler(const api_export_t& row);

    // --- Members ---

    windows_t* machine;
    system_t* system;
    i386::i386_t* cpu;
    uint8_t is_16bit;
    uint8_t closing = 0;
    // The running export is flagged quiet (tracing it needs level 3).
    uint8_t quiet_call = 0;
    // The text of an exception that escaped an API handler.
    qel::string_t failure_text;
    va_allocator_t address_space;
    // Start addresses of the ranges VirtualAlloc made. Only these are the
    // guest's to release or decommit: every other range of the address space
    // (images, stacks, heaps, surfaces, section bits) is held by host code,
    // which keeps pointers into it and gives it back itself.
    std::set<uint32_t> guest_ranges;
    handle_table_t* handles;
    // Guest address of each COM interface's method table, by interface name.
    std::map<qel::string_t, uint32_t> com_interfaces;
    // Image base of the program's module, which is also its module handle.
    uint32_t program_base = 0;
    uint32_t descriptor_address = 0;
    uint8_t* descriptor_host = nullptr;
    live_handle_t<thread_t> current_thread;
    live_handle_t<thread_t> main_thread;
    // KERNEL.EXE's task, instances, global blocks and local heaps, and what
    // the 16-bit thunks read of the 32-bit code (win16/win16_state.h). Made
    // with the process; it goes after the modules and before the address
    // space, as the global blocks always have.
    std::unique_ptr<win16_state_t> win16_state;
    // Guest addresses of the ANSI and wide command lines.
    uint32_t command_line_a = 0;
    uint32_t command_line_w = 0;
    // Where the arguments start inside the ANSI command line: past the
    // program's name and the blank after it.
    uint32_t command_arguments_a = 0;
    qel::string_t current_directory;
    // The environment variables; names match without regard to case.
    environment_map_t environment;
    live_handle_t<file_t> standard_input;
    live_handle_t<file_t> standard_output;
    live_handle_t<file_t> standard_error;
    live_handle_t<heap_t> process_heap;
    // The environment's two local heaps (data, then code in a 16-bit process).
    std::array<local_heap_t, 2> local_heaps;
    qel::wstring_t program_path;
    // SetUnhandledExceptionFilter's function.
    uint32_t exception_filter = 0;
    // The exception block of each thread's latest raised exception, by
    // thread id: a guest's own exception filter returns with its argument
    // removed, so its block is found here rather than from ESP.
    std::map<uint32_t, uint32_t> exception_blocks;
    // Set once the process's end was asked for: a fault of its threads from
    // then on only waits for the switch away.
    uint8_t ending = 0;
    // The id handed out last (thread ids, SetTimer and timeSetEvent ids).
    uint32_t last_identifier = 0x1001;
    uint32_t next_tls_index = 12;
    std::vector<live_handle_t<thread_t>> threads;
    // Guest address of the code every new thread starts at (push EAX; call
    // __InternalThreadAttach; call EBX; push EAX; call ExitThread), made with
    // the internal module.
    uint32_t thread_start_stub = 0;
    // The internal block's debug-break stub (INT3; RET) and guest sorting
    // routine (msvcrt's qsort); far pointers in a 16-bit process.
    uint32_t debug_break_stub = 0;
    uint32_t guest_sort_routine = 0;
    // Image base -> module; the image base is the module handle.
    std::map<uint32_t, std::unique_ptr<module_t>> modules;
    // Handle of the built-in SYSTEM16.DLL, which the resource functions use
    // for module handle 0 (core/system16.cpp).
    uint32_t system_module = 0;
    // The window manager's key states, cursor, classes, cached DCs and
    // brushes, focus and message-retrieval leftovers (user/user_state.h). Made
    // with the process; it goes after the resources and before the modules.
    std::unique_ptr<user_state_t> user_state;
    // One resource object per resource: image base + data entry offset.
    std::map<uint32_t, live_handle_t<resource_t>> resources;
    // DirectDraw, Direct3D, DirectSound and DirectInput (directx/directx_state.h)
    // and the multimedia DLL (services/winmm_state.h). Made with the process.
    std::unique_ptr<directx_state_t> directx_state;
    std::unique_ptr<winmm_state_t> winmm_state;
    log_type_t* log = nullptr;
    log_type_t* message_log = nullptr;
    log_type_t* memory_log = nullptr;
    log_type_t* sound_log = nullptr;
    log_type_t* longcall_log = nullptr;
    log_type_t* rendertiming_log = nullptr;
    log_type_t* patches_log = nullptr;

    // --- API stubs and the dispatcher (api_stubs.cpp, dispatcher.cpp) ---

    // The rows of the process's export table (Win16 or Win32 by bitness) and
    // of the COM method table, before their closing rows; a stub's service
    // number indexes them. The counts are their sizes.
    std::span<const api_export_t> api_rows;
    std::span<const api_export_t> com_rows;
    // Guest address of the API stub block (a far pointer selector:0 in a
    // 16-bit process), of the COM stub block and of the COM vtable block.
    uint32_t api_stub_block = 0;
    uint32_t com_stub_block = 0;
    uint32_t com_vtable_block = 0;
    // The return-from-guest stub (service EFFFh): a linear address, or a far
    // pointer in a 16-bit process.
    uint32_t return_from_guest_stub = 0;

};

// Empties a list of device references, closing each device completely: its
// pins are dropped one by one (the close hook runs once, at the last), then
// the reference, which releases it.
template <class T>
void close_completely(std::vector<live_handle_t<T>>& list) {
    while (!list.empty()) {
        live_handle_t<T> device = std::move(list.front());
        list.erase(list.begin());
        if (handle_base_t* object = device.base()) {
            while (object->pins > 0)
                object->unpin();
        }
        device.reset();
    }
}

// The GDT entry 7 image for a thread information block at `base` with the
// highest valid offset `limit`: ring-3 read/write data, 32-bit, page
// granular when the limit does not fit in 20 bits. {low, high} dwords.
std::array<uint32_t, 2> teb_descriptor(uint32_t base, uint32_t limit);

} // namespace windows
