// A surface's pixels as the 32-bit ARGB texels the rasterisers read, rows a
// power of two apart; converted again only after a tracked write.
#include <cstdio>

#include "windows/directx/dd_surface.h"

namespace windows {

void dd_surface_t::to_argb_texture() {
    if (!texture_stale) return;
    texture_stale = 0;
    if (texel_stride_log2 == 0) {
        texel_stride_log2 = texel_stride_log2_for(width());
        texels.resize(size_t(height()) << texel_stride_log2, 0);
    }
    const texture_format_t format = texture_format(bits(), get(ddsd::pf_alpha), get(ddsd::pf_red),
                                                   get(ddsd::pf_green), get(ddsd::pf_blue));
    if (format == texture_format_t::unknown) {
        std::fprintf(stderr, "Unknown texture format %Xh %Xh %Xh %Xh\n", get(ddsd::pf_alpha),
                     get(ddsd::pf_red), get(ddsd::pf_green), get(ddsd::pf_blue));
        return;
    }
    // A lost surface, or one whose size changed since the stride was
    // chosen, has nothing to convert into these texels.
    const dd_pixels_t source = view();
    if (!source.pixels || (size_t(source.height) << texel_stride_log2) > texels.size() ||
        (uint32_t(1) << texel_stride_log2) < source.width)
        return;
    convert_texels(source, format, texels.data(), texel_stride_log2);
}

} // namespace windows
