// Window lookup and enumeration: FindWindow(Ex)A/W, EnumChildWindows,
// GetWindow, GetTopWindow, GetParent, IsChild, IsWindow, IsWindowVisible and
// WindowFromPoint (whose hit test is the host input's window_from_point).
//
// Titles are asked for with WM_GETTEXT and callbacks run guest code in the
// middle of a walk, so a walk holds a reference to the window it stands on
// and reads that window's next-sibling handle only afterwards; a handle
// that no longer names a window ends the list. No walk takes more steps
// than the table has slots (guest-rewritten links may form a cycle).
#include <vector>

#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t walk_limit = handle_table_t::slot_count;

live_handle_t<wnd_t> window_at(const handle_table_t* table, uint32_t handle) {
    if (!handle || !table) return {};
    return live_handle_t<wnd_t>(table, handle);
}

// The handle of a reference, 0 for an empty one (which keeps the value it
// was looked up with).
uint32_t handle_of(const live_handle_t<wnd_t>& window) {
    return window ? window.handle : 0;
}

} // namespace

uint32_t find_window_by(windows_process_t& process, uint32_t parent, uint32_t after, uint32_t class_name,
                        uint32_t title, bool extended, bool wide) {
    // The class: a class handle below 10000h, else a name (an atom reads as
    // "#n"); a name no class has asks for no class.
    live_handle_t<windowclass_t> wanted;
    if (class_name != 0) {
        if (class_name < 0x10000 && class_name % 4 == 0)
            wanted = live_handle_t<windowclass_t>(process.handles, class_name);
        if (!wanted) {
            const std::u16string name = property_key(process, class_name, wide, false);
            wanted = find_window_class(process, qel::wstring_t(name.data(), name.size()));
        }
    }
    qel::wstring_t wanted_title;
    if (title != 0)
        wanted_title = wide ? read_guest_string_w(process, title) : read_guest_string_a(process, title);

    live_handle_t<wnd_t> candidate;
    if (!extended) {
        const live_handle_t<wnd_t>& desktop = process.handles->desktop_window;
        if (!desktop) return 0;
        candidate = window_at(process.handles, desktop->first_child);
    } else {
        live_handle_t<wnd_t> p = parent ? process.find_window(parent) : process.handles->desktop_window;
        if (!p) {
            process.set_last_error(error_invalid_window_handle);
            return 0;
        }
        if (after == 0) {
            candidate = window_at(process.handles, p->first_child);
            if (!candidate) {
                process.set_last_error(error_invalid_window_handle);
                return 0;
            }
        } else {
            live_handle_t<wnd_t> a = process.find_window(after);
            if (!a || window_at(process.handles, a->parent_handle()).get() != p.get()) {
                process.set_last_error(error_invalid_window_handle);
                return 0;
            }
            candidate = window_at(process.handles, a->next_sibling);
        }
    }
    for (uint32_t steps = 0; candidate && steps < walk_limit; ++steps) {
        if (wanted && candidate->window_class.get() == wanted.get()) return candidate.handle;
        if (!wanted_title.empty()) {
            const qel::wstring_t text = wide ? get_window_text_wstring(process, candidate)
                                             : get_window_text_string(process, candidate);
            if (text.size() == wanted_title.size() &&
                std::u16string_view(text.data(), text.size()) ==
                    std::u16string_view(wanted_title.data(), wanted_title.size()))
                return candidate.handle;
        }
        candidate = window_at(process.handles, candidate->next_sibling);
    }
    return 0;
}

uint32_t FindWindowA(windows_process_t& process, uint32_t class_name, uint32_t title) {
    return find_window_by(process, 0, 0, class_name, title, false, false);
}

uint32_t FindWindowW(windows_process_t& process, uint32_t class_name, uint32_t title) {
    return find_window_by(process, 0, 0, class_name, title, false, true);
}

uint32_t FindWindowExA(windows_process_t& process, uint32_t parent, uint32_t after, uint32_t class_name,
                       uint32_t title) {
    return find_window_by(process, parent, after, class_name, title, true, false);
}

uint32_t FindWindowExW(windows_process_t& process, uint32_t parent, uint32_t after, uint32_t class_name,
                       uint32_t title) {
    return find_window_by(process, parent, after, class_name, title, true, true);
}

uint32_t EnumChildWindows(windows_process_t& process, uint32_t parent, uint32_t callback,
                          uint32_t parameter) {
    live_handle_t<wnd_t> p = process.find_window(parent);
    if (!p) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    // Depth first without host recursion (a guest can nest windows deep and
    // this runs on a cothread's small stack): `path` holds the window whose
    // children are being walked at each depth.
    std::vector<live_handle_t<wnd_t>> path;
    live_handle_t<wnd_t> k = window_at(process.handles, p->first_child);
    for (uint32_t steps = 0; steps < 2 * walk_limit; ++steps) {
        if (!k) {
            if (path.empty()) return 1;
            // The walk below path.back() is done: only now its next sibling.
            k = window_at(process.handles, path.back()->next_sibling);
            path.pop_back();
            continue;
        }
        const uint32_t args[2] = {k.handle, parameter};
        if (call_guest32(process, callback, args, 2) == 0) return 0;
        live_handle_t<wnd_t> first = window_at(process.handles, k->first_child);
        path.push_back(std::move(k));
        k = std::move(first);
    }
    return 1;
}

uint32_t GetWindow(windows_process_t& process, uint32_t window, uint32_t command) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    switch (command) {
    case 0: return handle_of(w->first_sibling());
    case 1: return handle_of(w->last_sibling());
    case 2: return w->next_sibling;
    case 3: return handle_of(w->previous_sibling());
    case 4: return w->is_child() ? 0 : w->owner_handle;
    case 5: return w->first_child;
    case 6: return 0;
    default: process.set_last_error(error_invalid_gw_command); return 0;
    }
}

uint32_t GetTopWindow(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> w = window ? process.find_window(window) : process.handles->desktop_window;
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    return w->first_child;
}

uint32_t GetParent(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    return w->owner_handle;
}

uint32_t IsChild(windows_process_t& process, uint32_t parent, uint32_t window) {
    live_handle_t<wnd_t> p = process.find_window(parent);
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!p || !w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    return w->has_ancestor(parent) ? 1 : 0;
}

uint32_t IsWindow(windows_process_t& process, uint32_t window) {
    return process.find_window(window) ? 1 : 0;
}

uint32_t IsWindowVisible(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> w = process.find_window(window);
    // The desktop's own WS_VISIBLE takes part: it is every top-level
    // window's parent.
    for (uint32_t steps = 0; steps < walk_limit; ++steps) {
        if (!w) {
            process.set_last_error(error_invalid_window_handle);
            return 0;
        }
        if (!w->is_visible()) return 0;
        const uint32_t parent = w->parent_handle();
        if (parent == 0) return 1;
        w = window_at(process.handles, parent);
    }
    return 0;
}

uint32_t WindowFromPoint(windows_process_t& process, int32_t x, int32_t y) {
    return handle_of(process.machine->window_from_point(x, y));
}

} // namespace windows
