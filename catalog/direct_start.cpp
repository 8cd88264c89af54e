// Starting the game a folder holds, in place: the folder becomes the game's
// install folder and nothing is copied. Which known release it is follows
// from the anchor files, then from which releases' required files are all
// there, then, between releases that differ only in contents, from the CRCs
// of the files they disagree on.
#include <cstdio>
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/identify.h"
#include "qel/vpath.h"

namespace fs = std::filesystem;

namespace {

// A candidate that lacks required files, with their names in file-list order.
struct incomplete_t {
    game_selection_t selection;
    std::vector<qel::string_t> missing;
};

// A guest name below the folder as a host path, for the player to read.
fs::path host_name(const fs::path& folder, const qel::string_t& name) {
    std::string relative(name.c_str());
    for (char& c : relative)
        if (c == '\\') c = '/';
    return folder / relative;
}

} // namespace

bool command_line_t::run_game_folder(const fs::path& folder) {
    const std::string shown = folder.string();
    if (candidates.empty() && !find_game_at_path(folder)) throw error_t("No matching games found in %s", shown);

    // The folder is the only drive, so every name of a description stays
    // inside it ("..\" stops at the drive root).
    filesystem_collection_t table;
    table.mount_host(vpath_t("I:\\"), folder, qel::string_t(), mount_read_only);

    // Files seen present, with their CRC once computed (0: not yet).
    std::map<qel::string_t, uint32_t, guest_path_less_t> present;
    std::vector<incomplete_t> incomplete;
    for (auto candidate = candidates.begin(); candidate != candidates.end();) {
        std::vector<qel::string_t> missing;
        for (const file_desc_t& file : candidate->variant->files) {
            if (file.optional) continue;
            const vpath_t name(file.name);
            if (present.count(name) != 0) continue;
            if (table.exists(name))
                present.emplace(name, 0);
            else
                missing.push_back(name);
        }
        if (missing.empty()) {
            ++candidate;
            continue;
        }
        incomplete.push_back({*candidate, std::move(missing)});
        candidate = candidates.erase(candidate);
    }

    // Complete candidates meet in pairs; the earlier one stays unless a file
    // they disagree on has the later one's contents.
    std::map<qel::string_t, uint32_t, guest_path_less_t> reference;
    while (candidates.size() >= 2) {
        if (reference.empty())
            for (const file_desc_t& file : candidates[0].variant->files)
                if (!file.optional && file.crc != 0) reference.emplace(vpath_t(file.name), file.crc);
        bool first_wrong = false;
        bool decided = false;
        for (const file_desc_t& file : candidates[1].variant->files) {
            const vpath_t name(file.name);
            const auto expected = reference.find(name);
            if (expected == reference.end() || expected->second == file.crc) continue;
            uint32_t& actual = present[name];
            if (actual == 0) actual = file_start_crc(table, name);
            if (actual == file.crc) {
                first_wrong = true;
                decided = true;
                break;
            }
            if (actual == expected->second) {
                decided = true;
                break;
            }
        }
        if (decided && first_wrong) {
            reference.clear();
            candidates.erase(candidates.begin());
        } else {
            candidates.erase(candidates.begin() + 1);
        }
    }

    if (!candidates.empty()) {
        const game_selection_t chosen = candidates.front();
        start_sdl();
        start_game(chosen, folder, {}, {});
        return true;
    }
    if (incomplete.empty()) throw error_t("No matching games found in %s", shown);

    size_t fewest = 1000;
    for (const incomplete_t& entry : incomplete) fewest = std::min(fewest, entry.missing.size());
    for (const incomplete_t& entry : incomplete) {
        if (entry.missing.size() != fewest) continue;
        std::printf("Potential match of %s, but missing these files:\n", entry.selection.display_name().c_str());
        for (const qel::string_t& name : entry.missing) std::printf("   %s\n", host_name(folder, name).string().c_str());
        std::printf("\n");
    }
    if (mode == command_mode_t::found_game) return false;
    throw error_t("Required files missing in path %s", shown);
}
