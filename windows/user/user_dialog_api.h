// Modal dialogs, message boxes and property sheets: free functions taking the
// process first; the export rows name the API ones as "::name".
#pragma once

#include <cstdint>
#include <string_view>

#include "qel/string.h"
#include "windows/core/handles.h"

namespace windows {

class windows_process_t;
class wnd_t;

// --- Message boxes (user/message_box.cpp) ---

// Shows `text` under `caption` with the MB_* `style`; the button chosen
// (IDOK = 1, ...). Until windows can show it, the box goes to the
// machine's log (standard error under win-run) and answers IDOK.
uint32_t show_message_box(windows_process_t& process, std::u16string_view caption, std::u16string_view text,
                          uint32_t style);

// --- Modal dialogs and message boxes (user/dialog_modal.cpp,
//     user/message_box.cpp) ---
uint32_t DialogBoxA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                    uint32_t procedure);
uint32_t DialogBoxW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                    uint32_t procedure);
uint32_t DialogBoxParamA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                         uint32_t procedure, uint32_t init_parameter);
uint32_t DialogBoxParamW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                         uint32_t procedure, uint32_t init_parameter);
// The A and W forms read the same template.
uint32_t DialogBoxIndirectParam(windows_process_t& process, uint32_t instance, uint32_t address,
                                uint32_t parent, uint32_t procedure, uint32_t init_parameter);
// Runs the modal loop of a created dialog until EndDialog, WM_QUIT or
// the dialog's end; re-enables its owner and destroys it. The EndDialog
// value, or 0.
uint32_t run_modal_dialog(windows_process_t& process, live_handle_t<wnd_t> dialog,
                          bool owner_disabled_by_caller);
// TRUE, or FALSE with last error 1400.
uint32_t EndDialog(windows_process_t& process, uint32_t dialog, uint32_t result);
// The built-in box: the id of the button chosen, 0 when no box could
// be made or WM_QUIT ended it.
uint32_t message_box(windows_process_t& process, uint32_t owner, const qel::wstring_t& text,
                     const qel::wstring_t& caption, uint32_t type);
uint32_t MessageBoxDialogProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                              uint32_t lparam);
uint32_t MessageBoxA(windows_process_t& process, uint32_t owner, uint32_t text, uint32_t caption,
                     uint32_t type);
uint32_t MessageBoxW(windows_process_t& process, uint32_t owner, uint32_t text, uint32_t caption,
                     uint32_t type);
uint32_t WinHelp(windows_process_t& process, uint32_t window, uint32_t help_file, uint32_t command,
                 uint32_t data);
uint32_t MessageBeep(windows_process_t& process, uint32_t type);

// --- Property sheets (user/property_sheet.cpp) ---

// PropertySheetA/W: the modeless sheet's
// handle, or 0 when its window or a page's dialog cannot be made.
uint32_t PropertySheet(windows_process_t& process, uint32_t header_address, bool wide);
uint32_t PropertySheetA(windows_process_t& process, uint32_t header_address);
uint32_t PropertySheetW(windows_process_t& process, uint32_t header_address);
// The sheet's dialog procedure: 1 for a handled message, whose answer
// is in the sheet's DWL_MSGRESULT.
uint32_t PropertySheetDialogProc(windows_process_t& process, uint32_t window, uint32_t message,
                                 uint32_t wparam, uint32_t lparam);
// Moves the sheet to the tab control's selection, when its pages agree.
void activate_property_page(windows_process_t& process, uint32_t sheet);
// Releases the pages through their callbacks and ends the sheet.
void close_property_sheet(windows_process_t& process, uint32_t sheet, uint32_t result);

} // namespace windows
