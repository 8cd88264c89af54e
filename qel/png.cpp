/*
 * Writes bitmaps out as PNG files and decodes PNG data into bitmaps. On the writing side,
 * streamer_t collects bytes either wholly in memory or as a tail buffer in front of a file.
 * png_chunk_t is a memory streamer whose buffer begins with the chunk type, and finish() appends
 * length, type, data and CRC to a target. png_streamer_t emits the signature, IHDR, an optional
 * PLTE, one IDAT of deflated rows and IEND, then flushes. On the reading side, png_bitmap_t checks
 * each chunk's CRC and gathers the header, palette, transparency keys and IDAT spans. It then
 * inflates one row at a time through inflater_t, unfilters it against the previous row and
 * converts it to ARGB, pass by pass for Adam7 files.
 */
#include "qel/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qel/crc32.h"

namespace qel {

namespace {

// The fixed eight bytes every PNG starts with; png_streamer_t writes them first and png_bitmap_t
// compares against them before any chunk is read.
constexpr uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// zlib counts its buffers in 32-bit units; larger areas go through in pieces.
constexpr size_t zlib_piece = size_t(1) << 30;

} // namespace

// --- streamer_error_t ------------------------------------------------------------

streamer_error_t::streamer_error_t() : string_exception_t("Error writing file") {}

streamer_error_t::streamer_error_t(const string_t& path)
    : string_exception_t("Failed to create file '%s'", path.c_str()) {}

// --- streamer_t ------------------------------------------------------------------

streamer_t::streamer_t() = default;

// file is pointed at the owned host file only when it opened, so a failed open leaves the streamer
// without a target.
streamer_t::streamer_t(const string_t& path) {
    host_file.emplace(path);
    if (host_file->is_open()) file = &*host_file;
}

streamer_t::streamer_t(file_interface_t* target) : file(target) {}

// Exceptions cannot leave a destructor safely, so a failing flush is swallowed here.
streamer_t::~streamer_t() {
    try {
        flush();
    } catch (const std::exception&) {
        // Nothing can be reported from here; png_streamer_t flushes before
        // its constructor returns, so only streamers whose owner chose not to
        // flush lose their tail this way.
    }
    buffer.clear();
    buffer.shrink_to_fit();
}

// In file mode the buffer always holds the last buffer.size() bytes before length, which is what
// flush() relies on. Example: length 100 with 20 bytes buffered and a 10-byte write at 100 is
// appended to the buffer; a write at 50 first flushes those 20 bytes, then goes straight to the
// file at 50, leaving cursor 60 and length 100.
streamer_t& streamer_t::write(uint64_t position, const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (is_memory()) {
        // A write inside the content overwrites those bytes and keeps the
        // rest; only a write past the end makes the content longer.
        if (position + count > buffer.size()) buffer.resize(position + count);
        if (count) std::memcpy(buffer.data() + position, bytes, count);
    } else {
        // Flushing before any write that is not at the end, or that would overfill the buffer,
        // keeps the buffer a contiguous tail.
        if (position != length || buffer.size() + count > buffer_limit) flush();
        // Writes of buffer_limit bytes or more bypass the buffer entirely.
        if (position == length && count < buffer_limit)
            buffer.insert(buffer.end(), bytes, bytes + count);
        else
            write_to_file(position, bytes, count);
    }
    cursor = position + count;
    length = std::max(length, cursor);
    return *this;
}

// PNG stores lengths and CRCs most significant byte first.
streamer_t& streamer_t::append_u32be(uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    return append(bytes, 4);
}

// The buffered tail belongs at length - size; a memory streamer has nothing to write out.
void streamer_t::flush() {
    if (is_memory() || buffer.empty()) return;
    write_to_file(length - buffer.size(), buffer.data(), buffer.size());
    buffer.clear();
}

// file_position remembers where the file stands so that consecutive writes skip the seek. It is
// set to all ones whenever a throw could leave it wrong, which forces a seek on the next call.
void streamer_t::write_to_file(uint64_t position, const uint8_t* data, size_t count) {
    if (position != file_position) {
        file_position = ~uint64_t(0); // unknown until the seek has succeeded
        file->seek(position);
        file_position = position;
    }
    uint64_t start = file_position;
    file_position = ~uint64_t(0); // unknown while a write may fail part-way
    size_t done = 0;
    while (done < count) {
        // The file interface takes a 32-bit count, so large writes go out in pieces of at most
        // 2^30 bytes.
        uint32_t piece = uint32_t(std::min(count - done, zlib_piece));
        if (file->write(data + done, piece) != piece) throw streamer_error_t();
        done += piece;
    }
    file_position = start + count;
}

// --- png_chunk_t -----------------------------------------------------------------

png_chunk_t::png_chunk_t(const char* chunk_type) : type(chunk_type) {
    // The type goes into the buffer ahead of the data so that the CRC in finish() covers type and
    // data together, as PNG requires.
    write(0, chunk_type, 4);
}

png_chunk_t::~png_chunk_t() {
    type.clear();
    type.shrink_to_fit();
}

// The length field counts only the data, hence the minus 4 for the type. Example: IEND holds just
// its 4 type bytes, so it is written as a zero length, the type and a CRC, 12 bytes in all.
streamer_t& png_chunk_t::finish(streamer_t& target) const {
    // The PNG standard caps a chunk's data at 2^31 - 1 bytes.
    size_t data_size = buffer.size() - 4;
    if (data_size > 0x7FFFFFFF) throw string_exception_t("PNG chunk '%s' too large", type.c_str());
    return target.append_u32be(uint32_t(data_size))
        .append(buffer.data(), buffer.size())
        .append_u32be(crc32(buffer.data(), buffer.size()));
}

// --- png_streamer_t --------------------------------------------------------------

png_streamer_t::png_streamer_t(const bitmap_t& bitmap, const string_t& path) : streamer_t(path) {
    // Nothing is written when the file could not be created.
    if (!is_open()) throw streamer_error_t(path);
    // Pixels are read as row y at y * stride; a bitmap whose fields disagree
    // with its pixel vector would send those reads outside it.
    if (bitmap.stride < bitmap.width || bitmap.pixels.size() < size_t(bitmap.stride) * bitmap.height)
        throw string_exception_t("Bitmap of %ux%u pixels has no room for its rows", bitmap.width,
                                 bitmap.height);

    const std::vector<uint32_t>* table = bitmap.palette();
    // A palette of up to 256 entries gives an 8-bit indexed image; without one, or with a larger
    // one, pixels go through convert_pixel as 24-bit RGB.
    bool indexed = table && table->size() <= 256;

    append(png_signature, sizeof png_signature);

    {
        png_chunk_t header("IHDR");
        header.append_u32be(bitmap.width).append_u32be(bitmap.height);
        // Bit depth 8, colour type 3 or 2, then compression, filter and interlace methods all 0.
        const uint8_t rest[5] = {8, uint8_t(indexed ? 3 : 2), 0, 0, 0};
        header.append(rest, sizeof rest);
        header.finish(*this);
    }
    if (indexed) {
        png_chunk_t colours("PLTE");
        // PLTE holds only RGB, so each entry's alpha byte is dropped.
        for (uint32_t argb : *table) {
            const uint8_t rgb[3] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
            colours.append(rgb, 3);
        }
        colours.finish(*this);
    }
    {
        png_chunk_t image("IDAT");
        compress(image, bitmap, indexed);
        image.finish(*this);
    }
    // A temporary is enough, since IEND carries no data.
    png_chunk_t("IEND").finish(*this);

    // The tail would otherwise reach the file only in the destructor, where a
    // failure could not be reported.
    flush();
}

png_streamer_t::~png_streamer_t() {
    row.clear();
    row.shrink_to_fit();
}

namespace {

// Ends a deflate stream however compress() is left, so an exception does not
// leak zlib's state.
struct deflate_stream_t {
    // open records whether deflateInit2 succeeded, so the destructor ends only a stream that
    // exists.
    z_stream zs{};
    bool open = false;
    ~deflate_stream_t() {
        if (open) deflateEnd(&zs);
    }
};

} // namespace

// A zero-height image appends nothing, leaving IDAT empty. Each row is a filter byte 0 followed by
// the pixels; indexed pixels keep only their low 8 bits. Example: width 3 in truecolour gives 1 +
// 9 = 10 bytes per row.
void png_streamer_t::compress(png_chunk_t& chunk, const bitmap_t& bitmap, bool indexed) {
    if (bitmap.height == 0) return;

    deflate_stream_t stream;
    z_stream& zs = stream.zs;
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw string_exception_t("Error initializing zlib");
    stream.open = true;

    // Compressed output collects here and is moved into the chunk every time the 4096 bytes are
    // full.
    uint8_t out[4096];
    zs.next_out = out;
    zs.avail_out = sizeof out;

    size_t bytes_per_pixel = indexed ? 1 : 3;
    for (uint32_t y = 0; y < bitmap.height; y++) {
        row.resize(1 + bytes_per_pixel * bitmap.width);
        row[0] = 0; // filter type None
        const uint32_t* source = bitmap.pixels.data() + size_t(y) * bitmap.stride;
        uint8_t* p = row.data() + 1;
        for (uint32_t x = 0; x < bitmap.width; x++) {
            if (indexed) {
                *p++ = uint8_t(source[x]);
            } else {
                uint32_t argb;
                bitmap.convert_pixel(source[x], &argb);
                *p++ = uint8_t(argb >> 16);
                *p++ = uint8_t(argb >> 8);
                *p++ = uint8_t(argb);
            }
        }

        bool last_row = y + 1 == bitmap.height;
        size_t fed = 0;
        while (fed < row.size()) {
            // zlib's avail_in is 32-bit, so each row is fed in pieces of at most 2^30 bytes.
            size_t piece = std::min(row.size() - fed, zlib_piece);
            zs.next_in = row.data() + fed;
            zs.avail_in = uInt(piece);
            fed += piece;
            // Z_FINISH is requested only with the last piece of the last row; any earlier finish
            // would end the stream too soon.
            bool finishing = last_row && fed == row.size();
            for (;;) {
                int result = deflate(&zs, finishing ? Z_FINISH : Z_NO_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END)
                    throw string_exception_t("Error compressing data");
                if (zs.avail_out == 0) {
                    chunk.append(out, sizeof out);
                    zs.next_out = out;
                    zs.avail_out = sizeof out;
                }
                // When finishing, deflate is called until it reports the end of the stream;
                // otherwise only until it has taken all of this piece.
                if (finishing ? result == Z_STREAM_END : zs.avail_in == 0) break;
            }
        }
    }
    // Whatever partial block of output is left after the loop still belongs to the chunk.
    chunk.append(out, sizeof out - zs.avail_out);

    // Clearing open first stops the destructor from ending the stream a second time.
    stream.open = false;
    int result = deflateEnd(&zs);
    if (result == Z_DATA_ERROR || result == Z_STREAM_ERROR)
        throw string_exception_t("Error cleaning up zlib");
}

// --- png_bitmap_t ----------------------------------------------------------------

namespace {

// The colour type numbers defined by the PNG standard.
enum colour_type_t : uint8_t { grey = 0, truecolour = 2, indexed = 3, grey_alpha = 4, truecolour_alpha = 6 };

// The best deflate can do is a 258-byte match in two bits, so no stream
// expands its input more than 1032 times; the allowance covers the zlib
// header, block headers and a short first block.
constexpr uint64_t max_inflate_ratio = 1032;
constexpr uint64_t inflate_allowance = 4096;

// PNG integers are big-endian, so a little-endian read is byte-swapped.
uint32_t next_u32be(safe_buffer_t& data) {
    return __builtin_bswap32(data.next_u32le());
}

struct header_t {
    bool seen = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t depth = 0;
    uint8_t colour = 0;
    uint8_t interlace = 0;

    // Grey and indexed pixels each have one sample.
    unsigned channels() const {
        switch (colour) {
        case truecolour: return 3;
        case grey_alpha: return 2;
        case truecolour_alpha: return 4;
        default: return 1;
        }
    }
    unsigned bits_per_pixel() const { return channels() * depth; }
    // Rounds partial bytes up. Example: grey at depth 1 over 10 pixels needs (10 + 7) / 8 = 2
    // bytes; truecolour at depth 16 over 5 pixels needs 48 * 5 / 8 = 30.
    uint64_t row_bytes(uint64_t pixels) const { return (bits_per_pixel() * pixels + 7) / 8; }
};

// The first column and row a pass covers, and its steps across and down.
struct pass_t {
    uint32_t x0, dx, y0, dy;
};

constexpr pass_t whole_image[1] = {{0, 1, 0, 1}};
// The seven Adam7 interlace passes, in stream order.
constexpr pass_t adam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                             {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// Counts the positions first, first + step, and so on below size. Example: size 10, first 4, step
// 8 gives (10 - 4 + 7) / 8 = 1, column 4 only; a size of 4 or less gives 0.
uint64_t pass_extent(uint32_t size, uint32_t first, uint32_t step) {
    return size > first ? (uint64_t(size) - first + step - 1) / step : 0;
}

struct keys_t {
    int grey_or_red = -1; // -1 matches no sample
    int green = -1;
    int blue = -1;
};

// Inflates the image rows out of the "IDAT" spans in place, one row at a
// time, so the only memory beyond the bitmap is the row buffer.
class inflater_t {
public:
    // A view into an IDAT chunk's data inside the file's bytes.
    struct span_t {
        const uint8_t* data;
        uint32_t size;
    };

    // Only a reference to the span list is kept, so the list must outlive the inflater.
    explicit inflater_t(const std::vector<span_t>& spans) : spans(spans) {
        if (inflateInit2(&zs, 15) != Z_OK) throw string_exception_t("Error initializing zlib");
    }
    ~inflater_t() { inflateEnd(&zs); }
    inflater_t(const inflater_t&) = delete;
    inflater_t& operator=(const inflater_t&) = delete;

    // Fills `count` bytes; false when the stream ended before they were all
    // there, after which nothing more is inflated.
    bool fill(uint8_t* out, uint32_t count) {
        // Once the stream has ended every later call fails at once, so the pixels that follow are
        // left untouched.
        if (ended) return false;
        zs.next_out = out;
        zs.avail_out = count;
        while (zs.avail_out != 0) {
            // Running out of spans before the stream ends throws instead of returning false.
            while (zs.avail_in == 0) {
                if (next_span == spans.size()) throw string_exception_t("Not enough image data");
                zs.next_in = const_cast<Bytef*>(spans[next_span].data);
                zs.avail_in = spans[next_span].size;
                next_span++;
            }
            int result = inflate(&zs, Z_NO_FLUSH);
            // A stream that ends exactly as the request fills still counts as a full fill.
            if (result == Z_STREAM_END) {
                ended = true;
                return zs.avail_out == 0;
            }
            if (result != Z_OK) throw string_exception_t("Error %d decompressing data", result);
        }
        return true;
    }

private:
    z_stream zs{};
    const std::vector<span_t>& spans;
    size_t next_span = 0;
    bool ended = false;
};

// The Paeth predictor: it picks whichever of left, above and upper-left is closest to left + above
// - upper-left, with ties going to left, then above.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    int p = int(a) + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes a row's filter in place. `row` and `previous` each have 8 zero bytes
// in front, which stand for the bytes left of the first pixel.
void unfilter(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t size, size_t bpp) {
    // For the first bpp bytes these pointers reach into the 8 zero bytes in front, and bpp is at
    // most 8. The bytes further left have already been unfiltered by the time they are read, as
    // every filter needs.
    const uint8_t* left = row - bpp;            // a: the byte one pixel to the left
    const uint8_t* upper_left = previous - bpp; // c: the same above
    switch (filter) {
    case 0: break;
    case 1:
        for (size_t i = 0; i < size; i++)
            row[i] = uint8_t(row[i] + left[i]);
        break;
    case 2:
        for (size_t i = 0; i < size; i++)
            row[i] = uint8_t(row[i] + previous[i]);
        break;
    case 3:
        for (size_t i = 0; i < size; i++)
            row[i] = uint8_t(row[i] + ((left[i] + previous[i]) >> 1));
        break;
    case 4:
        for (size_t i = 0; i < size; i++)
            row[i] = uint8_t(row[i] + paeth(left[i], previous[i], upper_left[i]));
        break;
    default:
        // No such filter exists; guessing would only produce garbage.
        throw string_exception_t("Invalid row filter %d", filter);
    }
}

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Reads a big-endian 16-bit sample.
uint32_t u16_at(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}

// Converts `count` pixels of one decoded row into ARGB, writing every
// `step`-th bitmap pixel from `out`. One loop per (colour type, depth).
template <uint8_t colour, unsigned depth>
void convert_row(const uint8_t* row, uint64_t count, uint32_t* out, uint32_t step, const keys_t& keys,
                 const std::vector<uint32_t>& palette) {
    if constexpr (colour == grey || colour == indexed) {
        if constexpr (depth < 8) {
            constexpr unsigned per_byte = 8 / depth;
            constexpr unsigned mask = (1u << depth) - 1;
            for (uint64_t k = 0; k < count; k++, out += step) {
                // Samples are packed from the most significant bit down. Example: at depth 2,
                // pixel 5 lies in byte 1 at shift 8 - 2 - 1 * 2 = 4.
                unsigned shift = 8 - depth - unsigned(k % per_byte) * depth;
                unsigned sample = (row[k / per_byte] >> shift) & mask;
                if constexpr (colour == grey) {
                    // Scales the sample up to 0..255. Example: at depth 2, 255 / 3 = 85, so sample
                    // 2 becomes 170.
                    uint32_t g = sample * (255 / mask);
                    *out = argb(int(sample) == keys.grey_or_red ? 0 : 0xFF, g, g, g);
                } else {
                    *out = sample < palette.size() ? palette[sample] : 0;
                }
            }
        } else if constexpr (depth == 8) {
            for (uint64_t k = 0; k < count; k++, out += step) {
                unsigned sample = row[k];
                if constexpr (colour == grey)
                    *out = argb(int(sample) == keys.grey_or_red ? 0 : 0xFF, sample, sample, sample);
                else
                    *out = sample < palette.size() ? palette[sample] : 0;
            }
        } else {
            // Depth 16 occurs only for grey here, since the header check rejects 16-bit indexed
            // images.
            static_assert(colour == grey && depth == 16);
            for (uint64_t k = 0; k < count; k++, out += step) {
                const uint8_t* p = row + 2 * k;
                *out = argb(int(u16_at(p)) == keys.grey_or_red ? 0 : 0xFF, p[0], p[0], p[0]);
            }
        }
    } else if constexpr (colour == truecolour) {
        constexpr unsigned size = depth / 8;
        for (uint64_t k = 0; k < count; k++, out += step) {
            const uint8_t* p = row + 3 * size * k;
            int r, g, b;
            if constexpr (depth == 8) {
                r = p[0], g = p[1], b = p[2];
            } else {
                r = int(u16_at(p)), g = int(u16_at(p + 2)), b = int(u16_at(p + 4));
            }
            // Keys are compared at full sample depth; a key left at -1 never matches.
            bool keyed = r == keys.grey_or_red && g == keys.green && b == keys.blue;
            *out = argb(keyed ? 0 : 0xFF, p[0], p[size], p[2 * size]);
        }
    } else if constexpr (colour == grey_alpha) {
        constexpr unsigned size = depth / 8;
        for (uint64_t k = 0; k < count; k++, out += step) {
            const uint8_t* p = row + 2 * size * k;
            *out = argb(p[size], p[0], p[0], p[0]);
        }
    } else {
        // The alpha sample comes after red, green and blue.
        static_assert(colour == truecolour_alpha);
        constexpr unsigned size = depth / 8;
        for (uint64_t k = 0; k < count; k++, out += step) {
            const uint8_t* p = row + 4 * size * k;
            *out = argb(p[3 * size], p[0], p[size], p[2 * size]);
        }
    }
}

using convert_row_fn = void (*)(const uint8_t*, uint64_t, uint32_t*, uint32_t, const keys_t&,
                                const std::vector<uint32_t>&);

convert_row_fn converter_for(uint8_t colour, uint8_t depth) {
    // The key colour * 32 + depth is unique because depth never exceeds 16.
    switch (colour * 32 + depth) {
    case grey * 32 + 1: return convert_row<grey, 1>;
    case grey * 32 + 2: return convert_row<grey, 2>;
    case grey * 32 + 4: return convert_row<grey, 4>;
    case grey * 32 + 8: return convert_row<grey, 8>;
    case grey * 32 + 16: return convert_row<grey, 16>;
    case truecolour * 32 + 8: return convert_row<truecolour, 8>;
    case truecolour * 32 + 16: return convert_row<truecolour, 16>;
    case indexed * 32 + 1: return convert_row<indexed, 1>;
    case indexed * 32 + 2: return convert_row<indexed, 2>;
    case indexed * 32 + 4: return convert_row<indexed, 4>;
    case indexed * 32 + 8: return convert_row<indexed, 8>;
    case grey_alpha * 32 + 8: return convert_row<grey_alpha, 8>;
    case grey_alpha * 32 + 16: return convert_row<grey_alpha, 16>;
    case truecolour_alpha * 32 + 8: return convert_row<truecolour_alpha, 8>;
    case truecolour_alpha * 32 + 16: return convert_row<truecolour_alpha, 16>;
    default: return nullptr; // the header checks leave no other pair
    }
}

// Fields are big-endian at fixed offsets in the 13-byte body. Width and height are not
// range-checked here; the constructor checks them before anything is allocated.
void read_header(safe_buffer_t chunk, header_t& header) {
    if (chunk.size() < 13) throw string_exception_t("Invalid PNG data");
    uint32_t width = __builtin_bswap32(chunk.read_u32le(0));
    uint32_t height = __builtin_bswap32(chunk.read_u32le(4));
    uint8_t depth = chunk.read_u8(8);
    uint8_t colour = chunk.read_u8(9);
    uint8_t compression = chunk.read_u8(10);
    uint8_t filter = chunk.read_u8(11);
    uint8_t interlace = chunk.read_u8(12);

    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        throw string_exception_t("Invalid bit depth %d", depth);
    if (colour != grey && colour != truecolour && colour != indexed && colour != grey_alpha &&
        colour != truecolour_alpha)
        throw string_exception_t("Invalid color format %d", colour);
    // Depths below 8 are allowed only for grey and indexed images, and depth 16 is never allowed
    // for indexed ones.
    if ((depth < 8 && colour != grey && colour != indexed) || (depth == 16 && colour == indexed))
        throw string_exception_t("Invalid bit depth %d for color format %d", depth, colour);
    if (compression != 0) throw string_exception_t("Invalid decompression type %d", compression);
    if (filter != 0) throw string_exception_t("Invalid filter type %d", filter);
    if (interlace > 1) throw string_exception_t("Invalid interlace type %d", interlace);

    header.seen = true;
    header.width = width;
    header.height = height;
    header.depth = depth;
    header.colour = colour;
    header.interlace = interlace;
}

} // namespace

png_bitmap_t::png_bitmap_t(safe_buffer_t data) {
    safe_buffer_t signature = data.subset(data.position, sizeof png_signature);
    if (std::memcmp(signature.data, png_signature, sizeof png_signature) != 0)
        throw string_exception_t("Invalid PNG header");
    data.position += sizeof png_signature;

    header_t header;
    std::vector<uint32_t> palette;
    keys_t keys;
    std::vector<inflater_t::span_t> image_data;
    uint64_t image_data_size = 0;

    // Chunk walk, up to "IEND" or the end of the data.
    while (data.position < data.size()) {
        // A chunk is a length, a 4-byte type and the data, then a CRC over type and data.
        uint32_t length = next_u32be(data);
        safe_buffer_t typed = data.subset(data.position, uint64_t(length) + 4);
        data.position += typed.size();
        uint32_t stored_crc = next_u32be(data);
        const uint8_t* type = typed.data;
        if (crc32(typed.data, typed.size()) != stored_crc)
            throw string_exception_t("Invalid CRC on '%c%c%c%c' chunk", type[0], type[1], type[2], type[3]);
        safe_buffer_t chunk = typed.subset(4, length);

        auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (is("IHDR")) {
            read_header(chunk, header);
            // A later IHDR replaces the earlier header.
            continue;
        }
        if (is("IEND")) break;
        bool needs_header = is("PLTE") || is("tRNS") || is("IDAT");
        if (!needs_header) continue; // ancillary and unknown chunks play no part
        // Without a header these chunks have no meaning; a file that sends
        // them first is not a PNG.
        if (!header.seen) throw string_exception_t("Missing IHDR chunk");

        if (is("PLTE")) {
            if (header.colour == grey || header.colour == grey_alpha)
                throw string_exception_t("Invalid palette chunk for color format %d", header.colour);
            // An indexed image can address at most 2^depth entries. Example: depth 4 allows 16
            // entries, that is 48 bytes.
            if (length % 3 != 0 || length / 3 > (uint32_t(1) << header.depth))
                throw string_exception_t("Invalid size for palette chunk");
            // A second PLTE rewrites every entry with full alpha.
            palette.resize(length / 3);
            for (size_t i = 0; i < palette.size(); i++)
                palette[i] = argb(0xFF, chunk.data[3 * i], chunk.data[3 * i + 1], chunk.data[3 * i + 2]);
        } else if (is("tRNS")) {
            if (header.colour == grey) {
                if (length != 2) throw string_exception_t("Invalid tRNS chunk length");
                keys.grey_or_red = int(u16_at(chunk.data));
            } else if (header.colour == truecolour) {
                if (length != 6) throw string_exception_t("Invalid tRNS chunk length");
                keys.grey_or_red = int(u16_at(chunk.data));
                keys.green = int(u16_at(chunk.data + 2));
                keys.blue = int(u16_at(chunk.data + 4));
            } else if (header.colour == indexed) {
                // The palette must come first: with no palette yet, any non-empty tRNS throws.
                // Entries past the tRNS data keep an alpha of FFh.
                if (length > palette.size()) throw string_exception_t("Invalid tRNS chunk length");
                for (uint32_t i = 0; i < length; i++)
                    palette[i] = (uint32_t(chunk.data[i]) << 24) | (palette[i] & 0x00FFFFFF);
            } else {
                // Formats that carry an alpha channel have no use for tRNS.
                throw string_exception_t("tRNS chunk encountered for mode other than 3");
            }
        } else {
            // Empty IDAT chunks are not kept, since they add no input.
            if (length) image_data.push_back({chunk.data, length});
            image_data_size += length;
        }
    }

    if (!header.seen) throw string_exception_t("Missing IHDR chunk");

    // Size checks before anything is allocated: the pixel count must be
    // representable and sane, and the image data must be able to hold the
    // rows at all, so a tiny file cannot claim a huge image.
    if (!size_fits(header.width, header.height) || stride_for(header.width) * header.height > max_pixels)
        throw string_exception_t("Image of %ux%u pixels is too large", header.width, header.height);

    // Each row in the stream carries a filter byte in front. Example: a non-interlaced 100x50
    // truecolour image needs 50 * 301 = 15050 bytes, so at least 11 bytes of IDAT must be present.
    const pass_t* passes = header.interlace ? adam7 : whole_image;
    size_t pass_count = header.interlace ? 7 : 1;
    uint64_t stream_size = 0;
    for (size_t i = 0; i < pass_count; i++) {
        uint64_t columns = pass_extent(header.width, passes[i].x0, passes[i].dx);
        uint64_t rows = pass_extent(header.height, passes[i].y0, passes[i].dy);
        if (columns && rows) stream_size += rows * (header.row_bytes(columns) + 1);
    }
    if (stream_size > image_data_size * max_inflate_ratio + inflate_allowance)
        throw string_exception_t("Not enough image data");

    // Zero-sized images end here, after the resize and before any zlib state is created.
    resize(header.width, header.height);
    if (header.width == 0 || header.height == 0) return;

    // Two row slots, each with 8 zero bytes in front for the filters'
    // references left of the first pixel; the filter byte is inflated into
    // the last of them and cleared again.
    uint64_t full_row = header.row_bytes(header.width);
    size_t slot = size_t(8 + full_row);
    std::vector<uint8_t> rows(2 * slot, 0);
    uint8_t* current = rows.data() + 8;
    // The two rows trade roles after every row through the swap below.
    uint8_t* previous = rows.data() + slot + 8;

    // Filters step back by whole pixels, but never by less than one byte, even at sub-byte depths.
    size_t bpp = (header.bits_per_pixel() + 7) / 8;
    convert_row_fn convert = converter_for(header.colour, header.depth);
    inflater_t inflater(image_data);

    for (size_t i = 0; i < pass_count; i++) {
        const pass_t& pass = passes[i];
        uint64_t columns = pass_extent(header.width, pass.x0, pass.dx);
        uint64_t pass_rows = pass_extent(header.height, pass.y0, pass.dy);
        if (columns == 0 || pass_rows == 0) continue;
        size_t size = size_t(header.row_bytes(columns));
        // The first row of each pass has nothing above it, so the previous row is zeroed for it.
        std::memset(previous - 8, 0, size + 8);
        for (uint64_t r = 0; r < pass_rows; r++) {
            // A stream that ends early leaves the remaining pixels as they
            // are (transparent black).
            if (!inflater.fill(current - 1, uint32_t(size + 1))) return;
            uint8_t filter = current[-1];
            current[-1] = 0;
            unfilter(filter, current, previous, size, bpp);
            uint64_t y = pass.y0 + r * pass.dy;
            // Example: for Adam7 pass 2 (x0 4, dx 8), row 0 writes pixels 4, 12, 20 and so on of
            // image row 0.
            convert(current, columns, pixels.data() + y * stride + pass.x0, pass.dx, keys, palette);
            std::swap(current, previous);
        }
    }
}

} // namespace qel
