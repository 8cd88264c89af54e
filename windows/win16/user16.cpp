// USER.EXE for 16-bit programs: windows, classes, messages and input. Each
// handler reads exactly its row's argument words (frame.h), widens them by
// their Win16 types and calls the window manager gdi32 and user32 programs
// share; the few that do their own work say why.
//
// Structures the window manager reads or fills in their 32-bit form (MSG,
// WNDCLASS, POINT) cross through a block on the guest's own stack, which is
// given back before the handler returns, also when the call throws.
#include "windows/win16/user16.h"

#include <algorithm>
#include <cstring>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/system_api.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"
#include "windows/win16/frame.h"

namespace windows {

namespace {

using qel::le::get16;
using qel::le::get32;
using qel::le::put16;
using qel::le::put32;

// A 16-bit program's CW_USEDEFAULT, and the window manager's.
constexpr uint32_t cw_usedefault32 = uint32_t(cw_usedefault);
// A key state byte's "down" bit, widened the way GetAsyncKeyState widens.
constexpr uint32_t async_down_mask = 0xFFFFFF80;

// A coordinate or size word of CREATEWINDOW: 8000h is CW_USEDEFAULT, which
// the window manager knows only in its 32-bit form; anything else is an int
// and widens with its sign.
uint32_t create_coordinate(uint16_t word) {
    if (word == cw_usedefault16) return cw_usedefault32;
    return sign16(word);
}

// The control exports whose messages are renumbered, with the 16-bit range
// and what is taken off.
struct renumbering_t {
    std::string_view export_name;
    uint16_t first, last, less;
};
constexpr renumbering_t renumberings[] = {
    {"__BUTTONWNDPROC", 0x400, 0x404, 0x310},  // BM_GETCHECK .. BM_SETSTYLE
    {"__STATICWNDPROC", 0x400, 0x401, 0x290},  // STM_SETICON, STM_GETICON
    {"__EDITWNDPROC", 0x400, 0x422, 0x350},    // EM_GETSEL .. EM_GETPASSWORDCHAR
    {"__LISTBOXWNDPROC", 0x401, 0x423, 0x281}, // LB_ADDSTRING .. LB_FINDSTRINGEXACT
};

// The scroll bar's messages that its procedure takes as they are, and those
// whose lParam is a far pointer to a record it reads unchanged.
bool scroll_direct(uint32_t message) {
    return message == 0xE0 || message == 0xE1 || message == 0xE2 || message == 0xE6;
}
bool scroll_far_record(uint32_t message) {
    return message >= 0xE9 && message <= 0xEB;
}

// The built-in 32-bit procedure behind each procedure export. The controls
// that have no procedure in this build leave their entry empty: a call then
// ends the way a call of an export without handler ends.
struct builtin_t {
    const char* export_name;
    wndproc32_t procedure;
};
const builtin_t builtins[] = {
    {"__BUTTONWNDPROC", &__ButtonWndProc},
    {"__STATICWNDPROC", &__StaticWndProc},
    {"__EDITWNDPROC", &__EditWndProc},
    {"__LISTBOXWNDPROC", &__ListboxWndProc},
    {"__SCROLLBARWNDPROC", &__ScrollbarWndProc},
    {"__LISTVIEWWNDPROC", &__ListviewWndProc},
    {"__MENUWNDPROC", &menu_window_procedure},
    {"__MESSAGEBOXDIALOGPROC", &MessageBoxDialogProc},
    {"__OPENSAVEDIALOGPROC", &__OpenSaveDialogProc},
};
// The default processing DEFDLGPROCA falls back on once the 16-bit dialog
// procedure has left a message alone: the window manager's own default
// dialog procedure, which does not call a dialog procedure again in a
// 16-bit process.
constexpr wndproc32_t default_dialog_procedure = &DefDlgProcA;

wndproc32_t builtin_procedure(std::string_view export_name) {
    for (const builtin_t& b : builtins)
        if (export_name == b.export_name) return b.procedure;
    return nullptr;
}

// The words a 16-bit window procedure receives: hWnd, msg, wParam and
// lParam's high and low words, first pushed first.
std::array<uint16_t, 5> message_words(uint16_t hwnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
    return {hwnd, message, wparam, high16(lparam), low16(lparam)};
}

} // namespace

// --- Structures ------------------------------------------------------------------------------

msg32_t widen(const msg16_t& m) {
    msg32_t out;
    const uint8_t* in = m.bytes.data();
    uint8_t* o = out.bytes.data();
    put32(o + 0, get16(in + 0));
    put32(o + 4, get16(in + 2));
    put32(o + 8, get16(in + 4));
    put32(o + 12, get32(in + 6));
    put32(o + 16, get32(in + 10));
    put32(o + 20, sign16(get16(in + 14)));
    put32(o + 24, sign16(get16(in + 16)));
    return out;
}

msg16_t narrow(const msg32_t& m) {
    msg16_t out;
    const uint8_t* in = m.bytes.data();
    uint8_t* o = out.bytes.data();
    put16(o + 0, low16(get32(in + 0)));
    put16(o + 2, low16(get32(in + 4)));
    put16(o + 4, low16(get32(in + 8)));
    put32(o + 6, get32(in + 12));
    put32(o + 10, get32(in + 16));
    put16(o + 14, low16(get32(in + 20)));
    put16(o + 16, low16(get32(in + 24)));
    return out;
}

std::array<uint8_t, 40> widen(const wndclass16_t& c, const uint8_t* descriptor_block) {
    std::array<uint8_t, 40> out{};
    const uint8_t* in = c.bytes.data();
    uint8_t* o = out.data();
    put32(o + 0, get16(in + 0));
    put32(o + 4, get32(in + 2));
    put32(o + 8, sign16(get16(in + 6)));
    put32(o + 12, sign16(get16(in + 8)));
    // hInstance stays the 16-bit value: the class keeps what the program gave.
    for (uint32_t i = 0; i < 4; ++i)
        put32(o + 16 + 4 * i, get16(in + 10 + 2 * i));
    put32(o + 32, far_to_linear(descriptor_block, get32(in + 18)));
    put32(o + 36, far_to_linear(descriptor_block, get32(in + 22)));
    return out;
}

wndclass16_t narrow_class(const std::array<uint8_t, 40>& record) {
    wndclass16_t out;
    const uint8_t* in = record.data();
    uint8_t* o = out.bytes.data();
    // WNDCLASSA: style, lpfnWndProc, cbClsExtra, cbWndExtra, hInstance,
    // hIcon, hCursor, hbrBackground, lpszMenuName, lpszClassName.
    put16(o + 0, low16(get32(in + 0)));
    put32(o + 2, get32(in + 4));
    for (uint32_t i = 0; i < 6; ++i)
        put16(o + 6 + 2 * i, low16(get32(in + 8 + 4 * i)));
    put32(o + 18, get32(in + 32));
    // The class's name is kept in flat memory a 16-bit program cannot
    // reach: it comes back null.
    put32(o + 22, 0);
    return out;
}

// --- Built-in procedures ---------------------------------------------------------------------

uint32_t renumber_control_message16(std::string_view export_name, uint32_t message) {
    for (const renumbering_t& r : renumberings)
        if (r.export_name == export_name)
            return message >= r.first && message <= r.last ? message - r.less : message;
    return message;
}

uint32_t builtin_procedure16(windows_process_t& process, std::string_view export_name, wndproc32_t procedure,
                             uint16_t hwnd, uint16_t message16, uint16_t wparam, uint32_t lparam) {
    const uint32_t message = renumber_control_message16(export_name, message16);
    if (export_name == "__SCROLLBARWNDPROC") {
        if (scroll_direct(message)) return procedure(process, hwnd, message, wparam, lparam);
        if (scroll_far_record(message))
            return procedure(process, hwnd, message, wparam, far_to_linear(process.descriptor_host, lparam));
    }
    return call_wndproc32_from_16(process, procedure, hwnd, message, wparam, lparam);
}

uint32_t default_dialog_procedure16(windows_process_t& process, wndproc32_t default_procedure, uint16_t hdlg,
                                    uint16_t message, uint16_t wparam, uint32_t lparam) {
    uint32_t dialog_procedure = 0;
    {
        live_handle_t<wnd_t> dialog = process.find_window(hdlg);
        if (!dialog) return 0;
        if (dialog->longs.size() >= 8) dialog_procedure = dialog->get_long(window_long::dialog_procedure);
        if (dialog_procedure) dialog->set_long(window_long::dialog_result, 0);
    }
    if (dialog_procedure) {
        // The reference is not held across the call: the procedure may
        // destroy its dialog.
        const auto words = message_words(hdlg, message, wparam, lparam);
        const uint32_t answer = call_guest16(process, dialog_procedure, words.data(), uint32_t(words.size()));
        if (message == wm_initdialog) return answer;
        if (answer != 0) {
            live_handle_t<wnd_t> dialog = process.find_window(hdlg);
            return dialog && dialog->longs.size() >= 7 ? dialog->get_long(window_long::dialog_result) : 0;
        }
    }
    return call_wndproc32_from_16(process, default_procedure, hdlg, message, wparam, lparam);
}

uint32_t BUILTINWNDPROC16(windows_process_t& process, const api_export_t& row, uint16_t hwnd,
                          uint16_t message, uint16_t wparam, uint32_t lparam) {
    const wndproc32_t procedure = builtin_procedure(row.name);
    if (!procedure) report_unimplemented(process, row.name);
    return builtin_procedure16(process, row.name, procedure, hwnd, message, wparam, lparam);
}

uint32_t DEFDLGPROCA(windows_process_t& process, uint16_t hdlg, uint16_t message, uint16_t wparam,
                     uint32_t lparam) {
    return default_dialog_procedure16(process, default_dialog_procedure, hdlg, message, wparam, lparam);
}

// --- Window procedures and messages ----------------------------------------------------------

uint32_t DEFWINDOWPROC(windows_process_t& process, uint16_t hwnd, uint16_t message, uint16_t wparam,
                       uint32_t lparam) {
    return call_wndproc32_from_16(process, &DefWindowProcA, hwnd, message, wparam, lparam);
}

uint32_t CALLWINDOWPROC(windows_process_t& process, uint32_t procedure, uint16_t hwnd, uint16_t message,
                        uint16_t wparam, uint32_t lparam) {
    // Whatever the value, it is called as 16-bit code with the words as
    // read: a subclassing program hands on what it was given.
    const auto words = message_words(hwnd, message, wparam, lparam);
    return call_guest16(process, procedure, words.data(), uint32_t(words.size()));
}

uint32_t SENDMESSAGE(windows_process_t& process, uint16_t hwnd, uint16_t message, uint16_t wparam,
                     uint32_t lparam) {
    return send_message16(process, hwnd, message, wparam, high16(lparam), low16(lparam));
}

uint32_t POSTMESSAGE(windows_process_t& process, uint16_t hwnd, uint16_t message, uint16_t wparam,
                     uint32_t lparam) {
    return PostMessageA(process, hwnd, message, wparam, lparam);
}

uint32_t POSTQUITMESSAGE(windows_process_t& process, uint16_t code) {
    if (process.current_thread)
        post_queue_message(process, process.current_thread.handle, false, 0, wm_quit, code, 0, 0);
    return 0;
}

uint32_t GETMESSAGE(windows_process_t& process, far16_t out, uint16_t hwnd, uint16_t first, uint16_t last) {
    msg32_t m;
    uint32_t result = 0;
    {
        guest_stack_temp_t temp(process, msg32_t::size);
        process.cpu->write_linear(temp.address, m.bytes.data(), msg32_t::size);
        result = GetMessage(process, temp.address, hwnd, first, last);
        process.cpu->read_linear(m.bytes.data(), temp.address, msg32_t::size);
    }
    // WM_QUIT answers 0 and is written like any other message.
    const msg16_t m16 = narrow(m);
    process.cpu->write_linear(out, m16.bytes.data(), msg16_t::size);
    return result;
}

uint32_t PEEKMESSAGE(windows_process_t& process, far16_t out, uint16_t hwnd, uint16_t first, uint16_t last,
                     uint16_t remove) {
    msg32_t m;
    uint32_t result = 0;
    {
        // Cleared, so that nothing of the stack's old contents can reach
        // the program.
        guest_stack_temp_t temp(process, msg32_t::size);
        process.cpu->write_linear(temp.address, m.bytes.data(), msg32_t::size);
        result = PeekMessage(process, temp.address, hwnd, first, last, remove);
        process.cpu->read_linear(m.bytes.data(), temp.address, msg32_t::size);
    }
    // Nothing found: the program's MSG stays as it was, as Windows leaves it.
    if (result) {
        const msg16_t m16 = narrow(m);
        process.cpu->write_linear(out, m16.bytes.data(), msg16_t::size);
    }
    return result;
}

uint32_t WAITMESSAGE(windows_process_t& process) {
    return WaitMessage(process);
}

uint32_t TRANSLATEMESSAGE(windows_process_t& process, far16_t address) {
    msg16_t m16;
    process.cpu->read_linear(m16.bytes.data(), address, msg16_t::size);
    msg32_t m = widen(m16);
    uint32_t result = 0;
    {
        guest_stack_temp_t temp(process, msg32_t::size);
        process.cpu->write_linear(temp.address, m.bytes.data(), msg32_t::size);
        result = TranslateMessage(process, temp.address);
        process.cpu->read_linear(m.bytes.data(), temp.address, msg32_t::size);
    }
    m16 = narrow(m);
    process.cpu->write_linear(address, m16.bytes.data(), msg16_t::size);
    return result;
}

uint32_t DISPATCHMESSAGE(windows_process_t& process, far16_t address) {
    msg16_t m16;
    process.cpu->read_linear(m16.bytes.data(), address, msg16_t::size);
    const msg32_t m = widen(m16);
    guest_stack_temp_t temp(process, msg32_t::size);
    process.cpu->write_linear(temp.address, m.bytes.data(), msg32_t::size);
    return DispatchMessage(process, temp.address);
}

uint32_t REGISTERWINDOWMESSAGE(windows_process_t& process, far16_t name) {
    return RegisterWindowMessageA(process, name);
}

// --- Windows and classes ---------------------------------------------------------------------

namespace {

// CREATEWINDOW's arguments, with CREATEWINDOWEX's extended style.
uint32_t create_window16(windows_process_t& process, uint32_t extended_style, uint32_t class_name,
                         uint32_t title, uint32_t style, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height, uint16_t parent, uint16_t menu, uint16_t instance,
                         uint32_t parameter) {
    return CreateWindowExA(process, extended_style, class_name, title, style, int32_t(create_coordinate(x)),
                           int32_t(create_coordinate(y)), int32_t(create_coordinate(width)),
                           int32_t(create_coordinate(height)), parent, menu,
                           module_handle32(process, instance), parameter);
}

} // namespace

uint32_t CREATEWINDOW(windows_process_t& process, far16_t class_name, far16_t title, uint32_t style,
                      uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t parent, uint16_t menu,
                      uint16_t instance, uint32_t parameter) {
    return create_window16(process, 0, class_name, title, style, x, y, width, height, parent, menu, instance,
                           parameter);
}

uint32_t CREATEWINDOWEX(windows_process_t& process, uint32_t extended_style, far16_t class_name,
                        far16_t title, uint32_t style, uint16_t x, uint16_t y, uint16_t width,
                        uint16_t height, uint16_t parent, uint16_t menu, uint16_t instance,
                        uint32_t parameter) {
    return create_window16(process, extended_style, class_name, title, style, x, y, width, height, parent,
                           menu, instance, parameter);
}

uint32_t REGISTERCLASS(windows_process_t& process, far16_t address) {
    wndclass16_t c;
    process.cpu->read_linear(c.bytes.data(), address, wndclass16_t::size);
    const std::array<uint8_t, 40> record = widen(c, process.descriptor_host);
    guest_stack_temp_t temp(process, uint32_t(record.size()));
    process.cpu->write_linear(temp.address, record.data(), uint32_t(record.size()));
    return RegisterClassA(process, temp.address);
}

uint32_t GETCLASSINFO(windows_process_t& process, uint16_t a1, far16_t name, far16_t out) {
    const uint32_t instance = module_handle32(process, a1);
    // GetClassInfoA fills a WNDCLASSA.
    std::array<uint8_t, wndclass_size> record{};
    uint32_t result = 0;
    {
        guest_stack_temp_t temp(process, wndclass_size);
        process.cpu->write_linear(temp.address, record.data(), wndclass_size);
        result = GetClassInfoA(process, instance, name, temp.address);
        process.cpu->read_linear(record.data(), temp.address, wndclass_size);
    }
    // No such class: the program's WNDCLASS is left alone.
    if (!result) return 0;
    const wndclass16_t c = narrow_class(record);
    process.cpu->write_linear(out, c.bytes.data(), wndclass16_t::size);
    return result;
}

uint32_t DESTROYWINDOW(windows_process_t& process, uint16_t hwnd) {
    return DestroyWindow(process, hwnd);
}

uint32_t SHOWWINDOW(windows_process_t& process, uint16_t hwnd, uint16_t command) {
    live_handle_t<wnd_t> window = process.find_window(hwnd);
    if (!window) return 0;
    return ShowWindow(process, std::move(window), command);
}

uint32_t ENABLEWINDOW(windows_process_t& process, uint16_t hwnd, uint16_t enable) {
    return EnableWindow(process, hwnd, enable);
}

uint32_t ISWINDOWENABLED(windows_process_t& process, uint16_t hwnd) {
    return IsWindowEnabled(process, hwnd);
}

uint32_t ISWINDOWVISIBLE(windows_process_t& process, uint16_t hwnd) {
    return IsWindowVisible(process, hwnd);
}

uint32_t GETPARENT(windows_process_t& process, uint16_t hwnd) {
    return GetParent(process, hwnd);
}

uint32_t GETTOPWINDOW(windows_process_t& process, uint16_t hwnd) {
    return GetTopWindow(process, hwnd);
}

uint32_t GETNEXTWINDOW(windows_process_t& process, uint16_t hwnd, uint16_t command) {
    return GetWindow(process, hwnd, command);
}

uint32_t FINDWINDOW(windows_process_t& process, far16_t class_name, far16_t title) {
    return FindWindowA(process, class_name, title);
}

uint32_t BRINGWINDOWTOTOP(windows_process_t& process, uint16_t hwnd) {
    return SetWindowPos(process, hwnd, 0, 0, 0, 0, 0, swp_nosize_nomove);
}

uint32_t SETWINDOWPOS(windows_process_t& process, uint16_t hwnd, int16_t a2, int16_t x, int16_t y, int16_t cx,
                      int16_t cy, uint16_t flags) {
    // Signed, so that FFFFh and FFFEh are HWND_TOPMOST and HWND_NOTOPMOST.
    const uint32_t insert_after = uint32_t(a2);
    return SetWindowPos(process, hwnd, insert_after, x, y, cx, cy, flags);
}

uint32_t BEGINDEFERWINDOWPOS(windows_process_t& process, uint16_t count) {
    return BeginDeferWindowPos(process, count);
}

uint32_t DEFERWINDOWPOS(windows_process_t& process, uint16_t list, uint16_t hwnd, int16_t a3, int16_t x,
                        int16_t y, int16_t cx, int16_t cy, uint16_t flags) {
    const uint32_t insert_after = uint32_t(a3);
    return DeferWindowPos(process, list, hwnd, insert_after, x, y, cx, cy, flags);
}

uint32_t ENDDEFERWINDOWPOS(windows_process_t& process, uint16_t list) {
    return EndDeferWindowPos(process, list);
}

uint32_t SHOWOWNEDPOPUPS(windows_process_t& process, uint16_t hwnd, uint16_t) {
    // Owned popups are never hidden: the handle is only checked.
    if (process.find_window(hwnd)) return 1;
    process.set_last_error(error_invalid_window_handle);
    return 0;
}

uint32_t GETLASTACTIVEPOPUP(windows_process_t& process, uint16_t hwnd) {
    return hwnd;
}

uint32_t GETDLGCTRLID(windows_process_t& process, uint16_t hwnd) {
    live_handle_t<wnd_t> window = process.find_window(hwnd);
    if (!window) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    return window->longs.size() >= 4 ? window->get_long(window_long::id) : 0;
}

uint32_t GETWINDOWLONG(windows_process_t& process, uint16_t hwnd, int16_t index) {
    return GetWindowLong(process, hwnd, index);
}

uint32_t SETWINDOWLONG(windows_process_t& process, uint16_t hwnd, int16_t index, uint32_t value) {
    // A far address given for GWL_WNDPROC is stored as it is: the window
    // manager calls it as 16-bit code.
    return SetWindowLongA(process, hwnd, index, value);
}

uint32_t GETWINDOWTEXT(windows_process_t& process, uint16_t hwnd, far16_t buffer, uint16_t size) {
    return GetWindowTextA(process, hwnd, buffer, size);
}

uint32_t SETWINDOWTEXT(windows_process_t& process, uint16_t hwnd, far16_t text) {
    return SetWindowTextA(process, hwnd, text);
}

uint32_t GETWINDOWTEXTLENGTH(windows_process_t& process, uint16_t hwnd) {
    return GetWindowTextLengthA(process, hwnd);
}

uint32_t GETPROP(windows_process_t& process, uint16_t hwnd, far16_t name) {
    return GetPropA(process, hwnd, name);
}

// --- Focus, capture, input, timers and hooks -------------------------------------------------

uint32_t SETFOCUS(windows_process_t& process, uint16_t hwnd) {
    return SetFocus(process, hwnd);
}

uint32_t GETFOCUS(windows_process_t& process) {
    return GetFocus(process);
}

uint32_t SETCAPTURE(windows_process_t& process, uint16_t hwnd) {
    return SetCapture(process, hwnd);
}

uint32_t RELEASECAPTURE(windows_process_t& process) {
    return ReleaseCapture(process);
}

uint32_t GETCAPTURE(windows_process_t& process) {
    return GetCapture(process);
}

uint32_t GETCURSORPOS(windows_process_t& process, far16_t out) {
    point32_t p{};
    {
        guest_stack_temp_t temp(process, 8);
        GetCursorPos(process, temp.address);
        p.x = int32_t(process.cpu->read_linear32(temp.address));
        p.y = int32_t(process.cpu->read_linear32(temp.address + 4));
    }
    const point16_t p16 = narrow(p);
    process.cpu->write_linear16(out, uint16_t(p16.x));
    process.cpu->write_linear16(out + 2, uint16_t(p16.y));
    return 1;
}

uint32_t GETASYNCKEYSTATE(windows_process_t& process, uint16_t key) {
    // Only the "down" bit: a 16-bit program never sees the pressed-since bit.
    return GetAsyncKeyState(process, key & 0xFF) & async_down_mask;
}

uint32_t SETTIMER(windows_process_t& process, uint16_t hwnd, uint16_t id, uint16_t elapse,
                  uint32_t callback) {
    return SetTimer(process, hwnd, id, elapse, callback);
}

uint32_t KILLTIMER(windows_process_t& process, uint16_t hwnd, uint16_t id) {
    return KillTimer(process, hwnd, id) ? 1 : 0;
}

uint32_t GETTICKCOUNT(windows_process_t& process) {
    return get_tick_count(process);
}

uint32_t SETWINDOWSHOOKEX(windows_process_t& process, int16_t type, uint32_t procedure, uint16_t a3,
                          uint16_t task) {
    const uint32_t instance = module_handle32(process, a3);
    // A task handle stands where Win32 takes a thread id.
    return SetWindowsHookExA(process, type, procedure, instance, task);
}

uint32_t UNHOOKWINDOWSHOOKEX(windows_process_t& process, uint32_t hook) {
    return UnhookWindowsHookEx(process, hook);
}

uint32_t CALLNEXTHOOKEX(windows_process_t& process, uint32_t hook, int16_t code, uint16_t wparam,
                        uint32_t lparam) {
    return call_next_hook(process, hook, uint32_t(code), wparam, lparam, true);
}

} // namespace windows
