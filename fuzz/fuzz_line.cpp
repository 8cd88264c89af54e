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

#include "windows/directx/raster/line_entries.h"
#include "windows/directx/raster/line_generic.h"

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

// Every changed byte of a surface lies in the clip rectangle on the worker's rows.
void check_changes(const std::vector<std::uint8_t>& now, const std::vector<std::uint8_t>& before,
                   std::int32_t pitch, std::uint32_t bytes, std::uint32_t width, const raster_context_t& ctx) {
    for (std::size_t at = 0; at < now.size(); ++at) {
        if (now[at] == before[at]) continue;
        const std::uint32_t y = std::uint32_t(at / std::uint32_t(pitch));
        const std::uint32_t b = std::uint32_t(at % std::uint32_t(pitch));
        const std::int64_t x = b / bytes;
        check(b < width * bytes);
        check(x >= ctx.clip.x && x < std::int64_t(ctx.clip.x) + ctx.clip.width);
        check(std::int64_t(y) >= ctx.clip.y && std::int64_t(y) < std::int64_t(ctx.clip.y) + ctx.clip.height);
        check(y % ctx.count == ctx.index);
    }
}

} // namespace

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
    ctx.count = 1 + in.byte() % 7;
    ctx.index = in.byte() % ctx.count;
    ctx.clip.x = std::int8_t(in.byte());
    ctx.clip.y = std::int8_t(in.byte());
    ctx.clip.width = in.byte();
    ctx.clip.height = in.byte();
    const std::uint32_t state_numbers[] = {render_state::alpha_ref, render_state::fog_colour,
                                           render_state::fog_table_start, render_state::fog_table_end};
    for (std::uint32_t n : state_numbers) {
        ctx.render_states[n] = in.word();
    }

    const std::uint32_t bytes = bits16 ? 2 : 4;
    const std::int32_t pitch = std::int32_t(width * bytes + (in.byte() & 7));
    std::vector<std::uint8_t> target(std::size_t(pitch) * height, 0x5A);
    ctx.target = {target.data(), pitch, bits16 ? 16u : 32u, width, height};
    std::vector<std::uint8_t> depth;
    std::int32_t zpitch = 0;
    std::uint32_t zw = 0;
    if (zbuffer) {
        zw = 1 + in.byte() % 48;
        const std::uint32_t zh = 1 + in.byte() % 48;
        zpitch = std::int32_t(zw * 2 + (in.byte() & 3));
        depth.assign(std::size_t(zpitch) * zh, 0xA5);
        ctx.zbuffer = {depth.data(), zpitch, zw, zh};
    }
    std::vector<std::uint32_t> texels;
    if (texture) {
        ctx.texture_bound = true;
        const std::uint32_t shift_w = in.byte() % 5, shift_h = in.byte() % 5;
        const std::uint32_t tw = 1u << shift_w, th = 1u << shift_h;
        if (in.byte() & 1) {
            texels.resize(std::size_t(th) << shift_w);
            for (auto& t : texels) t = in.word();
            ctx.texture = {texels.data(), tw, th, shift_w};
        }
    }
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
    const std::vector<std::uint8_t> before = target, depth_before = depth;
    fn(ctx, v[0], v[1], nullptr);
    check_changes(target, before, pitch, bytes, width, ctx);
    if (zbuffer) {
        check_changes(depth, depth_before, zpitch, 2, zw, ctx);
    }
    return 0;
}
