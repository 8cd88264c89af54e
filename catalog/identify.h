// Game identification by file contents: the scan of "-id" (every file below
// the mounted paths with the CRC-32 of its first 2 MiB), the per-variant
// comparison that reads it, and the guest-path orderings both use.
//
// The scan runs on a background task and is the only writer of its results
// until it ends; the comparison reads them afterwards on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "catalog/cdda_lengths.h"
#include "filesystem/filesystem.h"
#include "qel/string.h"

// Files are identified by the CRC-32 of their first 2 MiB at most, so that a
// scan of several full CD images stays quick. Installed-game verification uses
// the same limit, so CRCs in descriptions are CRCs of that much.
inline constexpr uint64_t identify_crc_limit = 0x200000;

// Guest paths compared without regard to case: bytes mapped through the path
// character table and compared as signed 8-bit values, a prefix first, at most
// 10,000 characters (texts equal that far are equal).
struct guest_path_less_t {
    bool operator()(const qel::string_t& a, const qel::string_t& b) const;
};

// One scanned file in one mounted file system.
struct scanned_file_t {
    uint16_t filesystem_id = 0;
    uint32_t crc = 0; // CRC-32 of the first 2 MiB; 0 for no bytes or a file that would not open
    int32_t size = 0; // as listed
};

struct scan_results_t {
    // Path below C:\ without the drive (SOUND\MUSIC.DAT) to one record per
    // file system holding it, never two with the same CRC.
    std::multimap<qel::string_t, scanned_file_t, guest_path_less_t> files;
    // Last component to the path it is the name of.
    std::multimap<qel::string_t, qel::string_t, guest_path_less_t> names;
    // Folders in the order found, without trailing '\'; the root first, as "".
    std::vector<qel::string_t> folders;
    // Track lengths of every mounted disc with audio, by ascending file-system id.
    std::vector<cdda_lengths_t> discs;
};

// The CRC-32 of a file's first min(size, identify_crc_limit) bytes; 0 (the
// CRC of no bytes) when it does not open.
uint32_t file_start_crc(filesystem_base_t& filesystem, const qel::string_t& path);

// True when path a sorts before path b: the folder parts first, then the last
// components, each in the order of guest_path_less_t.
bool compare_paths_nocase(const qel::string_t& a, const qel::string_t& b);
// compare_paths_nocase of normalized copies.
bool compare_normalized_paths(const qel::string_t& a, const qel::string_t& b);
