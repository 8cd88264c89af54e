// The owner of a row: band y / 16 mod N by a multiplication, checked
// against the division over every row below 2^20, the rows just below and
// above band 2^24 where it hands over to the division, and the top of the
// range; for the worker counts, the largest the factor table holds and one
// beyond it. Then the walks built on it against a row-by-row search by the
// same division: a worker's first row, its stretches of rows, and the rows
// a line's walk passes over.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "windows/directx/raster/raster_common.h"

namespace {

using namespace windows::raster::detail;

std::uint32_t owner_by_division(std::uint64_t y, std::uint32_t n) {
    return static_cast<std::uint32_t>(y / 16 % n);
}

TEST(RowOwner, EqualsTheBandsRemainderForEveryWorkerCount) {
    for (const std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 256u, 300u}) {
        const row_owner_t owner(n);
        std::uint32_t wrong = 0;
        const auto check = [&](std::uint32_t y) { wrong += owner.of(y) != owner_by_division(y, n); };
        for (std::uint32_t y = 0; y < (1u << 20); ++y) {
            check(y);
        }
        for (std::uint32_t y = (1u << 28) - 65536; y < (1u << 28) + 65536; ++y) {
            check(y);
        }
        for (std::uint32_t y = 0xFFFFFFFFu - 4096; y != 0; ++y) {
            check(y);
        }
        EXPECT_EQ(wrong, 0u) << "N = " << n;
    }
}

// Every row range from a few starting rows, for 1 to 7 workers: the
// stretches cover exactly the worker's rows, top to bottom, each within one
// band when there are several workers; owns_a_row agrees.
TEST(RowOwner, StretchesAreTheWorkersRows) {
    for (std::uint32_t n = 1; n <= 7; ++n) {
        for (std::uint32_t i = 0; i < n; ++i) {
            for (const std::int64_t from : {0, 1, 15, 16, 17, 40, 111}) {
                for (const std::int64_t to : {0, 1, 16, 17, 31, 32, 33, 100, 200}) {
                    std::vector<std::int64_t> expected;
                    for (std::int64_t y = from; y < to; ++y) {
                        if (owner_by_division(std::uint64_t(y), n) == i) {
                            expected.push_back(y);
                        }
                    }
                    std::vector<std::int64_t> seen;
                    for_owned_rows(from, to, i, n, [&](std::int64_t a, std::int64_t b) {
                        EXPECT_LT(a, b);
                        if (n > 1) {
                            EXPECT_EQ(a / 16, (b - 1) / 16) << "a stretch over two bands";
                        }
                        for (std::int64_t y = a; y < b; ++y) {
                            seen.push_back(y);
                        }
                    });
                    EXPECT_EQ(seen, expected) << n << " workers, worker " << i << ", rows " << from << " to " << to;
                    EXPECT_EQ(owns_a_row(from, to, i, n), !expected.empty());
                }
            }
        }
    }
    // A worker index at or past the count owns nothing; a count of 0 is 1.
    int calls = 0;
    for_owned_rows(0, 100, 3, 3, [&](std::int64_t, std::int64_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(owns_a_row(0, 100, 3, 3));
    EXPECT_TRUE(owns_a_row(0, 100, 0, 0));
}

// rows_to_owned_band: 0 on an owned row, else the distance to the nearest
// owned row in the walk's direction, or `none` when a walk upward has none.
TEST(RowOwner, RowsToTheNextOwnedBand) {
    constexpr std::uint64_t none = 1u << 30;
    for (std::uint32_t n = 1; n <= 7; ++n) {
        const row_owner_t owner(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::int64_t j = 0; j < 300; ++j) {
                for (const std::int64_t step : {1, -1}) {
                    std::uint64_t expected = none;
                    for (std::int64_t y = j, k = 0; y >= 0 && k < 1000; y += step, ++k) {
                        if (owner_by_division(std::uint64_t(y), n) == i) {
                            expected = std::uint64_t(k);
                            break;
                        }
                    }
                    EXPECT_EQ(rows_to_owned_band(owner, j, step, i, none), expected)
                        << n << " workers, worker " << i << ", row " << j << ", step " << step;
                }
            }
        }
    }
}

} // namespace
