// Draws the video ROM's three fonts into a frame and writes it as a PNG, for
// checking the glyphs by eye: each font's 256 characters in a 16 x 16 grid,
// then a few lines of frames, shades and text, all through the same frame and
// PNG path as the emulator's screenshots.
//
// Usage: font-sheet OUTPUT.png
#include <cstdio>
#include <cstring>
#include <exception>

#include "video/fonts.h"
#include "video/frame_png.h"

namespace {

struct font_t {
    const uint8_t* glyphs;
    int height;
};

// Draws character `c` with its cell's top-left corner at (x, y).
void draw_glyph(video_frame_t& frame, const font_t& font, uint8_t c, int x, int y, uint8_t fg, uint8_t bg) {
    for (int row = 0; row < font.height; ++row) {
        const uint8_t bits = font.glyphs[c * font.height + row];
        uint8_t* out = frame.row_bytes(y + row) + x;
        for (int dot = 0; dot < 8; ++dot) out[dot] = (bits & (0x80 >> dot)) ? fg : bg;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: font-sheet OUTPUT.png\n");
        return 2;
    }
    const font_t fonts[] = {{font_8x8, 8}, {font_8x14, 14}, {font_8x16, 16}};
    const char* samples[] = {
        "\xC9\xCD\xCB\xCD\xBB \xDA\xC4\xC2\xC4\xBF \xD5\xCD\xD1\xCD\xB8 \xD6\xC4\xD2\xC4\xB7",
        "\xBA \xBA \xBA \xB3 \xB3 \xB3 \xB3 \xB3 \xB3 \xBA \xBA \xBA",
        "\xCC\xCD\xCE\xCD\xB9 \xC3\xC4\xC5\xC4\xB4 \xC6\xCD\xD8\xCD\xB5 \xC7\xC4\xD7\xC4\xB6",
        "\xBA \xBA \xBA \xB3 \xB3 \xB3 \xB3 \xB3 \xB3 \xBA \xBA \xBA",
        "\xC8\xCD\xCA\xCD\xBC \xC0\xC4\xC1\xC4\xD9 \xD4\xCD\xCF\xCD\xBE \xD3\xC4\xD0\xC4\xBD",
        "\xB0\xB0\xB1\xB1\xB2\xB2\xDB\xDB\xDC\xDC\xDF\xDF\xDD\xDE G\x82n\x82ral \x01\x02\x03\x04 \xE0\xE1\xE3\xF0",
    };
    constexpr int gap = 8;
    int height = gap;
    for (const font_t& f : fonts) height += (16 + 6) * f.height + 2 * gap;
    constexpr int width = 2 * gap + 16 * 9 + gap + 32 * 8;

    try {
        video_frame_t frame;
        frame.set_format(width, uint16_t(height), 8);
        std::memset(frame.pixels.data(), 0, frame.pixels.size());
        frame.set_colour(0, 0x303030); // between the cells
        frame.set_colour(1, 0xFFFFFF); // dots
        frame.set_colour(2, 0x000060); // cell background
        frame.set_colour(3, 0x000040); // alternate cells
        int top = gap;
        for (const font_t& f : fonts) {
            for (int c = 0; c < 256; ++c)
                draw_glyph(frame, f, uint8_t(c), gap + (c % 16) * 9, top + (c / 16) * (f.height + 1), 1,
                           uint8_t(2 + ((c / 16 + c % 16) & 1)));
            // Sample lines beside the grid, cells touching so that lines join.
            const int left = 2 * gap + 16 * 9;
            for (int line = 0; line < 6; ++line)
                for (int i = 0; samples[line][i] && left + (i + 1) * 8 <= width; ++i)
                    draw_glyph(frame, f, uint8_t(samples[line][i]), left + i * 8, top + line * f.height, 1, 2);
            top += 16 * (f.height + 1) + 6 * f.height / 2 + gap;
        }
        write_frame_png(frame, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    return 0;
}
