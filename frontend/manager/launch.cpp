// The game manager's loop: the host's UI loop while the player chooses, then
// the chosen game (or its installer, updater or configuration utility) on a
// machine of its own until it ends without a restart request, and back. And
// the guarded removal of folders the manager made.
#include <SDL.h>

#include <array>
#include <exception>
#include <memory>
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "filesystem/collection.h"
#include "frontend/install/guarded_removal.h"
#include "frontend/manager/frontend.h"
#include "host/sdl_host.h"
#include "machine/system.h"

namespace fs = std::filesystem;

namespace {

// The work folder of an installer's run, inside the install folder.
constexpr const char* installer_folder = "~installtemp";

// Makes the folder again level by level below its root; a level that exists
// or cannot be made is passed over.
void create_levels(const fs::path& folder) {
    fs::path made = folder.root_path();
    for (const fs::path& part : folder.relative_path()) {
        if (part.empty()) continue;
        made /= part;
        std::error_code ignored;
        fs::create_directory(made, ignored);
    }
}

} // namespace

void frontend_t::request_launch(const game_selection_t& selection, const qel::string_t& text,
                                const qel::string_t& message) {
    launch_selection = selection;
    launch_text = text;
    start_message = message;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void frontend_t::run() {
    for (;;) {
        host->set_wanted_title("BRANOX - Game Manager");
        if (SDL_Window* window = host->sdl_window()) SDL_SetWindowTitle(window, "BRANOX - Game Manager");
        host->set_window_icon(*get_icon("BRANOX.png", false));
        launch_selection = {};
        launch_text.clear();
        start_message.clear();
        target_folder.clear();
        host->run_ui_loop(*this);
        if (launch_selection.empty()) return;

        const game_selection_t chosen = launch_selection;
        const game_description_t& game = *chosen.game;
        const bool installs = !game.installid.empty() || !game.upgradeid.empty();
        line->select_section(game.configid.c_str());
        host->set_game_section(game.configid);
        host->set_wanted_title(qel::string_t("BRANOX - ") + chosen.display_name());
        host->set_window_icon(*get_icon(game.icon, false));
        host->set_screenshot_target(screenshot_folder(game_host, game), game.configid);

        fs::path target, install;
        std::unique_ptr<game_config_t> configuration;
        try {
            for (;;) {
                auto next = std::make_unique<game_config_t>(chosen, game_host);
                configuration = std::move(next);
                line->apply_overrides(*configuration);
                if (!game.installid.empty()) {
                    configuration->data_folder = install_path(game_host) / installer_folder;
                    target = configuration->data_folder;
                }
                if (!target_folder.empty()) {
                    target = target_folder;
                    configuration->target_folder = target_folder;
                }
                if (installs) {
                    install = configuration->install_folder;
                    // The installer starts from an empty work folder every time.
                    remove_folder(configuration->data_folder);
                    if (!configuration->data_folder.empty()) create_levels(configuration->data_folder);
                }
                configuration->finalize();

                machine_config_t values = configuration->machine_config();
                values.host = host;
                // The program's own files at C:\ of a table of their own: the
                // Windows machine's system sounds come from there.
                filesystem_collection_t program_files;
                line->mount_internal_archive(program_files, "C:\\");
                values.program_files = &program_files;
                auto machine = std::make_unique<system_t>(values);
                line->apply_debug_options(*machine);
                host->attach_mixer(machine->mixer.get());
                host->set_game_configuration(configuration.get());
                // Whatever ends the run, the host lets go of the mixer and the
                // configuration before the machine goes.
                struct detach_t {
                    os_interface_sdl_base_t* host;
                    ~detach_t() {
                        host->attach_mixer(nullptr);
                        host->set_game_configuration(nullptr);
                    }
                } detach{host};
                // A machine that does not start is passed over in silence.
                if (!host->start(machine.get())) break;
                if (!start_message.empty())
                    host->show_message(-1, 10 * host->tick_frequency(), nullptr, start_message.c_str());
                host_run_result_t result;
                try {
                    host->run(result, launch_text.empty() ? configuration->launch : launch_text);
                } catch (...) {
                    // Stopped here, while the machine still exists.
                    host->stop(true);
                    throw;
                }
                host->stop(false);
                if (!result.error.empty()) throw qel::string_exception_t(result.error);
                if (!result.restart_requested) break;
            }
            if (page != page_error && installs) verify_after_run(target, install);
        } catch (const std::exception& e) {
            show_page(page_error, false);
            const qel::string_t text = e.what();
            message_box("UNEXPECTED ERROR", text.c_str(), "*_O_*K", 'o', nullptr, 0,
                        [this, installs, target, install](int) {
                            if (installs)
                                verify_after_run(target, install);
                            else
                                show_page(page_game, false);
                        });
        }
        configuration.reset();
        // Back to the game manager's own settings and window.
        line->select_section("uionly");
        host->set_game_section("uionly");
        host->set_wanted_title("BRANOX - Game Manager");
    }
}

void frontend_t::remove_folder(const fs::path& folder) {
    const std::array<fs::path, 2> roots{fs::path(host->user_folder().c_str()), install_path(game_host)};
    remove_tree_guarded(folder, roots);
}
