// The inverse colour table of an 8 bpp colour table: the nearest-colour
// search of 32, 24 and 16 bpp pixels and of brush, pen and text colours turned
// into a table look-up that gives exactly nearest_colour_index's answer (the
// first of the equally near entries) for every 24-bit colour.
//
// The colour cube is cut into 64 x 64 x 64 boxes of 4 x 4 x 4 colours (the
// top six bits of each channel), one 16-bit word each. A box where one entry
// is nearest everywhere holds its index: three boxes in four with a palette
// of 256 spread colours, one load. A box where two entries meet holds both
// indices, the earlier in the low byte: which of the two is nearer is one
// comparison with the plane between them, worked out from the two entries'
// channels and squared lengths, kept per entry beside the boxes (2 KB, which
// stays in the first-level cache), so that look-up takes no loop and no
// second load from a large table. Where three or more meet the box's low
// byte is at least its high byte, and the pair of bytes numbers a short list
// searched exactly in index order.
//
// The build keeps, for boxes of 32, 16, 8 and 4 colours a side in turn, the
// entries that may be nearest somewhere in the box, each box starting from
// its parent's list. An entry is dropped when it lies farther from the
// box's nearest point than some entry lies from the box's farthest, or when
// one other entry beats it all over the box: the difference of the two
// squared distances is linear in the colour, so its least over the box is
// found per channel. Every entry that is nearest anywhere in the box stays,
// in index order; a later duplicate of an earlier colour never wins and is
// dropped. Boxes with the same entries share one list. More distinct lists
// than the words can name (32,640; a palette of 256 colours packed into a
// cube 8 a side needs about 13,000) would send the rest to a list of every
// entry.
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
    // Always on the heap: the boxes lie inside the object (about 600 KB),
    // so that a look-up reaches them from the table's address without
    // loading a pointer first.
    static std::unique_ptr<const inverse_colour_table_t> build(const std::vector<uint32_t>& colours);

    // nearest_colour_index(colours, colour) for the colours it was built from.
    // A box of one entry answers from its word alone; the branch on it costs
    // less than the loads and arithmetic of the plane test for every colour
    // (tried: a word that always names two entries, the one entry twice, so
    // that only lists branch, took 1.6 to 2 times as long per colour).
    [[gnu::always_inline]] uint32_t index_of(uint32_t colour) const {
        const uint32_t word = boxes_[box_of(colour)];
        if (word < 256) return word;
        return index_in_box(word, colour);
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
    // The lists made, each shared by the boxes of the same entries.
    size_t list_count() const { return list_starts_.size(); }
    // How many lists the words of boxes of three or more entries can number
    // (the low byte at least the high byte, the high byte 1 to 255); boxes
    // past it search every entry.
    static constexpr uint32_t most_lists = 255 * 256 / 2;
    // The bytes the table holds, besides the copy of the colours.
    size_t memory_size() const {
        return sizeof(boxes_) + sizeof(by_565_) + sizeof(entries_) +
               list_starts_.capacity() * sizeof(uint32_t) + lists_.capacity() * sizeof(uint32_t);
    }

private:
    // Boxes of box_size colours a side, box_bits of each channel.
    static constexpr uint32_t box_bits = 6, box_size = 1u << (8 - box_bits), box_count = 1u << (3 * box_bits);
    // The search of a list (one box in twenty or so with spread colours),
    // kept out of line so that the look-ups above stay small.
    [[gnu::noinline]] uint32_t index_in_list(uint32_t word, uint32_t colour) const;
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

    // An entry's channels and squared length, for the plane test of a pair.
    struct entry_t {
        uint8_t c[3];
        uint8_t unused;
        int32_t length;
    };
    // The number of the list a word names: words run through low 1 high 1,
    // low 2 high 1, low 2 high 2, low 3 high 1, and so on.
    static uint32_t list_number(uint32_t word) {
        const uint32_t low = word & 0xFF, high = word >> 8;
        return low * (low - 1) / 2 + high - 1;
    }

    // The answer in a box of two or more entries (word 256 or more).
    [[gnu::always_inline]] uint32_t index_in_box(uint32_t word, uint32_t colour) const {
        const uint32_t first = word & 0xFF, second = word >> 8;
        if (first >= second) [[unlikely]]
            return index_in_list(word, colour);
        // The first wins where 2 colour . (second - first) is at most
        // |second|^2 - |first|^2: there its squared distance is at most the
        // second's.
        const entry_t& a = entries_[first];
        const entry_t& b = entries_[second];
        const int32_t c0 = int32_t(colour & 0xFF), c1 = int32_t(colour >> 8 & 0xFF),
                      c2 = int32_t(colour >> 16 & 0xFF);
        const int32_t dot = c0 * (b.c[0] - a.c[0]) + c1 * (b.c[1] - a.c[1]) + c2 * (b.c[2] - a.c[2]);
        // Which side of the plane a colour falls is a coin toss: without
        // the hint the compiler makes a branch of the choice.
        return __builtin_unpredictable(2 * dot <= b.length - a.length) ? first : second;
    }
    // The pixels of a converted row whose boxes hold more than one entry.
    template <class Read>
    void convert_row(const uint8_t* from, uint8_t* to, uint32_t count, Read read) const;

    struct builder_t;

    explicit inverse_colour_table_t(const std::vector<uint32_t>& colours);

    std::vector<uint32_t> colours_;
    // Per box: an entry's index, a pair of indices or a list's number (see
    // above).
    std::array<uint16_t, box_count> boxes_;
    std::array<entry_t, 256> entries_{};
    // Per list: fours << 24 | where it starts in lists_.
    std::vector<uint32_t> list_starts_;
    // The lists: each entry its colour's low 24 bits with its index in the
    // top byte, in index order, the last repeated to fill a four.
    std::vector<uint32_t> lists_;
    std::array<uint8_t, 65536> by_565_;
};

} // namespace windows
