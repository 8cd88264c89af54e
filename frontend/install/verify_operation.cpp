#include "frontend/install/verify_operation.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "catalog/cdda_lengths.h"
#include "catalog/identify.h"
#include "filesystem/diskpath.h"
#include "frontend/install/path_within.h"
#include "qel/crc32.h"
#include "qel/exception.h"
#include "qel/file.h"
#include "qel/vpath.h"

namespace fs = std::filesystem;

namespace {

constexpr int cdda_tolerance = 10; // seconds a ripped track may differ

bool is_sou_name(const qel::string_t& name) {
    return name.size() >= 8 && vpath_t(name).ends_with("CDDA.SOU");
}

// The real folder a host folder stands for, so that a link back into a
// folder already searched is not followed again.
fs::path real_folder(const fs::path& folder) {
    std::error_code error;
    fs::path real = fs::canonical(folder, error);
    return error ? folder.lexically_normal() : real;
}

} // namespace

verify_operation_t::verify_operation_t(os_interface_t* owner, void* context)
    : async_operation_t(owner, context) {}

verify_operation_t::~verify_operation_t() {
    // The job writes the members below; they must outlive it.
    wait();
}

qel::string_t verify_operation_t::title_text() const {
    if (folder_count == 0 || folder_count < folder_number) return "Verifying Installation…";
    qel::string_t text;
    text.appendf("Verifying Installation (%u of %u)…", unsigned(folder_number), unsigned(folder_count));
    return text;
}

void verify_operation_t::start(const fs::path& folder, const game_database_t& database,
                               bool include_installers, const fs::path& extra_cleanup) {
    // A job still running from an earlier start owns the lists until it ends.
    wait();
    this->database = &database;
    results.clear();
    cleanup_folders.clear();
    file_cache.clear();
    folder_names.clear();
    async_operation_t::start(title_text(), [this, folder, include_installers, extra_cleanup] {
        return verify_job(folder, include_installers, extra_cleanup);
    });
}

bool verify_operation_t::verify_job(const fs::path& folder, bool include_installers,
                                    const fs::path& extra_cleanup) {
    std::vector<verify_match_t> matches;
    if (database) {
        for (const std::unique_ptr<game_description_t>& game : database->games) {
            if (!include_installers && (!game->installid.empty() || !game->upgradeid.empty())) continue;
            for (const variant_desc_t& variant : game->variants) {
                verify_match_t match = verify_variant(folder, {game.get(), &variant, 0});
                if (!match.folder.empty()) matches.push_back(std::move(match));
            }
        }
    }

    // One release per folder: the one with the fewest differing files, the
    // first found of equals.
    for (size_t i = 0; i < matches.size(); ++i) {
        for (size_t j = i + 1; j < matches.size();) {
            if (!same_host_path(matches[i].folder, matches[j].folder)) {
                ++j;
                continue;
            }
            if (matches[j].differing < matches[i].differing) {
                matches[i].selection = matches[j].selection;
                matches[i].differing = matches[j].differing;
            }
            matches.erase(matches.begin() + ptrdiff_t(j));
        }
    }

    // Without a host there is no install folder to move anything into: every
    // match counts as in place, so nothing is offered for removal.
    bool any_in_place = !host && !matches.empty();
    for (const verify_match_t& match : matches) {
        verify_result_t result{match.selection, match.folder, {}};
        if (host) {
            const fs::path expected = game_install_folder(match.selection, *host);
            if (same_host_path(expected, match.folder))
                any_in_place = true;
            else
                result.expected_folder = expected;
        }
        results.push_back(std::move(result));
    }

    // A game found inside another found game's folder belongs to it. Only
    // whole components count: GAME2 is GAME's sibling, not inside it.
    for (size_t a = 0; a < results.size(); ++a) {
        for (size_t b = 0; b < results.size();) {
            if (b != a && path_is_within(results[a].found_folder, results[b].found_folder)) {
                results.erase(results.begin() + ptrdiff_t(b));
                if (b < a) --a;
            } else {
                ++b;
            }
        }
    }

    if (results.empty() && message_count() == 0) add_message(no_known_games_text);
    if (message_count() == 0 && !any_in_place) cleanup_folders.push_back(folder);
    if (!extra_cleanup.empty()) cleanup_folders.push_back(extra_cleanup);
    return true;
}

verify_match_t verify_operation_t::verify_variant(const fs::path& folder, const game_selection_t& selection) {
    std::set<fs::path> visited;
    return verify_in(folder, selection, 0, visited);
}

fs::path verify_operation_t::file_in(const fs::path& folder, const qel::string_t& name) {
    std::unique_ptr<filesystem_diskpath_t>& names = folder_names[folder];
    if (!names) names = std::make_unique<filesystem_diskpath_t>(folder);
    // The catalogue's names are relative guest paths; the host folder's own
    // names are found without regard to case, and ".." is refused.
    return names->host_path(vpath_t(name));
}

verify_match_t verify_operation_t::verify_in(const fs::path& folder, const game_selection_t& selection,
                                             int depth, std::set<fs::path>& visited) {
    pulse();
    check_cancelled(*this);
    visited.insert(real_folder(folder));

    uint32_t matching = 0;
    uint32_t compared = 0;
    uint32_t sum = 0;
    for (const file_desc_t& entry : selection.variant->files) {
        if (entry.optional) continue;
        ++compared;
        const fs::path path = file_in(folder, entry.name);
        cached_file_t actual;
        bool read_now = false;
        std::vector<uint16_t> lengths;
        if (const auto cached = file_cache.find(path); !path.empty() && cached != file_cache.end()) {
            actual = cached->second;
        } else {
            qel::input_file_t file(path.empty() ? qel::string_t() : qel::string_t(path.string()));
            std::error_code kind_error;
            if (!path.empty() && file.is_open() && !fs::is_directory(path, kind_error)) {
                read_now = true;
                pulse();
                set_detail(path.filename().string());
                const uint64_t size = file.size(); // "Error getting file size" when it cannot be read
                actual.size = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
                std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(size, identify_crc_limit)));
                size_t have = 0;
                while (have < bytes.size()) {
                    const uint32_t got = file.read(bytes.data() + have, uint32_t(bytes.size() - have));
                    if (got == 0) break;
                    have += got;
                }
                bytes.resize(have);
                if (is_sou_name(entry.name)) {
                    try {
                        lengths = cdda_sou_track_lengths(bytes);
                    } catch (const qel::string_exception_t&) {
                        lengths.clear(); // a table cut short: no tracks, so it differs
                    }
                } else {
                    actual.crc = qel::crc32(bytes.data(), bytes.size());
                }
            }
            if (!path.empty()) file_cache[path] = actual;
        }

        bool agrees = (entry.size <= 0 || uint32_t(entry.size) <= actual.size) &&
                      (entry.crc == 0 || entry.crc == actual.crc);
        if (agrees && read_now && !entry.cdda.empty()) {
            agrees = lengths.size() == entry.cdda.size();
            for (size_t i = 0; agrees && i < lengths.size(); ++i)
                agrees = std::abs(int(lengths[i]) - int(entry.cdda[i])) <= cdda_tolerance;
        }
        if (agrees)
            ++matching;
        else if (entry.crc != 0)
            sum += actual.crc;

        if (actual.size == 0) {
            // Not here: look in the sub-folders, each real folder once and no
            // deeper than the source index walks.
            if (depth >= max_depth) return {};
            std::error_code error;
            fs::directory_iterator it(folder, error);
            if (error) {
                if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
                    return {};
                throw fs::filesystem_error("Error listing folder", folder, error);
            }
            std::vector<fs::path> subfolders;
            for (fs::directory_iterator end; it != end; it.increment(error)) {
                std::error_code kind_error;
                if (it->is_directory(kind_error)) subfolders.push_back(it->path());
            }
            if (error) throw fs::filesystem_error("Error listing folder", folder, error);
            // In name order, so that the result does not depend on the
            // host's listing order.
            std::sort(subfolders.begin(), subfolders.end());
            for (const fs::path& sub : subfolders) {
                if (visited.count(real_folder(sub))) continue;
                verify_match_t found = verify_in(sub, selection, depth + 1, visited);
                if (!found.folder.empty()) return found;
            }
            return {};
        }
    }
    // A release whose files are all optional has nothing to compare: every
    // folder would pass for it. It is found only where one of its anchor
    // files lies.
    if (compared == 0) {
        bool anchored = false;
        for (const qel::string_t& anchor : selection.variant->anchorfiles) {
            const fs::path path = file_in(folder, anchor);
            std::error_code error;
            if (!path.empty() && fs::is_regular_file(path, error)) anchored = true;
        }
        if (!anchored) return {};
    }
    game_selection_t found = selection;
    found.install_id = matching == compared ? 0 : sum;
    return {folder, found, matching, compared - matching};
}
