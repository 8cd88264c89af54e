// The code-page 437 character set in the three cell sizes of the PC's text
// modes: 256 glyphs each, one byte per dot row, bit 7 the leftmost dot. Glyph
// c of a table starts at c times the cell height.
#pragma once

#include <cstdint>

extern const uint8_t font_8x8[256 * 8];
extern const uint8_t font_8x14[256 * 14];
extern const uint8_t font_8x16[256 * 16];
