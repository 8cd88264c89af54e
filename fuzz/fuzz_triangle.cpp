// The generic triangle rasterisers on contexts, keys, states and vertices
// made from the input: any key, worker split, clip rectangle (also one that
// reaches past the target), target and z-buffer sizes, texture and raw
// vertex words (not-a-number, infinite and huge coordinates included). The
// buffers are allocated to their exact sizes, so AddressSanitizer sees any
// write outside them, and nothing outside the clip rectangle may change.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "windows/directx/raster/triangle_generic.h"

namespace {

using namespace windows::raster;

struct reader_t {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    std::uint32_t word() {
        return std::uint32_t(byte()) | std::uint32_t(byte()) << 8 | std::uint32_t(byte()) << 16 |
               std::uint32_t(byte()) << 24;
    }
};

void check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader_t in{data, size};
    raster_context_t ctx;
    const std::uint32_t low = in.word(), high = in.word();
    ctx.key = rasteriser_key{high} << 32 | low;
    const std::uint8_t shape = in.byte();
    const bool bits16 = shape & 1;
    const bool zbuffer = shape & 2;
    const bool texture = shape & 4;
    const std::uint32_t width = 1 + in.byte() % 48, height = 1 + in.byte() % 48;
    ctx.count = 1 + in.byte() % 7;
    ctx.index = in.byte() % ctx.count;
    ctx.clip.x = std::int8_t(in.byte());
    ctx.clip.y = std::int8_t(in.byte());
    ctx.clip.width = in.byte();
    ctx.clip.height = in.byte();
    const std::uint32_t state_numbers[] = {render_state::cull_mode, render_state::alpha_ref,
                                           render_state::fog_colour, render_state::fog_table_start,
                                           render_state::fog_table_end};
    for (std::uint32_t n : state_numbers) {
        ctx.render_states[n] = in.word();
    }

    const std::uint32_t bytes = bits16 ? 2 : 4;
    const std::int32_t pitch = std::int32_t(width * bytes + (in.byte() & 7));
    std::vector<std::uint8_t> target(std::size_t(pitch) * height, 0x5A);
    ctx.target = {target.data(), pitch, bits16 ? 16u : 32u, width, height};
    std::vector<std::uint8_t> depth;
    if (zbuffer) {
        const std::uint32_t zw = 1 + in.byte() % 48, zh = 1 + in.byte() % 48;
        const std::int32_t zpitch = std::int32_t(zw * 2);
        depth.assign(std::size_t(zpitch) * zh, 0xA5);
        ctx.zbuffer = {depth.data(), zpitch, zw, zh};
    }
    std::vector<std::uint32_t> texels;
    if (texture) {
        ctx.texture_bound = true;
        const std::uint32_t shift_w = in.byte() % 5, shift_h = in.byte() % 5;
        const std::uint32_t tw = 1u << shift_w, th = 1u << shift_h;
        if (in.byte() & 1) { // converted; else bound without texels
            texels.resize(std::size_t(th) << shift_w);
            for (auto& t : texels) t = in.word();
            ctx.texture = {texels.data(), tw, th, shift_w};
        }
    }
    std::uint32_t v[3][16];
    for (auto& vertex : v) {
        for (auto& w : vertex) w = in.word();
    }
    const std::vector<std::uint8_t> before = target;
    (bits16 ? triangle16_generic : triangle32_generic)(ctx, v[0], v[1], v[2]);
    // The other depth's entry must draw nothing on this target.
    (bits16 ? triangle32_generic : triangle16_generic)(ctx, v[0], v[1], v[2]);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t b = 0; b < std::uint32_t(pitch); ++b) {
            const std::size_t at = std::size_t(y) * pitch + b;
            if (target[at] == before[at]) continue;
            const std::int64_t x = b / bytes;
            check(b < width * bytes);
            check(x >= ctx.clip.x && x < std::int64_t(ctx.clip.x) + ctx.clip.width);
            check(std::int64_t(y) >= ctx.clip.y && std::int64_t(y) < std::int64_t(ctx.clip.y) + ctx.clip.height);
            check(y % ctx.count == ctx.index);
        }
    }
    return 0;
}
