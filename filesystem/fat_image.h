// Floppy and unpartitioned disk images formatted with a 12-bit FAT (.IMG,
// .VFD, .IMA). The whole directory tree is decoded when the image is mounted
// and every file's bytes are copied into memory, so the image serves from a
// filesystem_ramfiles_t and later reads never touch the host file. Writes
// through opened files stay in memory; the image on the host never changes.
//
// Everything the image says about itself (region offsets, cluster numbers,
// file sizes, directory links) is checked against the image before it is
// used: a malformed image fails with filesys_exception_t "Damaged or corrupt
// image file", never with a wild read, a huge allocation or an endless walk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "filesystem/ramfiles.h"
#include "qel/safe_buffer.h"
#include "qel/vpath.h"

class filesystem_img_t : public filesystem_ramfiles_t {
public:
    // Loads the image at `host`. A non-empty `subpath` shows only that folder
    // of the image, as the root. Throws filesys_exception_t for a malformed
    // image ("Unexpected bytes per sector of %d", "Damaged or corrupt image
    // file") and qel::file_error_t when the host file cannot be read.
    filesystem_img_t(const std::filesystem::path& host, const qel::string_t& subpath);
    // The same over image bytes already in memory; `name` is the display name.
    filesystem_img_t(const std::vector<uint8_t>& image, const char* name, const qel::string_t& subpath);
    ~filesystem_img_t() override;

    // The FAT entry of `cluster`: 12 bits at (cluster / 2) * 3, the low
    // nibble's half for even clusters, the high one for odd. A FAT too short
    // for the entry throws qel::safe_buffer_error_t.
    static uint16_t next_cluster(const safe_buffer_t& fat, uint32_t cluster);

    // Most directories nested in one another that are followed; a deeper tree
    // can only come from a directory linked back into its own ancestry.
    static constexpr int max_depth = 64;

private:
    struct layout_t; // the image's regions, found from its boot sector
    void load(const std::vector<uint8_t>& image, const qel::string_t& subpath);
    void load_directory(const std::vector<uint8_t>& directory, const vpath_t& directory_path,
                        layout_t& layout, const qel::string_t& prefix, int depth);
};

// The prefix that a mount's subpath selects: the subpath with one trailing
// '\', normalized; empty for an empty subpath.
qel::string_t subpath_prefix(const qel::string_t& subpath);
// Whether `path` begins with `prefix`, ignoring case.
bool path_starts_with(const qel::string_t& path, const qel::string_t& prefix);

// A DOS date and time as seconds since 1970 (low 32 bits), read as local time.
// Fields out of range roll over into the next larger one, as the host's
// normalizing conversion does.
uint32_t dos_date_time_to_seconds(uint16_t date, uint16_t time);
