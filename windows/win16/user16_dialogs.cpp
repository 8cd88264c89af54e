// USER.EXE for 16-bit programs: modal and modeless dialogs from the program's own
// RT_DIALOG resources, their items, and the scroll bars of a window or a
// scroll-bar control. The window manager reads a dialog template in its
// 16-bit form in a 16-bit process and calls the dialog procedure as 16-bit
// code through the dialog class's DEFDLGPROCA, so the handlers only widen
// their words; the dialog procedure's far address goes across as it is.
//
// Scroll positions and ranges arrive as plain words and widen without sign:
// a -1 from the caller is the position 65535, as the window manager of the
// 16-bit system compared them.
#include <cstdint>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/win16/frame.h"
#include "windows/win16/user16.h"

namespace windows {

// --- Dialogs ---------------------------------------------------------------------------------

namespace {

// DIALOGBOX's and CREATEDIALOG's six words: the instance through the module
// map (0 for an unknown one, which the window manager takes as the program
// itself), the template's name, the parent, and the dialog procedure's far
// address as it is.
struct dialog_request16_t {
    uint32_t module = 0;
    uint32_t name = 0;
    uint16_t parent = 0;
    uint32_t procedure = 0;
};

dialog_request16_t read_dialog_request(windows_process_t& process) {
    const frame16_t f(process);
    dialog_request16_t r{f.module(14), f.linear(10), f.word(8), f.dword(4)};
    trace_api_call(process, process.log, r.module, r.name);
    return r;
}

} // namespace

uint32_t windows_process_t::CREATEDIALOG_handler(const api_export_t&) {
    const dialog_request16_t r = read_dialog_request(*this);
    return result16(*this, CreateDialogParamA(r.module, r.name, r.parent, r.procedure, 0));
}

uint32_t windows_process_t::DIALOGBOX_handler(const api_export_t&) {
    const dialog_request16_t r = read_dialog_request(*this);
    // Returns only once the dialog has ended; the program's dialog
    // procedure runs from inside the modal loop meanwhile.
    return result16(*this, DialogBoxParamA(r.module, r.name, r.parent, r.procedure, 0));
}

uint32_t windows_process_t::ENDDIALOG_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t dialog = f.word(6), result = f.word(4);
    trace_api_call(*this, log, dialog, result);
    // The result widens without sign: -1 from the program ends the loop
    // with 65535, which is what DIALOGBOX hands back in AX.
    return result16(*this, EndDialog(dialog, result));
}

uint32_t windows_process_t::GETDLGITEM_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t dialog = f.word(6), id = f.word(4);
    trace_api_call(*this, log, dialog, id);
    return result16(*this, GetDlgItem(dialog, id));
}

// --- Scroll bars -----------------------------------------------------------------------------

uint32_t windows_process_t::SETSCROLLPOS_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hwnd = f.word(10), bar = f.word(8), redraw = f.word(4);
    const int32_t position = f.sword(6);
    trace_api_call(*this, log, hwnd, uint32_t(position));
    return result16(*this, SetScrollPos(hwnd, bar, position, redraw));
}

uint32_t windows_process_t::GETSCROLLPOS_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hwnd = f.word(6), bar = f.word(4);
    trace_api_call(*this, log, hwnd, bar);
    return result16(*this, GetScrollPos(hwnd, bar));
}

uint32_t windows_process_t::SETSCROLLRANGE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hwnd = f.word(12), bar = f.word(10), redraw = f.word(4);
    const int32_t minimum = f.sword(8), maximum = f.sword(6);
    trace_api_call(*this, log, hwnd, uint32_t(maximum) << 16 | uint16_t(minimum));
    return result16(*this, SetScrollRange(hwnd, bar, minimum, maximum, redraw));
}

uint32_t windows_process_t::GETSCROLLRANGE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hwnd = f.word(14), bar = f.word(12);
    const uint32_t min_out = f.linear(8), max_out = f.linear(4);
    trace_api_call(*this, log, hwnd, bar);
    // Two zeroed receive-only blocks; the caller's words are written only
    // when the bar answered, never stale stack bytes.
    guest_stack_temp_t blocks(*this, 8);
    cpu->write_linear32(blocks.address, 0);
    cpu->write_linear32(blocks.address + 4, 0);
    const uint32_t result = GetScrollRange(hwnd, bar, blocks.address, blocks.address + 4);
    if (result) {
        cpu->write_linear16(min_out, uint16_t(cpu->read_linear32(blocks.address)));
        cpu->write_linear16(max_out, uint16_t(cpu->read_linear32(blocks.address + 4)));
    }
    return result16(*this, result);
}

uint32_t windows_process_t::SHOWSCROLLBAR_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint16_t hwnd = f.word(8), bar = f.word(6), show = f.word(4);
    trace_api_call(*this, log, hwnd, bar);
    return result16(*this, ShowScrollBar(hwnd, bar, show));
}

// --- Registration ----------------------------------------------------------------------------

namespace {

constexpr handler_binding_t dialog_bindings[] = {
    {"CREATEDIALOG", &windows_process_t::CREATEDIALOG_handler},
    {"DIALOGBOX", &windows_process_t::DIALOGBOX_handler},
    {"ENDDIALOG", &windows_process_t::ENDDIALOG_handler},
    {"GETDLGITEM", &windows_process_t::GETDLGITEM_handler},
    {"SETSCROLLPOS", &windows_process_t::SETSCROLLPOS_handler},
    {"GETSCROLLPOS", &windows_process_t::GETSCROLLPOS_handler},
    {"SETSCROLLRANGE", &windows_process_t::SETSCROLLRANGE_handler},
    {"GETSCROLLRANGE", &windows_process_t::GETSCROLLRANGE_handler},
    {"SHOWSCROLLBAR", &windows_process_t::SHOWSCROLLBAR_handler},
};

} // namespace

std::span<const handler_binding_t> user16_dialog_export_handlers() {
    return dialog_bindings;
}

} // namespace windows
