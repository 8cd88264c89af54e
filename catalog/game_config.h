// The configuration of one game run: a selected game, variant and installed
// copy turned into what the machine is built from. It resolves the
// description's variables (its own, the variant's, those of the mounts and
// options that apply, and the built-in ones), builds the game's guest drives,
// offers the player's choices and applies the stored or default answers
// (writing them back to the game's settings section), generates the
// description's in-memory files, and tracks which disc is in the drive.
//
// Life: construct, optionally change ramkb, mips and the three folders, then
// finalize(); the machine reads the result. While the game runs only
// select_disc (the host's disc menu, UI thread) and midi_setting are used.
// Destroying the configuration unmounts the game's drives.
//
// The free functions below are the folder rules of the player's data, shared
// by the game manager, the host and the sound devices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "catalog/game_database.h"
#include "catalog/game_description.h"
#include "catalog/game_host.h"
#include "filesystem/collection.h"
#include "qel/string.h"

// One answer offered for a player choice.
struct chosen_option_t {
    qel::string_t name; // expanded
    qel::string_t id;
    audiohw_t audiohw = 0;
    videohw_t videohw = 0;
    const variables_t* vars = nullptr; // the option's own, in the description
};

// One player choice offered in this run.
struct chosen_config_t {
    qel::string_t title; // expanded
    qel::string_t id;    // as written; the key in the game's settings section
    std::vector<chosen_option_t> options;
};

// The values of the machine's own configuration that come from a game. The
// machine's osenv_t and the description's are separate types of the same
// values (1 bios, 2 dos, 3 fmtowns, 4 win32), so the number is handed over.
struct game_machine_values_t {
    uint8_t osenv = 0;
    uint32_t ramkb = 0;          // the description's
    uint32_t ramkb_override = 0; // the command line's, 0 when none
    uint32_t mips = 0;
    uint32_t mips_override = 0;
    uint32_t video_flags = 0;
    uint32_t audio_flags = 0;
    bool tandy = false;
    bool fixdiv0 = false;
    bool timedjoystick = false;
};

class game_config_t {
public:
    // The built-in hardware names, in the order they are set.
    static constexpr const char* hardware_names[][2] = {
        {"HERCULES_NAME", "Hercules (2 colors)"},
        {"CGA_NAME", "CGA (4 colors)"},
        {"TVIDEO_NAME", "Tandy/PCjr (16 colors)"},
        {"EGA_NAME", "EGA (16 colors, planar)"},
        {"VGA_NAME", "VGA (16/256 colors)"},
        {"MCGA_NAME", "MCGA (256 colors)"},
        {"SVGA_NAME", "Super VGA"},
        {"SPEAKER_NAME", "PC speaker (1-bit DAC)"},
        {"TAUDIO_NAME", "Tandy/PCjr (SN76496)"},
        {"CMS_NAME", "GameBlaster (2\xC3\x97SAA1099)"},
        {"ADLIB_NAME", "AdLib (OPL)"},
        {"SB16_NAME", "SoundBlaster 16 (OPL3 + PCM)"},
        {"MT32_NAME", "Roland MT-32"},
        {"GMIDI_NAME", "General MIDI"},
    };

    // The highest disc number a mount may give (generated files reach 255).
    static constexpr int32_t max_disc = 255;

    // The selection must name a game; the host must outlive the configuration.
    game_config_t(const game_selection_t& selection, game_host_t& host);
    game_config_t(const game_config_t&) = delete;
    game_config_t& operator=(const game_config_t&) = delete;
    ~game_config_t();

    // Completes the configuration. Throws qel::string_exception_t (or
    // variable_cycle_error_t, or an image loader's filesys_exception_t) on the
    // first problem; the caller then discards the configuration.
    void finalize();
    // Puts disc n (from 1) in the drive: its mounts become active, every other
    // disc's inactive. Nothing happens for 0 or a disc the game lacks.
    void select_disc(uint32_t n);
    // The game's MIDI backend setting for the hardware (0: the configuration's
    // own): "mt32config" with the MT-32 flag, else "gmidiconfig" with the
    // General MIDI flag, else empty. The text is a copy.
    qel::string_t midi_setting(audiohw_t hardware);
    // Empty is true; otherwise the expanded text must be exists(path), which
    // asks the game's drives as mounted so far.
    bool check_condition(const qel::string_t& condition);

    // The steps of finalize.
    void mount_all();
    void apply_options();
    void create_dynamic_files();

    // What the machine's configuration takes from this one (after finalize).
    game_machine_values_t machine_values() const;

    game_selection_t selection;
    game_host_t& host;
    variables_t vars;
    std::unique_ptr<filesystem_collection_t> drives;
    std::vector<std::vector<uint16_t>> discs; // disc n at n - 1: its file-system ids
    videohw_t videohw = videohw::vga;
    audiohw_t audiohw = audiohw::sb16;
    int32_t ramkb = 0; // 0: the description's
    int32_t mips = 0;  // 0: the description's
    int32_t current_disc = 0;
    bool tandy = false;
    qel::string_t display_name;
    qel::string_t rootpath;
    qel::string_t launch;
    qel::string_t relmouse;
    bool win32crop = false;
    std::filesystem::path install_folder;
    std::filesystem::path data_folder;
    std::filesystem::path target_folder;
    std::vector<chosen_config_t> choices;
    std::map<qel::string_t, qel::string_t> environment;

private:
    // Whether a writable mount may create its missing folder there: only
    // inside the player's data folder, the install root, or the install and
    // target folders of this run. A description cannot make folders anywhere
    // else, whatever its variables or the environment expand to.
    bool may_create_folder(const std::filesystem::path& folder);
};

// --- Folder rules (host paths) ---

// user folder/install
std::filesystem::path default_install_path(game_host_t& host);
// The "global" setting "installpath" when present, else the default.
std::filesystem::path install_path(game_host_t& host);
// install path/configid/variant id, with "(xxxxxxxx)" after the variant id for
// an installed copy; install path/configid for a selection without variant.
std::filesystem::path game_install_folder(const game_selection_t& selection, game_host_t& host);
// "outer/inner" for every folder two levels below the install path, in the
// host's listing order; empty when there is no install path.
std::vector<qel::string_t> installed_game_folders(game_host_t& host);
bool install_folder_exists(game_host_t& host, const game_selection_t& selection);
std::filesystem::path game_data_folder(game_host_t& host, const game_description_t& game);
std::filesystem::path sound_data_folder(game_host_t& host);
std::filesystem::path screenshot_folder(game_host_t& host, const game_description_t& game);
// Mounts the places the sound devices look for ROM and SoundFont files at
// "C:\" of the table, read-only: the player's sound data, the internal
// drive's "sounddata" (when the host has start-up drives) and the program's
// folder.
void mount_sound_folders(filesystem_collection_t& drives, game_host_t& host);

// --- The player's folders on Linux ---

struct user_folders_t {
    std::filesystem::path config; // holds "config.json"
    std::filesystem::path data;   // the user folder of the rules above
};
// "-userpath" when given, else the program folder when it holds "config.json"
// (a portable copy), else $XDG_CONFIG_HOME/branox and $XDG_DATA_HOME/branox
// (each defaulting below $HOME as the XDG rules say; a relative value is
// ignored as they require). Creates nothing.
user_folders_t resolve_user_folders(const std::filesystem::path& userpath,
                                    const std::filesystem::path& program_folder);
