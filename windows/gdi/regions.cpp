#include "windows/gdi/regions.h"

#include <algorithm>
#include <cstring>

namespace windows {

namespace {

// The list of an empty vector.
constexpr int32_t empty_list[1] = {rgn_t::end_marker};

// The band list of one rectangle.
struct rect_list_t {
    int32_t values[6];
    explicit rect_list_t(const rect_t& r) : values{r.top, r.bottom, 1, r.left, r.right, rgn_t::end_marker} {}
};

// The input list a set operation reads while it rewrites its region. Swapped
// with the region's vector, so the old list stays readable where it was and
// the region builds into storage that earlier operations already grew. The
// emulation thread is the only one that works on regions; the buffer is
// per thread all the same.
thread_local std::vector<int32_t> previous_list;

// Appends [first, last) to a list: the one copy loop of every operation.
inline void append_values(std::vector<int32_t>& list, const int32_t* first, const int32_t* last) {
    const size_t size = list.size();
    const size_t count = static_cast<size_t>(last - first);
    if (size + count > list.capacity()) list.reserve(std::max(2 * list.capacity(), size + count));
    list.resize(size + count);
    std::memcpy(list.data() + size, first, count * sizeof(int32_t));
}

} // namespace

const int32_t* rgn_t::list() const {
    return bands.empty() ? empty_list : bands.data();
}

void rgn_t::copy_construct(const rgn_t& source) {
    if (&source == this) return;
    bounds = source.bounds;
    bands = source.bands;
}

void rgn_t::set_empty() {
    bands.clear();
    bounds = empty_bounds;
}

void rgn_t::set_rect(const rect_t& r) {
    if (r.empty()) {
        set_empty();
        return;
    }
    bounds = r;
    bands.assign({r.top, r.bottom, 1, r.left, r.right, end_marker});
}

void rgn_t::offset(int32_t dx, int32_t dy) {
    // Both empty forms keep the empty bounds.
    if (empty()) return;
    bounds.left = wrapping_add(bounds.left, dx);
    bounds.right = wrapping_add(bounds.right, dx);
    bounds.top = wrapping_add(bounds.top, dy);
    bounds.bottom = wrapping_add(bounds.bottom, dy);
    // The walk is bounded by the vector as well: a band moved onto the end
    // marker's value must not send it past the end.
    size_t i = 0;
    const size_t size = bands.size();
    while (i + 2 < size && bands[i] != end_marker) {
        const size_t n = static_cast<size_t>(bands[i + 2]);
        bands[i] = wrapping_add(bands[i], dy);
        bands[i + 1] = wrapping_add(bands[i + 1], dy);
        for (size_t k = 0; k < 2 * n && i + 3 + k < size; ++k)
            bands[i + 3 + k] = wrapping_add(bands[i + 3 + k], dx);
        i += 3 + 2 * n;
    }
}

void rgn_t::intersect_rect(const rect_t& r) {
    if (bands.empty()) return;
    // Nothing intersects an empty rectangle; letting it through would leave
    // bands of no (or negative) height, out of order with their neighbours.
    if (r.empty() || bounds.left >= r.right || bounds.right <= r.left || bounds.top >= r.bottom ||
        bounds.bottom <= r.top) {
        set_empty();
        return;
    }
    // A rectangle that covers the whole region would give back the same list.
    if (r.left <= bounds.left && r.right >= bounds.right && r.top <= bounds.top && r.bottom >= bounds.bottom)
        return;
    const rect_list_t band(r);
    intersect_bands(bands.data(), band.values);
}

void rgn_t::intersect(const rgn_t& other) {
    if (bands.empty()) return;
    if (other.bands.empty() || !(bounds.left < other.bounds.right && other.bounds.left < bounds.right &&
                                 bounds.top < other.bounds.bottom && other.bounds.top < bounds.bottom)) {
        set_empty();
        return;
    }
    intersect_bands(bands.data(), other.bands.data());
}

void rgn_t::subtract_rect(const rect_t& r) {
    if (bands.empty() || r.empty()) return;
    if (r.left <= bounds.left && r.right >= bounds.right && r.top <= bounds.top &&
        r.bottom >= bounds.bottom) {
        set_empty();
        return;
    }
    // A rectangle beside the region would give back the same list; windows
    // mostly miss one another, so this is the common case.
    if (r.left >= bounds.right || r.right <= bounds.left || r.top >= bounds.bottom || r.bottom <= bounds.top)
        return;
    const rect_list_t band(r);
    subtract_bands(bands.data(), band.values);
}

void rgn_t::unite(const rgn_t& other) {
    union_bands(list(), other.list());
}

// --- Result building ---------------------------------------------------------------------

void rgn_t::begin_result(const int32_t*& a, const int32_t*& b) {
    if (!a) a = empty_list;
    if (!b) b = empty_list;
    // Always swapped: whether a or b point into this list or not, the old
    // list is read where it lies and the result goes into the spare storage.
    bands.swap(previous_list);
    bands.clear();
    bounds = empty_bounds;
}

void rgn_t::widen_bounds(size_t band) {
    const int32_t* values = bands.data() + band;
    const int32_t n = values[2];
    const int32_t left = values[3];
    const int32_t right = values[3 + 2 * (n - 1) + 1];
    // The first band sets the bounds outright, so that they are exact for any
    // coordinates, not only for those within the empty bounds' values.
    if (band == 0) {
        bounds = {left, values[0], right, values[1]};
        return;
    }
    bounds.left = std::min(bounds.left, left);
    bounds.right = std::max(bounds.right, right);
    bounds.bottom = values[1];
}

void rgn_t::append_band(const int32_t* band) {
    const size_t start = bands.size();
    append_values(bands, band, next_band(band));
    widen_bounds(start);
}

void rgn_t::append_band_rows(const int32_t* band, int32_t top, int32_t bottom) {
    if (top >= bottom) return;
    const size_t start = bands.size();
    bands.push_back(top);
    bands.push_back(bottom);
    append_values(bands, band + 2, next_band(band));
    widen_bounds(start);
}

size_t rgn_t::open_band(int32_t top, int32_t bottom) {
    bands.push_back(top);
    bands.push_back(bottom);
    bands.push_back(0);
    return bands.size();
}

void rgn_t::close_band(size_t index) {
    if (bands.size() == index) {
        bands.resize(index - 3);
        return;
    }
    bands[index - 1] = static_cast<int32_t>((bands.size() - index) / 2);
    widen_bounds(index - 3);
}

// --- Spans -------------------------------------------------------------------------------

void rgn_t::union_spans(const int32_t* x, const int32_t* y) {
    const int32_t* xs = x + 1;
    const int32_t* xe = xs + 2 * static_cast<size_t>(x[0]);
    const int32_t* ys = y + 1;
    const int32_t* ye = ys + 2 * static_cast<size_t>(y[0]);
    while (ys != ye) {
        if (xs == xe) {
            append_values(bands, ys, ye);
            return;
        }
        if (ys[1] < xs[0]) {
            bands.push_back(ys[0]);
            bands.push_back(ys[1]);
            ys += 2;
        } else if (xs[1] < ys[0]) {
            bands.push_back(xs[0]);
            bands.push_back(xs[1]);
            xs += 2;
        } else {
            const int32_t left = std::min(xs[0], ys[0]);
            int32_t right = std::max(xs[1], ys[1]);
            xs += 2;
            ys += 2;
            for (;;) {
                if (ys != ye && ys[0] <= right) {
                    right = std::max(right, ys[1]);
                    ys += 2;
                } else if (xs != xe && xs[0] <= right) {
                    right = std::max(right, xs[1]);
                    xs += 2;
                } else {
                    break;
                }
            }
            bands.push_back(left);
            bands.push_back(right);
        }
    }
    append_values(bands, xs, xe);
}

void rgn_t::subtract_spans(const int32_t* a, const int32_t* b) {
    const int32_t* as = a + 1;
    const int32_t* ae = as + 2 * static_cast<size_t>(a[0]);
    const int32_t* bs = b + 1;
    const int32_t* be = bs + 2 * static_cast<size_t>(b[0]);
    while (bs != be && as != ae) {
        if (bs[1] <= as[0]) {
            bs += 2;
        } else if (as[1] <= bs[0]) {
            bands.push_back(as[0]);
            bands.push_back(as[1]);
            as += 2;
        } else {
            int32_t cur = as[0];
            for (;;) {
                if (cur < bs[0]) {
                    bands.push_back(cur);
                    bands.push_back(bs[0]);
                }
                cur = bs[1];
                if (bs[1] >= as[1]) {
                    // This span of b may cover the next span of a too.
                    as += 2;
                    break;
                }
                bs += 2;
                if (bs == be || bs[0] >= as[1]) {
                    bands.push_back(cur);
                    bands.push_back(as[1]);
                    as += 2;
                    break;
                }
            }
        }
    }
    append_values(bands, as, ae);
}

// --- Set operations ----------------------------------------------------------------------

void rgn_t::intersect_bands(const int32_t* a, const int32_t* b) {
    begin_result(a, b);
    while (a[0] != end_marker && b[0] != end_marker) {
        if (b[1] <= a[0]) {
            b = next_band(b);
        } else if (a[1] <= b[0]) {
            a = next_band(a);
        } else {
            const int32_t top = std::max(a[0], b[0]);
            const int32_t bottom = std::min(a[1], b[1]);
            const size_t index = open_band(top, bottom);
            const int32_t* as = a + 3;
            const int32_t* ae = as + 2 * static_cast<size_t>(a[2]);
            const int32_t* bs = b + 3;
            const int32_t* be = bs + 2 * static_cast<size_t>(b[2]);
            while (as != ae && bs != be) {
                if (bs[1] <= as[0]) {
                    bs += 2;
                } else if (as[1] <= bs[0]) {
                    as += 2;
                } else {
                    const int32_t right = std::min(as[1], bs[1]);
                    bands.push_back(std::max(as[0], bs[0]));
                    bands.push_back(right);
                    if (bs[1] == right) bs += 2;
                    if (as[1] == right) as += 2;
                }
            }
            close_band(index);
            if (b[1] == bottom) b = next_band(b);
            if (a[1] == bottom) a = next_band(a);
        }
    }
    bands.push_back(end_marker);
}

void rgn_t::union_bands(const int32_t* a, const int32_t* b) {
    begin_result(a, b);
    while (a[0] != end_marker && b[0] != end_marker) {
        if (b[1] <= a[0]) {
            append_band(b);
            b = next_band(b);
        } else if (a[1] <= b[0]) {
            append_band(a);
            a = next_band(a);
        } else {
            int32_t cur = std::max(a[0], b[0]);
            // The band that starts higher has rows above the other alone.
            if (a[0] < cur)
                append_band_rows(a, a[0], cur);
            else if (b[0] < cur)
                append_band_rows(b, b[0], cur);
            for (;;) {
                const int32_t bottom = std::min(a[1], b[1]);
                const size_t index = open_band(cur, bottom);
                union_spans(a + 2, b + 2);
                close_band(index);
                cur = bottom;
                if (b[1] == cur) {
                    b = next_band(b);
                    if (b[0] == end_marker || b[0] >= a[1]) {
                        append_band_rows(a, cur, a[1]);
                        a = next_band(a);
                        break;
                    }
                    if (b[0] > cur) {
                        append_band_rows(a, cur, b[0]);
                        cur = b[0];
                    }
                } else if (a[1] == cur) {
                    a = next_band(a);
                    if (a[0] == end_marker || a[0] >= b[1]) {
                        append_band_rows(b, cur, b[1]);
                        b = next_band(b);
                        break;
                    }
                    if (a[0] > cur) {
                        append_band_rows(b, cur, a[0]);
                        cur = a[0];
                    }
                }
            }
        }
    }
    for (; a[0] != end_marker; a = next_band(a))
        append_band(a);
    for (; b[0] != end_marker; b = next_band(b))
        append_band(b);
    if (!bands.empty()) bands.push_back(end_marker);
}

void rgn_t::subtract_bands(const int32_t* a, const int32_t* b) {
    begin_result(a, b);
    while (a[0] != end_marker && b[0] != end_marker) {
        if (b[1] <= a[0]) {
            b = next_band(b);
        } else if (a[1] <= b[0]) {
            append_band(a);
            a = next_band(a);
        } else {
            int32_t cur = a[0];
            for (;;) {
                if (cur < b[0]) {
                    append_band_rows(a, cur, b[0]);
                    cur = b[0];
                }
                const size_t index = open_band(cur, std::min(a[1], b[1]));
                subtract_spans(a + 2, b + 2);
                close_band(index);
                cur = b[1];
                if (b[1] >= a[1]) {
                    // b may reach into the next band of a as well.
                    a = next_band(a);
                    break;
                }
                b = next_band(b);
                if (b[0] == end_marker || b[0] >= a[1]) {
                    append_band_rows(a, cur, a[1]);
                    a = next_band(a);
                    break;
                }
            }
        }
    }
    for (; a[0] != end_marker; a = next_band(a))
        append_band(a);
    if (!bands.empty()) bands.push_back(end_marker);
}

// --- Glyphs ------------------------------------------------------------------------------

void rgn_t::clip_draw_glyph16_32bpp(const rect_t& rect, const glyph16_t& glyph) const {
    if (empty() || !glyph.bitmap || !glyph.rows || !glyph.colours) return;
    const bitmap_t& bitmap = *glyph.bitmap;
    // Glyphs are drawn on 32-bit bitmaps only (the screen); other depths would
    // need a conversion no caller asks for.
    if (bitmap.bits_per_pixel() != 32 || !bitmap.pixels.host) return;
    if (uint64_t(bitmap.rows()) * bitmap.stride > bitmap.pixels.size) return;
    // The glyph's 16 x 16 pixels, the bitmap and rect, all in 64 bits so that
    // no guest coordinate overflows.
    const int64_t glyph_left = rect.left, glyph_top = rect.top;
    rect_t target;
    target.left = static_cast<int32_t>(std::max<int64_t>({glyph_left, 0}));
    target.top = static_cast<int32_t>(std::max<int64_t>({glyph_top, 0}));
    target.right = static_cast<int32_t>(
        std::min<int64_t>({int64_t(rect.right), glyph_left + 16, int64_t(bitmap.width())}));
    target.bottom = static_cast<int32_t>(
        std::min<int64_t>({int64_t(rect.bottom), glyph_top + 16, int64_t(bitmap.rows())}));
    if (target.empty()) return;
    for_each_rect(target, [&](const rect_t& piece) {
        const uint32_t skip = static_cast<uint32_t>(int64_t(piece.left) - glyph_left);
        for (int32_t y = piece.top; y < piece.bottom; ++y) {
            uint64_t word = glyph.rows[size_t(int64_t(y) - glyph_top) * glyph.row_stride] << (4 * skip);
            uint8_t* pixel = bitmap.row(static_cast<uint32_t>(y)) + size_t(piece.left) * 4;
            for (int32_t x = piece.left; x < piece.right; ++x, pixel += 4, word <<= 4) {
                const uint32_t nibble = static_cast<uint32_t>(word >> 60);
                if (nibble != 15) std::memcpy(pixel, &glyph.colours[nibble], 4);
            }
        }
    });
}

// --- Region objects ----------------------------------------------------------------------

void gdirgn_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Rgn]", value);
}

live_handle_t<gdirgn_t> create_empty_region(handle_table_t& table) {
    const uint32_t handle = table.allocate(std::make_unique<gdirgn_t>(&table));
    if (!handle) return {};
    return live_handle_t<gdirgn_t>(&table, handle);
}

} // namespace windows
