// Verification: which known games (a game and one of its releases) a host
// folder holds, in it or in a sub-folder, how well their files agree with the
// catalogue, and in which folder each belongs. It runs after every
// installation (the installer may have written into a temporary folder) and
// when the player asks to check installed games. Files are compared by size
// (a longer file passes), the CRC-32 of their first 2 MiB and, for a
// "CDDA.SOU", the lengths of its audio tracks; a release whose files differ
// gets an install id, the sum of the differing files' CRCs, which names the
// folder it belongs in.
//
// The job runs on the operation's thread and is the only user of the file
// cache and the lists while it runs; the owner reads them afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "catalog/game_config.h"
#include "catalog/game_database.h"
#include "catalog/game_host.h"
#include "frontend/install/async_operation.h"

class filesystem_diskpath_t;

// One release compared with one folder.
struct verify_match_t {
    std::filesystem::path folder; // where it was found; empty: not found
    game_selection_t selection;   // install id: sum of the differing files' CRCs
    uint32_t matching = 0;        // files that agree with the catalogue
    uint32_t differing = 0;       // files compared that do not
};

struct verify_result_t {
    game_selection_t selection;
    std::filesystem::path found_folder;
    // Where the selection belongs when that is not where it was found; empty
    // when it is in place.
    std::filesystem::path expected_folder;
};

class verify_operation_t : public async_operation_t {
public:
    // Sub-folders searched below the verified folder, as deep as the source
    // index walks.
    static constexpr int max_depth = 10;

    verify_operation_t(os_interface_t* owner, void* context);
    ~verify_operation_t();

    // Verifies `folder` against the catalogue. Installer and updater
    // descriptions take part only with `include_installers`. A non-empty
    // `extra_cleanup` folder (an installer's temporary folder) joins the
    // clean-up list at the end. The folder number and count are set before.
    void start(const std::filesystem::path& folder, const game_database_t& database, bool include_installers,
               const std::filesystem::path& extra_cleanup);

    bool verify_job(const std::filesystem::path& folder, bool include_installers,
                    const std::filesystem::path& extra_cleanup);
    // The release in `folder` or, when a file is missing there, in the first
    // sub-folder that holds it.
    verify_match_t verify_variant(const std::filesystem::path& folder, const game_selection_t& selection);

    // "Verifying Installation…" or "Verifying Installation (n of m)…".
    qel::string_t title_text() const;

    uint32_t folder_number = 0; // in a series being verified, 1-based
    uint32_t folder_count = 0;  // of that series; 0 when verified alone
    const game_database_t* database = nullptr;
    // The install folders; set by the creator. Without it no result has an
    // expected folder and the verified folder is never put up for clean-up.
    game_host_t* host = nullptr;
    std::vector<verify_result_t> results;
    // Folders that may be removed once the results are moved into place.
    std::vector<std::filesystem::path> cleanup_folders;
    struct cached_file_t {
        uint32_t size = 0;
        uint32_t crc = 0;
    };
    std::map<std::filesystem::path, cached_file_t> file_cache;

private:
    verify_match_t verify_in(const std::filesystem::path& folder, const game_selection_t& selection,
                             int depth, std::set<std::filesystem::path>& visited);
    // The host file a catalogue name stands for in the folder, found without
    // regard to letter case; empty when the name would leave the folder.
    std::filesystem::path file_in(const std::filesystem::path& folder, const qel::string_t& name);

    std::map<std::filesystem::path, std::unique_ptr<filesystem_diskpath_t>> folder_names;
};

// What the verification reports when it finds nothing.
inline constexpr const char* no_known_games_text = "Unable to locate any known games in target directory.";
