// What the Direct3D triangle benchmarks draw into: a target of 16 or 32 bits
// per pixel, a z-buffer of the same size cleared to the far value, and a
// bound 64 x 64 texture of scattered texels (alpha bit set); the clip
// rectangle is the whole target and culling is off. The benchmark sets the
// key and any further states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "windows/directx/raster/raster_context.h"

struct raster_setup_t {
    std::vector<std::uint8_t> target, depth;
    std::vector<std::uint32_t> texels;
    windows::raster::raster_context_t ctx;

    raster_setup_t(int bits, int width, int height) {
        const int bytes = bits / 8;
        target.assign(std::size_t(width) * height * bytes, 0);
        depth.assign(std::size_t(width) * height * 2, 0xFF);
        texels.resize(64 * 64);
        for (std::size_t i = 0; i < texels.size(); ++i) {
            texels[i] = std::uint32_t(i * 2654435761u) | 0x80000000u;
        }
        ctx.target = {target.data(), width * bytes, std::uint32_t(bits), std::uint32_t(width),
                      std::uint32_t(height)};
        ctx.zbuffer = {depth.data(), width * 2, std::uint32_t(width), std::uint32_t(height)};
        ctx.texture_bound = true;
        ctx.texture = {texels.data(), 64, 64, 6};
        ctx.clip = {0, 0, width, height};
        ctx.render_states[windows::raster::render_state::cull_mode] = 1;
    }
    raster_setup_t(const raster_setup_t&) = delete;
    raster_setup_t& operator=(const raster_setup_t&) = delete;
};
