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

// The one USER.EXE row bound by hand (_WSPRINTF, win16/user16_resources.cpp).
std::span<const handler_binding_t> user16_resource_export_handlers();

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

} // namespace windows
