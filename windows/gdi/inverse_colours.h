// The inverse colour table of an 8 bpp colour table: the nearest-colour
// search of 32, 24 and 16 bpp pixels and of brush, pen and text colours turned
// into a table look-up that gives exactly nearest_colour_index's answer (the
// first of the equally near entries) for every 24-bit colour.
//
// The colour cube is cut into 32 x 32 x 32 cells of 8 x 8 x 8 colours (the
// top five bits of each channel). For each cell the build keeps the entries
// that may be nearest to some colour inside it: with m the least, over all
// entries, of the farthest an entry lies from the cell, an entry whose
// nearest point of the cell lies farther than m can never win there, because
// the entry that defines m lies at most m from every colour of the cell.
// Every entry that is nearest anywhere in the cell therefore stays, in index
// order; a later duplicate of an earlier colour never wins and is dropped. A cell left
// with one entry holds that index; a cell left with several holds a short
// list that the look-up searches exactly, the first of the equally near
// entries winning as in the full search. The cells are found through 8 x 8 x
// 8 blocks of 32 x 32 x 32 colours and their eighths of 16 x 16 x 16, each
// keeping the entries possible in it, so that a cell looks only at its
// eighth's list.
//
// 5-6-5 pixels have 65,536 values: their answers are kept whole, one byte
// each, so a 16 to 8 bpp conversion is one load per pixel.
#pragma once

#include <cstdint>
#include <climits>
#include <memory>
#include <vector>

namespace windows {

class inverse_colour_table_t {
public:
    // Whether a table of `count` entries is served by an inverse table (1 to
    // 256 entries: indices fit a byte).
    static bool serves(size_t count) { return count >= 1 && count <= 256; }

    // The table of `colours` (ARGB or COLORREF order alike: bytes 0, 1 and 2
    // are the channels, byte 3 takes no part); serves(colours.size()) holds.
    explicit inverse_colour_table_t(const std::vector<uint32_t>& colours);

    // nearest_colour_index(colours, colour) for the colours it was built from.
    [[gnu::always_inline]] uint32_t index_of(uint32_t colour) const {
        const uint32_t cell = cells_[cell_of(colour)];
        if (cell < 256) return cell;
        // Each entry's distance (below 3 * 255^2 < 2^18) times 256 plus its
        // index: the least key is the first of the nearest entries, found
        // without a branch per entry. Lists come in fours, the last entry
        // repeated to fill a four, which changes no least key.
        const int32_t c0 = int32_t(colour & 0xFF), c1 = int32_t(colour >> 8 & 0xFF), c2 = int32_t(colour >> 16 & 0xFF);
        const uint32_t* e = lists_.data() + (cell & 0xFFFFFF);
        uint32_t least = UINT32_MAX;
        for (uint32_t fours = cell >> 24 & 0x7F; fours; --fours, e += 4) {
            for (uint32_t k = 0; k < 4; ++k) {
                const int32_t d0 = c0 - int32_t(e[k] & 0xFF), d1 = c1 - int32_t(e[k] >> 8 & 0xFF),
                              d2 = c2 - int32_t(e[k] >> 16 & 0xFF);
                const uint32_t key = uint32_t(d0 * d0 + d1 * d1 + d2 * d2) << 8 | e[k] >> 24;
                least = key < least ? key : least;
            }
        }
        return least & 0xFF;
    }
    // The same for a 5-6-5 pixel widened by bit replication (as a 16 bpp
    // source pixel is decoded).
    [[gnu::always_inline]] uint32_t index_of_565(uint32_t pixel) const { return by_565_[pixel & 0xFFFF]; }

    // The colours it was built from.
    const std::vector<uint32_t>& colours() const { return colours_; }

private:
    static uint32_t cell_of(uint32_t colour) {
        return (colour >> 9 & 0x7C00) | (colour >> 6 & 0x03E0) | (colour >> 3 & 0x001F);
    }

    std::vector<uint32_t> colours_;
    // Per cell: the index, or bit 31 set, the number of fours of its list in
    // bits 24 to 30 and where the list starts in lists_ in bits 0 to 23.
    std::unique_ptr<uint32_t[]> cells_;
    // The lists: each entry its colour's low 24 bits with its index in the
    // top byte, in index order.
    std::vector<uint32_t> lists_;
    std::unique_ptr<uint8_t[]> by_565_;
};

} // namespace windows
