// The inverse colour table of an 8 bpp colour table: the nearest-colour
// search of 32, 24 and 16 bpp pixels and of brush, pen and text colours turned
// into a table look-up that gives exactly nearest_colour_index's answer (the
// first of the equally near entries) for every 24-bit colour.
//
// The colour cube is cut into 64 x 64 x 64 boxes of 4 x 4 x 4 colours (the
// top six bits of each channel), one 16-bit word each. A box where one entry
// is nearest everywhere holds its index: three boxes in four with a palette
// of 256 spread colours, one load. A box where two entries meet holds a pair:
// which of two colours is nearer is one comparison with a plane, worked out
// once per pair, so that look-up takes no loop. Where three or more meet the
// box holds a short list searched exactly in index order.
//
// The build keeps, for boxes of 32, 16, 8 and 4 colours a side in turn, the
// entries that may be nearest somewhere in the box, each box starting from
// its parent's list. An entry is dropped when it lies farther from the
// box's nearest point than some entry lies from the box's farthest, or when
// one other entry beats it all over the box: the difference of the two
// squared distances is linear in the colour, so its least over the box is
// found per channel. Every entry that is nearest anywhere in the box stays,
// in index order; a later duplicate of an earlier colour never wins and is
// dropped. More distinct lists than the 16-bit words can name (no palette
// seen comes near) would send the rest to a list of every entry.
//
// 5-6-5 pixels have 65,536 values: their answers are kept whole, one byte
// each, so a 16 to 8 bpp conversion is one load per pixel.
#pragma once

#include <array>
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
    // A box of one entry answers from its word alone: one load for a single
    // colour, where going on to its set would add a second, dependent one.
    [[gnu::always_inline]] uint32_t index_of(uint32_t colour) const {
        const uint32_t word = boxes_[box_of(colour)];
        if (word < 256) return word;
        return index_in_set(sets_[word], colour);
    }
    // The same for a 5-6-5 pixel widened by bit replication (as a 16 bpp
    // source pixel is decoded).
    [[gnu::always_inline]] uint32_t index_of_565(uint32_t pixel) const { return by_565_[pixel & 0xFFFF]; }

    // A row of `count` pixels converted: 32 bpp (byte 3 takes no part), 24
    // bpp (three bytes each) or 5-6-5 into indices.
    void convert_row_32(const uint8_t* from, uint8_t* to, uint32_t count) const;
    void convert_row_24(const uint8_t* from, uint8_t* to, uint32_t count) const;
    void convert_row_565(const uint8_t* from, uint8_t* to, uint32_t count) const;

    // The colours it was built from.
    const std::vector<uint32_t>& colours() const { return colours_; }
    // The bytes the table holds, besides the copy of the colours.
    size_t memory_size() const {
        return box_count * sizeof(uint16_t) + 65536 + sets_.capacity() * sizeof(set_t) +
               lists_.capacity() * sizeof(uint32_t);
    }

private:
    // Boxes of box_size colours a side, box_bits of each channel.
    static constexpr uint32_t box_bits = 6, box_size = 1u << (8 - box_bits), box_count = 1u << (3 * box_bits);
    // The search of a list (one box in twenty or so with spread colours),
    // kept out of line so that the look-ups above stay small.
    [[gnu::noinline]] uint32_t index_in_list(uint32_t list, uint32_t colour) const;
    // The box's place: the bits of its three channel numbers interleaved
    // (byte 0's bit i at 3i, byte 1's at 3i + 1, byte 2's at 3i + 2), so
    // that boxes near in colour lie near in memory and a picture's run of
    // similar colours keeps touching the same cache lines, where rows of
    // one channel would put neighbours 8 KB apart. One look-up per channel
    // spreads the bits.
    static uint32_t box_of(uint32_t colour) {
        return spread_[0][colour & 0xFF] | spread_[1][colour >> 8 & 0xFF] | spread_[2][colour >> 16 & 0xFF];
    }
    static constexpr std::array<std::array<uint32_t, 256>, 3> spread_ = [] {
        std::array<std::array<uint32_t, 256>, 3> spread{};
        for (uint32_t channel = 0; channel < 3; ++channel)
            for (uint32_t c = 0; c < 256; ++c)
                for (uint32_t bit = 0; bit < box_bits; ++bit)
                    spread[channel][c] |= ((c >> (8 - box_bits)) >> bit & 1) << (3 * bit + channel);
        return spread;
    }();

    // One entry, two entries, or (list not 0) a list of several. Sets 0 to
    // 255 are the entries alone, each a pair of the entry with itself whose
    // plane test always picks the first, so that a box's word is its set's
    // number and its entry's index alike.
    struct set_t {
        int16_t w[3];      // the second colour's channels less the first's
        uint8_t first;     // the indices, first < second (or both the one entry)
        uint8_t second;
        int32_t k;         // |second|^2 - |first|^2
        uint32_t list;     // fours << 24 | where the list starts in lists_
    };

    [[gnu::always_inline]] uint32_t index_in_set(const set_t& set, uint32_t colour) const {
        const int32_t c0 = int32_t(colour & 0xFF), c1 = int32_t(colour >> 8 & 0xFF), c2 = int32_t(colour >> 16 & 0xFF);
        // The first of the two wins where 2 colour . (second - first) is at
        // most |second|^2 - |first|^2: there its squared distance is at most
        // the second's.
        const int32_t dot = c0 * set.w[0] + c1 * set.w[1] + c2 * set.w[2];
        const uint32_t pick = 2 * dot <= set.k ? set.first : set.second;
        if (set.list) [[unlikely]]
            return index_in_list(set.list, colour);
        return pick;
    }
    // The pixels of a converted row whose boxes hold more than one entry.
    template <class Read>
    void convert_row(const uint8_t* from, uint8_t* to, uint32_t count, Read read) const;

    struct builder_t;

    std::vector<uint32_t> colours_;
    // Per box: the number of its set, which is the entry's index for the
    // first 256, the sets of one entry each.
    std::unique_ptr<uint16_t[]> boxes_;
    std::vector<set_t> sets_;
    // The lists: each entry its colour's low 24 bits with its index in the
    // top byte, in index order.
    std::vector<uint32_t> lists_;
    std::unique_ptr<uint8_t[]> by_565_;
};

} // namespace windows
