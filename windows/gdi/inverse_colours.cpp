#include "windows/gdi/inverse_colours.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace windows {

namespace {

// Entries as separate channel arrays, so that the distance loops run side by
// side over many entries.
struct entry_set_t {
    uint32_t count = 0;
    int32_t c0[256], c1[256], c2[256];
    uint32_t index[256];

    void add(int32_t a, int32_t b, int32_t c, uint32_t i) { add_if(true, a, b, c, i); }
    // Written always, counted only when `keep`: no branch to mispredict.
    void add_if(bool keep, int32_t a, int32_t b, int32_t c, uint32_t i) {
        c0[count] = a, c1[count] = b, c2[count] = c, index[count] = i;
        count += keep;
    }
};

// A box of colours, each channel from lo to lo + size - 1.
struct box_t {
    int32_t lo[3];
    int32_t size;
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
    const int32_t lo0 = box.lo[0], lo1 = box.lo[1], lo2 = box.lo[2];
    const int32_t hi0 = lo0 + box.size - 1, hi1 = lo1 + box.size - 1, hi2 = lo2 + box.size - 1;
    int32_t least_farthest = INT32_MAX;
    for (uint32_t e = 0; e < from.count; ++e) {
        const int32_t d0 = farther(from.c0[e], lo0, hi0);
        const int32_t d1 = farther(from.c1[e], lo1, hi1);
        const int32_t d2 = farther(from.c2[e], lo2, hi2);
        const int32_t farthest = d0 * d0 + d1 * d1 + d2 * d2;
        least_farthest = farthest < least_farthest ? farthest : least_farthest;
    }
    out.count = 0;
    for (uint32_t e = 0; e < from.count; ++e) {
        const int32_t d0 = outside(from.c0[e], lo0, hi0);
        const int32_t d1 = outside(from.c1[e], lo1, hi1);
        const int32_t d2 = outside(from.c2[e], lo2, hi2);
        out.add_if(d0 * d0 + d1 * d1 + d2 * d2 <= least_farthest, from.c0[e], from.c1[e], from.c2[e],
                   from.index[e]);
    }
    // Entry e beats f at colour x when |x - e|^2 - |x - f|^2, which is
    // |e|^2 - |f|^2 - 2 x . (e - f), is below 0, or 0 with e first. Its most
    // over the box takes each channel's end that makes its term largest; when
    // e beats f there too, f wins nowhere in the box. Long lists (large
    // boxes) keep what the first test left.
    const uint32_t n = out.count;
    if (n < 2 || n > 6) return;
    bool beaten[6] = {};
    for (uint32_t f = 0; f < n; ++f) {
        for (uint32_t e = 0; e < n; ++e) {
            const int32_t g0 = out.c0[e] - out.c0[f], g1 = out.c1[e] - out.c1[f], g2 = out.c2[e] - out.c2[f];
            const int32_t most =
                out.c0[e] * out.c0[e] + out.c1[e] * out.c1[e] + out.c2[e] * out.c2[e] -
                out.c0[f] * out.c0[f] - out.c1[f] * out.c1[f] - out.c2[f] * out.c2[f] -
                2 * (g0 * (g0 < 0 ? hi0 : lo0) + g1 * (g1 < 0 ? hi1 : lo1) + g2 * (g2 < 0 ? hi2 : lo2));
            // (e against itself gives 0, which beats nothing.)
            beaten[f] |= most < int32_t(e < f);
        }
    }
    out.count = 0;
    for (uint32_t f = 0; f < n; ++f)
        out.add_if(!beaten[f], out.c0[f], out.c1[f], out.c2[f], out.index[f]);
}

} // namespace

// The build state: the lists of the current box at each size, the words of
// the lists made.
struct inverse_colour_table_t::builder_t {
    inverse_colour_table_t& table;
    entry_set_t levels[4];
    // Per hash of a list's indices, the word of a list made with that hash
    // (0 where none), later ones in the slots after it.
    std::array<uint16_t, 65536> list_words{};
    // The next list's word.
    uint32_t next_low = 1, next_high = 1;

    static uint32_t hash_of(const entry_set_t& set) {
        uint32_t hash = set.count;
        for (uint32_t e = 0; e < set.count; ++e)
            hash = (hash ^ set.index[e]) * 0x9E3779B1u;
        return hash >> 16;
    }

    // Whether the list that `word` names holds the entries of `set`.
    bool holds(uint32_t word, const entry_set_t& set) const {
        const uint32_t start = table.list_starts_[list_number(word)];
        if (start >> 24 != (set.count + 3) / 4) return false;
        const uint32_t* e = table.lists_.data() + (start & 0xFFFFFF);
        for (uint32_t k = 0; k < 4 * (start >> 24); ++k)
            if (e[k] >> 24 != set.index[k < set.count ? k : set.count - 1]) return false;
        return true;
    }

    // The word of the list of `set`'s entries: the one made before for the
    // same entries, a new one, or past the last number the list of every
    // entry (list 0).
    uint16_t list_word(const entry_set_t& set) {
        uint32_t slot = hash_of(set);
        for (; list_words[slot]; slot = (slot + 1) & 0xFFFF)
            if (holds(list_words[slot], set)) return list_words[slot];
        const uint32_t fours = (set.count + 3) / 4;
        const uint32_t at = uint32_t(table.lists_.size());
        if (table.list_starts_.size() == most_lists || at + 4 * fours > 0xFFFFFF) return 0x0101;
        for (uint32_t e = 0; e < 4 * fours; ++e) {
            const uint32_t k = e < set.count ? e : set.count - 1;
            table.lists_.push_back(uint32_t(set.c0[k]) | uint32_t(set.c1[k]) << 8 |
                                   uint32_t(set.c2[k]) << 16 | set.index[k] << 24);
        }
        table.list_starts_.push_back(fours << 24 | at);
        const uint16_t word = uint16_t(next_high << 8 | next_low);
        list_words[slot] = word;
        if (++next_high > next_low) ++next_low, next_high = 1;
        return word;
    }

    // The word of a last-level box whose possible entries are `set`, which
    // are in index order.
    uint16_t word_of(const entry_set_t& set) {
        if (set.count == 1) return uint16_t(set.index[0]);
        if (set.count == 2) return uint16_t(set.index[0] | set.index[1] << 8);
        return list_word(set);
    }

    // Fills the eight last-level boxes (box_size a side) of a box twice that
    // size whose possible entries are `set` (2 to 8 of them). With d(x, e) the squared distance,
    // M(x) = d(x, i) - d(x, j) = |i|^2 - |j|^2 - 2 x . (i - j) is linear in
    // x: i beats j all over a part when M's most there is below 0, or 0 with
    // i first (kept as 1 less), and then j wins nowhere in it; i against
    // itself gives 0, which beats nothing. The most over a part is M at
    // the box's low corner, moved by 2 half (i - j) per channel where the
    // part lies in the upper half, plus what the part's extent can add.
    void fill_last(const box_t& box, const entry_set_t& set) {
        const uint32_t n = set.count;
        const int32_t half = int32_t(box_size);
        int32_t most[8][8], step[8][8][3];
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j) {
                const int32_t g0 = set.c0[i] - set.c0[j], g1 = set.c1[i] - set.c1[j],
                              g2 = set.c2[i] - set.c2[j];
                most[i][j] = set.c0[i] * set.c0[i] + set.c1[i] * set.c1[i] + set.c2[i] * set.c2[i] -
                             set.c0[j] * set.c0[j] - set.c1[j] * set.c1[j] - set.c2[j] * set.c2[j] -
                             2 * (g0 * box.lo[0] + g1 * box.lo[1] + g2 * box.lo[2]) -
                             2 * (half - 1) * ((g0 < 0 ? g0 : 0) + (g1 < 0 ? g1 : 0) + (g2 < 0 ? g2 : 0)) -
                             int32_t(i < j);
                step[i][j][0] = -2 * half * g0, step[i][j][1] = -2 * half * g1,
                step[i][j][2] = -2 * half * g2;
            }
        if (n == 2) {
            // The common case: each part is the first's, the second's or the
            // pair's.
            const uint16_t pair = word_of(set);
            for (uint32_t part = 0; part < 8; ++part) {
                const int32_t b0 = int32_t(part & 1), b1 = int32_t(part >> 1 & 1), b2 = int32_t(part >> 2);
                const int32_t first_beats =
                    most[0][1] + b0 * step[0][1][0] + b1 * step[0][1][1] + b2 * step[0][1][2];
                const int32_t second_beats =
                    most[1][0] + b0 * step[1][0][0] + b1 * step[1][0][1] + b2 * step[1][0][2];
                table.boxes_[box_of(uint32_t(box.lo[0] + half * b0) | uint32_t(box.lo[1] + half * b1) << 8 |
                                    uint32_t(box.lo[2] + half * b2) << 16)] =
                    first_beats < 0    ? uint16_t(set.index[0])
                    : second_beats < 0 ? uint16_t(set.index[1])
                                       : pair;
            }
            return;
        }
        entry_set_t& kept = levels[3];
        for (uint32_t part = 0; part < 8; ++part) {
            const int32_t b0 = int32_t(part & 1), b1 = int32_t(part >> 1 & 1), b2 = int32_t(part >> 2);
            kept.count = 0;
            for (uint32_t j = 0; j < n; ++j) {
                bool beaten = false;
                for (uint32_t i = 0; i < n; ++i) {
                    const int32_t m =
                        most[i][j] + b0 * step[i][j][0] + b1 * step[i][j][1] + b2 * step[i][j][2];
                    beaten |= m < 0;
                }
                kept.add_if(!beaten, set.c0[j], set.c1[j], set.c2[j], set.index[j]);
            }
            table.boxes_[box_of(uint32_t(box.lo[0] + half * b0) | uint32_t(box.lo[1] + half * b1) << 8 |
                                uint32_t(box.lo[2] + half * b2) << 16)] = word_of(kept);
        }
    }

    // Fills the words of the last-level boxes inside `box`, whose possible
    // entries are `set`, one level of `levels` per halving.
    void fill(const box_t& box, const entry_set_t& set, uint32_t level) {
        if (set.count == 1 || box.size == int32_t(box_size)) {
            const uint16_t word = word_of(set);
            const uint32_t n = uint32_t(box.size) / box_size;
            for (uint32_t z = 0; z < n; ++z)
                for (uint32_t y = 0; y < n; ++y)
                    for (uint32_t x = 0; x < n; ++x)
                        table.boxes_[box_of(uint32_t(box.lo[0]) + box_size * x |
                                            (uint32_t(box.lo[1]) + box_size * y) << 8 |
                                            (uint32_t(box.lo[2]) + box_size * z) << 16)] = word;
            return;
        }
        const int32_t half = box.size / 2;
        if (half == int32_t(box_size) && set.count <= 8) {
            fill_last(box, set);
            return;
        }
        for (uint32_t part = 0; part < 8; ++part) {
            const box_t inner{{box.lo[0] + int32_t(part & 1) * half,
                               box.lo[1] + int32_t(part >> 1 & 1) * half,
                               box.lo[2] + int32_t(part >> 2) * half},
                              half};
            keep_possible(set, inner, levels[level]);
            fill(inner, levels[level], level + 1);
        }
    }
};

uint32_t inverse_colour_table_t::index_in_list(uint32_t word, uint32_t colour) const {
    // Each entry's distance (below 3 * 255^2 < 2^18) times 256 plus its
    // index: the least key is the first of the nearest entries, found
    // without a branch per entry. Lists come in fours, the last entry
    // repeated to fill a four, which changes no least key.
    const uint32_t list = list_starts_[list_number(word)];
    const int32_t c0 = int32_t(colour & 0xFF), c1 = int32_t(colour >> 8 & 0xFF),
                  c2 = int32_t(colour >> 16 & 0xFF);
    const uint32_t* e = lists_.data() + (list & 0xFFFFFF);
    uint32_t least = UINT32_MAX;
    for (uint32_t fours = list >> 24; fours; --fours, e += 4) {
        for (uint32_t k = 0; k < 4; ++k) {
            const int32_t d0 = c0 - int32_t(e[k] & 0xFF), d1 = c1 - int32_t(e[k] >> 8 & 0xFF),
                          d2 = c2 - int32_t(e[k] >> 16 & 0xFF);
            const uint32_t key = uint32_t(d0 * d0 + d1 * d1 + d2 * d2) << 8 | e[k] >> 24;
            least = key < least ? key : least;
        }
    }
    return least & 0xFF;
}

std::unique_ptr<const inverse_colour_table_t>
inverse_colour_table_t::build(const std::vector<uint32_t>& colours) {
    return std::unique_ptr<const inverse_colour_table_t>(new inverse_colour_table_t(colours));
}

inverse_colour_table_t::inverse_colour_table_t(const std::vector<uint32_t>& colours) : colours_(colours) {
    // The distinct colours, each at its first index.
    const auto all = std::make_unique<entry_set_t>();
    for (uint32_t i = 0; i < colours.size(); ++i) {
        const int32_t c0 = int32_t(colours[i] & 0xFF), c1 = int32_t(colours[i] >> 8 & 0xFF),
                      c2 = int32_t(colours[i] >> 16 & 0xFF);
        entries_[i] = {{uint8_t(c0), uint8_t(c1), uint8_t(c2)}, 0, c0 * c0 + c1 * c1 + c2 * c2};
        bool seen = false;
        for (uint32_t e = 0; e < all->count; ++e)
            seen = seen || (all->c0[e] == c0 && all->c1[e] == c1 && all->c2[e] == c2);
        if (!seen) all->add(c0, c1, c2, i);
    }

    const auto builder = std::make_unique<builder_t>(*this);
    // List 0 holds every entry, for boxes past the last list number.
    builder->list_word(*all);
    entry_set_t& in_block = builder->levels[0];
    for (uint32_t block = 0; block < 512; ++block) {
        const box_t box{{int32_t(block & 7) * 32, int32_t(block >> 3 & 7) * 32, int32_t(block >> 6) * 32},
                        32};
        keep_possible(*all, box, in_block);
        builder->fill(box, in_block, 1);
    }

    list_starts_.shrink_to_fit();
    lists_.shrink_to_fit();
    for (uint32_t pixel = 0; pixel < 65536; ++pixel) {
        const uint32_t r5 = pixel >> 11 & 0x1F, g6 = pixel >> 5 & 0x3F, b5 = pixel & 0x1F;
        by_565_[pixel] =
            uint8_t(index_of((r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2)));
    }
}

template <class Read>
void inverse_colour_table_t::convert_row(const uint8_t* from, uint8_t* to, uint32_t count, Read read) const {
    // The tables in locals: the byte stores of a per-pixel conversion
    // through the blit's objects may alias anything, which made each pixel
    // load the table's pointers again. A picture's boxes come in runs, so
    // the branch on the kind of box predicts well (tried: storing every
    // word first and answering the others in a second pass was slower;
    // a plane test for every box, with no branch, slower still).
    // A pixel the colour of the one before takes its answer: pictures
    // repeat colours (flat areas, ramps that step every few pixels), and
    // the comparison costs less than the look-up it saves. Byte 3 takes no
    // part, so that the first pixel never matches the starting value.
    const uint16_t* const boxes = boxes_.data();
    uint32_t last = UINT32_MAX, index = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t colour = read(from, i) & 0xFFFFFF;
        if (colour != last) {
            last = colour;
            const uint32_t word = boxes[box_of(colour)];
            index = word < 256 ? word : index_in_box(word, colour);
        }
        to[i] = uint8_t(index);
    }
}

void inverse_colour_table_t::convert_row_32(const uint8_t* from, uint8_t* to, uint32_t count) const {
    convert_row(from, to, count, [](const uint8_t* row, uint32_t x) {
        uint32_t pixel;
        std::memcpy(&pixel, row + 4 * size_t(x), 4);
        return pixel;
    });
}

void inverse_colour_table_t::convert_row_24(const uint8_t* from, uint8_t* to, uint32_t count) const {
    convert_row(from, to, count, [](const uint8_t* row, uint32_t x) {
        const uint8_t* p = row + 3 * size_t(x);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    });
}

void inverse_colour_table_t::convert_row_565(const uint8_t* from, uint8_t* to, uint32_t count) const {
    const uint8_t* const by_565 = by_565_.data();
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t pixel;
        std::memcpy(&pixel, from + 2 * size_t(i), 2);
        to[i] = by_565[pixel];
    }
}

} // namespace windows
