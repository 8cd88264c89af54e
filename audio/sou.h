// The SOU CD-audio file ("CDDA.SOU"): the audio tracks of a game's CD, ripped
// into one file in the root of its CD drive. An 800-byte table of contents of
// 100 eight-byte records (indexed by track number) is followed by the sectors
// of every audio track, from the first audio track to the end of the disc,
// either raw (2,352 bytes: 588 stereo frames of 16-bit samples) or
// compressed (1,177 bytes: a shift byte, then 588 pairs of signed bytes).
//
// Record 0 holds the magic " LEQ" and the encoding (1 = raw, anything else
// compressed); record 1 (track 1, the data track) is unused. Record t (t from
// 2) holds the byte offset of track t's first sector and its position: its
// sector address plus 150. The record after the last audio track marks the end
// of the disc; a position of 0 ends the table. Numbers are little-endian.
//
// This part depends on nothing but the foundation library, so that the
// fuzzer can compile it alone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qel/exception.h"

inline constexpr uint32_t sou_table_bytes = 800;
inline constexpr uint32_t sou_raw_sector_bytes = 2352;
inline constexpr uint32_t sou_compressed_sector_bytes = 1177;
inline constexpr uint32_t sou_frames_per_sector = 588;
// " LEQ" read as one little-endian 32-bit value.
inline constexpr uint32_t sou_magic = 0x51454C20;
inline constexpr uint32_t sou_encoding_raw = 1;
// Positions count the two-second lead-in: sector address + 150.
inline constexpr uint32_t sou_lead_in = 150;

// A SOU file that cannot be used.
class sou_error_t : public qel::string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

// One record of the table as the player reads it.
struct sou_entry_t {
    uint32_t start = 0;  // sector address (position - 150, 32-bit wrap-around)
    uint32_t offset = 0; // byte offset of the track's first sector in the file
    bool end = false;    // the end-of-disc record: no audio of its own
};

struct sou_table_t {
    uint32_t sector_bytes = sou_compressed_sector_bytes; // 2,352 or 1,177
    // Audio tracks from track 2 upward, then (when the table has one) the end
    // of the disc. Track 99 is never audio: a position there ends the disc.
    std::vector<sou_entry_t> entries;
};

// Reads the table from the first bytes of the file. Fewer than 800 bytes
// throw sou_error_t "Unable to read TOC from CDDA.SOU".
sou_table_t sou_read_table(std::span<const uint8_t> bytes);

// Expands one compressed sector (1,177 bytes) into 1,176 samples, left then
// right: each signed byte shifted left by the shift byte's high (left) or low
// (right) four bits, truncated to 16 bits.
void sou_expand_sector(const uint8_t* compressed, int16_t* samples);

// The raw-encoded table for a disc whose audio tracks start at the given
// sector addresses, the last one being the end of the disc (at least two
// values, at most 99). Byte offsets follow from 2,352-byte sectors packed
// from offset 800 in track order. Throws sou_error_t for a list it cannot
// describe.
std::vector<uint8_t> sou_make_table(std::span<const uint32_t> starts);
