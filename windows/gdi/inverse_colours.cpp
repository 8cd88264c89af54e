#include "windows/gdi/inverse_colours.h"

#include <climits>

namespace windows {

namespace {

struct entry_t {
    int32_t c[3];
    uint32_t index;
};

// A box of colours, each channel from lo to hi inclusive.
struct box_t {
    int32_t lo[3];
    int32_t hi[3];
};

// The entries of `from` that may be nearest to some colour of `box` (see the
// header), in the order of `from`.
void keep_possible(const std::vector<entry_t>& entries, const std::vector<uint16_t>& from, const box_t& box,
                   std::vector<uint16_t>& out) {
    out.clear();
    int32_t least_farthest = INT32_MAX;
    for (const uint16_t e : from) {
        int32_t farthest = 0;
        for (int k = 0; k < 3; ++k) {
            const int32_t below = entries[e].c[k] - box.lo[k], above = box.hi[k] - entries[e].c[k];
            const int32_t d = below > above ? below : above;
            farthest += d * d;
        }
        if (farthest < least_farthest) least_farthest = farthest;
    }
    for (const uint16_t e : from) {
        int32_t nearest = 0;
        for (int k = 0; k < 3; ++k) {
            const int32_t c = entries[e].c[k];
            const int32_t d = c < box.lo[k] ? box.lo[k] - c : c > box.hi[k] ? c - box.hi[k] : 0;
            nearest += d * d;
        }
        if (nearest <= least_farthest) out.push_back(e);
    }
}

} // namespace

inverse_colour_table_t::inverse_colour_table_t(const std::vector<uint32_t>& colours)
    : colours_(colours), cells_(std::make_unique<uint16_t[]>(32768)), by_565_(std::make_unique<uint8_t[]>(65536)) {
    // The distinct colours, each at its first index.
    std::vector<entry_t> entries;
    std::vector<uint16_t> all;
    for (uint32_t i = 0; i < colours.size(); ++i) {
        const uint32_t rgb = colours[i] & 0xFFFFFF;
        bool seen = false;
        for (const entry_t& e : entries)
            seen = seen || (uint32_t(e.c[0]) | uint32_t(e.c[1]) << 8 | uint32_t(e.c[2]) << 16) == rgb;
        if (seen) continue;
        all.push_back(uint16_t(entries.size()));
        entries.push_back({{int32_t(rgb & 0xFF), int32_t(rgb >> 8 & 0xFF), int32_t(rgb >> 16)}, i});
    }

    std::vector<uint16_t> in_block, in_quarter, in_cell;
    starts_.push_back(0);
    for (uint32_t block = 0; block < 512; ++block) {
        const int32_t b0 = int32_t(block & 7) * 32, b1 = int32_t(block >> 3 & 7) * 32, b2 = int32_t(block >> 6) * 32;
        keep_possible(entries, all, {{b0, b1, b2}, {b0 + 31, b1 + 31, b2 + 31}}, in_block);
        for (uint32_t quarter = 0; quarter < 8; ++quarter) {
            const int32_t q0 = b0 + int32_t(quarter & 1) * 16, q1 = b1 + int32_t(quarter >> 1 & 1) * 16,
                          q2 = b2 + int32_t(quarter >> 2) * 16;
            keep_possible(entries, in_block, {{q0, q1, q2}, {q0 + 15, q1 + 15, q2 + 15}}, in_quarter);
            for (uint32_t cell = 0; cell < 8; ++cell) {
                const int32_t c0 = q0 + int32_t(cell & 1) * 8, c1 = q1 + int32_t(cell >> 1 & 1) * 8,
                              c2 = q2 + int32_t(cell >> 2) * 8;
                keep_possible(entries, in_quarter, {{c0, c1, c2}, {c0 + 7, c1 + 7, c2 + 7}}, in_cell);
                uint16_t& slot = cells_[cell_of(uint32_t(c0) | uint32_t(c1) << 8 | uint32_t(c2) << 16)];
                if (in_cell.size() == 1) {
                    slot = uint16_t(entries[in_cell[0]].index);
                    continue;
                }
                slot = uint16_t(ambiguous + starts_.size() - 1);
                for (const uint16_t e : in_cell) {
                    const entry_t& n = entries[e];
                    lists_.push_back(uint32_t(n.c[0]) | uint32_t(n.c[1]) << 8 | uint32_t(n.c[2]) << 16 |
                                     n.index << 24);
                }
                starts_.push_back(uint32_t(lists_.size()));
            }
        }
    }

    for (uint32_t pixel = 0; pixel < 65536; ++pixel) {
        const uint32_t r5 = pixel >> 11 & 0x1F, g6 = pixel >> 5 & 0x3F, b5 = pixel & 0x1F;
        by_565_[pixel] = uint8_t(index_of((r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2)));
    }
}

uint32_t inverse_colour_table_t::refine(uint32_t list, uint32_t colour) const {
    const int32_t c0 = int32_t(colour & 0xFF), c1 = int32_t(colour >> 8 & 0xFF), c2 = int32_t(colour >> 16 & 0xFF);
    // Each entry's distance (below 3 * 255^2 < 2^18) times 256 plus its
    // index: the least key is the first of the nearest entries, found
    // without a branch per entry.
    uint32_t least = UINT32_MAX;
    for (uint32_t k = starts_[list], end = starts_[list + 1]; k < end; ++k) {
        const uint32_t e = lists_[k];
        const int32_t d0 = c0 - int32_t(e & 0xFF), d1 = c1 - int32_t(e >> 8 & 0xFF), d2 = c2 - int32_t(e >> 16 & 0xFF);
        const uint32_t key = uint32_t(d0 * d0 + d1 * d1 + d2 * d2) << 8 | e >> 24;
        least = key < least ? key : least;
    }
    return least & 0xFF;
}

} // namespace windows
