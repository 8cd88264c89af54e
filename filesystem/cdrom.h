// CD-ROM images as read-only drives: the track list of a mounted disc and the
// ISO 9660 directory tree (with Joliet long names) of its first data track.
//
// Four loaders fill the track list in their own way and then read the volume:
// filesystem_iso_t (a plain 2048-byte image) and the descriptor formats of
// cdrom_descriptors.h (CUE sheet, MDS, CloneCD). Files are read straight from
// the image through file_cdrom_chunk_t, which picks the 2048 user bytes out of
// cooked (2048-byte) or raw (2352-byte) stored sectors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "filesystem/filesystem.h"
#include "qel/file.h"

// One track of a mounted disc. The list always ends with one record numbered
// 255 (empty file, start = first sector after the disc).
struct disc_track_t {
    std::filesystem::path file; // host image file holding the track
    uint8_t number = 0;         // 1..99, 255 for the end record
    uint32_t header_size = 0;   // bytes before the user data of a stored sector
    uint32_t sector_size = 0;   // bytes per stored sector (2048 or 2352)
    uint32_t start = 0;         // first sector on the disc
    uint32_t file_offset = 0;   // byte offset of the first sector in `file`
    uint32_t length = 0;        // bytes of the track in `file`
};

inline constexpr uint8_t disc_end_track = 255;

// A host path as the UTF-8 text of names and messages.
inline qel::string_t host_path_text(const std::filesystem::path& path) {
    return qel::string_t(path.string());
}

// One file or folder of the volume.
struct cdrom_file_t {
    qel::string_t path;      // inside the file system (subpath removed)
    uint32_t start = 0;      // first sector of the extent
    uint32_t length = 0;     // bytes
    uint8_t attributes = 0;  // 21h for files, 31h for folders
    uint32_t time = 0;       // recording time as seconds since 1970, taken as UTC
};

// A read-only view of the user bytes of consecutive sectors of an image file.
class file_cdrom_chunk_t : public qel::file_interface_t {
public:
    // Opens the image for reading; a `length` of 0 means the image's size.
    // A failed open leaves is_open() false.
    file_cdrom_chunk_t(const std::filesystem::path& image, uint32_t sector_size, uint32_t header_size,
                       uint32_t first_sector, uint64_t length);
    bool is_open() const { return file.is_open(); }

    uint64_t size() override { return length; }
    uint32_t read(void* destination, uint32_t count) override;
    uint32_t write(const void*, uint32_t) override { return 0; }
    // Sets the position without a clamp; reads past the end return nothing.
    uint64_t seek(uint64_t new_position) override { return position = new_position; }
    uint64_t tell() override { return position; }

private:
    qel::input_file_t file;
    uint32_t sector_size;
    uint32_t header_size;
    uint32_t first_sector;
    uint64_t length;
    uint64_t position = 0;
};

// Orders volume paths ignoring case, as every guest path lookup does.
struct cdrom_path_less_t {
    bool operator()(const qel::string_t& a, const qel::string_t& b) const;
};

class filesystem_cdrom_t : public filesystem_base_t {
public:
    // Folders nested deeper than this make the volume unreadable: real discs
    // stop at 8 levels, and the bound keeps a crafted tree from running away.
    static constexpr int max_directory_depth = 64;

    const char* name() override { return name_text.c_str(); }
    bool exists(const qel::string_t& path) override;
    // Every open is read-only whatever the mode; writes return 0.
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override;
    bool remove(const qel::string_t&) override { return false; }
    bool rename(const qel::string_t&, const qel::string_t&) override { return false; }
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                   bool dos_names) override;
    bool is_directory(const qel::string_t& path) override;
    bool create_directory(const qel::string_t&) override { return false; }
    bool remove_directory(const qel::string_t&) override { return false; }

    // The disc's tracks, ending with the end record (CD audio reads them).
    const std::vector<disc_track_t>& track_list() const { return tracks; }
    // The volume identifier of the primary descriptor without its trailing
    // blanks (what a drive shows as the disc's label); empty when it has none.
    const qel::string_t& volume_label() const { return label; }

    // Seconds since 1970 of an ISO 9660 recording date (years since 1900,
    // month 1..12, day, hour, minute, second), taken as UTC. Month 0 (an
    // unspecified date) counts as January and day 0 as the 1st.
    static uint32_t recording_time(const uint8_t date[6]);

protected:
    // Records the descriptor's absolute path as the name; the image path starts
    // out the same. Only the loaders construct.
    explicit filesystem_cdrom_t(const std::filesystem::path& host);

    // Fills `files` from the ISO 9660 volume of track 1 (and its Joliet names).
    // Throws filesys_exception_t for a volume it cannot read.
    void read_iso_directory(const qel::string_t& subpath);
    // Appends the end record after the last track.
    void finish_tracks(uint32_t end_sector);

    std::vector<disc_track_t> tracks;

private:
    struct walk_t; // the state of one pass over the directory tree
    void read_directory_records(walk_t& walk, uint32_t extent, uint32_t data_length,
                                const qel::string_t& directory, int depth);
    void clip_lengths();

    uint32_t sector_size = 2048;
    uint32_t header_size = 0;
    qel::string_t name_text;
    qel::string_t label;
    std::filesystem::path image_path;
    std::map<qel::string_t, cdrom_file_t, cdrom_path_less_t> files;
};

// A plain image of 2048-byte sectors (.ISO).
class filesystem_iso_t : public filesystem_cdrom_t {
public:
    // Throws filesys_exception_t when the image cannot be opened or read.
    static std::unique_ptr<filesystem_iso_t> load(const std::filesystem::path& host,
                                                  const qel::string_t& subpath);

private:
    using filesystem_cdrom_t::filesystem_cdrom_t;
};
