// USER.EXE's handlers for windows, classes, messages and input of 16-bit
// programs (win16/user16.cpp), with the pieces tests reach on their own: the
// 16-bit MSG and WNDCLASS and their conversions, the renumbering of control
// messages, and the bodies of the built-in procedure exports.
//
// A 16-bit process has no window manager of its own: the handlers widen the
// argument words (frame.h) and call the 32-bit implementation, which keeps a
// 16-bit procedure as its far address (selector << 16 | offset, bit 31 set)
// and calls such a value as 16-bit code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "windows/core/exports/export_table.h"
#include "windows/win16/thunks.h"

namespace windows {

class windows_process_t;
struct far16_t;

// The word handling every USER.EXE handler file shares: a 32-bit result's
// halves, and a word widened with its sign as the Win16 int parameters are.
inline uint16_t low16(uint32_t v) {
    return uint16_t(v);
}
inline uint16_t high16(uint32_t v) {
    return uint16_t(v >> 16);
}
inline uint32_t sign16(uint16_t v) {
    return uint32_t(int32_t(int16_t(v)));
}

// MSG: hwnd, message and wParam as words, lParam and time whole, the point
// as signed words; 18 bytes without gaps.
struct msg16_t {
    static constexpr uint32_t size = 18;
    std::array<uint8_t, size> bytes{};
};
// The window manager's MSG: seven dwords.
struct msg32_t {
    static constexpr uint32_t size = 28;
    std::array<uint8_t, size> bytes{};
};
// hwnd, message and wParam zero-extended, the point sign-extended.
msg32_t widen(const msg16_t& m);
// The low words of hwnd, message, wParam and the point.
msg16_t narrow(const msg32_t& m);

// WNDCLASS: style, the procedure's far address, the two extra-byte counts
// (signed), hInstance, hIcon, hCursor, hbrBackground as words, the menu and
// class names as far pointers; 26 bytes without gaps.
struct wndclass16_t {
    static constexpr uint32_t size = 26;
    std::array<uint8_t, size> bytes{};
};
// The 40-byte WNDCLASSA RegisterClassA reads: the procedure's far address
// kept as it is, the counts sign-extended, hInstance the 16-bit value itself,
// the names made linear through the process's descriptors (selector 0: an
// integer id or atom).
std::array<uint8_t, 40> widen(const wndclass16_t& c, const uint8_t* descriptor_block);
// GETCLASSINFO's answer from the 40-byte WNDCLASSA GetClassInfoA filled:
// low words, the procedure and the menu name whole (a linear address or an
// integer id); the class name null.
wndclass16_t narrow_class(const std::array<uint8_t, 40>& record);

// A control message of a 16-bit program (numbered from WM_USER) as the
// built-in 32-bit procedure behind `export_name` numbers it; messages out of
// the export's range, and every message of exports without a range, pass
// unchanged.
uint32_t renumber_control_message16(std::string_view export_name, uint32_t message);

// The body of the built-in procedure exports: the message renumbered for
// `export_name`, then (the scroll bar's direct rows aside) widened for the
// 32-bit `procedure` through call_wndproc32_from_16.
uint32_t builtin_procedure16(windows_process_t& process, std::string_view export_name, wndproc32_t procedure,
                             uint16_t hwnd, uint16_t message, uint16_t wparam, uint32_t lparam);

// The window procedure of the dialog class in a 16-bit process: the dialog's
// own 16-bit procedure (DWL_DLGPROC) first, `default_procedure` when it
// answers 0.
uint32_t default_dialog_procedure16(windows_process_t& process, wndproc32_t default_procedure, uint16_t hdlg,
                                    uint16_t message, uint16_t wparam, uint32_t lparam);

// --- USER.EXE's calls ---
//
// Free functions taking the process first, then the call's arguments by
// their Win16 types, named "::NAME" in the export rows; each widens its words
// and calls the user32 implementation.

// --- USER.EXE windows, classes, messages and input for 16-bit programs (win16/user16.cpp) ---

// The nine built-in procedure exports share one handler, which tells
// them apart by the row's name.
uint32_t BUILTINWNDPROC16(windows_process_t& process, const api_export_t& row, uint16_t hwnd,
                          uint16_t message, uint16_t wparam, uint32_t lparam);
uint32_t DEFDLGPROCA(windows_process_t& process, uint16_t hdlg, uint16_t message, uint16_t wparam,
                     uint32_t lparam);
uint32_t DEFWINDOWPROC(windows_process_t& process, uint16_t hwnd, uint16_t message, uint16_t wparam,
                       uint32_t lparam);
uint32_t CALLWINDOWPROC(windows_process_t& process, uint32_t procedure, uint16_t hwnd, uint16_t message,
                        uint16_t wparam, uint32_t lparam);
uint32_t SENDMESSAGE(windows_process_t& process, uint16_t hwnd, uint16_t message, uint16_t wparam,
                     uint32_t lparam);
uint32_t POSTMESSAGE(windows_process_t& process, uint16_t hwnd, uint16_t message, uint16_t wparam,
                     uint32_t lparam);
uint32_t POSTQUITMESSAGE(windows_process_t& process, uint16_t code);
uint32_t GETMESSAGE(windows_process_t& process, far16_t out, uint16_t hwnd, uint16_t first, uint16_t last);
uint32_t PEEKMESSAGE(windows_process_t& process, far16_t out, uint16_t hwnd, uint16_t first, uint16_t last,
                     uint16_t remove);
uint32_t WAITMESSAGE(windows_process_t& process);
uint32_t TRANSLATEMESSAGE(windows_process_t& process, far16_t address);
uint32_t DISPATCHMESSAGE(windows_process_t& process, far16_t address);
uint32_t REGISTERWINDOWMESSAGE(windows_process_t& process, far16_t name);
uint32_t CREATEWINDOW(windows_process_t& process, far16_t class_name, far16_t title, uint32_t style,
                      uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t parent, uint16_t menu,
                      uint16_t instance, uint32_t parameter);
uint32_t CREATEWINDOWEX(windows_process_t& process, uint32_t extended_style, far16_t class_name,
                        far16_t title, uint32_t style, uint16_t x, uint16_t y, uint16_t width,
                        uint16_t height, uint16_t parent, uint16_t menu, uint16_t instance,
                        uint32_t parameter);
uint32_t REGISTERCLASS(windows_process_t& process, far16_t address);
uint32_t GETCLASSINFO(windows_process_t& process, uint16_t a1, far16_t name, far16_t out);
uint32_t DESTROYWINDOW(windows_process_t& process, uint16_t hwnd);
uint32_t SHOWWINDOW(windows_process_t& process, uint16_t hwnd, uint16_t command);
uint32_t ENABLEWINDOW(windows_process_t& process, uint16_t hwnd, uint16_t enable);
uint32_t ISWINDOWENABLED(windows_process_t& process, uint16_t hwnd);
uint32_t ISWINDOWVISIBLE(windows_process_t& process, uint16_t hwnd);
uint32_t GETPARENT(windows_process_t& process, uint16_t hwnd);
uint32_t GETTOPWINDOW(windows_process_t& process, uint16_t hwnd);
uint32_t GETNEXTWINDOW(windows_process_t& process, uint16_t hwnd, uint16_t command);
uint32_t FINDWINDOW(windows_process_t& process, far16_t class_name, far16_t title);
uint32_t BRINGWINDOWTOTOP(windows_process_t& process, uint16_t hwnd);
uint32_t SETWINDOWPOS(windows_process_t& process, uint16_t hwnd, int16_t a2, int16_t x, int16_t y, int16_t cx,
                      int16_t cy, uint16_t flags);
uint32_t BEGINDEFERWINDOWPOS(windows_process_t& process, uint16_t count);
uint32_t DEFERWINDOWPOS(windows_process_t& process, uint16_t list, uint16_t hwnd, int16_t a3, int16_t x,
                        int16_t y, int16_t cx, int16_t cy, uint16_t flags);
uint32_t ENDDEFERWINDOWPOS(windows_process_t& process, uint16_t list);
uint32_t SHOWOWNEDPOPUPS(windows_process_t& process, uint16_t hwnd, uint16_t);
uint32_t GETLASTACTIVEPOPUP(windows_process_t& process, uint16_t hwnd);
uint32_t GETDLGCTRLID(windows_process_t& process, uint16_t hwnd);
uint32_t GETWINDOWLONG(windows_process_t& process, uint16_t hwnd, int16_t index);
uint32_t SETWINDOWLONG(windows_process_t& process, uint16_t hwnd, int16_t index, uint32_t value);
uint32_t GETWINDOWTEXT(windows_process_t& process, uint16_t hwnd, far16_t buffer, uint16_t size);
uint32_t SETWINDOWTEXT(windows_process_t& process, uint16_t hwnd, far16_t text);
uint32_t GETWINDOWTEXTLENGTH(windows_process_t& process, uint16_t hwnd);
uint32_t GETPROP(windows_process_t& process, uint16_t hwnd, far16_t name);
uint32_t SETFOCUS(windows_process_t& process, uint16_t hwnd);
uint32_t GETFOCUS(windows_process_t& process);
uint32_t SETCAPTURE(windows_process_t& process, uint16_t hwnd);
uint32_t RELEASECAPTURE(windows_process_t& process);
uint32_t GETCAPTURE(windows_process_t& process);
uint32_t GETCURSORPOS(windows_process_t& process, far16_t out);
uint32_t GETASYNCKEYSTATE(windows_process_t& process, uint16_t key);
uint32_t SETTIMER(windows_process_t& process, uint16_t hwnd, uint16_t id, uint16_t elapse, uint32_t callback);
uint32_t KILLTIMER(windows_process_t& process, uint16_t hwnd, uint16_t id);
uint32_t GETTICKCOUNT(windows_process_t& process);
uint32_t SETWINDOWSHOOKEX(windows_process_t& process, int16_t type, uint32_t procedure, uint16_t a3,
                          uint16_t task);
uint32_t UNHOOKWINDOWSHOOKEX(windows_process_t& process, uint32_t hook);
uint32_t CALLNEXTHOOKEX(windows_process_t& process, uint32_t hook, int16_t code, uint16_t wparam,
                        uint32_t lparam);

// --- USER.EXE painting, rectangles and coordinates for 16-bit programs (win16/user16_paint.cpp) ---

uint32_t BEGINPAINT(windows_process_t& process, uint16_t hwnd, far16_t out);
uint32_t ENDPAINT(windows_process_t& process, uint16_t hwnd, far16_t in);
uint32_t GETDC(windows_process_t& process, uint16_t hwnd);
uint32_t RELEASEDC(windows_process_t& process, uint16_t hwnd, uint16_t hdc);
uint32_t REDRAWWINDOW(windows_process_t& process, uint16_t hwnd, far16_t update, uint16_t region,
                      uint16_t flags);
uint32_t FILLRECT(windows_process_t& process, uint16_t hdc, far16_t rect, uint16_t brush);
uint32_t DRAWICON(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y, uint16_t icon);
uint32_t SELECTPALETTE(windows_process_t& process, uint16_t hdc, uint16_t palette, uint16_t background);
uint32_t REALIZEPALETTE(windows_process_t& process, uint16_t hdc);
uint32_t SETRECTEMPTY(windows_process_t& process, far16_t rect);
uint32_t COPYRECT(windows_process_t& process, far16_t destination, far16_t source);
uint32_t PTINRECT(windows_process_t& process, far16_t rect, int16_t y, int16_t x);
uint32_t OFFSETRECT(windows_process_t& process, far16_t rect, int16_t dx, int16_t dy);
uint32_t EQUALRECT(windows_process_t& process, far16_t first, far16_t second);
uint32_t CLIENTTOSCREEN(windows_process_t& process, uint16_t hwnd, far16_t point);
uint32_t SCREENTOCLIENT(windows_process_t& process, uint16_t hwnd, far16_t point);
uint32_t GETWINDOWRECT(windows_process_t& process, uint16_t hwnd, far16_t out);
uint32_t GETCLIENTRECT(windows_process_t& process, uint16_t hwnd, far16_t out);
uint32_t ADJUSTWINDOWRECT(windows_process_t& process, far16_t rect, uint32_t style, uint16_t menu);

// --- USER.EXE menus, resources, message boxes, system information and strings for 16-bit
//     programs (win16/user16_resources.cpp) ---

uint32_t MESSAGEBOX(windows_process_t& process, uint16_t owner, far16_t text, far16_t caption,
                    uint16_t style);
uint32_t WINHELP(windows_process_t& process, uint16_t owner, uint16_t, uint16_t, uint16_t command, uint16_t,
                 uint16_t);
uint32_t LOADMENU(windows_process_t& process, uint16_t instance, far16_t a2);
uint32_t GETMENU(windows_process_t& process, uint16_t hwnd);
uint32_t GETSUBMENU(windows_process_t& process, uint16_t menu, int16_t position);
uint32_t CHECKMENUITEM(windows_process_t& process, uint16_t menu, uint16_t item, uint16_t check);
uint32_t ENABLEMENUITEM(windows_process_t& process, uint16_t menu, uint16_t item, uint16_t enable);
uint32_t GETMENUITEMCOUNT(windows_process_t& process, uint16_t menu);
uint32_t GETMENUITEMID(windows_process_t& process, uint16_t menu, int16_t position);
uint32_t LOADACCELERATORS(windows_process_t& process, uint16_t instance, far16_t a2);
uint32_t TRANSLATEACCELERATOR(windows_process_t& process, uint16_t hwnd, uint16_t table, far16_t message);
uint32_t LOADCURSOR(windows_process_t& process, uint16_t instance, far16_t a2);
uint32_t LOADICON(windows_process_t& process, uint16_t instance, far16_t a2);
uint32_t LOADBITMAP(windows_process_t& process, uint16_t instance, far16_t a2);
uint32_t LOADSTRING(windows_process_t& process, uint16_t instance, uint16_t id, far16_t buffer,
                    uint16_t size);
uint32_t SETCURSOR(windows_process_t& process, uint16_t cursor);
uint32_t HIDECARET(windows_process_t& process, uint16_t hwnd);
uint32_t GETSYSTEMMETRICS(windows_process_t& process, uint16_t index);
uint32_t GETSYSCOLOR(windows_process_t& process, uint16_t index);
uint32_t GETFREESYSTEMRESOURCES(windows_process_t& process, uint16_t);
uint32_t LSTRCMP(windows_process_t& process, far16_t first, far16_t second);
uint32_t ANSIUPPER(windows_process_t& process, far16_t text);
uint32_t ANSINEXT(windows_process_t& process, far16_t text);
uint32_t WVSPRINTF(windows_process_t& process, far16_t buffer, far16_t format, far16_t values);
// The one C-convention USER.EXE function: its value words follow the format
// on the caller's stack, so its row hands it no words and it reads its frame.
uint32_t _WSPRINTF(windows_process_t& process);
// Dialogs and scroll bars (win16/user16_dialogs.cpp).
uint32_t CREATEDIALOG(windows_process_t& process, uint16_t instance, far16_t name, uint16_t parent,
                      uint32_t procedure);
uint32_t DIALOGBOX(windows_process_t& process, uint16_t instance, far16_t name, uint16_t parent,
                   uint32_t procedure);
uint32_t ENDDIALOG(windows_process_t& process, uint16_t dialog, uint16_t result);
uint32_t GETDLGITEM(windows_process_t& process, uint16_t dialog, uint16_t id);
uint32_t SETSCROLLPOS(windows_process_t& process, uint16_t hwnd, uint16_t bar, int16_t position,
                      uint16_t redraw);
uint32_t GETSCROLLPOS(windows_process_t& process, uint16_t hwnd, uint16_t bar);
uint32_t SETSCROLLRANGE(windows_process_t& process, uint16_t hwnd, uint16_t bar, int16_t minimum,
                        int16_t maximum, uint16_t redraw);
uint32_t GETSCROLLRANGE(windows_process_t& process, uint16_t hwnd, uint16_t bar, far16_t min_out,
                        far16_t max_out);
uint32_t SHOWSCROLLBAR(windows_process_t& process, uint16_t hwnd, uint16_t bar, uint16_t show);

} // namespace windows
