#include "qel/zip.h"

#include <algorithm>
#include <memory>

#include <zlib.h>

#include "qel/crc32.h"
#include "qel/zip_legacy.h"

namespace qel {

namespace {

constexpr uint32_t end_record_signature = 0x06054B50;
constexpr uint32_t central_header_signature = 0x02014B50;
constexpr uint32_t local_header_signature = 0x04034B50;

constexpr uint32_t end_record_size = 20; // the part of the end record that is read
constexpr uint32_t central_header_size = 46;
constexpr uint32_t local_header_size = 30;
constexpr uint32_t tail_size = 1024; // the end record must start in this many final bytes

constexpr uint32_t inflate_buffer_size = 65536;

// The most output one byte of compressed data can produce, per method. A
// member claiming more cannot be genuine, and refusing it before the output
// is allocated keeps a tiny crafted archive from asking for gigabytes.
//  - shrink: every code takes at least 9 bits, and no string is longer than
//    the 8,192 codes of the table;
//  - implode: the densest match is a flag bit, 6 distance bits, two codes
//    that may be empty and 8 extra length bits (15 bits) for 63 + 255 + 3
//    bytes;
//  - deflate: 258 bytes for a 1-bit length code and a 1-bit distance code.
constexpr uint64_t shrink_expansion = 8192;
constexpr uint64_t implode_expansion = 172;
constexpr uint64_t deflate_expansion = 1032;

// Reads until `count` bytes arrived or the file gives nothing more; the file
// interface allows an implementation to hand over fewer bytes per call.
uint64_t read_fully(file_interface_t& file, uint8_t* destination, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        uint32_t chunk = uint32_t(std::min<uint64_t>(count - done, 0x40000000));
        uint32_t got = file.read(destination + done, chunk);
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Scans the last bytes of a file for the end record, nearest the end first.
// Returns the record's offset inside `tail`, or -1.
int64_t find_end_record(const std::vector<uint8_t>& tail) {
    if (tail.size() < end_record_size) return -1;
    safe_buffer_t view(tail);
    for (uint64_t o = tail.size() - end_record_size + 1; o-- > 0;) {
        if (view.read_u32le(o) == end_record_signature) return int64_t(o);
    }
    return -1;
}

std::vector<uint8_t> read_tail(file_interface_t& file, uint64_t file_size) {
    uint64_t n = std::min<uint64_t>(file_size, tail_size);
    std::vector<uint8_t> tail(n);
    file.seek(file_size - n);
    if (read_fully(file, tail.data(), n) != n)
        throw string_exception_t("Error reading end of central directory");
    return tail;
}

// Ends the zlib stream on every way out of the deflate decoder.
struct inflate_stream_t {
    z_stream stream{};
    bool open = false;
    ~inflate_stream_t() {
        if (open) inflateEnd(&stream);
    }
};

void inflate_entry(file_interface_t& file, uint64_t data_offset, uint32_t compressed_size,
                   std::vector<uint8_t>& output) {
    inflate_stream_t z;
    if (inflateInit2(&z.stream, -15) != Z_OK) throw string_exception_t("Error initializing decompressor");
    z.open = true;

    z.stream.next_out = output.data();
    z.stream.avail_out = uInt(output.size()); // bounded by max_entry_size
    file.seek(data_offset);

    std::vector<uint8_t> buffer(inflate_buffer_size);
    uint32_t remaining = compressed_size;
    while (z.stream.avail_out > 0) {
        if (z.stream.avail_in == 0) {
            uint32_t n = std::min<uint32_t>(remaining, inflate_buffer_size);
            remaining -= n;
            if (read_fully(file, buffer.data(), n) != n)
                throw string_exception_t("Error reading compressed data");
            z.stream.next_in = buffer.data();
            z.stream.avail_in = n;
        }
        // With the input used up, inflate answers Z_BUF_ERROR, which ends the
        // loop below: a stream that is shorter than the member fails.
        int result = inflate(&z.stream, Z_NO_FLUSH);
        if (result != Z_OK && !(result == Z_STREAM_END && z.stream.avail_out == 0))
            throw string_exception_t("Error decompressing data");
    }
}

void check_entry_size(uint64_t uncompressed_size, uint64_t compressed_size, uint64_t expansion) {
    if (uncompressed_size > compressed_size * expansion)
        throw string_exception_t("Uncompressed size %u is impossible for %u compressed bytes",
                                 uint32_t(uncompressed_size), uint32_t(compressed_size));
    if (uncompressed_size > zip_archive_t::max_entry_size)
        throw string_exception_t("Uncompressed size %u exceeds the limit of %u bytes",
                                 uint32_t(uncompressed_size), uint32_t(zip_archive_t::max_entry_size));
}

} // namespace

zip_archive_t::zip_archive_t(file_interface_t& archive) : file(&archive) {
    const uint64_t file_size = file->size();
    std::vector<uint8_t> tail = read_tail(*file, file_size);
    int64_t at = find_end_record(tail);
    if (at < 0) throw string_exception_t("Unable to locate end of central directory");

    safe_buffer_t end(tail);
    uint16_t total_entries = end.read_u16le(at + 10);
    uint32_t directory_size = end.read_u32le(at + 12);
    uint32_t directory_offset = end.read_u32le(at + 16);
    if (total_entries == 0) throw string_exception_t("Unable to locate end of central directory");

    // The directory's size comes from the file; a directory that cannot be in
    // the file is refused before its buffer is allocated. A short read would
    // report the same.
    if (directory_offset > file_size || directory_size > file_size - directory_offset)
        throw string_exception_t("Error reading central directory");
    std::vector<uint8_t> bytes(directory_size);
    file->seek(directory_offset);
    if (read_fully(*file, bytes.data(), directory_size) != directory_size)
        throw string_exception_t("Error reading central directory");

    safe_buffer_t directory(bytes);
    directory.read_u32le(0);
    // Every header takes at least 46 bytes, which bounds the reservation by
    // what the directory can really hold.
    entries_.reserve(std::min<uint64_t>(total_entries, directory_size / central_header_size));
    for (uint32_t i = 0; i < total_entries; ++i)
        entries_.push_back(parse_central_entry(directory, 0));
}

zip_archive_t::~zip_archive_t() = default;

zip_entry_t zip_archive_t::parse_central_entry(safe_buffer_t& directory, uint64_t base_offset) {
    safe_buffer_t header = directory.subset(directory.position, central_header_size);
    if (header.read_u32le(0) != central_header_signature)
        throw string_exception_t("Invalid central directory entry header");

    zip_entry_t entry;
    entry.version_made_by = header.read_u16le(4);
    entry.version_needed = header.read_u16le(6);
    entry.flags = header.read_u16le(8);
    entry.method = header.read_u16le(10);
    entry.dos_time_date = header.read_u32le(12);
    entry.crc32 = header.read_u32le(16);
    entry.compressed_size = header.read_u32le(20);
    entry.uncompressed_size = header.read_u32le(24);
    entry.name_length = header.read_u16le(28);
    entry.extra_length = header.read_u16le(30);
    entry.comment_length = header.read_u16le(32);
    entry.internal_attributes = header.read_u16le(36);
    entry.external_attributes = header.read_u32le(38);
    entry.local_header_offset = uint64_t(header.read_u32le(42)) + base_offset;

    directory.skip(central_header_size);
    directory.read_string(directory.position, entry.name, entry.name_length);
    directory.skip(entry.name_length);
    directory.skip(entry.extra_length);
    directory.skip(entry.comment_length);
    return entry;
}

std::vector<uint8_t> zip_archive_t::read_entry(const zip_entry_t& entry) {
    uint8_t local[local_header_size];
    file->seek(entry.local_header_offset);
    if (read_fully(*file, local, local_header_size) != local_header_size)
        throw string_exception_t("Error reading file header");
    safe_buffer_t header(local, local_header_size);
    if (header.read_u32le(0) != local_header_signature) throw string_exception_t("Invalid local file header");

    const uint16_t flags = header.read_u16le(6);
    const uint16_t method = header.read_u16le(8);
    uint32_t crc = header.read_u32le(14);
    uint32_t compressed_size = header.read_u32le(18);
    uint32_t uncompressed_size = header.read_u32le(22);
    if (flags & flag_data_descriptor) {
        // The local header was written before the data and holds zeros; the
        // real values followed the data and were copied to the directory.
        crc = entry.crc32;
        compressed_size = entry.compressed_size;
        uncompressed_size = entry.uncompressed_size;
    }
    const uint64_t data_offset =
        entry.local_header_offset + local_header_size + header.read_u16le(26) + header.read_u16le(28);

    if (uncompressed_size == 0) return {};

    const uint64_t file_size = file->size();
    const uint64_t available = data_offset < file_size ? file_size - data_offset : 0;

    std::vector<uint8_t> output;
    switch (method) {
    case 0: {
        // Stored data is read at its uncompressed size; the compressed size
        // is not consulted.
        if (uncompressed_size > available) throw string_exception_t("Error reading uncompressed data");
        check_entry_size(uncompressed_size, uncompressed_size, 1);
        output.resize(uncompressed_size);
        file->seek(data_offset);
        if (read_fully(*file, output.data(), uncompressed_size) != uncompressed_size)
            throw string_exception_t("Error reading uncompressed data");
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
        if (compressed_size > available) throw string_exception_t("Error reading compressed data");
        if (method == 1)
            check_entry_size(uncompressed_size, compressed_size, shrink_expansion);
        else if (method == 6)
            check_entry_size(uncompressed_size, compressed_size, implode_expansion);
        std::vector<uint8_t> compressed(compressed_size);
        file->seek(data_offset);
        if (read_fully(*file, compressed.data(), compressed_size) != compressed_size)
            throw string_exception_t("Error reading compressed data");
        if (method >= 2 && method <= 5) unreduce();

        output.resize(uncompressed_size);
        safe_bit_reader_t input{safe_buffer_t(compressed)};
        if (method == 1) {
            auto table = std::make_unique<shrink_table_t>();
            unshrink(*table, output, input);
        } else {
            auto state = std::make_unique<implode_state_t>((flags & flag_implode_8k) ? 13 : 12,
                                                           (flags & flag_implode_literals) != 0);
            explode(*state, output, input);
        }
        break;
    }
    case 8:
        if (compressed_size > available) throw string_exception_t("Error reading compressed data");
        check_entry_size(uncompressed_size, compressed_size, deflate_expansion);
        output.resize(uncompressed_size);
        inflate_entry(*file, data_offset, compressed_size, output);
        break;
    default: {
        string_t message("Unsupported compression algorithm ");
        message.append_decimal(method);
        throw string_exception_t(message);
    }
    }

    if (qel::crc32(output) != crc) throw string_exception_t("CRC mismatch on decompressed data");
    return output;
}

bool zip_archive_t::is_zip_file(const string_t& path) {
    input_file_t file(path);
    if (!file.is_open()) return false;
    const uint64_t file_size = file.size();
    std::vector<uint8_t> tail = read_tail(file, file_size);
    int64_t at = find_end_record(tail);
    if (at < 0) return false;
    uint32_t directory_offset = safe_buffer_t(tail).read_u32le(at + 16);
    if (directory_offset >= file_size) return false;
    uint8_t signature[4];
    file.seek(directory_offset);
    if (read_fully(file, signature, 4) != 4) return false;
    return safe_buffer_t(signature, 4).read_u32le(0) == central_header_signature;
}

} // namespace qel
