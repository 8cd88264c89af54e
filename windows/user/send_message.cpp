// Sending: a window of the calling thread has its procedure called at once;
// a window of another guest thread gets a record in that thread's sent queue
// and, for a plain send, the sender waits for the reply while it delivers
// what others send to it (so two threads sending to each other both finish).
// The callback and notify forms, the receiving drain, CallWindowProc, the
// 16-bit send and WM_NOTIFY for the built-in controls.
#include <array>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"
#include "windows/win16/thunks.h"

namespace windows {

namespace {

// Completion value for a waiting send: the record names its thread as sender and takes a serial,
// and the reply is matched by that serial.
constexpr uint32_t plain_send = 0xFFFFFFFF;
// Completion value of the notify form: the record goes out with no sender and no callback, so
// nobody is answered.
constexpr uint32_t no_wait = 0;
// A window procedure value with this bit set is called through the 16-bit thunk rather than as a
// 32-bit guest function.
constexpr uint32_t sixteen_bit_procedure = 0x80000000;

} // namespace

// The calling thread's own window has its procedure run at once below; another thread's window
// gets a queued record. A missing window, zero procedure or ended owner gives 0.
uint32_t send_message(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam, uint32_t completion, uint32_t data, bool wide) {
    if (window == hwnd_broadcast) fatal_report(process.machine, "Broadcast messages not supported\n");
    if (message == wm_copydata) fatal_report(process.machine, "COPYDATA messages not supported\n");
    live_handle_t<wnd_t> target = process.find_window(window);
    if (!target) return 0;
    const uint32_t procedure = target->get_long(window_long::window_procedure);
    if (!procedure) return 0;
    live_handle_t<thread_t> owner = target->thread;
    // A window whose thread has ended has nobody to answer.
    if (!owner || owner->exited) return 0;
    live_handle_t<thread_t> self = process.current_thread;
    if (!self) return 0;

    if (owner.get() == self.get()) {
        uint32_t result = 0;
        if (procedure & sixteen_bit_procedure) {
            // The thunk runs the WH_CALLWNDPROC hook with the 16-bit form.
            result = call_wndproc16_from_32(process, procedure, window, message, wparam, lparam);
        } else {
            // The chain index is the hook type plus one; the 16-byte block holds lParam, wParam,
            // message and hwnd from low to high, the CWPSTRUCT the hook gets.
            if (!self->hook_chains[wh_callwndproc + 1].empty()) {
                guest_stack_temp_t scratch(process, 16);
                const uint32_t fields[4] = {lparam, wparam, message, window};
                for (uint32_t i = 0; i < 4; ++i)
                    process.cpu->write_linear32(scratch.address + 4 * i, fields[i]);
                // Code 0; wParam 1, as this branch only runs for a send from the window's own
                // thread.
                call_hook(process, wh_callwndproc, 0, 1, scratch.address);
            }
            const uint32_t args[4] = {window, message, wparam, lparam};
            result = call_guest32(process, procedure, args, 4);
        }
        if (completion != no_wait && completion != plain_send) {
            const uint32_t args[4] = {window, message, data, result};
            call_guest32(process, completion, args, 4);
        }
        // SendNotifyMessage and SendMessageCallback answer whether the
        // message went out; the procedure's result is a plain send's.
        return completion == plain_send ? result : 1;
    }

    // Only a plain send names its thread as sender, so only then does the receiver post a reply.
    sent_message_t record{window,
                          message,
                          wparam,
                          lparam,
                          completion == plain_send ? self.handle : 0,
                          0,
                          0,
                          uint8_t(wide ? 1 : 0)};
    // Nested sends can be answered in any order; each wait takes only the reply bearing its own
    // serial.
    if (completion == plain_send) record.serial = ++self->next_send_serial;
    if (completion != no_wait && completion != plain_send) {
        // The request travels with its message, so the reply carries that
        // message's own result whatever the receiver delivers meanwhile.
        record.callback = completion;
        record.callback_data = data;
        record.callback_thread = self.handle;
    }
    owner->sent_messages.push_back(record);
    signal_queue_event(*owner);
    // The callback and notify forms return 1 once queued; a callback's result comes back later as
    // a callback_reply in this thread's own sent queue.
    if (completion != plain_send) return 1;
    for (;;) {
        // Each round delivers what was sent here before looking for the reply, and gives up with 0
        // once the process ends or closes.
        if (process.ending || process.closing) return 0;
        process_sent_messages(process);
        for (auto it = self->replies.begin(); it != self->replies.end(); ++it) {
            if (it->serial != record.serial) continue;
            const uint32_t value = it->value;
            self->replies.erase(it);
            return value;
        }
        // Without a queue event nothing could wake the wait: no answer.
        if (process.ending || process.closing || self->exited || !self->queue_event) return 0;
        message_wait(process, std::nullopt);
    }
}

// Records are taken front first until the queue is empty or the process closes; deliveries may
// queue more, which the same loop reaches.
void process_sent_messages(windows_process_t& process) {
    live_handle_t<thread_t> self = process.current_thread;
    while (self && !self->sent_messages.empty() && !process.closing) {
        // Copied and popped first: a delivery can send elsewhere and run this drain again, which
        // would otherwise deliver the same record twice.
        const sent_message_t record = self->sent_messages.front();
        self->sent_messages.pop_front();
        // A callback_reply holds the SENDASYNCPROC in wparam and its window, message, data and
        // result in sender, extra0, lparam and extra1.
        if (record.kind == sent_kind_t::callback_reply) {
            const uint32_t args[4] = {record.sender, record.extra0, record.lparam, record.extra1};
            call_guest32(process, record.wparam, args, 4);
            continue;
        }
        // WM_DESTROY from another thread is how DestroyWindow reaches a
        // window of another thread: this thread destroys it.
        self->senders_in_delivery.emplace_back(record.sender, record.serial);
        // Other messages go through a plain send here, which takes the same-thread path when this
        // thread owns the window.
        const uint32_t result = record.message == wm_destroy
                                    ? DestroyWindow(process, record.hwnd)
                                    : send_message(process, record.hwnd, record.message, record.wparam,
                                                   record.lparam, plain_send, 0, record.wide != 0);
        if (!self->senders_in_delivery.empty()) self->senders_in_delivery.pop_back();
        // The reply is keyed by the sender's serial and is dropped when the sender's handle no
        // longer resolves or its thread has exited.
        if (record.sender) {
            if (thread_t* sender = process.handles->find<thread_t>(record.sender);
                sender && !sender->exited) {
                sender->replies.push_back({record.serial, result});
                signal_queue_event(*sender);
            }
        }
        // The callback travels back in the caller's sent queue and runs on the caller's thread at
        // its next drain.
        if (record.callback) {
            thread_t* caller = process.handles->find<thread_t>(record.callback_thread);
            if (caller && !caller->exited) {
                sent_message_t reply{0,
                                     0,
                                     record.callback,
                                     record.callback_data,
                                     record.hwnd,
                                     record.message,
                                     result,
                                     0,
                                     sent_kind_t::callback_reply};
                caller->sent_messages.push_back(reply);
                signal_queue_event(*caller);
            }
        }
    }
}

uint32_t SendMessageA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam) {
    return send_message(process, window, message, wparam, lparam, plain_send, 0, false);
}

uint32_t SendMessageW(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam) {
    return send_message(process, window, message, wparam, lparam, plain_send, 0, true);
}

// The callback value is the completion: a callback of 0 acts as a notify send and one of FFFFFFFFh
// as a plain send.
uint32_t SendMessageCallbackA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                              uint32_t lparam, uint32_t callback, uint32_t data) {
    return send_message(process, window, message, wparam, lparam, callback, data, false);
}

uint32_t SendMessageCallbackW(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                              uint32_t lparam, uint32_t callback, uint32_t data) {
    return send_message(process, window, message, wparam, lparam, callback, data, true);
}

uint32_t SendNotifyMessageA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                            uint32_t lparam) {
    return send_message(process, window, message, wparam, lparam, no_wait, 0, false);
}

uint32_t SendNotifyMessageW(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                            uint32_t lparam) {
    return send_message(process, window, message, wparam, lparam, no_wait, 0, true);
}

uint32_t CallWindowProcA(windows_process_t& process, uint32_t procedure, uint32_t window, uint32_t message,
                         uint32_t wparam, uint32_t lparam) {
    const uint32_t args[4] = {window, message, wparam, lparam};
    return call_guest32(process, procedure, args, 4);
}

uint32_t send_message16(windows_process_t& process, uint16_t window, uint16_t message, uint16_t wparam,
                        uint16_t lparam_high, uint16_t lparam_low) {
    live_handle_t<wnd_t> target = process.find_window(window);
    if (!target) return 0;
    const uint32_t procedure = target->get_long(window_long::window_procedure);
    // Only a window of the calling thread is served; another thread's window or one without a
    // thread gives 0, and nothing is queued.
    if (!procedure || !target->thread || target->thread.get() != process.current_thread.get()) return 0;
    const uint16_t words[5] = {window, message, wparam, lparam_high, lparam_low};
    return call_guest16(process, procedure, words, 5);
}

uint32_t send_notify(windows_process_t& process, live_handle_t<wnd_t> target, uint32_t from, uint32_t id,
                     uint32_t code) {
    uint32_t result = 0;
    {
        // The 12-byte NMHDR lives on the guest stack only inside this scope, which ends right
        // after the send has returned.
        guest_stack_temp_t header(process, 12);
        process.cpu->write_linear32(header.address, from);
        process.cpu->write_linear32(header.address + 4, id);
        process.cpu->write_linear32(header.address + 8, code);
        result = SendMessageA(process, target.handle, wm_notify, id, header.address);
    }
    target.reset();
    return result;
}

} // namespace windows
