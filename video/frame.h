// The video frame: the picture a display device draws and the host converts
// to 32-bit pixels. Pixels are stored as the device produces them (lookup
// indexes, 15/16-bit values or 00RRGGBBh colours) inside a border of 8 pixels
// on every side, which the edge-smoothing scalers read as the neighbours of
// edge pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "qel/exception.h"

// A format the frame cannot store.
class video_format_error_t : public qel::string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

// The colour that the aspect stretch mixes with: each channel c of a 00RRGGBBh
// colour becomes (2c + 3) / 5, and the lowest bit of every channel is cleared
// so that halving the packed value never carries from one channel into the
// next.
constexpr uint32_t dim_colour(uint32_t colour) {
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF;
        result |= ((2 * c + 3) / 5) << shift;
    }
    return result & 0xFEFEFE;
}

// Loads and stores of 16- and 32-bit pixels inside the byte vector.
template <typename T>
inline T load_pixel(const uint8_t* row, intptr_t x) {
    T value;
    std::memcpy(&value, row + x * intptr_t(sizeof(T)), sizeof(T));
    return value;
}
template <typename T>
inline void store_pixel(uint8_t* row, intptr_t x, T value) {
    std::memcpy(row + x * intptr_t(sizeof(T)), &value, sizeof(T));
}

struct video_frame_t {
    static constexpr uint32_t border = 8;
    // Entries the lookup starts with: the colours of values 0-255, then their
    // dim colours.
    static constexpr size_t indexed_lookup_size = 512;
    static constexpr size_t dim_offset = 256;

    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;  // bits per stored pixel: 1, 2, 4, 8, 16 or 32
    uint8_t format = 0; // as requested: 1, 2, 4, 8 (lookup indexes), 15, 16, 32
    uint32_t stride = 0; // stored pixels per row: width + 16
    // Guards the geometry, pixels and lookup. The emulation thread only
    // try-locks it; the host locks it while it copies the picture. Recursive,
    // because a mode set holds it around register programming that may take
    // it again.
    std::recursive_mutex mutex;
    std::atomic<bool> dirty{false}; // the picture must be rendered again
    std::atomic<bool> ready{false}; // a rendered picture waits for the host
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> lookup = std::vector<uint32_t>(indexed_lookup_size, 0);

    video_frame_t() = default;
    video_frame_t(const video_frame_t&) = delete;
    video_frame_t& operator=(const video_frame_t&) = delete;

    // Called by a device's render before it draws, with the mutex held. An
    // unchanged geometry and format returns at once without touching `dirty`.
    // Throws video_format_error_t for a format other than 1, 2, 4, 8, 15, 16, 32.
    void set_format(uint16_t new_width, uint16_t new_height, uint8_t new_format);

    // Bytes of one stored pixel for the current depth.
    uint32_t bytes_per_pixel() const { return bytes_for_depth(depth); }
    static uint32_t bytes_for_depth(uint8_t depth) { return depth <= 8 ? 1 : depth / 8; }

    // Address of visible pixel (0, y); x counts pixels of bytes_per_pixel()
    // bytes from there, and -8 to width + 7 stay inside the border.
    uint8_t* row_bytes(int y) {
        return pixels.data() + (size_t(y + border) * stride + border) * bytes_per_pixel();
    }
    const uint8_t* row_bytes(int y) const {
        return pixels.data() + (size_t(y + border) * stride + border) * bytes_per_pixel();
    }
    // The same for a frame of 16-bit pixels (the 15/16-bit renderers).
    uint16_t* row_pointer(int y) { return reinterpret_cast<uint16_t*>(row_bytes(y)); }

    // Sets lookup entry `index` of an indexed format and its dim colour.
    void set_colour(uint8_t index, uint32_t colour) {
        lookup[index] = colour;
        lookup[dim_offset + index] = dim_colour(colour);
    }

    // What every device write that changes the picture does.
    void mark_dirty() { dirty.exchange(true, std::memory_order_acq_rel); }
};
