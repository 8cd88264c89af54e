// The environment of one emulated Windows process: everything it has beyond
// its CPU state. Its address space, handles into the machine's table, its
// threads, standard handles and heap, command line and environment, and the
// per-process state of the API families. An area with state of its own
// (KERNEL32, USER, DirectX, the multimedia DLL, the C runtime, the 16-bit
// system DLLs) keeps it in an object declared in its own folder, which the
// process holds and only the area's users include; what several areas share
// stays here. The API implementations are free functions taking the process
// first, declared by area (kernel/kernel_api.h, user/user_api.h and its
// neighbours, gdi/gdi_api.h, directx/*_api.h, services/*_api.h,
// services/crt/c_runtime.h, win16/*16.h, and the core's own exports in
// core/exceptions.h, core/internal_module.h, core/com_objects.h and
// core/process_setup.h), so that changing one rebuilds its area and its
// callers, not every includer of this class; the few member functions still
// here are shared by every area.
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
// user/user_state.h, kernel/kernel_state.h, services/crt/crt_state.h): a
// change to one area's state rebuilds that area and its users only.
struct crt_state_t;
struct directx_state_t;
struct kernel_state_t;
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

    // --- The process's object (kernel/process_handlers.cpp) ---

    // The process object whose environment this is; null once it is gone.
    process_t* own_process() const;

    // --- Windows by handle (user/rectangles.cpp) ---

    // A window of the table by handle (empty when the value names none).
    live_handle_t<wnd_t> find_window(uint32_t window);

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
    // which keeps pointers into it and gives it back itself. Freeing a range
    // (free_virtual) takes its mark away.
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
    // KERNEL32's exception filter and blocks, TLS indices and thread-start
    // and debug-break stubs (kernel/kernel_state.h), and getenv's blocks
    // (services/crt/crt_state.h). Made with the process; they hold numbers
    // only, nothing that gives guest memory or handles back, so their place
    // among the members does not matter.
    std::unique_ptr<kernel_state_t> kernel_state;
    std::unique_ptr<crt_state_t> crt_state;
    // Set once the process's end was asked for: a fault of its threads from
    // then on only waits for the switch away.
    uint8_t ending = 0;
    // The id handed out last (thread ids, SetTimer and timeSetEvent ids).
    uint32_t last_identifier = 0x1001;
    std::vector<live_handle_t<thread_t>> threads;
    // The internal block's guest sorting routine, which becomes msvcrt's
    // qsort export; a far pointer in a 16-bit process.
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
