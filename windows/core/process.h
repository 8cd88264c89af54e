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

    // --- The internal module (core/internal_module.cpp) ---

    // The body of the timer thread; it never returns. The Win16 table's row
    // of the same name runs it too.
    uint32_t InternalTimerThread_handler(const api_export_t& row);

    // --- The desktop thread and the least of USER (user/*.cpp) ---

    // The next message of the current thread's queues for `window` (0: any)
    // in first..last (0, 0: all), written to the guest MSG at `message`;
    // waits for one. 0 for WM_QUIT.
    uint32_t GetMessage(uint32_t message, uint32_t window, uint32_t first, uint32_t last);
    // A bitmap, icon or cursor from a module's resources (user/images.cpp).
    uint32_t LoadImageA(uint32_t instance, uint32_t name, uint32_t type, int32_t width, int32_t height,
                        uint32_t flags);

    // --- Message boxes (user/message_box.cpp) ---

    // Shows `text` under `caption` with the MB_* `style`; the button chosen
    // (IDOK = 1, ...). Until windows can show it, the box goes to the
    // machine's log (standard error under win-run) and answers IDOK.
    uint32_t show_message_box(std::u16string_view caption, std::u16string_view text, uint32_t style);
    // --- Modal dialogs and message boxes (user/dialog_modal.cpp,
    //     user/message_box.cpp) ---
    uint32_t DialogBoxA(uint32_t instance, uint32_t name, uint32_t parent, uint32_t procedure);
    uint32_t DialogBoxW(uint32_t instance, uint32_t name, uint32_t parent, uint32_t procedure);
    uint32_t DialogBoxParamA(uint32_t instance, uint32_t name, uint32_t parent, uint32_t procedure,
                             uint32_t init_parameter);
    uint32_t DialogBoxParamW(uint32_t instance, uint32_t name, uint32_t parent, uint32_t procedure,
                             uint32_t init_parameter);
    // The A and W forms read the same template.
    uint32_t DialogBoxIndirectParam(uint32_t instance, uint32_t address, uint32_t parent, uint32_t procedure,
                                    uint32_t init_parameter);
    // Runs the modal loop of a created dialog until EndDialog, WM_QUIT or
    // the dialog's end; re-enables its owner and destroys it. The EndDialog
    // value, or 0.
    uint32_t run_modal_dialog(live_handle_t<wnd_t> dialog, bool owner_disabled_by_caller);
    // TRUE, or FALSE with last error 1400.
    uint32_t EndDialog(uint32_t dialog, uint32_t result);
    // The built-in box: the id of the button chosen, 0 when no box could
    // be made or WM_QUIT ended it.
    uint32_t message_box(uint32_t owner, const qel::wstring_t& text, const qel::wstring_t& caption, uint32_t type);
    uint32_t MessageBoxDialogProc(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    uint32_t WinHelp(uint32_t window, uint32_t help_file, uint32_t command, uint32_t data);
    uint32_t MessageBeep(uint32_t type);

    // --- Process start-up information and its end (kernel/process_handlers.cpp) ---

    uint32_t ExitProcess_handler(const api_export_t& row);

    // --- Guest structured exceptions (core/exceptions.cpp) ---

    // Reports the unhandled exception whose exception pointers lie at
    // `pointers` and ends the process with its code; the calling thread stays
    // on the export stub that was running.
    void unhandled_exception(uint32_t pointers);
    uint32_t exception_filter_return();

    // --- Start-up information, environment, time, system information (kernel/process_handlers.cpp,
    //     kernel/environment.cpp, kernel/time_services.cpp, kernel/system_info.cpp) ---

    // The process object whose environment this is; null once it is gone.
    process_t* own_process() const;

    // --- USER32 character functions and formatting (user/char_functions.cpp) ---

    // Upper-casing in place (a-z only); a value below 10000h is a character
    // and comes back mapped.
    uint32_t CharUpperA(uint32_t text);
    uint32_t CharUpperW(uint32_t text);
    uint32_t CharUpperBuffA(uint32_t text, uint32_t length);
    uint32_t CharUpperBuffW(uint32_t text, uint32_t length);
    uint32_t CharNextA(uint32_t text);
    uint32_t CharNextW(uint32_t text);
    uint32_t CharPrevA(uint32_t start, uint32_t current);
    uint32_t CharPrevW(uint32_t start, uint32_t current);
    // OEM text to ANSI or wide text: no code page applies, every byte passes;
    // at most 255 characters and a NUL are stored (last error 122 beyond).
    uint32_t OemToCharA(uint32_t source, uint32_t destination);
    uint32_t OemToCharW(uint32_t source, uint32_t destination);
    // Also the C runtime's sprintf and vsprintf (their rows share these).
    // The USER32 names store at most 1,023 characters and the NUL; the C
    // runtime's store all of it (services/crt/format_engine.h bounds it). The count stored,
    // without the NUL.
    uint32_t wsprintfA(const api_export_t& row, uint32_t destination, uint32_t format);
    uint32_t wvsprintfA(const api_export_t& row, uint32_t destination, uint32_t format, uint32_t values);
    // The 16-bit wsprintf and wvsprintf: the values are the words at the
    // linear address `values`, strings far pointers among them; at most
    // 1,023 characters and the NUL are stored. The count stored.
    uint32_t wsprintf16(uint32_t destination, uint32_t format, uint32_t values);
    // --- Window classes and coordinates (user/classes.cpp, user/rectangles.cpp) ---

    // A window of the table by handle (empty when the value names none).
    live_handle_t<wnd_t> find_window(uint32_t window);
    // The calling process's class of that name (ASCII case ignored; the
    // lowest slot when registered twice), or empty.
    live_handle_t<windowclass_t> find_window_class(const qel::wstring_t& name);
    // A class argument: a class handle (any process's) when the value is one,
    // else a name (an atom below 10000h reads as "#n").
    live_handle_t<windowclass_t> resolve_window_class(uint32_t value, bool wide);
    // The class of a window; empty with last error 1400 when either is gone.
    live_handle_t<windowclass_t> class_of_window(uint32_t window);
    // A copy of a guest string on the process heap (values below 10000h
    // pass unchanged).
    uint32_t copy_class_string(uint32_t address, bool wide);
    // RegisterClass(Ex)A/W: the class handle (its atom), or 0 with last
    // error 87 for a WNDCLASSEX cbSize below 48 or a cbWndExtra outside
    // 0..65535.
    uint32_t register_window_class(uint32_t address, bool extended, bool wide);
    uint32_t unregister_window_class(uint32_t value, bool wide);
    uint32_t get_class_info(uint32_t name, uint32_t wndclass, bool wide);
    uint32_t get_class_name(uint32_t window, uint32_t buffer, uint32_t size, bool wide);
    uint32_t RegisterClassA(uint32_t wndclass);
    uint32_t RegisterClassW(uint32_t wndclass);
    uint32_t RegisterClassExA(uint32_t wndclass);
    uint32_t RegisterClassExW(uint32_t wndclass);
    uint32_t UnregisterClassA(uint32_t name, uint32_t instance);
    uint32_t UnregisterClassW(uint32_t name, uint32_t instance);
    uint32_t GetClassInfoA(uint32_t instance, uint32_t name, uint32_t wndclass);
    uint32_t GetClassInfoW(uint32_t instance, uint32_t name, uint32_t wndclass);
    uint32_t GetClassLongA(uint32_t window, int32_t index);
    uint32_t GetClassNameA(uint32_t window, uint32_t buffer, uint32_t size);
    uint32_t GetClassNameW(uint32_t window, uint32_t buffer, uint32_t size);
    // 1, or 0 with last error 1400 for a handle that names no window.
    uint32_t ClientToScreen(uint32_t window, uint32_t point);
    uint32_t ScreenToClient(uint32_t window, uint32_t point);
    // (dy << 16) | (dx & FFFFh); window 0 is the desktop.
    uint32_t MapWindowPoints(uint32_t from, uint32_t to, uint32_t points, uint32_t count);
    uint32_t GetClientRect(uint32_t window, uint32_t rect);
    uint32_t GetWindowRect(uint32_t window, uint32_t rect);
    // Empty sources take part; 0 when the union has no width or height.
    uint32_t UnionRect(uint32_t destination, uint32_t first, uint32_t second);
    uint32_t CopyRect(uint32_t destination, uint32_t source);
    uint32_t EqualRect(uint32_t first, uint32_t second);
    uint32_t OffsetRect(uint32_t rect, int32_t dx, int32_t dy);
    uint32_t PtInRect(uint32_t rect, int32_t x, int32_t y);
    uint32_t SetRect(uint32_t rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
    uint32_t SetRectEmpty(uint32_t rect);
    // GetFocus: user/focus.cpp, with the placement functions below.
    uint32_t GetDesktopWindow();

    // --- Message queues, sending and hooks (user/message_queue.cpp, user/send_message.cpp,
    //     user/hooks.cpp) ---

    // Appends a message to the posted (input false) or input queue of the
    // thread of handle `thread` and signals its queue event; time 0 takes
    // GetTickCount. 0, or the last error: 1400 when the handle names no
    // thread, 1816 when the queue is full.
    uint32_t post_queue_message(uint32_t thread, bool input, uint32_t window, uint32_t message, uint32_t wparam,
                                uint32_t lparam, uint32_t time);
    // The calling process's thread of that id (slot order), or empty.
    live_handle_t<thread_t> find_thread_by_id(uint32_t thread_id);
    // PostMessageA/W: 1, or 0 with last error 1400 (no window, FFFFh, a
    // window whose thread has ended) or 1816.
    uint32_t PostMessageA(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    // 1, or 0 with last error 1444 (no thread of this process) or 1816.
    uint32_t PostThreadMessageA(uint32_t thread_id, uint32_t message, uint32_t wparam, uint32_t lparam);
    uint32_t PostQuitMessage(uint32_t exit_code);
    // Waits on the current thread's queue event until something is queued
    // or `earliest_due` (a GetTickCount value; see message_wait_deadline).
    void message_wait(std::optional<uint32_t> earliest_due);
    uint32_t WaitMessage();
    // The registered number, or 0 once the numbers are used up.
    uint32_t RegisterWindowMessageA(uint32_t name);
    uint32_t RegisterWindowMessageW(uint32_t name);
    uint32_t GetMessagePos();
    uint32_t GetMessageTime();
    // The send core: completion FFFFFFFFh waits for the result, 0 does not
    // wait, else it is a SENDASYNCPROC called with (window, message, data,
    // result). The procedure's result for a window of the calling thread,
    // the reply of a plain send to another thread, else 0.
    uint32_t send_message(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam, uint32_t completion,
                          uint32_t data, bool wide);
    // Delivers the messages other threads sent to the current thread.
    void process_sent_messages();
    uint32_t SendMessageA(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    uint32_t SendMessageW(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    uint32_t SendMessageCallbackA(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam,
                                  uint32_t callback, uint32_t data);
    uint32_t SendMessageCallbackW(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam,
                                  uint32_t callback, uint32_t data);
    uint32_t SendNotifyMessageA(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    uint32_t SendNotifyMessageW(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    uint32_t CallWindowProcA(uint32_t procedure, uint32_t window, uint32_t message, uint32_t wparam,
                             uint32_t lparam);
    // USER.EXE's SendMessage: windows of the calling thread only; DX:AX.
    uint32_t send_message16(uint16_t window, uint16_t message, uint16_t wparam, uint16_t lparam_high,
                            uint16_t lparam_low);
    // WM_NOTIFY with an NMHDR {from, id, code} below the stack pointer for
    // the call; the target reference is consumed.
    uint32_t send_notify(live_handle_t<wnd_t> target, uint32_t from, uint32_t id, uint32_t code);
    // The hook handle, or 0 with last error 87 for a type outside -1..14.
    uint32_t SetWindowsHookExA(int32_t hook_type, uint32_t procedure, uint32_t module, uint32_t thread_id);
    uint32_t UnhookWindowsHookEx(uint32_t hook);
    // The answer of the hook after the one running now in the calling
    // thread's chain (after `hook` when none runs), 0 at the chain's end.
    // `words16`: the caller is a 16-bit hook, whose code, wParam and far
    // lParam go on to the next 16-bit hook as they are.
    uint32_t CallNextHookEx(uint32_t hook, uint32_t code, uint32_t wparam, uint32_t lparam);
    uint32_t call_next_hook(uint32_t hook, uint32_t code, uint32_t wparam, uint32_t lparam, bool words16);
    // The newest hook of the current thread's chain of `hook_type`; 0 when
    // there is none.
    uint32_t call_hook(int32_t hook_type, uint32_t code, uint32_t wparam, uint32_t lparam);

    // --- Message retrieval, dispatch, timers and the default window procedure
    //     (user/messages.cpp, user/timers.cpp, user/default_procedure.cpp,
    //     user/default_procedure_nonclient.cpp) ---

    // One retrieval pass (sent messages, posted, input, paints, timers) for
    // the window filter (0 any, FFFFFFFFh thread messages only, else the
    // low 16 bits) and the range (0, 0: all); the message found goes to the
    // guest MSG at `message` (when not 0). 1 when one was found.
    uint32_t PeekMessage(uint32_t message, uint32_t window, uint32_t first, uint32_t last, uint32_t remove);
    // The pass itself, the message to `out`.
    bool retrieve_message(guest_message_t& out, uint32_t window, uint32_t first, uint32_t last, bool remove);
    // The first input message in first..last for the window filter, made
    // ready: raw mouse messages are hit-tested, activate, and are converted
    // in place. False when there is none.
    bool peek_input_message(uint32_t window, uint32_t first, uint32_t last);
    // Calls the window procedure of the guest MSG at `message`, or the timer
    // callback of a WM_TIMER; 0.
    uint32_t DispatchMessage(uint32_t message);
    // The timer id, or 0 with last error 1400 (no window), 1408 (another
    // thread's window) or 1450 (the thread holds max_thread_timers).
    uint32_t SetTimer(uint32_t window, uint32_t id, uint32_t elapse, uint32_t procedure);
    uint32_t KillTimer(uint32_t window, uint32_t id);
    // The earliest due time among the current thread's timers that a
    // retrieval with this filter could deliver (none when WM_TIMER is out of
    // the range).
    std::optional<uint32_t> earliest_timer_due(uint32_t window, uint32_t first, uint32_t last);
    // Every window's default behaviour; 0 for a handle that names no window.
    // The twins differ in WM_SETTEXT and WM_GETTEXT's text and in the face
    // of the WM_MOVE and WM_SIZE that WM_WINDOWPOSCHANGED sends.
    uint32_t DefWindowProcA(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    uint32_t DefWindowProcW(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    // --- Window creation and destruction (user/create_window.cpp,
    //     user/destroy_window.cpp) ---

    // CreateWindowExA/W: the new window's handle, or 0 (create_window,
    // user/window.h). The A form reads an ANSI title and passes the class
    // argument on; the W form reads a UTF-16 title and finds a class given
    // by name under its UTF-16 name.
    uint32_t CreateWindowExA(uint32_t extended_style, uint32_t class_name, uint32_t title, uint32_t style, int32_t x,
                             int32_t y, int32_t width, int32_t height, uint32_t parent, uint32_t menu,
                             uint32_t instance, uint32_t parameter);
    uint32_t CreateWindowExW(uint32_t extended_style, uint32_t class_name, uint32_t title, uint32_t style, int32_t x,
                             int32_t y, int32_t width, int32_t height, uint32_t parent, uint32_t menu,
                             uint32_t instance, uint32_t parameter);
    // WM_GETMINMAXINFO with the 40-byte MINMAXINFO `info` (ten i32: reserved,
    // maximised size, maximised position, least and greatest tracking size)
    // filled for the window and the screen, read back after the send; the
    // message's result. The reference is consumed.
    uint32_t get_min_max_info(live_handle_t<wnd_t> window, std::array<int32_t, 10>& info);
    // A captioned or sizable window takes the maximised placement (with
    // WS_MAXIMIZE) or its size held between the tracking sizes.
    void apply_min_max_info(live_handle_t<wnd_t> window);
    // WM_NCCALCSIZE for `rect` (the whole window in its parent's client
    // coordinates): the client rectangle becomes the answer, relative to
    // the window's corner.
    void recalc_client_area(live_handle_t<wnd_t> window, const rect_t& rect);
    // WM_PARENTNOTIFY to the parent, and on up through every ancestor that
    // is itself a child, stopping at WS_EX_NOPARENTNOTIFY.
    void send_parent_notify(live_handle_t<wnd_t> window, uint32_t wparam, uint32_t lparam);
    // DestroyWindow: 1, or 0 with last error 1400 (no window, no owner
    // thread) or 1408 (another thread's window while the process runs), or
    // 0 with the last error unchanged when the CBT hook refuses or the
    // window went while it was destroyed.
    uint32_t DestroyWindow(uint32_t window);
    // ShowWindow and SetWindowPos (user/window_position.cpp, declared with
    // the placement functions below).
    // The desktop window's procedure (user/default_procedure.cpp): its
    // background in the desktop colour, left pending; the rest is
    // DefWindowProcA's.
    uint32_t desktop_window_procedure(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);

    // --- Invalidation, painting and window DCs (user/painting.cpp, user/window_dc.cpp) ---
    //
    // Update regions are in client coordinates, visible regions and DC clip
    // regions in screen coordinates. A window reference argument is the
    // caller's to keep.

    // Adds `region` (client coordinates) to a shown window's update region,
    // cut to its client area and visible region, hands the children that
    // the result overlaps the whole pending region (without the erase),
    // takes out the visible children of a WS_CLIPCHILDREN window and wakes
    // the owner thread. Always 1.
    uint32_t invalidate_window(const live_handle_t<wnd_t>& window, const rgn_t& region, bool erase);
    // A freshly uncovered screen area spread over the top-level windows
    // (topmost first) and what is left over the desktop; `skip` (low 16
    // bits) is passed over.
    void invalidate_exposed_area(const rgn_t& screen_region, uint32_t skip);
    // WM_NCPAINT and WM_ERASEBKGND now (another thread's window: WM_SYNCPAINT,
    // not waited for with `no_wait`); a non-zero WM_ERASEBKGND clears
    // erase_pending.
    void erase_window(const live_handle_t<wnd_t>& window, bool no_wait);
    // Adds `r` unclipped, marks the erase and sends WM_PAINT at once.
    void invalidate_and_paint(const live_handle_t<wnd_t>& window, const rect_t& r);
    // hWnd 0: every shown top-level window, invalidated and erased at once.
    uint32_t InvalidateRect(uint32_t window, uint32_t rect, uint32_t erase);
    // 0 with last error 87 for a handle that is no region.
    uint32_t InvalidateRgn(uint32_t window, uint32_t region, uint32_t erase);
    uint32_t ValidateRect(uint32_t window, uint32_t rect);
    // The bounds of update region ∩ visible client area (screen
    // coordinates) to `rect`; 1 when not empty. The region stays.
    uint32_t GetUpdateRect(uint32_t window, uint32_t rect, uint32_t erase);
    uint32_t RedrawWindow(uint32_t window, uint32_t rect, uint32_t region, uint32_t flags);
    // RedrawWindow(hWnd, 0, 0, RDW_ERASE | RDW_UPDATENOW): WM_PAINT goes out
    // even for an empty update region.
    uint32_t UpdateWindow(uint32_t window);
    // The client DC clipped to the update region, which is emptied; the
    // 64-byte PAINTSTRUCT at `paint`. 0 with last error 1400 for no window.
    uint32_t BeginPaint(uint32_t window, uint32_t paint);
    uint32_t EndPaint(uint32_t window, uint32_t paint);
    // A window DC (DCX_* flags) whose clip region is the visible region cut
    // as the flags ask and whose origin is the client or window corner; the
    // window's own or class DC unless DCX_CACHE, else one from dc_cache. 0
    // for a handle that is no window (0 is the desktop). Other subsystems
    // take their screen reference DCs here.
    uint32_t GetDCEx(uint32_t window, uint32_t clip_region, uint32_t flags);
    uint32_t GetDC(uint32_t window);
    uint32_t GetWindowDC(uint32_t window);
    // 1 (an own, class or memory DC is left alone; a cache DC goes back to
    // the cache once however often it is released), 0 for no DC.
    uint32_t ReleaseDC(uint32_t window, uint32_t dc);
    // The client DC of a window, the whole screen's DC for 0.
    uint32_t get_window_or_client_dc(uint32_t window);

    // --- Window longs, properties and text (user/window_longs.cpp, user/window_text.cpp) ---
    //
    // A handle that names no window: last error 1400 and 0.

    // The dword of byte offset `offset` (GWL_ values below 0, the extra
    // bytes from 0), dword (offset + 24) / 4; 0 outside the area. The A and
    // W rows share it.
    uint32_t GetWindowLong(uint32_t window, int32_t offset);
    // The previous dword; nothing happens for an unchanged value. GWL_STYLE
    // and GWL_EXSTYLE send WM_STYLECHANGING (whose handler may alter or
    // cancel the change) and WM_STYLECHANGED around the store.
    uint32_t set_window_long(uint32_t window, int32_t offset, uint32_t value, bool wide);
    uint32_t SetWindowLongA(uint32_t window, int32_t offset, uint32_t value);
    uint32_t SetWindowLongW(uint32_t window, int32_t offset, uint32_t value);
    // The property key of a name argument: a guest string from 10000h up,
    // else "#" and the number; with `null_is_empty` (SetProp, RemoveProp)
    // a null name is the empty key.
    std::u16string property_key(uint32_t name, bool wide, bool null_is_empty);
    uint32_t GetPropA(uint32_t window, uint32_t name);
    uint32_t GetPropW(uint32_t window, uint32_t name);
    uint32_t SetPropA(uint32_t window, uint32_t name, uint32_t value);
    uint32_t SetPropW(uint32_t window, uint32_t name, uint32_t value);
    uint32_t RemovePropA(uint32_t window, uint32_t name);
    uint32_t RemovePropW(uint32_t window, uint32_t name);
    // A window's text: WM_GETTEXT into a block on the guest stack for a
    // window of the current process; for any other window (one without an
    // owner thread included) the stored title when it has a caption, else
    // "". The reference is consumed.
    qel::wstring_t get_window_text_string(live_handle_t<wnd_t> window);
    qel::wstring_t get_window_text_wstring(live_handle_t<wnd_t> window);
    // What write_guest_string_a/w answer for the text into the buffer.
    uint32_t GetWindowTextA(uint32_t window, uint32_t buffer, uint32_t size);
    uint32_t GetWindowTextW(uint32_t window, uint32_t buffer, uint32_t size);
    // WM_GETTEXTLENGTH's answer.
    uint32_t GetWindowTextLengthA(uint32_t window);
    uint32_t GetWindowTextLengthW(uint32_t window);
    // WM_SETTEXT with the guest's text; 1 whatever the procedure answers.
    uint32_t SetWindowTextA(uint32_t window, uint32_t text);
    uint32_t SetWindowTextW(uint32_t window, uint32_t text);
    // The owner thread's id, its process id stored at `process_id` when
    // not 0; 0 for a window whose thread has gone.
    uint32_t GetWindowThreadProcessId(uint32_t window, uint32_t process_id);

    // --- Window lookup and enumeration (user/window_lookup.cpp) ---

    // The first top-level window (FindWindowEx: child of `parent` after
    // `after`) whose class is the one asked for or, failing that, whose
    // text equals the title; 0 when none does.
    uint32_t find_window_by(uint32_t parent, uint32_t after, uint32_t class_name, uint32_t title, bool extended,
                            bool wide);
    uint32_t FindWindowA(uint32_t class_name, uint32_t title);
    uint32_t FindWindowW(uint32_t class_name, uint32_t title);
    uint32_t FindWindowExA(uint32_t parent, uint32_t after, uint32_t class_name, uint32_t title);
    uint32_t FindWindowExW(uint32_t parent, uint32_t after, uint32_t class_name, uint32_t title);
    // The callback for every descendant, each before its children, siblings
    // from the top; FALSE once a callback answers 0.
    uint32_t EnumChildWindows(uint32_t parent, uint32_t callback, uint32_t parameter);
    // GW_HWNDFIRST to GW_ENABLEDPOPUP; last error 1443 for another command.
    uint32_t GetWindow(uint32_t window, uint32_t command);
    uint32_t GetTopWindow(uint32_t window);
    uint32_t GetParent(uint32_t window);
    uint32_t IsChild(uint32_t parent, uint32_t window);
    // 1 or 0, never a last error.
    uint32_t IsWindow(uint32_t window);
    // The window and every window up to the desktop have WS_VISIBLE.
    uint32_t IsWindowVisible(uint32_t window);
    uint32_t WindowFromPoint(int32_t x, int32_t y);

    // --- Keyboard state and translation (user/keyboard.cpp) ---

    // The synchronous key states follow the messages the guest removes:
    // key messages and client-area button messages (a double click is a
    // press); anything else changes nothing.
    void update_key_state_for_message(const guest_message_t& message);
    // A key's state byte as a signed byte widened: negative while down,
    // bit 0 the toggle.
    uint32_t GetAsyncKeyState(uint32_t key);
    uint32_t GetKeyState(uint32_t key);
    // The 256 synchronous states to `buffer`; 1.
    uint32_t GetKeyboardState(uint32_t buffer);
    // 4 (the enhanced 101/102-key keyboard) for type 0, else 0.
    uint32_t GetKeyboardType(uint32_t type);
    // The map of type & 3 at code & FFh; the A and W rows share it.
    uint32_t MapVirtualKeyA(uint32_t code, uint32_t type);
    uint32_t OemKeyScan(uint32_t character);
    // WM_CHAR (WM_SYSCHAR) for a key-down's character from the keyboard
    // table (Ctrl, else Shift, else plain; Caps Lock and Alt ignored); 1
    // for the four key messages, else 0.
    uint32_t TranslateMessage(uint32_t message);
    // The character of the key of scan code `scan` in the state array at
    // `states`, stored as one byte; 1, or 0 for none.
    uint32_t ToAscii(uint32_t vk, uint32_t scan, uint32_t states, uint32_t buffer, uint32_t flags);
    // The key's name by the lParam of its key message; the GetKeyNameTextW
    // row shares the handler and stores UTF-16.
    uint32_t GetKeyNameTextA(const api_export_t& row, uint32_t lparam, uint32_t buffer, uint32_t size);

    // --- Mouse, cursor and caret (user/mouse_cursor.cpp, user/caret.cpp) ---

    // One changed button for the window's thread (the reference is
    // consumed): the asynchronous key state, the raw input message with the
    // cursor position, and the thread's input boost.
    void post_mouse_message(live_handle_t<thread_t> thread, uint32_t window, uint32_t message);
    // Absolute moves and button changes, through the machine's mouse
    // routing as host input; 0.
    uint32_t mouse_event(uint32_t flags, int32_t dx, int32_t dy, uint32_t data, uint32_t extra);
    // The previous cursor handle.
    uint32_t SetCursor(uint32_t cursor);
    uint32_t GetCursor();
    // The new display count; the cursor is drawn while it is 0 or more.
    uint32_t ShowCursor(uint32_t show);
    // 1; the cursor is never confined.
    uint32_t ClipCursor(uint32_t rect);
    uint32_t GetCursorPos(uint32_t point);
    // 1, or 0 when another process owns the foreground.
    uint32_t SetCursorPos(int32_t x, int32_t y);
    // 1, or 0 with last error 1400: no caret is drawn.
    uint32_t HideCaret(uint32_t window);
    // --- System metrics, colours and display settings (user/metrics.cpp) ---

    // The metric of an SM_* index from the current display mode or the
    // fixed table; 0 for an index the table lacks.
    uint32_t GetSystemMetrics(uint32_t index);
    // The system colour as a COLORREF (0x00BBGGRR); 0 past the table.
    uint32_t GetSysColor(uint32_t index);
    // The process's cached solid brush of the colour, made at the first
    // call; 0 past the table.
    uint32_t GetSysColorBrush(uint32_t index);
    // SPI_GETMOUSE, SPI_SETMOUSE, the two screen-saver actions and
    // SPI_GETWORKAREA (A and W rows alike); any other action is logged once
    // and refused with last error 1439.
    uint32_t SystemParametersInfo(uint32_t action, uint32_t parameter, uint32_t data, uint32_t win_ini);
    // A mode of the table (or the current or registry mode) as a DEVMODEA or
    // DEVMODEW, every byte written; FALSE past the table.
    uint32_t EnumDisplaySettingsA(uint32_t device, uint32_t mode_number, uint32_t devmode);
    uint32_t EnumDisplaySettingsW(uint32_t device, uint32_t mode_number, uint32_t devmode);
    // Sets the table's mode of the DEVMODE's width, height and depth (the
    // default mode for a null DEVMODE): DISP_CHANGE_SUCCESSFUL (0), or
    // DISP_CHANGE_BADMODE (-2) with nothing changed when the table lacks it.
    // CDS_TEST (2) only asks whether it would succeed.
    uint32_t ChangeDisplaySettingsA(uint32_t devmode, uint32_t flags);
    uint32_t ChangeDisplaySettingsW(uint32_t devmode, uint32_t flags);
    uint32_t enum_display_settings(uint32_t device, uint32_t mode_number, uint32_t devmode, bool wide);
    uint32_t change_display_settings(uint32_t devmode, uint32_t flags, bool wide);

    // --- The window frame (user/frame.cpp) ---

    // Grows the RECT at `rect` by the frame of `style` (a menu bar when
    // `menu` is not 0) for this process's kind (16- or 32-bit); returns 1.
    uint32_t AdjustWindowRectEx(uint32_t rect, uint32_t style, uint32_t menu, uint32_t extended_style);
    // Paints the non-client area of `window` through `dc`, a window DC of it
    // (origin at the window's top-left corner); both references are taken.
    void draw_window_frame(live_handle_t<wnd_t> window, live_handle_t<dc_t> dc);
    // The WM_NCHITTEST code of a screen point; the reference is taken.
    uint32_t nonclient_hit_test(point_t point, live_handle_t<wnd_t> window);
    // AdjustWindowRect: AdjustWindowRectEx without extended style.
    uint32_t AdjustWindowRect(uint32_t rect, uint32_t style, uint32_t menu);
    // A DC on the screen bitmap with its origin at the window's top-left
    // corner, clipped to the window's visible region: what the frame is
    // painted through. Registered under the current tag; the caller closes it.
    live_handle_t<dc_t> make_window_frame_dc(const live_handle_t<wnd_t>& window);

    // --- Icons, cursors and bitmaps from resources, accelerators, strings and image lists
    //     (user/images.cpp, user/accelerators.cpp, user/strings.cpp, user/image_list.cpp) ---

    // LoadImage's work for both faces (wide: the name is UTF-16): a new
    // bitmap, or an icon or cursor (the one made before for LR_SHARED), or 0.
    uint32_t load_image(uint32_t instance, uint32_t name, uint32_t type, uint32_t flags, bool wide);
    uint32_t LoadImageW(uint32_t instance, uint32_t name, uint32_t type, int32_t width, int32_t height,
                        uint32_t flags);
    uint32_t LoadBitmapA(uint32_t instance, uint32_t name);
    uint32_t LoadBitmapW(uint32_t instance, uint32_t name);
    uint32_t LoadIconA(uint32_t instance, uint32_t name);
    uint32_t LoadIconW(uint32_t instance, uint32_t name);
    // The system cursor of an IDC_ id for instance 0, else a shared load.
    uint32_t LoadCursorA(uint32_t instance, uint32_t name);
    uint32_t LoadCursorW(uint32_t instance, uint32_t name);
    uint32_t LookupIconIdFromDirectory(uint32_t directory, uint32_t icon);
    uint32_t LookupIconIdFromDirectoryEx(uint32_t directory, uint32_t icon, int32_t width, int32_t height,
                                         uint32_t flags);
    // A monochrome cursor of 1 to 256 pixels each way, else 0.
    uint32_t CreateCursor(uint32_t instance, int32_t x_hotspot, int32_t y_hotspot, int32_t width, int32_t height,
                          uint32_t and_plane, uint32_t xor_plane);
    // DestroyIcon and DestroyCursor: 0 for a shared icon or a system cursor.
    uint32_t DestroyIcon(uint32_t icon);
    // Draws the icon at 32 x 32 whatever its size.
    uint32_t DrawIcon(uint32_t dc, int32_t x, int32_t y, uint32_t icon);
    // A new accelerator table from the module's resource (instance 0: the
    // program), or 0.
    uint32_t load_accelerators(uint32_t instance, uint32_t name, bool wide);
    uint32_t LoadAcceleratorsA(uint32_t instance, uint32_t name);
    uint32_t LoadAcceleratorsW(uint32_t instance, uint32_t name);
    // 1 when a key message matched and its command was sent.
    uint32_t TranslateAccelerator(uint32_t window, uint32_t accelerators, uint32_t message);
    uint32_t load_string(uint32_t instance, uint32_t id, uint32_t buffer, uint32_t size, bool wide);
    uint32_t LoadStringA(uint32_t instance, uint32_t id, uint32_t buffer, uint32_t size);
    uint32_t LoadStringW(uint32_t instance, uint32_t id, uint32_t buffer, uint32_t size);
    uint32_t ImageList_Create(int32_t cx, int32_t cy, uint32_t flags, int32_t initial, int32_t grow);
    uint32_t ImageList_Destroy(uint32_t list);
    // The index stored at, or -1 (a bad handle, an index below -1 or above
    // 65,535).
    uint32_t ImageList_ReplaceIcon(uint32_t list, int32_t index, uint32_t icon);
    uint32_t ImageList_BeginDrag(uint32_t list, uint32_t index, uint32_t hotspot_x, uint32_t hotspot_y);
    uint32_t ImageList_DragMove(uint32_t x, uint32_t y);
    // PropertySheetA/W (user/property_sheet.cpp): the modeless sheet's
    // handle, or 0 when its window or a page's dialog cannot be made.
    uint32_t PropertySheet(uint32_t header_address, bool wide);
    uint32_t PropertySheetA(uint32_t header_address);
    uint32_t PropertySheetW(uint32_t header_address);
    // The sheet's dialog procedure: 1 for a handled message, whose answer
    // is in the sheet's DWL_MSGRESULT.
    uint32_t PropertySheetDialogProc(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam);
    // Moves the sheet to the tab control's selection, when its pages agree.
    void activate_property_page(uint32_t sheet);
    // Releases the pages through their callbacks and ends the sheet.
    void close_property_sheet(uint32_t sheet, uint32_t result);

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
    // One host key event in this process (user/host_input.cpp): the key
    // message to `window` (none: state only), the modifier, repeat,
    // asynchronous and scan-code states, and the DirectInput record.
    // `system_key`: the window is the active one and no window has the
    // focus, so the key comes as WM_SYSKEYDOWN/WM_SYSKEYUP.
    void post_key_input(const live_handle_t<wnd_t>& window, uint8_t scan, bool pressed, bool system_key);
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
