// The owner of a row: band y / h mod N by multiplications, checked against
// the division over every row below 2^18, the rows just below and above
// 2^24 where it hands over to the division, and the top of the range; for
// band heights of 1 to the largest, the worker counts, the largest the
// factor table holds and one beyond it. Then the walks built on it against
// a row-by-row search by the same division: a worker's first row, its
// stretches of rows and its table of first owned rows; and the band
// height chosen for a target against a count of each worker's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "windows/directx/raster/raster_common.h"

namespace {

using namespace windows::raster::detail;

std::uint32_t owner_by_division(std::uint64_t y, std::uint32_t n, std::uint32_t h = 16) {
    return static_cast<std::uint32_t>(y / h % n);
}

TEST(RowOwner, EqualsTheBandsRemainderForEveryWorkerCount) {
    for (const std::uint32_t h : {1u, 7u, 12u, 15u, 16u, 20u, 255u, 256u}) {
        for (const std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 256u, 300u}) {
            const row_owner_t owner(n, h);
            std::uint32_t wrong = 0;
            const auto check = [&](std::uint32_t y) { wrong += owner.of(y) != owner_by_division(y, n, h); };
            for (std::uint32_t y = 0; y < (1u << 18); ++y) {
                check(y);
            }
            for (std::uint32_t y = (1u << 24) - 4096; y < (1u << 24) + 4096; ++y) {
                check(y);
            }
            for (std::uint32_t y = (1u << 28) - 4096; y < (1u << 28) + 4096; ++y) {
                check(y);
            }
            for (std::uint32_t y = 0xFFFFFFFFu - 4096; y != 0; ++y) {
                check(y);
            }
            EXPECT_EQ(wrong, 0u) << "N = " << n << ", bands of " << h;
        }
    }
    // A band height of 0 or past the largest is taken as 16.
    EXPECT_EQ(row_owner_t(3, 0).of(16), 1u);
    EXPECT_EQ(row_owner_t(3, 257).of(16), 1u);
}

// Every row range from a few starting rows, for 1 to 7 workers and a few
// band heights: the stretches cover exactly the worker's rows, top to
// bottom, each within one band when there are several workers; owns_a_row
// agrees.
TEST(RowOwner, StretchesAreTheWorkersRows) {
    for (const std::uint32_t h : {1u, 5u, 12u, 15u, 16u, 20u}) {
        for (std::uint32_t n = 1; n <= 7; ++n) {
            for (std::uint32_t i = 0; i < n; ++i) {
                for (const std::int64_t from : {0, 1, 15, 16, 17, 40, 111}) {
                    for (const std::int64_t to : {0, 1, 16, 17, 31, 32, 33, 100, 200}) {
                        std::vector<std::int64_t> expected;
                        for (std::int64_t y = from; y < to; ++y) {
                            if (owner_by_division(std::uint64_t(y), n, h) == i) {
                                expected.push_back(y);
                            }
                        }
                        std::vector<std::int64_t> seen;
                        for_owned_rows(from, to, i, n, h, [&](std::int64_t a, std::int64_t b) {
                            EXPECT_LT(a, b);
                            if (n > 1) {
                                EXPECT_EQ(a / h, (b - 1) / h) << "a stretch over two bands";
                            }
                            for (std::int64_t y = a; y < b; ++y) {
                                seen.push_back(y);
                            }
                        });
                        EXPECT_EQ(seen, expected) << n << " workers, worker " << i << ", rows " << from
                                                  << " to " << to << ", bands of " << h;
                        EXPECT_EQ(owns_a_row(from, to, i, n, h), !expected.empty());
                    }
                }
            }
        }
    }
    // A worker index at or past the count owns nothing; a count of 0 is 1.
    int calls = 0;
    for_owned_rows(0, 100, 3, 3, 16, [&](std::int64_t, std::int64_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(owns_a_row(0, 100, 3, 3, 16));
    EXPECT_TRUE(owns_a_row(0, 100, 0, 0, 16));
}

// The table of a worker's first owned rows, and the test of a row range
// through it: against a row-by-row search by the division, for rows inside
// the table and ranges reaching past its end (where the rule is worked out).
TEST(RowOwner, TableOfFirstOwnedRows) {
    for (const std::uint32_t h : {1u, 12u, 15u, 16u, 20u}) {
        for (std::uint32_t n = 2; n <= 7; ++n) {
            for (std::uint32_t i = 0; i < n; ++i) {
                for (const std::uint32_t height : {1u, 7u, 16u, 100u, 480u}) {
                    const std::vector<std::int64_t> table = first_owned_table(height, i, n, h);
                    ASSERT_EQ(table.size(), height);
                    const auto first_from = [&](std::int64_t y) {
                        while (owner_by_division(std::uint64_t(y), n, h) != i) {
                            ++y;
                        }
                        return y;
                    };
                    for (std::uint32_t y = 0; y < height; ++y) {
                        ASSERT_EQ(table[y], first_from(y))
                            << n << " workers, worker " << i << ", row " << y << ", bands of " << h;
                    }
                    windows::raster::raster_context_t ctx;
                    ctx.index = i, ctx.count = n, ctx.band_rows = h;
                    ctx.first_owned_row = table.data();
                    ctx.first_owned_rows = height;
                    for (const std::int64_t from : {0, 1, 6, 15, 16, 99, 479, 480, 500}) {
                        for (const std::int64_t to : {0, 1, 7, 17, 100, 470, 480, 481, 700}) {
                            const bool expected = from < to && first_from(from) < to;
                            EXPECT_EQ(owns_a_row(ctx, from, to), expected)
                                << n << " workers, worker " << i << ", rows " << from << " to " << to;
                        }
                    }
                }
            }
        }
    }
}

// The band height for a target: hand-worked cases, then for every height
// up to 1,200 rows and 1 to 7 workers, the busiest worker's rows (counted
// row by row) are the fewest any height of 12 to 20 gives.
TEST(RowOwner, BandHeightDividesTheRowsEvenly) {
    struct case_t {
        std::uint32_t height, workers, rows;
    };
    const case_t cases[] = {
        {480, 1, 16}, // one worker: any height, 16
        {480, 2, 20}, // 240 rows each at 12, 15, 16 or 20: the tallest
        {480, 4, 20}, // 24 bands, 6 each (15 ties); at 16 two workers would draw 128 rows, two 112
        {480, 7, 14}, // 35 bands, 5 each, the last of 4 rows: 70 rows at most
        {600, 4, 15}, // 40 bands, 10 each
        {200, 4, 17}, // 51, 51, 51, 47 rows
        {0, 4, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_band_rows(c.height, c.workers), c.rows)
            << c.height << " rows, " << c.workers << " workers";
    }
    const auto busiest = [](std::uint32_t height, std::uint32_t n, std::uint32_t h) {
        std::vector<std::uint32_t> rows(n);
        for (std::uint32_t y = 0; y < height; ++y) {
            ++rows[owner_by_division(y, n, h)];
        }
        return *std::max_element(rows.begin(), rows.end());
    };
    for (std::uint32_t n = 2; n <= 7; ++n) {
        for (std::uint32_t height = 1; height <= 1200; ++height) {
            const std::uint32_t h = choose_band_rows(height, n);
            ASSERT_GE(h, 12u);
            ASSERT_LE(h, 20u);
            const std::uint32_t chosen = busiest(height, n, h);
            for (std::uint32_t other = 12; other <= 20; ++other) {
                ASSERT_LE(chosen, busiest(height, n, other))
                    << height << " rows, " << n << " workers, " << other;
            }
        }
    }
}

} // namespace
