// The program's command line and the process state built from it: the console
// mode the arguments ask for, the settings overrides, the path arguments, the
// values that reach a game's configuration and machine, the settings store,
// the start-up drive table with the internal drive "I:\", the catalogue and
// the update check.
//
// One object per process, built by run_command_line (startup.cpp) on the
// main thread, which runs the console mode it asks for. Nothing here is
// shared with other threads except through the update check's atomic state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "catalog/game_database.h"
#include "catalog/update_check.h"
#include "filesystem/collection.h"
#include "i386/log_type.h"
#include "qel/exception.h"
#include "qel/settings.h"
#include "qel/string.h"

namespace i386 {
class i386_t;
}
class system_t;
class game_config_t;
class os_interface_sdl_base_t;
class extended_fscollection_t;
struct scan_results_t;
class async_operation_t;
struct identify_candidate_t;
struct verify_result_t;

// What the command line asks for.
enum class command_mode_t : int32_t {
    manager = 0,     // no console mode and no path: the game manager
    paths = 1,       // path arguments: start the game found there
    found_game = 2,  // no arguments, and the program's folder holds a known game
    identify = 3,    // "-id"
    version = 4,     // "-version"
    dir = 5,         // "-dir"
    dirjson = 6,     // "-dirjson"
    type = 7,        // "-type"
    extract = 8,     // "-extract"
    extractall = 9,  // "-extractall"
    install = 10,    // "-install"
    help = 11,       // "-help": how to use the program, and the catalogue
};

class command_line_t {
public:
    // Errors the command line and its tools report in their own words: the
    // process prints the message without any prefix.
    class error_t : public qel::string_exception_t {
    public:
        using string_exception_t::string_exception_t;
        // "Error processing '<path>': <message>".
        static error_t processing(const qel::string_t& path, const qel::string_t& message) {
            return error_t("Error processing '%s': %s\n", path, message);
        }
    };

    // Debugging settings of a new machine's CPU. No option fills them; a
    // developer sets them in code.
    struct debug_options_t {
        uint16_t opcode_trap = 0;  // opcode word to trap on (0: none)
        bool profile = false;      // count executed instructions for "visited.asm"
        uint32_t history_size = 0; // recent instructions kept for fatal reports (0: none)
        bool history_full = true;  // keep register snapshots, not only EIPs
        bool trace = false;        // trace every instruction to the "cpu" log
        bool breakpoint_hook = false;
    };

    // Bytes read of a file at most, per tool.
    static constexpr uint64_t type_limit = 0x100000;
    static constexpr uint64_t extract_limit = 0x40000000;
    static constexpr uint64_t extractall_limit = 0x6400000;
    static constexpr uint64_t dirjson_crc_limit = 0x200000;

    // The state before any argument is read (tests build it this way).
    command_line_t();
    // Reads the arguments (argv[0] is the program). Throws
    // qel::string_exception_t "Unknown command line option '%s'" for an
    // option that is not in the table or lacks its value. `internal_archive`
    // is the ZIP archive built into the program (empty: none); it must stay
    // valid for the object's life.
    command_line_t(int argc, const char* const* argv, std::span<const uint8_t> internal_archive = {});
    ~command_line_t();
    command_line_t(const command_line_t&) = delete;
    command_line_t& operator=(const command_line_t&) = delete;

    // One "-option" argument split at its first '=' after trimming quotes
    // and blanks; ("", "") when it has no '='.
    static std::pair<qel::string_t, qel::string_t> add_option(const qel::string_t& text);

    // --- Start-up services ---

    // Picks the user folders, loads "config.json" (unless -noconfig), writes
    // the option pairs into "global", mounts "I:\" and loads the catalogue.
    // Does nothing while `drives` holds any mount. A config.json that is not
    // JSON throws.
    void load_config_and_database();
    // Empties `drives`, then mounts at "I:\" the "ifs" folder beside the
    // program (when there is one) ahead of the internal archive.
    void mount_ifs();
    // Mounts the internal archive read-only at `mount_point` of `table`; each
    // mount reads its own file over the archive's bytes, so any number of
    // mounts may live at once. Nothing is mounted when the program has no
    // archive.
    void mount_internal_archive(filesystem_collection_t& table, const qel::string_t& mount_point);
    // Writes every option pair into the section of the configuration id, or
    // into "global" for null.
    void select_section(const char* configuration_id);
    // Keeps the settings file as it is when the object goes away (console
    // modes change nothing on disk).
    void discard_settings_changes();

    // --- Values handed to a game ---

    // Non-zero -ramkb and -mips replace the configuration's values.
    void apply_overrides(game_config_t& configuration) const;
    // The -log levels on a new machine's log channels (a missing one is warned
    // about on standard error), then the CPU's debugging settings.
    void apply_debug_options(system_t& machine);
    void apply_debug_options(i386::i386_t& cpu) const;

    // --- Console modes (console_tools.cpp) ---

    // Mounts every path argument (":ifs": the internal archive) at "C:\" of
    // `table`, read-only. Throws error_t for a path that does not exist and
    // for a file that is no known image or archive, so that no tool goes on
    // to fail later at a lookup in a table that lacks it.
    void mount_path_argument(filesystem_collection_t& table);
    void list_directory();
    void list_directory_json();
    void type_file();
    void extract_file();
    void extract_all();
    void print_version();
    // "-id": scans every path argument mounted at "C:\" and reports, per
    // variant whose anchor files a scanned folder holds, the files that
    // differ, are missing or are extra (identify.cpp).
    void identify();
    // The scan of "-id" over a table: every folder and file below its current
    // directory with the CRC-32 of each file's first 2 MiB, then the track
    // lengths of every mounted disc with audio.
    static void scan_files(extended_fscollection_t& table, scan_results_t& results);
    // The report of one variant against one scanned folder (empty, or ending
    // in '\'); prints nothing when none of its anchor files is there.
    static void compare_variants(const qel::string_t& folder, const game_selection_t& selection,
                                 const scan_results_t& results);
    // Whether the host folder holds the anchor files of a known game's variant
    // (installers and updaters are never found); fills `candidates`. Loads the
    // settings and the catalogue first. Throws error_t when the path is no
    // folder.
    bool find_game_at_path(const std::filesystem::path& folder);

    // --- Running games (game_start.cpp; main thread, the host's UI thread) ---

    // Makes SDL (video, joystick and events; audio when the host has it),
    // the settings, the catalogue and the desktop host ready. Returns at
    // once when the host exists. Throws error_t "Error initializing SDL: %s".
    void start_sdl();
    // Runs one game in the window until it ends without a restart request.
    // Empty folders keep the configuration's own. The run's error text is
    // thrown as qel::string_exception_t.
    void start_game(const game_selection_t& selection, const std::filesystem::path& install_folder,
                    const std::filesystem::path& data_folder, const std::filesystem::path& target_folder);
    // Modes 1 and 2: the first path names a game description file (".json")
    // or a game of the catalogue by its configid (or configid/variant); a
    // second path, when given, is the folder that holds the game's files.
    // False when there is nothing to run (mode 2 without a game).
    bool run_paths();
    // Modes 1 and 2 on a game folder: the variant among `candidates` (found
    // by find_game_at_path when empty) that the folder holds complete, run
    // with the folder as its install folder. False when nothing ran in mode
    // 2; error_t for a folder without a complete known game in mode 1
    // (direct_start.cpp).
    bool run_game_folder(const std::filesystem::path& folder);
    // The game a path argument names; throws error_t when it names none.
    game_selection_t find_game(const qel::string_t& argument);

    // --- Console installation (frontend/install/console_install.cpp) ---

    // "-install": finds the games in the path arguments, asks on standard
    // error before each one, installs it (running a game's own installer or
    // an updater in the window first), verifies it and moves it into place.
    // Throws error_t without paths; every later failure is reported and the
    // mode goes on, returning false at the end (exit code 1): nothing
    // recognised, a job's errors, an installer that ended without a game.
    bool install();
    // The question and the installation of one candidate; false when it
    // failed (a player's "no" is not a failure).
    bool install_item(identify_candidate_t& candidate);
    // Moves one verified copy to where it belongs. False when it stays where
    // it was found (the player kept an older copy, or the move failed).
    bool add_installed_copy(const verify_result_t& copy);
    // The folder the installer wrote into, empty when its run failed.
    std::filesystem::path run_game_installer(const game_selection_t& selection,
                                             const identify_candidate_t& candidate);
    // The updated game's folder, empty when the updater's run failed.
    std::filesystem::path run_game_upgrader(const identify_candidate_t& candidate);
    // Removes the folder (only inside the install folder or the user folder,
    // never those two themselves) with a progress line; true when it is gone
    // or never existed.
    bool remove_directory_with_progress(const std::filesystem::path& folder, const char* label);
    // Shows the operation's progress line until its job ends, then its
    // messages; true when the job added none.
    bool wait_for_job(async_operation_t& operation, const char* label, bool without_percentage);

    // The update check over `transport` (the offline one unless a test
    // replaced it): the address comes from the setting "updateurl".
    const update_info_t* check_for_update();

    // --- State ---

    log_type_t cmdline_log{"cmdline"};
    std::filesystem::path program_folder;
    std::vector<qel::string_t> paths;
    std::filesystem::path user_folder;   // the player's data ("-userpath" sets both)
    std::filesystem::path config_folder; // holds "config.json"
    qel::string_t tool_argument;
    std::vector<qel::string_t> log_types;
    bool noconfig = false;
    std::map<qel::string_t, qel::string_t> option_pairs;
    command_mode_t mode = command_mode_t::manager;
    int32_t ramkb = 0;
    int32_t mips = 0;
    int32_t threads = 2;
    qel::string_t filter;
    debug_options_t debug;

    update_check_t update{std::make_unique<offline_transport_t>()};
    qel::settings_t settings;
    std::span<const uint8_t> internal_archive;
    filesystem_collection_t drives;
    game_database_t database;
    // The desktop host; null until start_sdl. Destroyed before SDL shuts down.
    std::unique_ptr<os_interface_sdl_base_t> host;
    bool sdl_started = false;
    // Games whose anchor files the folder of modes 1 and 2 holds, install id 0.
    std::vector<game_selection_t> candidates;
};

// The pieces of a "-log" list between its commas, untrimmed; empty pieces
// stay ("" gives one empty piece).
std::vector<qel::string_t> split_list(const qel::string_t& text);

// Builds the command line object and runs the console mode it asks for.
// Returns the object for the game manager (mode 0); null when the process
// should end now with `exit_code` (0 after a console mode, 1 after a failure,
// which has been reported on standard error).
std::unique_ptr<command_line_t> run_command_line(int argc, const char* const* argv,
                                                 std::span<const uint8_t> internal_archive, int& exit_code);

// The process's main: the exit code.
int app_main(int argc, const char* const* argv, std::span<const uint8_t> internal_archive);

// --- Helpers of the console tools, exposed for their tests ---

// A name inside an image is safe to use as one host path component: not
// empty, not "." or "..", and without '/', '\' or NUL.
bool is_plain_host_name(const qel::string_t& name);
// The text inside a JSON string literal: '"' and '\' escaped, control
// characters as \b \f \n \r \t or \u00XX; other bytes unchanged.
qel::string_t json_escape(const qel::string_t& text);
