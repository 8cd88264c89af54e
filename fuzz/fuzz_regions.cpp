// Band-list regions under random operation sequences: four regions and their
// boolean masks go through the same operations, and after each one the region
// must cover exactly its mask and keep the list invariants (sorted disjoint
// bands with rows, sorted disjoint spans, exact bounds). A side step moves a
// copy by arbitrary 32-bit offsets and combines it, for memory safety only:
// wrapped coordinates give no meaningful area, but must never read or write
// outside the lists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "input_reader.h"
#include "windows/gdi/regions.h"

namespace {

using fuzz_input::reader_t;
using windows::rect_t;
using windows::rgn_t;

// The masks cover -64..95 on each axis, 160 cells a side, and cell (x, y) sits at index (y - lo) *
// side + (x - lo). So (-64, -64) is cell 0 and (95, 95) is cell 159 * 160 + 159. Rectangles from
// read_rect stay in 0..32, and case 7 moves regions only inside this square.
constexpr int32_t lo = -64, hi = 96, side = hi - lo;
constexpr int32_t end = rgn_t::end_marker;

using mask_t = std::vector<uint8_t>;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// The list is a run of bands, each one top, bottom and a span count n, then n left/right pairs,
// closed by one end marker. For the single rectangle {1, 2, 5, 7} that is [2, 7, 1, 1, 5, end]. An
// empty region is an empty vector or a lone marker, with empty_bounds.
void check_invariants(const rgn_t& r) {
    const std::vector<int32_t>& v = r.bands;
    if (v.empty() || v.front() == end) {
        check(v.size() <= 1);
        check(r.bounds == rgn_t::empty_bounds);
        return;
    }
    size_t i = 0;
    int32_t previous_bottom = INT32_MIN, left = INT32_MAX, right = INT32_MIN;
    while (true) {
        check(i < v.size());
        if (v[i] == end) break;
        check(i + 3 <= v.size());
        const int32_t n = v[i + 2];
        // Each band needs top < bottom and at least one span, must not start above the previous
        // band's bottom (touching is allowed), and must fit in the vector before its spans are
        // read.
        check(v[i] < v[i + 1] && v[i] >= previous_bottom && n >= 1 && i + 3 + 2 * size_t(n) <= v.size());
        int32_t previous_right = INT32_MIN;
        for (int32_t k = 0; k < n; ++k) {
            // Within a band the spans are non-empty and in order, and a span may start where the
            // previous one ends.
            check(v[i + 3 + 2 * k] < v[i + 4 + 2 * k] && v[i + 3 + 2 * k] >= previous_right);
            previous_right = v[i + 4 + 2 * k];
        }
        // Spans are sorted, so each band's first left and last right give its extent. The bounds
        // are the widest of these.
        left = std::min(left, v[i + 3]);
        right = std::max(right, previous_right);
        previous_bottom = v[i + 1];
        i += 3 + 2 * size_t(n);
    }
    // The marker must be the last element, with nothing after it.
    check(i + 1 == v.size());
    check(r.bounds == (rect_t{left, v[0], right, previous_bottom}));
}

// Rasterizes the region from its rectangles over the whole plane. A piece outside the mask square,
// or two pieces covering the same cell, traps.
mask_t mask_of(const rgn_t& r) {
    mask_t m(side * side, 0);
    r.for_each_rect(rect_t{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, [&](const rect_t& piece) {
        check(piece.left >= lo && piece.right <= hi && piece.top >= lo && piece.bottom <= hi);
        for (int32_t y = piece.top; y < piece.bottom; ++y)
            for (int32_t x = piece.left; x < piece.right; ++x) {
                uint8_t& cell = m[size_t(y - lo) * side + size_t(x - lo)];
                check(!cell);
                cell = 1;
            }
    });
    return m;
}

mask_t mask_of(const rect_t& r) {
    mask_t m(side * side, 0);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            m[size_t(y - lo) * side + size_t(x - lo)] = 1;
    return m;
}

rect_t read_rect(reader_t& in) {
    // Coordinates 0..32: empty and inverted rectangles included.
    return rect_t{in.byte() % 33, in.byte() % 33, in.byte() % 33, in.byte() % 33};
}

} // namespace

// Each step reads an op byte and a pick byte, then that op's operands. The pick byte's low two
// bits choose the region to change and the next two choose the other operand. The loop stops after
// 48 steps or when the input runs out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader_t in{data, size};
    rgn_t regions[4];
    mask_t masks[4];
    for (mask_t& m : masks)
        m.assign(side * side, 0);
    for (int step = 0; step < 48 && in.size; ++step) {
        const uint8_t op = in.byte();
        const uint8_t pick = in.byte();
        rgn_t& r = regions[pick & 3];
        mask_t& m = masks[pick & 3];
        const rgn_t& other = regions[(pick >> 2) & 3];
        const mask_t other_mask = masks[(pick >> 2) & 3];
        switch (op % 10) {
        case 0: {
            const rect_t rect = read_rect(in);
            r.set_rect(rect);
            // An empty or inverted rectangle leaves the region empty, so its mask is all zeros.
            m = rect.empty() ? mask_t(side * side, 0) : mask_of(rect);
            break;
        }
        case 1: {
            const rect_t rect = read_rect(in);
            r.intersect_rect(rect);
            const mask_t cut = rect.empty() ? mask_t(side * side, 0) : mask_of(rect);
            for (size_t i = 0; i < m.size(); ++i)
                m[i] &= cut[i];
            break;
        }
        case 2: {
            const rect_t rect = read_rect(in);
            r.subtract_rect(rect);
            if (!rect.empty()) {
                const mask_t cut = mask_of(rect);
                for (size_t i = 0; i < m.size(); ++i)
                    m[i] &= !cut[i];
            }
            break;
        }
        case 3:
            r.intersect(other);
            for (size_t i = 0; i < m.size(); ++i)
                m[i] &= other_mask[i];
            break;
        case 4:
            // The region's own list is passed as an operand of the operation that rebuilds it.
            // When the pick byte names the same region twice, both operands are that list.
            r.union_bands(r.list(), other.list());
            for (size_t i = 0; i < m.size(); ++i)
                m[i] |= other_mask[i];
            break;
        case 5:
            r.subtract_bands(r.list(), other.list());
            for (size_t i = 0; i < m.size(); ++i)
                m[i] &= !other_mask[i];
            break;
        case 6:
            r.intersect_bands(r.list(), other.list());
            for (size_t i = 0; i < m.size(); ++i)
                m[i] &= other_mask[i];
            break;
        case 7: {
            // Offsets are -8..8 on each axis.
            const int32_t dx = int32_t(in.byte() % 17) - 8, dy = int32_t(in.byte() % 17) - 8;
            // Only while the region stays inside the mask.
            if (!r.empty() && (r.bounds.left + dx < lo || r.bounds.right + dx > hi ||
                               r.bounds.top + dy < lo || r.bounds.bottom + dy > hi))
                break;
            // After the bounds test every set cell lands inside the square. An empty region is
            // still offset, and its mask has no cells to move.
            r.offset(dx, dy);
            mask_t moved(side * side, 0);
            for (int32_t y = lo; y < hi; ++y)
                for (int32_t x = lo; x < hi; ++x)
                    if (m[size_t(y - lo) * side + size_t(x - lo)])
                        moved[size_t(y + dy - lo) * side + size_t(x + dx - lo)] = 1;
            m = moved;
            break;
        }
        case 8:
            r.copy_construct(other);
            m = other_mask;
            break;
        case 9: {
            // A shift by any 32-bit words may wrap coordinates, so only memory safety is exercised
            // here. r is only read, and continue skips the mask check.
            rgn_t wrapped;
            wrapped.copy_construct(r);
            wrapped.offset(int32_t(in.word()), int32_t(in.word()));
            rgn_t scratch;
            scratch.copy_construct(other);
            scratch.union_bands(scratch.list(), wrapped.list());
            // scratch's own list is both an operand and the target, as are the union before and
            // the intersection after.
            scratch.subtract_bands(wrapped.list(), scratch.list());
            scratch.intersect_bands(scratch.list(), wrapped.list());
            wrapped.intersect(other);
            wrapped.subtract_rect(rect_t{INT32_MIN, 0, INT32_MAX, 16});
            wrapped.intersect_rect(rect_t{0, INT32_MIN, 16, INT32_MAX});
            int pieces = 0;
            // Counting pieces makes the walk visit every band and span of the result.
            scratch.for_each_rect(rect_t{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                                  [&](const rect_t&) { ++pieces; });
            continue;
        }
        }
        // Reached after every op but 9: the list must be well formed and cover exactly the mask
        // kept beside it.
        check_invariants(r);
        check(mask_of(r) == m);
    }
    return 0;
}
