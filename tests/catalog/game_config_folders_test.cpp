// The folder rules of the player's data, the sound data mounts, and the
// player's folders on Linux.
#include "tests/catalog/game_config_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace catalog_test {
namespace {

// The install root is user/install unless the global installpath setting overrides it. A game's
// install folder is root/configid/variant id. A nonzero install_id appends eight lowercase hex
// digits in parentheses: 42 gives "(0000002a)" and 0xDEADBEEF gives "(deadbeef)".
TEST_F(GameConfigTest, FolderFunctions) {
    configure(game(R"~("name": "G")~"));
    // The selection is copied so its install_id can change without touching the configuration.
    game_selection_t selection = config->selection;
    EXPECT_EQ(default_install_path(host), dir / "user/install");
    EXPECT_EQ(install_path(host), dir / "user/install");
    EXPECT_EQ(game_install_folder(selection, host), dir / "user/install/g/floppy");
    selection.install_id = 42;
    EXPECT_EQ(game_install_folder(selection, host), dir / "user/install/g/floppy(0000002a)");
    selection.install_id = 0xDEADBEEF;
    EXPECT_EQ(game_install_folder(selection, host), dir / "user/install/g/floppy(deadbeef)");
    EXPECT_EQ(game_data_folder(host, *description), dir / "user/gamedata/g");
    EXPECT_EQ(sound_data_folder(host), dir / "user/sounddata");
    EXPECT_EQ(screenshot_folder(host, *description), dir / "user/screenshots/g");

    // The setting moves install_path and every game install folder, but default_install_path still
    // reports the built-in location.
    host.store.set_string("global", "installpath", (dir / "elsewhere").c_str());
    EXPECT_EQ(install_path(host), dir / "elsewhere");
    EXPECT_EQ(default_install_path(host), dir / "user/install");
    EXPECT_EQ(game_install_folder(selection, host), dir / "elsewhere/g/floppy(deadbeef)");

    selection.install_id = 0;
    // Only a directory counts as existing; a regular file at the same path is treated as absent.
    EXPECT_FALSE(install_folder_exists(host, selection));
    write(dir / "elsewhere/g/floppy", "a file, not a folder");
    EXPECT_FALSE(install_folder_exists(host, selection));
    fs::remove(dir / "elsewhere/g/floppy");
    fs::create_directories(dir / "elsewhere/g/floppy");
    EXPECT_TRUE(install_folder_exists(host, selection));
}

// Only folders exactly two levels below the install root are listed. "b/x/deeper" is too deep,
// "empty" has no second level, and files at either level are skipped.
TEST_F(GameConfigTest, InstalledGameFolders) {
    EXPECT_TRUE(installed_game_folders(host).empty()); // no install folder yet
    fs::create_directories(dir / "user/install/a/one");
    fs::create_directories(dir / "user/install/a/two(0000002a)");
    fs::create_directories(dir / "user/install/b/x/deeper");
    fs::create_directories(dir / "user/install/empty");
    write(dir / "user/install/a/file.txt", "not a folder");
    write(dir / "user/install/loose.txt", "not a folder");
    std::vector<qel::string_t> folders = installed_game_folders(host);
    std::sort(folders.begin(), folders.end()); // the host's listing order is unspecified
    EXPECT_EQ(folders, (std::vector<qel::string_t>{"a/one", "a/two(0000002a)", "b/x"}));
}

// Sound data comes from the user's sounddata folder, the startup drive's SOUNDDATA folder and the
// program folder, all mounted read-only at C:\. A name found in more than one of them is read from
// the earlier source.
TEST_F(GameConfigTest, SoundFolders) {
    write(dir / "user/sounddata/MT32_CONTROL.ROM", "user");
    write(dir / "program/BANK.SF2", "program");
    write(dir / "internal/SOUNDDATA/BANK.SF2", "internal");
    write(dir / "internal/SOUNDDATA/ONLY.SF2", "internal only");
    filesystem_collection_t startup;
    startup.mount_host("I:\\", dir / "internal", {}, mount_read_only);
    host.startup = &startup;

    filesystem_collection_t drives;
    mount_sound_folders(drives, host);
    // Reads at most 64 bytes, which is enough for the short contents written above.
    const auto read = [&](const char* path) {
        auto file = drives.open(path, 0);
        if (!file) return std::string("<missing>");
        std::string text(64, '\0');
        text.resize(file->read(text.data(), uint32_t(text.size())));
        return text;
    };
    EXPECT_EQ(read("C:\\MT32_CONTROL.ROM"), "user");
    EXPECT_EQ(read("C:\\BANK.SF2"), "internal"); // the internal drive comes before the program folder
    EXPECT_EQ(read("C:\\ONLY.SF2"), "internal only");
    // Mode 2 opens a file for writing, and it fails because every real mount here is read-only.
    EXPECT_FALSE(drives.open("C:\\NEW.SF2", 2));
    std::lock_guard guard(drives.lock);
    size_t real = 0;
    for (const mount_entry_t& entry : drives.mounts) {
        // Synthetic mounts are excluded from the count of real mounts.
        if (entry.flags & mount_synthetic) continue;
        ++real;
        EXPECT_EQ(entry.mount_point, "C:\\");
        EXPECT_EQ(entry.flags & mount_read_only, mount_read_only);
    }
    EXPECT_EQ(real, 3u);
}

// Saves and restores the environment variables the user folders read.
class UserFoldersTest : public GameConfigTest {
protected:
    // Records each variable's value, or that it was absent, before a test changes it.
    void SetUp() override {
        GameConfigTest::SetUp();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Restores the saved values and unsets the variables that were absent, so later tests see the
    // original environment.
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        GameConfigTest::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Unset, empty and relative XDG values all fall back to HOME/.config and HOME/.local/share. An
// absolute value is used as it stands, and "branox" is appended in every case.
TEST_F(UserFoldersTest, XdgFolders) {
    ::setenv("HOME", "/home/player", 1);
    const struct {
        const char* config_home; // null: unset
        const char* data_home;
        const char* config;
        const char* data;
    } cases[] = {
        {nullptr, nullptr, "/home/player/.config/branox", "/home/player/.local/share/branox"},
        {"", "", "/home/player/.config/branox", "/home/player/.local/share/branox"},
        {"/cfg", "/data", "/cfg/branox", "/data/branox"},
        {"relative/cfg", "rel", "/home/player/.config/branox", "/home/player/.local/share/branox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config_home ? c.config_home : "(unset)");
        if (c.config_home) ::setenv("XDG_CONFIG_HOME", c.config_home, 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        if (c.data_home) ::setenv("XDG_DATA_HOME", c.data_home, 1);
        else ::unsetenv("XDG_DATA_HOME");
        // No user path option is passed, so only the environment decides.
        const user_folders_t folders = resolve_user_folders({}, host.program);
        EXPECT_EQ(folders.config, fs::path(c.config));
        EXPECT_EQ(folders.data, fs::path(c.data));
    }
}

// An explicit user path serves as both config and data folder. Without one, a config.json in the
// program folder makes the program folder both.
TEST_F(UserFoldersTest, UserPathAndPortableCopy) {
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    user_folders_t folders = resolve_user_folders(dir / "mine", host.program);
    EXPECT_EQ(folders.config, dir / "mine");
    EXPECT_EQ(folders.data, dir / "mine");
    write(host.program / "config.json", "{}");
    folders = resolve_user_folders({}, host.program);
    EXPECT_EQ(folders.config, host.program);
    EXPECT_EQ(folders.data, host.program);
    folders = resolve_user_folders(dir / "mine", host.program); // the option wins
    EXPECT_EQ(folders.data, dir / "mine");
    // Resolving only computes paths; it creates no folders.
    EXPECT_FALSE(fs::exists(dir / "mine")); // nothing is created
}

} // namespace
} // namespace catalog_test
