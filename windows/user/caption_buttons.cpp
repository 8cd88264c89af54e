// The caption buttons' images, drawn here as a table: for each of the
// three glyphs (minimize, maximize, close), 16 rows of its three images
// (normal, disabled, pressed), one hex digit a pixel. The digits index
// caption_button_colours: 0 black, 1 grey, 2 face, 3 white, 4 dark grey,
// F transparent. Each image is a raised 16 x 14 button on rows 1 to 14;
// the disabled image draws the symbol grey over a white copy one pixel
// down and right, the pressed one swaps the light and dark edges and moves
// the symbol one pixel down and right.
#include <array>
#include <cstddef>

#include "windows/gdi/dc.h"
#include "windows/user/frame.h"

namespace windows {

namespace {

using picture_rows_t = std::array<std::array<const char*, 3>, 16>;

// Indexed as pictures[glyph][row][image]. Rows 0 and 15 are wholly F, which leaves the 16 x 14
// button a blank line above and below in each 16-row image. A string of any other length, or one
// with another digit, stops the build through the static_assert below.
constexpr std::array<picture_rows_t, 3> pictures = {{
    // minimize: normal, disabled, pressed
    {{
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
        {"2222222222222224", "2222222222222224", "4444444444444443"},
        {"2333333333333314", "2333333333333314", "4111111111111123"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2322000000222214", "2322111111222214", "4122222222222223"},
        {"2322000000222214", "2322111111322214", "4122200000022223"},
        {"2322222222222214", "2322233333322214", "4122200000022223"},
        {"2111111111111114", "2111111111111114", "4222222222222223"},
        {"4444444444444444", "4444444444444444", "3333333333333333"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
    }},
    // maximize: normal, disabled, pressed
    {{
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
        {"2222222222222224", "2222222222222224", "4444444444444443"},
        {"2333333333333314", "2333333333333314", "4111111111111123"},
        {"2320000000002214", "2321111111112214", "4122222222222223"},
        {"2320000000002214", "2321111111113214", "4122000000000223"},
        {"2320222222202214", "2321333333313214", "4122000000000223"},
        {"2320222222202214", "2321322222213214", "4122022222220223"},
        {"2320222222202214", "2321322222213214", "4122022222220223"},
        {"2320222222202214", "2321322222213214", "4122022222220223"},
        {"2320222222202214", "2321322222213214", "4122022222220223"},
        {"2320222222202214", "2321322222213214", "4122022222220223"},
        {"2320000000002214", "2321111111113214", "4122022222220223"},
        {"2322222222222214", "2322333333333214", "4122000000000223"},
        {"2111111111111114", "2111111111111114", "4222222222222223"},
        {"4444444444444444", "4444444444444444", "3333333333333333"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
    }},
    // close: normal, disabled, pressed
    {{
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
        {"2222222222222224", "2222222222222224", "4444444444444443"},
        {"2333333333333314", "2333333333333314", "4111111111111123"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2322002222002214", "2322112222112214", "4122222222222223"},
        {"2322200220022214", "2322211221133214", "4122200222200223"},
        {"2322220000222214", "2322221111332214", "4122220022002223"},
        {"2322222002222214", "2322222113322214", "4122222000022223"},
        {"2322220000222214", "2322221111222214", "4122222200222223"},
        {"2322200220022214", "2322211331122214", "4122222000022223"},
        {"2322002222002214", "2322113322112214", "4122220022002223"},
        {"2322222222222214", "2322233222233214", "4122200222200223"},
        {"2322222222222214", "2322222222222214", "4122222222222223"},
        {"2111111111111114", "2111111111111114", "4222222222222223"},
        {"4444444444444444", "4444444444444444", "3333333333333333"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
    }},
}};

// Packs the 16 digits into one word, with the first digit in the top four bits: "2222222222222224"
// becomes 0x2222222222222224. Only 0-9 and upper-case A-F convert correctly, and exactly 16
// characters are read whatever follows; well_formed checks both for every row at compile time.
constexpr uint64_t row_word(const char* digits) {
    uint64_t word = 0;
    for (size_t i = 0; i < 16; ++i) {
        const char c = digits[i];
        const uint64_t nibble = c >= '0' && c <= '9' ? uint64_t(c - '0') : uint64_t(c - 'A' + 10);
        word = word << 4 | nibble;
    }
    return word;
}

// Counts up to the NUL and fails on the first character outside 0-4 and F, so a 15- or 17-digit
// row, or a lower-case f, is refused.
constexpr bool well_formed(const char* digits) {
    size_t n = 0;
    for (; digits[n]; ++n)
        if (!((digits[n] >= '0' && digits[n] <= '4') || digits[n] == 'F')) return false;
    return n == 16;
}

// Built at compile time. Each glyph's three images are interleaved row by row, so row r of image i
// lies at word r * 3 + i: the pressed image (2) of row 1 is word 5, and the last word used is 15 *
// 3 + 2 = 47.
constexpr std::array<caption_glyph_block_t, 3> glyph_blocks = [] {
    std::array<caption_glyph_block_t, 3> blocks{};
    for (size_t g = 0; g < 3; ++g)
        for (size_t row = 0; row < 16; ++row)
            for (size_t image = 0; image < 3; ++image)
                blocks[g][row * 3 + image] = row_word(pictures[g][row][image]);
    return blocks;
}();

// Checks each of the 144 strings (3 glyphs x 16 rows x 3 images), so a malformed row fails the
// build instead of packing into a wrong word.
static_assert(
    [] {
        for (const picture_rows_t& picture : pictures)
            for (const auto& row : picture)
                for (const char* digits : row)
                    if (!well_formed(digits)) return false;
        return true;
    }(),
    "every picture row is 16 digits of colours 0-4 or F");

// Entries 0 to 4 follow the digit meanings given above. The eleven entries from 5 to 15, F among
// them, are value-initialised to zero.
constexpr std::array<uint32_t, 16> colours = {0xFF000000, 0xFF808080, 0xFFD4D0C8, 0xFFFFFFFF, 0xFF404040};

} // namespace

// The glyph's numeric value is the index, so the glyph enumeration must follow the pictures'
// order: minimize, maximize, close.
const caption_glyph_block_t& caption_glyph(caption_glyph_t glyph) {
    return glyph_blocks[static_cast<size_t>(glyph)];
}

// Hands out the same palette that draw_caption_button draws with.
const std::array<uint32_t, 16>& caption_button_colours() {
    return colours;
}

// Starts at the chosen image's word in row 0 and passes 3 as the distance in words to that image's
// next row. An image of 3 or more draws the normal image.
void draw_caption_button(dc_t& dc, int32_t x, int32_t y, caption_glyph_t glyph, uint32_t image) {
    dc.draw_glyph16(x, y, caption_glyph(glyph).data() + (image < 3 ? image : 0), 3, colours.data());
}

} // namespace windows
