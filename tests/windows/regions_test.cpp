// Band-list regions: literal band lists for the cases whose shape is fixed,
// every operation on seeded random rectangle sets against a brute-force mask
// and against pixman's regions (covered areas only: lists are not coalesced),
// the list invariants after each operation, and the 16 x 16 glyph clip loop.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"

namespace {

using windows::rect_t;
using windows::rgn_t;

// Every non-empty list ends with this value.
constexpr int32_t end = rgn_t::end_marker;

// Every property the operations promise of a list; empty string when all hold.
std::string invariant_fault(const rgn_t& r) {
    // An empty region is either no values or a lone end marker, and in both forms the bounds must
    // be empty_bounds. Otherwise each band is top, bottom, a span count n, and then n left/right
    // pairs.
    if (r.bands.empty() || r.bands.front() == end) {
        if (r.bands.size() > 1) return "values after a lone end marker";
        return r.bounds == rgn_t::empty_bounds ? "" : "empty region without the empty bounds";
    }
    const std::vector<int32_t>& v = r.bands;
    size_t i = 0;
    // Bounds start inverted so the first band's min and max replace them.
    rect_t bounds{INT32_MAX, 0, INT32_MIN, 0};
    int32_t previous_bottom = INT32_MIN;
    bool first = true;
    while (true) {
        if (i >= v.size()) return "no end marker";
        if (v[i] == end) break;
        if (i + 3 > v.size()) return "band header cut short";
        const int32_t top = v[i], bottom = v[i + 1], n = v[i + 2];
        if (top >= bottom) return "band without rows at " + std::to_string(i);
        // Bands may touch (top equal to the previous bottom) but not overlap.
        if (top < previous_bottom) return "bands overlap or out of order at " + std::to_string(i);
        if (n < 1) return "band without spans at " + std::to_string(i);
        if (i + 3 + 2 * size_t(n) > v.size()) return "spans cut short";
        int32_t previous_right = INT32_MIN;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t left = v[i + 3 + 2 * k], right = v[i + 4 + 2 * k];
            if (left >= right) return "empty span at " + std::to_string(i);
            // Spans may touch, as intersection can leave them, but not overlap.
            if (left < previous_right) return "spans overlap at " + std::to_string(i);
            previous_right = right;
        }
        // Spans are sorted, so a band's first left and last right give its horizontal extent.
        bounds.left = std::min(bounds.left, v[i + 3]);
        bounds.right = std::max(bounds.right, v[i + 2 + 2 * n]);
        if (first) bounds.top = top;
        bounds.bottom = bottom;
        first = false;
        previous_bottom = bottom;
        i += 3 + 2 * size_t(n);
    }
    // The end marker must be the last value, and exactly one must be present.
    if (i + 1 != v.size()) return "values after the end marker";
    if (!(bounds == r.bounds)) return "bounds not exact";
    return "";
}

// The area of a set of rectangles on a grid [lo, hi)^2.
constexpr int32_t lo = -24, hi = 72, side = hi - lo;

// One byte per cell of the 96 x 96 grid; add clips each rectangle to the grid before marking it.
struct mask_t {
    std::vector<uint8_t> cells = std::vector<uint8_t>(side * side, 0);
    // Coordinates are shifted by lo, so (-24, -24) is cell 0 and (71, 71) the last.
    uint8_t& at(int32_t x, int32_t y) { return cells[size_t(y - lo) * side + size_t(x - lo)]; }
    void add(const rect_t& r) {
        for (int32_t y = std::max(r.top, lo); y < std::min(r.bottom, hi); ++y)
            for (int32_t x = std::max(r.left, lo); x < std::min(r.right, hi); ++x)
                at(x, y) = 1;
    }
    bool operator==(const mask_t&) const = default;
};

mask_t mask_of(const std::vector<rect_t>& rects) {
    mask_t m;
    for (const rect_t& r : rects)
        m.add(r);
    return m;
}

// The region's area, walked by its own clip walker; a pixel covered twice
// would mean overlapping spans.
mask_t mask_of(const rgn_t& region, bool* twice = nullptr) {
    mask_t m;
    // The walker's clip is the whole grid, so every pixel it reports falls inside the mask.
    region.for_each_rect(rect_t{lo, lo, hi, hi}, [&](const rect_t& r) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                if (m.at(x, y) && twice) *twice = true;
                m.at(x, y) = 1;
            }
    });
    return m;
}

mask_t mask_of(pixman_region32_t* region) {
    int n = 0;
    // pixman boxes are half-open x1, y1, x2, y2, matching rect_t's left, top, right, bottom.
    const pixman_box32_t* boxes = pixman_region32_rectangles(region, &n);
    mask_t m;
    for (int i = 0; i < n; ++i)
        m.add(rect_t{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    return m;
}

// Op 0 is intersection, 1 union and 2 subtraction (a and not b), in the same order as the test's
// op loop.
mask_t combine(const mask_t& a, const mask_t& b, int op) {
    mask_t m;
    for (size_t i = 0; i < m.cells.size(); ++i)
        m.cells[i] = op == 0   ? (a.cells[i] & b.cells[i])
                     : op == 1 ? (a.cells[i] | b.cells[i])
                               : (a.cells[i] & !b.cells[i]);
    return m;
}

// A region and its pixman twin made from the same rectangles.
struct twin_t {
    rgn_t region;
    pixman_region32_t pixman;
    std::vector<rect_t> rects;
    // The pixman region owns storage released in the destructor, so copying is deleted to avoid
    // finishing it twice.
    twin_t() { pixman_region32_init(&pixman); }
    ~twin_t() { pixman_region32_fini(&pixman); }
    twin_t(const twin_t&) = delete;
    twin_t& operator=(const twin_t&) = delete;
};

// Coordinates are drawn in [0, range] and sorted, then right and bottom get 1 added, so no
// rectangle is empty. For example, x0 = 7 and x1 = 3 swap and give left 3, right 8.
rect_t random_rect(std::mt19937& rng, int32_t range) {
    std::uniform_int_distribution<int32_t> coordinate(0, range);
    int32_t x0 = coordinate(rng), x1 = coordinate(rng), y0 = coordinate(rng), y1 = coordinate(rng);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return rect_t{x0, y0, x1 + 1, y1 + 1};
}

void fill(twin_t& t, std::mt19937& rng) {
    // One to nine rectangles, each inside [0, 41), united one at a time into both twins.
    std::uniform_int_distribution<int> count(1, 9);
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        const rect_t r = random_rect(rng, 40);
        t.rects.push_back(r);
        rgn_t one;
        one.set_rect(r);
        t.region.unite(one);
        // pixman takes width and height where rect_t has right and bottom.
        pixman_region32_union_rect(&t.pixman, &t.pixman, r.left, r.top, uint32_t(r.right - r.left),
                                   uint32_t(r.bottom - r.top));
    }
}

std::vector<int32_t> list(std::initializer_list<int32_t> values) {
    return std::vector<int32_t>(values);
}

rgn_t rect_region(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    rgn_t r;
    r.set_rect(rect_t{left, top, right, bottom});
    return r;
}

// --- Literal band lists ------------------------------------------------------------------

TEST(RegionLists, SetRectAndItsEmptyForms) {
    // One band with rows 2 to 4 holding one span, 1 to 3.
    rgn_t r = rect_region(1, 2, 3, 4);
    EXPECT_EQ(r.bands, list({2, 4, 1, 1, 3, end}));
    EXPECT_EQ(r.bounds, (rect_t{1, 2, 3, 4}));
    // Zero width, zero height and inverted rectangles all give no values.
    for (const rect_t& empty : {rect_t{5, 0, 5, 10}, rect_t{0, 5, 10, 5}, rect_t{6, 0, 5, 10}}) {
        r.set_rect(empty);
        EXPECT_TRUE(r.bands.empty());
        EXPECT_EQ(r.bounds, (rect_t{0x3FFFFFFF, 0x3FFFFFFF, -0x3FFFFFFF, -0x3FFFFFFF}));
    }
}

TEST(RegionLists, TouchingSpansJoinInUnionOnly) {
    rgn_t a = rect_region(0, 0, 5, 1);
    a.unite(rect_region(5, 0, 10, 1));
    // Union joins the touching spans 0-5 and 5-10 into one span.
    EXPECT_EQ(a.bands, list({0, 1, 1, 0, 10, end}));

    rgn_t b;
    b.bands = list({0, 1, 2, 0, 5, 5, 10, end});
    b.bounds = {0, 0, 10, 1};
    // Intersecting with a covering rectangle keeps the two touching spans apart: lists are not
    // coalesced.
    b.intersect_rect(rect_t{0, 0, 10, 1});
    EXPECT_EQ(b.bands, list({0, 1, 2, 0, 5, 5, 10, end}));
    EXPECT_EQ(b.bounds, (rect_t{0, 0, 10, 1}));
}

TEST(RegionLists, FiveBandUnion) {
    rgn_t a = rect_region(0, 0, 100, 10);
    rgn_t b;
    // B's bands at rows 2-4 and 6-8 cut a's single band into five.
    b.bands = list({2, 4, 1, 200, 300, 6, 8, 1, 200, 300, end});
    b.bounds = {200, 2, 300, 8};
    a.unite(b);
    EXPECT_EQ(a.bands, list({0, 2,  1, 0, 100,           //
                             2, 4,  2, 0, 100, 200, 300, //
                             4, 6,  1, 0, 100,           //
                             6, 8,  2, 0, 100, 200, 300, //
                             8, 10, 1, 0, 100, end}));
    EXPECT_EQ(a.bounds, (rect_t{0, 0, 300, 10}));
    EXPECT_EQ(invariant_fault(a), "");
}

TEST(RegionLists, IntersectionOfSpanlessOverlapKeepsTheEndMarker) {
    rgn_t a = rect_region(0, 0, 2, 10);
    a.unite(rect_region(8, 0, 10, 10));
    // The two rectangles share rows, so one band holds two spans.
    EXPECT_EQ(a.bands, list({0, 10, 2, 0, 2, 8, 10, end}));
    // No span of a overlaps 4-6. The result is a lone end marker rather than no values, yet it
    // still counts as empty.
    a.intersect(rect_region(4, 0, 6, 10));
    EXPECT_EQ(a.bands, list({end}));
    EXPECT_EQ(a.bounds, rgn_t::empty_bounds);
    EXPECT_TRUE(a.empty());
    int pieces = 0;
    a.for_each_rect(rect_t{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, [&](const rect_t&) { ++pieces; });
    EXPECT_EQ(pieces, 0);

    rgn_t b;
    // Each operation on the lone-marker form reduces it to no values.
    b.copy_construct(a);
    b.intersect_rect(rect_t{0, 0, 10, 10});
    EXPECT_TRUE(b.bands.empty());
    b.copy_construct(a);
    b.intersect(rect_region(0, 0, 10, 10));
    EXPECT_TRUE(b.bands.empty());
    b.copy_construct(a);
    b.subtract_rect(rect_t{0, 0, 10, 10});
    EXPECT_TRUE(b.bands.empty());
    // The union of two empty regions stays without values.
    rgn_t c;
    c.unite(a);
    EXPECT_TRUE(c.bands.empty());
}

TEST(RegionLists, OffsetMovesAndLeavesEmptyRegionsAlone) {
    rgn_t empty;
    empty.offset(5, 7);
    EXPECT_TRUE(empty.bands.empty());
    EXPECT_EQ(empty.bounds, rgn_t::empty_bounds);

    rgn_t r = rect_region(0, 0, 100, 10);
    r.unite(rect_region(10, 20, 20, 30));
    r.offset(-3, 4);
    // Every y moves by 4 and every x by -3.
    EXPECT_EQ(r.bands, list({4, 14, 1, -3, 97, 24, 34, 1, 7, 17, end}));
    EXPECT_EQ(r.bounds, (rect_t{-3, 4, 97, 34}));

    // Guest offsets wrap instead of overflowing.
    rgn_t w = rect_region(0, 0, 10, 10);
    // Traced: 10 + INT32_MAX wraps to INT32_MIN + 9, and 10 + INT32_MIN is INT32_MIN + 10.
    w.offset(INT32_MAX, INT32_MIN);
    EXPECT_EQ(w.bands, list({INT32_MIN, INT32_MIN + 10, 1, INT32_MAX, INT32_MIN + 9, end}));
}

TEST(RegionLists, SubtractCoveringAndMissingRectangles) {
    rgn_t r = rect_region(0, 0, 10, 10);
    r.unite(rect_region(5, 5, 20, 20));
    const std::vector<int32_t> before = r.bands;
    // The two overlapping rectangles are left unchanged by a rectangle that misses them entirely.
    r.subtract_rect(rect_t{30, 0, 40, 40});
    EXPECT_EQ(r.bands, before);
    // Beside the region but across a band's rows: the band is not split.
    r.subtract_rect(rect_t{30, 7, 40, 8});
    EXPECT_EQ(r.bands, before);
    r.subtract_rect(rect_t{0, 30, 40, 40});
    EXPECT_EQ(r.bands, before);
    // Covering the whole region leaves the list as it was too.
    r.intersect_rect(rect_t{-5, -5, 25, 25});
    EXPECT_EQ(r.bands, before);
    // This rectangle covers the whole union, so everything is removed and the list drops to no
    // values.
    r.subtract_rect(rect_t{0, 0, 20, 20});
    EXPECT_TRUE(r.bands.empty());
    EXPECT_EQ(r.bounds, rgn_t::empty_bounds);
}

TEST(RegionLists, EmptyRectangleIntersectionEmpties) {
    // A rectangle of no width inside the region, and an inverted one: nothing
    // intersects them, and no band of zero or negative size may appear.
    for (const rect_t& r : {rect_t{5, 0, 5, 10}, rect_t{0, 8, 10, 2}, rect_t{8, 0, 2, 10}}) {
        rgn_t region = rect_region(0, 0, 10, 10);
        region.intersect_rect(r);
        EXPECT_TRUE(region.bands.empty());
        EXPECT_EQ(region.bounds, rgn_t::empty_bounds);
    }
}

TEST(RegionLists, HeadersAndSpans) {
    rgn_t r;
    // A header opened and closed with no spans in between is removed again.
    const size_t index = r.open_band(0, 5);
    r.close_band(index);
    EXPECT_TRUE(r.bands.empty());
    const int32_t x[] = {2, 0, 3, 10, 12};
    const int32_t y[] = {2, 3, 4, 11, 20};
    // Operands are a count followed by pairs. The union of {0,3},{10,12} with {3,4},{11,20} is
    // {0,4},{10,20}, appended as bare pairs.
    r.union_spans(x, y);
    EXPECT_EQ(r.bands, list({0, 4, 10, 20}));
    r.bands.clear();
    const int32_t a[] = {3, 0, 10, 20, 30, 40, 50};
    const int32_t b[] = {3, 2, 4, 8, 25, 45, 60};
    // Traced: {0,10},{20,30},{40,50} minus {2,4},{8,25},{45,60} gives {0,2},{4,8},{25,30},{40,45}.
    r.subtract_spans(a, b);
    EXPECT_EQ(r.bands, list({0, 2, 4, 8, 25, 30, 40, 45}));
    // Bounds of a band wholly beyond the empty bounds' values are still exact.
    rgn_t far = rect_region(0x50000000, 0x50000000, 0x50000010, 0x50000010);
    far.unite(rect_region(0x50000020, 0x50000000, 0x50000030, 0x50000010));
    EXPECT_EQ(far.bounds, (rect_t{0x50000000, 0x50000000, 0x50000030, 0x50000010}));
}

// --- Random rectangle sets against the mask and pixman ------------------------------------

class RegionRandom : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RegionRandom, OperationsMatchMaskAndPixman) {
    // Each seed drives twenty rounds, so a failure can be replayed from its seed alone.
    std::mt19937 rng(GetParam());
    for (int round = 0; round < 20; ++round) {
        twin_t a, b;
        fill(a, rng);
        fill(b, rng);
        // A's region is checked against the mask and pixman before any operation, so later
        // mismatches point at the operation.
        ASSERT_EQ(invariant_fault(a.region), "");
        const mask_t ma = mask_of(a.rects), mb = mask_of(b.rects);
        ASSERT_EQ(mask_of(a.region), ma);
        ASSERT_EQ(mask_of(&a.pixman), ma);

        for (int op = 0; op < 3; ++op) {
            rgn_t r;
            r.copy_construct(a.region);
            pixman_region32_t p;
            pixman_region32_init(&p);
            if (op == 0) {
                r.intersect(b.region);
                pixman_region32_intersect(&p, &a.pixman, &b.pixman);
            } else if (op == 1) {
                // R is both the destination and the first operand, holding a copy of a. The result
                // is read back from r.
                r.union_bands(r.list(), b.region.list());
                pixman_region32_union(&p, &a.pixman, &b.pixman);
            } else {
                r.subtract_bands(r.list(), b.region.list());
                pixman_region32_subtract(&p, &a.pixman, &b.pixman);
            }
            bool twice = false;
            const mask_t got = mask_of(r, &twice);
            EXPECT_EQ(invariant_fault(r), "") << "op " << op << " round " << round;
            EXPECT_FALSE(twice);
            // Areas are compared rather than band lists, because pixman coalesces bands and these
            // lists do not.
            EXPECT_TRUE(got == combine(ma, mb, op)) << "op " << op << " round " << round;
            EXPECT_TRUE(got == mask_of(&p)) << "op " << op << " round " << round;
            pixman_region32_fini(&p);
        }

        // Rectangle operations and offsets.
        const rect_t cut = random_rect(rng, 40);
        {
            rgn_t r;
            r.copy_construct(a.region);
            r.intersect_rect(cut);
            EXPECT_EQ(invariant_fault(r), "");
            EXPECT_TRUE(mask_of(r) == combine(ma, mask_of({cut}), 0));
            r.copy_construct(a.region);
            r.subtract_rect(cut);
            EXPECT_EQ(invariant_fault(r), "");
            EXPECT_TRUE(mask_of(r) == combine(ma, mask_of({cut}), 2));
        }
        {
            std::uniform_int_distribution<int32_t> shift(-20, 20);
            const int32_t dx = shift(rng), dy = shift(rng);
            rgn_t r;
            r.copy_construct(a.region);
            r.offset(dx, dy);
            // Both twins are moved by the same random offset in -20 to 20.
            pixman_region32_translate(&a.pixman, dx, dy);
            EXPECT_EQ(invariant_fault(r), "");
            EXPECT_TRUE(mask_of(r) == mask_of(&a.pixman));
        }
        // The union in either order covers the same area.
        rgn_t ab, ba;
        // Both orders are built into fresh regions, not into an operand.
        ab.union_bands(a.region.list(), b.region.list());
        ba.union_bands(b.region.list(), a.region.list());
        EXPECT_TRUE(mask_of(ab) == mask_of(ba));
    }
}

// Seeds 1 through 40; the range end is exclusive.
INSTANTIATE_TEST_SUITE_P(Seeds, RegionRandom, ::testing::Range(1u, 41u));

// --- Region objects ----------------------------------------------------------------------

TEST(RegionObjects, CreateEmptyRegion) {
    windows::handle_table_t table;
    windows::live_handle_t<windows::gdirgn_t> region = windows::create_empty_region(table);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->type, 0x14);
    EXPECT_EQ(region->category, 2);
    EXPECT_TRUE(region->bands.empty());
    EXPECT_EQ(region->bounds, rgn_t::empty_bounds);
    qel::string_t text;
    // Describe writes the given value in hex with an h suffix, followed by the bracketed type
    // name.
    region->describe(text, 0xC24);
    EXPECT_EQ(text, "C24h[Rgn]");
}

// --- Glyphs ------------------------------------------------------------------------------

constexpr uint32_t sentinel = 0xDEADBEEF;

uint32_t glyph_colour(uint32_t nibble) {
    // Opaque alpha with the nibble repeated in red, green and blue, so nibble 3 gives FF333333h.
    return 0xFF000000 | nibble * 0x00111111;
}

// Nibble (r + 3c) mod 16 at row r, column c: every value, 15 included, in
// every row.
uint64_t glyph_row(uint32_t r) {
    // Column 0 takes the top nibble (shift 60). Since 3 and 16 share no factor, each row holds all
    // sixteen values.
    uint64_t word = 0;
    for (uint32_t c = 0; c < 16; ++c)
        word |= uint64_t((r + 3 * c) % 16) << (60 - 4 * c);
    return word;
}

// The parameter selects bottom-up row order for the bitmap.
class GlyphLoop : public ::testing::TestWithParam<bool> {
protected:
    windows::handle_table_t table;
    std::unique_ptr<windows::bitmap_t> bitmap;
    uint32_t colours[16];
    std::vector<uint64_t> rows;

    void SetUp() override {
        // Every pixel starts as the sentinel, so any pixel the draw wrongly touches or skips shows
        // up in the comparison.
        bitmap = windows::bitmap_t::create(&table, 24, 20, 32, windows::guest_block_t(), GetParam());
        for (uint32_t y = 0; y < bitmap->rows(); ++y)
            for (uint32_t x = 0; x < bitmap->width(); ++x)
                set(x, y, sentinel);
        for (uint32_t i = 0; i < 16; ++i)
            colours[i] = glyph_colour(i);
    }
    uint32_t get(uint32_t x, uint32_t y) {
        // The row in memory by the row order, independently of row().
        const uint32_t memory_row = GetParam() ? bitmap->rows() - 1 - y : y;
        uint32_t v;
        // Copying through memcpy avoids an unaligned 32-bit access.
        std::memcpy(&v, bitmap->pixels.host + memory_row * bitmap->stride + 4 * x, 4);
        return v;
    }
    void set(uint32_t x, uint32_t y, uint32_t v) {
        const uint32_t memory_row = GetParam() ? bitmap->rows() - 1 - y : y;
        std::memcpy(bitmap->pixels.host + memory_row * bitmap->stride + 4 * x, &v, 4);
    }

    // Draws at (left, top) through the union of `clip` and compares every
    // pixel of the bitmap with the brute-force expectation.
    void check(int32_t left, int32_t top, const std::vector<rect_t>& clip, uint32_t stride = 1) {
        // Filler words are all nibble 15, which is transparent. A walker that read filler instead
        // of a real row would leave pixels unpainted and fail the check.
        rows.assign(16 * stride, 0xFFFFFFFFFFFFFFFF);
        for (uint32_t r = 0; r < 16; ++r)
            rows[r * stride] = glyph_row(r);
        rgn_t region;
        for (const rect_t& c : clip) {
            rgn_t one;
            one.set_rect(c);
            region.unite(one);
        }
        windows::glyph16_t glyph{bitmap.get(), rows.data(), stride, colours};
        // The destination is the 16 x 16 square at (left, top).
        region.clip_draw_glyph16_32bpp(rect_t{left, top, left + 16, top + 16}, glyph);
        for (int32_t y = 0; y < int32_t(bitmap->rows()); ++y)
            for (int32_t x = 0; x < int32_t(bitmap->width()); ++x) {
                // A pixel is painted only when it is inside the glyph, inside some clip rectangle
                // and on the bitmap. The bitmap bound comes from the loop range.
                bool inside = x >= left && x < left + 16 && y >= top && y < top + 16;
                bool clipped = false;
                for (const rect_t& c : clip)
                    clipped |= x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                uint32_t expected = sentinel;
                if (inside && clipped) {
                    // This is glyph_row's formula at the pixel's position relative to the glyph.
                    const uint32_t nibble = uint32_t((y - top) + 3 * (x - left)) % 16;
                    if (nibble != 15) expected = glyph_colour(nibble);
                }
                ASSERT_EQ(get(uint32_t(x), uint32_t(y)), expected) << x << "," << y;
            }
    }
};

TEST_P(GlyphLoop, CutAtBandAndSpanEdges) {
    // Two bands; the second span of the first band starts right of the glyph's
    // left edge, so its rows are shifted by the clipped columns.
    check(5, 2, {rect_t{3, 3, 7, 6}, rect_t{9, 3, 20, 6}, rect_t{0, 8, 12, 30}});
}

TEST_P(GlyphLoop, WholeGlyphWithTransparentNibbles) {
    check(4, 2, {rect_t{0, 0, 24, 20}});
    // Nibble 15 left the pixel alone: row 0 has it at column 5 ((0 + 15) % 16).
    EXPECT_EQ(get(4 + 5, 2), sentinel);
    EXPECT_EQ(get(4 + 0, 2), glyph_colour(0));
}

TEST_P(GlyphLoop, RowStride) {
    // With stride 3, glyph rows are at indexes 0, 3, 6 and so on, with filler words between them.
    check(1, 1, {rect_t{2, 0, 10, 12}}, 3);
}

TEST_P(GlyphLoop, CutToTheBitmap) {
    // The glyph hangs off the top-left edge here and off the bottom-right edge in the second draw.
    // SetUp refills the sentinel between the two draws.
    check(-5, -3, {rect_t{-100, -100, 100, 100}});
    SetUp();
    check(15, 10, {rect_t{-100, -100, 100, 100}});
}

TEST_P(GlyphLoop, OtherDepthsDrawNothing) {
    // An 8-bit bitmap must come through the 32bpp draw with every byte unchanged.
    std::unique_ptr<windows::bitmap_t> paletted =
        windows::bitmap_t::create(&table, 24, 20, 8, windows::guest_block_t(), GetParam());
    rows.assign(16, 0);
    const std::vector<uint8_t> before(paletted->pixels.host, paletted->pixels.host + paletted->pixels.size);
    rgn_t region;
    region.set_rect(rect_t{0, 0, 24, 20});
    region.clip_draw_glyph16_32bpp(rect_t{0, 0, 16, 16},
                                   windows::glyph16_t{paletted.get(), rows.data(), 1, colours});
    EXPECT_EQ(std::vector<uint8_t>(paletted->pixels.host, paletted->pixels.host + paletted->pixels.size),
              before);
}

INSTANTIATE_TEST_SUITE_P(RowOrders, GlyphLoop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BottomUp" : "TopDown"; });

} // namespace
