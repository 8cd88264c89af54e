#include "windows/core/system16.h"

#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qel/vpath.h"
#include "windows/core/address_space.h"
#include "windows/core/handles.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/user/user_state.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

// The icon images and cursor masks, drawn as text under resources/windows.
#include "windows/core/system_pictures.inc"

constexpr const char* module_name = "SYSTEM16.DLL";
constexpr uint32_t language_us_english = 0x409;

static_assert(exclamation_icon16.size() == 744 && exclamation_icon2.size() == 304);
static_assert(question_icon16.size() == 744 && question_icon2.size() == 304);
static_assert(stop_icon16.size() == 744 && stop_icon2.size() == 304);
static_assert(information_icon16.size() == 744 && information_icon2.size() == 304);
static_assert(document_icon16.size() == 296);

// One image of a group icon's directory.
struct group_member_t {
    uint8_t size;
    uint8_t colours;
    uint16_t bits_per_pixel;
    uint32_t bytes;
    uint16_t id;
};

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// A group icon resource: {reserved 0, type 1, count}, then 14 bytes per image
// {width, height, colour count, reserved, planes, bits per pixel, bytes, id}.
std::vector<uint8_t> group_directory(std::initializer_list<group_member_t> members) {
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, uint32_t(members.size()));
    for (const group_member_t& member : members) {
        out.push_back(member.size);
        out.push_back(member.size);
        out.push_back(member.colours);
        out.push_back(0);
        put16(out, 1);
        put16(out, member.bits_per_pixel);
        put16(out, member.bytes & 0xFFFF);
        put16(out, member.bytes >> 16);
        put16(out, member.id);
    }
    return out;
}

// The usual pair of a system icon: 16 colours and black and white, 32 x 32.
std::vector<uint8_t> icon_pair(uint16_t colour_id, uint16_t mono_id) {
    return group_directory({{32, 16, 4, 744, colour_id}, {32, 2, 1, 304, mono_id}});
}

struct resource_row_t {
    uint16_t type;
    uint16_t id;
    std::span<const uint8_t> data;
};

struct cursor_record_t {
    uint32_t id;
    int8_t hotspot_x;
    int8_t hotspot_y;
    const std::array<uint8_t, 256>& masks;
};

// In this order: the cursor map's ids follow the IDC_ constants.
const std::array<cursor_record_t, system_cursor_count> cursor_records = {{
    {32512, 10, 10, arrow_cursor},       // IDC_ARROW
    {32513, 10, 10, ibeam_cursor},       // IDC_IBEAM
    {32514, 10, 10, wait_cursor},        // IDC_WAIT
    {32515, 10, 10, cross_cursor},       // IDC_CROSS
    {32516, 10, 10, uparrow_cursor},     // IDC_UPARROW
    {32642, 10, 10, sizenwse_cursor},    // IDC_SIZENWSE
    {32643, 10, 10, sizenesw_cursor},    // IDC_SIZENESW
    {32644, 10, 10, sizewe_cursor},      // IDC_SIZEWE
    {32645, 10, 10, sizens_cursor},      // IDC_SIZENS
    {32646, 10, 10, sizeall_cursor},     // IDC_SIZEALL
    {32648, 10, 10, no_cursor},          // IDC_NO
    {32649, 10, 10, hand_cursor},        // IDC_HAND
    {32650, 10, 10, appstarting_cursor}, // IDC_APPSTARTING
    {32651, 10, 10, help_cursor},        // IDC_HELP
}};

qel::wstring_t resource_key(uint16_t type, uint16_t id) {
    const std::string text = "\\#" + std::to_string(type) + "\\#" + std::to_string(id);
    qel::wstring_t key;
    for (char c : text)
        key += char16_t(c);
    return key;
}

} // namespace

void build_system16_module(windows_process_t& process) {
    // The group directories are made here; the images come from the pictures.
    const std::vector<uint8_t> exclamation = icon_pair(7, 8);
    const std::vector<uint8_t> question = icon_pair(9, 10);
    const std::vector<uint8_t> stop = icon_pair(11, 12);
    const std::vector<uint8_t> information = icon_pair(13, 14);
    // The single-image directory is stored as 22 bytes, its 20 followed by two
    // zero bytes, which keeps the image after it at its customary offset.
    std::vector<uint8_t> document = group_directory({{16, 16, 4, 296, 100}});
    document.resize(22, 0);
    const std::array<resource_row_t, system16_resource_count> rows = {{
        {rt_group_icon, 101, exclamation},
        {rt_icon, 7, exclamation_icon16},
        {rt_icon, 8, exclamation_icon2},
        {rt_group_icon, 102, question},
        {rt_icon, 9, question_icon16},
        {rt_icon, 10, question_icon2},
        {rt_group_icon, 103, stop},
        {rt_icon, 11, stop_icon16},
        {rt_icon, 12, stop_icon2},
        {rt_group_icon, 104, information},
        {rt_icon, 13, information_icon16},
        {rt_icon, 14, information_icon2},
        {rt_group_icon, 200, document},
        {rt_icon, 100, document_icon16},
    }};

    guest_block_t block(process.machine, process.machine ? process.machine->current_process : 0);
    block.resize(system16_image_size, true);
    auto owned = std::make_unique<module_t>(qel::string_t(vpath_t(module_name)), std::move(block));
    module_t& module = *owned;
    const uint32_t handle = module.base();
    // A module recorded at this base before is gone; its memory cannot be
    // this block's, which was free until now.
    process.modules.insert_or_assign(handle, std::move(owned));
    process.win16_state->instances[(handle >> 12) & 0xFFFF] = handle;

    if (process.is_16bit && process.descriptor_host)
        module.selector = alloc_selectors(process.descriptor_host, handle, system16_image_size, false);
    module.set_directory(directory_index::resources, 0, system16_image_size);

    // The first 8 bytes stay as the allocation left them; each resource is
    // its data entry {offset, size} followed by its data.
    // The rows' types and ids, and so their keys, are the same in every
    // process: the keys are made once.
    static const std::array<qel::wstring_t, system16_resource_count> keys = [&rows] {
        std::array<qel::wstring_t, system16_resource_count> out;
        for (size_t i = 0; i < rows.size(); ++i)
            out[i] = resource_key(rows[i].type, rows[i].id);
        return out;
    }();
    uint8_t* image = module.image.host;
    uint32_t cursor = 8;
    for (size_t i = 0; i < rows.size(); ++i) {
        const resource_row_t& row = rows[i];
        const uint32_t size = uint32_t(row.data.size());
        const uint32_t entry[2] = {cursor + 8, size};
        std::memcpy(image + cursor, entry, sizeof entry);
        std::memcpy(image + cursor + 8, row.data.data(), size);
        module.resources.emplace(keys[i], module_t::resource_entry_t{cursor, language_us_english});
        cursor += size + 8;
    }
}

void create_system_cursors(windows_process_t& process) {
    const module_t* system16 = find_module(process, module_name);
    process.system_module = system16 ? system16->base() : 0;

    handle_table_t* table = process.handles;
    const uint32_t owner = process.machine ? process.machine->current_process : 0;
    for (const cursor_record_t& record : cursor_records) {
        // One 32 x 64 mask, top-down: the AND half above the XOR half, as the
        // record holds them.
        std::unique_ptr<bitmap_t> mask =
            bitmap_t::create(table, 32, 64, 1, guest_block_t(process.machine, owner), false);
        if (!mask) continue;
        bitmap_t* pixels = mask.get();
        live_handle_t<bitmap_t> mask_reference(table, table->allocate(std::move(mask)));
        // A full handle table leaves the cursor out; its users find no entry.
        if (!mask_reference) continue;
        std::memcpy(pixels->pixels.host, record.masks.data(), record.masks.size());

        const uint32_t handle = table->allocate(
            std::make_unique<icon_t>(table, live_handle_t<bitmap_t>(), std::move(mask_reference), uint8_t(1),
                                     point_t{record.hotspot_x, record.hotspot_y}));
        live_handle_t<icon_t> cursor(table, handle);
        if (!cursor) continue;
        // No guest handle holds a system cursor: it lives exactly as long as
        // the references to it, the map's first.
        cursor->unpin();
        process.user_state->cursors.insert_or_assign(record.id, std::move(cursor));
    }
}

} // namespace windows
