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
    uint32_t index_of(uint32_t colour) const {
        const uint16_t cell = cells_[cell_of(colour)];
        if (cell < ambiguous) return cell;
        return refine(cell - ambiguous, colour);
    }
    // The same for a 5-6-5 pixel widened by bit replication (as a 16 bpp
    // source pixel is decoded).
    uint32_t index_of_565(uint32_t pixel) const { return by_565_[pixel & 0xFFFF]; }

    // The colours it was built from.
    const std::vector<uint32_t>& colours() const { return colours_; }

private:
    static constexpr uint16_t ambiguous = 0x8000;

    static uint32_t cell_of(uint32_t colour) {
        return (colour >> 9 & 0x7C00) | (colour >> 6 & 0x03E0) | (colour >> 3 & 0x001F);
    }
    uint32_t refine(uint32_t list, uint32_t colour) const;

    std::vector<uint32_t> colours_;
    // Per cell: the index, or `ambiguous` plus the number of its list.
    std::unique_ptr<uint16_t[]> cells_;
    // List n is lists_[starts_[n]] up to lists_[starts_[n + 1]], each entry
    // its colour's low 24 bits with its index in the top byte, index order.
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> lists_;
    std::unique_ptr<uint8_t[]> by_565_;
};

} // namespace windows
