// GetOpenFileName and GetSaveFileName: instead of the system's common dialog,
// a modal "#32770" dialog of built-in controls that lists one folder (from
// the program's OPENFILENAME, else C:\SAVE, created when missing), takes a
// typed name in the save form, asks before replacing a file and returns the
// chosen file's full guest path. The last name chosen for each default
// extension is kept in the guest registry and preselected next time.
#include <algorithm>

#include "filesystem/collection.h"
#include "machine/system.h"
#include "qel/vpath.h"
#include "windows/controls/open_save_dialog.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/registry_api.h"
#include "windows/services/system_api.h"
#include "windows/user/dialog.h"
#include "windows/user/user_api.h"
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// Size in bytes of the guest buffer that receives the remembered file name: 512 bytes hold 256
// UTF-16 units, NUL included.
constexpr uint32_t value_buffer_size = 512;
// At most 88 bytes of the program's structure are read, into 22 dwords; a larger declared size is
// cut to this.
constexpr uint32_t ofn_read_limit = 88;

namespace ofn {
// Byte offsets of the fields read from the program's OPENFILENAME; each is divided by 4 to index
// the copied dwords.
constexpr uint32_t owner = 4;
constexpr uint32_t filter = 12;
constexpr uint32_t file = 28;
constexpr uint32_t max_file = 32;
constexpr uint32_t initial_dir = 44;
constexpr uint32_t title = 48;
// The two 16-bit fields written back after a successful choice; they share the dword at 56.
constexpr uint32_t file_offset = 56;
constexpr uint32_t file_extension = 58;
constexpr uint32_t default_extension = 60;
} // namespace ofn

// A private dialog message that the dialog procedure answers by refilling the list.
constexpr uint32_t refresh_message = 0x47B;

constexpr uint32_t dialog_style = ws_popup | ws_clipsiblings | ws_caption | ws_sysmenu | ds_noidlemsg |
                                  ds_modalframe | ds_setfont | ds_3dlook | ds_absalign;
constexpr uint32_t dialog_extended_style = ws_ex_controlparent | ws_ex_windowedge | ws_ex_dlgmodalframe;
constexpr uint32_t child_extended_style = ws_ex_noparentnotify;
constexpr uint32_t prompt_style = ws_child | ws_visible | ss_noprefix;
constexpr uint32_t list_style =
    ws_child | ws_visible | ws_border | ws_tabstop | lvs_nosortheader | lvs_singlesel | lvs_report;
constexpr uint32_t edit_style = ws_child | ws_visible | ws_border | ws_tabstop;
constexpr uint32_t button_style = ws_child | ws_visible | ws_tabstop;

// Control ids: 20 is the prompt, 21 the list, 22 the name edit, and this one the View Folder
// button.
constexpr uint32_t id_view_folder = 23;

// Resource id of the 16x16 icon loaded into the list's small image list.
constexpr uint32_t file_icon = 200;

// The characters trimmed from both ends of the title.
const char16_t* const blanks16 = u" \t\r\n";

// The dialog's data, or null when the window is no open/save dialog.
open_save_data_t* open_save_data(windows_process_t& process, uint32_t window) {
    // An unknown handle gives null rather than failing.
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return nullptr;
    dialog_data_t* data = dialog_data(*w);
    // The cast yields null for dialogs whose owned data is of another type, so other dialogs never
    // reach this file's handlers.
    return data ? dynamic_cast<open_save_data_t*>(data->owned_data.get()) : nullptr;
}

// UTF-16 text to UTF-8.
qel::string_t utf8_of(const qel::wstring_t& text) {
    qel::string_t out;
    out.assign_utf16_string(text);
    return out;
}

qel::wstring_t wide_of(const qel::string_t& text) {
    qel::wstring_t out;
    wstring_assign_utf8(out, text.c_str());
    return out;
}

// Returns an int so that callers can test for -1 and compare two results with std::max.
int32_t last_of(const qel::wstring_t& text, char16_t unit) {
    const size_t at = text.rfind(unit);
    return at == qel::wstring_t::npos ? -1 : int32_t(at);
}

} // namespace

// Any nonzero save flag selects the save form; the A and W entries differ only in how the
// program's strings are read and written.
uint32_t open_file_name_a(windows_process_t& process, uint32_t ofn, uint32_t save) {
    return get_open_file_name(process, ofn, save != 0, false);
}

uint32_t open_file_name_w(windows_process_t& process, uint32_t ofn, uint32_t save) {
    return get_open_file_name(process, ofn, save != 0, true);
}

// Returns 1 once a path has been written into the program's buffer; 0 on cancel, on failure to
// build the dialog, or when the path does not fit.
uint32_t get_open_file_name(windows_process_t& process, uint32_t ofn, bool save, bool wide) {
    // The structure as far as the program says it reaches.
    uint32_t fields[ofn_read_limit / 4] = {};
    // The first dword is the structure's own size. Only whole dwords inside it are copied, so with
    // a size of 76, dwords 0 to 18 are read and the rest stay 0, which makes the later fields read
    // as null pointers.
    const uint32_t struct_size = std::min(process.cpu->read_linear32(ofn), ofn_read_limit);
    for (uint32_t k = 0; k + 4 <= struct_size; k += 4)
        fields[k / 4] = process.cpu->read_linear32(ofn + k);
    const auto field = [&](uint32_t offset) { return fields[offset / 4]; };
    const auto text_at = [&](uint32_t address) {
        if (!address) return qel::wstring_t();
        return wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
    };

    // The strings.
    auto data = std::make_unique<open_save_data_t>();
    data->save = save;
    // Each pointer that is zero gives an empty string rather than a guest read.
    qel::wstring_t title = text_at(field(ofn::title));
    qel::wstring_t initial_folder = text_at(field(ofn::initial_dir));
    data->file_name = text_at(field(ofn::file));
    if (const uint32_t filter = field(ofn::filter))
        data->filters =
            wide ? read_guest_string_list_w(process, filter) : read_guest_string_list_a(process, filter);
    data->default_extension = text_at(field(ofn::default_extension));

    // The title without its surrounding blanks; none gives the default.
    title.trim(blanks16);
    if (title.empty()) title = save ? u"Save File" : u"Open File";
    // A folder in the file name replaces the initial folder.
    if (const int32_t slash = last_of(data->file_name, u'\\'); slash >= 0) {
        initial_folder = data->file_name.substr(0, slash);
        data->file_name = data->file_name.substr(slash + 1);
    }
    // No folder at all: the saves folder.
    if (initial_folder.empty()) initial_folder = u"C:\\SAVE";
    // From here on, folder holds the full guest path; every later path is built from it.
    data->folder = make_full_path(process, initial_folder);

    // The default extension.
    qel::wstring_t& extension = data->default_extension;
    // A bare extension gets its dot, so "sav" becomes ".sav".
    if (!extension.empty() && extension[0] != u'.') extension.insert(extension.begin(), u'.');
    // The filter list alternates description and pattern, so [1] is the first pattern. For
    // "*.bmp;*.pcx" the dot is at 1 and the semicolon at 5, giving ".bmp"; without a semicolon the
    // rest of the pattern is taken.
    if (extension.empty() && data->filters.size() >= 2) {
        const qel::wstring_t& pattern = data->filters[1];
        const size_t dot = pattern.find(u'.');
        // A first pattern without "." names no extension.
        if (dot != qel::wstring_t::npos) {
            const size_t semicolon = pattern.find(u';', dot);
            extension = pattern.substr(int32_t(dot),
                                       semicolon == qel::wstring_t::npos ? -1 : int32_t(semicolon - dot));
        }
    }
    // Last fallback: the name's own extension, so "GAME.SAV" gives ".SAV". The name has already
    // lost its folder here.
    if (extension.empty())
        if (const int32_t dot = last_of(data->file_name, u'.'); dot >= 0)
            extension = data->file_name.substr(dot);

    // A filter made from the extension.
    if (data->filters.size() < 2 && !extension.empty()) {
        if (data->filters.empty()) data->filters.push_back(extension + u" files");
        data->filters.push_back(u"*" + extension);
    }

    // The name remembered for this extension.
    const qel::wstring_t key = u"Software\\BRANOX\\SaveOpen\\" + extension;
    {
        // The registry functions take guest addresses, so the key, the handle slot and the value
        // buffers live in temporary guest stack space. The slot is zeroed so that an open that
        // reports success without a handle is skipped below.
        guest_stack_temp_t key_text = push_guest_wstring(process, key);
        guest_stack_temp_t result(process, 4);
        process.cpu->write_linear32(result.address, 0);
        if (reg_open_key_ex_w(process, hkey_local_machine, key_text.address, result.address) == 0) {
            if (const uint32_t handle = process.cpu->read_linear32(result.address)) {
                guest_stack_temp_t value_name = push_guest_wstring(process, u"Filename");
                guest_stack_temp_t buffer(process, value_buffer_size);
                guest_stack_temp_t size(process, 4);
                // The size is in bytes both ways: the buffer's size going in, the bytes stored
                // coming out.
                process.cpu->write_linear32(size.address, value_buffer_size);
                if (reg_query_value_ex_w(process, handle, value_name.address, 0, buffer.address,
                                         size.address) == 0) {
                    // The reported size is capped at the buffer. Halving it gives UTF-16 units,
                    // for example 20 bytes give 10 units, and the text is then cut at its first
                    // NUL.
                    const uint32_t got =
                        std::min(process.cpu->read_linear32(size.address), value_buffer_size);
                    qel::wstring_t value = read_guest_string_w(process, buffer.address, int32_t(got / 2));
                    if (const size_t nul = value.find(u'\0'); nul != qel::wstring_t::npos) value.resize(nul);
                    // A remembered name replaces whatever name the program passed.
                    data->file_name = value;
                }
                // The key is closed only when a handle was obtained.
                RegCloseKey(process, handle);
            }
        }
    }

    // The folder exists from now on.
    if (filesystem_collection_t* mounts = file_services::mount_table(process)) {
        const qel::string_t folder = data->folder;
        run_host_call(process, "GetOpenFileName", [mounts, folder]() -> uint32_t {
            if (!mounts->is_directory(folder)) mounts->create_directory(folder);
            return 0;
        });
    }

    // The owner.
    uint32_t owner = field(ofn::owner);
    bool disabled_here = false;
    if (live_handle_t<wnd_t> given = process.find_window(owner)) {
        if (live_handle_t<wnd_t> top = given->top_level_window()) owner = top.handle;
        // The owner is disabled only if it was enabled; disabled_here records this so that exactly
        // this call undoes it.
        if (live_handle_t<wnd_t> o = process.find_window(owner); o && !(o->style() & ws_disabled)) {
            EnableWindow(process, owner, 0);
            disabled_here = true;
        }
    }

    // The dialog, centred on the screen.
    live_handle_t<font_t> font = process.handles->menu_font;
    // Without a menu font the layout assumes a height of 13.
    const int32_t fh = font ? font->metrics.tmHeight : 13;
    // With fh = 13, saving puts the buttons at y 254, below the edit (223 to 243); loading puts
    // them at 223, 11 pixels below the list, which ends at 35 + 177 = 212.
    const int32_t buttons_y = save ? 3 * fh + 215 : 2 * fh + 197;
    const int32_t client_height = buttons_y + 34;
    const uint32_t screen_width = process.machine ? process.machine->display_mode.width : 640;
    const uint32_t screen_height = process.machine ? process.machine->display_mode.height : 480;
    // The client area is 422 wide. On 640x480 for loading, left = 109 and top = 240 - 128 = 112.
    const int32_t left = int32_t(screen_width / 2) - 211;
    const int32_t top = int32_t(screen_height) / 2 - client_height / 2;
    // The frame is 1 pixel for 16-bit programs and 3 otherwise. The window is offset by the frame
    // and the 19-pixel caption so that its client area lands at (left, top) with the size computed
    // above.
    const int32_t f = process.is_16bit ? 1 : 3;
    live_handle_t<wnd_t> dialog =
        create_window(process, dialog_style, dialog_extended_style, u"#32770", title, left - f, top - f - 19,
                      422 + 2 * f, client_height + 19 + 2 * f, owner, 0, process.program_base, 0);
    // A failed creation re-enables the owner and reports no choice.
    if (!dialog) {
        if (disabled_here) EnableWindow(process, owner, 1);
        return 0;
    }

    // The built-in dialog procedure of the caller's word size, and the
    // dialog data that outlives this call.
    const uint32_t procedure = process.is_16bit
                                   ? lookup_export(process, "USER.EXE", "__OPENSAVEDIALOGPROC")
                                   : lookup_export(process, "user32.dll", "__OpenSaveDialogProc");
    // The procedure is stored only when the window has room for the long at that offset.
    if (dialog->longs.size() * 4 >= window_long::dialog_procedure + 4)
        dialog->set_long(window_long::dialog_procedure, procedure);
    // A raw pointer is kept before ownership moves to the dialog data.
    open_save_data_t* state = data.get();
    if (dialog_data_t* dialog_extra = dialog_data(*dialog)) {
        dialog_extra->font = font.handle;
        dialog_extra->owns_font = false;
        // From here on, the dialog owns the data and frees it with the window.
        dialog_extra->owned_data = std::move(data);
    }
    // data is still non-null only when the move above did not happen.
    if (data) {
        // No dialog data to own it: the window is no dialog.
        DestroyWindow(process, dialog.handle);
        if (disabled_here) EnableWindow(process, owner, 1);
        return 0;
    }
    SendMessageA(process, dialog.handle, wm_setfont, font.handle, 0);

    // The controls.
    const auto control = [&](const char16_t* class_name, uint32_t id, uint32_t style,
                             const qel::wstring_t& text, int32_t x, int32_t y, int32_t w, int32_t h) {
        live_handle_t<wnd_t> made = create_window(process, style, child_extended_style, class_name, text, x,
                                                  y, w, h, dialog.handle, id, process.system_module, 0);
        if (made) SendMessageA(process, made.handle, wm_setfont, font.handle, 0);
        return made;
    };
    // The prompt spans the same 400 pixels as the list and the buttons.
    control(u"Static", 20, prompt_style,
            save ? u"Type a filename or select a file to overwrite:" : u"Select a file to load:", 11, 11, 400,
            fh);
    // The dialog data may have gone with a window destroyed meanwhile.
    state = open_save_data(process, dialog.handle);
    if (!state) return 0;
    // The list's three columns, 200 + 60 + 140 wide, exactly fill its 400 pixels.
    live_handle_t<wnd_t> list = control(u"SysListView32", 21, list_style, u"", 11, fh + 22, 400, fh + 164);
    live_handle_t<wnd_t> edit;
    // In the open form, edit stays an empty handle; the selection handler checks for this before
    // copying names.
    if (save) edit = control(u"Edit", 22, edit_style, state->file_name, 11, 2 * fh + 197, 400, fh + 7);
    control(u"Button", id_view_folder, button_style, u"View Folder", 11, buttons_y, 100, 23);
    control(u"Button", idcancel, button_style, u"Cancel", 250, buttons_y, 75, 23);
    control(u"Button", idok, button_style, u"OK", 336, buttons_y, 75, 23);
    // Looked up again because creating the controls sent messages to the dialog.
    if (!(state = open_save_data(process, dialog.handle))) return 0;
    state->list_view = list;
    state->edit = edit;

    // Initialised, the focus on the name (saving) or the list (loading),
    // then shown.
    SendMessageA(process, dialog.handle, wm_initdialog, 0, 0);
    // Focus goes after WM_INITDIALOG, which fills the list.
    set_dialog_focus(process, dialog, save ? edit.handle : list.handle);
    show_window_by_handle(process, dialog.handle, sw_show);

    // The modal loop. The data goes with the dialog at the loop's end; the
    // chosen path outlives it in the shared outcome.
    const std::shared_ptr<qel::string_t> chosen = state->chosen;
    // The flag tells the loop whether this call disabled the owner.
    const uint32_t result = run_modal_dialog(process, std::move(dialog), disabled_here);
    // Any button other than OK, or an OK that set no path, counts as a cancel.
    if (result != idok || chosen->empty()) return 0;
    // A path too long for the program's buffer returns 0 and leaves the offsets untouched.
    if (!write_open_save_result(process, field(ofn::file), field(ofn::max_file), struct_size, *chosen, key,
                                wide))
        return 0;
    // Programs find the name and the extension in lpstrFile through these
    // two offsets; left as they were, they would point anywhere.
    if (struct_size >= ofn::file_extension + 2) {
        // The offsets are counted in UTF-16 units of the chosen path.
        const open_save_offsets_t at = open_save_offsets(wide_of(*chosen));
        // Written only when the declared size reaches both 16-bit fields, that is at least 60
        // bytes.
        process.cpu->write_linear16(ofn + ofn::file_offset, at.name);
        process.cpu->write_linear16(ofn + ofn::file_offset + 2, at.extension);
    }
    return 1;
}

// Example: for "C:\SAVE\GAME.SAV", name is 8 and extension is 13. For "C:\SAVE\README", extension
// is 14, the NUL. For "C:\SAVE\GAME.", extension is 0. A dot in a folder, as in "C:\A.B\FILE",
// lies before name and is ignored.
open_save_offsets_t open_save_offsets(const qel::wstring_t& path) {
    size_t name = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') name = i + 1;
    const size_t dot = path.rfind(u'.');
    size_t extension = path.size(); // no extension: the terminating NUL
    if (dot != qel::wstring_t::npos && dot >= name) extension = dot + 1 == path.size() ? 0 : dot + 1;
    // Both values are clamped to fit the 16-bit fields.
    return {uint16_t(std::min<size_t>(name, 0xFFFF)), uint16_t(std::min<size_t>(extension, 0xFFFF))};
}

uint32_t write_open_save_result(windows_process_t& process, uint32_t file, uint32_t max_file,
                                uint32_t struct_size, const qel::string_t& path, const qel::wstring_t& key,
                                bool wide) {
    // Bounded by the buffer the program declared: a path that does not fit
    // is not written cut short (the program would save under a name
    // nobody chose); the buffer's first two bytes get the size needed in
    // characters, NUL included, as Windows reports it.
    const qel::wstring_t text = wide_of(path);
    // A structure too short to hold nMaxFile gives a capacity of 0, so no path fits.
    const uint32_t capacity = struct_size >= ofn::max_file + 4 ? max_file : 0;
    if (!file) return 0;
    // Example: a 20-character path needs 21. With a capacity of 16, the value 21 goes into the
    // first two bytes, provided the buffer has at least 2 bytes: capacity x 2 bytes for wide
    // buffers, capacity bytes for ANSI ones.
    if (text.size() + 1 > capacity) {
        const uint32_t needed = uint32_t(text.size() + 1);
        if ((wide ? capacity * 2 : capacity) >= 2)
            process.cpu->write_linear16(file, uint16_t(std::min(needed, 0xFFFFu)));
        return 0;
    }
    // The capacity in characters is passed on as the write's limit.
    if (wide)
        write_guest_string_w(process, file, capacity, text);
    else
        write_guest_string_a(process, file, capacity, text);

    // The name is remembered for the extension.
    guest_stack_temp_t key_text = push_guest_wstring(process, key);
    guest_stack_temp_t result(process, 4);
    process.cpu->write_linear32(result.address, 0);
    // The key is created if it is missing. A registry failure still returns 1, because the path is
    // already written.
    if (reg_create_key_ex_w(process, hkey_local_machine, key_text.address, result.address, 0) == 0) {
        if (const uint32_t handle = process.cpu->read_linear32(result.address)) {
            // Only the file name part is stored; for example "GAME.SAV", 8 units plus NUL, takes
            // 18 bytes as REG_SZ.
            const qel::wstring_t name = wide_of(vpath_t(path).filename());
            guest_stack_temp_t value_name = push_guest_wstring(process, u"Filename");
            guest_stack_temp_t value = push_guest_wstring(process, name);
            reg_set_value(process, handle, value_name.address, 0, reg_sz, value.address,
                          uint32_t(name.size() + 1) * 2);
            RegCloseKey(process, handle);
        }
    }
    return 1;
}

// Messages to a window without open/save data return 0 untouched.
uint32_t __OpenSaveDialogProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                              uint32_t lparam) {
    open_save_data_t* data = open_save_data(process, window);
    if (!data) return 0;
    switch (message) {
    case wm_initdialog: {
        const uint32_t list = data->list_view.handle;
        // A 16x16 image list. Its handle is kept in the dialog data only if that data is still
        // found.
        const uint32_t images = ImageList_Create(process, 16, 16, 0, 0, 0);
        if ((data = open_save_data(process, window)))
            data->image_list = live_handle_t<imagelist_t>(process.handles, images);
        const uint32_t icon = LoadImageA(process, 0, file_icon, image_icon, 16, 16, 0);
        ImageList_ReplaceIcon(process, images, 0, icon);
        // The list's messages go straight to the list view procedure, not through the message
        // queue.
        __ListviewWndProc(process, list, lvm_setimagelist, lvsil_small, images);
        struct column_t {
            const char16_t* text;
            uint32_t format;
            uint32_t width;
        };
        const column_t columns[] = {
            {u"Filename", 0, 200}, {u"Size", lvcfmt_right, 60}, {u"Modified", 0, 140}};
        for (uint32_t i = 0; i < 3; ++i) {
            guest_stack_temp_t text = push_guest_string(process, columns[i].text, false);
            // A 44-byte, 11-dword LVCOLUMN image is zeroed, then filled with the mask, format,
            // width and an ANSI text pointer, matching lvm_insertcolumna.
            guest_stack_temp_t column(process, 44);
            for (uint32_t k = 0; k < 44; k += 4)
                process.cpu->write_linear32(column.address + k, 0);
            process.cpu->write_linear32(column.address, 7);
            process.cpu->write_linear32(column.address + 4, columns[i].format);
            process.cpu->write_linear32(column.address + 8, columns[i].width);
            process.cpu->write_linear32(column.address + 12, text.address);
            __ListviewWndProc(process, list, lvm_insertcolumna, i, column.address);
        }
        // The procedure reports 1 for WM_INITDIALOG.
        open_save_refresh(process, window);
        return 1;
    }
    case wm_command: {
        // Only a click is a command: the name edit's EN_CHANGE (code 300h
        // in the high word) as it is typed into leaves the dialog open.
        if (wparam >> 16 > 1) return 0;
        // Both results are cleared before each command, so an OK that fails validation leaves
        // chosen empty, and the caller treats that as no choice.
        data->result_path.clear();
        data->chosen->clear();
        // View Folder opens the folder on the host and keeps the dialog open.
        if (wparam == id_view_folder) {
            view_open_save_folder(process, data->folder);
            return 0;
        }
        if (wparam == idok)
            return data->save ? open_save_ok_save(process, window) : open_save_ok_open(process, window);
        // Any other id, Cancel included, ends the dialog with that id; only idok yields a file.
        EndDialog(process, window, wparam);
        return 1;
    }
    case wm_notify: {
        // lparam points at an NMHDR, whose code is at offset 8. For LVN_KEYDOWN the key is at 12;
        // for LVN_ITEMCHANGED the item is at 12 and the new state at 20.
        const uint32_t code = process.cpu->read_linear32(lparam + 8);
        if (code == lvn_keydown) {
            if (process.cpu->read_linear16(lparam + 12) == vk_f5) open_save_refresh(process, window);
        } else if (code == lvn_itemchanged) {
            const int32_t item = int32_t(process.cpu->read_linear32(lparam + 12));
            // Only in the save form, and only when the item gains LVIS_SELECTED: the selected
            // entry's name is copied into the edit.
            if (data->save && (process.cpu->read_linear32(lparam + 20) & 2) && item >= 0 &&
                size_t(item) < data->entries.size() && data->edit) {
                guest_stack_temp_t text =
                    push_guest_string(process, wide_of(data->entries[size_t(item)].name), false);
                SetWindowTextA(process, data->edit.handle, text.address);
            }
        } else if (code == nm_dblclk) {
            // A double-click is handled as an OK click; its high word of 0 passes the command
            // filter.
            __OpenSaveDialogProc(process, window, wm_command, idok, 0);
        }
        return 0;
    }
    // F5 also refreshes when the dialog itself gets the key.
    case wm_keydown:
        if (wparam == vk_f5) open_save_refresh(process, window);
        return 0;
    // The refresh's own result is returned.
    case refresh_message: return open_save_refresh(process, window);
    default: return 0;
    }
}

uint32_t open_save_ok_save(windows_process_t& process, uint32_t window) {
    open_save_data_t* data = open_save_data(process, window);
    if (!data) return 0;
    // Reading the text runs a window call, so the data is looked up again afterwards.
    qel::wstring_t name = get_window_text_string(process, data->edit);
    if (!(data = open_save_data(process, window))) return 0;
    // An empty name shows a message and keeps the dialog open.
    if (name.empty()) {
        message_box(process, window, u"Please enter a valid filename.", u"Filename Missing", 0x10);
        return 0;
    }
    // Anything typed up to the last slash of either kind is dropped, so the file always lands in
    // the dialog's folder: "..\X\GAME" becomes "GAME".
    const int32_t separator = std::max(last_of(name, u'/'), last_of(name, u'\\'));
    if (separator >= 0) name = name.substr(separator + 1);
    // A name with no dot gets the default extension: "GAME" becomes "GAME.SAV". When there is no
    // default extension, the name stays as typed.
    if (last_of(name, u'.') < 0) name += data->default_extension;
    qel::string_t path = data->folder;
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += utf8_of(name);
    vpath_t normalized(path);
    // The name is empty only when the typed text ended in a separator and no default extension
    // exists; then the result is the folder itself.
    if (name.empty()) normalized = vpath_t(data->folder);
    filesystem_collection_t* mounts = file_services::mount_table(process);
    const qel::string_t probe = normalized;
    // Without a mount table the file counts as new, and no question is asked.
    const bool exists = mounts && run_host_call(process, "GetSaveFileName", [mounts, probe]() -> uint32_t {
                                      return mounts->exists(probe) ? 1 : 0;
                                  }) != 0;
    // A No answer keeps the dialog open so that another name can be chosen.
    if (exists && message_box(process, window, name + u" already exists. Do you want to replace it?",
                              u"Save As", 0x134) == idno)
        return 0;
    // The message box may have run other code, so the data is looked up again; if it has gone,
    // nothing is stored and the caller sees no choice.
    if ((data = open_save_data(process, window))) data->result_path = normalized;
    if (data) *data->chosen = normalized;
    EndDialog(process, window, idok);
    return 1;
}

uint32_t open_save_ok_open(windows_process_t& process, uint32_t window) {
    open_save_data_t* data = open_save_data(process, window);
    if (!data) return 0;
    // Searching from -1 with lvni_selected returns the first selected item, or -1 when none is
    // selected.
    const int32_t index = int32_t(
        __ListviewWndProc(process, data->list_view.handle, lvm_getnextitem, uint32_t(-1), lvni_selected));
    if (!(data = open_save_data(process, window))) return 0;
    // The index is also checked against the entries, since the list and the entries are only in
    // step after a refresh.
    if (index < 0 || size_t(index) >= data->entries.size()) {
        message_box(process, window, u"Please select a file.", u"No File Selected", 0x10);
        return 0;
    }
    const qel::string_t path = vpath_t::combine(data->folder, data->entries[size_t(index)].name);
    filesystem_collection_t* mounts = file_services::mount_table(process);
    const bool exists = mounts && run_host_call(process, "GetOpenFileName", [mounts, path]() -> uint32_t {
                                      return mounts->exists(path) ? 1 : 0;
                                  }) != 0;
    // A file removed since the list was filled gets a message and a refresh, and the dialog stays
    // open.
    if (!exists) {
        message_box(process, window, u"The selected file no longer exists. Please choose another.",
                    u"File Not Found", 0x10);
        open_save_refresh(process, window);
        return 0;
    }
    data->result_path = path;
    *data->chosen = path;
    EndDialog(process, window, idok);
    return 1;
}

void view_open_save_folder(windows_process_t& process, const qel::string_t& folder) {
    filesystem_collection_t* mounts = file_services::mount_table(process);
    // Needs both a mount table and a host; otherwise the button does nothing.
    if (!mounts || !process.system || !process.system->host) return;
    const std::filesystem::path host_folder = mounts->host_path(folder, false);
    // A guest folder with no host path shows nothing.
    if (host_folder.empty()) return;
    os_interface_t* host = process.system->host;
    const qel::string_t shown = host_folder.string();
    // The host shows the folder's host path; the dialog stays as it is.
    run_host_call(process, "ViewFolder", [host, shown]() -> uint32_t {
        host->show_path(shown);
        return 0;
    });
}

} // namespace windows
