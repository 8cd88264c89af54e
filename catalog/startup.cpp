// Process start-up: the settings and the catalogue, the internal drive "I:\",
// the update check's address, and the mapping of every failure to an exit
// code.
#include <cstdio>
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "filesystem/zip_archive_fs.h"
#include "frontend/manager/frontend.h"
#include "host/sdl_host.h"
#include "qel/file.h"
#include "qel/json.h"

namespace fs = std::filesystem;

namespace {

// Description files on a drive of a mount table.
class drive_description_source_t final : public description_source_t {
public:
    // Holds only a reference: the mount table must outlive this source, as in
    // load_config_and_database, where the source is a local over the member table.
    explicit drive_description_source_t(filesystem_collection_t& drives) : drives(drives) {}

    // Names of the entries that match the pattern, with no folder part. Folders and volume labels
    // are dropped, so the catalogue loader sees only files.
    std::vector<qel::string_t> list(const vpath_t& pattern) override {
        std::vector<filesystem_entry_t> entries;
        drives.enumerate(pattern, entries, false);
        std::vector<qel::string_t> names;
        for (const auto& entry : entries)
            if (!(entry.attributes & (attribute_directory | attribute_volume))) names.push_back(entry.name);
        return names;
    }
    std::unique_ptr<qel::file_interface_t> open(const vpath_t& path) override {
        return drives.open(path, open_read);
    }

private:
    filesystem_collection_t& drives;
};

// A config.json that exists but is no settings document stops start-up with
// the reader's message; the settings store alone would quietly start afresh
// and later overwrite the player's file. Missing or unreadable files pass.
void check_settings_file(const fs::path& path) {
    std::error_code error;
    // The error_code form does not throw. A missing path, or one whose status cannot be read,
    // returns here with nothing checked.
    if (!fs::is_regular_file(path, error)) return;
    std::vector<uint8_t> bytes;
    try {
        bytes = qel::read_host_file(path.string(), 0x80000000ull);
    } catch (const qel::file_error_t&) {
        return;
    }
    // The appended NUL terminates the buffer, while the reader is given the original length. An
    // empty file thus reads as a zero-length document over a one-byte buffer.
    bytes.push_back(0);
    qel::json_reader_t reader(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1);
    qel::settings_t::entry_map_t scratch;
    // The parsed entries are thrown away. Only an error raised by the parse matters, and it
    // travels up to run_command_line's handlers, which print it and exit with 1.
    qel::settings_t::parse_object(reader, qel::string_t(), scratch);
}

// Trailing blanks, tabs, CR and LF removed.
qel::string_t trimmed_message(const char* text) {
    // A null message gives an empty text instead of failing.
    qel::string_t message(text != nullptr ? text : "");
    message.trim_right(" \r\n\t");
    return message;
}

void print_usage(command_line_t& line) {
    // The catalogue must be loaded before it can be listed after the usage text.
    line.load_config_and_database();
    std::printf("%s\n\n", program_version_t::title);
    std::printf("Usage: branox [options] [paths]\n\n"
                "Running a game in a window:\n"
                "  branox GAME [FOLDER]           GAME is a game description file (.json) or a game\n"
                "                                 of the catalogue below; FOLDER holds its files\n"
                "                                 (default: its folder in the install folder)\n"
                "  branox FOLDER                  the known game FOLDER holds, run in place\n\n"
                "Console tools (the paths are host folders, disc and disk images or ZIP archives,\n"
                "all mounted together at C:\\; \":ifs\" stands for the program's own resources):\n"
                "  -dir PATH...                   list every folder, DOS style\n"
                "  -dirjson PATH...               one JSON line per file with its size and CRC-32\n"
                "  -type FILE PATH...             print a file as text\n"
                "  -extract FILE PATH...          copy one file into the current folder\n"
                "  -extractall FOLDER PATH...     copy every file into a host folder\n"
                "  -id PATH...                    which known games and releases the paths hold,\n"
                "                                 and what differs, is missing or is extra\n"
                "  -install PATH...               install the games found in the paths, asking\n"
                "                                 before each one\n"
                "  -version                       print the version\n"
                "  -help                          print this text and the catalogue\n\n"
                "Settings:\n"
                "  -noconfig                      do not read config.json\n"
                "  -userpath FOLDER               keep config.json and the player's files there\n"
                "  -option KEY=VALUE              set a value of the \"global\" settings and of\n"
                "                                 the started game's\n"
                "  -window, -fullscreen           window mode\n"
                "  -ramkb N, -mips N, -threads N  machine overrides\n"
                "  -log TYPE[+|-],...             raise (or lower) log channels\n"
                "  -filter PATTERN                load only the matching game descriptions\n\n"
                "Without arguments the game manager opens.\n");
    // With an empty catalogue, the "Games in the catalogue" heading is left out as well.
    if (line.database.games.empty()) return;
    std::printf("\nGames in the catalogue:\n");
    for (const auto& game : line.database.games) {
        game_selection_t selection;
        selection.game = game.get();
        std::printf("  %-24s %s\n", game->configid.c_str(), selection.display_name().c_str());
    }
}

} // namespace

void command_line_t::load_config_and_database() {
    {
        std::lock_guard hold(drives.lock);
        // Mounts already present mean an earlier call finished the load, so identify,
        // find_game_at_path and print_usage can each call this. If mount_ifs finds neither an ifs
        // folder nor an internal archive, the table stays empty and each call repeats the whole
        // load.
        if (!drives.mounts.empty()) return;
    }
    const user_folders_t folders = resolve_user_folders(user_folder, program_folder);
    user_folder = folders.data;
    config_folder = folders.config;
    // -noconfig skips both the check and the load, so settings keep what they held.
    if (!noconfig) {
        const fs::path file = config_folder / "config.json";
        // The check runs first, so a malformed file stops start-up before settings.load could
        // replace it with fresh settings.
        check_settings_file(file);
        settings.load(file.string());
    }
    select_section(nullptr);
    mount_ifs();

    vpath_t pattern(qel::string_t("json\\") + (filter.empty() ? qel::string_t("*") : filter) + ".json");
    drive_description_source_t source(drives);
    database.load(source, pattern);
}

void command_line_t::mount_ifs() {
    // Unmounting first makes a second call replace the drive rather than add to it.
    drives.unmount_all();
    std::error_code error;
    const fs::path ifs = program_folder / "ifs";
    // symlink_status also counts a link whose target is gone, and the error_code form never
    // throws.
    if (fs::exists(fs::symlink_status(ifs, error)))
        drives.mount_host("I:\\", ifs, qel::string_t(), mount_read_only);
    mount_internal_archive(drives, "I:\\");
    // An existing current directory is kept. Only an unset one becomes I:\.
    if (drives.current_directory().empty()) drives.change_directory("I:\\");
}

void command_line_t::mount_internal_archive(filesystem_collection_t& table, const qel::string_t& mount_point) {
    if (internal_archive.empty()) return;
    // Every mount gets its own file over the archive's bytes and owns it for
    // as long as it lives.
    auto file = std::make_unique<qel::ram_file_t>(internal_archive.data(), internal_archive.size());
    auto archive = std::make_unique<filesystem_zip_t>(std::move(file), "Internal", qel::string_t());
    table.mount(vpath_t(mount_point), std::move(archive), mount_read_only);
}

const update_info_t* command_line_t::check_for_update() {
    qel::string_t url;
    {
        // The section lives only inside this block and is gone before the update check runs.
        const qel::settings_section_t global(settings);
        url = global.get_string("updateurl", "");
    }
    return update.check(url);
}

std::unique_ptr<command_line_t> run_command_line(int argc, const char* const* argv,
                                                 std::span<const uint8_t> internal_archive, int& exit_code) {
    // The returned line is non-null only when the game manager should open: in manager mode, or
    // when run_paths returns false. Every other path returns null, with exit_code set.
    std::unique_ptr<command_line_t> line;
    bool console_mode = true;
    bool failed = false;
    try {
        line = std::make_unique<command_line_t>(argc, argv, internal_archive);
        switch (line->mode) {
        case command_mode_t::manager:
            exit_code = 0;
            return line;
        case command_mode_t::paths:
        case command_mode_t::found_game:
            // A game keeps what it changed in the settings (its options,
            // the window's place).
            console_mode = false;
            // A true result means a game ran; the code falls to exit code 0, and the settings
            // changes are kept.
            if (!line->run_paths()) {
                exit_code = 0;
                return line;
            }
            break;
        case command_mode_t::identify:
            line->identify();
            break;
        case command_mode_t::install:
            // install reporting false gives exit code 1. The other console modes report failure
            // only by throwing.
            failed = !line->install();
            break;
        case command_mode_t::version:
            line->print_version();
            break;
        case command_mode_t::help:
            print_usage(*line);
            break;
        case command_mode_t::dir:
            line->list_directory();
            break;
        case command_mode_t::dirjson:
            line->list_directory_json();
            break;
        case command_mode_t::type:
            line->type_file();
            break;
        case command_mode_t::extract:
            line->extract_file();
            break;
        case command_mode_t::extractall:
            line->extract_all();
            break;
        }
        exit_code = failed ? 1 : 0;
    } catch (const command_line_t::error_t& e) {
        // stdout is flushed first so that report lines already printed come out before the message
        // on stderr.
        std::fflush(stdout);
        // Messages of error_t are printed as they are, without the "Error:" prefix given to other
        // exceptions.
        std::fprintf(stderr, "%s\n", trimmed_message(e.what()).c_str());
        exit_code = 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", trimmed_message(e.what()).c_str());
        exit_code = 1;
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "Unhandled exception\n");
        // Not a standard exception: nothing says what it was, so the report
        // carries where it came from.
        if (line && line->host) line->host->report_unexpected_exception();
        exit_code = 1;
    }
    // A console mode leaves the settings file as it found it.
    if (line && console_mode) line->discard_settings_changes();
    return nullptr;
}

int app_main(int argc, const char* const* argv, std::span<const uint8_t> internal_archive) {
    int exit_code = 0;
    std::unique_ptr<command_line_t> line = run_command_line(argc, argv, internal_archive, exit_code);
    // A null line means the chosen mode has already finished, and its exit code is the process's.
    if (!line) return exit_code;
    // Nothing to run directly: the game manager. What the start-up printed
    // (the nearest match of an incomplete game) is out before the window.
    std::fflush(stdout);
    try {
        // SDL starts only on the manager path, after all console work is over.
        line->start_sdl();
        line->select_section("uionly");
        line->host->set_game_section("uionly");
        {
            // The manager is scoped so that it is destroyed inside the try, and errors from its
            // teardown reach the handler below.
            frontend_t manager(*line);
            manager.run();
        }
    } catch (const std::exception& e) {
        const qel::string_t message = trimmed_message(e.what());
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", message.c_str());
        // The box has no parent window, so it shows even when the manager's window was never made.
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Unexpected Error", message.c_str(), nullptr);
        return 1;
    }
    return 0;
}
