// Ripping a disc's CD audio into a raw SOU file ("CDDA.SOU"): an 800-byte
// table of contents, then every sector from the start of track 2 to the end
// of the disc, 2,352 bytes each, without gaps (a pregap or a data track
// between audio tracks is ripped like audio). The copy operation does the
// writing; the table and the sector range are planned here, from the disc
// backend's track list, before anything is written.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/cd_audio.h"
#include "qel/string.h"

struct sou_rip_plan_t {
    std::vector<uint8_t> table; // the 800 bytes written first
    uint32_t first_sector = 0;  // of track 2 (the end of the disc on a data-only disc)
    uint64_t data_bytes = 0;    // sector bytes after the table
};

// The table and range for a track list (record 0 track 1, record k track
// k + 1, the last record the end of the disc). Throws qel::string_exception_t
// naming `name` for a list the file cannot describe: fewer than two records,
// more audio tracks than the table holds (97), starts that go backwards, or a
// file past 4 GiB (the table's offsets are 32-bit).
sou_rip_plan_t plan_sou_rip(const cdda_track_list_t& tracks, const qel::string_t& name);
