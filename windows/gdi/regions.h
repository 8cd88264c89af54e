// Band-list regions: every clip, visible and update area of the Windows
// environment.
//
// A region is a list of horizontal bands, each holding sorted spans of
// columns, stored flat as signed 32-bit values:
//   top, bottom, n, left0, right0, ... left(n-1), right(n-1)
// band after band, closed by the end marker 7FFFFFFFh where the next band's
// top would stand. Bands are ordered by top and do not overlap; gaps between
// them are allowed; every band has at least one span; spans within a band are
// ordered and disjoint. Vertically adjacent bands with equal spans are not
// merged, so two lists of the same area may differ: compare areas, not lists.
//
// The empty region has no values at all and the bounds below; an intersection
// that leaves nothing keeps the end marker alone. Both forms read as empty.
//
// The drawing code walks the list directly (for_each_rect); every set
// operation is one merge pass over its two inputs, appending the result into
// the region's emptied vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/gdi_types.h"

namespace windows {

// What clip_draw_glyph16_32bpp draws: a 16 x 16 glyph of four-bit pixels,
// one 64-bit word per row (leftmost pixel in the top nibble), rows
// `row_stride` words apart; pixel value 15 is transparent, the others index
// `colours` (ARGB). The target is a 32-bit bitmap.
struct glyph16_t {
    bitmap_t* bitmap = nullptr;
    const uint64_t* rows = nullptr;
    uint32_t row_stride = 1;
    const uint32_t* colours = nullptr;
};

class rgn_t {
public:
    static constexpr int32_t end_marker = INT32_MAX;
    static constexpr rect_t empty_bounds{0x3FFFFFFF, 0x3FFFFFFF, -0x3FFFFFFF, -0x3FFFFFFF};

    rgn_t() = default;

    // Either empty form.
    bool empty() const { return bands.empty() || bands.front() == end_marker; }
    // The band list to hand to the *_bands operations (a lone end marker for
    // an empty vector).
    const int32_t* list() const;

    void copy_construct(const rgn_t& source);
    // No values, empty bounds.
    void set_empty();
    // One rectangle, or empty when it is empty.
    void set_rect(const rect_t& r);
    // Moves the region; coordinates wrap in 32 bits. An empty region of
    // either form (and its bounds) stays as it is.
    void offset(int32_t dx, int32_t dy);
    // this = this AND r. An empty or inverted rectangle empties the region.
    void intersect_rect(const rect_t& r);
    // this = this AND other.
    void intersect(const rgn_t& other);
    // this = this minus r.
    void subtract_rect(const rect_t& r);
    // this = this OR other (the union of two whole regions).
    void unite(const rgn_t& other);

    // The set operations over two band lists, each ending in the end marker
    // (null reads as empty). Either may be this region's own list.
    void intersect_bands(const int32_t* a, const int32_t* b);
    void union_bands(const int32_t* a, const int32_t* b);
    void subtract_bands(const int32_t* a, const int32_t* b);

    // Building blocks of the set operations.
    // Copies a whole band to the end of the list and widens the bounds.
    void append_band(const int32_t* band);
    // {top, bottom, the band's spans}; nothing when top >= bottom.
    void append_band_rows(const int32_t* band, int32_t top, int32_t bottom);
    // Pushes a band header {top, bottom, 0}; returns the index close_band takes.
    size_t open_band(int32_t top, int32_t bottom);
    // Stores the span count of the band opened last, or removes its header
    // when no span followed; widens the bounds.
    void close_band(size_t index);
    // Appends the merged spans of two span lists (n, then n pairs); touching
    // spans are joined.
    void union_spans(const int32_t* x, const int32_t* y);
    // Appends the spans of a not covered by b.
    void subtract_spans(const int32_t* a, const int32_t* b);

    // Calls f(clip rectangle) for every piece of the region inside target:
    // bands top to bottom, spans left to right, empty pieces skipped.
    template <class F>
    void for_each_rect(const rect_t& target, F&& f) const;

    // Draws a 16 x 16 glyph whose top-left pixel is at (rect.left, rect.top)
    // through the region, cut to rect, to the glyph and to the bitmap. Only a
    // 32-bit bitmap is drawn on; other depths are left untouched.
    void clip_draw_glyph16_32bpp(const rect_t& rect, const glyph16_t& glyph) const;

    rect_t bounds = empty_bounds;
    std::vector<int32_t> bands;

private:
    // Empties the result before a set operation; when a or b point into
    // this region's list, that list is first moved aside (into a buffer that
    // is kept, so a region rewritten again and again allocates nothing).
    void begin_result(const int32_t*& a, const int32_t*& b);
    void widen_bounds(size_t band);
};

// A band (pointer to its top) to the one after it.
inline const int32_t* next_band(const int32_t* band) {
    return band + 3 + 2 * static_cast<size_t>(band[2]);
}

template <class F>
void rgn_t::for_each_rect(const rect_t& target, F&& f) const {
    if (bands.empty()) return;
    for (const int32_t* band = bands.data(); band[0] != end_marker; band = next_band(band)) {
        const int32_t top = band[0] > target.top ? band[0] : target.top;
        const int32_t bottom = band[1] < target.bottom ? band[1] : target.bottom;
        if (top >= bottom) continue;
        const int32_t* span = band + 3;
        for (int32_t k = 0; k < band[2]; ++k, span += 2) {
            const int32_t left = span[0] > target.left ? span[0] : target.left;
            const int32_t right = span[1] < target.right ? span[1] : target.right;
            if (left < right) f(rect_t{left, top, right, bottom});
        }
    }
}

// A region as a GDI object (HRGN).
class gdirgn_t : public rgn_t, public gdiobj_t {
public:
    static constexpr uint8_t type_id = handle_type::gdirgn;

    explicit gdirgn_t(handle_table_t* table) : gdiobj_t(table, type_id) {}

    // "C08h[Rgn]".
    void describe(qel::string_t& out, uint32_t value) const override;
};

// A new empty region registered in `table`, with its creation pin and one
// reference; an empty reference when the table is full.
live_handle_t<gdirgn_t> create_empty_region(handle_table_t& table);

} // namespace windows
