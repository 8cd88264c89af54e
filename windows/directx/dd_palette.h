// The DirectDraw palette: 256 colour entries an 8-bit primary is shown
// through, linked both ways with the surface it was last set on.
#pragma once

#include <cstdint>
#include <vector>

#include "windows/core/com_objects.h"
#include "windows/core/handles.h"

namespace windows {

class directdraw_t;
class dd_surface_t;

// A guest PALETTEENTRY {red, green, blue, flags} read as a little-endian
// dword, as the composition takes it: blue in bits 0-7, green 8-15, red
// 16-23, flags 24-31.
constexpr uint32_t palette_entry_from_guest(uint32_t v) {
    return ((v >> 16) & 0xFF) | ((v & 0xFF) << 16) | (v & 0xFF00FF00);
}

class dd_palette_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::dd_palette;
    static constexpr uint8_t category_id = handle_category::com;

    // `count` entries from `values` (guest PALETTEENTRY dwords; fewer leave
    // the rest zero).
    dd_palette_t(handle_table_t* table, live_handle_t<directdraw_t> owner, uint32_t count,
                 const std::vector<uint32_t>& values);
    ~dd_palette_t() override;

    // "%Xh[IDirectDrawPalette]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // The last pin went: the surface forgets this palette, when it still
    // names it.
    void on_close() override;

    void set_surface(live_handle_t<dd_surface_t> s);

    live_handle_t<directdraw_t> directdraw;
    live_handle_t<dd_surface_t> surface;
    std::vector<uint32_t> entries;
};

} // namespace windows
