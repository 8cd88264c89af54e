#pragma once
// The colour and alpha operations of the texture combine, as the key
// builder forms them from the device's texture state: from stage 0's
// operation and arguments on device interfaces of version 3 and later, from
// D3DRENDERSTATE_TEXTUREMAPBLEND on older ones. A result of none for a
// textured key means the states ask for a combine this rasteriser lacks;
// the worker reports it and draws with the generic rasteriser.
#include <cstdint>

#include "windows/directx/raster/key_fields.h"

namespace windows::raster {

// D3DTEXTUREOP and D3DTA values that the mapping recognises.
inline constexpr std::uint32_t d3dtop_selectarg1 = 2;
inline constexpr std::uint32_t d3dtop_selectarg2 = 3;
inline constexpr std::uint32_t d3dtop_modulate = 4;
inline constexpr std::uint32_t d3dta_diffuse = 0;
inline constexpr std::uint32_t d3dta_current = 1;
inline constexpr std::uint32_t d3dta_texture = 2;

// The word the worker reports and classifies: (operation << 16) |
// (argument 1 << 8) | argument 2.
constexpr std::uint32_t texture_stage_word(std::uint32_t operation, std::uint32_t argument1,
                                           std::uint32_t argument2) {
    return operation << 16 | argument1 << 8 | argument2;
}

// Classifies the low 24 bits of a stage word. An argument with a modifier
// (D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE) or another source (TFACTOR,
// SPECULAR) matches nothing; the argument an operation does not select is
// not examined.
constexpr combine_op_t combine_op_from_stage_word(std::uint32_t word) {
    const std::uint32_t op = word >> 16 & 0xFF;
    const std::uint32_t a1 = word >> 8 & 0xFF;
    const std::uint32_t a2 = word & 0xFF;
    const auto is_diffuse = [](std::uint32_t a) { return a == d3dta_diffuse || a == d3dta_current; };
    switch (op) {
    case d3dtop_modulate:
        if ((is_diffuse(a1) && a2 == d3dta_texture) || (a1 == d3dta_texture && is_diffuse(a2))) {
            return combine_op_t::modulate;
        }
        return combine_op_t::none;
    case d3dtop_selectarg1:
        return is_diffuse(a1) ? combine_op_t::diffuse
                              : (a1 == d3dta_texture ? combine_op_t::texture : combine_op_t::none);
    case d3dtop_selectarg2:
        return is_diffuse(a2) ? combine_op_t::diffuse
                              : (a2 == d3dta_texture ? combine_op_t::texture : combine_op_t::none);
    default: return combine_op_t::none;
    }
}

struct combine_ops_t {
    combine_op_t colour = combine_op_t::none;
    combine_op_t alpha = combine_op_t::none;
};

// Older device interfaces: D3DRENDERSTATE_TEXTUREMAPBLEND alone. MODULATE
// takes the texture's alpha when its pixel format has an alpha mask and
// modulates otherwise (the converted texels of an opaque format have alpha
// 255, so that leaves the diffuse alpha).
constexpr combine_ops_t combine_ops_from_texture_map_blend(std::uint32_t value, bool texture_has_alpha) {
    switch (value) {
    case 1: // D3DTBLEND_DECAL
        return {combine_op_t::texture, combine_op_t::texture};
    case 2: // D3DTBLEND_MODULATE
        return {combine_op_t::modulate, texture_has_alpha ? combine_op_t::texture : combine_op_t::modulate};
    case 4: // D3DTBLEND_MODULATEALPHA
        return {combine_op_t::modulate, combine_op_t::modulate};
    default: return {};
    }
}

} // namespace windows::raster
