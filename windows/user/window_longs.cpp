// Window longs and properties: GetWindowLong, SetWindowLongA/W with the
// style-change messages, and the property list of SetProp, GetProp and
// RemoveProp.
//
// A window long is addressed by a signed byte offset whose dword is
// (offset + 24) / 4, truncating toward zero and compared unsigned with the
// area's length: offsets -27 to -21 all reach the user-data dword, a
// positive offset that is no multiple of 4 reaches the dword holding it, and
// GWL_HWNDPARENT (-8) shares the instance dword, so no parent or owner
// changes through the longs.
#include <string>

#include "i386/i386.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// The style rule of window creation: a child loses WS_POPUP and WS_MINIMIZE,
// any other window WS_MINIMIZE and bit 17; a window neither popup nor child
// gets a caption, a window that is no child clips its siblings.
uint32_t normalise_style(uint32_t style) {
    style &= (style & ws_child) ? 0x5FFFFFFFu : 0xDFFDFFFFu;
    if (!(style & (ws_popup | ws_child))) style |= ws_caption;
    if (!(style & ws_child)) style |= ws_clipsiblings;
    return style;
}

} // namespace

uint32_t* wnd_t::long_slot(int32_t index) {
    const int64_t slot = (int64_t(index) + 24) / 4;
    if (slot < 0 || uint64_t(slot) >= longs.size()) return nullptr;
    return &longs[size_t(slot)];
}

wnd_t& wnd_t::store_long(int32_t index, uint32_t value) {
    uint32_t changed = 0;
    if (uint32_t* slot = long_slot(index)) {
        changed = *slot ^ value;
        *slot = value;
    }
    if (index == gwl_style) invalidate_visible_region((changed & ws_visible) != 0);
    if (index == gwl_exstyle) invalidate_visible_region(false);
    return *this;
}

uint32_t GetWindowLong(windows_process_t& process, uint32_t window, int32_t offset) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const uint32_t* slot = w->long_slot(offset);
    return slot ? *slot : 0;
}

uint32_t set_window_long(windows_process_t& process, uint32_t window, int32_t offset, uint32_t value,
                         bool wide) {
    // Held to the end: the window procedures below may destroy the window.
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const uint32_t* slot = w->long_slot(offset);
    const uint32_t old = slot ? *slot : 0;
    if (value == old) return old;
    const bool style_offset = offset == gwl_style || offset == gwl_exstyle;
    const auto send = [&](uint32_t message, uint32_t new_value, bool read_back) {
        guest_stack_temp_t block(process, 8);
        process.cpu->write_linear32(block.address, old);
        process.cpu->write_linear32(block.address + 4, new_value);
        if (wide)
            SendMessageW(process, window, message, uint32_t(offset), block.address);
        else
            SendMessageA(process, window, message, uint32_t(offset), block.address);
        return read_back ? process.cpu->read_linear32(block.address + 4) : new_value;
    };
    if (style_offset) {
        value = send(wm_stylechanging, value, true);
        if (value == old) return old;
        if (offset == gwl_style) value = normalise_style(value);
    }
    w->store_long(offset, value);
    if (style_offset) send(wm_stylechanged, value, false);
    return old;
}

uint32_t SetWindowLongA(windows_process_t& process, uint32_t window, int32_t offset, uint32_t value) {
    return set_window_long(process, window, offset, value, false);
}

uint32_t SetWindowLongW(windows_process_t& process, uint32_t window, int32_t offset, uint32_t value) {
    return set_window_long(process, window, offset, value, true);
}

// --- Properties ----------------------------------------------------------------------------

std::u16string property_key(windows_process_t& process, uint32_t name, bool wide, bool null_is_empty) {
    if (name >= 0x10000) {
        const qel::wstring_t text =
            wide ? read_guest_string_w(process, name) : read_guest_string_a(process, name);
        return std::u16string(text.data(), text.size());
    }
    if (name == 0 && null_is_empty) return {};
    std::u16string key = u"#";
    for (char c : std::to_string(name))
        key.push_back(char16_t(c));
    return key;
}

namespace {

live_handle_t<wnd_t> window_or_error(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) process.set_last_error(error_invalid_window_handle);
    return w;
}

uint32_t get_property(windows_process_t& process, uint32_t window, uint32_t name, bool wide) {
    live_handle_t<wnd_t> w = window_or_error(process, window);
    if (!w) return 0;
    const auto it = w->properties.find(property_key(process, name, wide, false));
    return it == w->properties.end() ? 0 : it->second;
}

uint32_t set_property(windows_process_t& process, uint32_t window, uint32_t name, uint32_t value, bool wide) {
    live_handle_t<wnd_t> w = window_or_error(process, window);
    if (!w) return 0;
    w->properties[property_key(process, name, wide, true)] = value;
    return 1;
}

uint32_t remove_property(windows_process_t& process, uint32_t window, uint32_t name, bool wide) {
    live_handle_t<wnd_t> w = window_or_error(process, window);
    if (!w) return 0;
    const auto it = w->properties.find(property_key(process, name, wide, true));
    if (it == w->properties.end()) return 0;
    const uint32_t value = it->second;
    w->properties.erase(it);
    return value;
}

} // namespace

uint32_t GetPropA(windows_process_t& process, uint32_t window, uint32_t name) {
    return get_property(process, window, name, false);
}

uint32_t GetPropW(windows_process_t& process, uint32_t window, uint32_t name) {
    return get_property(process, window, name, true);
}

uint32_t SetPropA(windows_process_t& process, uint32_t window, uint32_t name, uint32_t value) {
    return set_property(process, window, name, value, false);
}

uint32_t SetPropW(windows_process_t& process, uint32_t window, uint32_t name, uint32_t value) {
    return set_property(process, window, name, value, true);
}

uint32_t RemovePropA(windows_process_t& process, uint32_t window, uint32_t name) {
    return remove_property(process, window, name, false);
}

uint32_t RemovePropW(windows_process_t& process, uint32_t window, uint32_t name) {
    return remove_property(process, window, name, true);
}

} // namespace windows
