// libFuzzer target for the game description reader and the catalogue.
//
// Every input is offered to the catalogue as a description. What it accepts
// must hold what the reader promises: folder-safe ids, no entry left marked
// "remove", anchor files on every variant, a selection found again by its full
// id, and "cdda" lists that read back from their text. Variable expansion of
// the description's texts must end, with a result or with the cycle error.
// The same bytes also go through the CD-audio length helpers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "catalog/cdda_lengths.h"
#include "catalog/game_database.h"
#include "catalog/variables.h"
#include "qel/exception.h"

namespace {

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "fuzz_description: %s: %s\n", what, detail);
    std::abort();
}

void expand(const qel::string_t& text, const variables_t& vars) {
    try {
        expand_variables(text, vars);
    } catch (const variable_cycle_error_t&) {
    }
}

void check_description(const game_database_t& database, const game_description_t& game) {
    if (!is_safe_folder_name(game.configid)) fail("unsafe configid accepted", game.configid.c_str());
    expand(game.launch, game.vars);
    expand(game.rootpath, game.vars);
    for (const auto& variant : game.variants) {
        if (!is_safe_folder_name(variant.id)) fail("unsafe variant id accepted", variant.id.c_str());
        if (variant.anchorfiles.empty()) fail("variant without anchor files", variant.id.c_str());
        for (const auto& file : variant.files) {
            if (file.remove) fail("entry marked remove survived", file.name.c_str());
            if (file.name.empty()) fail("file without a name", variant.id.c_str());
            if (!file.cdda.empty() && parse_cdda_lengths(format_cdda_lengths(file.cdda)) != file.cdda)
                fail("cdda text does not read back", format_cdda_lengths(file.cdda).c_str());
        }
        const game_selection_t selection = database.find_installed(game.configid + "/" + variant.id);
        if (selection.empty()) fail("variant not indexed", variant.id.c_str());
        // A later variant of the same id in another file could take the key;
        // here there is only one description.
        if (selection.variant != &variant) fail("full id finds another variant", variant.id.c_str());
        game_selection_t installed = selection;
        installed.install_id = 0x2a;
        const game_selection_t found = database.find_installed(installed.full_id());
        // (Unless another variant's id is this one's full id with the suffix.)
        if (found.variant == &variant && found.install_id != 0x2a)
            fail("install id lost", installed.full_id().c_str());
        installed.display_name();
    }
}

void check_cdda(const uint8_t* data, size_t size) {
    try {
        cdda_sou_track_lengths(std::span<const uint8_t>(data, size));
    } catch (const qel::safe_buffer_error_t&) {
    }
    std::vector<uint32_t> starts(size / 4);
    for (size_t i = 0; i < starts.size(); ++i)
        starts[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                    uint32_t(data[4 * i + 3]) << 24;
    const cdda_lengths_t lengths = toc_track_lengths(starts);
    if (starts.size() >= 2 && lengths.size() != (starts.size() == 2 ? 1 : starts.size() - 2))
        fail("track count", "toc_track_lengths");
    parse_cdda_lengths(std::string_view(reinterpret_cast<const char*>(data), size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    game_database_t database;
    try {
        const game_description_t& game =
            database.add(std::string_view(reinterpret_cast<const char*>(data), size));
        check_description(database, game);
    } catch (const qel::string_exception_t&) {
    }
    check_cdda(data, size);
    return 0;
}
