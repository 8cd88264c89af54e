#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel {

// The CRC-32 of IEEE 802.3 as ZIP, PNG and zlib use it (reflected polynomial
// EDB88320h, initial value and final complement FFFFFFFFh).
//
// `crc` continues an earlier result: crc32(b, crc32(a)) equals the CRC of a
// followed by b, so chunked data (a PNG chunk's type and then its body) needs
// no copy.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

inline uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0) {
    return crc32(bytes.data(), bytes.size(), crc);
}

} // namespace qel
