// The mount table of the installer and the console tools: the machine's table
// with the few extras those tools need, the track list of a mounted disc
// image among them. Playing a disc's audio is the sound side's business (the
// CD-audio backends); the table keeps one backend per mounted disc with audio
// tracks, so that the installer can recognise the disc by its track lengths
// and rip it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/cd_audio.h"
#include "filesystem/collection.h"

class os_interface_t;

// A mounted disc that offers CD audio.
struct cdda_source_t {
    uint16_t filesystem_id = 0;              // the id its mount returned
    std::vector<uint16_t> track_lengths;     // seconds per track after the first
    std::unique_ptr<cdda_backend_t> backend; // its track list complete
};

class extended_fscollection_t : public filesystem_collection_t {
public:
    // `host` (may be null) is asked about host CD drives.
    explicit extended_fscollection_t(os_interface_t* host = nullptr);
    // The CD-audio sources go first (their decode threads read the mounted
    // images), then the mounts.
    ~extended_fscollection_t() override;

    // Start sectors of the tracks of the disc image mounted with that id,
    // track 1 first, then the end of the disc; empty for an unknown id, a
    // file system that is no disc image, or a data-only disc (one track or
    // none). Host CD drives are not read.
    std::vector<uint32_t> audio_track_starts(uint16_t filesystem_id);
    // Exposes one host file, read whole (at most 1 GB), as a read-only file in
    // `guest_folder` under its host name. The new file system's id, or 0xFFFF
    // when the file is missing, unreadable or empty.
    uint16_t mount_host_file(const qel::string_t& guest_folder, const std::filesystem::path& host_file);

    // The CD-audio source of the file system mounted with that id, its track
    // list loaded: a disc image's audio tracks, or the host drive behind a
    // host folder that `host` reports as a CD drive. Null for an unknown id,
    // any other file system, a data-only disc (one track and the end record,
    // or the end record alone) and a source that fails while it is built.
    // Built by the sound side (audio/cd_audio_backends.cpp), which owns the
    // backends; a caller links the sound library.
    std::unique_ptr<cdda_backend_t> create_cdda_backend(uint16_t filesystem_id, os_interface_t* host);

    // Mounts a host folder, image or archive read-only at `mount_point`
    // (mount_host) and, when it offers CD audio, appends its source to
    // `cdda_sources`. The id, or 0xFFFF when the path is none of these; an
    // image's parser errors pass. Part of the game manager's source opening
    // (frontend/install/sources.cpp), whose callers link it.
    uint16_t mount_source(const qel::string_t& mount_point, const std::filesystem::path& host,
                          const qel::string_t& sub_path);

    os_interface_t* host = nullptr;
    // In mount order.
    std::vector<cdda_source_t> cdda_sources;
};
