// Where the player's data lives: install folders, game data, sound data and
// screenshots below the user folder, and the user folder itself on Linux.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "catalog/game_config.h"
#include "filesystem/remap.h"
#include "qel/vpath.h"

namespace fs = std::filesystem;

namespace {

fs::path user_path(game_host_t& host) {
    return fs::path(host.user_folder().c_str());
}

} // namespace

// The "install" folder below the user folder; install_path falls back to it.
fs::path default_install_path(game_host_t& host) {
    return user_path(host) / "install";
}

// A stored "installpath" setting replaces the default install folder; only when the setting is
// absent does the default below the user folder apply.
fs::path install_path(game_host_t& host) {
    qel::settings_section_t section(host.settings());
    const char* value = section.get_string("installpath", nullptr);
    if (value) return fs::path(value);
    return default_install_path(host);
}

// Without a variant this is the game's own folder below the install path. With one, it is a
// subfolder named after the variant id, and a nonzero install id adds eight hex digits in
// parentheses. For example, id "cd" with install_id 0x1a2b gives "cd(00001a2b)".
fs::path game_install_folder(const game_selection_t& selection, game_host_t& host) {
    fs::path folder = install_path(host) / selection.game->configid.c_str();
    if (!selection.variant) return folder;
    qel::string_t name = selection.variant->id;
    if (selection.install_id != 0) {
        char id[16];
        std::snprintf(id, sizeof id, "(%08x)", unsigned(selection.install_id));
        name += id;
    }
    return folder / name.c_str();
}

// Collects "game/variant" names from the two folder levels below the install path. An error on the
// root stops the whole scan. An error inside one game folder stops only that folder. Entries that
// are not folders are skipped.
std::vector<qel::string_t> installed_game_folders(game_host_t& host) {
    std::vector<qel::string_t> folders;
    std::error_code error;
    const fs::path root = install_path(host);
    for (fs::directory_iterator outer(root, error), end; !error && outer != end; outer.increment(error)) {
        std::error_code inner_error;
        if (!outer->is_directory(inner_error)) continue;
        for (fs::directory_iterator inner(outer->path(), inner_error); !inner_error && inner != end;
             inner.increment(inner_error)) {
            std::error_code kind_error;
            if (!inner->is_directory(kind_error)) continue;
            folders.push_back(qel::string_t(outer->path().filename().string() + "/" +
                                            inner->path().filename().string()));
        }
    }
    return folders;
}

// Any filesystem error counts as "not there".
bool install_folder_exists(game_host_t& host, const game_selection_t& selection) {
    std::error_code error;
    return fs::is_directory(game_install_folder(selection, host), error);
}

fs::path game_data_folder(game_host_t& host, const game_description_t& game) {
    return user_path(host) / "gamedata" / game.configid.c_str();
}

fs::path sound_data_folder(game_host_t& host) {
    return user_path(host) / "sounddata";
}

fs::path screenshot_folder(game_host_t& host, const game_description_t& game) {
    return user_path(host) / "screenshots" / game.configid.c_str();
}

void mount_sound_folders(filesystem_collection_t& drives, game_host_t& host) {
    const qel::string_t root = "C:\\";
    drives.mount_host(root, sound_data_folder(host), {}, mount_read_only);
    if (filesystem_collection_t* startup = host.startup_drives()) {
        qel::string_t prefix = startup->current_directory();
        // Adds a backslash only when one is missing, so "I:\" gives "I:\sounddata".
        if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
        prefix += "sounddata";
        // The mount list is edited directly, so the table's lock is held until the parents are
        // updated.
        std::lock_guard guard(drives.lock);
        size_t position = 0;
        while (position < drives.mounts.size() && !(drives.mounts[position].flags & mount_synthetic)) ++position;
        drives.insert_entry(position, root, std::make_unique<filesystem_remap_t>(startup, vpath_t(prefix)),
                            mount_read_only);
        drives.update_mount_parents();
    }
    drives.mount_host(root, fs::path(host.program_folder().c_str()), {}, mount_read_only);
}

user_folders_t resolve_user_folders(const fs::path& userpath, const fs::path& program_folder) {
    if (!userpath.empty()) return {userpath, userpath};
    std::error_code error;
    if (!program_folder.empty() && fs::exists(program_folder / "config.json", error))
        return {program_folder, program_folder};

    // XDG: an unset, empty or relative value falls back to the default below $HOME.
    const auto base = [](const char* variable, const char* fallback) {
        const char* value = std::getenv(variable);
        if (value && *value && fs::path(value).is_absolute()) return fs::path(value);
        const char* home = std::getenv("HOME");
        return fs::path(home && *home ? home : "/") / fallback;
    };
    // With HOME=/home/u and neither variable set: /home/u/.config/branox and
    // /home/u/.local/share/branox.
    return {base("XDG_CONFIG_HOME", ".config") / "branox", base("XDG_DATA_HOME", ".local/share") / "branox"};
}
