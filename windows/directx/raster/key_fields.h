#pragma once
// The fields of the 64-bit rasteriser key that the per-pixel stages read.
// Every stage takes the field it depends on as an ordinary argument: the
// generic rasterisers pass the value decoded at run time, the specialised
// ones a constant, and the always-inlined stage folds the constant away, so
// both run one body of code.
#include <cstdint>

namespace windows::raster {

using rasteriser_key = std::uint64_t;

// A comparison field holds the D3DCMP value minus 1.
enum class compare_t : std::uint8_t {
    never = 0,
    less = 1,
    equal = 2,
    less_equal = 3,
    greater = 4,
    not_equal = 5,
    greater_equal = 6,
    always = 7,
};

// Colour and alpha operation of the texture combine.
enum class combine_op_t : std::uint8_t {
    none = 0,     // no combine: the diffuse value
    modulate = 1, // ((d + 1) * t) >> 8
    diffuse = 2,  // d
    texture = 3,  // t
};

// Blend factors in D3DBLEND numbering (the key keeps the low four bits); 0
// and 11 to 15 have no factor and weigh their operand 0.
enum class blend_t : std::uint8_t {
    none = 0,
    zero = 1,
    one = 2,
    src_colour = 3,
    inv_src_colour = 4,
    src_alpha = 5,
    inv_src_alpha = 6,
    dest_alpha = 7,
    inv_dest_alpha = 8,
    dest_colour = 9,
    inv_dest_colour = 10,
};

namespace key {

constexpr bool gouraud(rasteriser_key k) {
    return (k & 1) != 0;
}
constexpr bool textured(rasteriser_key k) {
    return (k >> 1 & 1) != 0;
}
constexpr bool depth_write(rasteriser_key k) {
    return (k >> 2 & 1) != 0;
}
constexpr bool clamp_u(rasteriser_key k) {
    return (k >> 3 & 1) != 0;
}
constexpr bool clamp_v(rasteriser_key k) {
    return (k >> 4 & 1) != 0;
}
constexpr bool perspective(rasteriser_key k) {
    return (k >> 5 & 1) != 0;
}
constexpr bool bilinear(rasteriser_key k) {
    return (k >> 6 & 1) != 0;
}
constexpr bool dither(rasteriser_key k) {
    return (k >> 7 & 1) != 0;
}
constexpr bool fog(rasteriser_key k) {
    return (k >> 8 & 1) != 0;
}
constexpr compare_t depth_function(rasteriser_key k) {
    return static_cast<compare_t>(k >> 12 & 7);
}
constexpr compare_t alpha_function(rasteriser_key k) {
    return static_cast<compare_t>(k >> 16 & 7);
}
constexpr combine_op_t colour_op(rasteriser_key k) {
    return static_cast<combine_op_t>(k >> 20 & 3);
}
constexpr combine_op_t alpha_op(rasteriser_key k) {
    return static_cast<combine_op_t>(k >> 22 & 3);
}
constexpr std::uint32_t blend_byte(rasteriser_key k) {
    return static_cast<std::uint32_t>(k >> 24 & 0xFF);
}
constexpr blend_t source_blend(rasteriser_key k) {
    return static_cast<blend_t>(k >> 24 & 15);
}
constexpr blend_t dest_blend(rasteriser_key k) {
    return static_cast<blend_t>(k >> 28 & 15);
}
constexpr std::uint32_t vertex_format(rasteriser_key k) {
    return static_cast<std::uint32_t>(k >> 32 & 0xFFF);
}
// D3DFVF_TEX1 set: the vertices carry a texture coordinate pair.
constexpr bool has_texture_coordinates(rasteriser_key k) {
    return (vertex_format(k) & 0xF00) != 0;
}

} // namespace key

} // namespace windows::raster
