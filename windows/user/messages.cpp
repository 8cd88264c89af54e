// The message loop calls the desktop thread needs: GetMessageA/W, which waits
// on the thread's queue event, and TranslateMessage and DispatchMessageA/W,
// which have nothing to do while no window procedure runs as guest code.
// LoadImageA serves the shared system cursors.
#include <memory>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/gdi/icon.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t wm_quit = 0x12;
constexpr uint32_t image_cursor = 2;
// The size of a guest MSG: hwnd, message, wParam, lParam, time, point.
constexpr uint32_t message_size = 28;

void write_message(windows_process_t& process, uint32_t address, const guest_message_t& message) {
    const uint32_t words[message_size / 4] = {message.hwnd, message.message, message.wparam, message.lparam,
                                              message.time, uint32_t(message.x), uint32_t(message.y)};
    for (uint32_t i = 0; i < message_size / 4; ++i) process.cpu->write_linear32(address + 4 * i, words[i]);
}

} // namespace

uint32_t windows_process_t::GetMessage(uint32_t message, uint32_t window, uint32_t first, uint32_t last) {
    if (!message_loop_seen)
        if (process_t* own = own_process()) own->get_message_called = 1;
    message_loop_seen = 1;
    // A range of 0, 0 is no filter.
    if (first == 0 && last == 0) last = 0xFFFFFFFF;
    for (;;) {
        // Messages other threads sent come first, as in every retrieval pass.
        process_sent_messages();
        thread_t* thread = current_thread.get();
        if (!thread) return 0;
        guest_message_t found;
        // Posted messages come before input, as in USER's queue order.
        if (thread->find_queued_message(found, 0, window, first, last, true) ||
            thread->find_queued_message(found, 1, window, first, last, true)) {
            if (message) write_message(*this, message, found);
            return found.message == wm_quit ? 0 : 1;
        }
        // Nothing queued: sleep on the queue event, which every post sets.
        if (!thread->queue_event) return 0;
        message_wait(std::nullopt);
        if (closing) return 0;
    }
}

uint32_t windows_process_t::GetMessageA_handler(const api_export_t&) {
    const uint32_t message = stack_argument(*this, 1);
    const uint32_t window = stack_argument(*this, 2);
    const uint32_t first = stack_argument(*this, 3);
    const uint32_t last = stack_argument(*this, 4);
    trace_api_call(*this, message_log, message, window);
    return GetMessage(message, window, first, last);
}

uint32_t windows_process_t::TranslateMessage_handler(const api_export_t&) {
    trace_api_call2(*this, message_log, stack_argument(*this, 1));
    return 0;
}

uint32_t windows_process_t::DispatchMessageA_handler(const api_export_t&) {
    trace_api_call2(*this, message_log, stack_argument(*this, 1));
    return 0;
}

uint32_t windows_process_t::LoadImageA(uint32_t instance, uint32_t name, uint32_t type, int32_t, int32_t,
                                       uint32_t) {
    // The system's own cursors, by IDC_ id; images of modules come with the
    // resource functions.
    if (instance == 0 && type == image_cursor && name < 0x10000) {
        auto it = cursors.find(name);
        if (it != cursors.end() && it->second) return it->second.handle;
    }
    set_last_error(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
    return 0;
}

uint32_t windows_process_t::LoadImageA_handler(const api_export_t&) {
    const uint32_t instance = stack_argument(*this, 1);
    const uint32_t name = stack_argument(*this, 2);
    const uint32_t type = stack_argument(*this, 3);
    const int32_t width = int32_t(stack_argument(*this, 4));
    const int32_t height = int32_t(stack_argument(*this, 5));
    const uint32_t flags = stack_argument(*this, 6);
    trace_api_call(*this, log, instance, name);
    return LoadImageA(instance, name, type, width, height, flags);
}

} // namespace windows
