// Window creation: the class resolved, the style fixed up, default
// positions, the window registered and linked into the tree, then the
// creation messages in their fixed order with a CREATESTRUCT on the guest
// stack; and the exchanges of that sequence that other code shares
// (WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_PARENTNOTIFY).
//
// Every message goes to the new window, which belongs to the calling
// thread, so its procedure runs before creation goes on. The procedure can
// do anything meanwhile, DestroyWindow of the new window included: the
// counted reference held here keeps the object, and creation ends as a
// failure once the window has been destroyed.
#include <algorithm>
#include <array>

#include "i386/i386.h"
#include "windows/core/cothread.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t sixteen_bit_procedure = 0x80000000;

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

// Messages reach a procedure only from a cothread: the host's own set-up
// outside any API call has no guest thread to run it on.
bool guest_code_can_run(const windows_process_t& process) {
    return process.machine && process.machine->fibers && !process.machine->fibers->on_main();
}

point_t screen_size(const windows_process_t& process) {
    if (!process.machine) return {640, 480};
    return {int32_t(process.machine->display_mode.width), int32_t(process.machine->display_mode.height)};
}

// The windows of the calling process: handle-table slots holding a window
// under the current tag.
uint32_t windows_of_current_process(const handle_table_t& handles) {
    uint32_t count = 0;
    for (const handle_table_t::slot_t& slot : handles.slots)
        if (slot.object && slot.object->type == handle_type::wnd && slot.tag == handles.current_tag) ++count;
    return count;
}

// Position and size, the client rectangle growing or shrinking with the
// size; each change marks the visible regions.
void place(wnd_t& window, int32_t x, int32_t y, int32_t width, int32_t height) {
    window.x = x;
    window.y = y;
    window.invalidate_visible_region(false);
    // A guest's extreme coordinates wrap as 32-bit values.
    window.client.right = wrapping_add(window.client.right, wrapping_sub(width, window.width));
    window.client.bottom = wrapping_add(window.client.bottom, wrapping_sub(height, window.height));
    window.width = width;
    window.height = height;
    window.invalidate_visible_region(false);
}

// A half-made window refused by the CBT hook or its WM_NCCREATE: out of its
// thread's list and its handle closed, which takes it out of the tree. It
// has had no WM_DESTROY, and gets none.
void abandon(windows_process_t& process, live_handle_t<wnd_t>& window) {
    window->detach_from_thread();
    window->destruction = wnd_t::destruction_t::released;
    process.handles->close(window.handle, handle_type::wnd);
    window.reset();
}

bool destroyed(const live_handle_t<wnd_t>& window) {
    return window->destruction != wnd_t::destruction_t::none;
}

live_handle_t<wnd_t> make_window(windows_process_t& process, const live_handle_t<windowclass_t>& window_class,
                                 uint32_t class_argument, uint32_t style, uint32_t extended_style,
                                 const qel::wstring_t& title, int32_t x, int32_t y, int32_t width,
                                 int32_t height, uint32_t parent, uint32_t menu, uint32_t instance,
                                 uint32_t parameter) {
    // 1. The class.
    if (!window_class) {
        process.set_last_error(error_class_not_found);
        return {};
    }
    handle_table_t& handles = *process.handles;

    // 2. Style fix-ups: a child is never a popup nor minimised; any other
    //    window loses the minimise bits. An overlapped window always has a
    //    caption, and every top-level window clips its siblings.
    uint32_t s = style;
    if (s & ws_child)
        s &= ~(ws_popup | ws_minimize);
    else
        s &= ~(ws_minimize | ws_minimizebox);
    if (!(s & (ws_popup | ws_child))) s |= ws_caption;
    if (!(s & ws_child)) s |= ws_clipsiblings;

    // 3. A program's first windows never start minimised or maximised.
    if (windows_of_current_process(handles) < 2) s &= ~(ws_minimize | ws_maximize);

    // 4. Default position and size.
    if (x == cw_usedefault) x = y = (s & ws_child) ? 0 : 100;
    if (width == cw_usedefault) {
        if (s & ws_child) {
            width = height = 0;
        } else {
            const point_t screen = screen_size(process);
            width = wrapping_sub(screen.x, x);
            height = wrapping_sub(screen.y, y);
        }
    }

    // 5. The parent.
    live_handle_t<wnd_t> parent_window;
    if (parent != 0) {
        parent_window = process.find_window(parent);
        if (!parent_window) {
            process.set_last_error(error_invalid_window_handle);
            return {};
        }
    }
    if ((s & ws_child) && parent == 0) {
        process.set_last_error(error_child_without_parent);
        return {};
    }

    // 6. The window, registered and in its thread's list.
    auto object = std::make_unique<wnd_t>(
        &handles, uint32_t(std::clamp(window_class->window_extra, int32_t(0), max_window_extra)));
    object->window_class = window_class;
    object->thread = process.current_thread;
    if (process.machine) object->process = live_handle_t<process_t>(process.machine->current());
    object->set_long(window_long::window_procedure, window_class->window_procedure);
    object->set_long(window_long::instance, instance);
    object->class_style = window_class->style;
    object->icon = window_class->icon;
    object->small_icon = window_class->small_icon;
    object->cursor = window_class->cursor;
    object->background = window_class->background;
    object->title = title;
    const uint32_t handle = handles.allocate(std::move(object));
    if (!handle) {
        process.set_last_error(error_not_enough_memory);
        return {};
    }
    live_handle_t<wnd_t> window(&handles, handle);
    if (thread_t* t = window->thread.get()) t->owned_windows.push_back(window);

    // 7. The window is shown at the end, once it is complete.
    const bool visible = (s & ws_visible) != 0;
    s &= ~ws_visible;

    // 8. Geometry and styles.
    place(*window, x, y, width, height);
    window->set_long(window_long::style, s);
    window->invalidate_visible_region(false);
    window->set_long(window_long::extended_style, extended_style);
    window->invalidate_visible_region(false);

    // 9. The tree: a child goes below its siblings; a top-level window is
    //    owned by the top-level window of the parent argument and goes in
    //    front (below the topmost windows, above its owner).
    if (s & ws_child) {
        window->owner_handle = parent;
        window->set_long(window_long::id, menu);
        window->set_z_order(hwnd_bottom);
    } else {
        if (parent_window) {
            live_handle_t<wnd_t> top = parent_window->top_level_window();
            window->owner_handle = top ? top.handle : 0;
        }
        if (menu != 0) {
            live_handle_t<handle_base_t> bar(&handles, menu);
            if (bar && bar->type == handle_type::menu) window->menu = std::move(bar);
        }
        window->set_z_order(hwnd_top);
    }
    parent_window.reset();

    const bool messages = guest_code_can_run(process);
    if (messages) {
        i386::i386_t& cpu = *process.cpu;
        // 10. The ANSI title directly above the CREATESTRUCT (its block
        //     rounded to whole dwords, so the stack stays aligned).
        const uint32_t title_bytes = uint32_t(title.size()) + 1;
        guest_stack_temp_t title_copy(process, (title_bytes + 3) & ~3u);
        write_guest_string_a(cpu, title_copy.address, title_bytes, title);
        guest_stack_temp_t create(process, createstruct_size);
        const uint32_t fields[createstruct_size / 4] = {parameter,
                                                        instance,
                                                        (s & ws_child) ? 0 : menu,
                                                        window->parent_handle(),
                                                        uint32_t(window->height),
                                                        uint32_t(window->width),
                                                        uint32_t(window->y),
                                                        uint32_t(window->x),
                                                        s,
                                                        title_copy.address,
                                                        class_argument,
                                                        extended_style};
        for (uint32_t i = 0; i < createstruct_size / 4; ++i)
            cpu.write_linear32(create.address + 4 * i, fields[i]);

        // 11. The CBT hook may refuse the window, place it elsewhere in the
        //     z-order, or change its rectangle in the CREATESTRUCT.
        const thread_t* self = process.current_thread.get();
        if (self && !self->hook_chains[uint32_t(wh_cbt) + 1].empty()) {
            uint32_t above = 0;
            if (live_handle_t<wnd_t> previous = window->previous_sibling()) above = previous.handle;
            uint32_t refused = 0;
            uint32_t insert_after_value = above;
            {
                guest_stack_temp_t cbt(process, 8);
                cpu.write_linear32(cbt.address, create.address);
                cpu.write_linear32(cbt.address + 4, above);
                refused = call_hook(process, wh_cbt, hcbt_createwnd, handle, cbt.address);
                insert_after_value = cpu.read_linear32(cbt.address + 4);
            }
            if (refused) {
                abandon(process, window);
                return {};
            }
            if ((insert_after_value ^ above) & 0xFFFF) window->set_z_order(int32_t(insert_after_value));
            place(*window, int32_t(cpu.read_linear32(create.address + 28)),
                  int32_t(cpu.read_linear32(create.address + 24)),
                  int32_t(cpu.read_linear32(create.address + 20)),
                  int32_t(cpu.read_linear32(create.address + 16)));
        }

        // 12. Tracking sizes and the maximised placement.
        apply_min_max_info(process, window);

        // 13. WM_NCCREATE: 0 refuses the window, which gets nothing more.
        if (SendMessageA(process, handle, wm_nccreate, 0, create.address) == 0) {
            abandon(process, window);
            return {};
        }
        if (destroyed(window)) return {};

        // 14. The client area.
        recalc_client_area(process, window,
                           {window->x, window->y, wrapping_add(window->x, window->width),
                            wrapping_add(window->y, window->height)});

        // 15. WM_CREATE: -1 destroys the window.
        if (SendMessageA(process, handle, wm_create, 0, create.address) == 0xFFFFFFFF) {
            DestroyWindow(process, handle);
            return {};
        }
        if (destroyed(window)) return {};
        // 16. The title copy and the CREATESTRUCT go with their scope.
    }

    // 17. A child learns its size and place, and its ancestors of its birth.
    if (messages && window->is_child()) {
        SendMessageA(process, handle, wm_size, 0,
                     uint32_t(uint16_t(window->height)) << 16 | uint16_t(window->width));
        SendMessageA(process, handle, wm_move, 0, uint32_t(uint16_t(window->y)) << 16 | uint16_t(window->x));
        const uint32_t id = window->get_long(window_long::id);
        send_parent_notify(process, window, id << 16 | wm_create, handle);
        if (destroyed(window)) return {};
    }

    // 18. Shown last, complete.
    if (visible) {
        ShowWindow(process, window, sw_shownormal);
        if (destroyed(window)) return {};
    }
    return window;
}

} // namespace

live_handle_t<wnd_t> create_window(windows_process_t& process, uint32_t style, uint32_t extended_style,
                                   uint32_t class_argument, const qel::wstring_t& title, int32_t x, int32_t y,
                                   int32_t width, int32_t height, uint32_t parent, uint32_t menu,
                                   uint32_t instance, uint32_t parameter, bool wide_class_name) {
    const live_handle_t<windowclass_t> window_class =
        resolve_window_class(process, class_argument, wide_class_name);
    return make_window(process, window_class, class_argument, style, extended_style, title, x, y, width,
                       height, parent, menu, instance, parameter);
}

live_handle_t<wnd_t> create_window(windows_process_t& process, uint32_t style, uint32_t extended_style,
                                   const qel::wstring_t& class_name, const qel::wstring_t& title, int32_t x,
                                   int32_t y, int32_t width, int32_t height, uint32_t parent, uint32_t menu,
                                   uint32_t instance, uint32_t parameter) {
    uint32_t atom = 0;
    const bool by_atom = parse_class_atom(class_name, atom);
    live_handle_t<windowclass_t> window_class;
    for (const live_handle_t<windowclass_t>& candidate : process.user_state->window_classes) {
        if (!candidate) continue;
        if (by_atom ? candidate->atom() == atom : same_class_name(candidate->name, class_name)) {
            window_class = candidate;
            break;
        }
    }
    if (!window_class) window_class = find_window_class(process, class_name);
    // The class argument a guest would have passed: the atom, or the class's
    // own name string.
    const uint32_t class_argument = by_atom ? atom : window_class ? window_class->class_name : 0;
    return make_window(process, window_class, class_argument, style, extended_style, title, x, y, width,
                       height, parent, menu, instance, parameter);
}

uint32_t CreateWindowExA(windows_process_t& process, uint32_t extended_style, uint32_t class_name,
                         uint32_t title, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t parent, uint32_t menu, uint32_t instance, uint32_t parameter) {
    const live_handle_t<wnd_t> window =
        create_window(process, style, extended_style, class_name, read_guest_string_a(process, title), x, y,
                      width, height, parent, menu, instance, parameter, false);
    return window ? window.handle : 0;
}

uint32_t CreateWindowExW(windows_process_t& process, uint32_t extended_style, uint32_t class_name,
                         uint32_t title, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t parent, uint32_t menu, uint32_t instance, uint32_t parameter) {
    const live_handle_t<wnd_t> window =
        create_window(process, style, extended_style, class_name, read_guest_string_w(process, title), x, y,
                      width, height, parent, menu, instance, parameter, true);
    return window ? window.handle : 0;
}

uint32_t get_min_max_info(windows_process_t& process, live_handle_t<wnd_t> window,
                          std::array<int32_t, 10>& info) {
    const point_t screen = screen_size(process);
    const bool sixteen_bit = (window->get_long(window_long::window_procedure) & sixteen_bit_procedure) != 0;
    const int32_t b = frame_border_width(window->style(), sixteen_bit);
    // The reserved point stays as the caller set it.
    info[2] = screen.x + 2 * b;
    info[3] = screen.y + 2 * b;
    info[4] = -b;
    info[5] = -b;
    info[6] = 112;
    info[7] = 27;
    info[8] = screen.x + 12;
    info[9] = screen.y + 12;
    uint32_t result = 0;
    {
        guest_stack_temp_t block(process, minmaxinfo_size);
        for (uint32_t i = 0; i < 10; ++i)
            process.cpu->write_linear32(block.address + 4 * i, uint32_t(info[i]));
        result = SendMessageA(process, window.handle, wm_getminmaxinfo, 0, block.address);
        for (uint32_t i = 0; i < 10; ++i)
            info[i] = int32_t(process.cpu->read_linear32(block.address + 4 * i));
    }
    window.reset();
    return result;
}

void apply_min_max_info(windows_process_t& process, live_handle_t<wnd_t> window) {
    const uint32_t style = window->style();
    if ((style & ws_caption) != ws_caption && !(style & ws_thickframe)) return;
    std::array<int32_t, 10> info{};
    get_min_max_info(process, window, info);
    if (window->style() & ws_maximize) {
        window->x = info[4];
        window->y = info[5];
        window->width = info[2];
        window->height = info[3];
    } else {
        window->width = std::min(std::max(window->width, info[6]), info[8]);
        window->height = std::min(std::max(window->height, info[7]), info[9]);
    }
    window->invalidate_visible_region(false);
}

void recalc_client_area(windows_process_t& process, live_handle_t<wnd_t> window, const rect_t& rect) {
    rect_t answer = rect;
    {
        guest_stack_temp_t block(process, 16);
        const uint32_t words[4] = {uint32_t(rect.left), uint32_t(rect.top), uint32_t(rect.right),
                                   uint32_t(rect.bottom)};
        for (uint32_t i = 0; i < 4; ++i)
            process.cpu->write_linear32(block.address + 4 * i, words[i]);
        SendMessageA(process, window.handle, wm_nccalcsize, 0, block.address);
        answer = {int32_t(process.cpu->read_linear32(block.address)),
                  int32_t(process.cpu->read_linear32(block.address + 4)),
                  int32_t(process.cpu->read_linear32(block.address + 8)),
                  int32_t(process.cpu->read_linear32(block.address + 12))};
    }
    window->client = {wrapping_sub(answer.left, rect.left), wrapping_sub(answer.top, rect.top),
                      wrapping_sub(answer.right, rect.left), wrapping_sub(answer.bottom, rect.top)};
    // The children's visible regions hang on the client area.
    window->invalidate_visible_region(false);
    // The built-in scroll bars follow WS_HSCROLL and WS_VSCROLL.
    update_scroll_bars(process, std::move(window));
}

void send_parent_notify(windows_process_t& process, live_handle_t<wnd_t> window, uint32_t wparam,
                        uint32_t lparam) {
    // Up the ancestors as a loop: a deep chain of children must not deepen
    // the host stack.
    for (uint32_t steps = 0; window && steps < handle_table_t::slot_count; ++steps) {
        if (!window->is_child() || (window->extended_style() & ws_ex_noparentnotify)) return;
        live_handle_t<wnd_t> parent = window->parent();
        if (!parent) return;
        SendMessageA(process, parent.handle, wm_parentnotify, wparam, lparam);
        window = std::move(parent);
    }
}

} // namespace windows
