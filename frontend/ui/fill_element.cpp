/*
 * Draws the two plain leaves: a solid fill that only reports its dirty flag once, and a 256 x 256
 * gradient whose colour moves from the inner to the outer colour with the fourth power of the
 * distance from the centre lines.
 */
#include "frontend/ui/fill_element.h"

#include <algorithm>

bool ui_fill_element_t::render() {
    bool was = dirty;
    dirty = false;
    return was;
}

namespace {

// Distance from the centre line of one axis, 0-127, or 0 on a flat half.
uint32_t axis_distance(int32_t n, bool flat_low, bool flat_high) {
    // Indices 0-127 give 127 down to 0 and 128-255 give 0 up to 127, so both centre lines are 0
    // and each edge is 127.
    if (n > 127) return flat_high ? 0 : uint32_t(n - 128);
    return flat_low ? 0 : uint32_t(127 - n);
}

uint32_t mix(uint32_t inner, uint32_t outer, uint32_t t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t a = (inner >> shift) & 0xFF, b = (outer >> shift) & 0xFF;
        out |= (((a * (256 - t) + b * t) >> 8) & 0xFF) << shift;
    }
    return out;
}

} // namespace

bool ui_gradient_element_t::render() {
    if (!dirty) return false;
    ui_texture_lock_t target(&texture_of_size(texture_size, texture_size), true);
    if (!target.pixels) return false;
    dirty = false;
    for (int32_t i = 0; i < texture_size; i++) {
        const uint32_t a = axis_distance(i, edge_flags & flat_top, edge_flags & flat_bottom);
        uint32_t* row = target.row(i);
        for (int32_t j = 0; j < texture_size; j++) {
            const uint32_t b = axis_distance(j, edge_flags & flat_left, edge_flags & flat_right);
            // Both fourth powers stay below 2^28, so the sum fits 32 bits.
            const uint32_t t = std::min((a * a * a * a + b * b * b * b) >> 20, 256u);
            // Half way to an edge (64) gives t = 16, the middle of an edge gives 248, and a corner
            // is capped at 256, where mix returns outer_color exactly.
            row[j] = mix(inner_color, outer_color, t);
        }
    }
    return true;
}
