// Reader of ZIP archives (PKWARE's APPNOTE) over any qel::file_interface_t: a
// host file, an in-memory file, the archive stored inside the program.
//
// Opening reads the end record and the whole central directory; read_entry
// then returns the bytes of one member, decoded by method stored (0), shrink
// (1), implode (6) or deflate (8) and checked against its CRC-32. Reduce (2 to
// 5) is recognised and refused. Sizes and offsets are 32-bit (no ZIP64), and
// the end record must lie in the last 1,024 bytes of the file.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/exception.h"
#include "qel/file.h"
#include "qel/safe_buffer.h"
#include "qel/string.h"

namespace qel {

struct shrink_table_t;
struct shannon_fano_tree_t;
struct implode_state_t;

// One central-directory entry.
struct zip_entry_t {
    // The stored name up to its length or its first NUL; no character-set
    // conversion, separators as stored.
    string_t name;
    uint16_t version_made_by = 0;
    uint16_t version_needed = 0;
    uint16_t flags = 0; // general-purpose flags
    uint16_t method = 0;
    uint32_t dos_time_date = 0; // DOS time in the low half, DOS date in the high half
    uint32_t crc32 = 0;         // of the uncompressed data
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t name_length = 0;
    uint32_t extra_length = 0;
    uint32_t comment_length = 0;
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0; // bit 4 (10h) marks a folder
    uint64_t local_header_offset = 0;
};

class zip_archive_t {
public:
    // General-purpose flag bits that the reader looks at.
    static constexpr uint16_t flag_data_descriptor = 1 << 3;  // sizes and CRC only in the central entry
    static constexpr uint16_t flag_implode_8k = 1 << 1;       // implode: 8 KB window instead of 4 KB
    static constexpr uint16_t flag_implode_literals = 1 << 2; // implode: a literal tree is present

    // Largest member read_entry will produce. A member's size comes from the
    // archive itself, so it is bounded before anything is allocated: by this,
    // and by what its compressed bytes can expand to with its method.
    static constexpr uint64_t max_entry_size = 0x80000000;

    // Reads the end record and the central directory of `file`, which must
    // stay open (and unchanged) for the archive's lifetime. Throws
    // qel::string_exception_t or qel::safe_buffer_error_t for a file that is
    // not a usable archive.
    explicit zip_archive_t(file_interface_t& file);
    ~zip_archive_t();

    zip_archive_t(const zip_archive_t&) = delete;
    zip_archive_t& operator=(const zip_archive_t&) = delete;

    // The central directory, in stored order.
    const std::vector<zip_entry_t>& entries() const { return entries_; }

    // The uncompressed bytes of one member (exactly its uncompressed size),
    // checked against its CRC-32. Moves the file position; the archive stays
    // usable after a failure.
    std::vector<uint8_t> read_entry(const zip_entry_t& entry);

    // Reads one central-directory header at the directory's position and
    // moves the position past its name, extra field and comment.
    static zip_entry_t parse_central_entry(safe_buffer_t& directory, uint64_t base_offset);

    // Whether the host file at `path` (UTF-8) ends with an end record whose
    // central-directory offset points at a central-directory header. A file
    // that cannot be opened is not an archive.
    static bool is_zip_file(const string_t& path);

    // Decoders of the early PKZIP methods (zip_legacy.cpp). Each fills the
    // whole of `output`, which the caller has sized to the member's
    // uncompressed size, or throws.
    static void unshrink(shrink_table_t& table, std::vector<uint8_t>& output, safe_bit_reader_t& input);
    [[noreturn]] static void unreduce();
    static void read_shannon_fano_tree(shannon_fano_tree_t& tree, safe_bit_reader_t& input);
    static void explode(implode_state_t& state, std::vector<uint8_t>& output, safe_bit_reader_t& input);

private:
    file_interface_t* file;
    std::vector<zip_entry_t> entries_;
};

} // namespace qel
