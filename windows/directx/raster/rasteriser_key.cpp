/*
 * Turns a raster context into a rasteriser key for one primitive kind, and reports the render and
 * stage states that the key does not capture. build_rasteriser_key packs flags and small fields
 * into the key. On an interface below 3 it reads them from the legacy render states, and from
 * stage 0's states on later ones. report_unsupported_states checks the same context and passes
 * each message to a raster_diagnostics_t, which writes every distinct text once. Both share the
 * private combine_op classification. A textured triple that classifies as none in the key is the
 * one the report prints.
 */
#include "windows/directx/raster/rasteriser_key.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "windows/directx/raster/combine_ops.h"

namespace windows::raster {

namespace {

// Formats into a 96-byte stack buffer. vsnprintf cuts longer output to 95 characters and always
// terminates it, so a message may be shortened but never overruns.
[[gnu::format(printf, 1, 2)]] std::string text(const char* format, ...) {
    char buffer[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A stage word whose parts do not fit their bytes is no combine this
// rasteriser has; classifying only the low bytes would take an argument of
// 102h for the texture.
combine_op_t combine_op(std::uint32_t op, std::uint32_t argument1, std::uint32_t argument2) {
    if (op > 0xFF || argument1 > 0xFF || argument2 > 0xFF) {
        return combine_op_t::none;
    }
    // Each part now fits its byte, so the packed word (op << 16 | argument 1 << 8 | argument 2)
    // cannot mix one field into another.
    return combine_op_from_stage_word(texture_stage_word(op, argument1, argument2));
}

// These are the only TEXTUREMAPBLEND values the older interface's combine accepts; any other is
// reported.
bool texture_map_blend_supported(std::uint32_t value) {
    return value == 1 || value == 2 || value == 4;
}

} // namespace

stage_words_t texture_stage_words(const raster_context_t& ctx) {
    const auto& s = ctx.stage_states;
    return {texture_stage_word(s[stage_state::colour_op], s[stage_state::colour_arg1], s[stage_state::colour_arg2]),
            texture_stage_word(s[stage_state::alpha_op], s[stage_state::alpha_arg1], s[stage_state::alpha_arg2])};
}

// Bits 0 to 8 are single flags and bits 12-14 hold the depth test. Bits 16-18 hold the alpha test,
// bits 20 and 22 the colour and alpha combines, and bits 24-27 and 28-31 the blend factors. Bits
// 32-43 hold the vertex format, and bits 9-11 stay clear.
rasteriser_key build_rasteriser_key(const raster_context_t& ctx, primitive_kind_t kind) {
    namespace rs = render_state;
    const auto& stage = ctx.stage_states;
    // Below interface 3, wrap, perspective, filtering and the combine come from render states and
    // TEXTUREMAPBLEND. From 3 on they come from the stage-0 states, and the perspective bit is
    // then always set.
    const bool older = ctx.interface_version < 3;
    const bool point = kind == primitive_kind_t::point;
    // A point is never textured, so for points the texture bit, bits 3 to 6 and both combine
    // fields stay 0 whatever texture is bound.
    const bool textured = ctx.has_texture() && !point;
    rasteriser_key k = 0;
    const auto set = [&k](bool on, int bit) {
        if (on) {
            k |= rasteriser_key{1} << bit;
        }
    };
    set(ctx.state(rs::shade_mode) == 2 && !point, 0);
    set(textured, 1);
    set(ctx.has_zbuffer() && ctx.state(rs::z_write_enable) != 0, 2);
    if (textured) {
        set(older ? ctx.state(rs::wrap_u) != 0 : stage[stage_state::address_u] == 3, 3);
        set(older ? ctx.state(rs::wrap_v) != 0 : stage[stage_state::address_v] == 3, 4);
        set(!older || ctx.state(rs::texture_perspective) != 0, 5);
        set(older ? ctx.state(rs::texture_mag) == 2 || ctx.state(rs::texture_min) == 2
                  : stage[stage_state::mag_filter] == 2 || stage[stage_state::min_filter] == 2,
            6);
    }
    set(ctx.state(rs::dither_enable) != 0 && !point && ctx.target.bits == 16, 7);
    set(ctx.state(rs::fog_enable) != 0, 8);
    // Without a z-buffer the field is 0. With one, a disabled test gives 7 and an enabled one
    // gives the comparison minus one in three bits, so z_func 4 gives 3.
    std::uint32_t depth = 0;
    if (ctx.has_zbuffer()) {
        depth = ctx.state(rs::z_enable) != 0 ? (ctx.state(rs::z_func) - 1) & 7 : 7;
    }
    k |= rasteriser_key{depth} << 12;
    // Unlike depth, this field has no other condition: a disabled test gives 7, and alpha_func 6
    // gives 5.
    const std::uint32_t alpha = ctx.state(rs::alpha_test_enable) != 0 ? (ctx.state(rs::alpha_func) - 1) & 7 : 7;
    k |= rasteriser_key{alpha} << 16;
    if (textured) {
        combine_ops_t ops;
        if (older) {
            ops = combine_ops_from_texture_map_blend(ctx.state(rs::texture_map_blend), ctx.texture_has_alpha);
        } else {
            ops.colour = combine_op(stage[stage_state::colour_op], stage[stage_state::colour_arg1],
                                    stage[stage_state::colour_arg2]);
            ops.alpha = combine_op(stage[stage_state::alpha_op], stage[stage_state::alpha_arg1],
                                   stage[stage_state::alpha_arg2]);
        }
        // An unclassifiable triple lands here as none; report_unsupported_states prints it under
        // the same texture condition.
        k |= rasteriser_key{static_cast<std::uint32_t>(ops.colour)} << 20;
        k |= rasteriser_key{static_cast<std::uint32_t>(ops.alpha)} << 22;
    }
    const std::uint32_t source = ctx.state(rs::source_blend);
    const std::uint32_t dest = ctx.state(rs::dest_blend);
    // ONE, ZERO is no blend: the same key as blending off.
    if (ctx.state(rs::alpha_blend_enable) != 0 && !(source == 2 && dest == 1)) {
        // Only the low four bits of each factor are kept. Source 5 with dest 6 adds 5 << 24 and 6
        // << 28, while blending off leaves bits 24 to 31 at 0.
        k |= rasteriser_key{source & 15} << 24;
        k |= rasteriser_key{dest & 15} << 28;
    }
    // Only the low 12 bits of the vertex format go in, so formats that differ only above bit 11
    // share a key.
    k |= rasteriser_key{ctx.vertex_format & 0xFFF} << 32;
    return k;
}

raster_diagnostics_t::raster_diagnostics_t(sink_t sink) : sink_(std::move(sink)) {}

// The text is recorded before it is written, and the sink runs while the mutex is held. A sink
// must therefore not report into the same object. A repeat from any worker is dropped.
void raster_diagnostics_t::report(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!written_.insert(text).second) {
        return;
    }
    if (sink_) {
        sink_(text);
    } else {
        std::fputs(text.c_str(), stderr);
    }
}

void report_unsupported_states(const raster_context_t& ctx, rasteriser_key key, raster_diagnostics_t* diagnostics) {
    namespace rs = render_state;
    // Built on first use and shared by every context without its own diagnostics, so its duplicate
    // filter spans the process.
    static raster_diagnostics_t standard_error;
    // MONOENABLE is reported once in the life of the process, whatever its value.
    static std::atomic<bool> mono_reported{false};
    raster_diagnostics_t& out = diagnostics != nullptr ? *diagnostics : standard_error;
    // The states are unsigned; read as signed, a value such as 0xFFFFFFFF prints as -1.
    const auto signed_value = [&](std::uint32_t number) { return static_cast<std::int32_t>(ctx.state(number)); };

    const std::uint32_t map_blend = ctx.state(rs::texture_map_blend);
    // The combine check follows the key's texture bit, so points and untextured primitives never
    // report a combine, whatever the stage states hold.
    if (key::textured(key)) {
        if (ctx.interface_version < 3) {
            if (!texture_map_blend_supported(map_blend)) {
                out.report(text("Texture blend: %Xh\n", map_blend));
            }
        } else {
            const auto& stage = ctx.stage_states;
            const combine_op_t colour = combine_op(stage[stage_state::colour_op], stage[stage_state::colour_arg1],
                                                   stage[stage_state::colour_arg2]);
            const combine_op_t alpha = combine_op(stage[stage_state::alpha_op], stage[stage_state::alpha_arg1],
                                                  stage[stage_state::alpha_arg2]);
            if (colour == combine_op_t::none || alpha == combine_op_t::none) {
                const stage_words_t words = texture_stage_words(ctx);
                out.report(text("Texture blend: Color=%Xh Alpha=%Xh\n", words.colour, words.alpha));
            }
        }
    }
    // This check ignores the key and the interface version. An older textured key with
    // TEXTUREMAPBLEND 3 gets both "Texture blend: 3h" and "Texture map blend = 3".
    if (!texture_map_blend_supported(map_blend)) {
        out.report(text("Texture map blend = %d\n", signed_value(rs::texture_map_blend)));
    }
    const std::uint32_t shade = ctx.state(rs::shade_mode);
    if (shade != 1 && shade != 2) {
        out.report(text("Shade mode = %d\n", signed_value(rs::shade_mode)));
    }
    if (ctx.state(rs::fill_mode) != 3) {
        out.report(text("Fill mode = %d\n", signed_value(rs::fill_mode)));
    }
    // exchange tests and sets the flag in one step, so of several workers only the first to see
    // MONOENABLE set reports it.
    if (ctx.state(rs::mono_enable) != 0 && !mono_reported.exchange(true)) {
        out.report(text("Mono enable = %d\n", signed_value(rs::mono_enable)));
    }
    if (ctx.state(rs::specular_enable) != 0) {
        out.report(text("Specular enable = %d\n", signed_value(rs::specular_enable)));
    }
    if (ctx.state(rs::z_bias) != 0) {
        out.report(text("Z bias = %d\n", signed_value(rs::z_bias)));
    }
}

} // namespace windows::raster
