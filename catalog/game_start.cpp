// Running a game in the window from the command line: SDL and the desktop
// host, the game's configuration and machine, and the host's start, run and
// stop, again for as long as the player asks for a restart.
#include <SDL.h>

#include <cstdio>
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "filesystem/image_types.h"
#include "host/platform/linux_host.h"
#include "machine/system.h"
#include "qel/file.h"

namespace fs = std::filesystem;

void command_line_t::start_sdl() {
    if (host) return;
    if (!sdl_started) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) < 0)
            throw error_t("Error initializing SDL: %s\n", SDL_GetError());
        sdl_started = true;
        // A machine without a sound device still runs: the host then drains
        // the sound silently.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
            std::fprintf(stderr, "No sound output: %s\n", SDL_GetError());
    }
    load_config_and_database();
    // The program's own drive (I:\) serves the overlay's pictures.
    host = std::make_unique<os_interface_sdl_linux_t>(program_folder.string(), user_folder.string(), &drives,
                                                      &settings);
}

game_selection_t command_line_t::find_game(const qel::string_t& argument) {
    const fs::path path(argument.c_str());
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        const std::vector<uint8_t> bytes = qel::read_host_file(path.string(), game_database_t::max_description_size);
        const game_description_t* game = nullptr;
        try {
            game = &database.add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const qel::string_exception_t& e) {
            throw error_t("Error loading %s: %s", path.string(), e.what());
        }
        game_selection_t selection;
        selection.game = game;
        if (!game->variants.empty()) selection.variant = &game->variants.front();
        return selection;
    }
    game_selection_t selection = database.find_installed(std::string_view(argument.c_str(), argument.size()));
    if (selection.empty()) {
        if (fs::is_directory(path, error))
            throw error_t("Path %s is a folder: name a game description (.json) or a game of the catalogue, "
                          "then the folder that holds the game's files.\n",
                          argument);
        throw error_t("Path '%s' doesn't exist\n", argument);
    }
    if (selection.variant == nullptr && !selection.game->variants.empty())
        selection.variant = &selection.game->variants.front();
    return selection;
}

bool command_line_t::run_paths() {
    if (paths.empty()) return false;
    // A folder, or a disc or archive image, holds a game: the game runs in
    // place, from the folder or the image.
    {
        const fs::path first(paths[0].c_str());
        std::error_code error;
        if (mode == command_mode_t::found_game || fs::is_directory(first, error) ||
            (fs::is_regular_file(first, error) && is_image_file(first))) {
            const fs::path folder = fs::absolute(first, error);
            return run_game_folder(error ? first : folder);
        }
    }
    start_sdl();
    const game_selection_t selection = find_game(paths[0]);
    fs::path install;
    if (paths.size() > 1) {
        install = fs::absolute(fs::path(paths[1].c_str()));
        std::error_code error;
        if (!fs::is_directory(install, error)) throw error_t("Path %s must be a directory.\n", paths[1]);
    }
    start_game(selection, install, {}, {});
    return true;
}

void command_line_t::start_game(const game_selection_t& selection, const fs::path& install_folder,
                                const fs::path& data_folder, const fs::path& target_folder) {
    start_sdl();
    const game_description_t& game = *selection.game;
    os_game_host_t game_host(*host, settings, &drives);
    for (;;) {
        select_section(game.configid.c_str());
        host->set_game_section(game.configid);
        game_config_t configuration(selection, game_host);
        apply_overrides(configuration);
        if (!install_folder.empty()) configuration.install_folder = install_folder;
        if (!data_folder.empty()) configuration.data_folder = data_folder;
        if (!target_folder.empty()) configuration.target_folder = target_folder;
        configuration.finalize();

        machine_config_t values = configuration.machine_config();
        values.host = host.get();
        // The program's own files (the built-in archive) at C:\ of a table of
        // their own: the Windows machine's system sounds come from there.
        filesystem_collection_t program_files;
        mount_internal_archive(program_files, "C:\\");
        values.program_files = &program_files;
        system_t machine(values);
        apply_debug_options(machine);

        host->set_wanted_title(qel::string_t("BRANOX - ") + selection.display_name());
        host->set_screenshot_target(screenshot_folder(game_host, game), game.configid);
        // The audio device plays the machine's mixer while the machine lives;
        // the guard lets go of it before the machine goes, however this ends.
        struct mixer_attachment_t {
            os_interface_sdl_base_t& host;
            mixer_attachment_t(os_interface_sdl_base_t& h, audio_mixer_t* mixer) : host(h) { host.attach_mixer(mixer); }
            ~mixer_attachment_t() { host.attach_mixer(nullptr); }
        } attachment(*host, machine.mixer.get());
        // The in-game menus offer the configuration's discs and choices
        // while it lives.
        struct configuration_attachment_t {
            os_interface_sdl_base_t& host;
            configuration_attachment_t(os_interface_sdl_base_t& h, game_config_t& c) : host(h) {
                host.set_game_configuration(&c);
            }
            ~configuration_attachment_t() { host.set_game_configuration(nullptr); }
        } configured(*host, configuration);
        if (!host->start(&machine)) throw qel::string_exception_t("Error starting system.");
        host_run_result_t result;
        try {
            host->run(result, configuration.launch);
        } catch (...) {
            host->stop(true);
            throw;
        }
        host->stop(!result.restart_requested);
        if (!result.error.empty()) throw qel::string_exception_t(result.error);
        if (!result.restart_requested) return;
    }
}
