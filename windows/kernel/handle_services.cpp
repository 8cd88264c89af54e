// CloseHandle, DuplicateHandle and OpenEventA/W, with the refusal of games
// that look for the Steam client.
#include <string_view>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/named_objects.h"
#include "windows/kernel/sync_objects.h"
#include "windows/user/user_dialog_api.h"

namespace windows {

namespace {

// The lock object the Steam client's start-up code opens: a game that looks
// for it cannot run without the client.
constexpr std::u16string_view steam_lock_name = u"SteamStart_SharedMemLock";
constexpr std::u16string_view steam_caption = u"Steam Not Supported";
constexpr std::u16string_view steam_text =
    u"This game is attempting to talk to the Steam client. Unfortunately, BRANOX doesn't currently have "
    u"Steam "
    u"support, so you won't be able to run this version of the game.\n\n"
    u"Tip: The versions you can find at stores that sell games without a client don't have this limitation.";

} // namespace

uint32_t CloseHandle(windows_process_t& process, uint32_t object) {
    const int32_t slot = handle_table_t::slot_of(object);
    handle_base_t* target = slot >= 0 ? process.handles->slots[slot].object : nullptr;
    // Windows, GDI and COM objects, heaps, searches, registry keys and
    // resources have closing functions of their own: CloseHandle names no
    // kernel object with such a value, refuses it as Windows does and leaves
    // the object working.
    if (!target || target->category != handle_category::waitable) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    const handle_table_t::slot_t& entry = process.handles->slots[slot];
    // Another process's handle is not this process's to close.
    if (entry.tag != process.handles->current_tag) return 0;
    // Every handle of this value is closed already: closing it again must not
    // take the pin that a duplicate still holds.
    if (entry.open_count == 0) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    // A thread stays on its ready list until it exits, whatever handles of it
    // are closed: its own exit holds a pin of its own.
    process.handles->close(object);
    return 1;
}

uint32_t DuplicateHandle(windows_process_t& process, uint32_t, uint32_t source, uint32_t, uint32_t target,
                         uint32_t, uint32_t, uint32_t) {
    uint32_t value = source;
    if (source == current_process_handle) {
        value = 0;
        if (process.machine) {
            for (const live_handle_t<process_t>& p : process.machine->processes) {
                if (p && p->environment.get() == &process) value = p->handle;
            }
        }
    } else if (source == current_thread_handle) {
        value = process.current_thread ? process.current_thread->handle : 0;
    }
    // DUPLICATE_CLOSE_SOURCE is not honoured: the source stays open.
    const uint32_t duplicate = value ? process.handles->duplicate(value) : 0;
    if (!duplicate) return 0;
    if (target) process.cpu->write_linear32(target, duplicate);
    return 1;
}

uint32_t open_event(windows_process_t& process, const qel::wstring_t& name) {
    if (std::u16string_view(name).find(steam_lock_name) != std::u16string_view::npos) {
        show_message_box(process, steam_caption, steam_text, 0);
        end_process(process, 0);
        // Should the thread ever run again, it asks again instead of going on.
        process.cpu->eip -= 4;
    }
    // The last error is left alone, found or not.
    return open_named_event(*process.handles, name).handle;
}

uint32_t OpenEventA(windows_process_t& process, uint32_t, uint32_t, uint32_t name) {
    return open_event(process, read_guest_string_a(process, name));
}

uint32_t OpenEventW(windows_process_t& process, uint32_t, uint32_t, uint32_t name) {
    return open_event(process, read_guest_string_w(process, name));
}

} // namespace windows
