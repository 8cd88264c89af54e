/*
 * Shows either a PNG it decoded itself or pictures its owner keeps. Rendering copies the picture
 * for the current state, row by row, into a texture of the picture's own size.
 */
#include "frontend/ui/bitmap_element.h"

#include <algorithm>

ui_bitmap_element_t::ui_bitmap_element_t(qel::safe_buffer_t data)
    : decoded(new qel::png_bitmap_t(data)) {
    image = decoded.get();
    width = int32_t(decoded->width);
    height = int32_t(decoded->height);
}

bool ui_bitmap_element_t::render() {
    if (!dirty) return false;
    // Highlighted wins over selected, and a missing state picture falls back to `image`.
    qel::direct_bitmap_t* picture = highlighted ? highlighted_image : selected ? selected_image : image;
    if (!picture) picture = image;
    if (!picture) return false;
    const int32_t w = int32_t(picture->width), h = int32_t(picture->height);
    ui_texture_lock_t target(&texture_of_size(w, h), true);
    if (!target.pixels) return false;
    // Cleared only after the lock succeeds, so a failed lock is retried at the next render.
    dirty = false;
    for (int32_t row = 0; row < h; row++) {
        const uint32_t* from = picture->pixels.data() + size_t(row) * picture->stride;
        std::copy(from, from + w, target.row(row));
    }
    return true;
}
