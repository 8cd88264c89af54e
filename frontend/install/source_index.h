// The index of one source: every folder and file listed by one walk, with the
// lookups identification asks thousands of times (a name within a folder's
// subtree, files of a size and CRC, a file's CD-audio track lengths). A
// file's CRC and track lengths are read only when first asked for, at most
// 2 MiB of it, so that a source holding large disc images is indexed quickly.
//
// Each disc image of the source that offers CD audio appears as a pseudo-file
// "CDDA.SOU" in the top folder, so that a catalogue entry listing a ripped
// CDDA.SOU matches the disc's tracks.
//
// File paths are index paths: "<id>" and the guest path, addressing the one
// mounted file system that holds the file. Built and used on the
// identification's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "catalog/game_description.h"
#include "catalog/identify.h"
#include "catalog/walked_folders.h"
#include "filesystem/cdrom_audio.h"
#include "frontend/install/async_operation.h"

// Folders nested deeper than this below the top are not walked.
inline constexpr int source_walk_depth = 10;
// A compressed file is read this far to expand the part its CRC covers: each
// output byte needs at most 9/8 input bytes (a literal and its share of a
// control byte).
inline constexpr uint64_t szdd_crc_read_limit = 14 + identify_crc_limit / 8 * 9 + 16;

struct source_folder_t {
    uint32_t first = 0;      // first file of the folder's subtree
    uint32_t end = 0;        // one past its last file
    bool has_images = false; // a file directly in it has an image extension (.exe not counted)
    qel::string_t path;      // guest path
};

struct source_file_t {
    uint32_t number = 0;                 // position in the file list
    uint32_t folder = 0;                 // the folder that holds it directly
    uint32_t size = 0;                   // an SZDD file's expanded size
    bool compressed = false;             // stored SZDD-compressed under a name ending in "_"
    uint32_t crc = 0;                    // 0: not computed yet
    qel::string_t path;                  // index path; a compressed file's expanded name
    std::vector<uint16_t> track_lengths; // empty: not computed yet
};

class source_index_t {
public:
    // Walks the source from its current folder (folder 0). `operation` shows
    // the folder being entered and may stop the walk ("Operation cancelled.").
    void build(extended_fscollection_t& collection, async_operation_t& operation);

    // Files of that name (any letter case), in file order, within the
    // folder's subtree when one is given. CD audio ("...CDDA.SOU") is looked
    // for in the whole source whatever folder is given.
    std::vector<source_file_t*> files_by_name(const qel::string_t& name, const source_folder_t* folder);
    bool has_file_named(const qel::string_t& name, const source_folder_t* folder);
    // Files listed with that size whose CRC is `crc`, in file order, within
    // the folder's subtree when one is given. Compressed files are listed
    // with their stored size.
    std::vector<source_file_t*> files_by_size_crc(uint32_t size, uint32_t crc, const source_folder_t* folder);
    bool has_file_with_size_crc(uint32_t size, uint32_t crc, const source_folder_t* folder);
    // The folder that is the game's top folder when `file` is the catalogue
    // file `name` (a relative path); null when that is no folder of the index.
    const source_folder_t* folder_of_match(const source_file_t& file, const qel::string_t& name);
    // The CRC-32 of the file's first 2 MiB (of an SZDD file's expanded
    // content), cached; 0 when it cannot be read.
    uint32_t file_crc(source_file_t& file);
    // The CD-audio track lengths of a SOU file or of a disc's pseudo-file,
    // cached; empty when there are none.
    const std::vector<uint16_t>& track_lengths(source_file_t& file);

    extended_fscollection_t* collection = nullptr;
    std::vector<source_folder_t> folders; // folder 0 is the source's current folder
    std::vector<source_file_t> files;
    std::map<qel::string_t, uint32_t, guest_path_less_t> folder_map;
    std::multimap<qel::string_t, uint32_t> name_map;               // upper-cased name
    std::map<qel::string_t, uint32_t, guest_path_less_t> path_map; // guest path
    std::multimap<uint32_t, uint32_t> size_map;

private:
    void scan_folder(const qel::string_t& path, async_operation_t& operation, int depth);
    void add_file(uint32_t folder, const filesystem_entry_t& entry, const qel::string_t& folder_path);
    bool in_range(uint32_t number, const source_folder_t* folder) const;

    walked_host_folders_t walked;
};

// The file name of a reconstruction's data in the resource archive's "recon"
// folder: the target CRC, "_" and each source file's CRC (8 lower-case hex
// digits each), ".bin".
qel::string_t recon_file_name(const reconstruction_desc_t& reconstruction);
