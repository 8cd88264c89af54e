// The game configuration tests' fake host: program and user folders in a
// fresh temporary folder and a settings store that is never saved; and a
// helper that reads a description and builds its configuration.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "catalog/game_config.h"
#include "catalog/game_description.h"
#include "tests/filesystem/temp_folder.h"
#include "qel/exception.h"

namespace catalog_test {

class GameConfigTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        host.program = dir / "program";
        host.user = dir / "user";
        fs::create_directories(host.program);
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

    folder_game_host_t host;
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
