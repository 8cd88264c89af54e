// The desktop host's event dispatcher: every SDL event of the UI thread goes
// to the overlay (message boxes and menus), to the emulated keyboard and
// mouse, or to the host itself (window changes, presents, pointer warps,
// dropped files). Also the pointer capture and the cursor of each UI tick,
// and the media that dropped images add to the game's drives.
//
// Nothing here touches the machine's devices directly: keys go through the
// keyboard controller's locked inbox, the mouse through the mouse state's
// lock, and the emulation thread takes both when it next runs.
#include <algorithm>
#include <system_error>

#include "filesystem/collection.h"
#include "host/host_commands.h"
#include "host/overlay_keys.h"
#include "host/scancodes.h"
#include "host/sdl_host.h"
#include "machine/dos.h"
#include "machine/system.h"
#include "qel/exception.h"

namespace {

bool same_host_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ignored;
    return std::filesystem::absolute(a, ignored).lexically_normal() ==
           std::filesystem::absolute(b, ignored).lexically_normal();
}

} // namespace

bool os_interface_sdl_base_t::handle_event(const SDL_Event& event) {
    if (event.type == present_event_type) {
        // Cleared first: a frame that arrives while this one is drawn asks
        // again, and requests in between fold into this present.
        present_requested.store(false, std::memory_order_release);
        present_window(false);
        return false;
    }
    if (event.type == warp_event_type) {
        if (window != nullptr)
            SDL_WarpMouseInWindow(window, warp_coordinate(event.user, 0), warp_coordinate(event.user, 1));
        return false;
    }
    if (event.type == message_box_event_type) {
        on_message_box_event();
        return false;
    }
    system_t* m = machine();
    switch (event.type) {
    case SDL_QUIT:
        if (swallow_next_quit) {
            swallow_next_quit = false;
            return false;
        }
        // Without a machine the loop ends. A running game asks the player
        // first; one already on its way out ends the loop with a quit of its
        // own once its emulation thread is done.
        if (m == nullptr) return true;
        if (m->run_state.load(std::memory_order_acquire) == system_t::state_running) confirm_exit();
        return false;
    case SDL_WINDOWEVENT: on_window_event(event.window); return false;
    case SDL_KEYDOWN: on_key_down(event.key); return false;
    case SDL_KEYUP: on_key_up(event.key); return false;
    case SDL_MOUSEMOTION:
        if (m != nullptr && box_stack.empty() && menu_stack.empty()) {
            if (!is_paused())
                update_mouse(event.motion.x, event.motion.y, mouse.buttons(), event.motion.xrel, event.motion.yrel);
        } else {
            overlay_pointer(event.motion.x, event.motion.y, pointer_move);
        }
        return false;
    case SDL_MOUSEBUTTONDOWN:
        if (ui_has_focus()) {
            overlay_pointer(event.button.x, event.button.y, pointer_press);
        } else if (is_paused()) {
            set_user_pause(false); // any click resumes
        } else {
            update_mouse(event.button.x, event.button.y, mouse.buttons() | host::mouse_button_bit(event.button.button),
                         0, 0);
        }
        return false;
    case SDL_MOUSEBUTTONUP:
        if (ui_has_focus())
            overlay_pointer(event.button.x, event.button.y, pointer_release);
        else if (!is_paused())
            update_mouse(event.button.x, event.button.y,
                         mouse.buttons() & ~host::mouse_button_bit(event.button.button), 0, 0);
        return false;
    case SDL_DROPBEGIN: drop_list.clear(); return false;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            drop_list.emplace_back(event.drop.file);
            SDL_free(event.drop.file);
        }
        return false;
    case SDL_DROPTEXT: SDL_free(event.drop.file); return false;
    case SDL_DROPCOMPLETE:
        if (drop_list.empty()) return false;
        if (window != nullptr) SDL_RaiseWindow(window);
        // Without a game the game manager takes drops.
        if (m != nullptr)
            mount_dropped_paths(drop_list);
        else if (front_end_ != nullptr)
            front_end_->files_dropped(drop_list);
        return false;
    default: return false;
    }
}

void os_interface_sdl_base_t::begin_input(uint64_t start) {
    run_start = start;
    keys.clear_held_at_start();
    game_keys.reset();
}

void os_interface_sdl_base_t::release_game_keys() {
    game_keys.reset();
    system_t* m = machine();
    if (m != nullptr && m->keyboard) m->keyboard->release_all();
}

void os_interface_sdl_base_t::on_window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED:
        window_inactive = true;
        // Keys released while another window had the keyboard never arrive.
        release_game_keys();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        window_inactive = false;
        release_game_keys();
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        window_maximized = true;
        save_window_settings();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        window_inactive = false;
        window_maximized = false;
        if (window != nullptr && !window_mode_changing && !full_screen()) {
            const host::rect_t& b = window_settings.bounds;
            SDL_SetWindowPosition(window, b.x, b.y);
            SDL_SetWindowSize(window, b.width, b.height);
        }
        save_window_settings();
        release_game_keys();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // Without a game there is nothing to confirm: the game manager
        // leaves (its running jobs are cancelled on the way out), and a
        // quit that follows finds the loop ended already.
        if (machine() == nullptr) {
            if (front_end_ != nullptr) front_end_->request_exit();
            break;
        }
        // A Windows game cropped to its window closes that window itself
        // (its main window is asked to); the host's own Exit always asks
        // the player.
        if (event.data1 == host::exit_close_marker || machine()->config.osenv != osenv_t::win32 ||
            !machine()->request_windows_close())
            confirm_exit();
        // SDL follows a close request of its last window with a quit, which
        // this prompt answers already. The exit command's own close event
        // comes from SDL's queue alone, and no quit follows it.
        if (event.data1 != host::exit_close_marker) swallow_next_quit = true;
        break;
    case SDL_WINDOWEVENT_MOVED: save_window_settings(); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
        present_window(true);
        save_window_settings();
        break;
    case SDL_WINDOWEVENT_EXPOSED: present_window(true); break;
    default: break;
    }
}

void os_interface_sdl_base_t::on_key_down(const SDL_KeyboardEvent& key) {
    const int s = key.keysym.scancode & 0xFF;
    // A key still held from before the loop began (the key that started
    // the game) is kept from the game, repeats included, until released.
    if (now() < run_start + tick_frequency() / 4) {
        keys.mark_held_at_start(s);
        return;
    }
    if (keys.is_held_at_start(s)) return;
    keys.press(s);
    // Without a game the keys are the game manager's.
    if (machine() != nullptr) {
        if (handle_hot_key(key)) return;
    } else if (front_end_ != nullptr && front_end_->map_key(key)) {
        return;
    }
    if (ui_has_focus()) {
        if (!box_stack.empty())
            message_box_key(key);
        else if (!menu_stack.empty())
            menu_key(key);
        else if (front_end_ != nullptr && machine() == nullptr)
            front_end_->key_down(key);
        return;
    }
    if (!is_paused()) {
        system_t* m = machine();
        // A key without a PC scan code sends 0 (80h when released).
        if (m->keyboard) m->keyboard->set_key(host::pc_scan_code(s), true);
        game_keys[size_t(s)] = true;
        return;
    }
    // Paused: any key but a modifier resumes, and is not typed.
    if (!is_resume_neutral_key(key)) set_user_pause(false);
}

void os_interface_sdl_base_t::on_key_up(const SDL_KeyboardEvent& key) {
    const int s = key.keysym.scancode & 0xFF;
    keys.release(s);
    system_t* m = machine();
    // Only a key whose press the game saw is released to it: a key that
    // answered a box, resumed a pause or was held from before the game
    // started leaves no stray break code.
    const bool pressed_in_game = game_keys[size_t(s)];
    game_keys[size_t(s)] = false;
    if (m == nullptr || !box_stack.empty() || !menu_stack.empty() || is_paused() || !pressed_in_game) return;
    if (m->keyboard) m->keyboard->set_key(host::pc_scan_code(s), false);
}

void os_interface_sdl_base_t::update_mouse(int x, int y, uint8_t buttons, int motion_x, int motion_y) {
    mouse.update(x, y, buttons, motion_x, motion_y, captured);
}

bool os_interface_sdl_base_t::update_mouse_capture(uint64_t now) {
    const uint64_t requested = mouse.capture_request_time();
    const uint64_t frequency = clock.tick_frequency();
    const bool want = !window_inactive && machine() != nullptr && box_stack.empty() && menu_stack.empty() &&
                      requested != 0 && now < requested + frequency;
    if (want == captured) return want;
    if (want) {
        const host::rect_t game = game_rect();
        push_warp(game.x + game.width / 2, game.y + game.height / 2);
        SDL_SetRelativeMouseMode(SDL_TRUE);
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        int x, y;
        mouse.position(x, y);
        push_warp(x, y);
        if (blank_cursor != nullptr) SDL_SetCursor(blank_cursor);
    }
    captured = want;
    current_cursor = nullptr;
    if (requested != 0 && now >= requested + frequency) mouse.clear_capture_request();
    return want;
}

void os_interface_sdl_base_t::update_cursor(uint64_t now) {
    if (arrow_cursor == nullptr) arrow_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (hand_cursor == nullptr) hand_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    if (blank_cursor == nullptr) {
        static const Uint8 clear[8] = {};
        blank_cursor = SDL_CreateCursor(clear, clear, 8, 8, 0, 0);
    }
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    if (gx != host_pointer_x || gy != host_pointer_y) {
        host_pointer_x = gx;
        host_pointer_y = gy;
        host_pointer_moved = now;
    }
    if (window == nullptr || SDL_GetMouseFocus() != window) return;

    const uint64_t frequency = clock.tick_frequency();
    system_t* m = machine();
    const bool overlay_open = !box_stack.empty() || !menu_stack.empty();
    SDL_Cursor* chosen = blank_cursor;
    if (m == nullptr || overlay_open || is_paused() ||
        m->run_state.load(std::memory_order_acquire) != system_t::state_running) {
        chosen = (m != nullptr && !overlay_open) || hovered_id == -1 ? arrow_cursor : hand_cursor;
    } else if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0 && mouse.capture_request_time() == 0) {
        int x, y;
        SDL_GetMouseState(&x, &y);
        const host::rect_t game = game_rect();
        const bool outside = x < game.x || y < game.y || x >= game.x + game.width || y >= game.y + game.height;
        const bool windows = m->config.osenv == osenv_t::win32;
        const bool idle_pointer = now >= mouse.last_poll_time() + frequency / 4 && now < host_pointer_moved + frequency;
        if (outside || (!windows && idle_pointer)) chosen = arrow_cursor;
    }
    if (chosen != nullptr && chosen != current_cursor) {
        SDL_SetCursor(chosen);
        current_cursor = chosen;
    }
}

void os_interface_sdl_base_t::update_pause() {
    if (machine() == nullptr) return;
    // The game keeps playing under the volume controls, so that the player
    // hears what the gauges do.
    const bool overlay_pauses =
        !box_stack.empty() || (!menu_stack.empty() && menu_stack.back().menu != volume_menu.get());
    const bool pause = user_pause || auto_pause_active || overlay_pauses;
    if (pause == is_paused()) return;
    set_paused(pause);
    if (pause) {
        show_message(0, 3600 * clock.tick_frequency(), nullptr, "Game Paused. Press any key to resume.");
        pause_message_shown = true;
    } else {
        if (pause_message_shown) show_message(0, 0, nullptr, nullptr);
        pause_message_shown = false;
    }
}

// --- Dropped files and media -------------------------------------------------

filesystem_collection_t* os_interface_sdl_base_t::game_mounts() const {
    system_t* m = machine();
    return m != nullptr && m->dos ? m->dos->files : nullptr;
}

void os_interface_sdl_base_t::refresh_media(bool cdrom) {
    std::vector<medium_t>& list = cdrom ? cdrom_media : floppy_media;
    filesystem_collection_t* mounts = game_mounts();
    if (mounts == nullptr) {
        list.clear();
        return;
    }
    const qel::string_t drive = cdrom ? "D:\\" : "A:\\";
    list.clear();
    for (const resolved_path_t& r : mounts->resolve_all(drive, true)) {
        if ((mounts->mount_flags(r.filesystem_id) & 0x0C) != mount_read_only) continue;
        std::error_code ignored;
        const qel::string_t name = mounts->mount_name(r.filesystem_id);
        if (name.empty() || !std::filesystem::exists(std::filesystem::path(name.c_str()), ignored)) continue;
        list.push_back({r.filesystem_id, drive});
    }
}

void os_interface_sdl_base_t::mount_dropped_paths(std::vector<std::filesystem::path> paths) {
    system_t* m = machine();
    refresh_media(false);
    refresh_media(true);
    while (!paths.empty()) {
        const std::filesystem::path path = paths.front();
        paths.erase(paths.begin());
        std::error_code ignored;
        const bool directory = std::filesystem::is_directory(path, ignored);
        const bool windows = m != nullptr && m->config.osenv == osenv_t::win32;
        const std::string file_name = path.filename().string();
        switch (host::classify_dropped_path(path, directory, windows, !floppy_media.empty(), !cdrom_media.empty())) {
        case host::drop_kind_t::ask: {
            const qel::string_t text = qel::string_t("Mount '") + file_name.c_str() +
                                       "' as a floppy disk (A:) or CD-ROM (D:)?";
            show_message_box("MOUNT TO WHICH DRIVE?", text.c_str(), "*_F_*loppy", 'f', "*_C_*D-ROM", 'c',
                             [this, path, rest = paths](int button) {
                                 mount_media_path(button == 1, path);
                                 mount_dropped_paths(rest);
                             });
            return;
        }
        case host::drop_kind_t::unrecognized: {
            const qel::string_t text = qel::string_t("'") + file_name.c_str() +
                                       "' is not a known image type. Please use IMG/IMA/VFD files for floppy "
                                       "images, or ISO/CUE files for CD-ROM images.";
            show_message_box("UNRECOGNIZED IMAGE", text.c_str(), "*_O_*K", 'o', nullptr, 0,
                             [this, rest = paths](int) { mount_dropped_paths(rest); });
            return;
        }
        case host::drop_kind_t::cdrom: mount_media_path(true, path); break;
        case host::drop_kind_t::floppy: mount_media_path(false, path); break;
        }
    }
}

void os_interface_sdl_base_t::mount_media_path(bool cdrom, const std::filesystem::path& path) {
    refresh_media(cdrom);
    std::vector<medium_t>& list = cdrom ? cdrom_media : floppy_media;
    const qel::string_t drive = cdrom ? "D:\\" : "A:\\";
    filesystem_collection_t* mounts = game_mounts();
    if (mounts != nullptr) {
        for (size_t i = 0; i < list.size(); ++i) {
            const qel::string_t name = mounts->mount_name(list[i].filesystem_id);
            if (same_host_path(std::filesystem::path(name.c_str()), path)) {
                select_media(cdrom, int(i), false);
                return;
            }
        }
    }
    uint16_t id = 0xFFFF;
    qel::string_t error;
    if (mounts != nullptr) {
        try {
            id = mounts->mount_host(drive, path, "", mount_read_only);
        } catch (const qel::string_exception_t& e) {
            error = e.what();
            id = 0xFFFF;
        }
    }
    if (id == 0xFFFF) {
        if (error.empty()) {
            std::error_code ignored;
            error = qel::string_t("Error adding the ") +
                    (std::filesystem::is_directory(path, ignored) ? "path" : "image file") + " " +
                    path.string().c_str();
        }
        show_message_box("ADD ERROR", error.c_str(), "*_O_*K", 'o', nullptr, 0, {});
        return;
    }
    mounts->update_mount_parents();
    list.push_back({id, drive});
    select_media(cdrom, int(list.size() - 1), false);
}

void os_interface_sdl_base_t::select_media(bool cdrom, int index, bool close_overlays) {
    const std::vector<medium_t>& list = cdrom ? cdrom_media : floppy_media;
    filesystem_collection_t* mounts = game_mounts();
    if (mounts == nullptr || index >= int(list.size())) return;
    for (size_t j = 0; j < list.size(); ++j) {
        if (index == -1 || int(j) == index)
            mounts->set_mount_flags(list[j].filesystem_id, 0, mount_inactive);
        else
            mounts->set_mount_flags(list[j].filesystem_id, mount_inactive, 0);
    }
    const char* letter = cdrom ? "D" : "A";
    qel::string_t text;
    if (index == -1) {
        text = qel::string_t("All ") + (cdrom ? "CD-ROM" : "floppy") + " images now mounted in " + letter + ":";
    } else {
        const qel::string_t name = mounts->mount_name(list[size_t(index)].filesystem_id);
        text = qel::string_t("*_") + std::filesystem::path(name.c_str()).filename().string().c_str() +
               "_* now mounted in " + letter + ":";
    }
    // The top line: the middle one is the pause notice's, which the menus
    // closing below clear.
    show_message(-1, 3 * clock.tick_frequency(), nullptr, text.c_str());
    if (close_overlays)
        close_all_overlays();
    else
        update_overlay(-1);
}
