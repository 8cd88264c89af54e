// A fake host for the game configuration tests: program and user folders in
// a fresh temporary folder, a settings store that is never saved, and a helper
// that reads a description and builds its configuration.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "catalog/game_config.h"
#include "catalog/game_description.h"
#include "qel/exception.h"

namespace catalog_test {

namespace fs = std::filesystem;

class fake_game_host_t : public game_host_t {
public:
    qel::string_t program_folder() override { return program.string(); }
    qel::string_t user_folder() override { return user.string(); }
    qel::settings_t& settings() override { return store; }
    filesystem_collection_t* startup_drives() override { return startup; }

    fs::path program;
    fs::path user;
    qel::settings_t store; // no file: nothing is saved
    filesystem_collection_t* startup = nullptr;
};

class GameConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base_env = std::getenv("BRANOX_TEST_TMP");
        fs::path base = base_env && *base_env ? fs::path(base_env) : fs::temp_directory_path();
        fs::create_directories(base);
        std::string templ = (base / "gc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = fs::path(templ);
        host.program = dir / "program";
        host.user = dir / "user";
        fs::create_directories(host.program);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Reads the description (whose first variant is chosen) and builds its
    // configuration, not yet finished.
    game_config_t& configure(const std::string& json, uint32_t install_id = 0) {
        description = std::make_unique<game_description_t>(json);
        game_selection_t selection;
        selection.game = description.get();
        selection.variant = description->variants.empty() ? nullptr : &description->variants.front();
        selection.install_id = install_id;
        config = std::make_unique<game_config_t>(selection, host);
        return *config;
    }

    // The message finalize throws, or "ok".
    std::string finalize_outcome() {
        try {
            config->finalize();
            return "ok";
        } catch (const qel::string_exception_t& e) {
            return e.what();
        }
    }

    // A guest file's whole contents through the game's drives; "<missing>"
    // when it does not open.
    std::string guest_file(const char* path) {
        auto file = config->drives->open(path, 0);
        if (!file) return "<missing>";
        std::string text;
        char buffer[256];
        while (uint32_t got = file->read(buffer, sizeof buffer)) text.append(buffer, got);
        return text;
    }

    std::string stored(const char* key) {
        const char* value = host.store.get_string(("config/" + description->configid).c_str(), key, nullptr);
        return value ? value : "<none>";
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir;
    fake_game_host_t host;
    std::unique_ptr<game_description_t> description;
    std::unique_ptr<game_config_t> config;
};

// A description around the given members (osenv, launch and one variant are
// added). Host paths in members are written with forward slashes.
inline std::string game(const std::string& members) {
    return R"({"configid": "g", "osenv": "dos", "launch": "G.EXE", "rootpath": "C:\\",)" + members +
           R"(, "variants": [{"name": "V", "id": "floppy", "anchorfiles": ["G.EXE"], "files": [{"name": "G.EXE", "size": 1, "crc": "1"}]}]})";
}

} // namespace catalog_test
