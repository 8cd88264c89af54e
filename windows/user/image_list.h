// The common controls' image list: an indexed set of icons of one nominal
// size. It keeps references to existing icons and copies no pixels; each
// stored icon is pinned once per entry, so DestroyIcon leaves an icon that a
// list still shows.
#pragma once

#include <cstdint>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/icon.h"

namespace windows {

class imagelist_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::imagelist;
    static constexpr uint8_t category_id = handle_category::other;

    // The highest index an image may be stored at.
    static constexpr int32_t largest_index = 65535;

    imagelist_t(handle_table_t* table, int32_t cx, int32_t cy, uint32_t flags)
        : handle_base_t(table, type_id, category_id), cx(cx), cy(cy), flags(flags) {}
    // Unpins every icon still stored, so that icons of a list that goes
    // away go too unless something else holds them.
    ~imagelist_t() override;

    // "C08h[ImageList:16x16]".
    void describe(qel::string_t& out, uint32_t value) const override;

    // Stores `icon` at `index` (0..largest_index), growing the list with
    // empty entries as needed: the new icon is pinned, the one it replaces
    // unpinned. The reference is consumed.
    void set_image(uint32_t index, live_handle_t<icon_t> icon);

    int32_t cx;
    int32_t cy;
    // The ILC_* flags, kept and not interpreted.
    uint32_t flags;
    // Indexed by image number; an entry may be empty.
    std::vector<live_handle_t<icon_t>> images;
};

} // namespace windows
