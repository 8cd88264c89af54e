// CD-audio track lengths, the fingerprint by which a release's CD audio is
// recognised: whole seconds per track, in track order. The text form of a
// description's "cdda" member joins the numbers with '/' ("38/246/244").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "qel/string.h"

using cdda_lengths_t = std::vector<uint16_t>;

// "38/246/244" for {38, 246, 244}; the empty text for the empty list.
qel::string_t format_cdda_lengths(const cdda_lengths_t& lengths);

// Reads a "cdda" text: one number from the start and one after each '/', each
// read like the C library's decimal conversion (leading blanks and a sign,
// up to the first non-digit, 0 when there is no digit) and kept as its low 16
// bits. So the empty text gives one length of 0.
cdda_lengths_t parse_cdda_lengths(std::string_view text);

// The track lengths recorded in the header of a CD-audio SOU file (callers
// pass the file's first bytes, 804 are always enough). From offset 16 the
// header holds 8-byte entries (u32 file offset, u32 start in CD frames of
// 1/75 s); the first is track 1, a start of 0 ends the table, and the last
// entry before it marks the end of the audio. Throws qel::safe_buffer_error_t
// when the bytes end before the table does.
cdda_lengths_t cdda_sou_track_lengths(std::span<const uint8_t> header);

// The track lengths of a CD-audio source's track list, given as the start
// sector (75 per second) of every record: tracks first, the end of the disc
// last. The first track is skipped (on the games' mixed-mode discs it is the
// data track) and 113 sectors are taken off each length, so n records give
// n - 2 lengths. Two records, a single track, give that track's length; fewer give
// none.
cdda_lengths_t toc_track_lengths(std::span<const uint32_t> start_sectors);
