// The headers of an NE file and the layout of its segments in the image.
#include "qel/exception.h"
#include "windows/core/loader/ne_loader.h"

namespace windows {

ne_layout_t ne_read_layout(const safe_buffer_t& file) {
    ne_layout_t layout;
    layout.file_size = uint32_t(file.size());

    if (file.read_u16le(0) != 0x5A4D) throw qel::file_error_t("Invalid file"); // "MZ"
    if (file.read_u16le(0x18) != 0x40) throw qel::file_error_t("Invalid file");
    uint32_t header_offset = file.read_u32le(0x3C);
    safe_buffer_t header = ne_view_to_end(file, header_offset);
    if (header.read_u16le(0) != 0x454E) throw qel::file_error_t("Invalid file"); // "NE"
    if (header.read_u8(0x36) != 2) throw qel::file_error_t("Invalid file");      // Windows

    ne_header_t& h = layout.header;
    h.offset = header_offset;
    h.entry_table_offset = header.read_u16le(0x04);
    h.entry_table_length = header.read_u16le(0x06);
    h.flags = header.read_u16le(0x0C);
    h.auto_data_segment = header.read_u16le(0x0E);
    h.heap_size = header.read_u16le(0x10);
    h.stack_size = header.read_u16le(0x12);
    h.ip = header.read_u16le(0x14);
    h.cs = header.read_u16le(0x16);
    h.segment_count = header.read_u16le(0x1C);
    h.module_reference_count = header.read_u16le(0x1E);
    h.segment_table_offset = header.read_u16le(0x22);
    h.resource_table_offset = header.read_u16le(0x24);
    h.resident_names_offset = header.read_u16le(0x26);
    h.module_references_offset = header.read_u16le(0x28);
    h.imported_names_offset = header.read_u16le(0x2A);
    h.nonresident_names_offset = header.read_u32le(0x2C);
    h.alignment_shift = header.read_u16le(0x32);
    // Segment offsets are sectors of 1 << shift bytes in a file whose size
    // fits in 32 bits: a larger shift describes no file at all.
    if (h.alignment_shift > 15) throw qel::file_error_t("Invalid file");

    safe_buffer_t table = header.subset(h.segment_table_offset, uint64_t(h.segment_count) * 8);
    layout.segments.reserve(size_t(h.segment_count) + 1);
    layout.segments.push_back({0, layout.file_size, layout.file_size, 0, 0, 0, false, 0});

    uint64_t end = (uint64_t(layout.file_size) + 15) & ~uint64_t(15);
    for (uint32_t i = 0; i < h.segment_count; ++i) {
        ne_segment_t segment;
        uint16_t sector = table.next_u16le();
        uint16_t length = table.next_u16le();
        segment.flags = table.next_u16le();
        uint16_t minimum = table.next_u16le();
        segment.file_offset = uint32_t(sector) << h.alignment_shift;
        segment.minimum = minimum == 0 ? 0x10000 : minimum;
        // A sector of 0 means the segment has no data in the file; its memory
        // starts out zero.
        if (sector != 0) {
            segment.file_length = length == 0 ? 0x10000 : length;
            // The segment is used in place or copied from here, so its data
            // must lie wholly inside the file.
            file.subset(segment.file_offset, segment.file_length);
        }
        if ((segment.flags & ne_segment_type_mask) == ne_segment_data) {
            segment.moved = true;
            segment.image_offset = uint32_t(end);
            segment.memory_size = 0x10000;
            end += 0x10000;
        } else if (segment.file_length < segment.minimum) {
            segment.moved = true;
            segment.image_offset = uint32_t(end);
            segment.memory_size = segment.minimum;
            end += (uint64_t(segment.minimum) + 15) & ~uint64_t(15);
        } else {
            segment.image_offset = segment.file_offset;
            segment.memory_size = segment.file_length;
        }
        layout.segments.push_back(segment);
    }
    layout.image_size = end;

    // The self-loader's boot routine: its offset is the word at 4 in segment 1.
    if (h.self_loading() && h.segment_count >= 1)
        layout.boot_ip = file.read_u16le(uint64_t(layout.segments[1].file_offset) + 4);
    return layout;
}

} // namespace windows
