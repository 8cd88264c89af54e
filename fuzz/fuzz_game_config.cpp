// libFuzzer target for the game configuration.
//
// Every input that the catalogue accepts as a description is configured and
// finished on a fake host whose player folder is a fresh folder of this
// process. Finishing must end with a configuration or a string exception,
// never a crash; every folder a writable mount creates must lie inside the
// player's folder; disc switching must keep the disc number in range.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "catalog/game_config.h"
#include "catalog/game_database.h"
#include "qel/exception.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_game_config: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The process's own scratch folder in the system's temporary folder, removed
// when the process ends.
const fs::path& scratch() {
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("fuzz_game_config." + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
        });
        return made;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    game_database_t database;
    const game_description_t* game = nullptr;
    try {
        game = &database.add(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const qel::string_exception_t&) {
        return 0;
    }
    if (game->variants.empty()) return 0;

    std::error_code error;
    fs::remove_all(scratch(), error);
    folder_game_host_t host;
    host.program = scratch() / "program";
    host.user = scratch() / "user";
    fs::create_directories(host.program, error);

    game_selection_t selection;
    selection.game = game;
    selection.variant = &game->variants.front();
    try {
        game_config_t config(selection, host);
        config.finalize();
        const size_t discs = config.discs.size();
        for (uint32_t n = 0; n <= discs + 1; ++n) {
            config.select_disc(n);
            if (config.current_disc < 0 || size_t(config.current_disc) > discs)
                fail("disc out of range", std::to_string(config.current_disc));
        }
        config.midi_setting(0);
    } catch (const qel::string_exception_t&) {
    }

    // Writable mounts create folders inside the player's folder only; the
    // scratch folder holds nothing else but the program folder.
    for (const auto& entry : fs::directory_iterator(scratch(), error)) {
        const fs::path name = entry.path().filename();
        if (name != "program" && name != "user") fail("folder made outside the player's folder", name.string());
    }
    return 0;
}
