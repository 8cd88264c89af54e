// The desktop host's hot keys and host commands: what the player can ask of
// the host while a game runs (pause, screenshot, full screen, the window's
// scale, the display options, restart and exit with their confirmations,
// the drives' media), all through one dispatcher, on_command.
//
// UI thread only, under the host mutex, like the event dispatcher that
// calls it.
#include <algorithm>

#include "audio/generator.h"
#include "audio/mixer.h"
#include "catalog/game_config.h"
#include "host/host_commands.h"
#include "host/hot_keys.h"
#include "host/sdl_host.h"
#include "host/volume.h"
#include "machine/mpu401.h"
#include "machine/system.h"
#include "qel/settings.h"
#include "qel/string.h"
#include "video/hercules.h"

namespace {

// The commands' reports stay on the top line this long.
constexpr uint64_t message_seconds = 3;

} // namespace

bool os_interface_sdl_base_t::handle_hot_key(const SDL_KeyboardEvent& key) {
    system_t* m = machine();
    const host::hot_key_t hot = host::map_hot_key(key.keysym.sym, key.keysym.mod);
    // The CPU page's deeper levels measure the game without idle patches
    // (level 1) and without throttling either (level 2); leaving the page
    // puts both back.
    auto request_idle_patches = [&](uint8_t mode) {
        if (m == nullptr || mode == idle_patch_mode) return;
        m->apply_idle_patches(mode);
        idle_patch_mode = mode;
    };
    if (hot.statistics != host::statistics_off) {
        host::step_statistics(hot.statistics, statistics_page, statistics_level);
        if (statistics_page == host::statistics_cpu) request_idle_patches(uint8_t(statistics_level + 1));
    }
    if (statistics_page != host::statistics_cpu) request_idle_patches(0);
    if (hot.command == 0 || !command_available(hot.command)) return false;
    // The Alt the game saw go down must not stay held in it.
    release_game_keys();
    on_command(hot.command);
    return true;
}

bool os_interface_sdl_base_t::command_available(int32_t id) const {
    // A hot key whose command has nothing to act on in this game is left to
    // the game: Alt+F and Alt+C without the description's media menus, the
    // disc keys in a game of one disc, the menus before they exist.
    system_t* m = machine();
    const game_config_t* config = game_configuration;
    const game_description_t* game = config != nullptr ? config->selection.game : nullptr;
    switch (id) {
    case host::command_in_game_menu: return in_game_menu_ != nullptr;
    case host::command_options_menu: return options_menu_ != nullptr;
    case host::command_volume_menu: return volume_menu != nullptr;
    case host::command_hercules_menu: return hercules_menu_ != nullptr && m != nullptr && m->hercules != nullptr;
    case host::command_floppy_menu: return game != nullptr && game->floppymenu;
    case host::command_cdrom_menu: return game != nullptr && game->cdrommenu;
    default: break;
    }
    if (id >= host::command_disc && id < host::command_option)
        return config != nullptr && config->discs.size() > 1 && size_t(id - host::command_disc) < config->discs.size();
    return true;
}

void os_interface_sdl_base_t::issue_command(int32_t id) {
    // The game manager's ids are its own, after the configuration menus'.
    if (manager_mode()) {
        if (!on_host_command(id)) front_end_->command(id);
        return;
    }
    on_command(id);
}

void os_interface_sdl_base_t::on_command(int32_t id) {
    const uint64_t message_ticks = message_seconds * clock.tick_frequency();
    // A report of a display option, unless a menu shows it already.
    auto report = [&](const char* text) {
        if (menu_stack.empty()) show_message(-1, message_ticks, nullptr, text);
    };
    // A check item of the options menu shows the setting's new state.
    auto mark = [&](int32_t item, bool on) {
        if (!options_menu_) return;
        for (auto& row : options_menu_->items)
            if (row->id == item) row->set_value(on ? ui_menu_t::ticked_box : ui_menu_t::empty_box);
        options_menu_->layout();
    };
    system_t* m = machine();
    switch (id) {
    case host::command_previous_menu: pop_menu(); return;
    case host::command_in_game_menu: {
        if (settings != nullptr) {
            const qel::settings_section_t global(*settings);
            global.set_string("uihelp3", "false");
        }
        if (!in_game_menu_) return;
        // Windows games have no floppy drive to change.
        in_game_menu_->set_item_visible(host::command_floppy_menu,
                                        m == nullptr || m->config.osenv != osenv_t::win32);
        in_game_menu_->layout();
        push_menu(in_game_menu_.get(), host::command_resume_game);
        return;
    }
    case host::command_options_menu: {
        if (!options_menu_) return;
        const host::rect_t raw = raw_frame_size();
        options_menu_->set_item_visible(host::command_toggle_aspect,
                                        int64_t(raw.width) * 3 != int64_t(raw.height) * 4);
        mark(host::command_toggle_full_screen, full_screen());
        open_menu(options_menu_.get(), 0);
        return;
    }
    case host::command_hercules_menu: {
        if (!hercules_menu_ || m == nullptr || !m->hercules) return;
        const uint8_t colour = m->hercules->chosen_monitor();
        open_menu(hercules_menu_.get(), colour == hercules_amber  ? host::command_hercules_amber
                                        : colour == hercules_green ? host::command_hercules_green
                                                                   : host::command_hercules_white);
        return;
    }
    case host::command_floppy_menu:
    case host::command_cdrom_menu: open_menu(build_media_menu(id == host::command_cdrom_menu), 0); return;
    case host::command_about: show_about(); return;
    case host::command_show_data_folder:
        if (game_configuration != nullptr && game_configuration->selection.game != nullptr)
            show_path(game_data_folder(game_configuration->host, *game_configuration->selection.game).string());
        return;
    case host::command_hercules_white: set_hercules_colour(hercules_cyan); return;
    case host::command_hercules_green: set_hercules_colour(hercules_green); return;
    case host::command_hercules_amber: set_hercules_colour(hercules_amber); return;
    case host::command_resume_game: close_all_overlays(); return;
    case host::command_pause:
        // Only while the game has the input: a box or a menu pauses it anyway.
        if (!ui_has_focus()) set_user_pause(true);
        return;
    case host::command_screenshot:
        if (!menu_stack.empty()) {
            menu_stack.clear();
            update_overlay(-1);
        }
        take_screenshot();
        update_overlay(-1);
        return;
    case host::command_restart:
        show_message_box("RESTART GAME?",
                         "Restarting will lose any unsaved progress. Are you sure you want to restart now?",
                         "*_R_*estart", 'r', "*_C_*ancel", 'c', [this](int button) {
                             if (button == 0) request_exit(true);
                         });
        return;
    case host::command_exit: {
        // Through the window's close event, so that a key, a menu item and
        // the window manager's close button all end in the same prompt.
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = window != nullptr ? SDL_GetWindowID(window) : 0;
        close.window.data1 = host::exit_close_marker;
        SDL_PushEvent(&close);
        return;
    }
    case host::command_toggle_auto_pause:
        window_settings.auto_pause = !window_settings.auto_pause;
        mark(id, window_settings.auto_pause);
        save_window_settings();
        update_overlay(-1);
        return;
    case host::command_toggle_smoothing:
        window_settings.smoothing = !window_settings.smoothing;
        mark(id, window_settings.smoothing);
        refresh_view();
        save_window_settings();
        report(window_settings.smoothing ? "Graphics Smoothing Enabled" : "Graphics Smoothing Disabled");
        update_overlay(-1);
        request_present();
        return;
    case host::command_toggle_aspect:
        toggle_aspect();
        mark(id, window_settings.fixed_aspect);
        update_overlay(-1);
        return;
    case host::command_toggle_integral:
        window_settings.integral = !window_settings.integral;
        mark(id, window_settings.integral);
        refresh_view();
        report(window_settings.integral ? "Integral Video Scaling Enabled" : "Integral Video Scaling Disabled");
        update_overlay(-1);
        request_present();
        save_window_settings();
        return;
    case host::command_toggle_full_screen:
        mark(id, !full_screen());
        toggle_full_screen();
        return;
    case host::command_grow: step_window_scale(+1); return;
    case host::command_shrink: step_window_scale(-1); return;
    case host::command_volume_menu:
        if (!volume_menu) return;
        volume_menu->set_item_visible(host::command_volume_midi, m != nullptr && m->midi != nullptr);
        // The CD-audio generator is the emulation thread's, made when the
        // game first plays a track: its gauge shows once it exists.
        volume_menu->set_item_visible(host::command_volume_cdda, m != nullptr && m->has_cd_audio());
        volume_menu->layout();
        open_menu(volume_menu.get(), host::command_volume_master);
        return;
    case host::command_all_floppies: select_media(false, -1); return;
    case host::command_all_cdroms: select_media(true, -1); return;
    default: break;
    }
    if (on_host_command(id)) return;
    // Discs and the drives' media; an index past the current lists is ignored.
    if (id >= host::command_disc && id < host::command_option) {
        select_disc(id - host::command_disc);
        return;
    }
    const int32_t floppy = id - host::command_floppy_medium, cdrom = id - host::command_cdrom_medium;
    if (floppy >= 0 && floppy < int32_t(floppy_media.size()))
        select_media(false, floppy);
    else if (cdrom >= 0 && cdrom < int32_t(cdrom_media.size()))
        select_media(true, cdrom);
}

void os_interface_sdl_base_t::toggle_aspect() {
    // A 4:3 frame looks the same either way.
    const host::rect_t raw = raw_frame_size();
    if (int64_t(raw.width) * 3 == int64_t(raw.height) * 4) return;
    int window_width = 0, window_height = 0;
    if (window != nullptr) SDL_GetWindowSize(window, &window_width, &window_height);
    const host::rect_t before = game_rect();
    window_settings.fixed_aspect = !window_settings.fixed_aspect;
    refresh_view();
    request_present();
    const uint32_t flags = window != nullptr ? SDL_GetWindowFlags(window) : 0;
    if (window != nullptr && (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) == 0) {
        // A window that fitted the picture keeps fitting it: its height
        // follows the new shape at the picture's width.
        const host::rect_t after = game_rect();
        if (after.width != before.width || before.height == window_height) {
            const host::rect_t shown = frame_display_size();
            if (shown.width > 0) {
                SDL_SetWindowSize(window, window_width, int(int64_t(before.width) * shown.height / shown.width));
                refresh_view();
            }
        }
    }
    save_window_settings();
    if (menu_stack.empty())
        show_message(-1, message_seconds * clock.tick_frequency(), nullptr,
                     window_settings.fixed_aspect ? "Corrected Aspect Ratio" : "Uncorrected Aspect Ratio");
    update_overlay(-1);
}

void os_interface_sdl_base_t::confirm_exit() {
    // A close that arrives twice (a double click, a key and the window
    // manager) asks once.
    const uint64_t c = clock.counter();
    if (last_exit_prompt != 0 && c - last_exit_prompt < clock.tick_frequency() / 4) return;
    last_exit_prompt = c;
    show_message_box("EXIT GAME?", "Exiting will lose any unsaved progress. Are you sure you want to exit now?",
                     "E*_x_*it", 'x', "*_C_*ancel", 'c', [this](int button) {
                         if (button == 0) request_exit(false);
                     });
}

void os_interface_sdl_base_t::toggle_full_screen() {
    apply_window_mode(!full_screen(), false);
    update_overlay(-1);
    save_window_settings();
}

void os_interface_sdl_base_t::step_window_scale(int direction) {
    if (window == nullptr) return;
    refresh_view();
    const int current = integral_scale();
    const host::rect_t shown = frame_display_size();
    if (shown.width <= 0 || shown.height <= 0) return;
    const int smallest = shown.height <= 240 ? 2 : 1;

    // The largest scale the display the window lies on can hold, borders
    // and all, in renderer pixels.
    host::rect_t placed;
    SDL_GetWindowPosition(window, &placed.x, &placed.y);
    SDL_GetWindowSize(window, &placed.width, &placed.height);
    const host::rect_t usable = display_bounds_for_rect(placed);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    const view_t v = view_snapshot();
    const host::rect_t available = host::window_to_renderer_rect(
        {usable.x + left, usable.y + top, usable.width - left - right, usable.height - top - bottom},
        v.window_width, v.window_height, v.output_width, v.output_height);
    const int largest =
        std::max(smallest, std::min((available.height + 2) / shown.height, (available.width + 2) / shown.width));

    const uint32_t flags = SDL_GetWindowFlags(window);
    if ((flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0) {
        // The window stays as it is; the picture's largest scale moves. A
        // limit at or past what fits means no limit.
        int next = (window_settings.scale_max != 0 ? window_settings.scale_max : largest) + direction;
        next = std::max(next, smallest);
        window_settings.scale_max = next < largest ? next : 0;
        refresh_view();
    } else {
        // Shrinking a window wider than a whole scale first snaps it to
        // that scale.
        const int output_width = v.output_width > 0 ? v.output_width : v.window_width;
        int next = direction < 0 && output_width > current * shown.width + 1 ? current : current + direction;
        next = std::clamp(next, smallest, largest);
        const host::rect_t size = output_to_window_rect({0, 0, shown.width * next, shown.height * next});
        SDL_SetWindowSize(window, size.width, size.height);
        refresh_view();
    }
    save_window_settings();
    request_present();
    if (machine() != nullptr && menu_stack.empty()) {
        const view_t after = view_snapshot();
        const host::rect_t picture = host::window_to_renderer_rect(game_rect(), after.window_width,
                                                                   after.window_height, after.output_width,
                                                                   after.output_height);
        qel::string_t text;
        text.appendf("Scaling %d\xC3\x97%d (%d\xC3\x97)", picture.width, picture.height, integral_scale());
        show_message(-1, message_seconds * clock.tick_frequency(), nullptr, text.c_str());
        update_overlay(-1);
    }
}

void os_interface_sdl_base_t::open_menu(ui_menu_t* menu, int32_t select) {
    if (menu == nullptr) return;
    const bool game_manager = machine() == nullptr;
    bool sub_menu = false;
    if (!menu_stack.empty()) {
        const ui_menu_t* top = menu_stack.back().menu;
        if (top != nullptr && (top == in_game_menu_.get() || top == configure_menu_.get()))
            sub_menu = true;
        else
            menu_stack.clear();
    }
    const bool top_level = !sub_menu && !game_manager;
    // In the game manager a menu lies over the page, which it goes back to
    // with its Back item: without it the menu would end in a bare separator
    // with no row for the keys to leave by.
    menu->set_item_visible(host::command_previous_menu, sub_menu || game_manager);
    menu->set_item_visible(host::command_resume_game, top_level);
    menu->layout();
    if (select == 0) select = top_level ? host::command_resume_game : host::command_previous_menu;
    push_menu(menu, select);
}

void os_interface_sdl_base_t::pop_menu() {
    if (menu_stack.empty()) return;
    const int32_t before = menu_stack.back().selected_before;
    menu_stack.pop_back();
    update_overlay(before);
}

void os_interface_sdl_base_t::build_volume_menu() {
    // A menu on the stack is never replaced under it.
    if (volume_menu) {
        menu_stack.erase(std::remove_if(menu_stack.begin(), menu_stack.end(),
                                        [&](const menu_entry_t& e) { return e.menu == volume_menu.get(); }),
                         menu_stack.end());
    }
    auto menu = std::make_unique<ui_menu_t>();
    menu->add_title("VOLUME CONTROLS");
    auto gauge = [&](const char* label, int32_t command, int32_t key, int level) {
        ui_menu_item_t* item = menu->add_item(label, command);
        item->hotkey = key;
        item->set_value(host::volume_glyph(level).c_str());
    };
    gauge("Master *_V_*olume", host::command_volume_master, 'v', window_settings.volume_master);
    gauge("*_M_*IDI Volume", host::command_volume_midi, 'm', window_settings.volume_midi);
    gauge("*_C_*D-DA Volume", host::command_volume_cdda, 'c', window_settings.volume_cdda);
    menu->add_separator();
    menu->add_item("*_R_*eturn To Previous Menu", host::command_previous_menu)->hotkey = 'r';
    menu->add_item("*_R_*eturn To Game", host::command_resume_game)->hotkey = 'r';
    system_t* m = machine();
    menu->set_item_visible(host::command_volume_midi, m != nullptr && m->midi != nullptr);
    menu->set_item_visible(host::command_volume_cdda, m != nullptr && m->has_cd_audio());
    menu->layout();
    volume_menu = std::move(menu);
}

void os_interface_sdl_base_t::step_volume(ui_menu_item_t& item, int delta, bool wrap) {
    const int level = host::step_volume_level(host::volume_glyph_level(item.value.text.c_str()), delta, wrap);
    item.set_value(host::volume_glyph(level).c_str());
    item.dirty = true;
    switch (item.id) {
    case host::command_volume_master: window_settings.volume_master = level; break;
    case host::command_volume_midi: window_settings.volume_midi = level; break;
    case host::command_volume_cdda: window_settings.volume_cdda = level; break;
    default: break;
    }
    apply_volumes();
    save_window_settings();
    update_overlay(-1);
}

void os_interface_sdl_base_t::apply_volumes() {
    system_t* m = machine();
    const float master = host::volume_gain(std::clamp(window_settings.volume_master, 0, 10));
    if (audio_mixer_t* played = mixer_.load(std::memory_order_acquire))
        played->master_gain.store(master, std::memory_order_relaxed);
    if (m == nullptr) return;
    if (m->mixer) m->mixer->master_gain.store(master, std::memory_order_relaxed);
    // The MIDI device's generator hears its gain as a time-stamped event,
    // like every other change of its sound.
    if (m->midi)
        m->midi->generator.post_event(
            audio_gain_event(host::volume_gain(std::clamp(window_settings.volume_midi, 0, 10))));
    // The CD-audio generator may not exist yet: the machine keeps the gain
    // for it.
    if (m->mscdex) m->set_cd_audio_gain(host::volume_gain(std::clamp(window_settings.volume_cdda, 0, 10)));
}
