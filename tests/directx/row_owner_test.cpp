// The owner of a row: y mod N by a multiplication, checked against the
// division over every row below 2^20, the rows just below and above 2^24
// where it hands over to the division, and the top of the range; for the
// worker counts, the largest the factor table holds and one beyond it.
#include <gtest/gtest.h>

#include <cstdint>

#include "windows/directx/raster/raster_common.h"

namespace {

using windows::raster::detail::row_owner_t;

TEST(RowOwner, EqualsTheRemainderForEveryWorkerCount) {
    for (const std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 256u, 300u}) {
        const row_owner_t owner(n);
        std::uint32_t wrong = 0;
        const auto check = [&](std::uint32_t y) { wrong += owner.of(y) != y % n; };
        for (std::uint32_t y = 0; y < (1u << 20); ++y) {
            check(y);
        }
        for (std::uint32_t y = (1u << 24) - 4096; y < (1u << 24) + 4096; ++y) {
            check(y);
        }
        for (std::uint32_t y = 0xFFFFFFFFu - 4096; y != 0; ++y) {
            check(y);
        }
        EXPECT_EQ(wrong, 0u) << "N = " << n;
    }
}

} // namespace
