// The overlay's built-in font: 235 anti-aliased proportional glyphs in cells
// 44 pixels high, packed as run-length coverage, with a map from every code
// point of the Basic Multilingual Plane to its glyph, and 16 image slots that
// stand in a text like characters (the logo and the volume gauges).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "qel/bitmap.h"
#include "qel/string.h"

// One glyph record. Record 0 is a header {999999, cell height}; record 1 is
// '?', which also stands for every code point the font lacks; a record with
// code point 0 ends the table.
struct ui_glyph_t {
    int32_t code_point;
    int32_t advance;      // pen advance in pixels
    int32_t bitmap_width; // pixels per row; 0 or less: no bitmap
    int32_t bitmap_height;
    int32_t x_offset;     // of the bitmap from the pen (may be negative)
    int32_t kind;         // 9 for the key symbols, 10 for the rest (not read)
    int32_t data_offset;  // of the glyph's runs in ui_font_bitmaps
};

constexpr int32_t ui_font_cell_height = 44;
constexpr size_t ui_font_glyph_count = 235;

// Header, 235 glyphs, terminator. The terminator's data offset is the end of
// the run data, so that a glyph's runs end where the next record's begin.
extern const ui_glyph_t ui_font_glyphs[ui_font_glyph_count + 2];
extern const uint8_t ui_font_bitmaps[];
extern const size_t ui_font_bitmaps_size;

// Record index for each code point U+0000-U+FFFF; built by ui_font_build_map.
extern uint16_t ui_font_map[65536];
// Fills ui_font_map once (while the space's entry is still 0): unknown code
// points lead to '?'.
void ui_font_build_map();

// Images for U+E800 + i; filled by load_ui_images, owned by the process.
constexpr size_t ui_image_slot_count = 16;
extern qel::direct_bitmap_t* ui_images[ui_image_slot_count];

// Reads a whole file of the program's resources: (path, byte limit) to its
// bytes, empty when it does not exist.
using ui_file_reader_t = std::function<std::vector<uint8_t>(const qel::string_t& path, size_t limit)>;

// Fills slots 0 ("branox_logo.png") and 1-11 ("volume0.png" to
// "volume10.png") from PNG files of `folder`. Does nothing once slot 0 is
// set. A file that is missing or broken throws the PNG reader's exception;
// the slots filled before it stay filled.
void load_ui_images(const ui_file_reader_t& read_file, const qel::string_t& folder);

// What a code is drawn from: an image, a font record, or nothing. A code's
// low 17 bits hold its code point; the bits above are flags.
struct ui_glyph_source_t {
    const qel::direct_bitmap_t* image = nullptr;
    const ui_glyph_t* glyph = nullptr;

    bool exists() const { return image || glyph; }
    int32_t advance() const { return image ? int32_t(image->width) : glyph ? glyph->advance : 0; }
    int32_t bitmap_width() const { return image ? int32_t(image->width) : glyph ? glyph->bitmap_width : 0; }
    int32_t bitmap_height() const { return image ? int32_t(image->height) : glyph ? glyph->bitmap_height : 0; }
    int32_t x_offset() const { return glyph ? glyph->x_offset : 0; }
};

// The source of a code: an image slot (U+E800-U+E80F), an entry of the
// element's own image list (U+F000 + i), or the font. A slot or list entry
// that holds no image counts as no source; so does a code point above
// U+FFFF. Builds the map on first use.
ui_glyph_source_t ui_glyph_source(uint32_t code, const std::vector<qel::direct_bitmap_t*>* element_images);

// Decodes run data of `width` x `height` pixels row by row (a run never
// continues into the next row); `plot(column, row, argb)` receives the pixels
// of visible coverage, in colour `rgb`. Stops at `end`, so that damaged data
// cannot make it read further.
template <typename plot_t>
void ui_decode_runs(const uint8_t* p, const uint8_t* end, int32_t width, int32_t height, uint32_t rgb,
                    plot_t&& plot) {
    rgb &= 0x00FFFFFF;
    for (int32_t row = 0; row < height; row++) {
        uint32_t pixel = rgb;
        uint32_t count = 0;
        for (int32_t column = 0; column < width; column++) {
            if (count) {
                count--;
            } else {
                if (p >= end) return;
                uint8_t b = *p++;
                pixel = (uint32_t(b) << 25) | rgb;
                if (b & 0x80) {
                    if (p >= end) return;
                    count = *p ? uint32_t(*p) - 1 : 0;
                    p++;
                }
            }
            if (pixel > 0x01000000) plot(column, row, pixel);
        }
    }
}

// Decodes one glyph of the built-in font (see ui_decode_runs).
template <typename plot_t>
void ui_decode_glyph(const ui_glyph_t& glyph, uint32_t rgb, plot_t&& plot) {
    if (glyph.bitmap_width <= 0) return;
    // Records follow each other in the table, so the next one's offset ends
    // this glyph's data.
    ui_decode_runs(ui_font_bitmaps + glyph.data_offset, ui_font_bitmaps + (&glyph)[1].data_offset,
                   glyph.bitmap_width, glyph.bitmap_height, rgb, plot);
}
