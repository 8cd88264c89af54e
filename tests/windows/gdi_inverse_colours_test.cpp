// The inverse colour table of 8 bpp colour tables against the full
// nearest-colour search it replaces: every 5-6-5 and 5-5-5 colour as the 16
// and 15 bpp conversions widen them and every eleventh 24-bit colour, over
// the default palette, a halftone-like cube with a grey ramp, and random
// colours with duplicates; a palette packed so close that its lists run out
// of numbers; ties, small tables, and a bitmap whose colour table changes
// under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/draw/blit_copy.h"
#include "windows/gdi/draw/pixel_formats.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/inverse_colours.h"
#include "windows/gdi/stock_objects.h"

namespace {

using windows::bitmap_t;
using windows::guest_block_t;
using windows::handle_table_t;
using windows::inverse_colour_table_t;
using windows::live_handle_t;
using windows::nearest_colour_index;

// The default palette as RealizePalette copies it into a colour table.
std::vector<uint32_t> default_palette() {
    std::vector<uint32_t> table;
    for (const uint32_t e : windows::default_palette_entries)
        table.push_back(0xFF000000u | (e & 0xFF) << 16 | (e & 0xFF00) | (e >> 16 & 0xFF));
    return table;
}

// 6 x 6 x 6 levels of 51 and a ramp of 40 greys (some equal to the cube's).
std::vector<uint32_t> halftone_palette() {
    std::vector<uint32_t> table;
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t g = 0; g < 6; ++g)
            for (uint32_t b = 0; b < 6; ++b)
                table.push_back(0xFF000000u | r * 51 << 16 | g * 51 << 8 | b * 51);
    for (uint32_t i = 0; i < 40; ++i)
        table.push_back(0xFF000000u | (i * 255 / 39) * 0x010101u);
    return table;
}

// Random colours, every seventh a copy of an earlier entry.
std::vector<uint32_t> random_palette() {
    std::vector<uint32_t> table;
    uint32_t state = 12345;
    for (uint32_t i = 0; i < 256; ++i) {
        state = state * 1664525u + 1013904223u;
        table.push_back(i % 7 == 6 ? table[state % i] : state >> 8 | 0xFF000000u);
    }
    return table;
}

uint32_t widen5(uint32_t v) {
    return v << 3 | v >> 2;
}
uint32_t widen6(uint32_t v) {
    return v << 2 | v >> 4;
}

struct palette_case_t {
    const char* name;
    std::vector<uint32_t> colours;
};

// The palettes every comparison with the full search runs over.
std::vector<palette_case_t> three_palettes() {
    return {
        {"default", default_palette()},
        {"halftone", halftone_palette()},
        {"random with duplicates", random_palette()},
    };
}

TEST(InverseColours, SameAnswerAsTheFullSearch) {
    for (const palette_case_t& c : three_palettes()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.colours.size(), 256u);
        const auto inverse = inverse_colour_table_t::build(c.colours);
        uint32_t wrong = 0;
        for (uint32_t pixel = 0; pixel < 65536; ++pixel) {
            const uint32_t colour =
                widen5(pixel >> 11) << 16 | widen6(pixel >> 5 & 0x3F) << 8 | widen5(pixel & 0x1F);
            const uint32_t expected = nearest_colour_index(c.colours, colour);
            wrong += inverse->index_of_565(pixel) != expected;
            wrong += inverse->index_of(colour) != expected;
        }
        EXPECT_EQ(wrong, 0u) << "5-6-5 colours";
        wrong = 0;
        for (uint32_t pixel = 0; pixel < 32768; ++pixel) {
            const uint32_t colour =
                widen5(pixel >> 10) << 16 | widen5(pixel >> 5 & 0x1F) << 8 | widen5(pixel & 0x1F);
            wrong += inverse->index_of(colour) != nearest_colour_index(c.colours, colour);
        }
        EXPECT_EQ(wrong, 0u) << "5-5-5 colours";
        wrong = 0;
        // Eleven is prime to every cell size, so every low-bit pattern of
        // every channel comes up; the top byte varies and takes no part.
        for (uint32_t colour = 0; colour < 0x1000000; colour += 11)
            wrong += inverse->index_of(colour | colour << 24) != nearest_colour_index(c.colours, colour);
        EXPECT_EQ(wrong, 0u) << "24-bit colours";
    }
}

// Whole rows of 32, 24 and 5-6-5 pixels converted at once against the full
// search one colour at a time: rows of every length up to past the
// converter's stretch of 512, so that each place in a stretch and the
// stretch's end come up, over colours spread through the cube with runs of
// repeats (as a picture has) and the top byte set at random.
TEST(InverseColours, RowsConvertLikeTheFullSearch) {
    for (const palette_case_t& c : three_palettes()) {
        SCOPED_TRACE(c.name);
        const auto inverse = inverse_colour_table_t::build(c.colours);
        uint32_t state = 99;
        const auto next = [&] { return state = state * 1664525u + 1013904223u; };
        for (const uint32_t length : {1u, 2u, 7u, 511u, 512u, 513u, 1500u}) {
            std::vector<uint32_t> colours(length);
            for (uint32_t i = 0; i < length; ++i)
                colours[i] = i > 0 && next() % 3 == 0 ? colours[i - 1] : next();
            std::vector<uint8_t> row32(4 * length), row24(3 * length), row16(2 * length);
            for (uint32_t i = 0; i < length; ++i) {
                std::memcpy(&row32[4 * i], &colours[i], 4);
                std::memcpy(&row24[3 * i], &colours[i], 3);
                const uint16_t p = uint16_t((colours[i] >> 8 & 0xF800) | (colours[i] >> 5 & 0x7E0) |
                                            (colours[i] >> 3 & 0x1F));
                std::memcpy(&row16[2 * i], &p, 2);
            }
            // One byte past each row stays as it was.
            std::vector<uint8_t> out32(length + 1, 0xA5), out24(length + 1, 0xA5), out16(length + 1, 0xA5);
            inverse->convert_row_32(row32.data(), out32.data(), length);
            inverse->convert_row_24(row24.data(), out24.data(), length);
            inverse->convert_row_565(row16.data(), out16.data(), length);
            uint32_t wrong = 0;
            for (uint32_t i = 0; i < length; ++i) {
                const uint32_t expected = nearest_colour_index(c.colours, colours[i]);
                wrong += out32[i] != expected;
                wrong += out24[i] != expected;
                uint16_t p;
                std::memcpy(&p, &row16[2 * i], 2);
                const uint32_t widened =
                    widen5(p >> 11) << 16 | widen6(p >> 5 & 0x3F) << 8 | widen5(p & 0x1F);
                wrong += out16[i] != nearest_colour_index(c.colours, widened);
            }
            EXPECT_EQ(wrong, 0u) << length << " pixels";
            EXPECT_EQ(out32[length], 0xA5);
            EXPECT_EQ(out24[length], 0xA5);
            EXPECT_EQ(out16[length], 0xA5);
        }
    }
}

// Runs of one colour whose top byte changes inside the run, a run that
// starts the row with white and every top byte set (all 32 bits 1), and
// colours that differ from their neighbour in the lowest bit of one channel
// only: a pixel takes its neighbour's answer exactly when the two agree in
// bytes 0 to 2.
TEST(InverseColours, RowsOfRepeatedColours) {
    for (const palette_case_t& c : three_palettes()) {
        SCOPED_TRACE(c.name);
        const auto inverse = inverse_colour_table_t::build(c.colours);
        std::vector<uint32_t> colours = {0xFFFFFFFF, 0x00FFFFFF, 0x7FFFFFFF, 0xFFFFFFFE, 0x00000000,
                                         0xFF000000, 0x00000001, 0x00000100, 0x00010000, 0x00010000};
        uint32_t state = 7;
        for (uint32_t run = 0; run < 300; ++run) {
            state = state * 1664525u + 1013904223u;
            const uint32_t colour = state >> 8;
            for (uint32_t k = 0; k < 1 + run % 5; ++k) {
                state = state * 1664525u + 1013904223u;
                colours.push_back(colour | (state & 0xFF000000));
            }
            colours.push_back(colour ^ (1u << (8 * (run % 3))));
        }
        const uint32_t length = uint32_t(colours.size());
        std::vector<uint8_t> row32(4 * length), row24(3 * length);
        for (uint32_t i = 0; i < length; ++i) {
            std::memcpy(&row32[4 * i], &colours[i], 4);
            std::memcpy(&row24[3 * i], &colours[i], 3);
        }
        std::vector<uint8_t> out32(length), out24(length);
        inverse->convert_row_32(row32.data(), out32.data(), length);
        inverse->convert_row_24(row24.data(), out24.data(), length);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t expected = nearest_colour_index(c.colours, colours[i] & 0xFFFFFF);
            wrong += out32[i] != expected;
            wrong += out24[i] != expected;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// White but for entries 254 and 255, (8,0,0) and (0,8,0) in bytes 0 to 2.
std::vector<uint32_t> last_two_near_black() {
    std::vector<uint32_t> table(256, 0x00FFFFFF);
    table[254] = 0x00000008;
    table[255] = 0x00000800;
    return table;
}

// 256 random colours in a cube of 12 a side around mid grey: far from the
// cube every box may be nearest to many entries, in more combinations than
// the lists can number, so that the last boxes filled search every entry.
// One colour in every box, at a place inside the box that moves from box to
// box, and every colour of the cube and around it against the full search.
TEST(InverseColours, PackedPaletteWithMoreListsThanNumbers) {
    std::vector<uint32_t> colours;
    uint32_t state = 777;
    for (uint32_t i = 0; i < 256; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t x = state >> 8;
        colours.push_back(0x7A7A7A + (x & 0xFF) % 12 + ((x >> 8 & 0xFF) % 12 << 8) + ((x >> 16) % 12 << 16));
    }
    const auto inverse = inverse_colour_table_t::build(colours);
    EXPECT_EQ(inverse->list_count(), inverse_colour_table_t::most_lists);
    uint32_t wrong = 0;
    for (uint32_t box = 0; box < 1u << 18; ++box) {
        const uint32_t place = box * 0x9E3779B1u >> 26;
        const uint32_t colour = ((box & 0x3F) << 2 | (place & 3)) |
                                ((box >> 6 & 0x3F) << 2 | (place >> 2 & 3)) << 8 |
                                ((box >> 12) << 2 | (place >> 4)) << 16;
        wrong += inverse->index_of(colour) != nearest_colour_index(colours, colour);
    }
    EXPECT_EQ(wrong, 0u) << "a colour in every box";
    wrong = 0;
    for (uint32_t c = 0; c < 32 * 32 * 32; ++c) {
        const uint32_t colour = 0x707070 + (c & 31) + (c >> 5 & 31) * 0x100 + (c >> 10) * 0x10000;
        wrong += inverse->index_of(colour) != nearest_colour_index(colours, colour);
    }
    EXPECT_EQ(wrong, 0u) << "the cube and around it";
}

struct small_case_t {
    const char* name;
    std::vector<uint32_t> table;
    uint32_t colour;
    uint32_t index;
};

// Hand-computed answers for ties and short tables, from the full search, the
// palette form and the inverse table alike.
TEST(NearestColour, TiesAndShortTables) {
    const small_case_t cases[] = {
        {"empty", {}, 0x123456, 0},
        {"single far entry", {0xFFFFFFFF}, 0x000000, 0},
        // (10,0,0) and (0,10,0) are both 100 away from black: the first wins.
        {"tie", {0xFF808080, 0x0000000A, 0x00000A00}, 0x000000, 1},
        {"first of exact matches", {0x00101010, 0x00202020, 0x00202020}, 0x202020, 1},
        // Exact match found early; a later entry cannot beat distance 0.
        {"exact then nearer-looking", {0x00000000, 0x00050505, 0x00040404}, 0x050505, 1},
        {"byte 3 ignored", {0xAA303030, 0x00303031}, 0xFF303030, 0},
        {"nearest by channel sum", {0x00FF0000, 0x0000FF00, 0x000000FF}, 0x0000F010, 1},
        {"last", {0x00FFFFFF, 0x00FFFFFE, 0x00000001}, 0x00000000, 2},
        // 3 and 5 are both 1 away from 4 inside one box: the first wins.
        {"tie inside a box", {0x00000005, 0x00000003}, 0x00000004, 0},
        // (0,0,8) and (0,8,0) meet on the plane through (0,4,4): a tie there.
        {"tie on the plane of a pair", {0x00000800, 0x00000008}, 0x00000404, 0},
        {"tie on the plane, second first", {0x00000008, 0x00000800}, 0x00000404, 0},
        {"all the same", std::vector<uint32_t>(256, 0x00404040), 0x00FFFFFF, 0},
        // The last two entries meet near black (every other entry is white):
        // (8,0,0) and (0,8,0) are both 32 from (4,4,0), the first wins;
        // (5,3,0) is 18 from the first and 50 from the second.
        {"tie between the last two entries", last_two_near_black(), 0x00000404, 254},
        {"nearer to the second last", last_two_near_black(), 0x00000305, 254},
        {"nearer to the last", last_two_near_black(), 0x00000503, 255},
    };
    for (const small_case_t& c : cases) {
        EXPECT_EQ(nearest_colour_index(c.table, c.colour), c.index) << c.name;
        EXPECT_EQ(windows::nearest_palette_index(c.table, c.colour), c.index) << c.name;
        if (!inverse_colour_table_t::serves(c.table.size())) continue;
        const auto inverse = inverse_colour_table_t::build(c.table);
        EXPECT_EQ(inverse->index_of(c.colour), c.index) << c.name;
    }
    EXPECT_FALSE(inverse_colour_table_t::serves(0));
    EXPECT_TRUE(inverse_colour_table_t::serves(1));
    EXPECT_TRUE(inverse_colour_table_t::serves(256));
    EXPECT_FALSE(inverse_colour_table_t::serves(257));
}

// The bitmap's table follows writes to its colour table, whoever makes them.
TEST(InverseColours, BitmapFollowsItsColourTable) {
    handle_table_t table;
    const uint32_t handle = table.allocate(bitmap_t::create(&table, 4, 4, 8, guest_block_t(), true));
    live_handle_t<bitmap_t> bitmap(&table, handle);
    // Black first, white last, black between.
    EXPECT_EQ(bitmap->nearest_index(0xFFF0F0F0), 255u);
    EXPECT_EQ(bitmap->nearest_index(0xFF202020), 0u);
    ASSERT_NE(bitmap->inverse_colours(), nullptr);
    bitmap->set_colour(7, 0xFF00FF00);
    EXPECT_EQ(bitmap->nearest_index(0xFF10E010), 7u);
    bitmap->set_colour(3, 0xFF00FF00);
    EXPECT_EQ(bitmap->nearest_index(0xFF10E010), 3u);
    // The same colours written again (a palette realised once more) keep
    // the table; an edit in place is seen.
    const inverse_colour_table_t* kept = bitmap->inverse_colours();
    bitmap->set_colour(3, 0xFF00FF00);
    EXPECT_EQ(bitmap->inverse_colours(), kept);
    bitmap->edit_colour_table([&](std::vector<uint32_t>& t) { t[3] = 0xFFFF0000; });
    EXPECT_EQ(bitmap->nearest_index(0xFF10E010), 7u);
    bitmap->edit_colour_table([&](std::vector<uint32_t>& t) { t.resize(2); });
    EXPECT_EQ(bitmap->nearest_index(0xFF10E010), 0u);
    bitmap->set_colour_table({});
    EXPECT_EQ(bitmap->inverse_colours(), nullptr);
    EXPECT_EQ(bitmap->nearest_index(0xFF10E010), 0u);

    // A few answers after a change come from the full search; many build
    // the table, whose answers are the search's.
    std::vector<uint32_t> grey(256);
    for (uint32_t i = 0; i < 256; ++i)
        grey[i] = 0xFF000000 | (255 - i) * 0x010101;
    bitmap->set_colour_table(grey);
    for (uint32_t g = 0; g < 100; ++g)
        EXPECT_EQ(bitmap->nearest_index(0xFF000000 | g * 0x010101), 255 - g);
    EXPECT_FALSE(bitmap->has_inverse_colours());
    for (uint32_t c = 0; c < 5000; ++c) {
        const uint32_t argb = 0xFF000000 | c * 0x0D0B07;
        ASSERT_EQ(bitmap->nearest_index(argb), windows::nearest_colour_index(grey, argb)) << std::hex << argb;
    }
    EXPECT_TRUE(bitmap->has_inverse_colours());

    // Other depths search their few entries.
    const uint32_t four = table.allocate(bitmap_t::create(&table, 4, 4, 4, guest_block_t(), true));
    live_handle_t<bitmap_t> small(&table, four);
    EXPECT_EQ(small->inverse_colours(), nullptr);
    EXPECT_EQ(small->nearest_index(0xFFF0F0F0), 15u);
}

// A look-up right after any change of the colour table answers from the new
// colours, through the bitmap and through the 8 bpp format as a brush, pen or
// text colour is realised: set_colour, set_colour_table, an edit in place
// and an edit that throws half-way. The same colours written again keep the
// table once a use has compared them.
TEST(InverseColours, AChangeIsSeenByTheNextLookUp) {
    handle_table_t table;
    const uint32_t handle = table.allocate(bitmap_t::create(&table, 4, 4, 8, guest_block_t(), true));
    live_handle_t<bitmap_t> bitmap(&table, handle);
    const std::vector<uint32_t> colours = random_palette();
    bitmap->set_colour_table(colours);
    const inverse_colour_table_t* built = bitmap->inverse_colours();
    ASSERT_NE(built, nullptr);
    ASSERT_TRUE(bitmap->has_inverse_colours());
    const auto realised = [&](uint32_t argb) {
        return windows::draw::pixel_format_t<8>::value_of(*bitmap, argb);
    };

    // A colour no entry holds: entry 200 becomes it.
    const uint32_t probe = 0xFF123457;
    ASSERT_NE(realised(probe), 200u);
    bitmap->set_colour(200, probe);
    EXPECT_FALSE(bitmap->has_inverse_colours());
    EXPECT_EQ(realised(probe), 200u);
    EXPECT_EQ(bitmap->nearest_index(probe), 200u);

    std::vector<uint32_t> moved = colours;
    moved[17] = probe;
    bitmap->set_colour_table(moved);
    EXPECT_FALSE(bitmap->has_inverse_colours());
    EXPECT_EQ(realised(probe), 17u);

    bitmap->edit_colour_table([&](std::vector<uint32_t>& t) { t[17] = 0xFF000000; });
    EXPECT_EQ(realised(probe), nearest_colour_index(bitmap->colour_table(), probe));
    EXPECT_NE(realised(probe), 17u);

    // Built again for the current colours, then an edit that throws after
    // changing an entry.
    ASSERT_NE(bitmap->inverse_colours(), nullptr);
    ASSERT_TRUE(bitmap->has_inverse_colours());
    EXPECT_THROW(bitmap->edit_colour_table([&](std::vector<uint32_t>& t) {
        t[3] = probe;
        throw std::runtime_error("half-way");
    }),
                 std::runtime_error);
    EXPECT_FALSE(bitmap->has_inverse_colours());
    EXPECT_EQ(realised(probe), 3u);

    // The colours of the table already built, written again: kept.
    bitmap->set_colour_table(bitmap->colour_table());
    const inverse_colour_table_t* kept = bitmap->inverse_colours();
    bitmap->set_colour_table(bitmap->colour_table());
    EXPECT_FALSE(bitmap->has_inverse_colours());
    EXPECT_EQ(realised(probe), 3u);
    EXPECT_TRUE(bitmap->has_inverse_colours());
    EXPECT_EQ(bitmap->inverse_colours(), kept);
}

// After a palette change, the few answers of an indexed source's translation
// table and of a small direct-colour blit are searched: a palette animated
// every frame must not cost a table's build every frame. A large blit
// builds; the same colours written again find the table kept.
TEST(InverseColours, FewAnswersAfterAChangeBuildNoTable) {
    handle_table_t table;
    const uint32_t d = table.allocate(bitmap_t::create(&table, 4, 4, 8, guest_block_t(), true));
    const uint32_t s = table.allocate(bitmap_t::create(&table, 4, 4, 8, guest_block_t(), true));
    live_handle_t<bitmap_t> destination(&table, d), source(&table, s);
    const std::vector<uint32_t> colours = random_palette();
    destination->set_colour_table(colours);
    std::vector<uint32_t> shifted(256);
    for (uint32_t i = 0; i < 256; ++i)
        shifted[i] = 0xFF000000u | ((colours[i] + 0x030201u * i) & 0xFFFFFF);
    source->set_colour_table(shifted);

    std::array<uint32_t, 256> own{};
    const uint32_t* translated = windows::draw::translation_table<8, 8>(*source, *destination, own);
    EXPECT_FALSE(destination->has_inverse_colours());
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(translated[i], nearest_colour_index(colours, shifted[i])) << i;

    using windows::draw::nearest_search_t;
    nearest_search_t small(*destination, nearest_search_t::mode::cached, 64 * 64);
    EXPECT_EQ(small.inverse(), nullptr);
    EXPECT_EQ(small.index_of(0x00123456), nearest_colour_index(colours, 0x00123456));
    EXPECT_FALSE(destination->has_inverse_colours());

    nearest_search_t large(*destination, nearest_search_t::mode::cached, 640 * 480);
    ASSERT_NE(large.inverse(), nullptr);
    EXPECT_EQ(large.index_of(0x00123456), nearest_colour_index(colours, 0x00123456));
    const windows::inverse_colour_table_t* built = destination->inverse_colours();

    // Realised again with the same colours: the table at hand serves.
    destination->set_colour_table(colours);
    EXPECT_EQ(destination->built_inverse_colours(), built);
    translated = windows::draw::translation_table<8, 8>(*source, *destination, own);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(translated[i], nearest_colour_index(colours, shifted[i])) << i;

    // A changed colour: none at hand until something builds.
    destination->set_colour(9, 0xFF0A0B0C);
    EXPECT_EQ(destination->built_inverse_colours(), nullptr);
    EXPECT_EQ(nearest_search_t(*destination, nearest_search_t::mode::cached, 16).inverse(), nullptr);
}

} // namespace
