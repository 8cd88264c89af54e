// Property sheets: PropertySheetA/W, which build a modeless sheet from the
// guest's header and in-memory page templates, the sheet's dialog procedure
// __PropertySheetDialogProc.
//
// Page callbacks and page dialog procedures are guest code that runs inside
// the calls below, so the sheet's data is looked up afresh after every call
// that may reach the guest: a page may close its sheet under any of them.
#include "windows/user/property_sheet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/user_api.h"
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

using namespace property_sheet;

constexpr uint32_t tcif_text_param = tcif_text | tcif_param;

constexpr uint32_t sheet_style = ws_popup | ws_clipsiblings | ws_caption | ws_sysmenu | ds_modalframe |
                                 ds_setfont | ds_fixedsys | ds_3dlook;
constexpr uint32_t sheet_extended_style = ws_ex_controlparent | ws_ex_windowedge | ws_ex_dlgmodalframe;
constexpr uint32_t tab_style =
    ws_child | ws_visible | ws_clipsiblings | ws_group | ws_tabstop | tcs_multiline;
constexpr uint32_t button_style = ws_child | ws_visible | ws_group | ws_tabstop;

// The most pages a sheet may have (MAXPROPPAGES).
constexpr uint32_t max_pages = 100;

// Where the pages sit in the sheet's client area.
constexpr int32_t page_x = 10;
constexpr int32_t page_y = 28;

// The texts of the PSM_ messages this sheet does not answer, from 466h;
// null for the ones it answers or leaves to the dialog manager.
constexpr const char* unsupported_messages[psm_last - psm_first + 1] = {
    "psm_REMOVEPAGE called",         // 466h
    "psm_ADDPAGE called",            // 467h
    "psm_CHANGED called",            // 468h
    "psm_RESTARTWINDOWS called",     // 469h
    "psm_REBOOTSYSTEM called",       // 46Ah
    "psm_CANCELTOCLOSE called",      // 46Bh
    "psm_QUERYSIBLINGS called",      // 46Ch
    "psm_UNCHANGED called",          // 46Dh
    nullptr,                         // 46Eh PSM_APPLY
    "psm_SETTITLEA called",          // 46Fh
    "psm_SETWIZBUTTONS called",      // 470h
    "psm_PRESSBUTTON called",        // 471h
    "psm_SETCURSELID called",        // 472h
    "psm_SETFINISHTEXTA called",     // 473h
    "psm_GETTABCONTROL called",      // 474h
    "psm_ISDIALOGMESSAGE called",    // 475h
    nullptr,                         // 476h PSM_GETCURRENTPAGEHWND
    "psm_INSERTPAGE called",         // 477h
    "psm_SETTITLEW called",          // 478h
    "psm_SETFINISHTEXTW called",     // 479h
    nullptr,                         // 47Ah
    nullptr,                         // 47Bh
    nullptr,                         // 47Ch
    "psm_SETHEADERTITLEA called",    // 47Dh
    "psm_SETHEADERTITLEW called",    // 47Eh
    "psm_SETHEADERSUBTITLEA called", // 47Fh
    "psm_SETHEADERSUBTITLEW called", // 480h
    "psm_HWNDTOINDEX called",        // 481h
    "psm_INDEXTOHWND called",        // 482h
    "psm_PAGETOINDEX called",        // 483h
    "psm_INDEXTOPAGE called",        // 484h
    "psm_IDTOINDEX called",          // 485h
    "psm_INDEXTOID called",          // 486h
    "psm_GETRESULT called",          // 487h
    "psm_RECALCPAGESIZES called",    // 488h
    "psm_SETNEXTTEXTW called",       // 489h
    "psm_SHOWWIZBUTTONS called",     // 48Ah
    "psm_ENABLEWIZBUTTONS called",   // 48Bh
    "psm_SETBUTTONTEXTW called",     // 48Ch
};

// Reads four bytes at any alignment by copying them rather than casting the pointer, so offsets
// into the byte arrays of the header and pages need not be multiples of four; the value is in host
// byte order.
uint32_t get_u32(const uint8_t* bytes) {
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// The sheet data of a window handle, or null (no window, or another kind).
property_sheet_data_t* sheet_of(windows_process_t& process, uint32_t window) {
    // A window that no longer exists and a window whose extra data is of another type both give
    // null, so callers can use this after any guest call to learn whether the sheet survived.
    live_handle_t<wnd_t> w = process.find_window(window);
    return w ? property_sheet_data(*w) : nullptr;
}

// The window of page `index`, or empty.
live_handle_t<wnd_t> page_window(windows_process_t& process, uint32_t sheet, int32_t index) {
    property_sheet_data_t* data = sheet_of(process, sheet);
    // A negative index, such as the -1 that `current` holds while no page is active, gives an
    // empty handle instead of indexing the vector.
    if (!data || index < 0 || size_t(index) >= data->pages.size()) return {};
    return data->pages[size_t(index)].window;
}

// Calls a page's callback with the page's bytes in a block on the guest
// stack, then copies back what the callback left there; its answer, or 1
// when the page has no callback.
uint32_t call_page_callback(windows_process_t& process, property_sheet_page_t& page, uint32_t message) {
    // The callback runs only when the page both sets psp_usecallback and names a non-zero address;
    // either one missing answers 1, which the caller treats as consent.
    const uint32_t callback = page.field(page_callback);
    if (!(page.field(page_flags) & psp_usecallback) || !callback) return 1;
    // The callback gets a guest pointer, so the host copy of the page is written to a temporary
    // stack block first and read back afterwards; any fields the callback changed reach the host
    // copy.
    guest_stack_temp_t block(process, page_size);
    process.cpu->write_linear(block.address, page.page.data(), page_size);
    // The arguments are a zero window, the PSPCB_ code, and the address of the page copy.
    const uint32_t args[3] = {0, message, block.address};
    const uint32_t answer = call_guest32(process, callback, args, 3);
    process.cpu->read_linear(page.page.data(), block.address, page_size);
    return answer;
}

} // namespace

// Reads a 32-bit field of the page's stored bytes at a byte offset; offsets come from the page
// layout constants.
uint32_t property_sheet_page_t::field(uint32_t offset) const {
    return get_u32(page.data() + offset);
}

void property_sheet_page_t::set_field(uint32_t offset, uint32_t value) {
    std::memcpy(page.data() + offset, &value, 4);
}

// Null while no page is active (current is -1) or when `current` is past the end after pages were
// removed.
property_sheet_page_t* property_sheet_data_t::current_page() {
    if (current < 0 || size_t(current) >= pages.size()) return nullptr;
    return &pages[size_t(current)];
}

std::unique_ptr<property_sheet_data_t> new_property_sheet_data() {
    auto data = std::make_unique<property_sheet_data_t>();
    data->default_id = 1;
    // -1 marks that no page is active yet, so the first activation has no old page to send
    // psn_killactive to.
    data->current = -1;
    return data;
}

property_sheet_data_t* property_sheet_data(wnd_t& window) {
    // Null when the window has no extra data or its extra data is not sheet data.
    return dynamic_cast<property_sheet_data_t*>(window.extra.get());
}

uint32_t send_property_sheet_notify(windows_process_t& process, live_handle_t<wnd_t> page, uint32_t from,
                                    uint32_t id, int32_t code, uint32_t lparam) {
    if (!page) return 0;
    // The result slot is cleared first so a page that does not answer the notification yields 0
    // rather than a leftover value.
    page->set_long(window_long::dialog_result, 0);
    {
        // The 16-byte block is the sender window, the control id, the notification code, and one
        // extra parameter. It lives only inside this scope and is released before the result is
        // read.
        guest_stack_temp_t block(process, 16);
        const uint32_t fields[4] = {from, id, uint32_t(code), lparam};
        process.cpu->write_linear(block.address, fields, sizeof fields);
        SendMessageA(process, page.handle, wm_notify, 0, block.address);
    }
    // The page's answer is whatever it stored in its dialog result slot while handling WM_NOTIFY.
    return page->get_long(window_long::dialog_result);
}

uint32_t PropertySheet(windows_process_t& process, uint32_t header_address, bool wide) {
    // 1. The header, and the one form of sheet there is.
    std::array<uint8_t, header_size> header{};
    // dwSize is clamped to the host buffer; a shorter header leaves the remaining fields zero
    // because the array is zero-initialised.
    const uint32_t header_bytes = std::min(process.cpu->read_linear32(header_address), header_size);
    process.cpu->read_linear(header.data(), header_address, header_bytes);
    const uint32_t flags = get_u32(header.data() + header_flags);
    // Apart from psh_hashelp, the flags must be exactly psh_propsheetpage together with
    // psh_modeless; any other combination stops with a fatal error before a window exists.
    if ((flags & ~psh_hashelp) != (psh_propsheetpage | psh_modeless)) {
        if (process.system) process.system->fatal_error("Unexpected PropertySheet flags: %Xh\n", flags);
        return 0;
    }

    // 2. The pages, each as long as its own dwSize says. A count past the
    // system's page limit is refused before anything is read: a page size
    // of 0 would otherwise read one page billions of times.
    std::vector<property_sheet_page_t> pages;
    // The page array is read as consecutive page structures starting at the header's page pointer.
    const uint32_t page_count = get_u32(header.data() + header_pages);
    if (page_count > max_pages) {
        if (process.system)
            process.system->printf("PropertySheet: %u pages, more than %u\n", page_count, max_pages);
        return 0;
    }
    uint32_t at = get_u32(header.data() + header_page_array);
    for (uint32_t i = 0; i < page_count; ++i) {
        property_sheet_page_t page;
        const uint32_t size = process.cpu->read_linear32(at);
        // At most page_size bytes of each page are kept, but `at` advances by the page's full
        // dwSize, so larger structures are stepped over whole.
        process.cpu->read_linear(page.page.data(), at, std::min(size, page_size));
        const uint32_t page_flag_bits = page.field(page_flags);
        // Each page must use an in-memory dialog template and a callback; psp_hashelp is the only
        // other bit accepted.
        if ((page_flag_bits & ~psp_hashelp) != (psp_dlgindirect | psp_usecallback)) {
            if (process.system)
                process.system->fatal_error("Unexpected PropertySheet page flags: %Xh\n", page_flag_bits);
            return 0;
        }
        // The guest address is kept so it can be handed to the page dialog as its creation
        // parameter below.
        page.address = at;
        pages.push_back(std::move(page));
        at += size;
    }

    // 3. The sheet window, hidden until the program shows it.
    const uint32_t parent = get_u32(header.data() + header_parent);
    const uint32_t instance = get_u32(header.data() + header_instance);
    const uint32_t caption_address = get_u32(header.data() + header_caption);
    // The caption is read as UTF-16 or as ANSI according to the entry point.
    const qel::wstring_t caption =
        wide ? read_guest_string_w(process, caption_address) : read_guest_string_a(process, caption_address);
    live_handle_t<wnd_t> sheet = create_window(process, sheet_style, sheet_extended_style, u"#32770", caption,
                                               0, 0, 300, 300, parent, 0, instance, 0);
    // The sheet starts at 0,0 with a 300 by 300 placeholder size; step 6 sets its real size and
    // position once the pages are measured.
    if (!sheet) return 0;
    const uint32_t sheet_handle = sheet.handle;

    // 4. The sheet's data and procedure.
    uint32_t font = 0;
    // The default GUI stock font is used only when the stock table holds that entry; otherwise the
    // handle stays 0.
    if (process.handles->stock_objects.size() > default_gui_font &&
        process.handles->stock_objects[default_gui_font])
        font = process.handles->stock_objects[default_gui_font].handle;
    {
        std::unique_ptr<property_sheet_data_t> made = new_property_sheet_data();
        made->font = font;
        made->header = header;
        made->pages = std::move(pages);
        // Ownership of the sheet data passes to the window; from here on the data is reached only
        // through sheet_of, which is null once the window is gone.
        std::unique_ptr<wnd_t::extra_t> extra = std::move(made);
        sheet->set_extra(extra);
    }
    sheet->set_long(window_long::dialog_procedure,
                    lookup_export(process, "user32.dll", "__PropertySheetDialogProc"));
    SendMessageA(process, sheet_handle, wm_setfont, font, 0);

    // 5. The pages' dialogs; a page whose callback refuses is left out.
    int32_t width = 0;
    int32_t height = 0;
    // `i` advances only at the end of a kept page, because erasing a refused page moves the next
    // one into slot i.
    for (size_t i = 0;;) {
        property_sheet_data_t* data = sheet_of(process, sheet_handle);
        if (!data) return 0;
        if (i >= data->pages.size()) break;
        // The page is copied because the callback runs guest code that may reshape or free the
        // vector; the updated bytes are written back only after the sheet is looked up again.
        property_sheet_page_t page = data->pages[i];
        const uint32_t created = call_page_callback(process, page, pspcb_create);
        data = sheet_of(process, sheet_handle);
        if (!data || i >= data->pages.size()) return 0;
        data->pages[i].page = page.page;
        // A callback answer of 0 to pspcb_create drops the page, so later indices and the tab
        // order skip it.
        if (created == 0) {
            data->pages.erase(data->pages.begin() + ptrdiff_t(i));
            continue;
        }
        // The template, instance and dialog procedure come from the page after its callback ran,
        // and the page's guest address becomes the dialog's creation parameter.
        live_handle_t<wnd_t> dialog =
            CreateDialogIndirectParam(process, page.field(page_template), 0xFFFFFFFF, page.field(page_instance),
                                      sheet_handle, page.field(page_procedure), page.address, true);
        data = sheet_of(process, sheet_handle);
        // A page dialog that fails, or a sheet that lost this page meanwhile, destroys the whole
        // sheet and returns 0.
        if (!dialog || !data || i >= data->pages.size()) {
            DestroyWindow(process, sheet_handle);
            return 0;
        }
        data->pages[i].window = dialog;
        // The sheet is sized to the largest page, so pages of differing sizes all fit inside the
        // tab control.
        width = std::max(width, dialog->width);
        height = std::max(height, dialog->height);
        dialog->x = page_x;
        dialog->y = page_y;
        dialog->invalidate_visible_region(true);
        // ws_ex_controlparent is added so dialog keyboard navigation descends into the page's own
        // controls.
        if (uint32_t* slot = dialog->long_slot(gwl_exstyle))
            dialog->store_long(gwl_exstyle, *slot | ws_ex_controlparent);
        ++i;
    }

    // 6. The sheet's size from the largest page, centred over its owner (a
    // sheet without one over the screen); no messages.
    const int32_t frame = process.is_16bit ? 1 : 3;
    // With a 200 by 150 page in a 32-bit process (frame 3), the sheet is 226 by 242. The 86 extra
    // rows hold the tab strip above the page and the button row below it.
    const int32_t sheet_width = width + 20 + 2 * frame;
    const int32_t sheet_height = height + 86 + 2 * frame;
    // Without a machine the centring area falls back to a 640 by 480 screen.
    rect_t area{0, 0, process.machine ? int32_t(process.machine->display_mode.width) : 640,
                process.machine ? int32_t(process.machine->display_mode.height) : 480};
    if (live_handle_t<wnd_t> owner = process.find_window(parent))
        area = owner->rect_to_screen({owner->x, owner->y, owner->x + owner->width, owner->y + owner->height});
    sheet->invalidate_visible_region(true);
    // The size differences are applied to the client rectangle as well, so client and window size
    // change together.
    const int32_t dw = sheet_width - sheet->width;
    const int32_t dh = sheet_height - sheet->height;
    sheet->x = area.left + (area.right - area.left - sheet_width) / 2;
    sheet->y = area.top + (area.bottom - area.top - sheet_height) / 2;
    sheet->width = sheet_width;
    sheet->height = sheet_height;
    sheet->client.right += dw;
    // The sheet's area is invalidated before and after the move, so both the old and the new
    // position are repainted.
    sheet->client.bottom += dh;
    sheet->invalidate_visible_region(true);

    // 7. The tab control over the pages.
    live_handle_t<wnd_t> tab =
        create_window(process, tab_style, ws_ex_noparentnotify, u"SysTabControl32", u"", 6, 6, width + 8,
                      height + 26, sheet_handle, tab_id, process.system_module, 0);
    if (property_sheet_data_t* data = sheet_of(process, sheet_handle)) data->tab = tab;
    if (tab) SendMessageA(process, tab.handle, wm_setfont, font, 0);

    // 8. One tab per page, named by the page's caption.
    for (size_t i = 0;; ++i) {
        // The loop stops at the first index with no page window, or at once if the tab control
        // could not be made.
        live_handle_t<wnd_t> page = page_window(process, sheet_handle, int32_t(i));
        if (!page || !tab) break;
        const qel::wstring_t title = page->title;
        guest_stack_temp_t text = push_guest_wstring(process, std::u16string_view(title));
        guest_stack_temp_t item(process, 28);
        // A 28-byte tab item of seven fields: mask, two state fields, the text pointer, the text
        // length, the image, and the page's window handle as the item parameter.
        const uint32_t fields[7] = {tcif_text_param,        0, 0,          text.address,
                                    uint32_t(title.size()), 0, page.handle};
        process.cpu->write_linear(item.address, fields, sizeof fields);
        SendMessageA(process, tab.handle, tcm_insertitemw, uint32_t(i), item.address);
    }

    // 9. The tab control starts with no selection: selecting the start page
    // makes it notify the sheet, which activates the page.
    const uint32_t start_page = get_u32(header.data() + header_start_page);
    // Setting the selection makes the tab control send tcn_selchange to the sheet, and the sheet
    // procedure answers that by activating the page.
    if (tab) SendMessageA(process, tab.handle, tcm_setcursel, start_page, 0);

    // 10. The buttons, right-aligned under the tab control.
    struct button_t {
        const char16_t* label;
        uint32_t id;
        uint32_t style;
    };
    constexpr button_t buttons[4] = {{u"OK", idok, button_style | bs_defpushbutton},
                                     {u"Cancel", idcancel, button_style},
                                     {u"Apply", apply_id, button_style},
                                     {u"Help", help_id, button_style}};
    const bool help = (flags & psh_hashelp) != 0;
    const int32_t button_count = help ? 4 : 3;
    // The buttons are 75 wide and 81 apart, so three of them span 237 pixels and four span 318.
    // Starting at width+10-233 or width+10-314, the last button ends at width+14, the tab
    // control's right edge.
    int32_t x = width + 10 - (help ? 314 : 233);
    for (int32_t i = 0; i < button_count; ++i, x += 81) {
        live_handle_t<wnd_t> button =
            create_window(process, buttons[i].style, ws_ex_noparentnotify, u"Button", buttons[i].label, x,
                          height + 38, 75, 23, sheet_handle, buttons[i].id, process.program_base, 0);
        if (button) SendMessageA(process, button.handle, wm_setfont, font, 0);
    }

    // 11. The start page once more (a start page the tab control did not
    // take), and the keyboard cues hidden.
    SendMessageA(process, sheet_handle, psm_setcursel, start_page, 0);
    // wm_changeuistate here hides the keyboard cues, as the comment above says.
    SendMessageA(process, sheet_handle, wm_changeuistate, 0x30003, 0);
    return sheet_handle;
}

uint32_t PropertySheetA(windows_process_t& process, uint32_t header_address) {
    return PropertySheet(process, header_address, false);
}

uint32_t PropertySheetW(windows_process_t& process, uint32_t header_address) {
    return PropertySheet(process, header_address, true);
}

void close_property_sheet(windows_process_t& process, uint32_t sheet, uint32_t result) {
    // Each page gets pspcb_release once. The sheet is looked up again each round, and the loop
    // ends early if a callback destroyed it.
    for (size_t i = 0;; ++i) {
        property_sheet_data_t* data = sheet_of(process, sheet);
        if (!data || i >= data->pages.size()) break;
        property_sheet_page_t page = data->pages[i];
        call_page_callback(process, page, pspcb_release);
        data = sheet_of(process, sheet);
        if (data && i < data->pages.size()) data->pages[i].page = page.page;
    }
    // No page is active after closing, so a late message does not reach a page as the current one.
    if (property_sheet_data_t* data = sheet_of(process, sheet)) data->current = -1;
    EndDialog(process, sheet, result);
}

void activate_property_page(windows_process_t& process, uint32_t sheet) {
    property_sheet_data_t* data = sheet_of(process, sheet);
    if (!data || !data->tab) return;
    const uint32_t tab = data->tab.handle;
    // The sheet's own control id is sent as the sender id of every notification below.
    const uint32_t id = process.find_window(sheet)->get_id();
    // The tab control's selection has already changed when this runs; this function only decides
    // which page follows it.
    const int32_t n = int32_t(SendMessageA(process, tab, tcm_getcursel, 0, 0));
    data = sheet_of(process, sheet);
    // A selection that is no page changes nothing.
    if (!data || n < 0 || size_t(n) >= data->pages.size()) return;
    if (live_handle_t<wnd_t> old = page_window(process, sheet, data->current))
        if (send_property_sheet_notify(process, std::move(old), sheet, id, psn_killactive, 0) != 0) return;
    // A non-zero answer from the new page to psn_setactive likewise leaves `current` unchanged.
    if (send_property_sheet_notify(process, page_window(process, sheet, n), sheet, id, psn_setactive, 0) != 0)
        return;
    data = sheet_of(process, sheet);
    if (!data || size_t(n) >= data->pages.size()) return;
    data->current = n;
    // Only the current page stays enabled and visible; every other page is disabled and hidden.
    // Show and hide calls are made only when visibility actually changes.
    for (int32_t i = 0;; ++i) {
        live_handle_t<wnd_t> page = page_window(process, sheet, i);
        // An index with no window is skipped while it is still within the pages; past the end, the
        // loop stops.
        if (!page) {
            data = sheet_of(process, sheet);
            if (!data || size_t(i) >= data->pages.size()) break;
            continue;
        }
        data = sheet_of(process, sheet);
        const bool active = data && i == data->current;
        EnableWindow(process, page.handle, active ? 1 : 0);
        if (active && !page->is_visible())
            ShowWindow(process, page, sw_show);
        else if (!active && page->is_visible())
            ShowWindow(process, page, sw_hide);
    }
    // Focus left on the tab control stays there, so switching tabs with the keyboard keeps
    // working.
    if (thread_focus_window(process) == tab) return;
    live_handle_t<wnd_t> page = page_window(process, sheet, n);
    if (!page) return;
    const dialog_data_t* page_data = dialog_data(*page);
    // The page's remembered focus is offered in psn_queryinitialfocus; a non-zero answer from the
    // page wins, and otherwise the remembered focus is restored.
    const uint32_t focus = page_data ? page_data->focus : 0;
    const uint32_t answer =
        send_property_sheet_notify(process, page, sheet, id, psn_queryinitialfocus, focus);
    SetFocus(process, answer ? answer : focus);
}

uint32_t PropertySheetDialogProc(windows_process_t& process, uint32_t window, uint32_t message,
                                 uint32_t wparam, uint32_t lparam) {
    live_handle_t<wnd_t> sheet = process.find_window(window);
    // A handle that is no longer a window goes to the default window procedure; a window without
    // sheet data gets 0.
    if (!sheet) return DefWindowProcA(process, window, message, wparam, lparam);
    if (!property_sheet_data(*sheet)) return 0;
    const uint32_t id = sheet->get_id();
    // Stores the message's result in the dialog result slot and returns 1, which tells the dialog
    // manager the message was handled.
    auto answer = [&](uint32_t value) {
        sheet->set_long(window_long::dialog_result, value);
        return 1u;
    };
    auto notify_current = [&](int32_t code) -> uint32_t {
        property_sheet_data_t* data = sheet_of(process, window);
        if (!data || !data->current_page()) return 0;
        return send_property_sheet_notify(process, data->current_page()->window, window, id, code, 0);
    };

    bool handled = false;
    switch (message) {
    case wm_notify: {
        // Reads the notification code, the third field of the notification header at lparam.
        const int32_t code = int32_t(process.cpu->read_linear32(lparam + 8));
        if (uint32_t(code) == tcn_selchange) {
            handled = true;
            activate_property_page(process, window);
        }
        // After the tab check, wm_notify falls into the command switch below, keyed by its wparam;
        // an unmatched notification returns 1 only when it was a tab selection change.
        [[fallthrough]];
    }
    case wm_command:
    case wm_syscommand:
        switch (wparam) {
        case idok:
        case apply_id: {
            const bool ok = wparam == idok;
            // psm_apply gets lparam 1 for OK and 0 for Apply. Only OK closes the sheet, and only
            // when every page accepted.
            const uint32_t applied = SendMessageA(process, window, psm_apply, 0, ok ? 1 : 0);
            if (applied && ok) close_property_sheet(process, window, wparam);
            return answer(0);
        }
        case idcancel:
        case sc_close: {
            // With no page active there is nobody to ask: the sheet closes.
            const bool has_page = sheet_of(process, window) && sheet_of(process, window)->current_page();
            // The sheet closes unless the current page answers psn_querycancel with a non-zero
            // value; sc_close from the system menu is handled the same way as Cancel.
            if (!has_page || notify_current(psn_querycancel) == 0)
                close_property_sheet(process, window, wparam);
            return answer(0);
        }
        case help_id: notify_current(psn_help); return answer(0);
        default: return handled ? answer(0) : 0;
        }
    case psm_setcursel: {
        property_sheet_data_t* data = property_sheet_data(*sheet);
        int32_t index = int32_t(wparam);
        // A non-zero lparam selects by page window, comparing only the low 16 bits of the handles;
        // if two pages match, the later one wins, and a match overrides the index in wparam.
        if (lparam != 0)
            for (size_t i = 0; i < data->pages.size(); ++i)
                if (data->pages[i].window && (data->pages[i].window.handle & 0xFFFF) == (lparam & 0xFFFF))
                    index = int32_t(i);
        // The selection is set through the tab control, whose tcn_selchange then activates the
        // page. An out-of-range index or the current page sends nothing, yet the message still
        // answers 1.
        if (index >= 0 && size_t(index) < data->pages.size() && index != data->current && data->tab)
            SendMessageA(process, data->tab.handle, tcm_setcursel, uint32_t(index), 0);
        return answer(1);
    }
    case psm_apply: {
        // The current page may refuse to be left; when it does, no page gets psn_apply and the
        // answer is 0.
        if (property_sheet_data_t* data = sheet_of(process, window); data && data->current_page())
            if (notify_current(psn_killactive) != 0) return answer(0);
        for (int32_t i = 0;; ++i) {
            property_sheet_data_t* data = sheet_of(process, window);
            if (!data || size_t(i) >= data->pages.size()) break;
            const uint32_t r = send_property_sheet_notify(process, data->pages[size_t(i)].window, window, id,
                                                          psn_apply, lparam);
            // Pages answering 0 accept. An answer of 1 also moves the sheet to that page, and any
            // non-zero answer stops the loop with 0.
            if (r == 0) continue;
            if (r == 1) SendMessageA(process, window, psm_setcursel, uint32_t(i), 0);
            return answer(0);
        }
        // 1 only when every page accepted; the OK button relies on this to decide whether to
        // close.
        return answer(1);
    }
    case psm_getcurrentpagehwnd: {
        property_sheet_page_t* page = property_sheet_data(*sheet)->current_page();
        return answer(page && page->window ? page->window.handle : 0);
    }
    default:
        // PSM_ messages with a text in the table end in a fatal error; the rest of the range and
        // all other messages return 0, leaving them to the dialog manager.
        if (message >= psm_first && message <= psm_last) {
            if (const char* text = unsupported_messages[message - psm_first]) {
                if (process.system) process.system->fatal_error("%s", text);
                return 0;
            }
        }
        return 0;
    }
}

} // namespace windows
