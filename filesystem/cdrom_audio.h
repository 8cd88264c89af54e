// The mount table of the installer and the console tools: the machine's table
// with the few extras those tools need, the track list of a mounted disc
// image among them. Playing a disc's audio is the sound side's business (the
// CD-audio backends); the tools only need where the tracks start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "filesystem/collection.h"

class extended_fscollection_t : public filesystem_collection_t {
public:
    // Start sectors of the tracks of the disc image mounted with that id,
    // track 1 first, then the end of the disc; empty for an unknown id, a
    // file system that is no disc image, or a data-only disc (one track or
    // none). Host CD drives are not read yet.
    std::vector<uint32_t> audio_track_starts(uint16_t filesystem_id);
    // Exposes one host file, read whole (at most 1 GB), as a read-only file in
    // `guest_folder` under its host name. The new file system's id, or 0xFFFF
    // when the file is missing, unreadable or empty.
    uint16_t mount_host_file(const qel::string_t& guest_folder, const std::filesystem::path& host_file);
};
