#include "windows/gdi/inverse_colours.h"

#include <climits>

namespace windows {

namespace {

// Entries as separate channel arrays, so that the distance loops run side by
// side over many entries.
struct entry_set_t {
    uint32_t count = 0;
    int32_t c0[256], c1[256], c2[256];
    uint32_t index[256];

    void add(int32_t a, int32_t b, int32_t c, uint32_t i) {
        c0[count] = a, c1[count] = b, c2[count] = c, index[count] = i;
        ++count;
    }
};

// A box of colours, each channel from lo to hi inclusive.
struct box_t {
    int32_t lo[3];
    int32_t hi[3];
};

inline int32_t farther(int32_t c, int32_t lo, int32_t hi) {
    const int32_t below = c - lo, above = hi - c;
    return below > above ? below : above;
}

inline int32_t outside(int32_t c, int32_t lo, int32_t hi) {
    return c < lo ? lo - c : c > hi ? c - hi : 0;
}

// The entries of `from` that may be nearest to some colour of `box` (see the
// header), in the order of `from`.
void keep_possible(const entry_set_t& from, const box_t& box, entry_set_t& out) {
    int32_t least_farthest = INT32_MAX;
    for (uint32_t e = 0; e < from.count; ++e) {
        const int32_t d0 = farther(from.c0[e], box.lo[0], box.hi[0]);
        const int32_t d1 = farther(from.c1[e], box.lo[1], box.hi[1]);
        const int32_t d2 = farther(from.c2[e], box.lo[2], box.hi[2]);
        const int32_t farthest = d0 * d0 + d1 * d1 + d2 * d2;
        least_farthest = farthest < least_farthest ? farthest : least_farthest;
    }
    out.count = 0;
    for (uint32_t e = 0; e < from.count; ++e) {
        const int32_t d0 = outside(from.c0[e], box.lo[0], box.hi[0]);
        const int32_t d1 = outside(from.c1[e], box.lo[1], box.hi[1]);
        const int32_t d2 = outside(from.c2[e], box.lo[2], box.hi[2]);
        if (d0 * d0 + d1 * d1 + d2 * d2 <= least_farthest)
            out.add(from.c0[e], from.c1[e], from.c2[e], from.index[e]);
    }
}

} // namespace

inverse_colour_table_t::inverse_colour_table_t(const std::vector<uint32_t>& colours)
    : colours_(colours), cells_(std::make_unique<uint32_t[]>(32768)), by_565_(std::make_unique<uint8_t[]>(65536)) {
    // The distinct colours, each at its first index.
    const auto all = std::make_unique<entry_set_t>();
    for (uint32_t i = 0; i < colours.size(); ++i) {
        const int32_t c0 = int32_t(colours[i] & 0xFF), c1 = int32_t(colours[i] >> 8 & 0xFF),
                      c2 = int32_t(colours[i] >> 16 & 0xFF);
        bool seen = false;
        for (uint32_t e = 0; e < all->count; ++e)
            seen = seen || (all->c0[e] == c0 && all->c1[e] == c1 && all->c2[e] == c2);
        if (!seen) all->add(c0, c1, c2, i);
    }

    const auto sets = std::make_unique<entry_set_t[]>(3);
    entry_set_t &in_block = sets[0], &in_eighth = sets[1], &in_cell = sets[2];
    for (uint32_t block = 0; block < 512; ++block) {
        const int32_t b0 = int32_t(block & 7) * 32, b1 = int32_t(block >> 3 & 7) * 32, b2 = int32_t(block >> 6) * 32;
        keep_possible(*all, {{b0, b1, b2}, {b0 + 31, b1 + 31, b2 + 31}}, in_block);
        for (uint32_t eighth = 0; eighth < 8; ++eighth) {
            const int32_t q0 = b0 + int32_t(eighth & 1) * 16, q1 = b1 + int32_t(eighth >> 1 & 1) * 16,
                          q2 = b2 + int32_t(eighth >> 2) * 16;
            keep_possible(in_block, {{q0, q1, q2}, {q0 + 15, q1 + 15, q2 + 15}}, in_eighth);
            for (uint32_t cell = 0; cell < 8; ++cell) {
                const int32_t c0 = q0 + int32_t(cell & 1) * 8, c1 = q1 + int32_t(cell >> 1 & 1) * 8,
                              c2 = q2 + int32_t(cell >> 2) * 8;
                keep_possible(in_eighth, {{c0, c1, c2}, {c0 + 7, c1 + 7, c2 + 7}}, in_cell);
                uint32_t& slot = cells_[cell_of(uint32_t(c0) | uint32_t(c1) << 8 | uint32_t(c2) << 16)];
                if (in_cell.count == 1) {
                    slot = in_cell.index[0];
                    continue;
                }
                const uint32_t fours = (in_cell.count + 3) / 4;
                slot = 0x80000000u | fours << 24 | uint32_t(lists_.size());
                for (uint32_t e = 0; e < 4 * fours; ++e) {
                    const uint32_t k = e < in_cell.count ? e : in_cell.count - 1;
                    lists_.push_back(uint32_t(in_cell.c0[k]) | uint32_t(in_cell.c1[k]) << 8 |
                                     uint32_t(in_cell.c2[k]) << 16 | in_cell.index[k] << 24);
                }
            }
        }
    }

    for (uint32_t pixel = 0; pixel < 65536; ++pixel) {
        const uint32_t r5 = pixel >> 11 & 0x1F, g6 = pixel >> 5 & 0x3F, b5 = pixel & 0x1F;
        by_565_[pixel] = uint8_t(index_of((r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2)));
    }
}

} // namespace windows
