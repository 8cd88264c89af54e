// The USER32 menu functions: loading menus from templates and resources,
// appending items, checking and enabling them, querying them, and
// DestroyMenu. Nothing here redraws a menu bar; the frame lays its menu out
// again whenever it paints.
#include <exception>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/menu.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// An item with either flag carries no string, so append_menu reads no guest text for it and leaves
// the item's text empty.
constexpr uint32_t no_text_flags = mf_bitmap | mf_ownerdraw;

} // namespace

// Reads a template at `address` of at most `size` bytes and builds its menus with the table's menu
// font. An extended template goes to the system's fatal error, when there is a system, and gives
// 0. A template that was cut short still builds the items read before the cut. A full handle table
// gives 0 and sets last error 8.
uint32_t load_menu_template(windows_process_t& process, uint32_t address, uint32_t size) {
    guest_template_t source(*process.cpu, address, size);
    const menu_template_t layout = read_menu_template(source, process.is_16bit != 0);
    if (layout.extended) {
        if (process.system) process.system->fatal_error("Extended menu template");
        return 0;
    }
    const uint32_t menu = build_menu(*process.handles, process.handles->menu_font.get(), layout);
    if (!menu) process.set_last_error(8);
    return menu;
}

uint32_t LoadMenuIndirect(windows_process_t& process, uint32_t address) {
    // The size is unknown here, so the largest bound is passed. The template's own MF_END marks,
    // or an unreadable byte, end the read.
    return load_menu_template(process, address, 0xFFFFFFFFu);
}

uint32_t load_menu(windows_process_t& process, uint32_t instance, uint32_t name, bool wide) {
    // Looks up the RT_MENU entry in `instance`'s module, or in the program's when `instance` is 0.
    // It gives 0 when the entry or the module is missing, or when resource_address throws: the
    // exception stops here and never reaches the guest.
    const uint32_t entry = FindResource(process, instance, rt_menu, name, 0, wide);
    if (!entry) return 0;
    const module_t* module = module_of_handle(process, instance ? instance : process.program_base);
    if (!module) return 0;
    module_t::resource_data_t data;
    try {
        data = module->resource_address(entry);
    } catch (const std::exception&) {
        return 0;
    }
    return load_menu_template(process, data.address, data.size);
}

uint32_t LoadMenuA(windows_process_t& process, uint32_t instance, uint32_t name) {
    return load_menu(process, instance, name, false);
}

uint32_t LoadMenuW(windows_process_t& process, uint32_t instance, uint32_t name) {
    return load_menu(process, instance, name, true);
}

uint32_t append_menu(windows_process_t& process, uint32_t menu, uint32_t flags, uint32_t id, uint32_t item,
                     bool wide) {
    // Text is read only for string items with a non-null pointer: `wide` picks UTF-16 over ANSI.
    // For MF_POPUP, `id` carries the submenu handle.
    qel::wstring_t text;
    if (!(flags & no_text_flags) && item != 0)
        text = wide ? read_guest_string_w(process, item) : read_guest_string_a(process, item);
    menu_t* target = process.handles->find<menu_t>(menu);
    // A popup's submenu must be a menu that does not hold the menu it joins:
    // a cycle would make every walk down the tree endless.
    if (!target || ((flags & mf_popup) &&
                    (!process.handles->find<menu_t>(id) || menu_contains(*process.handles, id, menu)))) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    // The label and accelerator widths are measured now, at append time, with the table's menu
    // font.
    target->items.push_back(
        construct_menu_item(process.handles->menu_font.get(), flags, id, std::move(text)));
    return 1;
}

uint32_t AppendMenuA(windows_process_t& process, uint32_t menu, uint32_t flags, uint32_t id, uint32_t item) {
    return append_menu(process, menu, flags, id, item, false);
}

uint32_t AppendMenuW(windows_process_t& process, uint32_t menu, uint32_t flags, uint32_t id, uint32_t item) {
    return append_menu(process, menu, flags, id, item, true);
}

namespace {

// The item that CheckMenuItem and EnableMenuItem address: by position in the
// menu, or by command anywhere below it.
menu_item_t* addressed_item(handle_table_t& table, uint32_t menu, uint32_t item, uint32_t flags) {
    menu_t* holder = table.find<menu_t>(menu);
    if (!holder) return nullptr;
    // By position, `item` is an index into `menu` itself. By command, the menu that find_menu_item
    // found, which may be a submenu, and its index take its place.
    uint32_t index = item;
    if (!(flags & mf_byposition)) {
        const auto [found, at] = find_menu_item(table, menu, item);
        if (!found) return nullptr;
        holder = table.find<menu_t>(found);
        index = at;
    }
    // The holder is looked up again from the handle that was returned. A position past the end
    // gives null, and with it an error for the caller.
    if (!holder || index >= holder->items.size()) return nullptr;
    return &holder->items[index];
}

} // namespace

uint32_t CheckMenuItem(windows_process_t& process, uint32_t menu, uint32_t item, uint32_t flags) {
    menu_item_t* target = addressed_item(*process.handles, menu, item, flags);
    if (!target) {
        process.set_last_error(error_invalid_parameter);
        return 0xFFFFFFFFu;
    }
    // Only the old MF_CHECKED bit comes back, and all other flag bits stay. For example, an item
    // with MF_POPUP|MF_CHECKED and `flags` without MF_CHECKED ends up MF_POPUP and returns
    // MF_CHECKED. An unaddressed item gives FFFFFFFFh.
    const uint32_t old = target->flags & mf_checked;
    target->flags = (target->flags & ~mf_checked) | (flags & mf_checked);
    return old;
}

uint32_t EnableMenuItem(windows_process_t& process, uint32_t menu, uint32_t item, uint32_t flags) {
    // Both bits are replaced together from `flags`. So MF_ENABLED, which is 0, clears MF_GRAYED
    // and MF_DISABLED alike and returns whichever of them were set.
    constexpr uint32_t mask = mf_grayed | mf_disabled;
    menu_item_t* target = addressed_item(*process.handles, menu, item, flags);
    if (!target) {
        process.set_last_error(error_invalid_parameter);
        return 0xFFFFFFFFu;
    }
    const uint32_t old = target->flags & mask;
    target->flags = (target->flags & ~mask) | (flags & mask);
    return old;
}

uint32_t DestroyMenu(windows_process_t& process, uint32_t menu) {
    return destroy_menu(*process.handles, menu) ? 1 : 0;
}

uint32_t GetMenu(windows_process_t& process, uint32_t window) {
    const wnd_t* w = process.handles->find<wnd_t>(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    // 0 when the window's menu reference is empty, even though the window exists.
    return w->menu ? w->menu.handle : 0;
}

uint32_t GetMenuItemCount(windows_process_t& process, uint32_t menu) {
    const menu_t* m = process.handles->find<menu_t>(menu);
    // FFFFFFFFh, not 0, marks a value that is no menu, since 0 is a valid count.
    return m ? uint32_t(m->items.size()) : 0xFFFFFFFFu;
}

uint32_t GetMenuItemID(windows_process_t& process, uint32_t menu, uint32_t position) {
    const menu_t* m = process.handles->find<menu_t>(menu);
    if (!m) return 0;
    // An unknown menu gives 0. A position past the end, or a popup item, gives FFFFFFFFh.
    if (position >= m->items.size() || (m->items[position].flags & mf_popup)) return 0xFFFFFFFFu;
    return m->items[position].id;
}

uint32_t GetSubMenu(windows_process_t& process, uint32_t menu, uint32_t position) {
    const menu_t* m = process.handles->find<menu_t>(menu);
    if (!m || position >= m->items.size() || !(m->items[position].flags & mf_popup)) return 0;
    // A popup item's id is its submenu handle. It is returned as stored, with no check that it
    // still names a menu.
    return m->items[position].id;
}

uint32_t GetSystemMenu(windows_process_t& process, uint32_t window, uint32_t revert) {
    const wnd_t* w = process.handles->find<wnd_t>(window);
    // A nonzero `revert` always gives 0, and no copy is made. Otherwise the result is the window's
    // stored system menu handle.
    if (!w || revert) return 0;
    return w->system_menu;
}

} // namespace windows
