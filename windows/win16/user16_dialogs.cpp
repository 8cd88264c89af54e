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
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/win16/frame.h"
#include "windows/win16/user16.h"

namespace windows {

// --- Dialogs ---------------------------------------------------------------------------------

// DIALOGBOX and CREATEDIALOG: the instance goes through the module map (0
// for an unknown one, which the window manager takes as the program itself),
// the dialog procedure's far address is handed on as it is.
uint32_t CREATEDIALOG(windows_process_t& process, uint16_t instance, far16_t name, uint16_t parent,
                      uint32_t procedure) {
    return CreateDialogParamA(process, module_handle32(process, instance), name, parent, procedure, 0);
}

uint32_t DIALOGBOX(windows_process_t& process, uint16_t instance, far16_t name, uint16_t parent,
                   uint32_t procedure) {
    // Returns only once the dialog has ended; the program's dialog
    // procedure runs from inside the modal loop meanwhile.
    return DialogBoxParamA(process, module_handle32(process, instance), name, parent, procedure, 0);
}

uint32_t ENDDIALOG(windows_process_t& process, uint16_t dialog, uint16_t result) {
    // The result widens without sign: -1 from the program ends the loop
    // with 65535, which is what DIALOGBOX hands back in AX.
    return EndDialog(process, dialog, result);
}

uint32_t GETDLGITEM(windows_process_t& process, uint16_t dialog, uint16_t id) {
    return GetDlgItem(process, dialog, id);
}

// --- Scroll bars -----------------------------------------------------------------------------

uint32_t SETSCROLLPOS(windows_process_t& process, uint16_t hwnd, uint16_t bar, int16_t position,
                      uint16_t redraw) {
    return SetScrollPos(process, hwnd, bar, position, redraw);
}

uint32_t GETSCROLLPOS(windows_process_t& process, uint16_t hwnd, uint16_t bar) {
    return GetScrollPos(process, hwnd, bar);
}

uint32_t SETSCROLLRANGE(windows_process_t& process, uint16_t hwnd, uint16_t bar, int16_t minimum,
                        int16_t maximum, uint16_t redraw) {
    return SetScrollRange(process, hwnd, bar, minimum, maximum, redraw);
}

uint32_t GETSCROLLRANGE(windows_process_t& process, uint16_t hwnd, uint16_t bar, far16_t min_out,
                        far16_t max_out) {
    // Two zeroed receive-only blocks; the caller's words are written only
    // when the bar answered, never stale stack bytes.
    guest_stack_temp_t blocks(process, 8);
    process.cpu->write_linear32(blocks.address, 0);
    process.cpu->write_linear32(blocks.address + 4, 0);
    const uint32_t result = GetScrollRange(process, hwnd, bar, blocks.address, blocks.address + 4);
    if (result) {
        process.cpu->write_linear16(min_out, uint16_t(process.cpu->read_linear32(blocks.address)));
        process.cpu->write_linear16(max_out, uint16_t(process.cpu->read_linear32(blocks.address + 4)));
    }
    return result;
}

uint32_t SHOWSCROLLBAR(windows_process_t& process, uint16_t hwnd, uint16_t bar, uint16_t show) {
    return ShowScrollBar(process, hwnd, bar, show);
}

} // namespace windows
