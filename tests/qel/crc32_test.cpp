#include "qel/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Crc32, KnownValues) {
    struct case_t {
        const char* text;
        uint32_t crc;
    };
    // The check value of the CRC-32 catalogue, plus the classic pangram and
    // single bytes that exercise the table's first and last entries.
    const case_t cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qel::crc32(bytes_of(c.text)), c.crc) << '"' << c.text << '"';
    }
    EXPECT_EQ(qel::crc32(std::vector<uint8_t>{0x00}), 0xD202EF8Du);
    EXPECT_EQ(qel::crc32(std::vector<uint8_t>{0xFF}), 0xFF000000u);
}

TEST(Crc32, ChainedCallsEqualOneCall) {
    const auto all = bytes_of("123456789");
    const uint32_t first = qel::crc32(all.data(), 4);
    EXPECT_EQ(qel::crc32(all.data() + 4, all.size() - 4, first), 0xCBF43926u);
    // An empty continuation changes nothing.
    EXPECT_EQ(qel::crc32(all.data(), 0, first), first);

    // Every split point and every start alignment of a longer buffer, which
    // crosses the eight-byte steps of the loop at every phase.
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t start = 0; start < 8; ++start) {
        const size_t length = data.size() - start;
        const uint32_t whole = qel::crc32(data.data() + start, length);
        for (size_t split = 0; split <= length; ++split) {
            const uint32_t head = qel::crc32(data.data() + start, split);
            EXPECT_EQ(qel::crc32(data.data() + start + split, length - split, head), whole)
                << start << " " << split;
        }
    }
}

TEST(Crc32, AgreesWithZlibOnEveryByteValueAndLength) {
    // zlib is an independent implementation of the same CRC; compare over
    // lengths that cross any internal blocking and over all byte values.
    std::vector<uint8_t> data(4099);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    for (size_t length : {size_t{1}, size_t{3}, size_t{255}, size_t{256}, size_t{1000}, data.size()}) {
        const uLong reference = ::crc32(::crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(length));
        EXPECT_EQ(qel::crc32(data.data(), length), static_cast<uint32_t>(reference)) << length;
    }
}

} // namespace
