// Keyboard accelerator tables: LoadAccelerators and TranslateAccelerator.
//
// A table is read once from the module's resource, within the resource's
// size, and kept as a handle object for the rest of the process's life.
// Translation sends the command at once, so the window procedure has run
// when TranslateAccelerator returns.
#include <memory>

#include "i386/i386.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/resources.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/user_api.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/user_resources.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// The modifier bits post_key_input keeps: left and right Shift, Ctrl, Alt.
constexpr uint8_t shift_keys = 0x03;
constexpr uint8_t control_keys = 0x0C;
constexpr uint8_t alt_keys = 0x30;

} // namespace

void acceltable_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[AccelTable]", value);
}

uint32_t load_accelerators(windows_process_t& process, uint32_t instance, uint32_t name, bool wide) {
    // Module 0 is the program here, not the system module.
    if (instance == 0) instance = GetModuleHandle(process, nullptr);
    const live_handle_t<resource_t> resource =
        wide ? FindResourceW(process, instance, rt_accelerator, name, 0)
             : FindResourceA(process, instance, rt_accelerator, name, 0);
    if (!resource) return 0;
    const safe_buffer_t view = resource->module->resource_bytes(resource->data_entry);
    auto table = std::make_unique<acceltable_t>(process.handles);
    table->entries =
        read_accelerator_resource(std::span<const uint8_t>(view.data, size_t(view.size())), process.is_16bit);
    return process.handles->allocate(std::move(table));
}

uint32_t LoadAcceleratorsA(windows_process_t& process, uint32_t instance, uint32_t name) {
    return load_accelerators(process, instance, name, false);
}

uint32_t LoadAcceleratorsW(windows_process_t& process, uint32_t instance, uint32_t name) {
    return load_accelerators(process, instance, name, true);
}

uint32_t TranslateAccelerator(windows_process_t& process, uint32_t window, uint32_t accelerators,
                              uint32_t message) {
    const live_handle_t<wnd_t> target = process.find_window(window);
    if (!target) {
        process.set_last_error(1400); // ERROR_INVALID_WINDOW_HANDLE
        return 0;
    }
    const live_handle_t<acceltable_t> table(process.handles, accelerators);
    if (!table) {
        process.set_last_error(87); // ERROR_INVALID_PARAMETER
        return 0;
    }
    const uint32_t code = process.cpu->read_linear32(message + 4);
    const uint32_t key = process.cpu->read_linear32(message + 8);

    // The window the user types into takes key-downs; any other window only
    // the key-ups that reach it.
    const thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
    const bool active = foreground && foreground->active_window.get() == target.get();
    if (active ? code != wm_keydown && code != wm_syskeydown : code != wm_keyup && code != wm_syskeyup)
        return 0;

    uint8_t modifiers = 0;
    if (process.user_state->modifier_keys & shift_keys) modifiers |= fshift;
    if (process.user_state->modifier_keys & control_keys) modifiers |= fcontrol;
    if (process.user_state->modifier_keys & alt_keys) modifiers |= falt;
    const int32_t found = find_accelerator(table->entries, key, modifiers);
    if (found < 0) return 0;
    const uint16_t command = table->entries[size_t(found)].cmd;
    // High word 1: the command comes from an accelerator.
    SendMessageA(process, window, code < wm_syskeydown ? wm_command : wm_syscommand, command | 0x10000u, 0);
    return 1;
}

} // namespace windows
