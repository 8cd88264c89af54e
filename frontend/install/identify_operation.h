// Identification: which games of the catalogue lie in the host paths the
// player dropped (folders, disc and floppy images, archives, a single
// installer or updater program), where each one's top folder is, and how well
// it matches. Each dropped folder becomes a source of its own and all dropped
// files one more; each source is indexed once and every variant of every game
// is tried against it by its anchor files. The result is an ordered list of
// candidates: exact matches first, then releases whose content differs
// somewhere (with JSON lines describing the differing files, for the maker's
// feedback), then sets that lack one executable.
//
// The job runs on the operation's thread; the owner reads `candidates` only
// after the state has left "running" and calls resolve_upgrade_targets then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "catalog/game_config.h"
#include "catalog/game_database.h"
#include "catalog/game_host.h"
#include "frontend/install/async_operation.h"
#include "frontend/install/install_entries.h"
#include "frontend/install/source_index.h"
#include "frontend/install/sources.h"

// A variant that may be installed from a folder of the current source.
struct prelim_match_t {
    game_selection_t selection;              // game, variant, install id 0
    const source_folder_t* folder = nullptr; // plays the part of the game's top folder
};

struct identify_candidate_t {
    static constexpr int32_t exact = 1;      // every catalogue file found as it should be
    static constexpr int32_t unfamiliar = 2; // some file differs in content
    static constexpr int32_t partial = 3;    // a required executable is missing

    // The install id is 0 for a known release, else the sum (modulo 2^32) of
    // the CRCs of the files whose content differs from the catalogue.
    game_selection_t selection;
    game_selection_t target; // an updater: the installed copy it applies to
    extended_fscollection_t* source = nullptr;
    int32_t kind = exact;
    qel::string_t root;               // guest path of the game's top folder in the source
    qel::string_t missing_executable; // partial sets: the catalogue name of the missing .exe
    uint32_t score = 0;               // catalogue files found
    bool installed = false;           // a copy of this selection is installed already
    std::vector<copy_entry_t> copy_entries;
    std::vector<recon_source_t> recon_sources;
    qel::string_t differing_files; // JSON lines, one per differing file
};

class identify_operation_t : public async_operation_t {
public:
    identify_operation_t(os_interface_t* owner, void* context);
    ~identify_operation_t();

    // Starts the identification of the host paths (copied into the job).
    void start(std::vector<std::filesystem::path> paths);

    bool identify_job(const std::vector<std::filesystem::path>& paths);
    void identify_source(extended_fscollection_t& source);
    void match_variant(const game_description_t& game, const variant_desc_t& variant,
                       std::vector<prelim_match_t>& matches);
    void verify_match(std::vector<identify_candidate_t>& list, const prelim_match_t& match);
    bool try_reconstruction(identify_candidate_t& candidate,
                            const std::vector<reconstruction_desc_t>& reconstructions,
                            const file_desc_t& file);

    // For an updater candidate, after the job: gives it the first installed
    // copy (of the "outer/inner" folder names) it applies to, and a copy of
    // the candidate right after it for each further one. False when k is out
    // of range or the updater has nothing to apply to.
    bool resolve_upgrade_targets(size_t k, const std::vector<qel::string_t>& installed_folders);

    std::vector<identify_candidate_t> candidates;
    source_list_t sources; // every source opened, in opening order
    // Set by the creator before starting.
    const game_database_t* catalogue = nullptr;
    // The install folders (which selections are installed) and the program's
    // drive "I:\" whose "recon" folder holds reconstruction data; null: nothing
    // is installed and no reconstruction data exists.
    game_host_t* host = nullptr;
    std::unique_ptr<source_index_t> current_index; // while one source is identified

private:
    // Whether the reconstruction's data file is in the program drive's "recon" folder.
    bool has_recon_data(const reconstruction_desc_t& reconstruction);
    // Whether the reconstruction can rebuild its file from this source.
    bool recon_usable(const reconstruction_desc_t& reconstruction, std::vector<source_file_t*>* sources);
};

// Keeps the folders in which the anchor lies at exactly that relative path
// (any letter case); the number removed.
size_t filter_by_anchors(std::vector<const source_folder_t*>& folders, const source_index_t& index,
                         const qel::string_t& anchor);

// The demo of a game: its configid or the variant's id contains "demo".
bool is_demo(const identify_candidate_t& candidate);
// The candidates' order: full games before demos, games before updaters,
// exact before unfamiliar before partial, not installed before installed,
// by icon name (keeping one game's releases together), higher score first.
bool candidate_before(const identify_candidate_t& a, const identify_candidate_t& b);

// Where the program drive's reconstruction data lies.
inline constexpr const char* recon_folder = "I:\\recon";
