// What the tests of the drawing rows share: a plain per-pixel picture of the
// seven formats (pixel get and set from each format's packing, either row
// order), a point-in-band-list test, an ARGB-to-pixel-value rule written out
// per format, a per-pixel model of the blits (the 8.24 sampling, the decode
// and encode rules and the ROP3 truth table), pixel blocks that start after
// guard bytes and end at an inaccessible page, and fixtures with a memory DC,
// the bitmaps a test makes in such blocks and the reference and pin counts of
// the handle table. None of it uses the drawing code it checks.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "windows/core/handles.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"

namespace gdi_draw_test {

using windows::bitmap_t;
using windows::brush_t;
using windows::dc_t;
using windows::live_handle_t;
using windows::rect_t;

inline constexpr int32_t end_marker = 0x7FFFFFFF;
inline constexpr uint32_t depths[] = {1, 2, 4, 8, 16, 24, 32};
inline constexpr uint32_t srccopy = 0xCC0020;

inline bool indexed(uint32_t bpp) {
    return bpp <= 8;
}

// Every bit of a pixel of the format.
inline uint32_t width_mask(uint32_t bpp) {
    return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
}

// --- The reference picture ------------------------------------------------------------

struct picture_t {
    uint8_t* bytes;
    uint32_t stride;
    int32_t width;
    int32_t height;
    bool bottom_up;
    uint32_t bpp;

    // The same shape over other bytes (an expected copy of the block).
    picture_t over(uint8_t* other) const { return {other, stride, width, height, bottom_up, bpp}; }

    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    size_t row_start(int32_t y) const { return size_t(bottom_up ? height - 1 - y : y) * stride; }
    uint32_t get(int32_t x, int32_t y) const {
        const uint8_t* row = bytes + row_start(y);
        switch (bpp) {
        case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
        case 2: return (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
        case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
        case 8: return row[x];
        case 16: return row[2 * x] | row[2 * x + 1] << 8;
        case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
        default: return row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 | uint32_t(row[4 * x + 3]) << 24;
        }
    }
    void set(int32_t x, int32_t y, uint32_t v) const {
        uint8_t* row = bytes + row_start(y);
        switch (bpp) {
        case 1: row[x / 8] = uint8_t((row[x / 8] & ~(1 << (7 - x % 8))) | (v & 1) << (7 - x % 8)); break;
        case 2: {
            const int shift = 6 - 2 * (x % 4);
            row[x / 4] = uint8_t((row[x / 4] & ~(3 << shift)) | (v & 3) << shift);
            break;
        }
        case 4:
            row[x / 2] = uint8_t(x % 2 ? (row[x / 2] & 0xF0) | (v & 15) : (row[x / 2] & 0x0F) | (v & 15) << 4);
            break;
        case 8: row[x] = uint8_t(v); break;
        case 16: row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8); break;
        case 24: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16); break;
        default:
            for (int i = 0; i < 4; ++i)
                row[4 * x + i] = uint8_t(v >> 8 * i);
        }
    }
};

// Whether (x, y) lies in a clip rectangle of the band list, read as the
// walk reads it: list order, stop at the end marker.
inline bool in_bands(const std::vector<int32_t>& bands, int64_t x, int64_t y) {
    size_t at = 0;
    while (at < bands.size() && bands[at] != end_marker) {
        const int32_t top = bands[at], bottom = bands[at + 1], n = bands[at + 2];
        for (int32_t k = 0; k < n; ++k) {
            const int32_t left = bands[at + 3 + 2 * k], right = bands[at + 4 + 2 * k];
            if (y >= top && y < bottom && x >= left && x < right) return true;
        }
        at += 3 + 2 * size_t(n);
    }
    return false;
}

// The first entry of the colour table nearest to the colour by squared
// distance of the red, green and blue bytes.
inline uint32_t nearest_index(const std::vector<uint32_t>& table, uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    int best = 1000000;
    uint32_t index = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const int dr = r - int((table[i] >> 16) & 0xFF), dg = g - int((table[i] >> 8) & 0xFF),
                  db = b - int(table[i] & 0xFF);
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) best = d, index = uint32_t(i);
    }
    return index;
}

// ARGB to pixel value, written out per format: the RGB value at 24 and 32
// bpp (GDI leaves the top byte of a 32 bpp pixel 0), 5-6-5 by truncation at
// 16, the nearest table entry below that.
inline uint32_t reference_value(uint32_t bpp, const std::vector<uint32_t>& table, uint32_t argb) {
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (bpp == 24 || bpp == 32) return argb & 0xFFFFFF;
    if (bpp == 16) return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    return nearest_index(table, argb);
}

// --- The blit model -------------------------------------------------------------------

// A source pixel as a colour: the table entry (black past a short table's
// end), 5-6-5 widened by repeating each field's top bits, or the bytes.
inline uint32_t model_decode(uint32_t bpp, const std::vector<uint32_t>& table, uint32_t pixel) {
    if (indexed(bpp)) return pixel < table.size() ? table[pixel] : 0;
    if (bpp == 16) {
        const uint32_t r = (pixel >> 11) & 31, g = (pixel >> 5) & 63, b = pixel & 31;
        return (r * 8 + r / 4) << 16 | (g * 4 + g / 16) << 8 | (b * 8 + b / 4);
    }
    return bpp == 24 ? pixel & 0xFFFFFF : pixel;
}

// The ROP3 definition with the pattern bit 0: bit 2s + d of the row number,
// bit by bit over the pixel's width. Row 12 (SRCCOPY) is the source itself.
inline uint32_t model_rop(uint32_t row, uint32_t s, uint32_t d, uint32_t bits) {
    uint32_t result = 0;
    for (uint32_t b = 0; b < bits; ++b) {
        const uint32_t sb = (s >> b) & 1, db = (d >> b) & 1;
        result |= ((row >> (2 * sb + db)) & 1) << b;
    }
    return result;
}

// The ROP3 definition: bit 4p + 2s + d of the operation index (bits 16 to
// 23 of the code), bit by bit over the pixel's width.
inline uint32_t model_rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d, uint32_t bits) {
    const uint32_t index = (rop >> 16) & 0xFF;
    uint32_t result = 0;
    for (uint32_t b = 0; b < bits; ++b) {
        const uint32_t row = 4 * ((p >> b) & 1) + 2 * ((s >> b) & 1) + ((d >> b) & 1);
        result |= ((index >> row) & 1) << b;
    }
    return result;
}

// Whether an operation's result depends on the pattern bit.
inline bool model_uses_pattern(uint32_t rop) {
    return ((rop >> 16) & 15) != ((rop >> 20) & 15);
}

// The blit, destination pixel by destination pixel: every pixel of the
// destination rectangle inside the bitmap and the clip region combines the
// source pixel its 8.24 position floors to (from `source`, a picture of the
// source as it was before the call) with the destination pixel. Inside one
// indexed bitmap the index is taken as it is, without a colour search; 32 bpp
// onto 32 bpp keeps all 32 bits. `pattern` is the brush as a pixel value;
// without a brush (null) an operation that uses the pattern draws nothing.
inline void model_blit(const picture_t& out, const picture_t& source,
                       const std::vector<uint32_t>& source_table,
                       const std::vector<uint32_t>& destination_table, bool same_bitmap,
                       const std::vector<int32_t>& bands, const rect_t& d, const rect_t& s, uint32_t rop,
                       std::optional<uint32_t> pattern = std::nullopt) {
    if (model_uses_pattern(rop) && !pattern) return;
    const int64_t one = int64_t(1) << 24;
    const int64_t x_step = (int64_t(s.right) - s.left) * one / (int64_t(d.right) - d.left);
    const int64_t y_step = (int64_t(s.bottom) - s.top) * one / (int64_t(d.bottom) - d.top);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            if (x < d.left || x >= d.right || y < d.top || y >= d.bottom || !in_bands(bands, x, y)) continue;
            const int64_t sx = s.left * one + (int64_t(x) - d.left) * x_step;
            const int64_t sy = s.top * one + (int64_t(y) - d.top) * y_step;
            const uint32_t pixel = source.get(int32_t(sx / one), int32_t(sy / one));
            uint32_t value;
            if ((same_bitmap && indexed(out.bpp)) || (source.bpp == 32 && out.bpp == 32))
                value = pixel;
            else
                value = reference_value(out.bpp, destination_table,
                                        model_decode(source.bpp, source_table, pixel));
            out.set(x, y,
                    model_rop3(rop, pattern.value_or(0), value & width_mask(out.bpp), out.get(x, y), out.bpp));
        }
}

// --- Random band lists --------------------------------------------------------------------

// A uniform pick in [lo, hi] from the generator.
inline int32_t pick(std::mt19937& random, int32_t lo, int32_t hi) {
    return lo + int32_t(random() % uint32_t(hi - lo + 1));
}

// The ranges of a random band list: the first band's top and the number of
// bands, each band's height (up to 2 rows between bands) and its 0 to 3
// spans: the first span's left edge, each span's width and the gap after it.
struct band_ranges_t {
    int32_t top_low, top_high;
    int32_t bands_low, bands_high;
    int32_t max_height;
    int32_t left_low, left_high;
    int32_t max_width;
    int32_t max_gap;
};

// A band list drawn from the generator within `r`, with its end marker;
// bands and spans may lie outside the bitmap, may be empty (no spans) and
// may touch.
inline std::vector<int32_t> random_bands(std::mt19937& random, const band_ranges_t& r) {
    std::vector<int32_t> bands;
    int32_t y = pick(random, r.top_low, r.top_high);
    for (int32_t b = pick(random, r.bands_low, r.bands_high); b > 0; --b) {
        const int32_t bottom = y + pick(random, 1, r.max_height);
        const int32_t n = pick(random, 0, 3);
        bands.insert(bands.end(), {y, bottom, n});
        int32_t x = pick(random, r.left_low, r.left_high);
        for (int32_t k = 0; k < n; ++k) {
            const int32_t right = x + pick(random, 1, r.max_width);
            bands.insert(bands.end(), {x, right});
            x = right + pick(random, 0, r.max_gap);
        }
        y = bottom + pick(random, 0, 2);
    }
    bands.push_back(end_marker);
    return bands;
}

// A clip for the blit sweeps: no list, an empty list, the whole bitmap, or
// (five times in eight) a random band list over a bitmap of the given size.
inline std::vector<int32_t> random_clip(std::mt19937& random, int32_t width, int32_t height) {
    switch (random() % 8) {
    case 0: return {};
    case 1: return {end_marker};
    case 2: return {0, height, 1, 0, width, end_marker};
    default: break;
    }
    const band_ranges_t ranges{.top_low = -2, .top_high = 3, .bands_low = 1, .bands_high = 5, .max_height = 6,
                               .left_low = -5, .left_high = width / 2, .max_width = width, .max_gap = 10};
    return random_bands(random, ranges);
}

// The rectangles of a random blit. The source rectangle covers at least one
// pixel of a source of the given size; the destination rectangle starts
// anywhere from 8 columns and 3 rows before a destination of the given size
// to its far edge, and is the source's own size where `same_size` (inside
// one bitmap, where stretching could read what it wrote), otherwise 1 pixel
// up to three times the source's extent each way.
struct blit_rects_t {
    rect_t destination;
    rect_t source;
};
inline blit_rects_t random_blit_rects(std::mt19937& random, int32_t source_width, int32_t source_height,
                                      int32_t destination_width, int32_t destination_height, bool same_size) {
    rect_t s;
    s.left = pick(random, 0, source_width - 1);
    s.top = pick(random, 0, source_height - 1);
    s.right = pick(random, s.left + 1, source_width);
    s.bottom = pick(random, s.top + 1, source_height);
    rect_t d;
    d.left = pick(random, -8, destination_width);
    d.top = pick(random, -3, destination_height);
    if (same_size) {
        d.right = d.left + (s.right - s.left);
        d.bottom = d.top + (s.bottom - s.top);
    } else {
        d.right = d.left + pick(random, 1, 3 * source_width);
        d.bottom = d.top + pick(random, 1, 3 * source_height);
    }
    return {d, s};
}

// A colour table of random colours, some of them kept to the top two bits
// of each byte (so that equal colours turn up), with a repeated colour now
// and then.
inline void fill_table(std::mt19937& random, std::vector<uint32_t>& table) {
    for (uint32_t& entry : table)
        entry = random() & (random() & 1 ? 0xFFFFFFFFu : 0xFFC0C0C0u);
    if (table.size() > 2 && random() % 3 == 0) table[table.size() - 1] = table[1];
}

// --- Pixel blocks between guard bytes and an inaccessible page ------------------------

// A loop that touches a byte past the block faults; one that writes before
// it changes a guard byte.
class guarded_block_t {
public:
    static constexpr size_t guard = 64;

    explicit guarded_block_t(size_t size) : page(size_t(sysconf(_SC_PAGESIZE))) {
        mapped = ((size + guard + page - 1) / page + 1) * page;
        void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        base = static_cast<uint8_t*>(p);
        EXPECT_EQ(mprotect(base + mapped - page, page, PROT_NONE), 0);
        start = base + mapped - page - size;
        std::memset(start - guard, 0xA5, guard);
    }
    ~guarded_block_t() { munmap(base, mapped); }
    guarded_block_t(const guarded_block_t&) = delete;
    guarded_block_t& operator=(const guarded_block_t&) = delete;

    bool guard_intact() const {
        return std::all_of(start - guard, start, [](uint8_t b) { return b == 0xA5; });
    }

    uint8_t* start = nullptr;

private:
    size_t page;
    size_t mapped = 0;
    uint8_t* base = nullptr;
};

// A bitmap's pixels moved into a guarded block of `seed`-random bytes; the
// heap block the bitmap came with goes back to it before the bitmap goes.
struct guarded_pixels_t {
    std::unique_ptr<guarded_block_t> block;
    uint8_t* heap = nullptr;

    void take(bitmap_t& made, uint32_t seed) {
        const size_t size = made.pixels.size;
        block = std::make_unique<guarded_block_t>(size);
        heap = made.pixels.host;
        made.pixels.host = block->start;
        std::mt19937 random(seed);
        for (size_t i = 0; i < size; ++i)
            block->start[i] = uint8_t(random());
    }
    void give_back(bitmap_t& bitmap) {
        bitmap.pixels.host = heap;
        block.reset();
    }
};

// The picture of a bitmap's pixels.
inline picture_t picture_of(const bitmap_t& bitmap) {
    return {bitmap.pixels.host,     bitmap.stride,       int32_t(bitmap.width()),
            int32_t(bitmap.rows()), bitmap.bottom_up(), bitmap.bits_per_pixel()};
}

// Compares the bytes from `bytes` on with `expected`, naming the first few that differ.
inline void expect_bytes(const uint8_t* bytes, const std::vector<uint8_t>& expected, uint32_t stride,
                         const std::string& what = std::string()) {
    const std::string prefix = what.empty() ? std::string() : what + ": ";
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        if (bytes[i] != expected[i] && differing++ < 4)
            ADD_FAILURE() << prefix << "byte " << i << " (stored row " << i / stride << ") is "
                          << int(bytes[i]) << ", expected " << int(expected[i]);
    EXPECT_EQ(differing, 0u) << what;
}

// --- The handle table's counts ----------------------------------------------------------

struct counts_t {
    const windows::handle_base_t* object;
    uint32_t references;
    int32_t pins;
    bool operator==(const counts_t&) const = default;
};

// Every live object of the table with its reference and pin counts.
inline std::vector<counts_t> handle_counts(const windows::handle_table_t& table) {
    std::vector<counts_t> all;
    for (const auto& slot : table.slots)
        if (slot.object) all.push_back({slot.object, slot.object->references, slot.object->pins});
    return all;
}

// --- The fixture ------------------------------------------------------------------------

// A memory DC, compatible with a window DC over an 8 x 8 screen bitmap.
class DcRig : public ::testing::Test {
protected:
    windows::handle_table_t table;
    live_handle_t<dc_t> dc;

    void SetUp() override {
        auto screen = bitmap_t::create(&table, 8, 8, 32, windows::guest_block_t(), false);
        table.keep_permanently(table.screen_bitmap,
                               live_handle_t<bitmap_t>(&table, table.allocate(std::move(screen))));
        live_handle_t<dc_t> window(&table, table.allocate(std::make_unique<dc_t>(&table, 0x1234, false)));
        dc = live_handle_t<dc_t>(&table,
                                 table.allocate(dc_t::create_compatible(*window, windows::guest_block_t())));
        window.reset();
    }
    void TearDown() override { close_dc(); }
    void close_dc() {
        if (!dc) return;
        const uint32_t handle = dc.handle;
        dc.reset();
        table.close(handle);
    }

    // The DC lets go of its bitmap: a fresh 1 x 1 takes its place.
    void deselect_bitmap() {
        auto mono = bitmap_t::create(&table, 1, 1, 1, windows::guest_block_t(), false);
        dc->select_bitmap(live_handle_t<bitmap_t>(&table, table.allocate(std::move(mono)))).reset();
    }

    std::vector<counts_t> counts() const { return handle_counts(table); }
    void set_clip(std::vector<int32_t> bands) { dc->clip_region->bands = std::move(bands); }
};

// The DC and one bitmap a test makes and selects into it.
class DrawRig : public DcRig {
protected:
    live_handle_t<bitmap_t> bitmap;
    guarded_pixels_t guarded;

    void TearDown() override {
        drop_bitmap();
        close_dc();
    }

    // Sets a new bitmap's colour table before its pixels are filled; the
    // default leaves the table bitmap_t::create made.
    virtual void colour_bitmap(bitmap_t& /*made*/) {}

    // A bitmap of the given shape selected into the DC, its pixels in a
    // guarded block filled with `seed`-random bytes; the clip region is the
    // whole bitmap until a test sets it.
    void make_bitmap(int32_t width, int32_t height, uint32_t bpp, bool bottom_up, uint32_t seed = 1) {
        drop_bitmap();
        auto made = bitmap_t::create(&table, width, height, bpp, windows::guest_block_t(), bottom_up);
        ASSERT_TRUE(made);
        colour_bitmap(*made);
        guarded.take(*made, seed);
        bitmap = live_handle_t<bitmap_t>(&table, table.allocate(std::move(made)));
        dc->select_bitmap(bitmap).reset();
    }
    // The heap block goes back before the bitmap does.
    void drop_bitmap() {
        if (!bitmap) return;
        deselect_bitmap();
        guarded.give_back(*bitmap);
        const uint32_t handle = bitmap.handle;
        bitmap.reset();
        table.close(handle);
    }
    bool guard_intact() const { return guarded.block->guard_intact(); }

    picture_t picture() const { return picture_of(*bitmap); }
    size_t block_size() const { return size_t(bitmap->stride) * bitmap->rows(); }
    std::vector<uint8_t> block() const { return {bitmap->pixels.host, bitmap->pixels.host + block_size()}; }
    void restore(const std::vector<uint8_t>& bytes) {
        std::memcpy(bitmap->pixels.host, bytes.data(), bytes.size());
    }

    // Compares the whole pixel block with `expected`, byte for byte.
    void expect_block(const std::vector<uint8_t>& expected, const std::string& what = std::string()) {
        expect_bytes(bitmap->pixels.host, expected, bitmap->stride, what);
    }
    void expect_block(const std::vector<uint8_t>& expected, const testing::Message& what) {
        expect_block(expected, what.GetString());
    }
};

// A registered bitmap whose pixels lie in a guarded block.
struct test_bitmap_t {
    live_handle_t<bitmap_t> handle;
    guarded_pixels_t guarded;

    bitmap_t* operator->() const { return handle.get(); }
    picture_t picture() const { return picture_of(*handle); }
    size_t size() const { return size_t(handle->stride) * handle->rows(); }
    std::vector<uint8_t> bytes() const { return {handle->pixels.host, handle->pixels.host + size()}; }
};

inline void fill_table(std::mt19937& random, const test_bitmap_t& bitmap) {
    bitmap->edit_colour_table([&](std::vector<uint32_t>& table) { fill_table(random, table); });
}

// The DC and any number of bitmaps a test makes, for the blits between them.
class BlitRig : public DcRig {
protected:
    std::vector<std::unique_ptr<test_bitmap_t>> made;

    void TearDown() override {
        drop_bitmaps();
        close_dc();
    }

    // A bitmap of the given shape, its pixels `seed`-random bytes in a
    // guarded block.
    test_bitmap_t& make(int32_t width, int32_t height, uint32_t bpp, bool bottom_up, uint32_t seed = 1) {
        auto bitmap = bitmap_t::create(&table, width, height, bpp, windows::guest_block_t(), bottom_up);
        EXPECT_TRUE(bitmap);
        auto entry = std::make_unique<test_bitmap_t>();
        entry->guarded.take(*bitmap, seed);
        entry->handle = live_handle_t<bitmap_t>(&table, table.allocate(std::move(bitmap)));
        made.push_back(std::move(entry));
        return *made.back();
    }
    // Selects the bitmap into the DC; the clip region is then the whole
    // bitmap until a test sets it.
    void select(const test_bitmap_t& bitmap) { dc->select_bitmap(bitmap.handle).reset(); }
    // Selects a solid brush of `colour` (ARGB) into the DC, or none.
    void select_brush(std::optional<uint32_t> colour) {
        live_handle_t<brush_t> brush;
        if (colour) {
            brush = live_handle_t<brush_t>(
                &table, table.allocate(std::make_unique<brush_t>(&table, windows::bs_solid, *colour, 0)));
            windows::unpin(brush);
        }
        dc->select_brush(std::move(brush)).reset();
    }
    void drop_bitmaps() {
        deselect_bitmap();
        for (auto& entry : made) {
            entry->guarded.give_back(*entry->handle);
            const uint32_t handle = entry->handle.handle;
            entry->handle.reset();
            table.close(handle);
        }
        made.clear();
    }

    // The blit through the slot of the DC's row for the source's depth, with
    // the slot rules checked around it.
    void blit(const test_bitmap_t& source, const rect_t& d, const rect_t& s, uint32_t rop = srccopy) {
        const windows::drawing_ops_t* row = dc->drawing_row;
        bitmap_t* destination = dc->bitmap.get();
        source->modified = 0;
        destination->modified = 0;
        const auto before = counts();
        live_handle_t<bitmap_t> reference = source.handle;
        row->blit_from[windows::drawing_row_of_bpp[source->bits_per_pixel()]](*dc, std::move(reference), d, s,
                                                                              rop);
        EXPECT_TRUE(counts() == before);
        EXPECT_EQ(source->modified, 1);
        EXPECT_EQ(destination->modified, 1);
    }

    // The blit from `source` into the selected `destination`, checked whole
    // against the model, byte for byte.
    void check_blit(const test_bitmap_t& source, const test_bitmap_t& destination, const rect_t& d,
                    const rect_t& s, uint32_t rop = srccopy) {
        const bool same = &source == &destination;
        const std::vector<uint8_t> source_before = source.bytes();
        std::vector<uint8_t> expected = destination.bytes();
        const picture_t in = source.picture();
        const picture_t pic = destination.picture();
        std::vector<uint8_t> source_copy = source_before;
        std::optional<uint32_t> pattern;
        const live_handle_t<brush_t>& brush = dc->brush;
        if (brush && brush->style != windows::bs_null)
            pattern = reference_value(pic.bpp, destination->colour_table(), brush->colour);
        model_blit(pic.over(expected.data()), in.over(source_copy.data()), source->colour_table(),
                   destination->colour_table(), same, dc->clip_region->bands, d, s, rop, pattern);
        blit(source, d, s, rop);
        expect_bytes(destination->pixels.host, expected, pic.stride);
        if (!same) EXPECT_TRUE(source.bytes() == source_before) << "the source changed";
    }
};

} // namespace gdi_draw_test
