/*
 * Prepares a new emulated process and starts its first guest thread. setup_process builds the
 * shared groundwork in a fixed order: descriptor tables, local heaps, API and COM stubs, the
 * internal and SYSTEM16 modules, system cursors and sounds, built-in window classes, the
 * vertical-blank event and the standard handles. start_desktop_thread and start_process both call
 * it first, then create a process heap and a main thread and load that thread's saved registers
 * into the CPU. desktop_thread_main holds the guest-side work of the desktop: the idle thread, the
 * screen bitmap, the desktop window and a message loop.
 */
#include "windows/core/process_setup.h"

#include <algorithm>
#include <memory>

#include "filesystem/collection.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/vpath.h"
#include "windows/core/api_stubs.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/internal_module.h"
#include "windows/core/loader/ne_loader.h"
#include "windows/core/loader/pe_loader.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/system16.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/directx/directx_state.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/gdi/screen.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_api.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// One built-in window class.
struct builtin_class_t {
    // name is the class name; procedure is an export name, looked up in user32.dll in a 32-bit
    // process and, upper-cased, in USER.EXE in a 16-bit one.
    const char* name;
    const char* procedure;
    uint32_t style;
    int32_t window_extra;
    uint32_t cursor;
    // Rows with win16 false are skipped in a 16-bit process.
    bool win16;
};

// cursor is a resource id: it is looked up in the process's cursor map first and loaded only when
// that has no live entry.
constexpr builtin_class_t builtin_classes[] = {
    {"#32768", "__MenuWndProc", 0x808, 8, 0x7F00, true},
    {"#32769", "__DesktopWndProc", 0x8, 0, 0x7F00, false},
    {"#32770", "DefDlgProcA", 0x808, 30, 0x7F00, true},
    {"Button", "__ButtonWndProc", 0x8B, 8, 0x7F00, true},
    {"Static", "__StaticWndProc", 0x88, 8, 0x7F00, true},
    {"Edit", "__EditWndProc", 0x88, 8, 0x7F01, true},
    {"ListBox", "__ListboxWndProc", 0x88, 8, 0x7F00, true},
    {"ScrollBar", "__ScrollbarWndProc", 0x8B, 80, 0x7F00, true},
    {"ComboBox", "__ComboboxWndProc", 0x8B, 8, 0x7F00, false},
    {"ComboLBox", "__ComboLboxWndProc", 0x808, 8, 0x7F00, false},
    {"msctls_progress32", "__ProgressWndProc", 0x4003, 24, 0x7F00, false},
    {"SysAnimate32", "__AnimateWndProc", 0x4003, 24, 0x7F00, false},
    {"msctls_trackbar32", "__TrackbarWndProc", 0x8B, 80, 0x7F00, false},
    {"SysTabControl32", "__TabWndProc", 0x400B, 4, 0x7F00, false},
    {"SysListView32", "__ListviewWndProc", 0x8B, 80, 0x7F00, true},
};

// The most bytes load_file is asked to read for one system sound.
constexpr uint64_t sound_limit = 0x6400000;
constexpr uint32_t desktop_style = ws_popup | ws_visible | ws_clipsiblings | ws_clipchildren;
// Its decimal form gives the desktop class name: std::to_string(0x8001) is "32769", so
// desktop_thread_main builds "#32769", the name of the desktop row in builtin_classes.
constexpr uint32_t desktop_class_atom = 0x8001;
// Passed unchanged to CreateThread as the idle thread's creation flags.
constexpr uint32_t idle_thread_flags = 0x80000000;

// Widens each byte to one UTF-16 unit without decoding, so "Edit" becomes u"Edit" and a byte such
// as E9h becomes U+00E9.
qel::wstring_t wide_ascii(const char* text) {
    qel::wstring_t out;
    for (; *text; ++text)
        out.push_back(char16_t(uint8_t(*text)));
    return out;
}

// A system sound from the program's own files, in the process's memory; 0
// when there is none.
uint32_t load_system_sound(windows_process_t& process, const char* name) {
    // No system or no program file collection means no sound, not an error.
    filesystem_base_t* files = process.system ? process.system->config.program_files : nullptr;
    if (!files) return 0;
    const std::vector<uint8_t> bytes = files->load_file(qel::vpath_t(name), sound_limit);
    if (bytes.empty()) return 0;
    const virtual_range_t range = process.alloc_virtual(uint32_t(bytes.size()), 0);
    if (!range.host) return 0;
    process.cpu->write_linear(range.start, bytes.data(), uint32_t(bytes.size()));
    return range.start;
}

// The handle of a registered thread object, kept by the handle table for the
// machine's life. Setting the permanent pins first also stands for dropping
// the creation pin: a thread whose pins reached 0 would run its exit clean-up.
void keep_thread(handle_table_t& handles, live_handle_t<thread_t>& member, uint32_t thread) {
    handles.keep_permanently(member, live_handle_t<thread_t>(&handles, thread));
}

// Makes the CPU resume as `thread`; both start functions call this last, once everything the
// thread needs exists.
void load_thread_registers(windows_process_t& process, const thread_t& thread) {
    process.cpu->copy_registers(thread.context);
    process.cpu->update_dispatch();
}

} // namespace

// Decodes UTF-8 into UTF-16; code points above FFFFh become surrogate pairs, e.g. U+1F600: 1F600h
// - 10000h = F600h, so the high unit is D800h + 3Dh = D83Dh and the low unit is DC00h + 200h =
// DE00h.
qel::wstring_t wide_from_utf8(const qel::string_t& text) {
    qel::wstring_t out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        const uint32_t code = qel::utf8_decode_next(p);
        if (code == 0) {
            // An embedded NUL (or one inside a sequence): kept as a NUL.
            out.push_back(0);
            // Stepping past a NUL byte the decoder stopped at keeps the loop advancing instead of
            // decoding the same byte again.
            if (p < end && *p == 0) ++p;
            continue;
        }
        // All-ones (a failed decode) and values beyond the Unicode range both become U+FFFD.
        if (code == 0xFFFFFFFF || code > 0x10FFFF) {
            out.push_back(0xFFFD);
        } else if (code >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

// Registers each built-in class for this process and keeps a reference to each in user_state's
// class list; Button and #32770 are also kept separately.
void register_builtin_classes(windows_process_t& process) {
    handle_table_t& handles = *process.handles;
    // Looked up once; if user32.dll is not loaded, the 32-bit classes get procedure 0.
    const module_t* user = process.is_16bit ? nullptr : find_module(process, "user32.dll");
    for (const builtin_class_t& row : builtin_classes) {
        if (process.is_16bit && !row.win16) continue;
        uint32_t procedure = 0;
        if (process.is_16bit) {
            // 16-bit exports are matched by upper-case name, e.g. "__ButtonWndProc" is looked up
            // as "__BUTTONWNDPROC".
            std::string upper = row.procedure;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            procedure = lookup_export(process, "USER.EXE", upper);
        } else if (user) {
            procedure = user->find_export(row.procedure);
        }
        // Relies on create_system_cursors having run; otherwise each class loads its own shared
        // 32×32 cursor from module 0.
        uint32_t cursor = 0;
        if (auto it = process.user_state->cursors.find(row.cursor);
            it != process.user_state->cursors.end() && it->second)
            cursor = it->second.handle;
        else
            cursor = LoadImageA(process, 0, row.cursor, image_cursor, 32, 32, lr_shared);

        const qel::wstring_t name = wide_ascii(row.name);
        uint32_t name_value = 0;
        // A name that is not an atom is copied, NUL included, into the first local heap ("Button"
        // takes 7 bytes); a 16-bit class gets the copy's far pointer, a 32-bit one its linear
        // address.
        if (!parse_class_atom(name, name_value)) {
            local_heap_t& heap = process.local_heaps[0];
            const uint32_t length = uint32_t(name.size()) + 1;
            const uint32_t address = heap.alloc(length);
            if (!address) throw qel::string_exception_t("Failed to allocate memory");
            process.cpu->write_linear(address, row.name, length);
            name_value = process.is_16bit ? heap.far_pointer(address) : address;
        }
        const uint32_t handle = handles.allocate(std::make_unique<windowclass_t>(
            &handles, row.style, procedure, 0, row.window_extra, 0, 0, cursor, 0, 0, name_value, name));
        // A zero handle means the table could not take the class.
        if (!handle) throw qel::string_exception_t("Failed to allocate memory");
        live_handle_t<windowclass_t> reference(&handles, handle);
        process.user_state->window_classes.push_back(reference);
        if (std::string_view(row.name) == "Button") process.user_state->button_class = reference;
        if (std::string_view(row.name) == "#32770") process.user_state->dialog_class = reference;
    }
}

void setup_process(windows_process_t& process) {
    // First: the 16-bit local heaps below need descriptor_host to get their selectors.
    process.build_descriptor_tables();
    // The 32 KB at B0000h exist in every process, outside the allocator.
    process.cpu->allocate_linear_memory(0xB0000, 0x8000);
    // Each local heap adopts a fresh guest block of local_heap_t::size; in a 16-bit process the
    // second heap (i == 1, the code heap) is marked as such when its selector is made.
    for (size_t i = 0; i < process.local_heaps.size(); ++i) {
        local_heap_t& heap = process.local_heaps[i];
        heap.adopt(guest_block_t(process, local_heap_t::size));
        if (process.is_16bit && process.descriptor_host)
            heap.selector = alloc_selectors(process.descriptor_host, heap.base, local_heap_t::size, i == 1);
    }
    build_api_stubs(process);
    if (!process.is_16bit) build_com_stubs(process);
    build_internal_module(process);
    build_system16_module(process);
    // Must precede register_builtin_classes, which looks its cursors up in the map filled here.
    create_system_cursors(process);
    process.winmm_state->ding_sound = load_system_sound(process, "wav\\ding.wav");
    process.winmm_state->chord_sound = load_system_sound(process, "wav\\chord.wav");
    // The 128 KB at the top of the address space exist in every process.
    process.alloc_virtual(0x20000, 0x7FFE0000);
    // Needs local heap 0 for class names and the stubs and modules above for window procedures.
    register_builtin_classes(process);
    // Manual-reset, initially signalled and unnamed, by CreateEventA's argument order.
    process.directx_state->vertical_blank_event = CreateEventA(process, 0, 1, 1, 0);

    handle_table_t& handles = *process.handles;
    // Wraps a host stream as a file object in the handle table and returns a live reference to it.
    auto standard_file = [&](std::unique_ptr<qel::file_interface_t> file) {
        const uint32_t handle = handles.allocate(std::make_unique<file_t>(&handles, std::move(file)));
        return live_handle_t<file_t>(&handles, handle);
    };
    // Without a machine the two output handles write to no log.
    log_type_t* stdout_log = process.machine ? process.machine->get_log_type("stdout") : nullptr;
    log_type_t* stderr_log = process.machine ? process.machine->get_log_type("stderr") : nullptr;
    process.standard_input = standard_file(std::make_unique<standard_in_handle_t>(process.log));
    process.standard_output =
        standard_file(std::make_unique<standard_out_handle_t>(stdout_log, std_output_handle));
    process.standard_error =
        standard_file(std::make_unique<standard_out_handle_t>(stderr_log, std_error_handle));
    // The arrow; an empty entry when there is none.
    process.user_state->current_cursor = process.user_state->cursors[idc_arrow];
}

live_handle_t<thread_t> start_desktop_thread(windows_process_t& process) {
    setup_process(process);
    handle_table_t& handles = *process.handles;
    // Initial and maximum size are both 64 KB.
    const uint32_t heap = HeapCreate(process, 0, 0x10000, 0x10000);
    process.process_heap = live_handle_t<heap_t>(&handles, heap);
    // The process-heap reference alone keeps the heap.
    if (process.process_heap) process.process_heap->unpin();

    const uint32_t start = internal_export_address(process, "__InternalDesktopThread");
    // The desktop thread starts at the internal module's __InternalDesktopThread export with a 64
    // KB stack.
    const uint32_t thread = CreateThread(process, 0, 0x10000, start, 0, first_thread_flags, 0);
    live_handle_t<thread_t> reference(&handles, thread);
    // Unlike start_process, a failed desktop thread is fatal.
    if (!reference) throw qel::string_exception_t("Failed to create process");
    process.main_thread = reference;
    // Raised priority for startup; desktop_thread_main drops it back to normal (step 4) once the
    // desktop exists.
    reference->relative_priority = 3;
    if (process.machine) process.machine->update_priority(reference, false);
    // The handle table now holds the desktop thread permanently as desktop_thread.
    keep_thread(handles, handles.desktop_thread, thread);
    load_thread_registers(process, *reference);
    return reference;
}

live_handle_t<thread_t> start_process(windows_process_t& process, const qel::string_t& path,
                                      const qel::wstring_t& tail, const qel::string_t& cwd,
                                      const std::map<qel::string_t, qel::string_t>& environment) {
    setup_process(process);
    filesystem_collection_t* mounts = process.system ? process.system->config.mounts : nullptr;
    process.current_directory = cwd;
    if (mounts) mounts->change_directory("C:\\");

    // Known before the load: the program's imports are looked for beside it.
    process.program_path = wide_from_utf8(path);
    module_t* module = nullptr;
    try {
        // NE images for a 16-bit process, PE images otherwise.
        module = process.is_16bit ? ne_load(process, path) : pe_load(process, path, 0);
    } catch (const qel::string_exception_t&) {
        // A child that fails to load is the parent's CreateProcess failing;
        // the first program's error is the machine's.
        if (!process.machine || process.machine->processes.size() <= 1) throw;
        return {};
    }
    // A loader that returns no module yields an empty thread handle, as a load error in a child
    // does.
    if (!module) return {};
    process.program_base = module->base();

    // The folder keeps its trailing backslash: "C:\GAME\RUN.EXE" gives "C:\GAME\"; a path without
    // one gives an empty folder, so ddraw.dll is then looked for by bare name.
    qel::string_t folder = path;
    const size_t slash = folder.find_last_of('\\');
    folder = slash == qel::string_t::npos ? qel::string_t() : qel::string_t(folder.substr(0, slash + 1));
    if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
    process.directx_state->ddraw_beside_program =
        mounts && mounts->exists(qel::vpath_t(folder + "ddraw.dll")) ? 1 : 0;

    handle_table_t& handles = *process.handles;
    // The initial size is the module's heap_size, but never below 1 MB.
    const uint32_t heap = HeapCreate(process, 0, std::max<uint32_t>(module->heap_size, 0x100000), 0x100000);
    process.process_heap = live_handle_t<heap_t>(&handles, heap);

    const uint32_t thread =
        CreateThread(process, 0, module->stack_size, module->entry, 0, first_thread_flags, 0);
    live_handle_t<thread_t> reference(&handles, thread);
    // A failed thread creation is returned as an empty handle, like a failed load.
    if (!reference) return {};
    process.main_thread = reference;

    process.quiet_call = 0;
    build_command_line(process, path, tail);
    for (const auto& [name, value] : environment)
        process.environment[wide_from_utf8(name)] = wide_from_utf8(value);
    load_thread_registers(process, *reference);
    return reference;
}

// Builds the program path, a blank and the tail, then stores one ANSI copy and one wide copy back
// to back in a single range.
void build_command_line(windows_process_t& process, const qel::string_t& path, const qel::wstring_t& tail) {
    process.program_path = wide_from_utf8(path);
    qel::wstring_t text = process.program_path;
    // A path with a space is quoted so the name stays one argument.
    if (text.find(u' ') != qel::wstring_t::npos) text = u"\"" + text + u"\"";
    text += u" ";
    // Counts through the blank, so it is where the tail starts.
    const uint32_t name_length = uint32_t(text.size());
    text += tail;
    const uint32_t characters = uint32_t(text.size()) + 1;
    // One byte per character for the ANSI copy plus two for the wide one; e.g. "A.EXE /q" is 8
    // characters plus the NUL, 9 in all: 27 bytes, the wide copy at start+9, the arguments at
    // start+6.
    const uint32_t size = 3 * characters;
    const virtual_range_t range = process.alloc_virtual(size, 0);
    if (!range.host) throw qel::file_error_t("Unable to allocate command line memory");
    // The wide copy follows the narrow one directly, so its address is odd
    // whenever the text's length is even.
    write_guest_string_a(process, range.start, characters, text);
    write_guest_string_w(process, range.start + characters, characters, text);
    process.command_line_a = range.start;
    process.command_line_w = range.start + characters;
    process.command_arguments_a = range.start + name_length;
}

// Runs as the desktop thread: creates the idle thread, the screen bitmap and the desktop window,
// then pumps messages until the process closes.
void desktop_thread_main(windows_process_t& process) {
    handle_table_t& handles = *process.handles;
    windows_t* machine = process.machine;

    // 1. The idle thread: the lowest priority, so it runs only when no other
    //    guest thread is ready, and lets the host sleep then.
    const uint32_t idle_start = internal_export_address(process, "__InternalIdleThread");
    // The idle thread gets a 4 KB stack; a failed creation is skipped, not fatal.
    const uint32_t idle = CreateThread(process, 0, 0x1000, idle_start, 0, idle_thread_flags, 0);
    if (live_handle_t<thread_t> reference(&handles, idle); reference) {
        keep_thread(handles, handles.idle_thread, idle);
        reference->relative_priority = -3;
        if (machine) machine->update_priority(reference, false);
    }

    // 2. The screen bitmap, as large as the display.
    const uint32_t width = machine ? machine->display_mode.width : 640;
    const uint32_t height = machine ? machine->display_mode.height : 480;
    handles.keep_permanently(handles.screen_bitmap, create_screen_bitmap(process, width, height));

    // 3. The desktop window.
    qel::wstring_t desktop_class = u"#" + wide_ascii(std::to_string(desktop_class_atom).c_str());
    handles.keep_permanently(handles.desktop_window,
                             create_window(process, desktop_style, 0, desktop_class, u"Desktop", 0, 0,
                                           int32_t(width), int32_t(height), 0, 0, 0, 0));

    // 4. Normal priority from here on.
    SetThreadPriority(process, current_thread_handle, 0);

    // 5. The message loop, over a MSG on the thread's own stack.
    for (;;) {
        // regs[4] is ESP: lowering it reserves the MSG on the guest stack, and `message` is that
        // MSG's guest address.
        process.cpu->regs[4] -= msg_size;
        const uint32_t message = process.cpu->regs[4];
        // The desktop's procedure paints it. A paint it leaves pending is
        // taken as done: retrieval would otherwise hand the same WM_PAINT
        // back at once, for ever, and no other thread would run.
        while (GetMessage(process, message, 0, 0, 0) != 0) {
            // The MSG's first two dwords, its window and message code, are read before dispatching
            // it.
            const uint32_t window = process.cpu->read_linear32(message);
            const uint32_t kind = process.cpu->read_linear32(message + 4);
            DispatchMessage(process, message);
            if (kind == wm_paint) ValidateRect(process, window, 0);
        }
        // GetMessage returned 0 (WM_QUIT): the MSG's stack space is released before the loop is
        // entered again or left.
        process.cpu->regs[4] += msg_size;
        // Without a queue to wait on the loop could only spin.
        thread_t* self = process.current_thread.get();
        // The loop ends when the process is closing, there is no current thread, or the thread has
        // no queue event.
        if (process.closing || !self || !self->queue_event) return;
    }
}

// The desktop thread's result, 0, once the message loop ends.
uint32_t internal_desktop_thread(windows_process_t& process) {
    desktop_thread_main(process);
    return 0;
}

} // namespace windows
