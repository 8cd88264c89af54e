// Plain value types the GDI shares with its callers: rectangles, points and
// the DIB header, laid out as the guest sees them.
#pragma once

#include <cstdint>

namespace windows {

// RECT: right and bottom exclusive.
struct rect_t {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool empty() const { return left >= right || top >= bottom; }
    bool operator==(const rect_t&) const = default;
};

// POINT.
struct point_t {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const point_t&) const = default;
};

// BITMAPINFOHEADER.
struct bitmap_info_header_t {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    // Negative for top-down rows.
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(bitmap_info_header_t) == 40);

// Coordinates that come from the guest are moved with two's-complement
// wrap-around: a guest can ask for any offset, and the sum must stay defined.
inline int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapping_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// |value| as an unsigned count (INT32_MIN gives 80000000h).
inline uint32_t magnitude(int32_t value) {
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

} // namespace windows
