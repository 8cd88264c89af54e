// Window text: the title getters the frame painter, FindWindow and the file
// dialog use, GetWindowText(Length)A/W, SetWindowTextA/W and
// GetWindowThreadProcessId.
//
// The text belongs to the window procedure: it is asked for with WM_GETTEXT
// and changed with WM_SETTEXT. Only a window of another process answers
// from its stored title, and only when it has a caption, so that no guest
// code of another program runs for it.
#include <algorithm>

#include "i386/i386.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// The characters WM_GETTEXT is offered: 509 and the NUL fit the block.
constexpr uint32_t text_block_characters = 510;

// Whether the window's text comes from its procedure. A window whose owner
// thread has gone or ended (a closed window still held elsewhere) counts as
// one of another process: no procedure of it can be asked.
bool answers_own_text(windows_t& machine, const wnd_t& window) {
    const thread_t* thread = window.thread.get();
    if (!thread || thread->exited || !thread->process) return false;
    const process_t* current = machine.current();
    return current && thread->process.get() == current;
}

// The count a WM_GETTEXT answer gives, as read from the block: a count
// beyond the block (the size a long title would need) is cut to the 509
// characters it holds, and a negative one reads up to the block's first NUL.
int32_t text_count(uint32_t answer) {
    const int32_t n = int32_t(answer);
    if (n < 0) return -1;
    return std::min<int32_t>(n, int32_t(text_block_characters) - 1);
}

qel::wstring_t cut_at_nul(qel::wstring_t text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == 0) return text.substr(0, i);
    return text;
}

} // namespace

qel::wstring_t get_window_text_string(windows_process_t& process, live_handle_t<wnd_t> window) {
    if (!window) return {};
    if (!answers_own_text(*process.machine, *window))
        return window->has_caption() ? window->title : qel::wstring_t();
    qel::wstring_t text;
    {
        guest_stack_temp_t block(process, text_block_characters + 2);
        process.cpu->write_linear8(block.address, 0);
        const int32_t n = text_count(
            SendMessageA(process, window.handle, wm_gettext, text_block_characters, block.address));
        if (n < 0)
            text = cut_at_nul(read_guest_string_a(process, block.address, int32_t(text_block_characters)));
        else if (n > 0)
            text = read_guest_string_a(process, block.address, n);
    }
    return text;
}

qel::wstring_t get_window_text_wstring(windows_process_t& process, live_handle_t<wnd_t> window) {
    if (!window) return {};
    if (!answers_own_text(*process.machine, *window))
        return window->has_caption() ? window->title : qel::wstring_t();
    qel::wstring_t text;
    {
        guest_stack_temp_t block(process, 2 * (text_block_characters + 2));
        process.cpu->write_linear16(block.address, 0);
        const int32_t n = text_count(
            SendMessageW(process, window.handle, wm_gettext, text_block_characters, block.address));
        if (n < 0)
            text = cut_at_nul(read_guest_string_w(process, block.address, int32_t(text_block_characters)));
        else if (n > 0)
            text = read_guest_string_w(process, block.address, n);
    }
    return text;
}

uint32_t GetWindowTextA(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const qel::wstring_t text = get_window_text_string(process, std::move(w));
    return write_guest_string_a(process, buffer, size, std::u16string_view(text.data(), text.size()));
}

uint32_t GetWindowTextW(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const qel::wstring_t text = get_window_text_wstring(process, std::move(w));
    return write_guest_string_w(process, buffer, size, std::u16string_view(text.data(), text.size()));
}

uint32_t GetWindowTextLengthA(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    return SendMessageA(process, window, wm_gettextlength, 0, 0);
}

uint32_t GetWindowTextLengthW(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    return SendMessageW(process, window, wm_gettextlength, 0, 0);
}

uint32_t SetWindowTextA(windows_process_t& process, uint32_t window, uint32_t text) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    SendMessageA(process, window, wm_settext, 0, text);
    return 1;
}

uint32_t SetWindowTextW(windows_process_t& process, uint32_t window, uint32_t text) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    SendMessageW(process, window, wm_settext, 0, text);
    return 1;
}

uint32_t GetWindowThreadProcessId(windows_process_t& process, uint32_t window, uint32_t process_id) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const thread_t* thread = w->thread.get();
    if (!thread) return 0;
    if (process_id != 0 && thread->process)
        process.cpu->write_linear32(process_id, thread->process->process_id);
    return thread->thread_id;
}

} // namespace windows
