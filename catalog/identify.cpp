// "-id": which known games and releases the mounted paths hold, and per
// release what differs, what is missing and what is extra; and the quick
// test by anchor files whether one host folder holds a known game.
//
// The report lines are in the form of a description's "files" entries, so
// that they can be pasted into one.
#include "catalog/identify.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <system_error>
#include <thread>

#include "catalog/command_line.h"
#include "catalog/walked_folders.h"
#include "filesystem/cdrom_audio.h"
#include "filesystem/image_types.h"
#include "qel/crc32.h"
#include "qel/vpath.h"

namespace fs = std::filesystem;

namespace {

// Texts equal this far count as equal.
constexpr int32_t compared_length = 10000;

int compare_text(const qel::string_t& a, const qel::string_t& b) {
    return qel::compare_nocase_n(a.c_str(), b.c_str(), compared_length);
}

// Whether `path` lies in `folder` ("" or ending in '\').
bool is_inside(const qel::string_t& path, const qel::string_t& folder) {
    if (folder.empty()) return true;
    return path.size() >= folder.size() && qel::compare_nocase_n(path.c_str(), folder.c_str(), int32_t(folder.size())) == 0;
}

// The folder part and the last component, split at the last '\'.
std::pair<qel::string_t, qel::string_t> split_path(const qel::string_t& path) {
    const size_t at = path.rfind('\\');
    if (at == qel::string_t::npos) return {qel::string_t(), path};
    return {qel::string_t(path.substr(0, int32_t(at))), qel::string_t(path.substr(int32_t(at + 1)))};
}

// The text with every '\' doubled: a JSON string body for the path names of
// the report.
qel::string_t double_backslashes(const qel::string_t& text) {
    qel::string_t out;
    for (const char c : text) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

// The text without its first `count` characters.
qel::string_t after(const qel::string_t& text, size_t count) {
    return count >= text.size() ? qel::string_t() : qel::string_t(text.substr(int32_t(count)));
}

} // namespace

bool guest_path_less_t::operator()(const qel::string_t& a, const qel::string_t& b) const {
    return compare_text(a, b) < 0;
}

bool compare_paths_nocase(const qel::string_t& a, const qel::string_t& b) {
    const auto [folder_a, name_a] = split_path(a);
    const auto [folder_b, name_b] = split_path(b);
    const int folders = compare_text(folder_a, folder_b);
    if (folders != 0) return folders < 0;
    return compare_text(name_a, name_b) < 0;
}

bool compare_normalized_paths(const qel::string_t& a, const qel::string_t& b) {
    return compare_paths_nocase(vpath_t(a), vpath_t(b));
}

uint32_t file_start_crc(filesystem_base_t& filesystem, const qel::string_t& path) {
    // A file that cannot be read counts like one that cannot be opened: the
    // comparison then reports it as differing, which is what it is.
    try {
        const std::unique_ptr<qel::file_interface_t> file = filesystem.open(path, open_read);
        if (!file) return 0;
        const uint64_t wanted = std::min<uint64_t>(file->size(), identify_crc_limit);
        std::vector<uint8_t> bytes(size_t(wanted), 0);
        size_t have = 0;
        while (have < bytes.size()) {
            const uint32_t got = file->read(bytes.data() + have, uint32_t(bytes.size() - have));
            if (got == 0) break;
            have += got;
        }
        return qel::crc32(bytes.data(), have);
    } catch (const qel::string_exception_t&) {
        return 0;
    }
}

void command_line_t::scan_files(extended_fscollection_t& table, scan_results_t& results) {
    std::set<uint16_t> filesystems;
    walked_host_folders_t host_folders;
    // A folder that several mounted sources hold is walked once: its
    // listing covers them all, and a game in it is reported once.
    std::set<qel::string_t, guest_path_less_t> known_folders{qel::string_t()};
    results.folders.emplace_back();
    // The list grows while it is walked: each folder's subfolders are
    // appended and reached later.
    for (size_t k = 0; k < results.folders.size(); k++) {
        const qel::string_t folder = results.folders[k];
        vpath_t pattern(folder);
        pattern.append("*");
        std::vector<filesystem_entry_t> entries;
        table.enumerate_mounts(pattern, entries, false);
        for (const filesystem_entry_t& entry : entries) {
            qel::string_t path = folder;
            if (!entry.name.empty()) {
                if (!path.empty() && path.back() != '\\') path += '\\';
                path += entry.name;
            }
            filesystems.insert(entry.filesystem_id);
            if (k == 0) host_folders.first_walk(table, entry.filesystem_id, qel::string_t());
            if (entry.attributes & attribute_directory) {
                // A name that is no plain name ("..", one holding a separator)
                // would walk back up or in circles. DirectX runtimes shipped
                // on game discs are no part of any game's file list.
                if (is_plain_host_name(entry.name) && !same_path(entry.name, "DIRECTX") &&
                    host_folders.first_walk(table, entry.filesystem_id, path) && known_folders.insert(path).second)
                    results.folders.push_back(path);
                continue;
            }
            const uint32_t crc = file_start_crc(table, in_filesystem(entry.filesystem_id, path));
            const auto [first, last] = results.files.equal_range(path);
            if (std::any_of(first, last, [crc](const auto& record) { return record.second.crc == crc; })) continue;
            results.files.emplace(path, scanned_file_t{entry.filesystem_id, crc, int32_t(entry.size)});
            results.names.emplace(vpath_t(entry.name), path);
        }
    }
    for (const uint16_t id : filesystems) {
        const std::vector<uint32_t> starts = table.audio_track_starts(id);
        if (!starts.empty()) results.discs.push_back(toc_track_lengths(starts));
    }
}

void command_line_t::compare_variants(const qel::string_t& folder, const game_selection_t& selection,
                                      const scan_results_t& results) {
    const variant_desc_t& variant = *selection.variant;
    const bool anchored = std::any_of(variant.anchorfiles.begin(), variant.anchorfiles.end(),
                                      [&](const qel::string_t& anchor) {
                                          return results.files.count(folder + vpath_t(anchor)) != 0;
                                      });
    if (!anchored) return;

    std::vector<qel::string_t> mismatches;
    std::vector<const file_desc_t*> missing, missing_optional;
    std::map<qel::string_t, uint16_t, guest_path_less_t> matched;
    std::set<uint32_t> matched_crcs;
    std::vector<bool> disc_marks(results.discs.size(), false);

    for (const file_desc_t& file : variant.files) {
        const vpath_t name(file.name);
        if (!file.cdda.empty()) {
            bool found = false;
            for (size_t d = 0; d < results.discs.size() && !found; d++) {
                disc_marks[d] = true;
                const cdda_lengths_t& disc = results.discs[d];
                found = disc.size() == file.cdda.size() &&
                        std::equal(disc.begin(), disc.end(), file.cdda.begin(), [](uint16_t a, uint16_t b) {
                            return (a > b ? a - b : b - a) <= 10;
                        });
            }
            if (found) continue;
        }
        qel::string_t path = folder + name;
        const scanned_file_t* chosen = nullptr;
        const auto [first, last] = results.files.equal_range(path);
        for (auto it = first; it != last; ++it)
            if (chosen == nullptr || it->second.crc == file.crc) chosen = &it->second;
        if (chosen == nullptr) {
            // The file may sit in another folder below this one.
            const auto [name_first, name_last] = results.names.equal_range(name.filename());
            for (auto candidate = name_first; candidate != name_last; ++candidate) {
                if (!is_inside(candidate->second, folder)) continue;
                const auto [c_first, c_last] = results.files.equal_range(candidate->second);
                for (auto it = c_first; it != c_last; ++it) {
                    if (chosen == nullptr || it->second.crc == file.crc) {
                        chosen = &it->second;
                        path = candidate->second;
                    }
                }
            }
        }
        if (chosen == nullptr) {
            (file.optional ? missing_optional : missing).push_back(&file);
            continue;
        }
        matched[path] = chosen->filesystem_id;
        matched_crcs.insert(chosen->crc);
        // Descriptions give 0 for a file whose contents vary between copies.
        if (file.crc != 0 && file.crc != chosen->crc) mismatches.push_back(path);
    }

    std::vector<std::pair<qel::string_t, const scanned_file_t*>> extras;
    for (const auto& [path, record] : results.files) {
        if (!is_inside(path, folder)) continue;
        const auto match = matched.find(path);
        if (match != matched.end() && match->second == record.filesystem_id) continue;
        // A copy of a matched file elsewhere.
        if (matched_crcs.count(record.crc) != 0) continue;
        extras.emplace_back(path, &record);
    }

    std::sort(mismatches.begin(), mismatches.end(), compare_paths_nocase);
    std::sort(missing.begin(), missing.end(),
                     [](const file_desc_t* a, const file_desc_t* b) { return compare_normalized_paths(a->name, b->name); });
    std::sort(extras.begin(), extras.end(),
                     [](const auto& a, const auto& b) { return compare_paths_nocase(a.first, b.first); });

    std::printf("\n\nComparing variant %s....\n", selection.display_name().c_str());
    std::printf("  %d mismatches:\n", int(mismatches.size()));
    for (const qel::string_t& path : mismatches) {
        const scanned_file_t& record = results.files.find(path)->second;
        std::printf("    { \"name\": \"%s\", \"size\": %d, \"crc\": \"%08x\" },\n",
                    double_backslashes(after(path, folder.size())).c_str(), record.size, record.crc);
    }
    std::printf("  %d missing:\n", int(missing.size()));
    for (const file_desc_t* file : missing)
        std::printf("    { \"name\": \"%s\", \"remove\": true },\n", double_backslashes(file->name).c_str());
    for (const bool mark : disc_marks)
        if (!mark) std::printf("    { \"name\": \"CDDA.SOU\", \"remove\": true },\n");
    std::printf("  %d missing optional:\n", int(missing_optional.size()));
    for (const file_desc_t* file : missing_optional)
        std::printf("    { \"name\": \"%s\", \"remove\": true },\n", double_backslashes(file->name).c_str());
    std::printf("  %d extra:\n", int(extras.size()));
    for (const auto& [path, record] : extras)
        std::printf("    { \"name\": \"%s\", \"size\": %d, \"crc\": \"%08x\" },\n",
                    double_backslashes(after(path, folder.size())).c_str(), record->size, record->crc);
}

void command_line_t::identify() {
    load_config_and_database();
    extended_fscollection_t table;
    // Every path must give a file system: a file that is no image or archive
    // would otherwise be left out without a word, and the report would speak
    // of missing files.
    mount_path_argument(table);

    scan_results_t results;
    std::future<void> scan = std::async(std::launch::async, [&table, &results] { scan_files(table, results); });
    static constexpr char spinner[] = {'-', '\\', '|', '/'};
    unsigned step = 0;
    while (scan.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::fprintf(stderr, "Scanning... %c\r", spinner[step++ % 4]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "Scan Complete                 \n");
    // A scan that stopped on an error would make a report of wrong
    // "missing" lines: its error ends the mode instead.
    scan.get();

    for (const auto& game : database.games) {
        for (const variant_desc_t& variant : game->variants) {
            game_selection_t selection;
            selection.game = game.get();
            selection.variant = &variant;
            for (const qel::string_t& folder : results.folders)
                compare_variants(folder.empty() ? folder : qel::string_t(folder + "\\"), selection, results);
        }
    }
}

bool command_line_t::find_game_at_path(const fs::path& folder) {
    load_config_and_database();
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error || !(fs::is_directory(status) || (fs::is_regular_file(status) && is_image_file(folder))))
        throw error_t("Path %s must be a directory or a disc or archive image.\n", folder.string());

    filesystem_collection_t table;
    table.mount_host(vpath_t("I:\\"), folder, qel::string_t(), mount_read_only);
    const auto holds = [&table](const qel::string_t& anchor) {
        const vpath_t path(anchor);
        if (table.exists(path)) return true;
        // An anchor in a subfolder is also accepted at the root.
        return path.find('\\') != qel::string_t::npos && table.exists(path.filename());
    };
    candidates.clear();
    for (const auto& game : database.games) {
        // Installers and updaters are never started this way.
        if (!game->installid.empty() || !game->upgradeid.empty()) continue;
        for (const variant_desc_t& variant : game->variants) {
            if (!std::all_of(variant.anchorfiles.begin(), variant.anchorfiles.end(), holds)) continue;
            game_selection_t selection;
            selection.game = game.get();
            selection.variant = &variant;
            candidates.push_back(selection);
        }
    }
    return !candidates.empty();
}
