// CD audio from mounted discs, the mount-table side: the audio track list of
// a disc image and the raw 2352-byte sectors of its audio, and the mount table
// of the installer and the console tools, which keeps an audio source for
// every mounted disc that has audio tracks.
//
// Until the sound side plays CD audio itself, cdda_source_t is the interface
// the player reads through: cdda_image_source_t over a mounted disc image, and
// cdda_silent_source_t for a drive with nothing to play. Host CD drives are
// not opened yet: no host folder counts as a CD drive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "filesystem/cdrom.h"
#include "filesystem/collection.h"

// One record of an audio source's track list. The first record is track 1;
// the last has no file and its start is the end of the disc.
struct cdda_image_track_t {
    uint32_t start = 0;          // first sector on the disc, 75 per second
    uint32_t offset = 0;         // byte offset of the first sector's audio in `file`
    uint32_t sector_size = 2352; // bytes per stored sector
    std::filesystem::path file;  // empty in the end record
};

inline constexpr uint32_t cdda_sector_bytes = 2352;

class cdda_source_t {
public:
    virtual ~cdda_source_t();
    // Tracks first, then the end record (empty for a silent source).
    const std::vector<cdda_image_track_t>& tracks() const { return track_list; }
    // The 2352 bytes (44.1 kHz 16-bit stereo) of disc sector `sector`; false
    // (and silence in `out`) for a sector no audio can be read from.
    virtual bool read_sector(uint32_t sector, uint8_t* out) = 0;

protected:
    std::vector<cdda_image_track_t> track_list;
};

// Plays nothing.
class cdda_silent_source_t : public cdda_source_t {
public:
    bool read_sector(uint32_t sector, uint8_t* out) override;
};

// The tracks of a mounted disc image, read from the image files. Keeps no
// pointer to the disc: the track list is copied, so the source may outlive it.
class cdda_image_source_t : public cdda_source_t {
public:
    explicit cdda_image_source_t(const filesystem_cdrom_t& disc);
    bool read_sector(uint32_t sector, uint8_t* out) override;

private:
    std::unique_ptr<qel::input_file_t> file; // the image of the last read
    std::filesystem::path file_path;
};

// The mount table of the installer and the console tools.
class extended_fscollection_t : public filesystem_collection_t {
public:
    struct disc_audio_t {
        uint16_t filesystem_id = 0;
        std::unique_ptr<cdda_source_t> backend;
    };

    ~extended_fscollection_t() override;

    // An audio source for the mounted file system with that id, or null: for
    // an unknown id, a file system that is no disc image, or a data-only disc
    // (one track or none).
    std::unique_ptr<cdda_source_t> create_cdda_backend(uint16_t filesystem_id);
    // Exposes one host file, read whole (at most 1 GB), as a read-only file in
    // `guest_folder` under its host name. The new file system's id, or 0xFFFF
    // when the file is missing, unreadable or empty.
    uint16_t mount_host_file(const qel::string_t& guest_folder, const std::filesystem::path& host_file);

    std::vector<disc_audio_t> discs;
};
