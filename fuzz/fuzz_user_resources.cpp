// libFuzzer target for USER's resource readers: icon and cursor directories,
// image resources (bitmaps, icons, cursors), accelerator resources and string
// blocks. The first byte picks the reader and its options, the rest is the
// resource. Whatever a reader accepts must lie inside the resource: offsets
// and sizes within the input, colour tables within their limits, blocks at
// least the size of what is copied into them. String blocks may end with the
// bounds error and nothing else. Starting inputs: fuzz/corpus/user_resources/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qel/exception.h"
#include "qel/safe_buffer.h"
#include "windows/user/user_resources.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void image(std::span<const uint8_t> data, uint32_t type) {
    windows::image_resource_t out;
    if (windows::read_image_resource(data, type, out) != windows::image_read_t::ok) return;
    const uint64_t size = data.size();
    check(uint64_t(out.bits_offset) + out.bits_read <= size);
    check(out.block_size >= out.bits_read);
    check(out.colours.size() <= 256);
    check(out.header.biWidth >= 1 && out.header.biWidth <= windows::largest_resource_image);
    if (out.mask_size) check(uint64_t(out.mask_offset) + out.mask_size <= size);
    const uint64_t rows = out.header.biHeight < 0 ? -int64_t(out.header.biHeight) : out.header.biHeight;
    check(windows::resource_row_bytes(out.header.biWidth, out.header.biBitCount) * rows <= out.block_size);
    std::vector<uint32_t> colours = out.colours;
    windows::map_3d_colours(colours);
    check(colours.size() == out.colours.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = bytes[0];
    const std::span<const uint8_t> data(bytes + 1, size - 1);
    switch (selector & 7) {
    case 0: (void)windows::choose_directory_entry(data, selector & 8, selector >> 4); break;
    case 1: image(data, windows::image_bitmap); break;
    case 2: image(data, windows::image_icon); break;
    case 3: image(data, windows::image_cursor); break;
    case 4: {
        const bool win16 = selector & 8;
        const auto entries = windows::read_accelerator_resource(data, win16);
        check(entries.size() * (win16 ? 5 : 8) <= data.size());
        for (size_t i = 0; i + 1 < entries.size(); ++i)
            check(!(entries[i].fVirt & windows::accel_last));
        (void)windows::find_accelerator(entries, data.empty() ? 0 : data[0], selector >> 4);
        break;
    }
    default: {
        const safe_buffer_t block(data.data(), data.size());
        try {
            const windows::block_string_t s = (selector & 8)
                                                  ? windows::read_block_string16(block, selector >> 4)
                                                  : windows::read_block_string32(block, selector >> 4);
            check(s.text.size() <= data.size());
        } catch (const qel::safe_buffer_error_t&) {
        }
        break;
    }
    }
    return 0;
}
