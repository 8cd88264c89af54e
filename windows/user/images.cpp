// Icons, cursors and bitmaps from a module's resources (LoadImage and the
// LoadBitmap, LoadIcon and LoadCursor forms), the choice of an image from an
// icon or cursor directory, CreateCursor, DestroyIcon and DrawIcon.
//
// A resource's bytes are read through the module's host view of them, cut
// at the size its resource entry gives, so no header field can make a load
// read another resource or leave the image.
#include <algorithm>
#include <cstring>
#include <memory>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/resources.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/user/metrics.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/user_resources.h"
#include "windows/user/user_state.h"

namespace windows {

namespace {

// The largest cursor CreateCursor makes, in either direction.
constexpr int32_t largest_created_cursor = 256;

// The predefined icons a program loads with a null instance, IDI_APPLICATION
// (32512) to IDI_WINLOGO (32517), are groups of the system module: the four
// message-box pictures for the four IDI_ names of those boxes, and the
// document picture for the application and the logo, which the module has
// no picture of their own for. Without this the commonest call for a class
// or list icon, LoadIcon(NULL, IDI_APPLICATION), gave no icon at all.
uint32_t predefined_icon_group(uint32_t name) {
    switch (name) {
    case 32512: return 200; // IDI_APPLICATION
    case 32513: return 103; // IDI_HAND: the stop sign
    case 32514: return 102; // IDI_QUESTION
    case 32515: return 101; // IDI_EXCLAMATION
    case 32516: return 104; // IDI_ASTERISK: the information sign
    case 32517: return 200; // IDI_WINLOGO
    default: return name;
    }
}

std::span<const uint8_t> bytes_of(const safe_buffer_t& view) {
    return std::span<const uint8_t>(view.data, size_t(view.size()));
}

live_handle_t<resource_t> find_image_resource(windows_process_t& process, bool wide, uint32_t instance,
                                              uint32_t type, uint32_t name) {
    return wide ? FindResourceW(process, instance, type, name, 0)
                : FindResourceA(process, instance, type, name, 0);
}

// A block for a bitmap that sizes its pixels itself.
guest_block_t empty_block(windows_process_t& process) {
    return guest_block_t(process.machine, process.machine ? process.machine->current_process : 0);
}

// Drops the creation pin of a bitmap that no icon took over.
void discard(live_handle_t<bitmap_t>& bitmap) {
    if (bitmap) bitmap->unpin();
    bitmap.reset();
}

} // namespace

uint32_t load_image(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t type,
                    uint32_t flags, bool wide) {
    if (flags & lr_loadfromfile) fatal_report(process.machine, "Unsupported LoadImage flags: %Xh\n", flags);
    if (instance == 0) instance = process.system_module;
    const auto module_entry = process.modules.find(instance & ~uint32_t(3));
    if (module_entry == process.modules.end() || !module_entry->second) return 0;
    if (type > image_cursor) return 0;

    live_handle_t<resource_t> image;
    if (type == image_bitmap) {
        image = find_image_resource(process, wide, instance, rt_bitmap, name);
    } else {
        const bool icon = type == image_icon;
        // Without a directory the name may name an image resource directly.
        if (live_handle_t<resource_t> directory =
                find_image_resource(process, wide, instance, icon ? rt_group_icon : rt_group_cursor, name))
            name = choose_directory_entry(bytes_of(directory->module->resource_bytes(directory->data_entry)),
                                          icon, flags);
        image = find_image_resource(process, wide, instance, icon ? rt_icon : rt_cursor, name);
    }
    if (!image) return 0;
    const module_t& module = *image->module;
    uint32_t address = 0;
    try {
        address = module.resource_address(image->data_entry).address;
    } catch (const qel::safe_buffer_error_t&) {
        return 0;
    }
    const bool shared = type != image_bitmap && (flags & lr_shared);
    if (shared) {
        if (auto it = process.user_state->icons.find(address);
            it != process.user_state->icons.end() && it->second)
            return it->second.handle;
    }

    const safe_buffer_t view = module.resource_bytes(image->data_entry);
    image_resource_t read;
    switch (read_image_resource(bytes_of(view), type, read)) {
    case image_read_t::ok: break;
    case image_read_t::refused: return 0;
    case image_read_t::compressed:
        fatal_report(process.machine, "Unsupported compression type %d", int(read.header.biCompression));
    }

    if ((flags & lr_loadmap3dcolors) && !read.colours.empty()) map_3d_colours(read.colours);
    const uint32_t bit_count = read.header.biBitCount;
    if ((flags & lr_loadtransparent) && bit_count <= 8 && read.bits_read > 0) {
        // The first stored pixel's colour shows the window colour instead.
        const uint32_t index = view.data[read.bits_offset] >> (8 - bit_count);
        if (index < read.colours.size()) read.colours[index] = system_color_table[color_window];
    }

    guest_block_t block(process, read.block_size);
    std::memcpy(block.host, view.data + read.bits_offset, read.bits_read);
    const int32_t width = read.header.biWidth;
    const int32_t rows = int32_t(magnitude(read.header.biHeight));
    std::unique_ptr<bitmap_t> made =
        bitmap_t::adopt(process.handles, read.header, std::move(read.colours), std::move(block));
    if (!made) return 0;
    const uint32_t bitmap_handle = process.handles->allocate(std::move(made));
    if (type == image_bitmap || !bitmap_handle) return bitmap_handle;

    live_handle_t<bitmap_t> colour(process.handles, bitmap_handle);
    live_handle_t<bitmap_t> mask;
    if (bit_count == 1) {
        // One bitmap of both halves: AND mask above, XOR image below.
        mask = std::move(colour);
    } else {
        std::unique_ptr<bitmap_t> plane =
            bitmap_t::create(process.handles, width, rows, 1, empty_block(process), true);
        if (!plane) {
            discard(colour);
            return 0;
        }
        const uint32_t bytes = std::min<uint32_t>(read.mask_size, plane->pixels.size);
        std::memcpy(plane->pixels.host, view.data + read.mask_offset, bytes);
        mask = live_handle_t<bitmap_t>(process.handles, process.handles->allocate(std::move(plane)));
        if (!mask) {
            discard(colour);
            return 0;
        }
    }
    // The icon takes over the bitmaps' creation pins: they go with it.
    const uint32_t handle = process.handles->allocate(std::make_unique<icon_t>(
        process.handles, std::move(colour), std::move(mask), uint8_t(shared ? 1 : 0), read.hotspot));
    if (handle && shared)
        process.user_state->icons.insert_or_assign(address, live_handle_t<icon_t>(process.handles, handle));
    return handle;
}

uint32_t LoadImageA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t type, int32_t,
                    int32_t, uint32_t flags) {
    return load_image(process, instance, name, type, flags, false);
}

uint32_t LoadImageW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t type, int32_t,
                    int32_t, uint32_t flags) {
    return load_image(process, instance, name, type, flags, true);
}

uint32_t LoadBitmapA(windows_process_t& process, uint32_t instance, uint32_t name) {
    return load_image(process, instance, name, image_bitmap, 0, false);
}

uint32_t LoadBitmapW(windows_process_t& process, uint32_t instance, uint32_t name) {
    return load_image(process, instance, name, image_bitmap, 0, true);
}

uint32_t LoadIconA(windows_process_t& process, uint32_t instance, uint32_t name) {
    if (instance == 0) name = predefined_icon_group(name);
    return load_image(process, instance, name, image_icon, lr_shared, false);
}

uint32_t LoadIconW(windows_process_t& process, uint32_t instance, uint32_t name) {
    if (instance == 0) name = predefined_icon_group(name);
    return load_image(process, instance, name, image_icon, lr_shared, true);
}

uint32_t LoadCursorA(windows_process_t& process, uint32_t instance, uint32_t name) {
    if (instance == 0)
        if (auto it = process.user_state->cursors.find(name);
            it != process.user_state->cursors.end() && it->second)
            return it->second.handle;
    return load_image(process, instance, name, image_cursor, lr_shared, false);
}

uint32_t LoadCursorW(windows_process_t& process, uint32_t instance, uint32_t name) {
    if (instance == 0)
        if (auto it = process.user_state->cursors.find(name);
            it != process.user_state->cursors.end() && it->second)
            return it->second.handle;
    return load_image(process, instance, name, image_cursor, lr_shared, true);
}

uint32_t LookupIconIdFromDirectoryEx(windows_process_t& process, uint32_t directory, uint32_t icon, int32_t,
                                     int32_t, uint32_t flags) {
    // The directory lies in guest memory with no size beside it: its header
    // says how many entries to read.
    std::vector<uint8_t> bytes(6);
    process.cpu->read_linear(bytes.data(), directory, 6);
    const uint32_t count = uint32_t(bytes[4] | bytes[5] << 8);
    bytes.resize(6 + 14 * size_t(count));
    if (count) process.cpu->read_linear(bytes.data() + 6, directory + 6, 14 * count);
    return choose_directory_entry(bytes, icon != 0, flags);
}

uint32_t LookupIconIdFromDirectory(windows_process_t& process, uint32_t directory, uint32_t icon) {
    // Cursors are looked up as monochrome.
    return LookupIconIdFromDirectoryEx(process, directory, icon, 32, 32, icon ? 0 : lr_monochrome);
}

uint32_t CreateCursor(windows_process_t& process, uint32_t, int32_t x_hotspot, int32_t y_hotspot,
                      int32_t width, int32_t height, uint32_t and_plane, uint32_t xor_plane) {
    if (width < 1 || width > largest_created_cursor || height < 1 || height > largest_created_cursor)
        return 0;
    std::unique_ptr<bitmap_t> planes =
        bitmap_t::create(process.handles, width, 2 * height, 1, empty_block(process), false);
    if (!planes) return 0;
    // Each plane comes as rows of (width + 7) / 8 bytes; the bitmap's rows
    // are DWORD-aligned, so they are copied one by one (the two agree for
    // the usual 32-pixel width).
    const uint32_t row_bytes = (uint32_t(width) + 7) >> 3;
    for (int32_t y = 0; y < height; ++y) {
        process.cpu->read_linear(planes->row(uint32_t(y)), and_plane + uint32_t(y) * row_bytes, row_bytes);
        process.cpu->read_linear(planes->row(uint32_t(height + y)), xor_plane + uint32_t(y) * row_bytes,
                                 row_bytes);
    }
    live_handle_t<bitmap_t> mask(process.handles, process.handles->allocate(std::move(planes)));
    if (!mask) return 0;
    return process.handles->allocate(std::make_unique<icon_t>(process.handles, live_handle_t<bitmap_t>(),
                                                              std::move(mask), uint8_t(0),
                                                              point_t{x_hotspot, y_hotspot}));
}

uint32_t DestroyIcon(windows_process_t& process, uint32_t handle) {
    live_handle_t<icon_t> icon(process.handles, handle);
    // Shared icons and the system cursors belong to the system.
    if (!icon || icon->flag) return 0;
    icon->unpin();
    return 1;
}

uint32_t DrawIcon(windows_process_t& process, uint32_t dc_handle, int32_t x, int32_t y,
                  uint32_t icon_handle) {
    live_handle_t<dc_t> dc(process.handles, dc_handle);
    live_handle_t<icon_t> icon(process.handles, icon_handle);
    if (!dc || !icon) return 0;
    // Every icon is drawn at 32 x 32, whatever its own size.
    dc->draw_icon(rect_t{x, y, wrapping_add(x, 32), wrapping_add(y, 32)}, std::move(icon));
    return 1;
}

} // namespace windows
