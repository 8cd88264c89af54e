// What the other USER files and the machine's input routing call of the
// message queues, sending and hooks (message_queue.cpp, send_message.cpp,
// hooks.cpp). The per-thread queues themselves are fields of thread_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/thread.h"

namespace windows {

class windows_t;

// The most messages a thread's posted queue, or its input queue, holds: a
// program that posts without ever pumping would otherwise grow host memory
// without end. Windows documents the same limit.
inline constexpr size_t max_queued_messages = 10000;

// The registered-message numbers run from C000h to FFFFh; past them
// RegisterWindowMessage fails.
inline constexpr uint32_t first_registered_message = 0xC000;
inline constexpr uint32_t last_registered_message = 0xFFFF;

// The most SetTimer timers a thread keeps: SetTimer(hwnd, 0, ...) adds a
// record at every call, and a guest calling it in a loop would otherwise
// grow host memory without end. Past it SetTimer fails with 1450
// (ERROR_NO_SYSTEM_RESOURCES).
inline constexpr size_t max_thread_timers = 10000;

// The key flags of a queued mouse message: the host buttons' bits 0 and 1
// (MK_LBUTTON, MK_RBUTTON), then MK_LBUTTON, MK_RBUTTON, MK_MBUTTON (10h),
// MK_SHIFT (4) and MK_CONTROL (8) from the asynchronous key states, and
// bit 31, the mark of a raw message that retrieval has not converted yet
// (user/host_input.cpp).
inline constexpr uint32_t raw_mouse_mark = 0x80000000;
uint32_t mouse_key_flags(uint32_t host_buttons, const uint8_t* async_key_state);

// The scan code of a host key that gives virtual key `vk` (the lowest one
// in the keyboard's table; the left-hand key for VK_SHIFT, VK_CONTROL and
// VK_MENU), 0 when no key gives it (user/host_input.cpp). Tools that script
// host input name keys by virtual key.
uint8_t scan_code_of_virtual_key(uint8_t vk);

// Signals the thread's queue event, waking the thread when it waits for it.
void signal_queue_event(thread_t& thread);

// Host input (keys, mouse) into the thread's input queue: the one entry the
// machine's input routing uses. Past max_queued_messages the message is
// dropped with a log line; false then. Sets the queue event.
bool post_input_message(thread_t& thread, const guest_message_t& message);

// The millisecond at which the message wait ends: `now` plus the time until
// `earliest_due` (a GetTickCount value), taken as a signed 32-bit difference
// and clamped at 0, so an overdue timer ends the wait at once rather than
// wrapping into a wait of 49 days; no_deadline without a due time.
uint64_t message_wait_deadline(uint64_t now, std::optional<uint32_t> earliest_due);

// RegisterWindowMessage's number for `name` (exact comparison, shared by all
// processes of the machine), or 0 once the numbers up to FFFFh are used up.
uint32_t register_window_message(windows_t& machine, const qel::wstring_t& name);

// A hook object: its procedure, type and the thread id given at installation.
class hook_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::hook;
    static constexpr uint8_t category_id = handle_category::other;

    hook_t(handle_table_t* table, uint32_t procedure, int32_t hook_type, uint32_t thread_id)
        : handle_base_t(table, type_id, category_id), procedure(procedure), hook_type(hook_type),
          thread_id(thread_id) {}

    // "1C24h[Hook:5]".
    void describe(qel::string_t& out, uint32_t value) const override;

    uint32_t procedure;
    int32_t hook_type;
    uint32_t thread_id;
};

// Inserts `hook` at the front of the thread's chain of `hook_type`.
void push_hook(thread_t& thread, int32_t hook_type, uint32_t hook);

} // namespace windows
