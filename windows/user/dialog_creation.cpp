// Dialog creation: CreateDialogIndirectParam, the one builder every dialog
// goes through (CreateDialogParamA/W, the modal functions, USER.EXE's
// CREATEDIALOG and property sheet pages), and the dialog base units.
//
// The builder sends messages that run guest code (WM_SETFONT, WM_GETDLGCODE,
// WM_INITDIALOG), so it holds references to the dialog, its owner and its
// font across them and reads the dialog data again after each one.
#include <exception>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/stock_objects.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/dialog.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// What the template's style keeps for the window: the dialog style bits of
// the low word and WS_VISIBLE go (the dialog is shown at the end).
constexpr uint32_t template_style_mask = 0xFFFF0000 & ~ws_visible;
// The caption and system-menu bits are cleared together, both for a DS_CONTROL template and for a
// dialog made as a child page.
constexpr uint32_t without_caption_and_sysmenu = ~(ws_caption | ws_sysmenu);
// DS_MODALFRAME adds both of these extended bits to the window.
constexpr uint32_t ws_ex_dlgmodalframe_windowedge = ws_ex_dlgmodalframe | ws_ex_windowedge;

// Pixels added above the client area, but only when the style has all of WS_CAPTION; used only to
// size the outer rectangle.
constexpr int32_t caption_height = 19;

} // namespace

// dynamic_cast gives null both when the window has no extra object and when it holds another kind,
// so every caller tests the result.
dialog_data_t* dialog_data(wnd_t& window) {
    return dynamic_cast<dialog_data_t*>(window.extra.get());
}

// Sums the widths of A–Z and a–z and divides by 52 with unsigned division, dropping the remainder:
// letters summing to 364 give x = 7, and 415 also gives 7. y is tmHeight unchanged.
dialog_base_units_t dialog_base_units(const font_t& font) {
    uint32_t sum = 0;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        sum += uint32_t(font.char_width(c));
    for (char16_t c = u'a'; c <= u'z'; ++c)
        sum += uint32_t(font.char_width(c));
    return {sum / 52, uint32_t(font.metrics.tmHeight)};
}

// Returns an empty handle when the template runs past its source, names a menu, or the dialog
// window cannot be made; these paths close a font made here. Without DS_NOFAILCREATE, a failed
// item destroys the dialog and also returns empty.
live_handle_t<wnd_t> CreateDialogIndirectParam(windows_process_t& process, uint32_t address, uint32_t size,
                                               uint32_t instance, uint32_t parent, uint32_t procedure,
                                               uint32_t init_parameter, bool as_child) {
    // 1. The whole template, within its source.
    const bool sixteen_bit = process.is_16bit != 0;
    dialog_template_t layout;
    {
        guest_template_t source(*process.cpu, address, size);
        // The reader lives only in this block; a false return means nothing has been made or
        // allocated yet.
        if (!read_dialog_template(source, sixteen_bit, layout, address)) return {};
    }
    // An empty class name means the built-in dialog class.
    if (layout.class_name.empty()) layout.class_name.assign(u"#32770");

    // 2. Styles.
    uint32_t style = layout.style & template_style_mask;
    uint32_t extended_style = layout.extended_style;
    if (layout.style & ds_modalframe) extended_style |= ws_ex_dlgmodalframe_windowedge;
    if (layout.style & ds_contexthelp) extended_style |= ws_ex_contexthelp;
    if (layout.style & ds_control) {
        style &= without_caption_and_sysmenu;
        extended_style |= ws_ex_controlparent;
    }
    // As a page the window always becomes WS_CHILD without caption or system menu, whatever the
    // template asked.
    if (as_child) style = (style & without_caption_and_sysmenu) | ws_child;

    // 4. Owner: the desktop window means none, and no parent either.
    live_handle_t<wnd_t> owner = process.find_window(parent);
    uint32_t parent_argument = parent;
    // The owner is dropped only when a desktop window exists and `parent` names it; a parent that
    // names no window also leaves no owner, but is still passed on to create_window.
    if (owner && process.handles->desktop_window && owner.get() == process.handles->desktop_window.get()) {
        owner = {};
        parent_argument = 0;
    }

    // 5. Font.
    const size_t stock_index = (layout.style & ds_fixedsys) ? system_fixed_font : system_font;
    uint32_t font_handle = 0;
    // The stock list may be short or hold an empty entry; font_handle then stays 0.
    if (process.handles->stock_objects.size() > stock_index && process.handles->stock_objects[stock_index])
        font_handle = process.handles->stock_objects[stock_index].handle;
    bool own_font = false;
    if (as_child && owner) {
        // A page shares its owner's font; an owner that never got one leaves
        // the stock font the template would have had.
        if (owner->font) font_handle = owner->font;
    } else if (layout.point_size != 0) {
        auto made =
            std::make_unique<font_t>(process.handles, std::u16string_view(layout.face),
                                     int32_t(layout.point_size), layout.weight, uint8_t(layout.italic), 0, 0);
        // A zero handle leaves the stock font in place with own_font false.
        const uint32_t handle = process.handles->allocate(std::move(made));
        if (handle) {
            font_handle = handle;
            own_font = true;
        }
    }
    // Null when font_handle is 0 or names no font; the base units below then fall back.
    live_handle_t<font_t> font(process.handles, font_handle);
    // Closes only a font this call created. It is used on the failure paths before the dialog data
    // takes the font, and when no dialog data can take it.
    auto drop_own_font = [&] {
        if (own_font) process.handles->close(font_handle);
    };

    // 6. Menus in dialogs are not supported.
    if (!layout.menu.empty()) {
        drop_own_font();
        if (process.system) process.system->fatal_error("CreateDialogIndirectParam: unsupported menu");
        return {};
    }

    // 7. The rectangle, its client area in dialog units.
    dialog_base_units_t base{8, 16};
    if (font)
        base = dialog_base_units(*font);
    else if (live_handle_t<font_t> system_font(process.handles,
                                               stock_index < process.handles->stock_objects.size()
                                                   ? process.handles->stock_objects[stock_index].handle
                                                   : 0);
             system_font)
        base = dialog_base_units(*system_font);
    const int32_t x_px = dialog_units_x(layout.x, base.x), y_px = dialog_units_y(layout.y, base.y);
    const int32_t w_px = dialog_units_x(layout.cx, base.x), h_px = dialog_units_y(layout.cy, base.y);
    // The border width comes from the frame bits: none gives 0, WS_BORDER alone gives 1, a thick
    // frame with a dialog frame or a border gives 4, and every other 32-bit case gives 3 (a
    // caption, a dialog frame alone, a caption with a thick frame).
    const uint32_t frame_bits = style & (ws_caption | ws_thickframe);
    int32_t border = 0;
    if (frame_bits == 0)
        border = 0;
    else if (frame_bits == ws_border)
        border = 1;
    else if (sixteen_bit && !(frame_bits & ws_thickframe))
        border = int32_t(frame_bits >> 23);
    else if (frame_bits == (ws_dlgframe | ws_thickframe) || frame_bits == (ws_border | ws_thickframe))
        border = 4;
    else
        border = 3;
    const int32_t caption = (style & ws_caption) == ws_caption ? caption_height : 0;
    // Example: x_px 20, y_px 30, w_px 100, h_px 50, border 3, caption 19 give r = {17, 8, 123,
    // 83}.
    rect_t r{x_px - border, y_px - caption - border, x_px + w_px + border, y_px + h_px + border};
    // Shifts r without changing its size.
    auto move = [&r](int32_t dx, int32_t dy) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    const bool centre = (layout.style & (ds_center | ds_centermouse)) != 0;
    // With no machine, a 640×480 screen is assumed.
    const int32_t screen_width = process.machine ? int32_t(process.machine->display_mode.width) : 640;
    const int32_t screen_height = process.machine ? int32_t(process.machine->display_mode.height) : 480;
    if (owner) {
        // 8. Placed over the owner's client area.
        if (!(layout.style & ds_absalign)) {
            // The template position counts from the owner's client origin; the dialog is then
            // pushed right and down so that it does not start before the client area. Its right
            // and bottom edges are not held.
            const point_t origin = owner->client_origin();
            move(origin.x, origin.y);
            const rect_t area = owner->client_rect_to_screen(owner->client);
            if (r.left < area.left) move(area.left - r.left, 0);
            if (r.top < area.top) move(0, area.top - r.top);
        }
        // Centring adds half the difference between the owner's full width and height and the
        // dialog's size to the already placed rectangle.
        if (centre) move((owner->width - (r.right - r.left)) / 2, (owner->height - (r.bottom - r.top)) / 2);
    } else if (centre) {
        // 9. Centred on the screen, or held on it.
        move((screen_width - (r.right - r.left)) / 2, (screen_height - (r.bottom - r.top)) / 2);
    } else {
        // Right and bottom are held first, then left and top, so a dialog larger than the screen
        // ends at 0,0. Example: right 700 on a 640 screen moves it 60 left.
        if (r.right > screen_width) move(screen_width - r.right, 0);
        if (r.bottom > screen_height) move(0, screen_height - r.bottom);
        if (r.left < 0) move(-r.left, 0);
        if (r.top < 0) move(0, -r.top);
    }

    // 10. The dialog window.
    live_handle_t<wnd_t> dialog;
    {
        // The guest copy of the class name lives only for the create call.
        guest_stack_temp_t class_name = push_guest_string(process, layout.class_name, true);
        dialog = create_window(process, style, extended_style, class_name.address, layout.caption, r.left,
                               r.top, r.right - r.left, r.bottom - r.top, parent_argument, 0, instance, 0);
    }
    if (!dialog) {
        drop_own_font();
        return {};
    }

    // 11. Dialog data; the dialog procedure only now, so that it sees none of
    // the creation messages.
    if (dialog->longs.size() * 4 >= window_long::dialog_procedure + 4)
        dialog->set_long(window_long::dialog_procedure, procedure);
    // An extra object the class already set is kept; dialog_data then returns null, and the font
    // is not handed over.
    if (!dialog->extra) {
        std::unique_ptr<wnd_t::extra_t> data = std::make_unique<dialog_data_t>();
        dialog->set_extra(data);
    }
    if (dialog_data_t* data = dialog_data(*dialog)) {
        data->font = font_handle;
        data->owns_font = own_font;
    } else {
        // No dialog data to hand the font to: it would never be closed.
        drop_own_font();
    }
    // Sent after the handover, so the dialog's font is recorded before any guest code sees it.
    SendMessageA(process, dialog.handle, wm_setfont, font_handle, 0);

    // 12. The items.
    bool push_button_met = false;
    // The first visible, enabled item that is a radio button or has WS_TABSTOP; it gets the
    // initial focus.
    live_handle_t<wnd_t> candidate;
    for (const dialog_item_template_t& item : layout.items) {
        // Position is narrowed to 16 bits signed and size to 16 bits unsigned, so large values
        // wrap: a size of 70000 pixels becomes 4464.
        const int32_t x = int16_t(dialog_units_x(item.x, base.x));
        const int32_t y = int16_t(dialog_units_y(item.y, base.y));
        const int32_t cx = uint16_t(dialog_units_x(item.cx, base.x));
        const int32_t cy = uint16_t(dialog_units_y(item.cy, base.y));
        live_handle_t<wnd_t> control;
        {
            guest_stack_temp_t class_name = push_guest_string(process, item.class_name, true);
            control = create_window(process, item.style, item.extended_style | ws_ex_noparentnotify,
                                    class_name.address, item.title, x, y, cx, cy, dialog.handle, item.id,
                                    instance, 0);
        }
        // With DS_NOFAILCREATE a failed item is passed over, but the messages below still go out
        // with handle 0.
        if (!control && !(layout.style & ds_nofailcreate)) {
            DestroyWindow(process, dialog.handle);
            return {};
        }
        const uint32_t control_handle = control ? control.handle : 0;
        // Asked before WM_SETFONT. The first push button sets default_id, and any later one styled
        // BS_DEFPUSHBUTTON overrides it, so the last such button wins.
        const uint32_t code = SendMessageA(process, control_handle, wm_getdlgcode, 0, 0);
        if (code == dlgc_defpushbutton || code == dlgc_undefpushbutton) {
            if (!push_button_met || (item.style & 0xF) == bs_defpushbutton) {
                if (dialog_data_t* data = dialog_data(*dialog)) data->default_id = item.id;
                push_button_met = true;
            }
            // Clears the button type bits, leaving each push button plain.
            if (control) control->set_style(control->style() & ~0xFu);
        }
        SendMessageA(process, control_handle, wm_setfont, font_handle, 0);
        // Asked again after WM_SETFONT; only this answer decides the radio-button test for the
        // focus candidate.
        const uint32_t code_again = SendMessageA(process, control_handle, wm_getdlgcode, 0, 0);
        if (!candidate && control && (item.style & (ws_visible | ws_disabled)) == ws_visible &&
            (code_again == dlgc_radiobutton || (item.style & ws_tabstop)))
            candidate = control;
    }

    // 13. WM_INITDIALOG, then the focus.
    uint32_t focus = candidate ? candidate.handle : 0;
    // Stored before WM_INITDIALOG, which receives the same handle as its wParam.
    if (dialog_data_t* data = dialog_data(*dialog)) data->focus = focus;
    // A zero return leaves the focus to the dialog procedure; only a nonzero return makes the
    // builder set it.
    if (SendMessageA(process, dialog.handle, wm_initdialog, focus, init_parameter) != 0) {
        if (focus) {
            live_handle_t<wnd_t> current = process.find_window(focus);
            // A candidate that lost WS_TABSTOP, for instance during WM_INITDIALOG, is replaced by
            // the next tab item after it.
            if (current && !(current->style() & ws_tabstop))
                focus = GetNextDlgTabItem(process, dialog.handle, focus, 0);
        }
        // A failed attempt is retried once with the next tab item after `focus`.
        if (!set_dialog_focus(process, dialog, focus))
            set_dialog_focus(process, dialog, GetNextDlgTabItem(process, dialog.handle, focus, 0));
    }

    // 14. Focus rectangles and accelerators hidden until the keyboard is used.
    SendMessageA(process, dialog.handle, wm_changeuistate, uis_initialize_hidefocus_hideaccel, 0);
    // WS_VISIBLE was stripped from the window style, so the template's own bit decides whether the
    // dialog is shown.
    if (layout.style & ws_visible) show_window_by_handle(process, dialog.handle, sw_show);
    return dialog;
}

uint32_t CreateDialogIndirectParamA(windows_process_t& process, uint32_t instance, uint32_t address,
                                    uint32_t parent, uint32_t procedure, uint32_t init_parameter) {
    // The template is bounded only by readable guest memory, not by a size.
    const live_handle_t<wnd_t> dialog = CreateDialogIndirectParam(process, address, 0xFFFFFFFFu, instance,
                                                                  parent, procedure, init_parameter, false);
    return dialog ? dialog.handle : 0;
}

uint32_t create_dialog_from_resource(windows_process_t& process, uint32_t instance, uint32_t name,
                                     uint32_t parent, uint32_t procedure, uint32_t init_parameter,
                                     bool wide) {
    // A zero instance means the program's own module, which is also passed on as the dialog's
    // instance.
    const uint32_t module_handle = instance ? instance : process.program_base;
    const uint32_t entry = FindResource(process, module_handle, rt_dialog, name, 0, wide);
    // Returns 0 when the resource is missing, its module is not found or its address cannot be
    // resolved.
    if (!entry) return 0;
    const module_t* module = module_of_handle(process, module_handle);
    if (!module) return 0;
    module_t::resource_data_t data;
    // An exception from resolving the resource becomes a zero return.
    try {
        data = module->resource_address(entry);
    } catch (const std::exception&) {
        return 0;
    }
    const live_handle_t<wnd_t> dialog = CreateDialogIndirectParam(
        process, data.address, data.size, module_handle, parent, procedure, init_parameter, false);
    return dialog ? dialog.handle : 0;
}

uint32_t CreateDialogParamA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                            uint32_t procedure, uint32_t init_parameter) {
    // The A and W forms differ only in how FindResource reads `name`.
    return create_dialog_from_resource(process, instance, name, parent, procedure, init_parameter, false);
}

uint32_t CreateDialogParamW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                            uint32_t procedure, uint32_t init_parameter) {
    return create_dialog_from_resource(process, instance, name, parent, procedure, init_parameter, true);
}

} // namespace windows
