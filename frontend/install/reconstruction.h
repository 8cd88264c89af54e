// Reconstruction: rebuilding a file that a release lacks although its bytes
// lie inside other files of the release (a data file stored inside the
// executable, a file split across two discs). The program's drive holds, per
// reconstruction, a file of byte code ("recon\<target CRC>_<source CRCs>.bin")
// that assembles the target from the concatenated sources: runs copied from
// the sources at a moving offset, and runs repeated from the output already
// made. The byte code comes from outside and is checked as it runs.
//
// Instructions, one big-endian number each, chosen by the first byte:
//   00-7F  1 byte   0 d(7)                       back-reference of 1
//   80-BF  2 bytes  1 0 f c(3) d(10)
//   C0-DF  3 bytes  1 1 0 f c(6) d(14)
//   E0-EF  4 bytes  1 1 1 0 f c(6) d(21)
//   F0-FF  5 bytes  1 1 1 1 f c(14) d(21)
// The run is c + 1 bytes. f = 0 copies from d + 1 bytes before the output's
// end, byte by byte (a run may repeat what it produces). f = 1 moves the
// source offset (even d forward by d / 2, odd d back by (d - 1) / 2, wrapping
// around the data's end), then copies from there; the next source copy is
// measured from this run's start.
#pragma once

#include <cstdint>
#include <span>

// What every rejected run reports.
inline constexpr const char* bad_reconstruction_text = "Bad reconstitution data.";

// Runs the byte code over the source data, filling `output` from its start;
// bytes no instruction produces stay as they were. Throws
// qel::safe_buffer_error_t when an instruction is cut short,
// qel::string_exception_t "Out of bounds subsetting size %d from offset
// %d/%d" for a source copy past the data's end, and "Bad reconstitution
// data." for a back-reference before the output's start, a run past the
// output's end or a source copy from empty data. The output may be partly
// filled when it throws; the caller discards it then.
void apply_reconstruction(std::span<uint8_t> output, std::span<const uint8_t> code,
                          std::span<const uint8_t> source);
