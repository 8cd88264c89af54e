/*
 * Builds the built-in font's code point map, loads the image slots from PNG files and resolves a
 * character code to the image or glyph it is drawn from. ui_glyph_source builds the map on first
 * use, but the image slots hold something only after load_ui_images has run.
 */
#include "frontend/ui/font.h"

#include "qel/png.h"
#include "qel/safe_buffer.h"
#include "qel/vpath.h"

uint16_t ui_font_map[65536];
qel::direct_bitmap_t* ui_images[ui_image_slot_count];

void ui_font_build_map() {
    if (ui_font_map[0x20] != 0) return;
    // Every code point first leads to record 1, '?'; the records from 2 up to the terminator then
    // overwrite their own entries, a later duplicate winning.
    for (auto& entry : ui_font_map)
        entry = 1;
    for (size_t j = 2; ui_font_glyphs[j].code_point != 0; j++)
        ui_font_map[ui_font_glyphs[j].code_point] = uint16_t(j);
}

void load_ui_images(const ui_file_reader_t& read_file, const qel::string_t& folder) {
    if (ui_images[0]) return;
    static constexpr size_t limit = 104857600; // 100 MiB
    for (size_t slot = 0; slot < 12; slot++) {
        qel::string_t name;
        if (slot == 0)
            name = "branox_logo.png";
        else
            name.format("volume%u.png", unsigned(slot - 1));
        qel::string_t path = folder;
        if (!path.empty() && path.back() != '\\') path += '\\';
        path += name;
        vpath_t normalized(path);
        std::vector<uint8_t> bytes = read_file(normalized, limit);
        qel::safe_buffer_t buffer(bytes.data(), bytes.size());
        ui_images[slot] = new qel::png_bitmap_t(buffer);
    }
}

ui_glyph_source_t ui_glyph_source(uint32_t code, const std::vector<qel::direct_bitmap_t*>* element_images) {
    ui_glyph_source_t source;
    // Bits 11-15 pick a block of 2048 codes and bits 0-10 the place in it: 0xE803 gives block
    // 0x1D, low 3 and so ui_images[3]; 0xF002 gives element image 2.
    uint32_t block = (code >> 11) & 0x1F, low = code & 0x7FF;
    if (block == 0x1D) {
        // U+E800-U+EFFF: only the first 16 are slots; the rest fall to the
        // font (and so to '?').
        if (low < ui_image_slot_count) {
            source.image = ui_images[low];
            return source;
        }
    } else if (block == 0x1E && element_images && low < element_images->size()) {
        source.image = (*element_images)[low];
        return source;
    }
    ui_font_build_map();
    // Codes past the slots or the element's list fall through to the font, and a code point above
    // U+FFFF gets no source at all.
    uint32_t code_point = code & 0x1FFFF;
    if (code_point < 0x10000) source.glyph = &ui_font_glyphs[ui_font_map[code_point]];
    return source;
}
