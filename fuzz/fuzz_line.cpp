// The line rasterisers, generic and specialised, and the flat-colour twins,
// on contexts, keys, states and vertices made from the input: any key,
// worker split, clip rectangle (also one that reaches past the target),
// target and z-buffer sizes, texture and raw vertex words (not-a-number,
// infinite and far coordinates included). The buffers are allocated to
// their exact sizes, so AddressSanitizer sees any write outside them, and
// nothing outside the clip rectangle or the worker's rows may change.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster_input.h"
#include "windows/directx/raster/line_entries.h"
#include "windows/directx/raster/line_generic.h"

using namespace windows::raster;
using namespace fuzz_raster;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader_t in{data, size};
    raster_context_t ctx;
    const std::uint8_t choice = in.byte();
    const std::uint32_t low = in.word(), high = in.word();
    ctx.key = rasteriser_key{high} << 32 | low;
    // 0-1 the generic entries at 16 and 32 bits; then each specialised entry
    // under its own key, then each twin.
    constexpr std::size_t entries = sizeof line_entries / sizeof line_entries[0];
    const std::size_t pick = choice % (2 + 2 * entries);
    rasteriser_fn fn = nullptr;
    bool bits16 = false;
    if (pick < 2) {
        bits16 = pick == 0;
        fn = bits16 ? &line16_generic : &line32_generic;
    } else {
        const line_entry_t& e = line_entries[(pick - 2) % entries];
        bits16 = e.target_bits == 16;
        fn = pick - 2 < entries ? e.entry : e.flat_twin;
        if (choice & 0x80) ctx.key = e.key;
    }
    const std::uint8_t shape = in.byte();
    const bool zbuffer = shape & 2;
    const bool texture = shape & 4;
    if (shape & 8) bits16 = !bits16; // an entry on the other depth must draw nothing
    const std::uint32_t width = 1 + in.byte() % 48, height = 1 + in.byte() % 48;
    read_split_and_clip(in, ctx);
    const std::uint32_t state_numbers[] = {render_state::alpha_ref, render_state::fog_colour,
                                           render_state::fog_table_start, render_state::fog_table_end};
    for (std::uint32_t n : state_numbers) {
        ctx.render_states[n] = in.word();
    }

    const std::uint32_t bytes = bits16 ? 2 : 4;
    surface_t target = read_target(in, ctx, bits16, width, height);
    surface_t depth;
    if (zbuffer) depth = read_zbuffer(in, ctx, true);
    std::vector<std::uint32_t> texels;
    if (texture) read_texture(in, ctx, texels);
    std::uint32_t v[2][16];
    for (auto& vertex : v) {
        for (auto& w : vertex) w = in.word();
    }
    // Far coordinates are the interesting ones: a byte may scale x and y.
    const std::uint8_t far = in.byte();
    if (far & 1) {
        float x;
        std::memcpy(&x, &v[0][0], 4);
        x *= 1e9f;
        std::memcpy(&v[0][0], &x, 4);
    }
    if (far & 2) {
        float y;
        std::memcpy(&y, &v[1][1], 4);
        y *= -1e9f;
        std::memcpy(&v[1][1], &y, 4);
    }
    const std::vector<std::uint8_t> before = target.bytes, depth_before = depth.bytes;
    fn(ctx, v[0], v[1], nullptr);
    check_changes(target, before, bytes, ctx);
    if (zbuffer) {
        check_changes(depth, depth_before, 2, ctx);
    }
    return 0;
}
