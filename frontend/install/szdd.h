// Files compressed by the MS-DOS COMPRESS tool ("SZDD", LZSS with a 4 KB
// window), as game installation disks store them: the last letter of the name
// becomes "_" and the header keeps the dropped letter and the expanded size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Bytes of the header before the compressed data.
inline constexpr size_t szdd_header_size = 14;

// Whether the bytes begin with the signature ("SZDD", 88h F0h 27h 33h) and
// method "A".
bool is_szdd_header(std::span<const uint8_t> bytes);
// The header's dropped last character of the file name (byte 9).
inline char szdd_dropped_char(std::span<const uint8_t> bytes) {
    return char(bytes[9]);
}
// The header's expanded size (bytes 10-13, little-endian).
uint32_t szdd_expanded_size(std::span<const uint8_t> bytes);

// The expanded content, empty when the bytes are no SZDD file. At most
// `limit` bytes, and never more than the header's expanded size nor than the
// compressed data can yield (a header claiming 4 GiB over a few bytes
// allocates only what those bytes make); bytes the data stops short of stay
// 0 up to the smallest of the three.
std::vector<uint8_t> szdd_expand(std::span<const uint8_t> input, size_t limit);
