// Message boxes, WinHelp and MessageBeep.
//
// MessageBoxA/W build the box at run time - a "#32770" dialog with an icon
// static (when the type asks for an icon), a text static and a row of push
// buttons, sized from the text in the menu font - and run it with the modal
// loop, so a click or a key answers it as it would any dialog. Under
// win-run a scripted click answers it; without one it waits like any
// program for its user, until the run's time limit.
//
// The system's own notices (an unhandled exception, a launch that failed)
// go through show_message_box, which writes them to the machine's log and
// answers IDOK: they may come where no window could be run.
#include <algorithm>
#include <array>
#include <vector>

#include "machine/system.h"
#include "qel/string.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/dialog.h"
#include "windows/user/message_box.h"
#include "windows/user/user_api.h"
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t box_style = ws_popup | ws_clipsiblings | ws_caption | ws_sysmenu | ds_noidlemsg |
                               ds_modalframe | ds_setfont | ds_3dlook | ds_absalign;
constexpr uint32_t box_extended_style =
    ws_ex_controlparent | ws_ex_windowedge | ws_ex_topmost | ws_ex_dlgmodalframe;
constexpr uint32_t icon_style = ws_child | ws_visible | ws_group | ss_icon;
constexpr uint32_t text_style = ws_child | ws_visible | ws_group | ss_editcontrol | ss_noprefix;
constexpr uint32_t button_style = ws_child | ws_visible | ws_group | ws_tabstop;
constexpr uint32_t icon_id = 0x14;
constexpr uint32_t text_id = 0xFFFF;

struct button_set_t {
    uint32_t count;
    std::array<const char16_t*, 3> labels;
    std::array<uint32_t, 3> ids;
};

// Indexed by the type's low three bits; 7 is no Windows set and shows OK.
constexpr std::array<button_set_t, 8> button_sets{{
    {1, {u"OK"}, {1}},
    {2, {u"OK", u"Cancel"}, {1, 2}},
    {3, {u"Abort", u"Retry", u"Ignore"}, {3, 4, 5}},
    {3, {u"Yes", u"No", u"Cancel"}, {6, 7, 2}},
    {2, {u"Yes", u"No"}, {6, 7}},
    {2, {u"Retry", u"Cancel"}, {4, 2}},
    {3, {u"Cancel", u"Try", u"Continue"}, {2, 10, 11}},
    {1, {u"OK"}, {1}},
}};

// Only a type with an MB_ICON value has an icon; the values Windows does
// not define show the exclamation mark, as MB_ICONEXCLAMATION does.
bool has_icon(uint32_t type) {
    return (type & 0xF0) != 0;
}

const char16_t* icon_name(uint32_t type) {
    switch (type & 0xF0) {
    case 0x20: return u"#102";
    case 0x10: return u"#103";
    case 0x40: return u"#104";
    default: return u"#101";
    }
}

} // namespace

message_box_layout_t layout_message_box(const font_t& font, std::u16string_view text, uint32_t type,
                                        bool sixteen_bit) {
    message_box_layout_t out;
    const button_set_t& set = button_sets[type & 7];
    out.buttons = set.count;
    std::vector<text_line_t> lines;
    font.layout_text(text, lines, 520, 0);
    int32_t widest = 0;
    for (const text_line_t& line : lines)
        widest = std::max(widest, line.width);
    const int32_t text_height = int32_t(lines.size()) * font.metrics.tmHeight;
    const int32_t block = std::max(text_height, 32);
    const int32_t row = int32_t(set.count) * 81 + 16;
    // The text follows the 32-pixel icon and its margins, or without an
    // icon starts at the 11-pixel margin; the same margin on its right.
    out.icon = has_icon(type);
    const int32_t text_x = out.icon ? 62 : 11;
    out.client_width = std::max(row, text_x + widest + 11);
    out.client_height = block + 62;
    out.text = {text_x, 11 + (text_height < block ? block / 2 - text_height / 2 : 0), widest, text_height};
    for (uint32_t i = 0; i < set.count; ++i)
        out.button[i] = {out.client_width / 2 - row / 2 + 11 + 81 * int32_t(i), block + 28, 75, 23};
    out.frame = sixteen_bit ? 1 : 3;
    return out;
}

namespace {

// A box's caption and text on the machine's log (standard error under
// win-run), so that a headless run shows what the program said.
void log_message_box(windows_process_t& process, std::u16string_view caption, std::u16string_view text) {
    std::string line = wide_to_cp1252_string(caption);
    line += '\n';
    line += wide_to_cp1252_string(text);
    line += '\n';
    if (process.system)
        process.system->printf("%s", line.c_str());
    else if (process.log && process.log->output)
        process.log->output(line.c_str());
}

} // namespace

uint32_t show_message_box(windows_process_t& process, std::u16string_view caption, std::u16string_view text,
                          uint32_t) {
    log_message_box(process, caption, text);
    return idok;
}

uint32_t message_box(windows_process_t& process, uint32_t owner, const qel::wstring_t& text,
                     const qel::wstring_t& caption, uint32_t type) {
    // The box's owner is the top-level window of the one given, disabled
    // while the box runs unless it already was.
    uint32_t parent = owner;
    bool disabled_here = false;
    if (live_handle_t<wnd_t> given = process.find_window(owner)) {
        if (live_handle_t<wnd_t> top = given->top_level_window()) {
            parent = top.handle;
            if (!top->is_disabled()) {
                EnableWindow(process, parent, 0);
                disabled_here = true;
            }
        }
    }
    const button_set_t& set = button_sets[type & 7];
    uint32_t default_index = (type >> 8) & 3;
    if (default_index >= set.count) default_index = 0;
    live_handle_t<font_t> font = process.handles->menu_font;
    if (!font) {
        if (disabled_here) EnableWindow(process, parent, 1);
        return 0;
    }
    const message_box_layout_t layout = layout_message_box(*font, text, type, process.is_16bit);
    log_message_box(process, caption, text);

    // Centred on the owner's window rectangle, else on the screen; never
    // held on the screen.
    int32_t x0 = 0;
    int32_t y0 = 0;
    if (live_handle_t<wnd_t> o = process.find_window(parent);
        o && o->parent_handle() == process.handles->desktop_window.handle) {
        x0 = o->x + (o->width - layout.client_width) / 2;
        y0 = o->y + (o->height - layout.client_height) / 2;
    } else {
        const uint32_t sw = process.machine ? process.machine->display_mode.width : 640;
        const uint32_t sh = process.machine ? process.machine->display_mode.height : 480;
        x0 = int32_t(sw / 2) - layout.client_width / 2;
        y0 = int32_t(sh / 2) - layout.client_height / 2;
    }
    const int32_t f = layout.frame;
    live_handle_t<wnd_t> dialog = create_window(
        process, box_style, box_extended_style, u"#32770", caption, x0 - f, y0 - 19 - f,
        layout.client_width + 2 * f, layout.client_height + 19 + 2 * f, parent, 0, process.program_base, 0);
    if (!dialog) {
        if (disabled_here) EnableWindow(process, parent, 1);
        return 0;
    }
    const uint32_t procedure = process.is_16bit
                                   ? lookup_export(process, "USER.EXE", "__MESSAGEBOXDIALOGPROC")
                                   : lookup_export(process, "user32.dll", "__MessageBoxDialogProc");
    if (dialog->longs.size() * 4 >= window_long::dialog_procedure + 4)
        dialog->set_long(window_long::dialog_procedure, procedure);
    if (dialog_data_t* data = dialog_data(*dialog)) {
        data->font = font.handle;
        data->default_id = set.ids[default_index];
    }
    SendMessageA(process, dialog.handle, wm_setfont, font.handle, 0);

    if (layout.icon)
        create_window(process, icon_style, ws_ex_noparentnotify, u"Static", icon_name(type), 11, 11, 32, 32,
                      dialog.handle, icon_id, process.system_module, 0);
    const message_box_layout_t::box_t& t = layout.text;
    if (live_handle_t<wnd_t> s =
            create_window(process, text_style, ws_ex_noparentnotify, u"Static", text, t.x, t.y, t.width,
                          t.height, dialog.handle, text_id, process.system_module, 0))
        SendMessageA(process, s.handle, wm_setfont, font.handle, 0);
    uint32_t default_button = 0;
    for (uint32_t i = 0; i < set.count; ++i) {
        const message_box_layout_t::box_t& b = layout.button[i];
        live_handle_t<wnd_t> button =
            create_window(process, button_style, ws_ex_noparentnotify, u"Button", set.labels[i], b.x, b.y,
                          b.width, b.height, dialog.handle, set.ids[i], process.system_module, 0);
        if (!button) continue;
        SendMessageA(process, button.handle, wm_setfont, font.handle, 0);
        if (i == default_index) default_button = button.handle;
    }
    set_dialog_focus(process, dialog, default_button);
    SendMessageA(process, dialog.handle, wm_changeuistate, 0x30003, 0);
    ShowWindow(process, dialog, sw_show);
    if ((type & 0xF0) && process.winmm_state->chord_sound)
        PlaySoundA(process, process.winmm_state->chord_sound, 0, snd_memory);
    else if (process.winmm_state->ding_sound)
        PlaySoundA(process, process.winmm_state->ding_sound, 0, snd_memory);
    return run_modal_dialog(process, dialog, disabled_here);
}

uint32_t MessageBoxA(windows_process_t& process, uint32_t owner, uint32_t text, uint32_t caption,
                     uint32_t type) {
    // A null caption is an empty one: this box has no default caption.
    return message_box(process, owner, text ? read_guest_string_a(process, text) : qel::wstring_t(),
                       caption ? read_guest_string_a(process, caption) : qel::wstring_t(), type);
}

uint32_t MessageBoxW(windows_process_t& process, uint32_t owner, uint32_t text, uint32_t caption,
                     uint32_t type) {
    return message_box(process, owner, text ? read_guest_string_w(*process.cpu, text) : qel::wstring_t(),
                       caption ? read_guest_string_w(*process.cpu, caption) : qel::wstring_t(), type);
}

uint32_t MessageBoxDialogProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                              uint32_t) {
    if (message != wm_command) return 0;
    EndDialog(process, window, wparam);
    return 1;
}

uint32_t WinHelp(windows_process_t& process, uint32_t, uint32_t, uint32_t command, uint32_t) {
    if (command == help_quit) return 1;
    message_box(process, GetForegroundWindow(process), u"Sorry, online help is not supported in BRANOX.",
                u"WinHelp Not Available", 0);
    return 1;
}

uint32_t MessageBeep(windows_process_t& process, uint32_t type) {
    if ((type & 0xF0) && process.winmm_state->chord_sound)
        PlaySoundA(process, process.winmm_state->chord_sound, 0, snd_memory);
    else if (process.winmm_state->ding_sound)
        PlaySoundA(process, process.winmm_state->ding_sound, 0, snd_memory);
    return 1;
}

} // namespace windows
