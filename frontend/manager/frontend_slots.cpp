// The game manager's slots: what the host's loop calls for every tick, key,
// dropped file and command, and the command table behind the pages'
// buttons.
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "frontend/manager/frontend.h"
#include "host/host_commands.h"
#include "host/in_game_menus.h"
#include "host/sdl_host.h"

namespace fs = std::filesystem;

// Called when the manager is shown again, for instance back from a game. It resets the window
// icon, then picks a page: an open verify run keeps its own pages, an identify run goes on to its
// next candidate, and otherwise the game page or the main page is rebuilt.
void frontend_t::refresh() {
    // get_icon caches the program icon under its plain key, so only the first call loads the file.
    host->set_window_icon(*get_icon("BRANOX.png", false));
    if (verify_operation) return;
    if (identify_operation) {
        show_next_candidate();
        return;
    }
    // Back from a game: its page again, when the variant is still there.
    const game_selection_t shown = current_game_selection();
    // variant_index is still in range here, so open_game keeps it and does not fall back to the
    // saved last variant.
    if (shown.game != nullptr && shown.variant != nullptr) {
        open_game(variant_index);
        return;
    }
    show_page(page_main, true);
}

// Runs on each host tick. It saves changed settings, polls the update check and the main page's
// tooltip, and watches the job behind the five progress pages.
void frontend_t::tick() {
    // show_variant and open_game write their "uionly" keys into the settings without saving, so
    // this check is what writes them out.
    if (line->settings.is_changed()) line->settings.save();
    poll_update_check();
    // update_tooltip returns true only when the tooltip changed, so a mouse that stays still
    // causes no repaint.
    if (page == page_main && update_tooltip()) host->present_window(false);
    switch (page) {
    case page_identify:
    case page_copy:
    case page_install_verify:
    case page_import:
    case page_verify: break;
    default: return;
    }
    async_operation_t* operation = page_operation();
    if (operation == nullptr) return;
    // Acquire load: whatever the job published with a release store before leaving the running
    // state is visible to the follow-up step chosen below.
    if (operation->state.load(std::memory_order_acquire) == async_operation_t::state_running) {
        if (update_progress()) host->present_window(false);
        return;
    }
    // A job that is no longer running hands over to the step that follows its page; page_verify is
    // the only page left for the default case.
    switch (page) {
    case page_identify: show_next_candidate(); break;
    case page_copy: after_copy(); break;
    case page_install_verify: after_verify(); break;
    case page_import: finish_sound_import(); break;
    default: verify_step(); break;
    }
}

void frontend_t::request_exit() {
    host->request_exit(false);
}

// A drop is routed by the current page: the install-folder page takes one folder, idle manager
// pages take files and folders, and pages reporting a finished job keep the drop for later.
void frontend_t::files_dropped(const std::vector<fs::path>& paths) {
    if (page == page_install_folder) {
        std::error_code error;
        // A link or anything else that merely leads to a folder is refused:
        // the install folder is where it says it is.
        if (paths.size() == 1 && fs::symlink_status(paths[0], error).type() == fs::file_type::directory) {
            set_install_folder(paths[0]);
            return;
        }
        message_box("SINGLE FOLDER REQUIRED", "Install locations must be a single folder.", "*_O_*K", 'o',
                    nullptr, 0, {});
        return;
    }
    if (page == page_main || page == page_initial || page == page_game || page == page_options ||
        page == page_welcome) {
        // Sound files are tried first. Only a drop that import_sound_files does not take goes to
        // game identification.
        if (!import_sound_files(paths)) identify_paths(paths);
        return;
    }
    // A page that reports how a job ended waits for the player's OK, and
    // the flow it belongs to may go on from there (the next candidate, the
    // next folder): the drop is taken up once the flow is back on a page
    // of the manager. Only a job that still runs refuses it.
    const bool reports_an_end = page == page_identify_message || page == page_copy_message ||
                                page == page_verify_message || page == page_import_message ||
                                page == page_reverify_message;
    // Only one drop is kept: a second drop made while still waiting replaces the first.
    if (reports_an_end && operations().empty()) {
        queued_drop = paths;
        return;
    }
    message_box("OPERATION IN PROGRESS",
                "Another operation is already in progress. Please complete before attempting to add items.",
                "*_O_*K", 'o', nullptr, 0, {});
}

// Returns true when the key was used as a window-wide shortcut, and false so the caller can handle
// it. F12 works without modifiers. The others need Alt, whatever other modifiers are also held.
bool frontend_t::map_key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    if (sym == SDLK_F12) {
        command(cmd_options);
        return true;
    }
    if ((key.keysym.mod & KMOD_ALT) == 0) return false;
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: command(cmd_full_screen); return true;
    case SDLK_MINUS: command(cmd_smaller); return true;
    case SDLK_EQUALS: command(cmd_larger); return true;
    case SDLK_a: command(cmd_add_games); return true;
    case SDLK_u: command(cmd_options); return true;
    case SDLK_x:
    case SDLK_F4: command(cmd_exit); return true;
    default: return false;
    }
}

// Keys are tried in order: a button's hotkey first, then focus movement and the fixed keys. A
// hotkey therefore wins over Tab, arrows or Enter when a button claims one of them.
void frontend_t::key_down(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    // A key does what a click on the same button does: the configuration
    // buttons' ids are the host's (their menus), the rest the manager's.
    auto choose = [this](int32_t id) {
        // on_host_command returns true when the id was one of the host's. Only ids it leaves
        // unhandled reach the manager's command table.
        if (!host->on_host_command(id)) command(id);
    };
    // id_for_hotkey returns -1 when no button on the page claims the key.
    const int32_t hot = ui.id_for_hotkey(sym);
    if (hot != -1) {
        choose(hot);
        return;
    }
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    switch (sym) {
    case SDLK_TAB:
        // With no navigable ids on the page, Tab and the arrows do nothing. Shift+Tab moves
        // backwards.
        if (!nav_ids.empty()) navigate(shift ? -1 : +1);
        return;
    case SDLK_DOWN:
        if (!nav_ids.empty()) navigate(+1);
        return;
    case SDLK_UP:
        if (!nav_ids.empty()) navigate(-1);
        return;
    case SDLK_RETURN:
    // Enter goes through choose like a hotkey, so a host-owned button selected on the page reaches
    // the host.
    case SDLK_KP_ENTER: choose(ui.selected_id()); return;
    case SDLK_ESCAPE:
        // escape_id is -1 on pages where Escape has no button to act as.
        if (escape_id != -1) command(escape_id);
        return;
    case SDLK_F5: command(cmd_refresh); return;
    case SDLK_RIGHT:
        if (page == page_main || page == page_initial) select_game(+1, true);
        return;
    case SDLK_LEFT:
        if (page == page_main || page == page_initial) select_game(-1, true);
        return;
    default: return;
    }
}

// Handles every button and shortcut id. Both flags are read before the switch, so a command that
// opens or closes a page or overlay does not change how this call treats the id.
void frontend_t::command(int32_t id) {
    const bool manager_page = is_manager_page(page);
    const bool overlay_free = host->menu_count() == 0 && host->message_box_count() == 0;
    switch (id) {
    case cmd_close_menu: close_menu(); break;
    case cmd_configure:
        // -1 makes open_game restore the variant saved for this game, when there are two or more.
        if (page == page_main || page == page_initial) open_game(-1);
        break;
    case cmd_launch:
        if (page == page_game && overlay_free) {
            const game_selection_t selection = current_game_selection();
            if (!selection.empty()) request_launch(selection, {}, {});
        }
        break;
    case cmd_status_tab:
    case cmd_manage_tab:
    case cmd_configure_tab:
        if (page == page_game) select_tab(id);
        break;
    case cmd_view_data:
    case cmd_view_install:
    case cmd_view_screenshots:
        if (page == page_game) {
            close_menu();
            const game_selection_t selection = current_game_selection();
            if (selection.empty()) break;
            const fs::path folder = id == cmd_view_data      ? game_data_folder(game_host, *selection.game)
                                    : id == cmd_view_install ? game_install_folder(selection, game_host)
                                                             : screenshot_folder(game_host, *selection.game);
            host->show_path(folder.string());
        }
        break;
    case cmd_previous_variant:
    case cmd_next_variant:
        if (page == page_game) show_variant(id == cmd_next_variant ? +1 : -1);
        break;
    case cmd_uninstall:
        if (page == page_game) {
            close_menu();
            // Answer 0 is the first button, Uninstall; uninstall_game ignores any other answer.
            message_box(
                "UNINSTALL GAME?",
                "Uninstalling this game will remove all installed files, but will not remove any data "
                "saved by the game. Are you sure you want to uninstall?",
                "*_U_*ninstall", 'u', "*_C_*ancel", 'c', [this](int answer) { uninstall_game(answer); });
        }
        break;
    case cmd_add_games:
        if (manager_page) show_page(page_welcome, false);
        break;
    case cmd_return:
        if (manager_page) show_page(page_main, false);
        break;
    case cmd_search:
        if (page == page_welcome) {
            std::vector<fs::path> roots;
            for (const qel::string_t& root : host->game_search_roots())
                roots.emplace_back(root.c_str());
            identify_paths(roots);
        }
        break;
    case cmd_options:
        if (manager_page && overlay_free) show_page(page_options, false);
        break;
    case cmd_exit: leave(); break;
    case cmd_ok: confirm(); break;
    case cmd_cancel:
        // Cancel only raises the flag. The job stops on its own, and tick sees it is no longer
        // running and moves on.
        if (async_operation_t* operation = page_operation())
            operation->cancel_requested.store(true, std::memory_order_release);
        break;
    case cmd_install: install_candidate(); break;
    case cmd_delete_folder:
        // Once verify_index has run past the list, nothing is removed, but the run still advances.
        if (verify_index < verify_list.size()) remove_folder(verify_list[verify_index]);
        verify_operation.reset();
        verify_step();
        break;
    case cmd_report_next:
        verify_operation.reset();
        verify_step();
        break;
    case cmd_verify_install:
        if (page == page_game) {
            close_menu();
            const game_selection_t selection = current_game_selection();
            if (!selection.empty()) verify_folders({selection.full_id()});
        }
        break;
    case cmd_view_folder:
        if (page == page_install_folder) host->show_path(install_path(game_host).string());
        break;
    case cmd_reset_folder:
        if (page == page_install_folder) set_install_folder(default_install_path(game_host));
        break;
    case cmd_set_install_folder:
        if (manager_page) show_page(page_install_folder, false);
        break;
    case cmd_reverify:
        if (manager_page) {
            const std::vector<qel::string_t> folders = installed_game_folders(game_host);
            // unrecognized_folders comes from the last scan. For example, with 5 folders of which
            // 1 is unrecognized, the box reads "5 total games, 1 of which is not recognized". The
            // All answer reads the folder list again when it is chosen.
            if (folders.empty()) {
                message_box("NO GAMES INSTALLED", "No games were found in the installation directory.",
                            "*_O_*K", 'o', nullptr, 0, {});
            } else if (unrecognized_folders.empty()) {
                verify_folders(folders);
            } else {
                qel::string_t text;
                text.appendf("BRANOX detected %d total games, %d%s not recognized as official "
                             "releases.\n\nDo you want "
                             "to re-verify all installed games or just the unrecognized ones?",
                             int(folders.size()), int(unrecognized_folders.size()),
                             unrecognized_folders.size() == 1 ? " of which is" : " of which are");
                message_box("RE-VERIFY WHICH GAMES?", text.c_str(), "*_U_*nrecognized Only", 'u',
                            "*_A_*ll Games", 'a', [this](int answer) {
                                verify_folders(answer == 0 ? unrecognized_folders
                                                           : installed_game_folders(game_host));
                            });
            }
        }
        break;
    case cmd_about:
        if (manager_page) host->show_about();
        break;
    case cmd_full_screen:
        host->toggle_full_screen();
        host->update_overlay(-1);
        // Saving right after the toggle keeps the full-screen state for the next start.
        host->save_window_settings();
        break;
    case cmd_larger: host->step_window_scale(+1); break;
    case cmd_smaller: host->step_window_scale(-1); break;
    case cmd_refresh:
        if (manager_page) {
            // initial is false, so variants that appeared since the last scan get their new badge.
            reload_games(false);
            show_page(page_main, true);
        }
        break;
    default:
        // Ten ids from host::command_configuration_utility map to utility indexes 0 to 9; for
        // example, the base id plus 2 launches utility 2. Every open menu is closed first, so the
        // launch does not start under one.
        if (id >= host::command_configuration_utility && id < host::command_configuration_utility + 10) {
            if (page != page_game || !selected_config) break;
            while (host->menu_count() > 0)
                close_menu();
            const host::config_utility_t utility =
                host::get_config_utility(*selected_config, size_t(id - host::command_configuration_utility));
            request_launch(current_game_selection(), utility.launch, utility.message);
            break;
        }
        // The icon ids come from build_game_icons. The recursive cmd_configure call opens the game
        // only on the main or initial page.
        if (id >= cmd_first_icon && id < cmd_first_icon + int32_t(games.size())) {
            selected_game = id - cmd_first_icon;
            command(cmd_configure);
        }
        break;
    }
    // A button chosen with the keyboard lets go of its selection, so that
    // it does not stay lit on the page it leads back to.
    ui_element_t* selected = nullptr;
    // The search starts at the topmost child and descends into compositors. It stops after a modal
    // child, so elements under a dialog cannot count as selected.
    for (auto it = ui.children.rbegin(); it != ui.children.rend() && selected == nullptr; ++it) {
        ui_element_t* child = *it;
        if (child->id != -1 && !child->disabled && child->selected)
            selected = child;
        else if (ui_compositor_t* inner = child->as_compositor())
            selected = inner->selected_element();
        if (child->modal) break;
    }
    // Only a button whose id is the command just run loses its highlight. Other selections are
    // left alone.
    if (selected != nullptr && selected->id == id && id != -1 &&
        dynamic_cast<ui_button_t*>(selected) != nullptr) {
        selected->selected = false;
        selected->dirty = true;
        selected->layout();
        host->present_window(false);
    }
}
