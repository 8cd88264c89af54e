// The window manager's calls: window classes, coordinates and rectangles,
// message queues, sending, hooks, retrieval and dispatch, timers, the default
// window procedure, window creation and destruction, painting and window DCs,
// window longs, properties and text, lookup and enumeration, and the frame.
// Free functions taking the process first; the user32 export rows name the API
// ones as "::name", and the other areas (controls, DirectDraw, the 16-bit
// USER) call them the same way. Outside the process class, a change to one of
// them rebuilds the window manager and its callers rather than everything that
// includes core/process.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "qel/string.h"
#include "windows/core/handles.h"

namespace windows {

class windows_process_t;
class windowclass_t;
class wnd_t;
class dc_t;
class thread_t;
class rgn_t;
struct guest_message_t;
struct point_t;
struct rect_t;

// --- GetMessage (user/messages.cpp) ---

// The next message of the current thread's queues for `window` (0: any)
// in first..last (0, 0: all), written to the guest MSG at `message`;
// waits for one. 0 for WM_QUIT.
uint32_t GetMessage(windows_process_t& process, uint32_t message, uint32_t window, uint32_t first,
                    uint32_t last);

// --- Window classes and coordinates (user/classes.cpp, user/rectangles.cpp) ---

// The calling process's class of that name (ASCII case ignored; the
// lowest slot when registered twice), or empty.
live_handle_t<windowclass_t> find_window_class(windows_process_t& process, const qel::wstring_t& name);
// A class argument: a class handle (any process's) when the value is one,
// else a name (an atom below 10000h reads as "#n").
live_handle_t<windowclass_t> resolve_window_class(windows_process_t& process, uint32_t value, bool wide);
// The class of a window; empty with last error 1400 when either is gone.
live_handle_t<windowclass_t> class_of_window(windows_process_t& process, uint32_t window);
// A copy of a guest string on the process heap (values below 10000h
// pass unchanged).
uint32_t copy_class_string(windows_process_t& process, uint32_t address, bool wide);
// RegisterClass(Ex)A/W: the class handle (its atom), or 0 with last
// error 87 for a WNDCLASSEX cbSize below 48 or a cbWndExtra outside
// 0..65535.
uint32_t register_window_class(windows_process_t& process, uint32_t address, bool extended, bool wide);
uint32_t unregister_window_class(windows_process_t& process, uint32_t value, bool wide);
uint32_t get_class_info(windows_process_t& process, uint32_t name, uint32_t wndclass, bool wide);
uint32_t get_class_name(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size,
                        bool wide);
uint32_t RegisterClassA(windows_process_t& process, uint32_t wndclass);
uint32_t RegisterClassW(windows_process_t& process, uint32_t wndclass);
uint32_t RegisterClassExA(windows_process_t& process, uint32_t wndclass);
uint32_t RegisterClassExW(windows_process_t& process, uint32_t wndclass);
uint32_t UnregisterClassA(windows_process_t& process, uint32_t name, uint32_t instance);
uint32_t UnregisterClassW(windows_process_t& process, uint32_t name, uint32_t instance);
uint32_t GetClassInfoA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t wndclass);
uint32_t GetClassInfoW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t wndclass);
uint32_t GetClassLongA(windows_process_t& process, uint32_t window, int32_t index);
uint32_t GetClassNameA(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size);
uint32_t GetClassNameW(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size);
// 1, or 0 with last error 1400 for a handle that names no window.
uint32_t ClientToScreen(windows_process_t& process, uint32_t window, uint32_t point);
uint32_t ScreenToClient(windows_process_t& process, uint32_t window, uint32_t point);
// (dy << 16) | (dx & FFFFh); window 0 is the desktop.
uint32_t MapWindowPoints(windows_process_t& process, uint32_t from, uint32_t to, uint32_t points,
                         uint32_t count);
uint32_t GetClientRect(windows_process_t& process, uint32_t window, uint32_t rect);
uint32_t GetWindowRect(windows_process_t& process, uint32_t window, uint32_t rect);
// Empty sources take part; 0 when the union has no width or height.
uint32_t UnionRect(windows_process_t& process, uint32_t destination, uint32_t first, uint32_t second);
uint32_t CopyRect(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t EqualRect(windows_process_t& process, uint32_t first, uint32_t second);
uint32_t OffsetRect(windows_process_t& process, uint32_t rect, int32_t dx, int32_t dy);
uint32_t PtInRect(windows_process_t& process, uint32_t rect, int32_t x, int32_t y);
uint32_t SetRect(windows_process_t& process, uint32_t rect, int32_t left, int32_t top, int32_t right,
                 int32_t bottom);
uint32_t SetRectEmpty(windows_process_t& process, uint32_t rect);
uint32_t GetDesktopWindow(windows_process_t& process);

// --- Message queues, sending and hooks (user/message_queue.cpp, user/send_message.cpp,
//     user/hooks.cpp) ---

// Appends a message to the posted (input false) or input queue of the
// thread of handle `thread` and signals its queue event; time 0 takes
// GetTickCount. 0, or the last error: 1400 when the handle names no
// thread, 1816 when the queue is full.
uint32_t post_queue_message(windows_process_t& process, uint32_t thread, bool input, uint32_t window,
                            uint32_t message, uint32_t wparam, uint32_t lparam, uint32_t time);
// The calling process's thread of that id (slot order), or empty.
live_handle_t<thread_t> find_thread_by_id(windows_process_t& process, uint32_t thread_id);
// PostMessageA/W: 1, or 0 with last error 1400 (no window, FFFFh, a
// window whose thread has ended) or 1816.
uint32_t PostMessageA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam);
// 1, or 0 with last error 1444 (no thread of this process) or 1816.
uint32_t PostThreadMessageA(windows_process_t& process, uint32_t thread_id, uint32_t message, uint32_t wparam,
                            uint32_t lparam);
uint32_t PostQuitMessage(windows_process_t& process, uint32_t exit_code);
// Waits on the current thread's queue event until something is queued
// or `earliest_due` (a GetTickCount value; see message_wait_deadline).
void message_wait(windows_process_t& process, std::optional<uint32_t> earliest_due);
uint32_t WaitMessage(windows_process_t& process);
// The registered number, or 0 once the numbers are used up.
uint32_t RegisterWindowMessageA(windows_process_t& process, uint32_t name);
uint32_t RegisterWindowMessageW(windows_process_t& process, uint32_t name);
uint32_t GetMessagePos(windows_process_t& process);
uint32_t GetMessageTime(windows_process_t& process);
// The send core: completion FFFFFFFFh waits for the result, 0 does not
// wait, else it is a SENDASYNCPROC called with (window, message, data,
// result). The procedure's result for a window of the calling thread,
// the reply of a plain send to another thread, else 0.
uint32_t send_message(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam, uint32_t completion, uint32_t data, bool wide);
// Delivers the messages other threads sent to the current thread.
void process_sent_messages(windows_process_t& process);
uint32_t SendMessageA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam);
uint32_t SendMessageW(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam);
uint32_t SendMessageCallbackA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                              uint32_t lparam, uint32_t callback, uint32_t data);
uint32_t SendMessageCallbackW(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                              uint32_t lparam, uint32_t callback, uint32_t data);
uint32_t SendNotifyMessageA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                            uint32_t lparam);
uint32_t SendNotifyMessageW(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                            uint32_t lparam);
uint32_t CallWindowProcA(windows_process_t& process, uint32_t procedure, uint32_t window, uint32_t message,
                         uint32_t wparam, uint32_t lparam);
// USER.EXE's SendMessage: windows of the calling thread only; DX:AX.
uint32_t send_message16(windows_process_t& process, uint16_t window, uint16_t message, uint16_t wparam,
                        uint16_t lparam_high, uint16_t lparam_low);
// WM_NOTIFY with an NMHDR {from, id, code} below the stack pointer for
// the call; the target reference is consumed.
uint32_t send_notify(windows_process_t& process, live_handle_t<wnd_t> target, uint32_t from, uint32_t id,
                     uint32_t code);
// The hook handle, or 0 with last error 87 for a type outside -1..14.
uint32_t SetWindowsHookExA(windows_process_t& process, int32_t hook_type, uint32_t procedure, uint32_t module,
                           uint32_t thread_id);
uint32_t UnhookWindowsHookEx(windows_process_t& process, uint32_t hook);
// The answer of the hook after the one running now in the calling
// thread's chain (after `hook` when none runs), 0 at the chain's end.
// `words16`: the caller is a 16-bit hook, whose code, wParam and far
// lParam go on to the next 16-bit hook as they are.
uint32_t CallNextHookEx(windows_process_t& process, uint32_t hook, uint32_t code, uint32_t wparam,
                        uint32_t lparam);
uint32_t call_next_hook(windows_process_t& process, uint32_t hook, uint32_t code, uint32_t wparam,
                        uint32_t lparam, bool words16);
// The newest hook of the current thread's chain of `hook_type`; 0 when
// there is none.
uint32_t call_hook(windows_process_t& process, int32_t hook_type, uint32_t code, uint32_t wparam,
                   uint32_t lparam);

// --- Message retrieval, dispatch, timers and the default window procedure
//     (user/messages.cpp, user/timers.cpp, user/default_procedure.cpp,
//     user/default_procedure_nonclient.cpp) ---

// One retrieval pass (sent messages, posted, input, paints, timers) for
// the window filter (0 any, FFFFFFFFh thread messages only, else the
// low 16 bits) and the range (0, 0: all); the message found goes to the
// guest MSG at `message` (when not 0). 1 when one was found.
uint32_t PeekMessage(windows_process_t& process, uint32_t message, uint32_t window, uint32_t first,
                     uint32_t last, uint32_t remove);
// The pass itself, the message to `out`.
bool retrieve_message(windows_process_t& process, guest_message_t& out, uint32_t window, uint32_t first,
                      uint32_t last, bool remove);
// The first input message in first..last for the window filter, made
// ready: raw mouse messages are hit-tested, activate, and are converted
// in place. False when there is none.
bool peek_input_message(windows_process_t& process, uint32_t window, uint32_t first, uint32_t last);
// Calls the window procedure of the guest MSG at `message`, or the timer
// callback of a WM_TIMER; 0.
uint32_t DispatchMessage(windows_process_t& process, uint32_t message);
// The timer id, or 0 with last error 1400 (no window), 1408 (another
// thread's window) or 1450 (the thread holds max_thread_timers).
uint32_t SetTimer(windows_process_t& process, uint32_t window, uint32_t id, uint32_t elapse,
                  uint32_t procedure);
uint32_t KillTimer(windows_process_t& process, uint32_t window, uint32_t id);
// The earliest due time among the current thread's timers that a
// retrieval with this filter could deliver (none when WM_TIMER is out of
// the range).
std::optional<uint32_t> earliest_timer_due(windows_process_t& process, uint32_t window, uint32_t first,
                                           uint32_t last);
// Every window's default behaviour; 0 for a handle that names no window.
// The twins differ in WM_SETTEXT and WM_GETTEXT's text and in the face
// of the WM_MOVE and WM_SIZE that WM_WINDOWPOSCHANGED sends.
uint32_t DefWindowProcA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                        uint32_t lparam);
uint32_t DefWindowProcW(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                        uint32_t lparam);

// --- Window creation and destruction (user/create_window.cpp,
//     user/destroy_window.cpp) ---

// CreateWindowExA/W: the new window's handle, or 0 (create_window,
// user/window.h). The A form reads an ANSI title and passes the class
// argument on; the W form reads a UTF-16 title and finds a class given
// by name under its UTF-16 name.
uint32_t CreateWindowExA(windows_process_t& process, uint32_t extended_style, uint32_t class_name,
                         uint32_t title, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t parent, uint32_t menu, uint32_t instance, uint32_t parameter);
uint32_t CreateWindowExW(windows_process_t& process, uint32_t extended_style, uint32_t class_name,
                         uint32_t title, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t parent, uint32_t menu, uint32_t instance, uint32_t parameter);
// WM_GETMINMAXINFO with the 40-byte MINMAXINFO `info` (ten i32: reserved,
// maximised size, maximised position, least and greatest tracking size)
// filled for the window and the screen, read back after the send; the
// message's result. The reference is consumed.
uint32_t get_min_max_info(windows_process_t& process, live_handle_t<wnd_t> window,
                          std::array<int32_t, 10>& info);
// A captioned or sizable window takes the maximised placement (with
// WS_MAXIMIZE) or its size held between the tracking sizes.
void apply_min_max_info(windows_process_t& process, live_handle_t<wnd_t> window);
// WM_NCCALCSIZE for `rect` (the whole window in its parent's client
// coordinates): the client rectangle becomes the answer, relative to
// the window's corner.
void recalc_client_area(windows_process_t& process, live_handle_t<wnd_t> window, const rect_t& rect);
// WM_PARENTNOTIFY to the parent, and on up through every ancestor that
// is itself a child, stopping at WS_EX_NOPARENTNOTIFY.
void send_parent_notify(windows_process_t& process, live_handle_t<wnd_t> window, uint32_t wparam,
                        uint32_t lparam);
// DestroyWindow: 1, or 0 with last error 1400 (no window, no owner
// thread) or 1408 (another thread's window while the process runs), or
// 0 with the last error unchanged when the CBT hook refuses or the
// window went while it was destroyed.
uint32_t DestroyWindow(windows_process_t& process, uint32_t window);
// The desktop window's procedure (user/default_procedure.cpp): its
// background in the desktop colour, left pending; the rest is
// DefWindowProcA's.
uint32_t desktop_window_procedure(windows_process_t& process, uint32_t window, uint32_t message,
                                  uint32_t wparam, uint32_t lparam);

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
uint32_t invalidate_window(windows_process_t& process, const live_handle_t<wnd_t>& window,
                           const rgn_t& region, bool erase);
// A freshly uncovered screen area spread over the top-level windows
// (topmost first) and what is left over the desktop; `skip` (low 16
// bits) is passed over.
void invalidate_exposed_area(windows_process_t& process, const rgn_t& screen_region, uint32_t skip);
// WM_NCPAINT and WM_ERASEBKGND now (another thread's window: WM_SYNCPAINT,
// not waited for with `no_wait`); a non-zero WM_ERASEBKGND clears
// erase_pending.
void erase_window(windows_process_t& process, const live_handle_t<wnd_t>& window, bool no_wait);
// Adds `r` unclipped, marks the erase and sends WM_PAINT at once.
void invalidate_and_paint(windows_process_t& process, const live_handle_t<wnd_t>& window, const rect_t& r);
// hWnd 0: every shown top-level window, invalidated and erased at once.
uint32_t InvalidateRect(windows_process_t& process, uint32_t window, uint32_t rect, uint32_t erase);
// 0 with last error 87 for a handle that is no region.
uint32_t InvalidateRgn(windows_process_t& process, uint32_t window, uint32_t region, uint32_t erase);
uint32_t ValidateRect(windows_process_t& process, uint32_t window, uint32_t rect);
// The bounds of update region ∩ visible client area (screen
// coordinates) to `rect`; 1 when not empty. The region stays.
uint32_t GetUpdateRect(windows_process_t& process, uint32_t window, uint32_t rect, uint32_t erase);
uint32_t RedrawWindow(windows_process_t& process, uint32_t window, uint32_t rect, uint32_t region,
                      uint32_t flags);
// RedrawWindow(hWnd, 0, 0, RDW_ERASE | RDW_UPDATENOW): WM_PAINT goes out
// even for an empty update region.
uint32_t UpdateWindow(windows_process_t& process, uint32_t window);
// The client DC clipped to the update region, which is emptied; the
// 64-byte PAINTSTRUCT at `paint`. 0 with last error 1400 for no window.
uint32_t BeginPaint(windows_process_t& process, uint32_t window, uint32_t paint);
uint32_t EndPaint(windows_process_t& process, uint32_t window, uint32_t paint);
// A window DC (DCX_* flags) whose clip region is the visible region cut
// as the flags ask and whose origin is the client or window corner; the
// window's own or class DC unless DCX_CACHE, else one from dc_cache. 0
// for a handle that is no window (0 is the desktop). Other subsystems
// take their screen reference DCs here.
uint32_t GetDCEx(windows_process_t& process, uint32_t window, uint32_t clip_region, uint32_t flags);
uint32_t GetDC(windows_process_t& process, uint32_t window);
uint32_t GetWindowDC(windows_process_t& process, uint32_t window);
// 1 (an own, class or memory DC is left alone; a cache DC goes back to
// the cache once however often it is released), 0 for no DC.
uint32_t ReleaseDC(windows_process_t& process, uint32_t window, uint32_t dc);
// The client DC of a window, the whole screen's DC for 0.
uint32_t get_window_or_client_dc(windows_process_t& process, uint32_t window);

// --- Window longs, properties and text (user/window_longs.cpp, user/window_text.cpp) ---
//
// A handle that names no window: last error 1400 and 0.

// The dword of byte offset `offset` (GWL_ values below 0, the extra
// bytes from 0), dword (offset + 24) / 4; 0 outside the area. The A and
// W rows share it.
uint32_t GetWindowLong(windows_process_t& process, uint32_t window, int32_t offset);
// The previous dword; nothing happens for an unchanged value. GWL_STYLE
// and GWL_EXSTYLE send WM_STYLECHANGING (whose handler may alter or
// cancel the change) and WM_STYLECHANGED around the store.
uint32_t set_window_long(windows_process_t& process, uint32_t window, int32_t offset, uint32_t value,
                         bool wide);
uint32_t SetWindowLongA(windows_process_t& process, uint32_t window, int32_t offset, uint32_t value);
uint32_t SetWindowLongW(windows_process_t& process, uint32_t window, int32_t offset, uint32_t value);
// The property key of a name argument: a guest string from 10000h up,
// else "#" and the number; with `null_is_empty` (SetProp, RemoveProp)
// a null name is the empty key.
std::u16string property_key(windows_process_t& process, uint32_t name, bool wide, bool null_is_empty);
uint32_t GetPropA(windows_process_t& process, uint32_t window, uint32_t name);
uint32_t GetPropW(windows_process_t& process, uint32_t window, uint32_t name);
uint32_t SetPropA(windows_process_t& process, uint32_t window, uint32_t name, uint32_t value);
uint32_t SetPropW(windows_process_t& process, uint32_t window, uint32_t name, uint32_t value);
uint32_t RemovePropA(windows_process_t& process, uint32_t window, uint32_t name);
uint32_t RemovePropW(windows_process_t& process, uint32_t window, uint32_t name);
// A window's text: WM_GETTEXT into a block on the guest stack for a
// window of the current process; for any other window (one without an
// owner thread included) the stored title when it has a caption, else
// "". The reference is consumed.
qel::wstring_t get_window_text_string(windows_process_t& process, live_handle_t<wnd_t> window);
qel::wstring_t get_window_text_wstring(windows_process_t& process, live_handle_t<wnd_t> window);
// What write_guest_string_a/w answer for the text into the buffer.
uint32_t GetWindowTextA(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size);
uint32_t GetWindowTextW(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size);
// WM_GETTEXTLENGTH's answer.
uint32_t GetWindowTextLengthA(windows_process_t& process, uint32_t window);
uint32_t GetWindowTextLengthW(windows_process_t& process, uint32_t window);
// WM_SETTEXT with the guest's text; 1 whatever the procedure answers.
uint32_t SetWindowTextA(windows_process_t& process, uint32_t window, uint32_t text);
uint32_t SetWindowTextW(windows_process_t& process, uint32_t window, uint32_t text);
// The owner thread's id, its process id stored at `process_id` when
// not 0; 0 for a window whose thread has gone.
uint32_t GetWindowThreadProcessId(windows_process_t& process, uint32_t window, uint32_t process_id);

// --- Window lookup and enumeration (user/window_lookup.cpp) ---

// The first top-level window (FindWindowEx: child of `parent` after
// `after`) whose class is the one asked for or, failing that, whose
// text equals the title; 0 when none does.
uint32_t find_window_by(windows_process_t& process, uint32_t parent, uint32_t after, uint32_t class_name,
                        uint32_t title, bool extended, bool wide);
uint32_t FindWindowA(windows_process_t& process, uint32_t class_name, uint32_t title);
uint32_t FindWindowW(windows_process_t& process, uint32_t class_name, uint32_t title);
uint32_t FindWindowExA(windows_process_t& process, uint32_t parent, uint32_t after, uint32_t class_name,
                       uint32_t title);
uint32_t FindWindowExW(windows_process_t& process, uint32_t parent, uint32_t after, uint32_t class_name,
                       uint32_t title);
// The callback for every descendant, each before its children, siblings
// from the top; FALSE once a callback answers 0.
uint32_t EnumChildWindows(windows_process_t& process, uint32_t parent, uint32_t callback, uint32_t parameter);
// GW_HWNDFIRST to GW_ENABLEDPOPUP; last error 1443 for another command.
uint32_t GetWindow(windows_process_t& process, uint32_t window, uint32_t command);
uint32_t GetTopWindow(windows_process_t& process, uint32_t window);
uint32_t GetParent(windows_process_t& process, uint32_t window);
uint32_t IsChild(windows_process_t& process, uint32_t parent, uint32_t window);
// 1 or 0, never a last error.
uint32_t IsWindow(windows_process_t& process, uint32_t window);
// The window and every window up to the desktop have WS_VISIBLE.
uint32_t IsWindowVisible(windows_process_t& process, uint32_t window);
uint32_t WindowFromPoint(windows_process_t& process, int32_t x, int32_t y);

// --- The window frame (user/frame.cpp) ---

// Grows the RECT at `rect` by the frame of `style` (a menu bar when
// `menu` is not 0) for this process's kind (16- or 32-bit); returns 1.
uint32_t AdjustWindowRectEx(windows_process_t& process, uint32_t rect, uint32_t style, uint32_t menu,
                            uint32_t extended_style);
// Paints the non-client area of `window` through `dc`, a window DC of it
// (origin at the window's top-left corner); both references are taken.
void draw_window_frame(windows_process_t& process, live_handle_t<wnd_t> window, live_handle_t<dc_t> dc);
// The WM_NCHITTEST code of a screen point; the reference is taken.
uint32_t nonclient_hit_test(windows_process_t& process, point_t point, live_handle_t<wnd_t> window);
// AdjustWindowRect: AdjustWindowRectEx without extended style.
uint32_t AdjustWindowRect(windows_process_t& process, uint32_t rect, uint32_t style, uint32_t menu);
// A DC on the screen bitmap with its origin at the window's top-left
// corner, clipped to the window's visible region: what the frame is
// painted through. Registered under the current tag; the caller closes it.
live_handle_t<dc_t> make_window_frame_dc(windows_process_t& process, const live_handle_t<wnd_t>& window);

} // namespace windows
