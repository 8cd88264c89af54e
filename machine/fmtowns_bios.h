// Pieces of the FM Towns BIOS that stand alone: the built-in font, the
// Shift-JIS / JIS conversions of the font BIOS, the key code table and the
// CD level curve.
#pragma once

#include <cstdint>

namespace fmtowns_bios {

inline constexpr uint32_t kanji_glyphs = 94 * 94; // JIS rows and columns 21h-7Eh
inline constexpr uint32_t kanji_glyph_bytes = 32; // 16 x 16, two bytes a row
inline constexpr uint32_t ank_glyph_bytes = 16;   // 8 x 16

// Glyph `index` (row-major from JIS 2121h) of the 16 x 16 font.
const uint8_t* kanji_glyph(uint32_t index);
// The 8 x 16 glyph of JIS X 0201 character `code`.
const uint8_t* ank_glyph(uint8_t code);

// The font BIOS's conversions of a code in BX (8-bit arithmetic, as the
// firmware does it; codes outside the tables give what the formula gives).
uint16_t shift_jis_to_jis(uint16_t code);
uint16_t jis_to_shift_jis(uint16_t code);

// Key code table entry of key index 00h-5Fh (low 7 bits: key code; high
// byte: the second character of a two-event key).
inline constexpr uint32_t key_table_size = 0x60;
uint16_t key_code(uint8_t index);

// The CD level curve: 0.25 dB a step, 256 at 127.
uint16_t cd_level(uint8_t step);

} // namespace fmtowns_bios
