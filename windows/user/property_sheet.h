// Property sheets: the comctl32.dll PropertySheetA/W of the emulated
// machine and the dialog procedure of the sheets they build.
//
// One form is supported: the modeless sheet of in-memory page templates
// with page callbacks (PSH_PROPSHEETPAGE | PSH_MODELESS, pages with
// PSP_DLGINDIRECT | PSP_USECALLBACK, each form with or without its help
// flag). The sheet is a "#32770" dialog holding a tab control, one child
// dialog per page and the OK, Cancel, Apply (and Help) buttons; any other
// form stops the machine, so a program that needs more is noticed at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/win_constants/controls.h"
#include "windows/user/dialog.h"
#include "windows/user/window.h"

namespace windows {

class windows_process_t;

// Guest layouts (32-bit) and the codes the sheet speaks.
namespace property_sheet {
// The PROPSHEETHEADER bytes kept, and its fields' offsets.
inline constexpr uint32_t header_size = 52;
inline constexpr uint32_t header_flags = 4;
inline constexpr uint32_t header_parent = 8;
inline constexpr uint32_t header_instance = 12;
inline constexpr uint32_t header_caption = 20;
inline constexpr uint32_t header_pages = 24;
inline constexpr uint32_t header_start_page = 28;
inline constexpr uint32_t header_page_array = 32;
// The PROPSHEETPAGE bytes kept, and its fields' offsets.
inline constexpr uint32_t page_size = 56;
inline constexpr uint32_t page_flags = 4;
inline constexpr uint32_t page_instance = 8;
inline constexpr uint32_t page_template = 12;
inline constexpr uint32_t page_procedure = 24;
inline constexpr uint32_t page_callback = 32;

// The first and last PSM_ message numbers.
inline constexpr uint32_t psm_first = 0x466;
inline constexpr uint32_t psm_last = 0x48C;

// The sheet's controls.
inline constexpr uint32_t tab_id = 0x3020;
inline constexpr uint32_t apply_id = 0x3021;
inline constexpr uint32_t help_id = 9;
} // namespace property_sheet

// One page of a sheet.
struct property_sheet_page_t {
    // The guest's PROPSHEETPAGE as read (the rest 0); the page callbacks
    // may rewrite it.
    std::array<uint8_t, property_sheet::page_size> page{};
    // Where the page's PROPSHEETPAGE lies in the guest's array.
    uint32_t address = 0;
    // The page's dialog window.
    live_handle_t<wnd_t> window;

    uint32_t field(uint32_t offset) const;
    void set_field(uint32_t offset, uint32_t value);
};

// The extra object of a sheet window: its dialog data and the sheet's own.
class property_sheet_data_t : public dialog_data_t {
public:
    // The guest's PROPSHEETHEADER as read (the rest 0).
    std::array<uint8_t, property_sheet::header_size> header{};
    // The pages in tab order.
    std::vector<property_sheet_page_t> pages;
    live_handle_t<wnd_t> tab;
    // The active page's index; -1 when none.
    int32_t current = -1;

    // The page at `current`, or null when no page is active.
    property_sheet_page_t* current_page();
};

// A new sheet data (default button IDOK, no page active), owned by the
// caller.
std::unique_ptr<property_sheet_data_t> new_property_sheet_data();

// The sheet data of a window, or null when its extra object is another one.
property_sheet_data_t* property_sheet_data(wnd_t& window);

// Sends the page WM_NOTIFY with a PSHNOTIFY {hwndFrom, idFrom, code,
// lParam} below the guest's stack pointer, after clearing its
// DWL_MSGRESULT; the page's answer (its DWL_MSGRESULT afterwards). The
// reference is consumed.
uint32_t send_property_sheet_notify(windows_process_t& process, live_handle_t<wnd_t> page, uint32_t from,
                                    uint32_t id, int32_t code, uint32_t lparam);

} // namespace windows
