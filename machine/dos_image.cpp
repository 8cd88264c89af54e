// Taking DOS program files apart.
#include "machine/dos_image.h"

#include <algorithm>

#include "qel/exception.h"

namespace {

// Reads a little-endian word. The offset is compared with the size before subtracting, so a large
// offset cannot wrap the remaining-bytes check.
uint16_t word_at(const std::vector<uint8_t>& file, uint32_t offset) {
    if (offset > file.size() || file.size() - offset < 2)
        throw qel::safe_buffer_error_t("Out of bounds reading size %d from offset %d/%d", 2, int(offset),
                                       int(file.size()));
    return uint16_t(file[offset] | file[offset + 1] << 8);
}

} // namespace

uint32_t mz_header_t::image_size() const {
    uint32_t size = uint32_t(pages) * 512;
    // A zero count means the last page is full. Counts above 512 are clamped, so nothing is taken
    // off. Example: 3 pages with 100 bytes used gives 1536 - 412 = 1124.
    if (last_page_bytes) size -= 512 - std::min<uint32_t>(last_page_bytes, 512);
    return size;
}

// Fields are read at their fixed header offsets, so any file shorter than 1Ah bytes throws from
// word_at.
mz_header_t mz_header_t::parse(const std::vector<uint8_t>& file) {
    mz_header_t h;
    h.last_page_bytes = word_at(file, 0x02);
    h.pages = word_at(file, 0x04);
    h.relocation_count = word_at(file, 0x06);
    h.header_paragraphs = word_at(file, 0x08);
    h.min_extra = word_at(file, 0x0A);
    h.max_extra = word_at(file, 0x0C);
    h.ss = word_at(file, 0x0E);
    h.sp = word_at(file, 0x10);
    h.ip = word_at(file, 0x14);
    h.cs = word_at(file, 0x16);
    h.relocation_offset = word_at(file, 0x18);
    return h;
}

bool has_mz_signature(const std::vector<uint8_t>& file) {
    return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
}

dos_image_t parse_dos_image(const std::vector<uint8_t>& file) {
    dos_image_t image;
    if (!has_mz_signature(file)) {
        if (file.size() > dos_image_t::com_size_limit)
            throw qel::file_error_t("COM file too big (0x%X bytes)", uint32_t(file.size()));
        image.module_size = uint32_t(file.size());
        // A COM program gets the largest block, at least its 64 KB segment.
        image.minimum = 0x1000;
        image.maximum = 0xFFFF;
        return image;
    }
    image.mz = true;
    const mz_header_t& h = image.header = mz_header_t::parse(file);
    const uint32_t size = h.image_size();
    const uint32_t header_bytes = uint32_t(h.header_paragraphs) * 16;
    // Size is checked against the file first, then the header against size, so module_size never
    // underflows.
    if (size > file.size()) throw qel::file_error_t("Corrupt file");
    if (header_bytes > size) throw qel::file_error_t("Invalid file");
    image.module_offset = header_bytes;
    image.module_size = size - header_bytes;
    const uint32_t table = h.relocation_offset;
    // Dividing the remaining bytes by 4 compares entry counts without multiplying the count.
    if (h.relocation_count && (table > file.size() || (file.size() - table) / 4 < h.relocation_count))
        throw qel::safe_buffer_error_t("Out of bounds subsetting size %d from offset %d/%d",
                                       int(h.relocation_count) * 4, int(table), int(file.size()));
    for (uint32_t i = 0; i < h.relocation_count; ++i) {
        // Each entry is offset then segment. Offset 10h and segment 2 give 2*16 + 10h = 30h.
        const uint32_t target = uint32_t(word_at(file, table + i * 4 + 2)) * 16 + word_at(file, table + i * 4);
        // A word that would reach past the module is not patched.
        if (target + 2 <= image.module_size) image.relocations.push_back(target);
    }
    // The PSP, the load module and the extra paragraphs the header asks for:
    // the block holds everything the program may touch.
    const uint32_t needed = 0x10 + (image.module_size + 15) / 16;
    // Example: a module of 1234h bytes rounds up to 124h paragraphs, plus 10h for the PSP, giving
    // 134h. min_extra is added on top, and the total is capped at FFFFh.
    image.minimum = std::min<uint32_t>(needed + h.min_extra, 0xFFFF);
    // The maximum is never below the minimum, even when max_extra is smaller than min_extra.
    image.maximum = std::max(image.minimum, std::min<uint32_t>(needed + h.max_extra, 0xFFFF));
    return image;
}
