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

#include "raster_input.h"
#include "windows/directx/raster/triangle_generic.h"

using namespace windows::raster;
using namespace fuzz_raster;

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
    read_split_and_clip(in, ctx);
    const std::uint32_t state_numbers[] = {render_state::cull_mode, render_state::alpha_ref,
                                           render_state::fog_colour, render_state::fog_table_start,
                                           render_state::fog_table_end};
    for (std::uint32_t n : state_numbers) {
        ctx.render_states[n] = in.word();
    }

    const std::uint32_t bytes = bits16 ? 2 : 4;
    surface_t target = read_target(in, ctx, bits16, width, height);
    surface_t depth;
    if (zbuffer) depth = read_zbuffer(in, ctx, false);
    std::vector<std::uint32_t> texels;
    if (texture) read_texture(in, ctx, texels);
    std::uint32_t v[3][16];
    for (auto& vertex : v) {
        for (auto& w : vertex) w = in.word();
    }
    const std::vector<std::uint8_t> before = target.bytes;
    (bits16 ? triangle16_generic : triangle32_generic)(ctx, v[0], v[1], v[2]);
    // The other depth's entry must draw nothing on this target.
    (bits16 ? triangle32_generic : triangle16_generic)(ctx, v[0], v[1], v[2]);
    check_changes(target, before, bytes, ctx);
    return 0;
}
