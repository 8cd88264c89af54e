// What a game's configuration needs of the host: the program's folder, the
// folder of the player's data, the settings store and the program's start-up
// drives. The desktop program serves it from its host object
// (os_game_host_t); tests serve it from a fake.
#pragma once

#include <filesystem>

#include "host/os_interface.h"
#include "qel/settings.h"
#include "qel/string.h"

class filesystem_collection_t;

class game_host_t {
public:
    virtual ~game_host_t() = default;

    // UTF-8 host paths.
    virtual qel::string_t program_folder() = 0;
    // Where "install", "gamedata", "sounddata" and "screenshots" lie (on Linux
    // the program's folder below $XDG_DATA_HOME, see resolve_user_folders).
    virtual qel::string_t user_folder() = 0;
    virtual qel::settings_t& settings() = 0;
    // The drive table that holds the program's internal drive "I:\"; null when
    // the program has none (tests, tools).
    virtual filesystem_collection_t* startup_drives() = 0;
};

// The desktop program's form: folders from the host object, the settings and
// the start-up drives from the program state. All three must outlive it.
class os_game_host_t final : public game_host_t {
public:
    os_game_host_t(os_interface_t& host, qel::settings_t& store, filesystem_collection_t* drives)
        : os(host), store(store), drives(drives) {}

    qel::string_t program_folder() override { return os.program_folder(); }
    qel::string_t user_folder() override { return os.user_folder(); }
    qel::settings_t& settings() override { return store; }
    filesystem_collection_t* startup_drives() override { return drives; }

private:
    os_interface_t& os;
    qel::settings_t& store;
    filesystem_collection_t* drives;
};

// A host made of plain values, for tools and tests that run without a desktop
// host: fixed folders, a store of its own, optional start-up drives.
class folder_game_host_t final : public game_host_t {
public:
    qel::string_t program_folder() override { return program.string(); }
    qel::string_t user_folder() override { return user.string(); }
    qel::settings_t& settings() override { return store; }
    filesystem_collection_t* startup_drives() override { return startup; }

    std::filesystem::path program;
    std::filesystem::path user;
    qel::settings_t store; // without a file path nothing is saved
    filesystem_collection_t* startup = nullptr;
};
