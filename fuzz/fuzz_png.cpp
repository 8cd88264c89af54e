// libFuzzer target for the PNG reader, with a round trip through the writer.
//
// Any input either decodes or ends in an exception of the library's family;
// the sanitizers catch reads outside the input, overflows and leaks. A decoded
// image must have the bitmap's shape (stride rounded up to 16, stride x height
// pixels, padding columns 0). Small decoded images are written with the PNG
// writer and read again: the colours must come back, with alpha made opaque
// (the writer stores truecolour without alpha).
//
// Mutations would almost never keep a chunk's CRC-32 right, and the decoder
// would stop at the first chunk it touched; so the chunks of each input get
// their CRCs recomputed before decoding (the CRC check itself is covered by
// the unit tests).
//
// The starting inputs in corpus/png are small files written by a short Python
// script with zlib: one per colour type, both interlace methods, random row
// filters, "tRNS" keys and palette alpha, and an ancillary "tEXt" chunk.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qel/crc32.h"
#include "qel/file.h"
#include "qel/png.h"
#include "qel/safe_buffer.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_png: %s\n", what);
    std::abort();
}

// One scratch file for the whole run, removed at exit.
const std::string& scratch_path() {
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzz_png-XXXXXX";
        int fd = ::mkstemp(pattern);
        if (fd < 0) fail("cannot create a scratch file");
        ::close(fd);
        static std::string name = pattern;
        std::atexit([] { ::unlink(name.c_str()); });
        return name;
    }();
    return path;
}

// A copy of the input with every complete chunk's CRC made right.
std::vector<uint8_t> with_good_crcs(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        uint64_t length = uint64_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                          uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length > bytes.size() - at - 12) break;
        uint32_t crc = qel::crc32(bytes.data() + at + 4, size_t(length) + 4);
        size_t end = at + 8 + size_t(length);
        for (int i = 0; i < 4; i++)
            bytes[end + i] = uint8_t(crc >> (24 - 8 * i));
        at = end + 4;
    }
    return bytes;
}

// Whether the first chunk is a header announcing more than 2^20 stored pixels.
// Such images are legal, but decoding millions of rows per input would slow
// the search to a crawl; the size limits themselves are unit-tested.
bool announces_large_image(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8 + 8 + 8 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    auto u32_at = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               bytes[at + 3];
    };
    return qel::bitmap_t::stride_for(u32_at(16)) * u32_at(20) > (uint64_t(1) << 20);
}

void check_shape(const qel::png_bitmap_t& bitmap) {
    if (bitmap.stride != qel::bitmap_t::stride_for(bitmap.width))
        fail("stride is not the width rounded up to 16");
    if (bitmap.pixels.size() != size_t(bitmap.stride) * bitmap.height)
        fail("pixel vector does not hold stride x height pixels");
    for (uint32_t y = 0; bitmap.stride > bitmap.width && y < bitmap.height; y++)
        for (uint32_t x = bitmap.width; x < bitmap.stride; x++)
            if (bitmap.pixels[size_t(y) * bitmap.stride + x] != 0) fail("a padding column was written");
}

void round_trip(const qel::png_bitmap_t& bitmap) {
    { qel::png_streamer_t writer(bitmap, qel::string_t(scratch_path())); }
    std::vector<uint8_t> file = qel::read_host_file(qel::string_t(scratch_path()), 1 << 24);
    qel::png_bitmap_t again{safe_buffer_t(file)};
    if (again.width != bitmap.width || again.height != bitmap.height) fail("size changed in the round trip");
    for (uint32_t y = 0; y < bitmap.height; y++) {
        for (uint32_t x = 0; x < bitmap.width; x++) {
            size_t i = size_t(y) * bitmap.stride + x;
            if (again.pixels[i] != (bitmap.pixels[i] | 0xFF000000u))
                fail("a colour changed in the round trip");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input = with_good_crcs(data, size);
    if (announces_large_image(input)) return 0;
    try {
        qel::png_bitmap_t bitmap{safe_buffer_t(input)};
        check_shape(bitmap);
        if (bitmap.width <= 64 && bitmap.height <= 64) round_trip(bitmap);
    } catch (const qel::string_exception_t&) {
    }
    return 0;
}
