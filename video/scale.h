// Turning a frame into 00RRGGBBh host pixels: the lookup-table conversion,
// enlargement by 1 to 4 with plain copies or the EPX edge-smoothing rules
// (Scale2x, Scale3x, Scale2x twice), and the vertical 6/5 stretch that gives
// 200- and 400-line pictures their 4:3 shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/frame.h"

// Scale modes, as the host's window settings name them.
enum scale_mode_t : uint32_t {
    scale_1x = 0,
    scale_2x = 1,
    scale_epx2 = 2,
    scale_3x = 3,
    scale_epx3 = 4,
    scale_4x = 5,
    scale_epx4 = 6,
};

struct output_size_t {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const output_size_t&) const = default;
};

// Enlargement factor of a mode; modes above 6 are 1 (and convert nothing).
uint32_t scale_factor(uint32_t mode);

// The converter keeps the scratch memory of the conversions between frames:
// the intermediate 2x picture of the EPX 4x mode and the rows of the aspect
// stretch. One converter serves one host thread; the caller holds the frame's
// mutex around both calls.
class frame_converter_t {
public:
    // Size of the picture `convert` writes. Frames of depth 32 are never
    // enlarged or stretched.
    static output_size_t output_size(const video_frame_t& frame, uint32_t mode, bool aspect);

    // Writes exactly output_size(frame, mode, aspect) pixels: `destination`
    // is the top-left host pixel, `pitch` the distance between rows in 32-bit
    // pixels (at least the output width). Nothing is written below the last
    // output row. A mode above 6 writes nothing.
    void convert(const video_frame_t& frame, uint32_t mode, bool aspect, uint32_t* destination, size_t pitch);

    // The 2x picture of the EPX 4x mode: pixel values of the frame's depth
    // class, (2 x width + 8) per row and 2 x (height + 4) rows, the picture
    // inside a border of 4 zero values.
    std::vector<uint8_t> epx4_buffer;

private:
    // Geometry the EPX 4x buffer was laid out for: width, height and bytes
    // per value. Its border must hold zeros, so a buffer of the same byte size
    // laid out for another geometry is cleared too.
    uint32_t epx4_layout_[3] = {0, 0, 0};
    std::vector<uint8_t> value_rows_;  // scaled value rows of the aspect stretch
    std::vector<uint32_t> mix_rows_;   // colour and dim colour of two scaled rows

    template <typename T>
    void convert_depth(const video_frame_t& frame, uint32_t mode, bool aspect, uint32_t* destination, size_t pitch);
    template <typename T>
    const uint8_t* prepare_epx4(const video_frame_t& frame);
};
