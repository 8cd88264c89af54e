// The parts of a rasteriser's context that the Direct3D rasteriser fuzz
// targets read from their input in the same way: the worker split and clip
// rectangle, the target and z-buffer (allocated to their exact sizes, so
// AddressSanitizer sees any write outside them) and the texture; and the
// check that a surface changed only inside the clip rectangle on the
// worker's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input_reader.h"
#include "windows/directx/raster/raster_common.h"
#include "windows/directx/raster/raster_context.h"

namespace fuzz_raster {

using fuzz_input::reader_t;
using windows::raster::raster_context_t;

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Worker count and index, then the clip rectangle (its corner may lie
// before the target, its size past it).
inline void read_split_and_clip(reader_t& in, raster_context_t& ctx) {
    ctx.count = 1 + in.byte() % 7;
    // The index byte's high bits give the band height, 1 to 32 rows.
    const std::uint8_t split = in.byte();
    ctx.index = split % ctx.count;
    ctx.band_rows = 1 + (split >> 3);
    ctx.clip.x = std::int8_t(in.byte());
    ctx.clip.y = std::int8_t(in.byte());
    ctx.clip.width = in.byte();
    ctx.clip.height = in.byte();
}

// A surface's bytes, its pitch and width in pixels.
struct surface_t {
    std::vector<std::uint8_t> bytes;
    std::int32_t pitch = 0;
    std::uint32_t width = 0;
};

// The target of 16 or 32 bits per pixel, each row padded by 0 to 7 bytes.
inline surface_t read_target(reader_t& in, raster_context_t& ctx, bool bits16, std::uint32_t width,
                             std::uint32_t height) {
    const std::uint32_t bytes = bits16 ? 2 : 4;
    surface_t target;
    target.width = width;
    target.pitch = std::int32_t(width * bytes + (in.byte() & 7));
    target.bytes.assign(std::size_t(target.pitch) * height, 0x5A);
    ctx.target = {target.bytes.data(), target.pitch, bits16 ? 16u : 32u, width, height};
    return target;
}

// A z-buffer of its own size, each row padded by 0 to 3 bytes where
// `padded` says so.
inline surface_t read_zbuffer(reader_t& in, raster_context_t& ctx, bool padded) {
    surface_t depth;
    depth.width = 1 + in.byte() % 48;
    const std::uint32_t height = 1 + in.byte() % 48;
    depth.pitch = std::int32_t(depth.width * 2 + (padded ? in.byte() & 3 : 0));
    depth.bytes.assign(std::size_t(depth.pitch) * height, 0xA5);
    ctx.zbuffer = {depth.bytes.data(), depth.pitch, depth.width, height};
    return depth;
}

// A bound texture of 1 to 16 texels a side: converted, its texels from the
// input, or bound without texels.
inline void read_texture(reader_t& in, raster_context_t& ctx, std::vector<std::uint32_t>& texels) {
    ctx.texture_bound = true;
    const std::uint32_t shift_w = in.byte() % 5, shift_h = in.byte() % 5;
    const std::uint32_t tw = 1u << shift_w, th = 1u << shift_h;
    if (in.byte() & 1) {
        texels.resize(std::size_t(th) << shift_w);
        for (auto& t : texels) t = in.word();
        ctx.texture = {texels.data(), tw, th, shift_w};
    }
}

// Every changed byte of a surface lies in the clip rectangle on the worker's rows.
inline void check_changes(const surface_t& now, const std::vector<std::uint8_t>& before, std::uint32_t bytes,
                          const raster_context_t& ctx) {
    const std::uint32_t pitch = std::uint32_t(now.pitch);
    for (std::size_t at = 0; at < now.bytes.size(); ++at) {
        if (now.bytes[at] == before[at]) continue;
        const std::uint32_t y = std::uint32_t(at / pitch);
        const std::uint32_t b = std::uint32_t(at % pitch);
        const std::int64_t x = b / bytes;
        check(b < now.width * bytes);
        check(x >= ctx.clip.x && x < std::int64_t(ctx.clip.x) + ctx.clip.width);
        check(std::int64_t(y) >= ctx.clip.y && std::int64_t(y) < std::int64_t(ctx.clip.y) + ctx.clip.height);
        // The worker's bands of rows, by plain division.
        check(y / ctx.band_rows % ctx.count == ctx.index);
    }
}

} // namespace fuzz_raster
