// Reads a fuzz input as a stream of little-endian values; past its end every
// byte reads as zero, so a target decodes any input, however short, without
// checking lengths. Shared by the fuzz targets that draw their operations and
// arguments from the input this way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_input {

struct reader_t {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    uint32_t word() {
        return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24;
    }
};

} // namespace fuzz_input
