// Modal dialogs: DialogBox and its forms, the modal loop every modal dialog
// (and the message box) runs, and EndDialog.
//
// The loop runs on the calling guest thread's cothread; GetMessage yields
// inside, so other guest threads run while a dialog waits. The end request
// is per thread (one flag and one result), taken by the innermost loop of
// the dialog's own thread.
#include <algorithm>
#include <array>
#include <exception>

#include "i386/i386.h"
#include "windows/core/guest_strings.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/dialog.h"
#include "windows/user/user_api.h"
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// A dialog that DestroyWindow has taken (or is taking) no longer runs.
bool dialog_gone(const live_handle_t<wnd_t>& dialog) {
    return !dialog || dialog->destruction != wnd_t::destruction_t::none;
}

} // namespace

uint32_t DialogBoxA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                    uint32_t procedure) {
    return DialogBoxParamA(process, instance, name, parent, procedure, 0);
}

uint32_t DialogBoxW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                    uint32_t procedure) {
    return DialogBoxParamW(process, instance, name, parent, procedure, 0);
}

namespace {

uint32_t dialog_box_from_resource(windows_process_t& process, uint32_t instance, uint32_t name,
                                  uint32_t parent, uint32_t procedure, uint32_t init_parameter, bool wide) {
    const uint32_t module_handle = instance ? instance : process.program_base;
    const uint32_t entry = FindResource(process, module_handle, rt_dialog, name, 0, wide);
    if (!entry) return 0;
    const module_t* module = module_of_handle(process, module_handle);
    if (!module) return 0;
    try {
        const module_t::resource_data_t data = module->resource_address(entry);
        return DialogBoxIndirectParam(process, module_handle, data.address, parent, procedure,
                                      init_parameter);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

uint32_t DialogBoxParamA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                         uint32_t procedure, uint32_t init_parameter) {
    return dialog_box_from_resource(process, instance, name, parent, procedure, init_parameter, false);
}

uint32_t DialogBoxParamW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                         uint32_t procedure, uint32_t init_parameter) {
    return dialog_box_from_resource(process, instance, name, parent, procedure, init_parameter, true);
}

uint32_t DialogBoxIndirectParam(windows_process_t& process, uint32_t instance, uint32_t address,
                                uint32_t parent, uint32_t procedure, uint32_t init_parameter) {
    // The owner is the parent's top-level window, disabled for the dialog's
    // whole life unless it already was.
    uint32_t parent_handle = parent;
    live_handle_t<wnd_t> disabled;
    if (live_handle_t<wnd_t> given = process.find_window(parent)) {
        live_handle_t<wnd_t> owner = given->top_level_window();
        if (owner) {
            parent_handle = owner.handle;
            if (!owner->is_disabled()) {
                EnableWindow(process, owner.handle, 0);
                disabled = owner;
            }
        }
    }
    // A template from guest memory is read up to the first unreadable byte.
    live_handle_t<wnd_t> dialog = CreateDialogIndirectParam(process, address, 0xFFFFFFFF, instance,
                                                            parent_handle, procedure, init_parameter, false);
    if (dialog_gone(dialog)) {
        // Ended during WM_INITDIALOG and already destroyed: its value.
        uint32_t result = 0;
        if (dialog) {
            const auto ended = process.user_state->ended_dialog_results.find(dialog.handle);
            if (ended != process.user_state->ended_dialog_results.end()) {
                result = ended->second;
                process.user_state->ended_dialog_results.erase(ended);
            }
        }
        if (disabled) EnableWindow(process, disabled.handle, 1);
        return result;
    }
    show_window_by_handle(process, dialog.handle, sw_show);
    const uint32_t dialog_owner = (dialog->style() & ws_child) ? 0 : dialog->owner_handle;
    const uint32_t result =
        run_modal_dialog(process, dialog, bool(disabled) && disabled.handle == dialog_owner);
    // A desktop given as parent is disabled above but owns no dialog: the
    // loop did not enable it, so it is enabled here.
    if (disabled && disabled.handle != dialog_owner) EnableWindow(process, disabled.handle, 1);
    return result;
}

uint32_t run_modal_dialog(windows_process_t& process, live_handle_t<wnd_t> dialog,
                          bool owner_disabled_by_caller) {
    if (!dialog) return 0;
    uint32_t owner = 0;
    bool disabled_here = false;
    if (!(dialog->style() & ws_child)) {
        owner = dialog->owner_handle;
        if (live_handle_t<wnd_t> w = process.find_window(owner); w && !w->is_disabled()) {
            EnableWindow(process, owner, 0);
            disabled_here = true;
        }
    }

    guest_stack_temp_t buffer(process, msg_size);
    const std::array<uint8_t, msg_size> zeros{};
    process.cpu->write_linear(buffer.address, zeros.data(), msg_size);

    live_handle_t<thread_t> calling = process.current_thread;
    if (calling) calling->modal_dialogs.push_back(dialog.handle);
    live_handle_t<thread_t> watched = dialog->thread;

    uint32_t result = 0;
    bool quit = false;
    uint32_t quit_code = 0;
    for (;;) {
        if (watched && watched->end_dialog_pending) {
            result = watched->end_dialog_result;
            watched->end_dialog_pending = 0;
            break;
        }
        // A dialog that ended before its loop ran (EndDialog in
        // WM_INITDIALOG) or that the guest destroyed cannot be ended by a
        // request any more: the loop ends with the value EndDialog gave it.
        if (const auto ended = process.user_state->ended_dialog_results.find(dialog.handle);
            ended != process.user_state->ended_dialog_results.end() || dialog_gone(dialog)) {
            if (ended != process.user_state->ended_dialog_results.end()) {
                result = ended->second;
                process.user_state->ended_dialog_results.erase(ended);
            }
            break;
        }
        const uint32_t got = GetMessage(process, buffer.address, 0, 0, 0);
        std::array<uint32_t, 7> message{};
        process.cpu->read_linear(message.data(), buffer.address, msg_size);
        if (!got) {
            // WM_QUIT; also a process that closes while the loop waits.
            if (message[1] == wm_quit) {
                quit = true;
                quit_code = message[2];
            }
            break;
        }
        if (!call_hook(process, wh_msgfilter, msgf_dialogbox, 0, buffer.address) &&
            !IsDialogMessageA(process, dialog.handle, buffer.address)) {
            TranslateMessage(process, buffer.address);
            DispatchMessage(process, buffer.address);
        }
        if (!PeekMessage(process, buffer.address, 0, 0, 0, pm_noremove) && !process.closing)
            SendMessageA(process, owner, wm_enteridle, msgf_dialogbox, dialog.handle);
        if (process.closing) break;
    }

    if (calling) {
        std::vector<uint32_t>& list = calling->modal_dialogs;
        const auto entry = std::find(list.begin(), list.end(), dialog.handle);
        if (entry != list.end()) list.erase(entry);
    }
    if (quit && calling) post_queue_message(process, calling.handle, false, 0, wm_quit, quit_code, 0, 0);
    if (disabled_here || owner_disabled_by_caller) EnableWindow(process, owner, 1);
    // The loop destroys its dialog now: a queued destruction of it is done.
    std::erase(process.user_state->deferred_destroy, dialog.handle);
    process.user_state->ended_dialog_results.erase(dialog.handle);
    if (!dialog_gone(dialog)) DestroyWindow(process, dialog.handle);
    return result;
}

uint32_t EndDialog(windows_process_t& process, uint32_t window, uint32_t result) {
    live_handle_t<wnd_t> dialog = process.find_window(window);
    if (!dialog) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    // The dialog's own thread runs its loop, whichever thread asks: a
    // request from another thread sets that thread's flag and wakes it
    // with a message, since its GetMessage waits for one.
    live_handle_t<thread_t> owner_thread = dialog->thread;
    if (owner_thread) {
        for (const uint32_t running : owner_thread->modal_dialogs) {
            if ((running & 0xFFFF) != (window & 0xFFFF)) continue;
            owner_thread->end_dialog_pending = 1;
            owner_thread->end_dialog_result = result;
            if (owner_thread.get() != process.current_thread.get())
                post_queue_message(process, owner_thread.handle, false, 0, wm_null, 0, 0, 0);
            return 1;
        }
    }
    // Not running a modal loop (modeless, or still in WM_INITDIALOG): the
    // next retrieval pass of its thread destroys it; a modal loop that
    // starts for it first returns this value.
    process.user_state->ended_dialog_results[dialog.handle] = result;
    process.user_state->deferred_destroy.push_back(dialog.handle);
    return 1;
}

} // namespace windows
