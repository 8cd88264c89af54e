// USER.EXE for 16-bit programs: menus and accelerators, resources, the
// cursor and the caret, message boxes and help, system information and the
// string functions. The window manager already reads an NE module's menu
// templates, string tables and accelerator tables in their 16-bit forms, so
// most handlers only widen their words and turn far pointers into linear
// addresses; a resource name given as 0000:nnnn stays the number nnnn.
//
// Instance handles cross through the process's 16-bit module map; one that
// is not there is module 0, for which each implementation picks its own
// module (the program for menus and accelerators, SYSTEM16.DLL for images
// and strings).
#include <cstdint>
#include <string_view>
#include <vector>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/kernel/code_pages.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/metrics.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_resource_api.h"
#include "windows/win16/frame.h"
#include "windows/win16/user16.h"

namespace windows {

namespace {

// What GETFREESYSTEMRESOURCES reports free, in percent, whatever is asked:
// nothing here runs short of the 64 KB heaps it measured.
constexpr uint32_t free_system_resources = 90;

} // namespace

// --- Message boxes and help ------------------------------------------------------------------

uint32_t MESSAGEBOX(windows_process_t& process, uint16_t owner, far16_t text, far16_t caption,
                    uint16_t style) {
    // A null caption is "Error", as Windows shows it. The box is the
    // window manager's own; its buttons reach EndDialog through
    // __MESSAGEBOXDIALOGPROC, the dialog procedure a 16-bit box gets.
    const qel::wstring_t title = caption ? read_guest_string_a(process, caption) : qel::wstring_t(u"Error");
    const qel::wstring_t body = text ? read_guest_string_a(process, text) : qel::wstring_t();
    return message_box(process, owner, body, title, style);
}

uint32_t WINHELP(windows_process_t& process, uint16_t owner, uint16_t, uint16_t, uint16_t command, uint16_t,
                 uint16_t) {
    // No help file is ever opened: every request but the closing one is
    // told so in a box the calling window owns (and so is active over it,
    // taking the keys), and each succeeds.
    if (command != help_quit)
        message_box(process, owner, u"Sorry, online help is not supported in BRANOX.",
                            u"WinHelp Not Available", mb_ok);
    return 1;
}

// --- Menus and accelerators ------------------------------------------------------------------

uint32_t LOADMENU(windows_process_t& process, uint16_t instance, far16_t a2) {
    const uint32_t module = module_handle32(process, instance), name = a2.linear;
    return load_menu(process, module, name, false);
}

uint32_t GETMENU(windows_process_t& process, uint16_t hwnd) {
    return GetMenu(process, hwnd);
}

uint32_t GETSUBMENU(windows_process_t& process, uint16_t menu, int16_t position) {
    // Signed: a negative position is past every item.
    return GetSubMenu(process, menu, position);
}

uint32_t CHECKMENUITEM(windows_process_t& process, uint16_t menu, uint16_t item, uint16_t check) {
    return CheckMenuItem(process, menu, item, check);
}

uint32_t ENABLEMENUITEM(windows_process_t& process, uint16_t menu, uint16_t item, uint16_t enable) {
    return EnableMenuItem(process, menu, item, enable);
}

uint32_t GETMENUITEMCOUNT(windows_process_t& process, uint16_t menu) {
    return GetMenuItemCount(process, menu);
}

uint32_t GETMENUITEMID(windows_process_t& process, uint16_t menu, int16_t position) {
    return GetMenuItemID(process, menu, position);
}

uint32_t LOADACCELERATORS(windows_process_t& process, uint16_t instance, far16_t a2) {
    const uint32_t module = module_handle32(process, instance), name = a2.linear;
    return LoadAcceleratorsA(process, module, name);
}

uint32_t TRANSLATEACCELERATOR(windows_process_t& process, uint16_t hwnd, uint16_t table, far16_t message) {
    msg16_t m16;
    process.cpu->read_linear(m16.bytes.data(), message, msg16_t::size);
    msg32_t m32 = widen(m16);
    uint32_t result = 0;
    {
        guest_stack_temp_t block(process, msg32_t::size);
        process.cpu->write_linear(block.address, m32.bytes.data(), msg32_t::size);
        result = TranslateAccelerator(process, hwnd, table, block.address);
        process.cpu->read_linear(m32.bytes.data(), block.address, msg32_t::size);
    }
    const msg16_t back = narrow(m32);
    process.cpu->write_linear(message, back.bytes.data(), msg16_t::size);
    return result;
}

// --- Resources, cursor and caret -------------------------------------------------------------

uint32_t LOADCURSOR(windows_process_t& process, uint16_t instance, far16_t a2) {
    const uint32_t module = module_handle32(process, instance), name = a2.linear;
    // Module 0 and an IDC_ id: the built-in cursor, the same on every call.
    return LoadCursorA(process, module, name);
}

uint32_t LOADICON(windows_process_t& process, uint16_t instance, far16_t a2) {
    const uint32_t module = module_handle32(process, instance), name = a2.linear;
    return LoadImageA(process, module, name, image_icon, 32, 32, lr_shared);
}

uint32_t LOADBITMAP(windows_process_t& process, uint16_t instance, far16_t a2) {
    const uint32_t module = module_handle32(process, instance), name = a2.linear;
    return LoadImageA(process, module, name, image_bitmap, 0, 0, 0);
}

uint32_t LOADSTRING(windows_process_t& process, uint16_t instance, uint16_t id, far16_t buffer,
                    uint16_t size) {
    const uint32_t module = module_handle32(process, instance);
    return LoadStringA(process, module, id, buffer, size);
}

uint32_t SETCURSOR(windows_process_t& process, uint16_t cursor) {
    return SetCursor(process, cursor);
}

uint32_t HIDECARET(windows_process_t& process, uint16_t hwnd) {
    return HideCaret(process, hwnd);
}

// --- System information ----------------------------------------------------------------------

uint32_t GETSYSTEMMETRICS(windows_process_t& process, uint16_t index) {
    // Zero-extended: a negative index is one the table does not know.
    return GetSystemMetrics(process, index);
}

uint32_t GETSYSCOLOR(windows_process_t& process, uint16_t index) {
    if (index >= system_color_table.size()) return 0;
    // AARRGGBBh kept, 00BBGGRRh answered.
    const uint32_t argb = system_color_table[index];
    return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
}

uint32_t GETFREESYSTEMRESOURCES(windows_process_t& process, uint16_t) {
    return free_system_resources;
}

// --- Strings ---------------------------------------------------------------------------------

uint32_t LSTRCMP(windows_process_t& process, far16_t first, far16_t second) {
    return lstrcmpA(process, first, second);
}

uint32_t ANSIUPPER(windows_process_t& process, far16_t text) {
    const uint32_t far_pointer = text.pointer;
    // 0000:00nn is a character, not a string.
    if (text < 0x100) return ansi_upper(uint8_t(text));
    // Byte by byte in place: only the code page's small letters change, so
    // every other byte - the code page's holes and double-byte lead bytes
    // among them - stays as the program wrote it, and the string keeps its
    // length. The walk stops at the segment's 64 KB, as a 16-bit pointer's
    // reach does.
    const uint32_t end = text + 0x10000 - (far_pointer & 0xFFFF);
    for (uint32_t p = text; p != end; ++p) {
        const uint8_t c = process.cpu->read_linear8(p);
        if (!c) break;
        if (ansi_upper(c) != c) process.cpu->write_linear8(p, ansi_upper(c));
    }
    return far_pointer;
}

uint32_t ANSINEXT(windows_process_t& process, far16_t text) {
    const uint32_t far_pointer = text.pointer;
    if (process.cpu->read_linear8(text.linear) == 0) return far_pointer;
    // The offset alone moves, wrapping within the segment.
    return (far_pointer & 0xFFFF0000u) | uint16_t(far_pointer + 1);
}

// wsprintf is the one USER.EXE function with the C calling convention: the
// caller pushes right to left and removes the words itself (the row's stub
// ends in RETF 0), so the buffer lies first, at S + 4, the format at S + 8
// and the values from S + 12 on.
// Its row hands it no words: it reads its frame itself.
uint32_t _WSPRINTF(windows_process_t& process) {
    const frame16_t f(process);
    const uint32_t buffer = f.linear(4), format = f.linear(8);
    trace_api_call(process, process.log, buffer, format);
    return wsprintf16(process, buffer, format, f.base + 12);
}

// wvsprintf is Pascal like the rest: the buffer pushed first, the far
// pointer to the value words last.
uint32_t WVSPRINTF(windows_process_t& process, far16_t buffer, far16_t format, far16_t values) {
    return wsprintf16(process, buffer, format, values);
}

} // namespace windows
