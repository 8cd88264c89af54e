// The PNG reader and writer, checked against libpng: images of every colour
// type, bit depth, filter and interlace method made by libpng are decoded by
// both and compared pixel by pixel, and our writer's files are read back by
// libpng. zlib's own CRC-32 and inflate check the writer's framing byte for
// byte. Broken files are built by hand, chunk by chunk.
#include "qel/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes_t = std::vector<uint8_t>;

// --- libpng as the reference ------------------------------------------------------

struct png_image_shape_t {
    int colour;
    int depth;
    int interlace;
    uint32_t width;
    uint32_t height;
};

struct encode_options_t {
    int filters = PNG_ALL_FILTERS;
    std::vector<png_color> palette;
    bytes_t palette_alpha;   // tRNS of an indexed image
    bool colour_key = false; // tRNS of a grey or truecolour image
    png_color_16 key{};
};

void write_to_vector(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<bytes_t*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flush_nothing(png_structp) {}

[[noreturn]] void libpng_failed(png_structp png, png_const_charp message) {
    ADD_FAILURE() << "libpng: " << message;
    png_longjmp(png, 1);
}

// Encodes raw rows (packed samples exactly as PNG stores them, big-endian for
// 16 bits) with libpng.
bytes_t libpng_encode(const png_image_shape_t& shape, const std::vector<bytes_t>& rows,
                      const encode_options_t& options = {}) {
    bytes_t out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, libpng_failed, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, shape.width, shape.height, shape.depth, shape.colour,
                 shape.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filters);
    if (!options.palette.empty())
        png_set_PLTE(png, info, options.palette.data(), int(options.palette.size()));
    if (!options.palette_alpha.empty())
        png_set_tRNS(png, info, options.palette_alpha.data(), int(options.palette_alpha.size()), nullptr);
    if (options.colour_key) png_set_tRNS(png, info, nullptr, 0, &options.key);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const bytes_t& row : rows)
        pointers.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct argb_image_t {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels; // width x height, no padding
};

struct read_cursor_t {
    const bytes_t* bytes;
    size_t at;
};

void read_from_vector(png_structp png, png_bytep data, size_t size) {
    auto* cursor = static_cast<read_cursor_t*>(png_get_io_ptr(png));
    if (cursor->at + size > cursor->bytes->size()) png_error(png, "read past the end");
    std::memcpy(data, cursor->bytes->data() + cursor->at, size);
    cursor->at += size;
}

// Decodes with libpng into ARGB the way the PNG standard defines it for an
// 8-bit display: samples expanded, 16 bits cut to their high byte, colour keys
// turned into alpha.
argb_image_t libpng_decode(const bytes_t& file) {
    argb_image_t image;
    read_cursor_t cursor{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, libpng_failed, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return image;
    }
    png_set_read_fn(png, &cursor, read_from_vector);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    EXPECT_EQ(png_get_rowbytes(png, info), size_t(image.width) * 4);
    std::vector<bytes_t> rows(image.height, bytes_t(size_t(image.width) * 4));
    std::vector<png_bytep> pointers;
    for (bytes_t& row : rows)
        pointers.push_back(row.data());
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    for (const bytes_t& row : rows)
        for (uint32_t x = 0; x < image.width; x++)
            image.pixels.push_back((uint32_t(row[4 * x + 3]) << 24) | (uint32_t(row[4 * x]) << 16) |
                                   (uint32_t(row[4 * x + 1]) << 8) | row[4 * x + 2]);
    image.ok = true;
    return image;
}

// --- our reader on byte vectors -----------------------------------------------------

qel::png_bitmap_t decode(const bytes_t& file) {
    return qel::png_bitmap_t(safe_buffer_t(file));
}

uint32_t pixel(const qel::bitmap_t& bitmap, uint32_t x, uint32_t y) {
    return bitmap.pixels[size_t(y) * bitmap.stride + x];
}

void expect_same_as_libpng(const bytes_t& file) {
    argb_image_t expected = libpng_decode(file);
    ASSERT_TRUE(expected.ok);
    qel::png_bitmap_t bitmap = decode(file);
    ASSERT_EQ(bitmap.width, expected.width);
    ASSERT_EQ(bitmap.height, expected.height);
    ASSERT_EQ(bitmap.stride, (expected.width + 15) / 16 * 16);
    ASSERT_EQ(bitmap.pixels.size(), size_t(bitmap.stride) * bitmap.height);
    int mismatches = 0;
    for (uint32_t y = 0; y < bitmap.height; y++) {
        for (uint32_t x = 0; x < bitmap.width; x++) {
            uint32_t want = expected.pixels[size_t(y) * expected.width + x];
            if (pixel(bitmap, x, y) != want && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << pixel(bitmap, x, y)
                              << " instead of " << want;
        }
        for (uint32_t x = bitmap.width; x < bitmap.stride; x++)
            EXPECT_EQ(pixel(bitmap, x, y), 0u) << "padding column " << x;
    }
    EXPECT_EQ(mismatches, 0);
}

int channels_of(int colour) {
    switch (colour) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Random rows of the right size; indexed images get a full palette so that
// every index is valid, and grey and truecolour images a colour key equal to
// their first pixel so that the key really matches somewhere.
std::vector<bytes_t> random_rows(const png_image_shape_t& shape, encode_options_t& options, unsigned variant) {
    std::mt19937 random(1234 + variant);
    size_t row_bytes = (size_t(shape.width) * channels_of(shape.colour) * shape.depth + 7) / 8;
    std::vector<bytes_t> rows(shape.height, bytes_t(row_bytes));
    for (bytes_t& row : rows)
        for (uint8_t& b : row)
            b = uint8_t(random());
    if (shape.colour == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < (1 << shape.depth); i++)
            options.palette.push_back(png_color{uint8_t(random()), uint8_t(random()), uint8_t(random())});
        // Fewer alpha entries than colours, as in most real indexed images.
        for (int i = 0; i < (1 << shape.depth) / 2; i++)
            options.palette_alpha.push_back(uint8_t(random()));
    } else if ((shape.colour == PNG_COLOR_TYPE_GRAY || shape.colour == PNG_COLOR_TYPE_RGB) && !rows.empty() &&
               !rows[0].empty()) {
        options.colour_key = true;
        const uint8_t* p = rows[0].data();
        if (shape.colour == PNG_COLOR_TYPE_GRAY) {
            options.key.gray =
                shape.depth == 16 ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] >> (8 - shape.depth));
        } else if (shape.depth == 8) {
            options.key.red = p[0], options.key.green = p[1], options.key.blue = p[2];
        } else {
            options.key.red = uint16_t(p[0] << 8 | p[1]);
            options.key.green = uint16_t(p[2] << 8 | p[3]);
            options.key.blue = uint16_t(p[4] << 8 | p[5]);
        }
    }
    return rows;
}

struct format_t {
    int colour;
    int depth;
};

// Every colour type with every bit depth it allows.
const format_t all_formats[] = {
    {PNG_COLOR_TYPE_GRAY, 1},        {PNG_COLOR_TYPE_GRAY, 2},      {PNG_COLOR_TYPE_GRAY, 4},
    {PNG_COLOR_TYPE_GRAY, 8},        {PNG_COLOR_TYPE_GRAY, 16},     {PNG_COLOR_TYPE_RGB, 8},
    {PNG_COLOR_TYPE_RGB, 16},        {PNG_COLOR_TYPE_PALETTE, 1},   {PNG_COLOR_TYPE_PALETTE, 2},
    {PNG_COLOR_TYPE_PALETTE, 4},     {PNG_COLOR_TYPE_PALETTE, 8},   {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

struct size_case_t {
    uint32_t width;
    uint32_t height;
};

// 1x1 and 3x3 leave Adam7 passes empty; 13x11 and 33x2 give partial passes,
// padding bits at row ends and a stride beyond the width.
const size_case_t sizes[] = {{1, 1}, {3, 3}, {13, 11}, {33, 2}};

const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};

TEST(PngReader, MatchesLibpngForEveryFormatSizeAndInterlace) {
    unsigned variant = 0;
    for (const format_t& format : all_formats) {
        for (const size_case_t& size : sizes) {
            for (int interlace = 0; interlace <= 1; interlace++) {
                png_image_shape_t shape{format.colour, format.depth, interlace, size.width, size.height};
                SCOPED_TRACE(testing::Message()
                             << "colour " << shape.colour << " depth " << shape.depth << " " << shape.width
                             << "x" << shape.height << " interlace " << interlace);
                encode_options_t options;
                auto rows = random_rows(shape, options, variant++);
                expect_same_as_libpng(libpng_encode(shape, rows, options));
            }
        }
    }
}

TEST(PngReader, MatchesLibpngForEveryRowFilter) {
    unsigned variant = 100;
    for (const format_t& format : all_formats) {
        for (int filter : filters) {
            for (int interlace = 0; interlace <= 1; interlace++) {
                png_image_shape_t shape{format.colour, format.depth, interlace, 13, 11};
                SCOPED_TRACE(testing::Message() << "colour " << shape.colour << " depth " << shape.depth
                                                << " filter " << filter << " interlace " << interlace);
                encode_options_t options;
                options.filters = filter;
                auto rows = random_rows(shape, options, variant++);
                expect_same_as_libpng(libpng_encode(shape, rows, options));
            }
        }
    }
}

// --- hand-built files ---------------------------------------------------------------

struct chunk_t {
    std::string type;
    bytes_t data;
    bool bad_crc = false;
};

void put_u32be(bytes_t& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

const bytes_t signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bytes_t assemble(const std::vector<chunk_t>& chunks) {
    bytes_t out = signature;
    for (const chunk_t& chunk : chunks) {
        put_u32be(out, uint32_t(chunk.data.size()));
        bytes_t typed(chunk.type.begin(), chunk.type.end());
        typed.insert(typed.end(), chunk.data.begin(), chunk.data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        uint32_t crc = uint32_t(::crc32(0, typed.data(), uInt(typed.size())));
        put_u32be(out, chunk.bad_crc ? crc ^ 1 : crc);
    }
    return out;
}

// Splits a file back into its chunks.
std::vector<chunk_t> chunks_of(const bytes_t& file) {
    std::vector<chunk_t> chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 |
                          uint32_t(file[at + 2]) << 8 | file[at + 3];
        chunk_t chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunk.data.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

chunk_t header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, uint8_t interlace = 0) {
    chunk_t chunk{"IHDR", {}};
    put_u32be(chunk.data, width);
    put_u32be(chunk.data, height);
    chunk.data.insert(chunk.data.end(), {depth, colour, 0, 0, interlace});
    return chunk;
}

bytes_t zlib_compress(const bytes_t& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    bytes_t out(size);
    EXPECT_EQ(compress(out.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    out.resize(size);
    return out;
}

chunk_t image_data(const bytes_t& raw) {
    return chunk_t{"IDAT", zlib_compress(raw)};
}

chunk_t end_chunk() {
    return chunk_t{"IEND", {}};
}

chunk_t palette_chunk(const std::vector<uint32_t>& colours) {
    chunk_t chunk{"PLTE", {}};
    for (uint32_t c : colours)
        chunk.data.insert(chunk.data.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    return chunk;
}

TEST(PngReader, OneBitGreyIsBlackAndWhiteAndKeyZeroMakesBlackTransparent) {
    // Row: 1010 0000 -> white, black, white, black.
    bytes_t raw = {0, 0xA0};
    qel::png_bitmap_t plain = decode(assemble({header(4, 1, 1, 0), image_data(raw), end_chunk()}));
    EXPECT_EQ(pixel(plain, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(plain, 1, 0), 0xFF000000u);
    EXPECT_EQ(pixel(plain, 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(plain, 3, 0), 0xFF000000u);

    qel::png_bitmap_t keyed =
        decode(assemble({header(4, 1, 1, 0), {"tRNS", {0, 0}}, image_data(raw), end_chunk()}));
    EXPECT_EQ(pixel(keyed, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(keyed, 1, 0), 0u);
}

TEST(PngReader, FourBitIndexReadsHighNibbleFirst) {
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < 16; i++)
        colours.push_back(i * 0x010101);
    bytes_t raw = {0, 0x1F, 0x30};
    qel::png_bitmap_t bitmap =
        decode(assemble({header(3, 1, 4, 3), palette_chunk(colours), image_data(raw), end_chunk()}));
    EXPECT_EQ(pixel(bitmap, 0, 0), 0xFF010101u);
    EXPECT_EQ(pixel(bitmap, 1, 0), 0xFF0F0F0Fu);
    EXPECT_EQ(pixel(bitmap, 2, 0), 0xFF030303u);
}

TEST(PngReader, ShortPaletteAlphaLeavesLaterEntriesOpaque) {
    std::vector<uint32_t> colours = {0x102030, 0x405060, 0x708090};
    bytes_t raw = {0, 0, 1, 2, 7};
    qel::png_bitmap_t bitmap = decode(assemble(
        {header(4, 1, 8, 3), palette_chunk(colours), {"tRNS", {0x00, 0x80}}, image_data(raw), end_chunk()}));
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x00102030u);
    EXPECT_EQ(pixel(bitmap, 1, 0), 0x80405060u);
    EXPECT_EQ(pixel(bitmap, 2, 0), 0xFF708090u);
    // An index past the palette reads as transparent black, never outside it.
    EXPECT_EQ(pixel(bitmap, 3, 0), 0u);
}

TEST(PngReader, SixteenBitKeyMatchesOnAllSixteenBits) {
    // Two grey pixels 1234h and 1299h with the key 1234h: same high byte,
    // only the first is transparent.
    bytes_t raw = {0, 0x12, 0x34, 0x12, 0x99};
    bytes_t file = assemble({header(2, 1, 16, 0), {"tRNS", {0x12, 0x34}}, image_data(raw), end_chunk()});
    qel::png_bitmap_t bitmap = decode(file);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x00121212u);
    EXPECT_EQ(pixel(bitmap, 1, 0), 0xFF121212u);
    expect_same_as_libpng(file);
}

TEST(PngReader, ImageDataSplitOverManyChunksIsOneStream) {
    png_image_shape_t shape{PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, 9, 7};
    encode_options_t options;
    bytes_t file = libpng_encode(shape, random_rows(shape, options, 7), options);
    std::vector<chunk_t> split;
    for (const chunk_t& chunk : chunks_of(file)) {
        if (chunk.type != "IDAT") {
            split.push_back(chunk);
            continue;
        }
        for (uint8_t b : chunk.data)
            split.push_back({"IDAT", {b}});
        split.push_back({"IDAT", {}}); // an empty one too
    }
    qel::png_bitmap_t a = decode(file), b = decode(assemble(split));
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(PngReader, FileWithoutEndChunkDecodes) {
    bytes_t file = assemble({header(2, 1, 8, 0), image_data({0, 0x40, 0x80})});
    qel::png_bitmap_t bitmap = decode(file);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0xFF404040u);
    EXPECT_EQ(pixel(bitmap, 1, 0), 0xFF808080u);
}

TEST(PngReader, AncillaryAndUnknownChunksAreSkipped) {
    bytes_t file = assemble({header(1, 1, 8, 2),
                             {"gAMA", {0, 0, 0xB1, 0x8F}},
                             {"tEXt", {'a', 0, 'b'}},
                             {"PLTE", {1, 2, 3}}, // allowed for truecolour, unused
                             image_data({0, 9, 8, 7}),
                             end_chunk(),
                             {"junk", {1}}});
    EXPECT_EQ(pixel(decode(file), 0, 0), 0xFF090807u);
}

TEST(PngReader, StreamEndingBeforeLastRowLeavesRestTransparent) {
    // Two rows announced, the zlib stream holds one.
    bytes_t file = assemble({header(1, 2, 8, 0), image_data({0, 0x55}), end_chunk()});
    qel::png_bitmap_t bitmap = decode(file);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0xFF555555u);
    EXPECT_EQ(pixel(bitmap, 0, 1), 0u);
}

TEST(PngReader, ZeroSizedImageHasNoPixels) {
    qel::png_bitmap_t bitmap = decode(assemble({header(0, 5, 8, 6), end_chunk()}));
    EXPECT_EQ(bitmap.width, 0u);
    EXPECT_EQ(bitmap.height, 5u);
    EXPECT_TRUE(bitmap.pixels.empty());
}

TEST(PngReader, ReadsFromTheBufferPosition) {
    bytes_t file = {1, 2, 3};
    bytes_t png = assemble({header(1, 1, 8, 0), image_data({0, 0x11}), end_chunk()});
    file.insert(file.end(), png.begin(), png.end());
    safe_buffer_t buffer(file);
    buffer.position = 3;
    EXPECT_EQ(pixel(qel::png_bitmap_t(buffer), 0, 0), 0xFF111111u);
}

// --- broken files ---------------------------------------------------------------------

struct broken_case_t {
    const char* name;
    bytes_t file;
    const char* message;
    bool bounds = false; // a qel::safe_buffer_error_t rather than a format fault
};

bytes_t with_tail_cut(bytes_t file, size_t cut) {
    file.resize(file.size() - cut);
    return file;
}

bytes_t truncated_stream() {
    bytes_t z = zlib_compress(bytes_t(1 + 3 * 40, 0x33));
    z.resize(z.size() / 2);
    return assemble({header(40, 40, 8, 2), {"IDAT", z}, end_chunk()});
}

bytes_t corrupt_stream() {
    bytes_t z = zlib_compress({0, 1, 2, 3});
    z[0] = 0x78, z[1] = 0x9C, z[2] = 0xFF; // a block of the reserved type 3
    return assemble({header(1, 1, 8, 2), {"IDAT", z}, end_chunk()});
}

std::vector<broken_case_t> broken_cases() {
    bytes_t good = assemble({header(1, 1, 8, 2), image_data({0, 1, 2, 3}), end_chunk()});
    bytes_t bad_signature = good;
    bad_signature[1] = 'Q';
    std::vector<uint32_t> two = {0, 0xFFFFFF};
    return {
        {"short signature",
         {0x89, 0x50, 0x4E, 0x47, 0x0D},
         "Out of bounds subsetting size 8 from offset 0/5",
         true},
        {"wrong signature", bad_signature, "Invalid PNG header"},
        {"bad header CRC", assemble({{"IHDR", header(1, 1, 8, 2).data, true}}),
         "Invalid CRC on 'IHDR' chunk"},
        {"bad ancillary CRC", assemble({header(1, 1, 8, 2), {"tEXt", {'k', 0, 'v'}, true}}),
         "Invalid CRC on 'tEXt' chunk"},
        {"chunk cut short", with_tail_cut(good, 20), "Out of bounds subsetting size 16 from offset 37/49",
         true},
        {"CRC cut off", with_tail_cut(good, 14), "Out of bounds reading size 4 from offset 53/55", true},
        {"short header", assemble({{"IHDR", bytes_t(12)}}), "Invalid PNG data"},
        {"bit depth 3", assemble({header(1, 1, 3, 0)}), "Invalid bit depth 3"},
        {"colour type 5", assemble({header(1, 1, 8, 5)}), "Invalid color format 5"},
        {"4-bit truecolour", assemble({header(1, 1, 4, 2)}), "Invalid bit depth 4 for color format 2"},
        {"16-bit indexed", assemble({header(1, 1, 16, 3)}), "Invalid bit depth 16 for color format 3"},
        {"compression 1", assemble({{"IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 1, 0, 0}}}),
         "Invalid decompression type 1"},
        {"filter method 1", assemble({{"IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 1, 0}}}),
         "Invalid filter type 1"},
        {"interlace 2", assemble({header(1, 1, 8, 2, 2)}), "Invalid interlace type 2"},
        {"palette for grey", assemble({header(1, 1, 8, 0), palette_chunk(two)}),
         "Invalid palette chunk for color format 0"},
        {"palette for grey+alpha", assemble({header(1, 1, 8, 4), palette_chunk(two)}),
         "Invalid palette chunk for color format 4"},
        {"palette of 4 bytes", assemble({header(1, 1, 8, 3), {"PLTE", {1, 2, 3, 4}}}),
         "Invalid size for palette chunk"},
        {"palette too big for 1 bit", assemble({header(1, 1, 1, 3), palette_chunk({1, 2, 3})}),
         "Invalid size for palette chunk"},
        {"grey key of 3 bytes", assemble({header(1, 1, 8, 0), {"tRNS", {0, 0, 0}}}),
         "Invalid tRNS chunk length"},
        {"colour key of 2 bytes", assemble({header(1, 1, 8, 2), {"tRNS", {0, 0}}}),
         "Invalid tRNS chunk length"},
        {"alpha before palette", assemble({header(1, 1, 8, 3), {"tRNS", {0}}, palette_chunk(two)}),
         "Invalid tRNS chunk length"},
        {"alpha longer than palette", assemble({header(1, 1, 8, 3), palette_chunk(two), {"tRNS", {0, 0, 0}}}),
         "Invalid tRNS chunk length"},
        {"key for RGBA", assemble({header(1, 1, 8, 6), {"tRNS", {0, 0}}}),
         "tRNS chunk encountered for mode other than 3"},
        {"image data before header", assemble({image_data({0, 1, 2, 3}), header(1, 1, 8, 2), end_chunk()}),
         "Missing IHDR chunk"},
        {"no header at all", assemble({end_chunk()}), "Missing IHDR chunk"},
        {"no image data", assemble({header(1, 1, 8, 2), end_chunk()}), "Not enough image data"},
        {"truncated image data", truncated_stream(), "Not enough image data"},
        {"corrupt image data", corrupt_stream(), "Error -3 decompressing data"},
        {"row filter 5", assemble({header(1, 1, 8, 0), image_data({5, 1}), end_chunk()}),
         "Invalid row filter 5"},
        {"huge image, tiny file", assemble({header(100000, 100000, 8, 6), image_data({0}), end_chunk()}),
         "Image of 100000x100000 pixels is too large"},
        {"image too big for its data", assemble({header(4000, 4000, 8, 6), image_data({0}), end_chunk()}),
         "Not enough image data"},
        {"width near 2^32", assemble({header(0xFFFFFFFF, 1, 1, 0), image_data({0}), end_chunk()}),
         "Image of 4294967295x1 pixels is too large"},
        {"width near 2^32, no rows", assemble({header(0xFFFFFFF7, 0, 1, 0), end_chunk()}),
         "Image of 4294967287x0 pixels is too large"},
    };
}

TEST(PngReader, BrokenFilesFailWithTheirMessage) {
    for (const broken_case_t& c : broken_cases()) {
        SCOPED_TRACE(c.name);
        try {
            decode(c.file);
            ADD_FAILURE() << "no exception";
        } catch (const qel::safe_buffer_error_t& e) {
            EXPECT_TRUE(c.bounds);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const qel::string_exception_t& e) {
            EXPECT_FALSE(c.bounds);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Every prefix of a valid file fails cleanly or decodes; none crashes.
TEST(PngReader, EveryTruncationEndsCleanly) {
    png_image_shape_t shape{PNG_COLOR_TYPE_PALETTE, 4, 1, 10, 6};
    encode_options_t options;
    bytes_t file = libpng_encode(shape, random_rows(shape, options, 3), options);
    for (size_t n = 0; n < file.size(); n++) {
        bytes_t prefix(file.begin(), file.begin() + n);
        try {
            decode(prefix);
        } catch (const qel::string_exception_t&) {
        }
    }
}

// --- the writer ---------------------------------------------------------------------

class scratch_dir_t {
public:
    scratch_dir_t() {
        const char* root = std::getenv("BRANOX_TEST_TMP");
        fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path();
        fs::create_directories(base);
        std::string pattern = (base / "png-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed in " << base;
        dir = pattern;
    }
    ~scratch_dir_t() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    qel::string_t path(const char* name) const { return qel::string_t((dir / name).string()); }

    fs::path dir;
};

bytes_t read_whole(const qel::string_t& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bytes_t zlib_inflate(const bytes_t& stream, size_t expected) {
    bytes_t out(expected + 16);
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(size);
    return out;
}

// Checks the framing with zlib's CRC-32 and returns the chunks.
std::vector<chunk_t> checked_chunks(const bytes_t& file) {
    EXPECT_GE(file.size(), 8u);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
    std::vector<chunk_t> chunks = chunks_of(file);
    size_t at = 8;
    for (const chunk_t& chunk : chunks) {
        at += 8 + chunk.data.size();
        uint32_t stored = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 |
                          uint32_t(file[at + 2]) << 8 | file[at + 3];
        uLong crc = ::crc32(0, file.data() + at - chunk.data.size() - 4, uInt(chunk.data.size() + 4));
        EXPECT_EQ(stored, uint32_t(crc)) << chunk.type;
        at += 4;
    }
    EXPECT_EQ(at, file.size());
    return chunks;
}

TEST(PngWriter, OneBlackPixelByteForByte) {
    scratch_dir_t scratch;
    qel::direct_bitmap_t bitmap(1, 1);
    bitmap.pixels[0] = 0xFF000000;
    { qel::png_streamer_t writer(bitmap, scratch.path("black.png")); }
    std::vector<chunk_t> chunks = checked_chunks(read_whole(scratch.path("black.png")));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data, (bytes_t{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(zlib_inflate(chunks[1].data, 4), (bytes_t{0, 0, 0, 0}));
    // zlib's defaults: 32 KB window, default level.
    EXPECT_EQ(chunks[1].data[0], 0x78);
    EXPECT_EQ(chunks[1].data[1], 0x9C);
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
}

TEST(PngWriter, LibpngReadsBackEveryPixelWithoutAlpha) {
    scratch_dir_t scratch;
    std::mt19937 random(99);
    for (size_case_t size : {size_case_t{1, 1}, size_case_t{17, 5}, size_case_t{300, 200}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        qel::direct_bitmap_t bitmap(size.width, size.height);
        for (uint32_t& p : bitmap.pixels)
            p = uint32_t(random()); // padding columns too: they must not reach the file
        qel::string_t path = scratch.path("out.png");
        { qel::png_streamer_t writer(bitmap, path); }
        bytes_t file = read_whole(path);
        std::vector<chunk_t> chunks = checked_chunks(file);
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(zlib_inflate(chunks[1].data, (1 + 3 * size.width) * size.height).size(),
                  (1 + 3 * size.width) * size.height);
        argb_image_t back = libpng_decode(file);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.width, size.width);
        ASSERT_EQ(back.height, size.height);
        for (uint32_t y = 0; y < size.height; y++)
            for (uint32_t x = 0; x < size.width; x++)
                ASSERT_EQ(back.pixels[size_t(y) * size.width + x], pixel(bitmap, x, y) | 0xFF000000u)
                    << x << ", " << y;
        // And our reader agrees with libpng on our own file.
        expect_same_as_libpng(file);
    }
}

// An indexed bitmap: stored values are colour indexes.
class indexed_bitmap_t : public qel::direct_bitmap_t {
public:
    using qel::direct_bitmap_t::direct_bitmap_t;
    const std::vector<uint32_t>* palette() const override { return &colours; }
    std::vector<uint32_t> colours;
};

TEST(PngWriter, BitmapWithColourTableWritesIndexedImage) {
    scratch_dir_t scratch;
    indexed_bitmap_t bitmap(5, 3);
    bitmap.colours = {0x80112233, 0x00445566, 0xFF778899};
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 5; x++)
            bitmap.pixels[y * bitmap.stride + x] = 0xAB00 | ((x + y) % 3); // only the low byte counts
    { qel::png_streamer_t writer(bitmap, scratch.path("indexed.png")); }
    bytes_t file = read_whole(scratch.path("indexed.png"));
    std::vector<chunk_t> chunks = checked_chunks(file);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].data[9], 3);
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data, (bytes_t{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}));
    argb_image_t back = libpng_decode(file);
    ASSERT_TRUE(back.ok);
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 5; x++)
            EXPECT_EQ(back.pixels[y * 5 + x], bitmap.colours[(x + y) % 3] | 0xFF000000u);
}

TEST(PngWriter, OversizedColourTableFallsBackToTruecolour) {
    scratch_dir_t scratch;
    indexed_bitmap_t bitmap(2, 1);
    bitmap.colours.assign(257, 0);
    bitmap.pixels[0] = 0xFF102030;
    { qel::png_streamer_t writer(bitmap, scratch.path("big.png")); }
    std::vector<chunk_t> chunks = checked_chunks(read_whole(scratch.path("big.png")));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].data[9], 2);
}

TEST(PngWriter, ZeroHeightLeavesImageDataEmpty) {
    scratch_dir_t scratch;
    qel::direct_bitmap_t bitmap(4, 0);
    { qel::png_streamer_t writer(bitmap, scratch.path("empty.png")); }
    std::vector<chunk_t> chunks = checked_chunks(read_whole(scratch.path("empty.png")));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_TRUE(chunks[1].data.empty());
}

TEST(PngWriter, ExistingFileIsReplaced) {
    scratch_dir_t scratch;
    qel::string_t path = scratch.path("old.png");
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(100000, 'x');
    }
    qel::direct_bitmap_t bitmap(2, 2);
    { qel::png_streamer_t writer(bitmap, path); }
    bytes_t file = read_whole(path);
    EXPECT_LT(file.size(), 200u);
    checked_chunks(file);
}

TEST(PngWriter, MissingFolderFailsNamingThePath) {
    scratch_dir_t scratch;
    qel::string_t path = scratch.path("no/such/folder/x.png");
    qel::direct_bitmap_t bitmap(1, 1);
    try {
        qel::png_streamer_t writer(bitmap, path);
        FAIL() << "no exception";
    } catch (const qel::streamer_error_t& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to create file '" + std::string(path) + "'");
    }
}

TEST(PngWriter, InconsistentBitmapIsRefused) {
    scratch_dir_t scratch;
    qel::direct_bitmap_t bitmap(4, 4);
    bitmap.height = 5; // one row more than the pixels hold
    EXPECT_THROW(qel::png_streamer_t(bitmap, scratch.path("bad.png")), qel::string_exception_t);
}

// --- the streamers -----------------------------------------------------------------

TEST(PngStreamer, MemoryStreamerWritesAtPositions) {
    qel::streamer_t memory;
    memory.write(0, "abcdef", 6).write(memory.cursor, "gh", 2);
    EXPECT_EQ(memory.cursor, 8u);
    memory.write(2, "XY", 2); // inside: overwrites, keeps the rest
    EXPECT_EQ(std::string(memory.buffer.begin(), memory.buffer.end()), "abXYefgh");
    EXPECT_EQ(memory.cursor, 4u);
    EXPECT_EQ(memory.length, 8u);
    memory.write(10, "z", 1); // past the end: the gap is zeros
    EXPECT_EQ(memory.buffer.size(), 11u);
    EXPECT_EQ(memory.buffer[8], 0);
    EXPECT_EQ(memory.buffer[10], 'z');
    EXPECT_EQ(memory.length, 11u);
}

TEST(PngStreamer, FileStreamerBuffersAppendsAndFlushesBeforeOtherWrites) {
    bytes_t bytes;
    qel::ram_file_t file(bytes, false);
    {
        qel::streamer_t streamer(&file);
        streamer.append("hello", 5).append(" world", 6);
        EXPECT_TRUE(bytes.empty()); // still buffered
        EXPECT_EQ(streamer.buffer.size(), 11u);
        streamer.write(0, "J", 1); // not an append: flush, then write in place
        EXPECT_TRUE(streamer.buffer.empty());
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Jello world");
        streamer.write(streamer.length, "!", 1);
        EXPECT_EQ(bytes.size(), 11u);
        // A large write bypasses the buffer after flushing what it holds.
        std::string big(5000, 'b');
        streamer.append(big.data(), big.size());
        EXPECT_EQ(bytes.size(), 5012u);
        streamer.append("end", 3);
    }
    EXPECT_EQ(bytes.size(), 5015u);
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "bend");
}

TEST(PngStreamer, ShortHostWriteFails) {
    uint8_t fixed[4] = {};
    qel::ram_file_t file(fixed, sizeof fixed); // read-only: takes nothing
    qel::streamer_t streamer(&file);
    streamer.append("abc", 3);
    try {
        streamer.flush();
        FAIL() << "no exception";
    } catch (const qel::streamer_error_t& e) {
        EXPECT_STREQ(e.what(), "Error writing file");
    }
}

TEST(PngStreamer, ChunkIsFramedWithLengthAndCrc) {
    qel::streamer_t target;
    target.append("xy", 2);
    qel::png_chunk_t chunk("tEXt");
    chunk.append("k\0v", 3);
    chunk.finish(target);
    bytes_t expected = {'x', 'y', 0, 0, 0, 3, 't', 'E', 'X', 't', 'k', 0, 'v'};
    put_u32be(expected, uint32_t(::crc32(0, reinterpret_cast<const Bytef*>("tEXtk\0v"), 7)));
    EXPECT_EQ(target.buffer, expected);
}

} // namespace
