#include "frontend/ui/texture.h"

#include <algorithm>

uint32_t* ui_bitmap_texture_t::lock(int32_t& pitch, bool write) {
    pitch = int32_t(bitmap.stride);
    return bitmap.pixels.empty() ? nullptr : bitmap.pixels.data();
}

void ui_bitmap_texture_t::resize(int32_t new_width, int32_t new_height) {
    // Only the pixel vector's length changes: kept entries keep their values,
    // added ones are zero. Negative sizes are taken as empty.
    uint32_t w = uint32_t(std::max(new_width, 0)), h = uint32_t(std::max(new_height, 0));
    bitmap.width = w;
    bitmap.height = h;
    bitmap.stride = uint32_t(qel::direct_bitmap_t::stride_for(w));
    bitmap.pixels.resize(size_t(bitmap.stride) * h);
}
