// PNG images: writing a bitmap to a host file (png_streamer_t) and decoding a
// PNG held in memory into an ARGB bitmap (png_bitmap_t).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel/bitmap.h"
#include "qel/exception.h"
#include "qel/file.h"
#include "qel/safe_buffer.h"
#include "qel/string.h"

namespace qel {

// Failures of the streamers: a host file that cannot be created or takes
// fewer bytes than written.
class streamer_error_t : public string_exception_t {
public:
    using string_exception_t::string_exception_t;
    // "Error writing file".
    streamer_error_t();
    // "Failed to create file '%s'" naming the UTF-8 path.
    explicit streamer_error_t(const string_t& path);
};

// A positional byte writer. A file streamer collects small appends in a
// 4,096-byte buffer in front of its host file; a memory streamer keeps its
// whole content in the buffer.
class streamer_t {
public:
    static constexpr size_t buffer_limit = 4096;

    // A memory streamer.
    streamer_t();
    // A file streamer over its own host file, created (or emptied) at `path`
    // (UTF-8); test is_open before writing.
    explicit streamer_t(const string_t& path);
    // A file streamer over a file owned by the caller, which must outlive it.
    explicit streamer_t(file_interface_t* target);
    streamer_t(const streamer_t&) = delete;
    streamer_t& operator=(const streamer_t&) = delete;
    // Flushes a file streamer. A failure there cannot be thrown from a
    // destructor and is lost; writers that must know call flush() first.
    virtual ~streamer_t();

    bool is_memory() const { return file == nullptr; }
    bool is_open() const { return file != nullptr; }

    // Writes `count` bytes at `position`; returns the streamer, so that writes
    // chain (each one passing the streamer's cursor). Throws streamer_error_t
    // "Error writing file" when the host file takes fewer bytes.
    streamer_t& write(uint64_t position, const void* data, size_t count);
    streamer_t& append(const void* data, size_t count) { return write(cursor, data, count); }
    streamer_t& append_u32be(uint32_t value);
    streamer_t& append_u8(uint8_t value) { return append(&value, 1); }

    // Sends the buffered bytes to the host file (file streamers only).
    void flush();

    file_interface_t* file = nullptr;       // written to; null for a memory streamer
    std::optional<output_file_t> host_file; // a file streamer's own host file
    uint64_t file_position = 0;             // where the host file's position stands
    uint64_t cursor = 0;                    // just after the last write
    uint64_t length = 0;                    // highest position written
    // File streamer: the bytes of positions length - size up to length not yet
    // in the file. Memory streamer: the whole content.
    std::vector<uint8_t> buffer;

private:
    void write_to_file(uint64_t position, const uint8_t* data, size_t count);
};

// One PNG chunk assembled in memory: its buffer holds the type letters and
// then the data, and finish() appends the framed chunk to a file.
class png_chunk_t : public streamer_t {
public:
    // `chunk_type` is four letters ("IHDR"); they are the first write.
    explicit png_chunk_t(const char* chunk_type);
    ~png_chunk_t() override;

    // Appends length, type, data and CRC-32 at the target's cursor.
    streamer_t& finish(streamer_t& target) const;

    string_t type;
};

// Writes a bitmap to a host file as a PNG: 8-bit truecolour without alpha, or
// indexed when the bitmap has a colour table of at most 256 entries. The whole
// image is written by the constructor; the file is complete when it returns.
class png_streamer_t : public streamer_t {
public:
    // `path` is UTF-8; an existing file is replaced. Throws streamer_error_t
    // "Failed to create file '%s'" when it cannot be created.
    png_streamer_t(const bitmap_t& bitmap, const string_t& path);
    ~png_streamer_t() override;

    // Appends the zlib stream of the image rows to the "IDAT" chunk.
    void compress(png_chunk_t& chunk, const bitmap_t& bitmap, bool indexed);

    std::vector<uint8_t> row; // one filtered row: filter byte and pixel bytes
};

// An ARGB bitmap decoded from a PNG image: every colour type and bit depth,
// both interlace methods, palettes with transparency and colour keys.
class png_bitmap_t : public direct_bitmap_t {
public:
    // Images are refused above this many stored pixels (1 GiB of pixels), so
    // a hostile header cannot make the decoder allocate without limit.
    static constexpr uint64_t max_pixels = uint64_t(1) << 28;

    // Decodes the PNG in `data` from its position; throws
    // qel::safe_buffer_error_t for truncation and qel::string_exception_t for
    // every other fault.
    explicit png_bitmap_t(safe_buffer_t data);
};

} // namespace qel
