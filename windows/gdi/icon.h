// Icons and cursors: one GDI object kind (handle type 1Ah) over a colour
// bitmap and a mask bitmap. They are never drawn from those bitmaps directly:
// the first time one is wanted at a size it is turned into a 32-bit ARGB
// rendering (alpha from the AND mask) that the icon keeps, so cursors drawn
// every frame and icons repainted often cost a map lookup.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qel/bitmap.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/gdi_types.h"

namespace windows {

class icon_t : public gdiobj_t {
public:
    static constexpr uint8_t type_id = handle_type::icon;

    // Takes over both references without a further pin (bitmaps made for the
    // icon live on their creation pin); either may be empty. Without a colour
    // bitmap the mask holds the AND half above the XOR half. Pin count 1, not
    // yet registered.
    icon_t(handle_table_t* table, live_handle_t<bitmap_t>&& colour, live_handle_t<bitmap_t>&& mask,
           uint8_t flag, point_t hotspot);
    // The renderings go first, then the mask, then the colour bitmap.
    ~icon_t() override = default;

    // "C08h[Icon:32x32]": the handle and the natural size.
    void describe(qel::string_t& out, uint32_t value) const override;

    // The natural size: the mask's width, and its row count, halved when the
    // mask carries both halves. 0 x 0 without a mask.
    uint32_t natural_width() const;
    uint32_t natural_height() const;

    // Sizes a rendering may have; anything else (0, or beyond a guess far
    // above any icon) gets the empty rendering, which draws nothing.
    static constexpr uint32_t max_rendering_size = 4096;
    // Scaled renderings kept beside the natural one; older sizes are dropped.
    static constexpr size_t kept_scaled_renderings = 4;

    // The rendering at width x height, made (and kept) when missing; a refused
    // size gives an empty (0 x 0) rendering. Its own width and height always
    // equal the size asked for or are 0, so a loop bounded by either reads
    // inside it. Owned by the icon and valid until the next argb_image call
    // (an old size may then be dropped). Pixels are 0xAARRGGBB: alpha FFh
    // where the AND bit is 0, 0 where it is 1; a scaled rendering may hold any
    // alpha.
    const qel::direct_bitmap_t& argb_image(uint32_t width, uint32_t height);
    // The rendering at natural size into `out` (resized to it). Pixels outside
    // the mask or the colour bitmap are transparent; a natural size beyond
    // max_rendering_size leaves `out` empty.
    void convert_to_argb(qel::direct_bitmap_t& out) const;

    handle_allocation_t<bitmap_t> colour_bitmap;
    handle_allocation_t<bitmap_t> mask_bitmap;
    // ICONINFO fIcon as the creator gave it: 1 for icons and for cursors that
    // DestroyCursor must leave alone (the system cursors, shared loads).
    uint8_t flag = 0;
    // 1 when a monochrome icon shows nothing at all (AND all ones, XOR all
    // zeros); the desktop hides such a cursor.
    uint8_t is_blank = 0;
    point_t hotspot;
    // Key: width << 32 | height, one key per size. The natural rendering
    // stays; scaled ones are dropped oldest first beyond
    // kept_scaled_renderings.
    std::map<uint64_t, qel::direct_bitmap_t> renderings;
    // Keys of the scaled renderings, most recently used last.
    std::vector<uint64_t> recent_sizes;
};

} // namespace windows
