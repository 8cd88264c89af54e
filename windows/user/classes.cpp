// Window classes of guest programs: registration, unregistration, the class
// queries and the lookup by name that window creation uses.
//
// A class's handle value is also its atom. Lookups by name see only the
// calling process's classes (handle-table slots under its tag), compare
// without regard to ASCII case, and find the lowest slot when a name was
// registered twice; a class handle finds its class whatever process made it.
#include "i386/i386.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/structures.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// Lower-cases A-Z only; every other unit, accented letters included, is compared as it stands.
char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Needs equal length and equal units after fold: "MyWnd" and "MYWND" match, but "MyWnd" and "MyWnd
// " do not.
bool same_name(const qel::wstring_t& a, const qel::wstring_t& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The guest's WNDCLASSEX image: cbSize, style, lpfnWndProc, cbClsExtra,
// cbWndExtra, hInstance, hIcon, hCursor, hbrBackground, lpszMenuName,
// lpszClassName, hIconSm. A WNDCLASS fills words 1 to 10.
struct class_image_t {
    // Zero-initialised, so the words a WNDCLASS does not fill (cbSize and hIconSm) read as 0.
    uint32_t words[12] = {};
};

} // namespace

// Scans every slot from 0 upward and returns on the first match. With no handle table the answer
// is an empty handle.
live_handle_t<windowclass_t> find_window_class(windows_process_t& process, const qel::wstring_t& name) {
    if (!process.handles) return {};
    for (uint32_t slot = 0; slot < handle_table_t::slot_count; ++slot) {
        const handle_table_t::slot_t& entry = process.handles->slots[slot];
        // A class unregistered while windows still hold it keeps its slot
        // until they go, but no longer answers to its name.
        if (!entry.object || entry.object->type != handle_type::windowclass ||
            entry.tag != process.handles->current_tag || entry.object->pins == 0)
            continue;
        if (same_name(static_cast<const windowclass_t*>(entry.object)->name, name))
            return live_handle_t<windowclass_t>(process.handles, handle_table_t::value_of(slot, entry.tag));
    }
    return {};
}

// A value up to FFFFh that is a multiple of 4 is first tried as a class handle, and its slot must
// hold a pinned class. Any value not resolved that way is read as the address of a name, ANSI or
// UTF-16 according to wide, and looked up by find_window_class.
live_handle_t<windowclass_t> resolve_window_class(windows_process_t& process, uint32_t value, bool wide) {
    if (value <= 0xFFFF && value % 4 == 0 && process.handles) {
        const int32_t slot = handle_table_t::slot_of(value);
        if (slot >= 0) {
            const handle_table_t::slot_t& entry = process.handles->slots[size_t(slot)];
            if (entry.object && entry.object->type == handle_type::windowclass && entry.object->pins != 0)
                return live_handle_t<windowclass_t>(process.handles,
                                                    handle_table_t::value_of(uint32_t(slot), entry.tag));
        }
    }
    return find_window_class(process, wide ? read_guest_string_w(process, value)
                                           : read_guest_string_a(process, value));
}

// Values up to FFFFh come back unchanged. Otherwise the text and its NUL are copied into a held
// process-heap block of (length + 1) x unit bytes, which is 10 bytes for the wide "Main". With no
// process heap, or a failed allocation, the caller's own address is kept.
uint32_t copy_class_string(windows_process_t& process, uint32_t address, bool wide) {
    // Kept on the process heap so the class's pointers outlive the caller's
    // strings.
    if (address <= 0xFFFF) return address;
    const qel::wstring_t text =
        wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
    const uint32_t unit = wide ? 2 : 1;
    const uint32_t copy =
        process.process_heap ? process.process_heap->alloc_held(uint32_t(text.size() + 1) * unit) : 0;
    if (!copy) return address;
    if (wide)
        write_guest_string_w(*process.cpu, copy, uint32_t(text.size() + 1), text);
    else
        write_guest_string_a(*process.cpu, copy, uint32_t(text.size() + 1), text);
    return copy;
}

// Registers without checking for an existing class of the same name, so a second registration
// takes its own slot and lookups by name keep finding the first. Returns the new handle, which is
// also the atom, or 0.
uint32_t register_window_class(windows_process_t& process, uint32_t address, bool extended, bool wide) {
    class_image_t image;
    const uint32_t first = extended ? 0 : 1;
    const uint32_t size = extended ? wndclassex_size : wndclass_size;
    // Reads size / 4 dwords starting at word first, so both structure shapes land with each field
    // at the same index and the code below reads one layout.
    for (uint32_t i = 0; i < size / 4; ++i)
        image.words[first + i] = process.cpu->read_linear32(address + 4 * i);
    uint32_t* w = image.words;
    // Only the extended form has cbSize, and a cbSize smaller than WNDCLASSEX is refused.
    if (extended && w[0] < wndclassex_size) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    // Every window of the class carries cbWndExtra bytes.
    if (int32_t(w[4]) < 0 || int32_t(w[4]) > max_window_extra) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    // The name is read from the caller's pointer before w[10] is replaced by the copy. The object
    // keeps both the text, for lookups, and the copied pointer, for the queries.
    const qel::wstring_t name =
        wide ? read_guest_string_w(process, w[10]) : read_guest_string_a(process, w[10]);
    // A null menu name stays 0 and is not copied.
    if (w[9]) w[9] = copy_class_string(process, w[9], wide);
    w[10] = copy_class_string(process, w[10], wide);
    auto object = std::make_unique<windowclass_t>(process.handles, w[1], w[2], int32_t(w[3]), int32_t(w[4]),
                                                  w[5], w[6], w[7], w[8], w[9], w[10], name);
    // Size and small icon are set only from a WNDCLASSEX; a WNDCLASS leaves them as the
    // constructor sets them.
    if (extended) {
        object->size = w[0];
        object->small_icon = w[11];
    }
    // A 0 from allocate is returned as the failure, with the last error set.
    const uint32_t handle = process.handles->allocate(std::move(object));
    if (!handle) process.set_last_error(8);
    return handle;
}

uint32_t RegisterClassA(windows_process_t& process, uint32_t wndclass) {
    return register_window_class(process, wndclass, false, false);
}

uint32_t RegisterClassW(windows_process_t& process, uint32_t wndclass) {
    return register_window_class(process, wndclass, false, true);
}

uint32_t RegisterClassExA(windows_process_t& process, uint32_t wndclass) {
    return register_window_class(process, wndclass, true, false);
}

uint32_t RegisterClassExW(windows_process_t& process, uint32_t wndclass) {
    return register_window_class(process, wndclass, true, true);
}

// Looks the class up as the queries do, so a handle of another process's class is found. That
// class is left open, yet the call still returns 1.
uint32_t unregister_window_class(windows_process_t& process, uint32_t value, bool wide) {
    live_handle_t<windowclass_t> found = resolve_window_class(process, value, wide);
    if (!found) {
        process.set_last_error(error_class_not_found);
        return 0;
    }
    // Only the process's own classes close; windows of the class keep its
    // handle, and their class queries fail once it is gone.
    const int32_t slot = handle_table_t::slot_of(found.handle);
    if (slot >= 0 && process.handles->slots[size_t(slot)].tag == process.handles->current_tag)
        process.handles->close(found.handle, handle_type::windowclass);
    return 1;
}

uint32_t UnregisterClassA(windows_process_t& process, uint32_t name, uint32_t) {
    return unregister_window_class(process, name, false);
}

uint32_t UnregisterClassW(windows_process_t& process, uint32_t name, uint32_t) {
    return unregister_window_class(process, name, true);
}

// Writes ten dwords in WNDCLASS order from wndclass onward. The menu and class names written are
// the pointers kept at registration, which point at the process-heap copies unless the value was
// FFFFh or below or the copy failed.
uint32_t get_class_info(windows_process_t& process, uint32_t name, uint32_t wndclass, bool wide) {
    live_handle_t<windowclass_t> c = resolve_window_class(process, name, wide);
    if (!c) {
        process.set_last_error(error_class_not_found);
        return 0;
    }
    const uint32_t words[10] = {c->style,
                                c->window_procedure,
                                uint32_t(c->class_extra),
                                uint32_t(c->window_extra),
                                c->instance,
                                c->icon,
                                c->cursor,
                                c->background,
                                c->menu_name,
                                c->class_name};
    for (uint32_t i = 0; i < 10; ++i)
        process.cpu->write_linear32(wndclass + 4 * i, words[i]);
    return 1;
}

// The instance argument is ignored: the class is found by name or handle alone.
uint32_t GetClassInfoA(windows_process_t& process, uint32_t, uint32_t name, uint32_t wndclass) {
    return get_class_info(process, name, wndclass, false);
}

uint32_t GetClassInfoW(windows_process_t& process, uint32_t, uint32_t name, uint32_t wndclass) {
    return get_class_info(process, name, wndclass, true);
}

// Sets ERROR_INVALID_WINDOW_HANDLE both for an unknown window and for a window whose class has
// been unregistered.
live_handle_t<windowclass_t> class_of_window(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> w = process.find_window(window);
    live_handle_t<windowclass_t> c;
    // The window holds its class's handle only: a class unregistered under
    // live windows no longer answers for them.
    if (w && w->window_class && w->window_class->pins != 0)
        c = live_handle_t<windowclass_t>(process.handles, w->window_class.handle);
    if (!c) process.set_last_error(error_invalid_window_handle);
    return c;
}

uint32_t GetClassLongA(windows_process_t& process, uint32_t window, int32_t index) {
    live_handle_t<windowclass_t> c = class_of_window(process, window);
    if (!c) return 0;
    // Negative indexes select class fields, and -32 gives the class handle, which is its atom. Any
    // other index, positive ones included, returns 0 without setting an error.
    switch (index) {
    case -32: return c.handle;
    case -26: return c->style;
    case -24: return c->window_procedure;
    case -20: return uint32_t(c->class_extra);
    case -18: return uint32_t(c->window_extra);
    case -16: return c->instance;
    case -14: return c->icon;
    case -12: return c->cursor;
    case -10: return c->background;
    case -8: return c->menu_name;
    default: return 0;
    }
}

uint32_t get_class_name(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size,
                        bool wide) {
    live_handle_t<windowclass_t> c = class_of_window(process, window);
    if (!c) return 0;
    if (size == 0) return 0;
    const std::u16string_view name(c->name.data(), c->name.size());
    // The count returned is the name cut to size - 1 units, leaving room for the NUL: "Button"
    // with size 4 gives 3, and with size 20 gives 6. A size of 0 returns before anything is
    // written.
    const std::u16string_view shown = name.substr(0, std::min<size_t>(name.size(), size - 1));
    if (wide)
        write_guest_string_w(process, buffer, size, name);
    else
        write_guest_string_a(process, buffer, size, name);
    return uint32_t(shown.size());
}

uint32_t GetClassNameA(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size) {
    return get_class_name(process, window, buffer, size, false);
}

uint32_t GetClassNameW(windows_process_t& process, uint32_t window, uint32_t buffer, uint32_t size) {
    return get_class_name(process, window, buffer, size, true);
}

} // namespace windows
