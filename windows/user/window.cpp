#include "windows/user/window.h"

#include <algorithm>
#include <cctype>

#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/kernel/events.h"

namespace windows {

namespace {

// Class names compare without regard to ASCII case, as USER's atoms do.
bool same_class_name(const qel::wstring_t& a, const qel::wstring_t& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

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
    return parse_class_atom(name, value) ? uint16_t(value) : 0;
}

bool parse_class_atom(const qel::wstring_t& name, uint32_t& atom) {
    if (name.empty() || name[0] != u'#') return false;
    size_t i = 1;
    bool negative = false;
    if (i < name.size() && (name[i] == u'+' || name[i] == u'-')) negative = name[i++] == u'-';
    uint32_t base = 10;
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
        value = value * base + digit;
    }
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
    // Out of its thread's window list; the thread reference goes too, which
    // also ends the cycle of references between the two.
    if (thread_t* t = thread.get()) {
        for (auto it = t->owned_windows.begin(); it != t->owned_windows.end(); ++it) {
            if (it->get() == this) {
                live_handle_t<wnd_t> entry = std::move(*it);
                t->owned_windows.erase(it);
                break;
            }
        }
    }
    thread.reset();
    // The DirectDraw object whose cooperative window this was holds the
    // window as well: dropping the link ends that cycle too.
    directdraw.reset();
}

uint32_t wnd_t::get_long(uint32_t offset) const {
    const size_t index = offset / 4;
    return offset % 4 == 0 && index < longs.size() ? longs[index] : 0;
}

uint32_t wnd_t::set_long(uint32_t offset, uint32_t value) {
    const size_t index = offset / 4;
    if (offset % 4 != 0 || index >= longs.size()) return 0;
    const uint32_t old = longs[index];
    longs[index] = value;
    return old;
}

live_handle_t<wnd_t> wnd_t::top_level_window() {
    constexpr uint32_t ws_child = 0x40000000;
    live_handle_t<wnd_t> window(this);
    // Parent links are host data, but a guest can set them (SetParent): a
    // walk longer than the table has slots has met a loop.
    for (uint32_t steps = 0; steps < handle_table_t::slot_count; ++steps) {
        if (!(window->style() & ws_child) || window->owner_handle == 0) return window;
        live_handle_t<wnd_t> parent(owner, window->owner_handle);
        if (!parent) return window;
        window = std::move(parent);
    }
    return window;
}

live_handle_t<wnd_t> create_window(windows_process_t& process, uint32_t style, uint32_t extended_style,
                                   const qel::wstring_t& class_name, const qel::wstring_t& title, int32_t x,
                                   int32_t y, int32_t width, int32_t height, uint32_t parent, uint32_t menu,
                                   uint32_t instance, uint32_t) {
    constexpr uint32_t ws_child = 0x40000000;
    handle_table_t& handles = *process.handles;
    uint32_t atom = 0;
    const bool by_atom = parse_class_atom(class_name, atom);
    live_handle_t<windowclass_t> window_class;
    for (const live_handle_t<windowclass_t>& candidate : process.window_classes) {
        if (!candidate) continue;
        if (by_atom ? candidate->atom() == atom : same_class_name(candidate->name, class_name)) {
            window_class = candidate;
            break;
        }
    }
    if (!window_class) window_class = process.find_window_class(class_name);
    if (!window_class) return {};

    auto window = std::make_unique<wnd_t>(
        &handles, uint32_t(std::clamp(window_class->window_extra, int32_t(0), max_window_extra)));
    window->window_class = window_class;
    window->thread = process.current_thread;
    if (process.machine) window->process = live_handle_t<process_t>(process.machine->current());
    window->set_long(window_long::window_procedure, window_class->window_procedure);
    window->set_long(window_long::instance, instance);
    window->set_long(window_long::style, style);
    window->set_long(window_long::extended_style, extended_style);
    if (style & ws_child) window->set_long(window_long::id, menu);
    window->class_style = window_class->style;
    window->icon = window_class->icon;
    window->small_icon = window_class->small_icon;
    window->cursor = window_class->cursor;
    window->background = window_class->background;
    window->owner_handle = parent;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    window->client = {0, 0, width, height};
    window->title = title;
    const uint32_t handle = handles.allocate(std::move(window));
    if (!handle) return {};
    live_handle_t<wnd_t> result(&handles, handle);
    if (thread_t* t = result->thread.get()) t->owned_windows.push_back(result);
    // A new window goes in front of its siblings (below the topmost ones).
    if (result->parent()) result->set_z_order(insert_after::top);
    return result;
}

bool post_window_message(windows_t& machine, const live_handle_t<wnd_t>& window, uint32_t message, uint32_t wparam,
                         uint32_t lparam) {
    if (!window) return false;
    thread_t* thread = window->thread.get();
    if (!thread || thread->exited) return false;
    guest_message_t entry;
    entry.hwnd = window.handle;
    entry.message = message;
    entry.wparam = wparam;
    entry.lparam = lparam;
    entry.time = uint32_t(machine.milliseconds());
    entry.x = machine.cursor_x;
    entry.y = machine.cursor_y;
    thread->posted_messages.push_back(entry);
    if (thread->queue_event) set_event(machine, thread->queue_event.handle);
    return true;
}

} // namespace windows
