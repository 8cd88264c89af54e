/*
 * Implements the USER window class and window objects, how they describe themselves in traces, and
 * the free functions that parse "#nnnnn" class names and post messages. A window's longs sit in
 * one vector of 32-bit values read and written by byte offset. Closing a window first unlinks it
 * from its parent's child list, then detaches it from its thread. Parent walks and posting both
 * look windows up again by handle, so a stale handle ends them.
 */
#include "windows/user/window.h"

#include <algorithm>
#include <cctype>

#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/styles.h"
#include "windows/kernel/events.h"

namespace windows {

namespace {

// Units below 80h pass through and any other unit becomes '?', so describe's %s always gets ASCII;
// a surrogate pair yields two '?'.
std::string narrow(const qel::wstring_t& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

} // namespace

// --- Window classes ---------------------------------------------------------------------------

windowclass_t::windowclass_t(handle_table_t* table, uint32_t style, uint32_t window_procedure, int32_t class_extra,
                             int32_t window_extra, uint32_t instance, uint32_t icon, uint32_t cursor,
                             uint32_t background, uint32_t menu_name, uint32_t class_name, qel::wstring_t name)
    : handle_base_t(table, type_id, category_id), style(style), window_procedure(window_procedure),
      class_extra(class_extra), window_extra(window_extra), instance(instance), icon(icon), cursor(cursor),
      background(background), menu_name(menu_name), class_name(class_name), name(std::move(name)) {}

void windowclass_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[WindowClass:%s]", value, narrow(name).c_str());
}

uint16_t windowclass_t::atom() const {
    uint32_t value = 0;
    // The parsed value is cut to 16 bits: "#32770" gives 32770, "#70000" gives 4464.
    return parse_class_atom(name, value) ? uint16_t(value) : 0;
}

bool parse_class_atom(const qel::wstring_t& name, uint32_t& atom) {
    if (name.empty() || name[0] != u'#') return false;
    size_t i = 1;
    bool negative = false;
    // Only one sign character is taken; "#--5" stops at the second '-' and yields 0 with success.
    if (i < name.size() && (name[i] == u'+' || name[i] == u'-')) negative = name[i++] == u'-';
    uint32_t base = 10;
    // Both the '0' and the 'x' must be present; "#0x" is hexadecimal with no digits and gives 0.
    if (i + 1 < name.size() && name[i] == u'0' && (name[i + 1] == u'x' || name[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    uint32_t value = 0;
    for (; i < name.size(); ++i) {
        const char16_t c = name[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        // Unsigned arithmetic wraps modulo 2^32 on overflow. A name of just "#" or "#abc" still
        // returns true with 0.
        value = value * base + digit;
    }
    // Negation wraps too: "#-1" gives FFFFFFFFh.
    atom = negative ? 0u - value : value;
    return true;
}

// --- Windows ----------------------------------------------------------------------------------

wnd_t::wnd_t(handle_table_t* table, uint32_t extra_bytes)
    : handle_base_t(table, type_id, category_id), longs((window_long::extra + extra_bytes + 3) / 4, 0) {}

void wnd_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Wnd:%s]", value, narrow(title.substr(0, 20)).c_str());
}

void wnd_t::on_close() {
    unlink();
    detach_from_thread();
}

void wnd_t::detach_from_thread() {
    if (thread_t* t = thread.get()) {
        for (auto it = t->owned_windows.begin(); it != t->owned_windows.end(); ++it) {
            if (it->get() == this) {
                // The entry is moved into a local before the erase, so the reference it held is
                // dropped at the end of this block rather than inside erase.
                live_handle_t<wnd_t> entry = std::move(*it);
                t->owned_windows.erase(it);
                break;
            }
        }
    }
    // Reset even when the thread's list did not hold this window.
    thread.reset();
    // The DirectDraw object whose cooperative window this was holds the
    // window as well: dropping the link ends that cycle too.
    directdraw.reset();
}

uint32_t wnd_t::get_long(uint32_t offset) const {
    const size_t index = offset / 4;
    // An offset that is unaligned or past the area reads 0; offset 8 reads longs[2], the style.
    return offset % 4 == 0 && index < longs.size() ? longs[index] : 0;
}

uint32_t wnd_t::set_long(uint32_t offset, uint32_t value) {
    const size_t index = offset / 4;
    // Unaligned or past the area: nothing is written and 0 comes back, the same as an old value of
    // 0.
    if (offset % 4 != 0 || index >= longs.size()) return 0;
    const uint32_t old = longs[index];
    longs[index] = value;
    return old;
}

live_handle_t<wnd_t> wnd_t::top_level_window() {
    live_handle_t<wnd_t> window(this);
    // Parent links are host data, but a guest can set them (SetParent): a
    // walk longer than the table has slots has met a loop.
    for (uint32_t steps = 0; steps < handle_table_t::slot_count; ++steps) {
        // Only a child with a stored parent handle climbs; a top-level window's stored owner is
        // never followed.
        if (!(window->style() & ws_child) || window->owner_handle == 0) return window;
        live_handle_t<wnd_t> parent(owner, window->owner_handle);
        // A parent handle that names no live window ends the walk at the current window.
        if (!parent) return window;
        window = std::move(parent);
    }
    // Reached only after slot_count steps, inside a cycle; the window reached so far is returned.
    return window;
}

bool post_window_message(windows_t& machine, const live_handle_t<wnd_t>& window, uint32_t message, uint32_t wparam,
                         uint32_t lparam) {
    if (!window) return false;
    thread_t* thread = window->thread.get();
    // A window whose thread has exited gets no message.
    if (!thread || thread->exited) return false;
    guest_message_t entry;
    entry.hwnd = window.handle;
    entry.message = message;
    entry.wparam = wparam;
    entry.lparam = lparam;
    // The time is the machine's milliseconds cut to 32 bits, and the point is the cursor when
    // posted.
    entry.time = uint32_t(machine.milliseconds());
    entry.x = machine.cursor_x;
    entry.y = machine.cursor_y;
    thread->posted_messages.push_back(entry);
    // The event is signalled after the push, so a waiter that wakes already finds the message.
    if (thread->queue_event) set_event(machine, thread->queue_event.handle);
    return true;
}

} // namespace windows
