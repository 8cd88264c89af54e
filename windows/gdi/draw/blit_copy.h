// Copy blits (SRCCOPY): a rectangle of a source bitmap copied into a
// rectangle of the DC's bitmap, stretched or shrunk by nearest-pixel sampling
// and converted between any two of the seven pixel formats, inside the DC's
// clip region. The raster-operation blits share the stepping and the
// conversion written here.
//
// Stepping is 8.24 fixed point: step = source extent * 2^24 / destination
// extent, truncated, and destination column x reads source column
// (source.left * 2^24 + (x - destination.left) * step) >> 24; rows alike. No
// half-pixel offset and no mirroring, so the first column reads the source's
// first and the last never reads past its last; clipping a destination
// pixel away never moves where the others sample.
//
// A pixel converts by decoding it into an ARGB colour (a colour-table entry,
// 5-6-5 widened by bit replication, three bytes with top byte 0, or the
// 32-bit value itself) and encoding that for the destination (the nearest
// colour-table index, the top 5-6-5 bits, three bytes, or all 32 bits). An
// indexed source does both once per colour-table entry before the walk (the
// translation table) and looks the result up per pixel; a direct-colour
// source converts per pixel, with the nearest-index search of an indexed
// destination remembered per blit.
//
// A copy inside one bitmap (scrolling) must read every source pixel before
// it is overwritten. When the destination lies lower, rows go bottom first;
// when it lies on the same rows further right, columns go right first. The
// order holds across the whole clip region, not only inside each clip
// rectangle: bands are taken bottom first, a band's spans right first, and
// a band is copied row by row across all its spans, so that a span never
// reads rows another span of the same band already wrote.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/draw/clip_walk.h"
#include "windows/gdi/draw/pixel_formats.h"

namespace windows::draw {

template <uint32_t Bpp>
concept indexed_depth = Bpp == 1 || Bpp == 2 || Bpp == 4 || Bpp == 8;

// What a blit entry hands to its copy loop (and, with the same first nine
// fields, to the raster-operation path). Everything it points at belongs to
// the entry for the length of the blit; the bitmaps are held by the entry's
// counted references.
struct copy_blit_context_t {
    rect_t source;
    // 8.24 fixed point, never negative.
    int64_t x_step = 0;
    // 1: the pixels of a row go left to right, 0: right to left.
    uint8_t left_to_right = 1;
    rect_t destination;
    // 1: rows go top to bottom, 0: bottom to top.
    uint8_t top_down = 1;
    int64_t y_step = 0;
    bitmap_t* destination_bitmap = nullptr;
    const bitmap_t* source_bitmap = nullptr;
    // Source index to destination pixel, 1 << source bits entries; null for
    // direct-colour sources.
    const uint32_t* table = nullptr;
};

// The 8.24 step from a source extent onto a destination extent (both
// positive, the extents in 64 bits so that no coordinate pair wraps).
inline int64_t blit_step(int32_t source_first, int32_t source_end, int32_t destination_first,
                         int32_t destination_end) {
    return (int64_t(source_end) - source_first) * (int64_t(1) << 24) /
           (int64_t(destination_end) - destination_first);
}

// The 8.24 source position of destination coordinate `at`.
inline int64_t blit_position(int32_t source_first, int32_t destination_first, int64_t step, int32_t at) {
    return int64_t(source_first) * (int64_t(1) << 24) + (int64_t(at) - destination_first) * step;
}

// Sets the two direction flags: left to right and top down, except inside
// one bitmap, where a destination lower than the source runs bottom up and
// one on the same bottom row further right runs right to left.
inline void set_blit_order(copy_blit_context_t& c) {
    c.left_to_right = 1;
    c.top_down = 1;
    if (c.source_bitmap != c.destination_bitmap) return;
    if (c.destination.bottom > c.source.bottom)
        c.top_down = 0;
    else if (c.destination.bottom == c.source.bottom && c.destination.right > c.source.right)
        c.left_to_right = 0;
}

// --- Pixel conversion -------------------------------------------------------------------

// A direct-colour pixel as an ARGB colour.
template <uint32_t Bpp>
constexpr uint32_t decode_pixel(uint32_t pixel) {
    if constexpr (Bpp == 16) {
        const uint32_t r5 = (pixel >> 11) & 0x1F, g6 = (pixel >> 5) & 0x3F, b5 = pixel & 0x1F;
        return (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
    } else if constexpr (Bpp == 24) {
        return pixel & 0xFFFFFF;
    } else {
        static_assert(Bpp == 32);
        return pixel;
    }
}

// The nearest-index search of an indexed destination for one blit, giving
// exactly nearest_colour_index's answer, the first of the equally near
// entries (0 for an empty table). An 8 bpp destination answers from its
// inverse colour table (one look-up for most pixels, a plane test where two
// entries meet, a short exact search where more meet). Other tables, and the uncached mode that
// measures the search itself, search the entries: behind a direct-mapped
// cache of colours (their low 24 bits, which alone take part) in the cached
// mode, the table kept as separate 16-bit channel arrays so that the
// distances of a run of entries compute side by side in one pass.
class nearest_search_t {
public:
    enum class mode { cached, uncached };

    // `pixels` is how many the blit may convert: fewer than a table's
    // build is worth search the entries unless the table is at hand.
    nearest_search_t(const bitmap_t& destination, mode how, uint64_t pixels = UINT64_MAX)
        : nearest_search_t(destination.colour_table(), how,
                           how != mode::cached       ? nullptr
                           : pixels >= worth_a_table ? destination.inverse_colours()
                                                     : destination.built_inverse_colours()) {}
    // A build costs about as much as this many searches of 256 entries
    // (a 256 x 256 picture).
    static constexpr uint64_t worth_a_table = 65536;

    nearest_search_t(const std::vector<uint32_t>& colours, mode how,
                     const inverse_colour_table_t* inverse = nullptr)
        : count_(colours.size()), inverse_(inverse) {
        if (inverse_) return;
        channels_.resize(3 * ((count_ + chunk - 1) / chunk) * chunk);
        for (size_t i = 0; i < count_; ++i) {
            const size_t at = i / chunk * 3 * chunk + i % chunk;
            channels_[at] = int16_t(colours[i] & 0xFF);
            channels_[at + chunk] = int16_t((colours[i] >> 8) & 0xFF);
            channels_[at + 2 * chunk] = int16_t((colours[i] >> 16) & 0xFF);
        }
        if (how == mode::cached) {
            entries_ = std::make_unique<entry_t[]>(entry_count);
            // No colour has a set top byte: every entry starts empty.
            std::memset(entries_.get(), 0xFF, sizeof(entry_t) * entry_count);
        }
    }

    // The index of a 5-6-5 pixel's colour.
    [[gnu::always_inline]] uint32_t index_of_565(uint32_t pixel) {
        return inverse_ ? inverse_->index_of_565(pixel) : index_of(decode_pixel<16>(pixel));
    }

    // The inverse table answers most colours with one load, cheaper than
    // remembering the last answer, whose test neighbouring pixels of a
    // smooth picture fail one time in two.
    [[gnu::always_inline]] uint32_t index_of(uint32_t colour) {
        return inverse_ ? inverse_->index_of(colour) : index_of_searched(colour);
    }

    // The inverse table it answers from, null when it searches.
    const inverse_colour_table_t* inverse() const { return inverse_; }

private:
    static constexpr size_t chunk = 256;
    static constexpr uint32_t entry_bits = 12;
    static constexpr uint32_t entry_count = 1u << entry_bits;
    struct entry_t {
        uint32_t key;
        uint32_t index;
    };

    [[gnu::noinline]] uint32_t index_of_searched(uint32_t colour) {
        const uint32_t rgb = colour & 0xFFFFFF;
        if (!entries_) return search(rgb);
        entry_t& entry = entries_[(rgb * 0x9E3779B1u) >> (32 - entry_bits)];
        if (entry.key != rgb) {
            entry.key = rgb;
            entry.index = search(rgb);
        }
        return entry.index;
    }

    uint32_t search(uint32_t rgb) const {
        const int16_t c0 = int16_t(rgb & 0xFF), c1 = int16_t((rgb >> 8) & 0xFF), c2 = int16_t(rgb >> 16);
        // Each entry's distance (below 3 * 255^2) times 256 plus its place in
        // its run: the least key is the first of the nearest entries of the
        // run. Every distance is below the starting best of a million, so
        // the first run always gives an answer.
        int32_t best = 1000000;
        uint32_t result = 0;
        for (size_t first = 0; first < count_; first += chunk) {
            const int16_t* b = channels_.data() + first / chunk * 3 * chunk;
            const int16_t* g = b + chunk;
            const int16_t* r = g + chunk;
            const size_t n = count_ - first < chunk ? count_ - first : chunk;
            int32_t least = INT32_MAX;
            for (size_t i = 0; i < n; ++i) {
                // Differences fit 16 bits, their squares' sum 32.
                const int16_t d0 = int16_t(c0 - b[i]), d1 = int16_t(c1 - g[i]), d2 = int16_t(c2 - r[i]);
                const int32_t key =
                    (int32_t(d0) * d0 + int32_t(d1) * d1 + int32_t(d2) * d2) << 8 | int32_t(i);
                least = key < least ? key : least;
            }
            if ((least >> 8) < best) {
                best = least >> 8;
                result = uint32_t(first) + uint32_t(least & 0xFF);
            }
        }
        return result;
    }

    size_t count_;
    const inverse_colour_table_t* inverse_;
    // Per run of `chunk` entries: blue, green, red.
    std::vector<int16_t> channels_;
    std::unique_ptr<entry_t[]> entries_;
};

// One source pixel of SourceBpp into the pixel value of Bpp.
template <uint32_t SourceBpp, uint32_t Bpp>
struct pixel_converter_t {
    const uint32_t* table = nullptr;
    nearest_search_t* nearest = nullptr;

    [[gnu::always_inline]] uint32_t operator()(uint32_t pixel) const {
        if constexpr (indexed_depth<SourceBpp>) {
            return table[pixel];
        } else if constexpr (SourceBpp == Bpp) {
            // 5-6-5 encodes its own widening back to the same bits.
            return pixel;
        } else if constexpr (SourceBpp == 16 && indexed_depth<Bpp>) {
            return nearest->index_of_565(pixel);
        } else {
            const uint32_t colour = decode_pixel<SourceBpp>(pixel);
            if constexpr (indexed_depth<Bpp>)
                return nearest->index_of(colour);
            else if constexpr (Bpp == 16)
                return pixel_format_t<16>::from_rgb(colour);
            else if constexpr (Bpp == 24)
                return colour & 0xFFFFFF;
            else
                return colour;
        }
    }
};

// The colour of source index i, black past the end of a short table (a
// colour table of fewer than 1 << bits entries is never read past its end).
inline uint32_t source_colour(const std::vector<uint32_t>& colours, uint32_t i) {
    return i < colours.size() ? colours[i] : 0;
}

// The first index of each colour of a destination colour table (its low 24
// bits, which alone take part), for the translation tables: a colour the
// table holds exactly is at distance 0 there and at more than 0 at every
// earlier entry, so its first index is the nearest-colour answer without a
// search. Sprites and backgrounds usually share the destination's palette,
// which turns the table's 2^s searches of up to 256 entries into lookups.
class exact_colours_t {
public:
    explicit exact_colours_t(const std::vector<uint32_t>& colours) {
        slots_.fill(slot_t{empty, 0});
        const size_t n = colours.size() < 256 ? colours.size() : 256;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t rgb = colours[i] & 0xFFFFFF;
            slot_t& slot = slots_[find(rgb)];
            if (slot.key == empty) slot = slot_t{rgb, uint32_t(i)};
        }
    }

    // The nearest index of `colour` in the colour table of `destination`
    // (the table this was built from): exact colours from the map (the first
    // 256 entries hold the first exact match if any entry does), others from
    // the bitmap.
    uint32_t index_of(const bitmap_t& destination, uint32_t colour) const {
        const slot_t& slot = slots_[find(colour & 0xFFFFFF)];
        return slot.key != empty ? slot.index : destination.nearest_index(colour);
    }

private:
    static constexpr uint32_t empty = 0xFFFFFFFF;
    static constexpr uint32_t slot_bits = 9;
    struct slot_t {
        uint32_t key;
        uint32_t index;
    };

    // The slot holding `rgb`, or the empty slot where it would go (there are
    // twice as many slots as colours, so one is always free).
    uint32_t find(uint32_t rgb) const {
        uint32_t at = (rgb * 0x9E3779B1u) >> (32 - slot_bits);
        while (slots_[at].key != empty && slots_[at].key != rgb)
            at = (at + 1) & ((1u << slot_bits) - 1);
        return at;
    }

    std::array<slot_t, 1u << slot_bits> slots_;
};

// The translation table of an indexed source: `own` is filled, or the
// source's colour table serves as it is when a 24 or 32 bpp destination
// takes its entries unchanged and it is long enough.
template <uint32_t SourceBpp, uint32_t Bpp>
requires indexed_depth<SourceBpp>
const uint32_t* translation_table(const bitmap_t& source, const bitmap_t& destination,
                                  std::array<uint32_t, 256>& own) {
    constexpr uint32_t count = 1u << SourceBpp;
    const std::vector<uint32_t>& colours = source.colour_table();
    if constexpr (indexed_depth<Bpp>) {
        // Onto itself a copy keeps its indices, even where a colour repeats.
        if (&source == &destination) {
            for (uint32_t i = 0; i < count; ++i)
                own[i] = i;
        } else if (const inverse_colour_table_t* inverse = destination.built_inverse_colours()) {
            for (uint32_t i = 0; i < count; ++i)
                own[i] = inverse->index_of(source_colour(colours, i));
        } else {
            // At most 256 answers: searched (the bitmap counts its searches
            // and builds its inverse table once a palette has stayed long
            // enough to be worth it), never a build for each new palette.
            const exact_colours_t exact(destination.colour_table());
            for (uint32_t i = 0; i < count; ++i)
                own[i] = exact.index_of(destination, source_colour(colours, i));
        }
    } else if constexpr (Bpp == 16) {
        for (uint32_t i = 0; i < count; ++i)
            own[i] = pixel_format_t<16>::from_rgb(source_colour(colours, i));
    } else {
        // The colours without the table's top byte: a 24 or 32 bpp pixel
        // drawn from an index holds the RGB value alone.
        for (uint32_t i = 0; i < count; ++i)
            own[i] = source_colour(colours, i) & 0xFFFFFF;
    }
    return own.data();
}

// --- The copy loops ---------------------------------------------------------------------

// Everything a copy needs for one blit, worked out before the walk.
template <uint32_t SourceBpp, uint32_t Bpp>
struct copy_job_t {
    const copy_blit_context_t& context;
    surface_t from;
    surface_t to;
    pixel_converter_t<SourceBpp, Bpp> convert;

    // One clip rectangle of the destination, in the context's directions.
    void copy(const rect_t& piece) const {
        const copy_blit_context_t& c = context;
        const int32_t count = piece.right - piece.left;
        const int32_t first_x = c.left_to_right ? piece.left : piece.right - 1;
        const int64_t first_sx = blit_position(c.source.left, c.destination.left, c.x_step, first_x);
        if (c.top_down) {
            for (int32_t y = piece.top; y < piece.bottom; ++y)
                copy_row(y, first_x, first_sx, count);
        } else {
            for (int32_t y = piece.bottom - 1; y >= piece.top; --y)
                copy_row(y, first_x, first_sx, count);
        }
    }

    void copy_row(int32_t y, int32_t first_x, int64_t first_sx, int32_t count) const {
        using source_format = pixel_format_t<SourceBpp>;
        using format = pixel_format_t<Bpp>;
        const copy_blit_context_t& c = context;
        const int64_t sy = blit_position(c.source.top, c.destination.top, c.y_step, y);
        const uint8_t* source_row = from.row(int32_t(sy >> 24));
        uint8_t* row = to.row(y);
        const int64_t step = c.x_step;
        if (step == int64_t(1) << 24) {
            // One to one: the source column is the destination column moved.
            const int32_t left = c.left_to_right ? first_x : first_x - (count - 1);
            const uint32_t source_left =
                uint32_t(first_sx >> 24) - (c.left_to_right ? 0u : uint32_t(count - 1));
            if constexpr (Bpp == 8 && (SourceBpp == 16 || SourceBpp == 24 || SourceBpp == 32)) {
                // Whole rows through the inverse table. Source and
                // destination differ in depth, so they are two bitmaps and
                // the row goes left to right.
                if (const inverse_colour_table_t* inverse = convert.nearest->inverse(); inverse && c.left_to_right) {
                    const uint8_t* in = source_row + size_t(source_left) * (SourceBpp / 8);
                    if constexpr (SourceBpp == 16)
                        inverse->convert_row_565(in, row + left, uint32_t(count));
                    else if constexpr (SourceBpp == 24)
                        inverse->convert_row_24(in, row + left, uint32_t(count));
                    else
                        inverse->convert_row_32(in, row + left, uint32_t(count));
                    return;
                }
            }
            if constexpr (SourceBpp == Bpp && !indexed_depth<Bpp>) {
                // Whole bytes; memmove reads before it writes, as the
                // direction rule asks of a copy inside one row.
                constexpr size_t bytes = Bpp / 8;
                std::memmove(row + size_t(left) * bytes, source_row + size_t(source_left) * bytes,
                             size_t(count) * bytes);
            } else if (c.left_to_right) {
                for (int32_t i = 0; i < count; ++i)
                    format::write(row, uint32_t(left + i),
                                  convert(source_format::read(source_row, source_left + i)));
            } else {
                for (int32_t i = count - 1; i >= 0; --i)
                    format::write(row, uint32_t(left + i),
                                  convert(source_format::read(source_row, source_left + i)));
            }
            return;
        }
        int64_t sx = first_sx;
        if (c.left_to_right) {
            for (int32_t i = 0; i < count; ++i, sx += step)
                format::write(row, uint32_t(first_x + i),
                              convert(source_format::read(source_row, uint32_t(sx >> 24))));
        } else {
            for (int32_t i = 0; i < count; ++i, sx -= step)
                format::write(row, uint32_t(first_x - i),
                              convert(source_format::read(source_row, uint32_t(sx >> 24))));
        }
    }
};

// The walk inside one bitmap: bands in the vertical order, each band row by
// row in that order, each row's spans in the horizontal order, every piece
// one row high. Same cuts as walk_clip (the target cut to the bitmap, a
// malformed list ends the walk where it goes wrong).
template <class F>
void walk_clip_ordered(const rgn_t* region, const rect_t& bounds, const rect_t& target, bool top_down,
                       bool left_to_right, F&& piece) {
    if (!region) return;
    const rect_t t = cut_to(target, bounds);
    if (t.empty()) return;
    std::vector<const int32_t*> bands;
    const int32_t* band = region->bands.data();
    const int32_t* const end = band + region->bands.size();
    while (end - band >= 3 && band[0] != rgn_t::end_marker) {
        const int32_t n = band[2];
        if (n < 0 || (end - band - 3) / 2 < n) break;
        bands.push_back(band);
        band += 3 + 2 * size_t(n);
    }
    const size_t band_count = bands.size();
    for (size_t b = 0; b < band_count; ++b) {
        const int32_t* at = bands[top_down ? b : band_count - 1 - b];
        const int32_t y0 = at[0] > t.top ? at[0] : t.top;
        const int32_t y1 = at[1] < t.bottom ? at[1] : t.bottom;
        const int32_t n = at[2];
        for (int32_t r = 0; r < y1 - y0; ++r) {
            const int32_t y = top_down ? y0 + r : y1 - 1 - r;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t* span = at + 3 + 2 * (left_to_right ? k : n - 1 - k);
                const int32_t x0 = span[0] > t.left ? span[0] : t.left;
                const int32_t x1 = span[1] < t.right ? span[1] : t.right;
                if (x0 < x1) piece(rect_t{x0, y, x1, y + 1});
            }
        }
    }
}

// Whether `r` lies inside the surface (and is not empty).
inline bool inside_surface(const surface_t& surface, const rect_t& r) {
    return !surface.empty() && !r.empty() && r.left >= 0 && r.top >= 0 && r.right <= surface.width &&
           r.bottom <= surface.height;
}

// The copy path of blit_S_to_D once the entry holds both bitmaps: steps,
// order and translation table, then the walk. A source rectangle outside the
// source bitmap's pixels copies nothing (its callers clip it; a stray one
// must not read outside the block).
template <uint32_t SourceBpp, uint32_t Bpp>
void copy_blit(const dc_t& dc, bitmap_t& destination, const bitmap_t& source, const rect_t& to,
               const rect_t& from, nearest_search_t::mode search = nearest_search_t::mode::cached) {
    const surface_t from_surface = surface_of<SourceBpp>(&source);
    const surface_t to_surface = surface_of<Bpp>(&destination);
    if (to.empty() || !inside_surface(from_surface, from) || to_surface.empty()) return;

    copy_blit_context_t c;
    c.source = from;
    c.destination = to;
    c.x_step = blit_step(from.left, from.right, to.left, to.right);
    c.y_step = blit_step(from.top, from.bottom, to.top, to.bottom);
    c.destination_bitmap = &destination;
    c.source_bitmap = &source;
    set_blit_order(c);

    std::array<uint32_t, 256> own_table;
    std::unique_ptr<nearest_search_t> nearest;
    if constexpr (indexed_depth<SourceBpp>) {
        c.table = translation_table<SourceBpp, Bpp>(source, destination, own_table);
    } else if constexpr (indexed_depth<Bpp>) {
        nearest = std::make_unique<nearest_search_t>(destination, search,
                                                     uint64_t(to.right - to.left) * uint64_t(to.bottom - to.top));
    }

    const copy_job_t<SourceBpp, Bpp> job{c, from_surface, to_surface, {c.table, nearest.get()}};
    if (&source == &destination) {
        walk_clip_ordered(clip_region_of(dc), to_surface.bounds(), to, c.top_down, c.left_to_right,
                          [&](const rect_t& piece) { job.copy(piece); });
    } else {
        walk_dc_clip(dc, to_surface, to, [&](const rect_t& piece) { job.copy(piece); });
    }
}

} // namespace windows::draw
