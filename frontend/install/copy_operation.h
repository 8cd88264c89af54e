// Copying: the background operation that puts a game's files on the host's
// disk. The list job copies given files from an emulated file system into a
// host folder (sound data the player imports); the install job installs one
// identification candidate into its install folder: it copies or expands the
// candidate's files, rips a disc's CD audio into "CDDA.SOU" where the list
// asks for it, and then rebuilds the files the release lacks from
// reconstruction data.
//
// Every destination is a path relative to the destination folder, taken from
// the catalogue or an image: a path that would leave the folder is refused,
// so that nothing is written outside it.
//
// The job runs on the operation's thread and alone uses the source file
// systems, the buffer and the counters while it runs; the owner reads the
// counters through the base's progress.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "catalog/game_config.h"
#include "catalog/game_description.h"
#include "filesystem/cdrom_audio.h"
#include "frontend/install/async_operation.h"
#include "frontend/install/install_entries.h"
#include "qel/file.h"

struct identify_candidate_t;

// Creates (or empties) a host file for writing; null when the host refuses.
// Tests put a failing file in its place.
using output_creator_t = std::function<std::unique_ptr<qel::file_interface_t>(const std::filesystem::path&)>;

// The host's own creator: a qel::output_file_t, null when it does not open.
std::unique_ptr<qel::file_interface_t> create_host_file(const std::filesystem::path& path);

// Writes `bytes` as the whole content of the file, replacing an existing one.
// The bytes go to a temporary file beside it, which then takes the name, so a
// failure never leaves a half-written file under the name. False when the
// file cannot be created or fewer bytes were written; a failing write call
// throws qel::file_error_t "Error writing %d bytes to file".
bool write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                      const output_creator_t& create = create_host_file);

// The host path of a destination relative to `folder` (backslashes or
// slashes between the components), or an empty path when it would not lie
// inside the folder.
std::filesystem::path destination_in(const std::filesystem::path& folder, const qel::string_t& relative);

class copy_operation_t : public async_operation_t {
public:
    static constexpr uint32_t buffer_size = 1u << 20;
    // A reconstruction reads this much of each source: the part a catalogue
    // CRC covers.
    static constexpr uint32_t recon_source_limit = 0x200000;
    // Whole files (compressed twins, reconstruction data) are read up to this.
    static constexpr uint64_t whole_file_limit = 104857600;

    copy_operation_t(os_interface_t* owner, void* context);
    // Waits for a running job first: the job uses the members below.
    ~copy_operation_t();

    // Copies the entries from `source` into `destination`.
    void start_list(const std::filesystem::path& destination, filesystem_base_t* source,
                    std::vector<copy_entry_t> entries);
    // Installs the candidate into `destination`; the candidate and its source
    // must outlive the job.
    void start(const std::filesystem::path& destination, const identify_candidate_t& candidate);

    bool copy_list_job();
    bool install_job(const identify_candidate_t& candidate);

    // Bytes the entry stands for: a disc's CD audio from track 2 to its end,
    // else the listed size of the file or of its compressed twin. Throws
    // "Couldn’t locate file “%s”" when neither exists.
    uint64_t source_size(const copy_entry_t& entry);
    // Copies, expands or rips one entry to the host file `target`.
    bool copy_file(const std::filesystem::path& target, const copy_entry_t& entry);
    bool expand_file(const std::filesystem::path& target, const qel::string_t& twin);
    // Writes the disc's CD audio as a raw SOU file.
    bool rip_cd_audio(const std::filesystem::path& target, const copy_entry_t& entry);
    // Rebuilds the variant's file with that CRC from the concatenated sources.
    void reconstruct(const variant_desc_t& variant, std::span<const uint8_t> source_data,
                     uint32_t target_crc);

    // Not owned.
    filesystem_base_t* source = nullptr;
    extended_fscollection_t* cd_audio_source = nullptr; // null for the list job
    std::filesystem::path destination;
    std::vector<copy_entry_t> files; // of the list job
    struct alignas(32) buffer_t {
        uint8_t bytes[buffer_size];
    };
    std::unique_ptr<buffer_t> buffer; // zero-filled, kept for the record's life
    uint64_t bytes_done = 0;
    uint64_t bytes_total = 0;
    // Where "recon\<name>" reconstruction data is read from (the program's
    // drive); set by the creator. Null: no reconstruction data.
    filesystem_base_t* resources = nullptr;
    output_creator_t create_output = create_host_file;

private:
    // The CD-audio source of a "<id>...CDDA.SOU" entry, or null.
    const cdda_source_t* cdda_source_for(const copy_entry_t& entry) const;
    std::filesystem::path target_of(const qel::string_t& relative) const;
    void update_progress();
};

// The scope guard the run and install flows arm after pointing the host's
// current-game pointer at the selection they work on: the pointer goes back
// to null when the flow ends, normally or by an exception.
void reset_current_game(const game_selection_t*& current);
class current_game_scope_t {
public:
    current_game_scope_t(const game_selection_t*& current, const game_selection_t& selection)
        : current(current) {
        current = &selection;
    }
    ~current_game_scope_t() { reset_current_game(current); }
    current_game_scope_t(const current_game_scope_t&) = delete;
    current_game_scope_t& operator=(const current_game_scope_t&) = delete;

private:
    const game_selection_t*& current;
};
