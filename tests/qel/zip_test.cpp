// Tests of the ZIP reader and its shrink and implode decoders.
//
// Archives come from three places: /usr/bin/zip at test time (stored,
// deflated, streamed with data descriptors, long comments); a small archive
// writer below for hand-made and damaged archives; and two reference encoders
// below for shrink and implode, which Info-ZIP zip 3.0 no longer writes. When
// /usr/bin/unzip is installed, the encoders' members are also unpacked by it,
// so decoder and encoder are both checked against an independent
// implementation.
#include "qel/zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "qel/crc32.h"
#include "qel/file.h"
#include "qel/zip_legacy.h"
#include "tests/outside_references.h"

namespace {

using bytes_t = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Copies the characters byte for byte, so a sized std::string with an embedded NUL keeps every
// byte, which the NUL-in-name test depends on.
bytes_t bytes_of(const std::string& text) {
    return bytes_t(text.begin(), text.end());
}

// CRCs of expected data come from zlib, independent of the code under test.
uint32_t reference_crc(const bytes_t& data) {
    // crc32(0, Z_NULL, 0) gives zlib's starting CRC value, so the result is the plain CRC-32 of
    // data. The uInt cast holds a length only up to uInt's range, and every test input here is far
    // smaller.
    return uint32_t(::crc32(::crc32(0L, Z_NULL, 0), data.data(), uInt(data.size())));
}

// Makes a raw deflate stream at level 9. windowBits -15 tells zlib to write no zlib header or
// trailer, which is the form a ZIP member of method 8 carries.
bytes_t raw_deflate(const bytes_t& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case output size for this input. One deflate call with Z_FINISH
    // can therefore finish the stream and must return Z_STREAM_END, after which the buffer is cut
    // to total_out.
    bytes_t out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Text with repeats at many distances, so every method has matches to find.
bytes_t sample_text(size_t size) {
    static const char* words[] = {"alpha ",   "beta ", "gamma ", "delta\n",
                                  "epsilon ", "zeta ", "eta ",   "theta\n"};
    // A fixed seed gives the same text on every run, so sizes and expected messages that depend on
    // it can be repeated.
    std::mt19937 rng(12345);
    std::string text;
    // Whole words are added until the size is reached or passed, and resize then cuts the last
    // word. Eight short words give repeats at many distances.
    while (text.size() < size)
        text += words[rng() % 8];
    text.resize(size);
    return bytes_of(text);
}

bytes_t random_bytes(size_t size, uint32_t seed_value) {
    // Each byte is the low 8 bits of one 32-bit draw. The same seed gives the same bytes, so a
    // failing case can be run again exactly.
    std::mt19937 rng(seed_value);
    bytes_t out(size);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

// ---------------------------------------------------------------------------
// A small archive writer for hand-made and damaged archives.

void put16(bytes_t& out, uint32_t v) {
    // Writes little-endian, as every ZIP field is stored: put16(out, 0x1234) appends 0x34 and then
    // 0x12. Bits above 16 are dropped.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(bytes_t& out, uint32_t v) {
    // Low half first, so put32 of a signature such as 0x04034B50 appends the bytes 50 4B 03 04.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void poke16(bytes_t& out, size_t at, uint32_t v) {
    // Overwrites two bytes in place. The caller must keep at + 1 inside the vector, because
    // operator[] does no range check.
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void poke32(bytes_t& out, size_t at, uint32_t v) {
    // Lets the damage cases change a field of an archive that is already built, without building
    // it again.
    poke16(out, at, v & 0xFFFF);
    poke16(out, at + 2, v >> 16);
}

// member_t holds one member's fields as build_archive writes them. The sizes and CRC are kept
// apart from data, so a test can declare values that do not match the bytes.
struct member_t {
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;
    bytes_t data; // as stored after the local header
    // CRC of the plain data. It goes into the central record and into either the local header or,
    // with flag bit 3, the data descriptor.
    uint32_t crc = 0;
    // Written exactly as given; build_archive never works it out from data.size().
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    // A fixed nonzero time-date that tests compare entries against. It is written unchanged into
    // both headers.
    uint32_t time_date = 0x5A2B6C3D;
    // Written only into the central record. The local header has no such field.
    uint32_t external_attributes = 0;
    // The extra field goes into both the local and the central record. The comment goes only into
    // the central record.
    std::string extra;
    std::string comment;
};

// Makes a method-0 member: data is the plain bytes, and both sizes equal their count.
member_t stored(const std::string& name, const bytes_t& plain) {
    member_t m;
    m.name = name;
    m.data = plain;
    m.crc = reference_crc(plain);
    m.compressed_size = m.uncompressed_size = uint32_t(plain.size());
    return m;
}

// compressed becomes the stored bytes and sets compressed_size, while the CRC and uncompressed
// size come from plain. The caller must therefore pass the bytes that compressed decodes to.
member_t packed(const std::string& name, uint16_t method, uint16_t flags, const bytes_t& plain,
                const bytes_t& compressed) {
    member_t m;
    m.name = name;
    m.method = method;
    m.flags = flags;
    m.data = compressed;
    m.crc = reference_crc(plain);
    m.compressed_size = uint32_t(compressed.size());
    m.uncompressed_size = uint32_t(plain.size());
    return m;
}

// archive_t holds the built bytes and where each record starts, so damage cases can poke fields at
// known offsets. It has one local offset per member, in order, plus the first central record's
// offset and the end record's offset.
struct archive_t {
    bytes_t bytes;
    std::vector<size_t> local_offsets;
    size_t directory_offset = 0;
    size_t end_offset = 0;
};

// Writes every local header with its data first, then the central directory, then the end record,
// keeping offsets as it goes. Disk numbers are written as 0. The local offsets in central records
// and the directory offset in the end record all count from the start of bytes.
archive_t build_archive(const std::vector<member_t>& members, const std::string& archive_comment = "") {
    archive_t a;
    bytes_t& out = a.bytes;
    for (const member_t& m : members) {
        a.local_offsets.push_back(out.size());
        // With a data descriptor the local header carries zeros, as a
        // streaming writer leaves it.
        bool descriptor = (m.flags & 8) != 0;
        // The 30-byte local header: signature, version needed 20, flags, method, time-date, CRC,
        // compressed size, uncompressed size, name length and extra length. The name starts at
        // byte 30.
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, m.flags);
        put16(out, m.method);
        put32(out, m.time_date);
        put32(out, descriptor ? 0 : m.crc);
        put32(out, descriptor ? 0 : m.compressed_size);
        put32(out, descriptor ? 0 : m.uncompressed_size);
        put16(out, uint32_t(m.name.size()));
        put16(out, uint32_t(m.extra.size()));
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), m.extra.begin(), m.extra.end());
        out.insert(out.end(), m.data.begin(), m.data.end());
        // With flag bit 3, a descriptor follows the data. It holds its own signature, then the CRC
        // and both sizes that the local header left as zero.
        if (descriptor) {
            put32(out, 0x08074B50);
            put32(out, m.crc);
            put32(out, m.compressed_size);
            put32(out, m.uncompressed_size);
        }
    }
    a.directory_offset = out.size();
    for (size_t i = 0; i < members.size(); ++i) {
        const member_t& m = members[i];
        // The central record has 46 fixed bytes before its name. After the method come time-date,
        // CRC, the sizes, the name, extra and comment lengths, disk 0, internal attributes of 1,
        // external attributes and the local header offset.
        put32(out, 0x02014B50);
        put16(out, 0x031E);
        put16(out, 20);
        put16(out, m.flags);
        put16(out, m.method);
        put32(out, m.time_date);
        put32(out, m.crc);
        put32(out, m.compressed_size);
        put32(out, m.uncompressed_size);
        put16(out, uint32_t(m.name.size()));
        put16(out, uint32_t(m.extra.size()));
        put16(out, uint32_t(m.comment.size()));
        put16(out, 0);
        put16(out, 1);
        put32(out, m.external_attributes);
        // The offset is cut to 32 bits, which holds the small archives these tests build.
        put32(out, uint32_t(a.local_offsets[i]));
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), m.extra.begin(), m.extra.end());
        out.insert(out.end(), m.comment.begin(), m.comment.end());
    }
    // The central directory ends where the end record begins, so end_offset - directory_offset is
    // the directory size written at byte 12 of the end record.
    a.end_offset = out.size();
    // The 22-byte end record: signature, two disk numbers of 0, the entry count for this disk and
    // in total, directory size, directory offset and comment length. The comment follows, so a
    // comment of n bytes puts the record's start n + 22 bytes from the end of the file.
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(members.size()));
    put16(out, uint32_t(members.size()));
    put32(out, uint32_t(a.end_offset - a.directory_offset));
    put32(out, uint32_t(a.directory_offset));
    put16(out, uint32_t(archive_comment.size()));
    out.insert(out.end(), archive_comment.begin(), archive_comment.end());
    return a;
}

// Offsets inside the records written above.
constexpr size_t end_entries = 10, end_directory_size = 12, end_directory_offset = 16;
// Central record fields: name length at 28, extra length at 30 and local header offset at 42, all
// within its 46 fixed bytes.
constexpr size_t central_name_length = 28, central_extra_length = 30, central_local_offset = 42;
// Local header fields: method at 8 and the two sizes at 18 and 22. The CRC starts at 14, which
// some damage cases change directly by index.
constexpr size_t local_method = 8, local_compressed = 18, local_uncompressed = 22;

// The message of the exception `action` throws, checking its type on the way.
template <typename exception_t, typename action_t>
std::string message_of(action_t&& action) {
    // The handler for exception_t comes first, so a derived type is matched before the
    // std::exception handler. Any other std::exception gives a string starting "wrong exception
    // type: ", and a normal return gives "no exception". Neither equals any expected message, so
    // the EXPECT_EQ reports it. Exceptions not derived from std::exception pass through.
    try {
        action();
    } catch (const exception_t& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception type: ") + e.what();
    }
    return "no exception";
}

std::string open_error(bytes_t bytes) {
    // Only the constructor runs and no member is read, so the message comes from opening alone.
    return message_of<qel::string_exception_t>([&] {
        qel::ram_file_t file(bytes, true);
        qel::zip_archive_t archive(file);
    });
}

std::string read_error(bytes_t bytes, size_t index = 0) {
    return message_of<qel::string_exception_t>([&] {
        qel::ram_file_t file(bytes, true);
        qel::zip_archive_t archive(file);
        // at() throws std::out_of_range when there are too few entries. message_of then reports a
        // wrong exception type instead of reading past the vector.
        archive.read_entry(archive.entries().at(index));
    });
}

bytes_t read_only_entry(bytes_t bytes) {
    qel::ram_file_t file(bytes, true);
    qel::zip_archive_t archive(file);
    EXPECT_EQ(archive.entries().size(), 1u);
    // Reads entry 0 of an archive that is expected to hold exactly one member.
    return archive.read_entry(archive.entries()[0]);
}

// ---------------------------------------------------------------------------
// Host helpers: a private scratch folder and the Info-ZIP tools.

class scratch_t {
public:
    // Each scratch_t makes its own fresh folder under BRANOX_TEST_TMP, or under the system
    // temporary folder when that is unset or empty. mkdtemp replaces the six X's in place, which
    // is why pattern is a writable std::string.
    scratch_t() {
        const char* root = std::getenv("BRANOX_TEST_TMP");
        fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path();
        fs::create_directories(base);
        std::string pattern = (base / "zip-XXXXXX").string();
        // On failure the test is marked failed but construction goes on, so dir then names a
        // folder that was not created.
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed in " << base;
        dir = pattern;
    }
    ~scratch_t() {
        std::error_code ec;
        // remove_all with an error_code does not throw, so the destructor stays quiet during
        // unwinding. It deletes the folder and everything written into it.
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const bytes_t& data) const {
        // Writes the whole vector as raw bytes and replaces any file of that name.
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    bytes_t read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        // Reads up to end of file. A missing file gives an empty vector rather than an error.
        return bytes_t(std::istreambuf_iterator<char>(in), {});
    }
    // Runs a shell command inside the folder; true when it exited with 0.
    bool run(const std::string& command) const {
        // The folder is quoted with single quotes for the shell, and all output is discarded, so a
        // failure shows only as false. std::system returns the wait status, which is 0 only for a
        // normal exit with code 0.
        std::string line = "cd '" + dir.string() + "' && (" + command + ") >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }

    fs::path dir;
};

bool have_tool(const char* path) {
    // Checks only that the path exists; the program is not run.
    return fs::exists(path);
}

// ---------------------------------------------------------------------------
// Reference encoders, written from the format descriptions, used to make
// members that no installed tool can make.

class bit_writer_t {
public:
    // Packs bits least significant first. Bit i of value goes into the next free bit of the last
    // byte, and a new zero byte starts every eighth bit. For example, put(5, 3) followed by put(1,
    // 1) gives the single byte 0x0D. Bits of value above count are ignored.
    void put(uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    // Public so callers can append the finished stream. A partly filled last byte has zeros in its
    // unused high bits.
    bytes_t bytes;

private:
    // Bits already used in the last byte, from 0 to 7. A value of 0 means the next bit starts a
    // new byte.
    uint32_t used = 0;
};

// Shrink (PKWARE's dynamic LZW). Codes start at 9 bits; before a code that
// does not fit, the encoder sends 256,1 to widen them. When the table is full
// it may send 256,2 (partial clear), doing the same clear on its side.
class shrink_encoder_t {
public:
    // When false, no partial clear is sent, and once every free code is used no more codes are
    // defined.
    bool allow_clear = true;
    // Counts the partial clears sent, for tests that require at least one.
    uint32_t clears = 0;
    // The widest code width used, starting at 9. Large inputs are expected to reach 13.
    uint32_t max_width = 9;

    // Greedy LZW. w is the code of the longest string matched so far. Each byte either extends it
    // through the dictionary or ends it: w is sent, and w plus that byte becomes a new code. Codes
    // 0 to 255 are bytes, 256 is the control code, and 257 to 8191 are defined in free-list order.
    bytes_t encode(const bytes_t& in) {
        // Bytes are their own prefix, so they never look free. Code 256 is marked free_mark too,
        // but every scan starts at 257, so it is never defined or freed.
        for (uint32_t c = 0; c < 8192; ++c)
            prefix[c] = c < 256 ? uint16_t(c) : free_mark;
        rebuild_free_list();
        // Empty input gives an empty stream; not even one code is sent.
        if (in.empty()) return {};
        uint32_t w = in[0];
        for (size_t i = 1; i < in.size(); ++i) {
            uint8_t c = in[i];
            auto found = dictionary.find(key(w, c));
            if (found != dictionary.end()) {
                w = found->second;
                continue;
            }
            emit(w);
            // A clear is sent right after a code and before that code's
            // extension is defined, which is where the decoder does it too.
            // Never when the code just sent would be freed: the decoder's
            // next definition would then hang off a free code. So it is sent
            // a little before the table is full, to be sure of getting one in
            // (Info-ZIP's unzip refuses codes after the table has filled).
            if (free_codes.size() - next <= 64 && allow_clear && has_child(w)) {
                emit(256);
                // The value 2 after the control code is sent at the current width, like the value
                // 1 of a widening.
                out.put(2, width);
                clear();
                ++clears;
            }
            // When no free code remains, the pair is not added, so that string can only be sent
            // again as separate codes.
            if (next < free_codes.size()) {
                // Freed codes are reused lowest first, because rebuild_free_list lists them in
                // ascending order and sets next back to 0.
                uint16_t code = free_codes[next++];
                prefix[code] = uint16_t(w);
                last[code] = c;
                dictionary[key(w, c)] = code;
            }
            w = c;
        }
        // The pending string is always sent at the end. No end marker follows, so the decoder has
        // to stop by output size.
        emit(w);
        return out.bytes;
    }

private:
    static constexpr uint16_t free_mark = 0xFFFF;
    // Packs a code of at most 13 bits with a byte into one key, so different pairs give different
    // keys.
    static uint32_t key(uint32_t w, uint8_t c) { return (w << 8) | c; }

    void emit(uint32_t code) {
        // Widening happens only before a code that does not fit. At width 9, a code of 600 first
        // sends 256,1 in 9 bits and is then sent in 10 bits. The width never goes back down, not
        // even after a clear.
        while (code >= (1u << width)) {
            out.put(256, width);
            out.put(1, width);
            ++width;
        }
        max_width = std::max(max_width, width);
        out.put(code, width);
    }
    // Bytes always count as having a child, since a clear never frees them. For other codes the
    // whole table is scanned, up to 7935 comparisons per call.
    bool has_child(uint32_t w) const {
        if (w < 256) return true;
        for (uint32_t c = 257; c < 8192; ++c)
            if (prefix[c] == w) return true;
        return false;
    }
    void clear() {
        // parent marks every code that some defined code uses as its prefix. Byte codes are marked
        // too, but they are never freed anyway.
        std::vector<bool> parent(8192);
        for (uint32_t c = 257; c < 8192; ++c)
            if (prefix[c] != free_mark) parent[prefix[c]] = true;
        // Frees each defined code that is no other code's prefix (a leaf) and removes its
        // dictionary pair, so the encoder stops matching it. Prefix codes stay, so the strings of
        // the codes that survive remain intact.
        for (uint32_t c = 257; c < 8192; ++c) {
            if (!parent[c] && prefix[c] != free_mark) {
                dictionary.erase(key(prefix[c], last[c]));
                prefix[c] = free_mark;
            }
        }
        rebuild_free_list();
    }
    // Lists the free codes from 257 upward and starts handing them out from the first one.
    void rebuild_free_list() {
        free_codes.clear();
        for (uint32_t c = 257; c < 8192; ++c)
            if (prefix[c] == free_mark) free_codes.push_back(uint16_t(c));
        next = 0;
    }

    bit_writer_t out;
    // Current code width in bits, from 9 to 13. It is shared by emit and the clear sequence.
    uint32_t width = 9;
    // prefix[c] is the code that c extends, or free_mark, and last[c] is the byte it adds.
    // Following prefixes back from any code ends at a byte, which spells that code's string.
    uint16_t prefix[8192];
    uint8_t last[8192] = {};
    std::vector<uint16_t> free_codes;
    size_t next = 0;
    // Maps key(prefix, byte) to its code, which is the lookup the encoder needs in place of
    // searching prefix and last.
    std::unordered_map<uint32_t, uint16_t> dictionary;
};

// One Shannon-Fano tree as the implode format describes it: code lengths per
// symbol, sent as runs, with codes assigned in the order of APPNOTE (sorted by
// length, longest first, each code written most significant bit first).
struct sf_tree_t {
    // lengths[s] is symbol s's code length, from 1 to 16 bits. codes[s] holds the code
    // left-aligned in 16 bits, so only its top lengths[s] bits count.
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;

    explicit sf_tree_t(std::vector<uint8_t> bit_lengths)
        : lengths(std::move(bit_lengths)), codes(lengths.size()) {
        // Pairs sort by length and then by symbol. Walking from the end therefore visits the
        // longest codes first and, within one length, the highest symbol first.
        std::vector<std::pair<uint8_t, uint32_t>> sorted;
        for (uint32_t s = 0; s < lengths.size(); ++s)
            sorted.push_back({lengths[s], s});
        std::sort(sorted.begin(), sorted.end());
        uint32_t code = 0, increment = 0, last_length = 0;
        for (size_t i = sorted.size(); i-- > 0;) {
            // The code moves on by the previous symbol's step before the step is changed, so a new
            // length starts just after the last longer code. In mixed_tree_64 the 62 seven-bit
            // symbols get 0, 512 … 31232, the 6-bit symbol gets 31744 and the 1-bit symbol gets
            // 32768, which fills the 16-bit space.
            code += increment;
            if (sorted[i].first != last_length) {
                last_length = sorted[i].first;
                // A code of length L takes up 2^(16 - L) of the 65536 left-aligned values: 1024
                // for 6 bits, 512 for 7 bits.
                increment = 1u << (16 - last_length);
            }
            codes[sorted[i].second] = uint16_t(code);
        }
    }
    // With equal lengths, symbol s gets the top bits count - 1 - s. In a 64-symbol, 6-bit tree,
    // symbol 0 is 111111 and symbol 63 is 000000.
    static sf_tree_t uniform(uint32_t symbols, uint8_t length) {
        return sf_tree_t(std::vector<uint8_t>(symbols, length));
    }

    // The run form: a first byte of run count minus one, then one byte per run of up to 16 equal
    // lengths, with count - 1 in the high nibble and length - 1 in the low nibble. A uniform
    // 64-symbol, 6-bit tree becomes 3, F5, F5, F5, F5.
    bytes_t description() const {
        bytes_t runs;
        for (size_t s = 0; s < lengths.size();) {
            size_t n = 1;
            // A run ends at 16 symbols, the most a nibble can count, or where the length changes.
            while (n < 16 && s + n < lengths.size() && lengths[s + n] == lengths[s])
                ++n;
            runs.push_back(uint8_t(((n - 1) << 4) | (lengths[s] - 1)));
            s += n;
        }
        bytes_t out{uint8_t(runs.size() - 1)};
        out.insert(out.end(), runs.begin(), runs.end());
        return out;
    }
    // Writes the top lengths[symbol] bits of the code, most significant first, one bit at a time
    // through the least-significant-first writer.
    void put(bit_writer_t& out, uint32_t symbol) const {
        for (uint32_t i = 0; i < lengths[symbol]; ++i)
            out.put((codes[symbol] >> (15 - i)) & 1, 1);
    }
};

// implode_encoder_t writes implode members. header() describes the trees, encode() or hand-written
// put_literal and put_match calls fill bits, and finish() joins the two. Without a literal tree,
// literals are raw bytes and only two trees are described.
class implode_encoder_t {
public:
    // eight_k selects 7 raw low distance bits instead of 6, so the distance tree's 64 symbols
    // reach 8192 bytes back instead of 4096. The literal tree is only pointed to, so it must
    // outlive the encoder.
    implode_encoder_t(bool eight_k, const sf_tree_t* literal_tree, sf_tree_t length_tree,
                      sf_tree_t distance_tree)
        : low_bits(eight_k ? 7 : 6), literal(literal_tree), length(std::move(length_tree)),
          distance(std::move(distance_tree)) {}

    // The trees; the caller writes these bytes first.
    bytes_t header() const {
        bytes_t out;
        // Trees appear in the order literal (when present), length, distance.
        if (literal) out = literal->description();
        for (const sf_tree_t* t : {&length, &distance}) {
            bytes_t d = t->description();
            out.insert(out.end(), d.begin(), d.end());
        }
        return out;
    }
    void put_literal(uint8_t byte) {
        // A 1 flag bit starts a literal; put_match sends a 0 bit.
        bits.put(1, 1);
        if (literal)
            literal->put(bits, byte);
        else
            bits.put(byte, 8);
    }
    void put_match(uint32_t dist, uint32_t len) {
        bits.put(0, 1);
        // The distance is sent as dist - 1: the low bits raw, then the rest as a distance-tree
        // symbol. With 4 KB and dist 5, the value 4 goes in 6 raw bits and symbol 0 goes through
        // the tree.
        bits.put((dist - 1) & ((1u << low_bits) - 1), low_bits);
        distance.put(bits, (dist - 1) >> low_bits);
        // Lengths count up from the minimum match, and symbol 63 is followed by an extra byte. For
        // a length of 320 without a literal tree, l = 318, which is sent as symbol 63 and then the
        // byte 255.
        uint32_t l = len - min_match();
        if (l >= 63) {
            length.put(bits, 63);
            bits.put(l - 63, 8);
        } else {
            length.put(bits, l);
        }
    }
    // Matches start at 3 bytes when literals have their own tree and at 2 otherwise, so max_match
    // is 321 or 320.
    uint32_t min_match() const { return literal ? 3 : 2; }
    uint32_t max_match() const { return min_match() + 63 + 255; }
    // The window is 4096 bytes with 6 low bits and 8192 bytes with 7.
    uint32_t max_distance() const { return 64u << low_bits; }

    // Greedy longest-match encoding of a whole input.
    bytes_t encode(const bytes_t& in) {
        size_t i = 0;
        while (i < in.size()) {
            uint32_t best = 0, best_distance = 0;
            // Every distance from 1 up to the window or the current position is tried. The strict
            // > keeps the smallest distance among equally long matches.
            for (uint32_t d = 1; d <= max_distance() && d <= i; ++d) {
                uint32_t n = 0;
                // in[i + n - d] may lie inside the part being matched when d < n. That gives
                // overlapping copies, such as a run sent as one literal and then a match at
                // distance 1.
                while (n < max_match() && i + n < in.size() && in[i + n] == in[i + n - d])
                    ++n;
                if (n > best) {
                    best = n;
                    best_distance = d;
                }
            }
            // Matches shorter than min_match cannot be coded, so those bytes go out as literals.
            if (best >= min_match()) {
                put_match(best_distance, best);
                i += best;
            } else {
                put_literal(in[i++]);
            }
        }
        return finish();
    }
    bytes_t finish() const {
        // The header is rebuilt from the trees, and then everything the put calls appended
        // follows, its last byte padded with zero bits.
        bytes_t out = header();
        out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
        return out;
    }

    // These members are public so that tests can also build streams by hand with put_literal and
    // put_match.
    uint32_t low_bits;
    const sf_tree_t* literal;
    sf_tree_t length;
    sf_tree_t distance;
    bit_writer_t bits;
};

// Complete codes for 64 symbols: lengths 1, 6 and 7; and every length from 1
// to 10, then 15 and 16. (An incomplete set of lengths cannot be used: the
// format assigns codes from the longest up, so the short codes would no
// longer be prefixes of nothing.)
sf_tree_t mixed_tree_64() {
    // One code of 1 bit, one of 6 and 62 of 7: 1/2 + 1/64 + 62/128 = 1, which is a complete code.
    std::vector<uint8_t> l(64, 7);
    l[0] = 1;
    l[1] = 6;
    return sf_tree_t(l);
}
sf_tree_t long_tree_64() {
    // Lengths 1 to 10 once each give 1 - 1/1024. Ten codes of 15 bits (20/65536) and 44 of 16 bits
    // (44/65536) add the last 64/65536 = 1/1024.
    std::vector<uint8_t> l(64, 16);
    for (int s = 0; s < 10; ++s)
        l[s] = uint8_t(s + 1);
    for (int s = 10; s < 20; ++s)
        l[s] = 15;
    return sf_tree_t(l);
}
// Complete: 64 symbols of 7 bits, 128 of 9, 64 of 8, interleaved by value.
sf_tree_t mixed_literal_tree() {
    // 64/128 + 128/512 + 64/256 = 1/2 + 1/4 + 1/4 = 1.
    std::vector<uint8_t> l(256);
    for (int s = 0; s < 256; ++s)
        l[s] = s < 64 ? 7 : s < 192 ? 9 : 8;
    return sf_tree_t(l);
}

// Runs the unshrink decoder on a buffer directly, without an archive. The size of the output
// vector sets how many bytes are decoded.
std::vector<uint8_t> unshrink_bytes(const bytes_t& compressed, size_t size) {
    bytes_t out(size);
    auto table = std::make_unique<qel::shrink_table_t>();
    qel::safe_bit_reader_t input{qel::safe_buffer_t(compressed)};
    qel::zip_archive_t::unshrink(*table, out, input);
    return out;
}

// Passes 13 when eight_k is set and 12 otherwise, matching 8192 = 2^13 and 4096 = 2^12.
// literal_tree says whether three trees come before the stream instead of two.
bytes_t explode_bytes(const bytes_t& compressed, size_t size, bool eight_k, bool literal_tree) {
    bytes_t out(size);
    auto state = std::make_unique<qel::implode_state_t>(eight_k ? 13 : 12, literal_tree);
    qel::safe_bit_reader_t input{qel::safe_buffer_t(compressed)};
    qel::zip_archive_t::explode(*state, out, input);
    return out;
}

// ===========================================================================
// Archives made by Info-ZIP zip

class ZipInfoZip : public ::testing::Test {
protected:
    // Writes three inputs to the scratch folder: 20000 bytes of text that compresses well, 3000
    // random bytes that do not, and an empty file.
    void SetUp() override {
        if (!have_tool("/usr/bin/zip")) BRANOX_MISSING_REFERENCE("/usr/bin/zip is not installed (Debian package zip)");
        text = sample_text(20000);
        noise = random_bytes(3000, 7);
        tmp.write("text.txt", text);
        tmp.write("noise.bin", noise);
        tmp.write("empty.txt", {});
    }

    // Opens the archive from disk and reads every entry into a map keyed by name. If a name is
    // repeated, the last entry's data wins.
    std::map<std::string, bytes_t> read_all(const std::string& archive_name) {
        qel::input_file_t file(tmp.path(archive_name));
        EXPECT_TRUE(file.is_open());
        qel::zip_archive_t archive(file);
        std::map<std::string, bytes_t> contents;
        for (const auto& entry : archive.entries())
            contents[entry.name] = archive.read_entry(entry);
        return contents;
    }

    scratch_t tmp;
    bytes_t text, noise;
};

TEST_F(ZipInfoZip, StoredAndDeflatedMembers) {
    // Adding both folder and folder/inner.txt produces a directory entry and a file below it.
    ASSERT_TRUE(tmp.run("mkdir folder && cp text.txt folder/inner.txt"));
    ASSERT_TRUE(tmp.run("zip -q -0 stored.zip text.txt noise.bin empty.txt"));
    ASSERT_TRUE(tmp.run("zip -q -9 deflated.zip text.txt noise.bin empty.txt folder folder/inner.txt"));

    for (const char* name : {"stored.zip", "deflated.zip"}) {
        SCOPED_TRACE(name);
        auto contents = read_all(name);
        EXPECT_EQ(contents["text.txt"], text);
        EXPECT_EQ(contents["noise.bin"], noise);
        EXPECT_TRUE(contents["empty.txt"].empty());
        EXPECT_TRUE(qel::zip_archive_t::is_zip_file(tmp.path(name)));
    }

    qel::input_file_t file(tmp.path("deflated.zip"));
    qel::zip_archive_t archive(file);
    const auto& entries = archive.entries();
    // Entries follow the order given to zip: text.txt, noise.bin, empty.txt, folder/,
    // folder/inner.txt.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "text.txt");
    EXPECT_EQ(entries[0].method, 8);
    EXPECT_EQ(entries[0].uncompressed_size, text.size());
    EXPECT_LT(entries[0].compressed_size, text.size());
    EXPECT_EQ(entries[0].crc32, reference_crc(text));
    // name_length is the raw length field, 8 for "text.txt".
    EXPECT_EQ(entries[0].name_length, 8u);
    EXPECT_EQ(entries[0].local_header_offset, 0u);
    EXPECT_NE(entries[0].dos_time_date, 0u);
    EXPECT_EQ(entries[3].name, "folder/");
    // Bit 4 of the external attributes is the DOS directory attribute, which zip sets for the
    // folder entry.
    EXPECT_EQ(entries[3].external_attributes & 0x10, 0x10u);
    EXPECT_EQ(entries[4].name, "folder/inner.txt");
    EXPECT_EQ(archive.read_entry(entries[4]), text);
    EXPECT_GT(entries[4].local_header_offset, 0u);
}

TEST_F(ZipInfoZip, StreamedMembersWithDataDescriptors) {
    // Writing to a pipe leaves zip unable to go back: the CRC (and, for
    // standard input, the sizes) follow the data, the local header holds
    // zeros in their place, and flag bit 3 is set. Reading from standard
    // input ("-") makes a member named "-".
    ASSERT_TRUE(tmp.run("zip -q - text.txt noise.bin | cat > piped.zip"));
    // -0 stores instead of deflating, so a stored member with a data descriptor is covered too.
    ASSERT_TRUE(tmp.run("zip -q -0 - text.txt | cat > piped-stored.zip"));
    ASSERT_TRUE(tmp.run("zip -q -fz- - - < text.txt | cat > stdin.zip"));

    for (const char* name : {"piped.zip", "piped-stored.zip", "stdin.zip"}) {
        SCOPED_TRACE(name);
        bytes_t raw = tmp.read(name);
        ASSERT_GT(raw.size(), 30u);
        // In the layout build_archive also writes, raw[6] is the low byte of the first member's
        // flags and raw[14] to raw[17] hold its local CRC.
        EXPECT_EQ(raw[6] & 8, 8) << "expected a data descriptor";
        EXPECT_EQ(raw[14] | raw[15] | raw[16] | raw[17], 0) << "expected no CRC in the local header";
    }
    EXPECT_EQ(read_all("piped.zip")["text.txt"], text);
    // Each read_all call opens the archive again from disk.
    EXPECT_EQ(read_all("piped.zip")["noise.bin"], noise);
    EXPECT_EQ(read_all("piped-stored.zip")["text.txt"], text);
    EXPECT_EQ(read_all("stdin.zip")["-"], text);
}

TEST_F(ZipInfoZip, ArchiveCommentUpToTheEndRecordSearchLimit) {
    // The end record is 22 bytes, so a comment of 1,002 bytes keeps it in the
    // last 1,024 bytes; one more byte hides it.
    ASSERT_TRUE(tmp.run("zip -q plain.zip text.txt"));
    // 1002 + 22 = 1024 puts the end record at the very start of the last 1024 bytes; 1003 puts it
    // one byte further back.
    for (size_t length : {size_t{1002}, size_t{1003}}) {
        std::string name = "comment" + std::to_string(length) + ".zip";
        // zip -z takes the comment from standard input, turns each line end
        // into CR LF, drops the last one and splits lines longer than about
        // 250 bytes; ten short lines give an exact length.
        std::string comment;
        for (int line = 0; line < 10; ++line)
            comment += std::string(line < 9 ? 98 : length - 18 - 9 * 98, 'c') + "\n";
        tmp.write("comment.txt", bytes_of(comment));
        ASSERT_TRUE(tmp.run("cp plain.zip " + name + " && zip -q -z " + name + " < comment.txt"));
        bytes_t raw = tmp.read(name);
        ASSERT_GT(raw.size(), length + 22);
        // The two bytes before the comment are the end record's comment length, little-endian.
        // Matching them shows zip wrote exactly length bytes.
        ASSERT_EQ(raw[raw.size() - length - 2] | raw[raw.size() - length - 1] << 8, int(length))
            << "zip wrote an unexpected comment";
        if (length == 1002) {
            EXPECT_EQ(read_all(name)["text.txt"], text);
            EXPECT_TRUE(qel::zip_archive_t::is_zip_file(tmp.path(name)));
        } else {
            EXPECT_EQ(open_error(raw), "Unable to locate end of central directory");
            EXPECT_FALSE(qel::zip_archive_t::is_zip_file(tmp.path(name)));
        }
    }
}

// ===========================================================================
// is_zip_file

TEST(ZipIsZipFile, AnswersFromTheEndRecordAndTheDirectorySignature) {
    scratch_t tmp;
    auto made = build_archive({stored("a.txt", bytes_of("hello"))});
    tmp.write("good.zip", made.bytes);
    // An .EXE with an archive appended is recognised the same way.
    bytes_t exe = bytes_of("MZ fake executable header");
    // The fake executable is padded to 4000 bytes with 0x90 filler, so this prefix holds no end
    // record.
    exe.resize(4000, 0x90);
    bytes_t appended = exe;
    auto inner = build_archive({stored("a.txt", bytes_of("hello"))});
    // Offsets inside the end record count from the file's start.
    poke32(inner.bytes, inner.end_offset + end_directory_offset,
           uint32_t(exe.size() + inner.directory_offset));
    // Only the directory offset is moved. The local header offset stays 0, relative to the archive
    // rather than to the file.
    appended.insert(appended.end(), inner.bytes.begin(), inner.bytes.end());
    tmp.write("game.exe", appended);
    tmp.write("plain.exe", exe);
    // An end record alone: its directory offset points at its own signature.
    tmp.write("empty.zip", build_archive({}).bytes);
    // A directory offset beyond the file.
    bytes_t beyond = made.bytes;
    // An offset of 0x7FFFFFFF lies far beyond this archive of a few hundred bytes.
    poke32(beyond, made.end_offset + end_directory_offset, 0x7FFFFFFF);
    tmp.write("beyond.zip", beyond);
    // Just the signature: four bytes, far short of the 22-byte record.
    tmp.write("tiny.zip", bytes_of("PK\x05\x06"));

    EXPECT_TRUE(qel::zip_archive_t::is_zip_file(tmp.path("good.zip")));
    EXPECT_TRUE(qel::zip_archive_t::is_zip_file(tmp.path("game.exe")));
    EXPECT_FALSE(qel::zip_archive_t::is_zip_file(tmp.path("plain.exe")));
    // An archive with no members is refused here, and opening refuses it too.
    EXPECT_FALSE(qel::zip_archive_t::is_zip_file(tmp.path("empty.zip")));
    EXPECT_FALSE(qel::zip_archive_t::is_zip_file(tmp.path("beyond.zip")));
    EXPECT_FALSE(qel::zip_archive_t::is_zip_file(tmp.path("tiny.zip")));
    // A path that does not exist and a path that is a directory both answer false instead of
    // throwing.
    EXPECT_FALSE(qel::zip_archive_t::is_zip_file(tmp.path("missing.zip")));
    EXPECT_FALSE(qel::zip_archive_t::is_zip_file(tmp.dir.string()));

    // The appended archive also opens and reads through the file offsets.
    qel::input_file_t file(tmp.path("game.exe"));
    // Opening works through the moved directory offset.
    qel::zip_archive_t archive(file);
    ASSERT_EQ(archive.entries().size(), 1u);
    EXPECT_EQ(archive.entries()[0].local_header_offset, 0u); // stored offsets are not adjusted
}

// ===========================================================================
// Hand-made archives: the documented corner cases

TEST(ZipReader, ReadsHandMadeMembersOfEveryDecodedMethod) {
    // One text goes through all four decoded methods, and each must come back unchanged.
    const bytes_t text = sample_text(5000);
    shrink_encoder_t shrinker;
    // An 8 KB window without a literal tree, so its member carries flag 2, bit 1 of the implode
    // flags.
    implode_encoder_t imploder(true, nullptr, sf_tree_t::uniform(64, 6), sf_tree_t::uniform(64, 6));
    // Methods 0, 1, 6 and 8 are stored, shrink, implode and deflate.
    auto made = build_archive({
        stored("stored.txt", text),
        packed("shrunk.txt", 1, 0, text, shrinker.encode(text)),
        packed("imploded.txt", 6, 2, text, imploder.encode(text)),
        packed("deflated.txt", 8, 0, text, raw_deflate(text)),
    });
    qel::ram_file_t file(made.bytes, true);
    qel::zip_archive_t archive(file);
    ASSERT_EQ(archive.entries().size(), 4u);
    for (const auto& entry : archive.entries()) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(archive.read_entry(entry), text);
        // member_t's fixed time-date comes back from the central record unchanged.
        EXPECT_EQ(entry.dos_time_date, 0x5A2B6C3Du);
    }
}

TEST(ZipReader, NamesStopAtNulAndExtraFieldsAndCommentsAreSkipped) {
    // The name has a NUL at byte 3. The entry name stops there, while name_length keeps all 7
    // bytes.
    member_t a = stored(std::string("abc\0def", 7), bytes_of("first"));
    // An 8-byte extra field: a two-byte tag, a two-byte data length of 4, then four data bytes.
    a.extra = std::string("XY\x04\x00wxyz", 8);
    a.comment = "a member comment";
    member_t b = stored("second.txt", bytes_of("second"));
    b.external_attributes = 0x10;
    auto made = build_archive({a, b}, "archive comment");
    qel::ram_file_t file(made.bytes, true);
    qel::zip_archive_t archive(file);
    const auto& entries = archive.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "abc");
    EXPECT_EQ(entries[0].name_length, 7u);
    EXPECT_EQ(entries[0].extra_length, 8u);
    EXPECT_EQ(entries[0].comment_length, 16u);
    // These are the constants that build_archive writes into every central record.
    EXPECT_EQ(entries[0].version_made_by, 0x031E);
    EXPECT_EQ(entries[0].version_needed, 20);
    EXPECT_EQ(entries[0].internal_attributes, 1);
    EXPECT_EQ(entries[1].name, "second.txt");
    EXPECT_EQ(entries[1].external_attributes, 0x10u);
    // The second local header starts after the first one's 30 fixed bytes, its name, its extra
    // field and its data.
    EXPECT_EQ(entries[1].local_header_offset, made.local_offsets[1]);
    // The data follows the local name and extra field.
    EXPECT_EQ(archive.read_entry(entries[0]), bytes_of("first"));
    EXPECT_EQ(archive.read_entry(entries[1]), bytes_of("second"));
}

TEST(ZipReader, EmptyMemberIsReturnedWithoutReadingOrChecking) {
    member_t m = stored("empty", {});
    // A wrong CRC and an unknown method still read as empty when the size is 0, so the size check
    // comes before both.
    m.crc = 0xDEADBEEF;
    m.method = 99; // not even the method is looked at
    EXPECT_TRUE(read_only_entry(build_archive({m}).bytes).empty());
}

TEST(ZipReader, StoredMemberIsReadAtItsUncompressedSize) {
    const bytes_t data = bytes_of("stored data, compressed size ignored");
    member_t m = stored("s", data);
    // The bytes read follow the uncompressed size, so a stored member's wrong compressed size has
    // no effect.
    m.compressed_size = 3;
    EXPECT_EQ(read_only_entry(build_archive({m}).bytes), data);
}

TEST(ZipReader, DataDescriptorMembersUseTheCentralSizesAndCrc) {
    const bytes_t text = sample_text(3000);
    member_t s = stored("s", text);
    // Flag 3 on both members makes build_archive write zeros into the local CRC and sizes and add
    // a descriptor after each member's data.
    s.flags = 8;
    member_t d = packed("d", 8, 8, text, raw_deflate(text));
    auto made = build_archive({s, d});
    qel::ram_file_t file(made.bytes, true);
    qel::zip_archive_t archive(file);
    EXPECT_EQ(archive.read_entry(archive.entries()[0]), text);
    EXPECT_EQ(archive.read_entry(archive.entries()[1]), text);
}

TEST(ZipReader, MethodsOtherThanStoredShrinkImplodeAndDeflateAreRefused) {
    const bytes_t data = bytes_of("some bytes that no reader will look at");
    struct case_t {
        uint16_t method;
        const char* message;
    };
    // Methods 2 to 5 share one message. Every other unknown number gets a message naming it, and
    // 65535 checks that the full 16-bit value is printed.
    const case_t cases[] = {
        {2, "Untested expander"},
        {3, "Untested expander"},
        {4, "Untested expander"},
        {5, "Untested expander"},
        {7, "Unsupported compression algorithm 7"},
        {9, "Unsupported compression algorithm 9"},
        {12, "Unsupported compression algorithm 12"},
        {14, "Unsupported compression algorithm 14"},
        {65535, "Unsupported compression algorithm 65535"},
    };
    for (const auto& c : cases) {
        // The data is never decoded, so the same bytes serve as both plain and compressed.
        member_t m = packed("m", c.method, 0, data, data);
        EXPECT_EQ(read_error(build_archive({m}).bytes), c.message) << c.method;
    }
}

TEST(ZipReader, ArchiveStaysUsableAfterAFailedRead) {
    const bytes_t good = bytes_of("good member");
    member_t bad = stored("bad", bytes_of("bad member"));
    // One flipped CRC bit makes only this member fail. Reading the bad member again, and the good
    // one between and after, checks that a failure leaves no state behind.
    bad.crc ^= 1;
    auto made = build_archive({bad, stored("good", good)});
    qel::ram_file_t file(made.bytes, true);
    qel::zip_archive_t archive(file);
    EXPECT_THROW(archive.read_entry(archive.entries()[0]), qel::string_exception_t);
    EXPECT_EQ(archive.read_entry(archive.entries()[1]), good);
    EXPECT_THROW(archive.read_entry(archive.entries()[0]), qel::string_exception_t);
    EXPECT_EQ(archive.read_entry(archive.entries()[1]), good);
}

// ===========================================================================
// Damaged archives: each ends in its own exception and message.

struct damage_t {
    // what labels the case in SCOPED_TRACE, and damage changes a freshly built one-member archive
    // in place.
    const char* what;
    std::function<void(archive_t&)> damage;
    bool at_open;      // fails while opening, else while reading the member
    bool buffer_error; // qel::safe_buffer_error_t rather than the plain root
    std::string message;
};

TEST(ZipDamaged, EachFaultEndsInItsException) {
    const bytes_t text = sample_text(4000);
    const bytes_t deflated = raw_deflate(text);
    // Builds one member named "member.txt". With its 10-byte name, the data starts at 40, and it
    // is either stored or deflated.
    auto make = [&](uint16_t method) {
        return build_archive(
            {method == 8 ? packed("member.txt", 8, 0, text, deflated) : stored("member.txt", text)});
    };
    const archive_t reference = make(0);
    // One central record of 46 fixed bytes plus the 10-byte name makes the directory 56 bytes
    // long.
    const uint32_t dir_size = uint32_t(reference.end_offset - reference.directory_offset);
    const size_t dir = reference.directory_offset, end = reference.end_offset;

    // Expected offsets follow from that record. A second record would start at 56, the end; the
    // name at 46 would run to 546; the extra field, starting at 56, would end at 556. A 2-byte
    // directory cannot hold the 4-byte signature, and zero entries read as no end record. Byte 14
    // is the first local CRC byte, and byte 140 is data byte 100. The method 10 poked into the
    // local header is refused even though the central record still says 0.
    const damage_t cases[] = {
        {"directory past the end of the file",
         [&](archive_t& a) { poke32(a.bytes, end + end_directory_size, dir_size + 1000); }, true, false,
         "Error reading central directory"},
        {"directory of 4 GB (refused before allocating)",
         [&](archive_t& a) { poke32(a.bytes, end + end_directory_size, 0xFFFFFFFF); }, true, false,
         "Error reading central directory"},
        {"directory offset past the end",
         [&](archive_t& a) { poke32(a.bytes, end + end_directory_offset, 0xFFFFFF00); }, true, false,
         "Error reading central directory"},
        {"no entries", [&](archive_t& a) { poke16(a.bytes, end + end_entries, 0); }, true, false,
         "Unable to locate end of central directory"},
        {"directory smaller than a signature",
         [&](archive_t& a) { poke32(a.bytes, end + end_directory_size, 2); }, true, true,
         "Out of bounds reading size 4 from offset 0/2"},
        {"more entries than the directory holds",
         [&](archive_t& a) { poke16(a.bytes, end + end_entries, 2); }, true, true,
         "Out of bounds subsetting size 46 from offset " + std::to_string(dir_size) + "/" +
             std::to_string(dir_size)},
        {"65,535 entries in a one-entry directory",
         [&](archive_t& a) { poke16(a.bytes, end + end_entries, 65535); }, true, true,
         "Out of bounds subsetting size 46 from offset " + std::to_string(dir_size) + "/" +
             std::to_string(dir_size)},
        {"wrong central header signature", [&](archive_t& a) { a.bytes[dir] = 'X'; }, true, false,
         "Invalid central directory entry header"},
        {"name longer than the directory",
         [&](archive_t& a) { poke16(a.bytes, dir + central_name_length, 500); }, true, true,
         "Out of bounds subsetting size 500 from offset 46/" + std::to_string(dir_size)},
        {"extra field longer than the directory",
         [&](archive_t& a) { poke16(a.bytes, dir + central_extra_length, 500); }, true, true,
         "Out of bounds (556 is past " + std::to_string(dir_size) + ")"},
        {"local header past the end",
         [&](archive_t& a) { poke32(a.bytes, dir + central_local_offset, 0x7FFFFFF0); }, false, false,
         "Error reading file header"},
        {"local header cut by the end of the file",
         [&](archive_t& a) { poke32(a.bytes, dir + central_local_offset, uint32_t(a.bytes.size() - 10)); },
         false, false, "Error reading file header"},
        {"wrong local header signature", [&](archive_t& a) { a.bytes[0] = 'X'; }, false, false,
         "Invalid local file header"},
        {"stored data longer than the file",
         [&](archive_t& a) { poke32(a.bytes, local_uncompressed, uint32_t(a.bytes.size())); }, false, false,
         "Error reading uncompressed data"},
        {"stored member of 4 GB (refused before allocating)",
         [&](archive_t& a) { poke32(a.bytes, local_uncompressed, 0xFFFFFFFF); }, false, false,
         "Error reading uncompressed data"},
        {"CRC differs", [&](archive_t& a) { a.bytes[14] ^= 0x40; }, false, false,
         "CRC mismatch on decompressed data"},
        {"stored data changed", [&](archive_t& a) { a.bytes[30 + 10 + 100] ^= 1; }, false, false,
         "CRC mismatch on decompressed data"},
        {"unknown method in the local header", [&](archive_t& a) { poke16(a.bytes, local_method, 10); },
         false, false, "Unsupported compression algorithm 10"},
    };
    // Each case starts from a fresh undamaged archive, so faults never pile up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        archive_t a = make(0);
        c.damage(a);
        // Buffer errors are caught by their own type. The other cases either only open the archive
        // or also read entry 0, depending on at_open.
        std::string got = c.buffer_error ? message_of<qel::safe_buffer_error_t>([&] {
            qel::ram_file_t file(a.bytes, true);
            qel::zip_archive_t archive(file);
            archive.read_entry(archive.entries().at(0));
        })
                                         : (c.at_open ? open_error(a.bytes) : read_error(a.bytes));
        EXPECT_EQ(got, c.message);
        // A fault found only at read time must leave opening untouched.
        if (!c.at_open) {
            qel::ram_file_t file(a.bytes, true);
            EXPECT_NO_THROW(qel::zip_archive_t archive(file)) << "should open and fail only when read";
        }
    }

    // Deflate cases use a method-8 member, whose compressed size now sets how many bytes are read.
    // 0xFF as the first stream byte sets the final-block bit and block type 3, which deflate
    // reserves.
    const damage_t deflate_cases[] = {
        {"compressed data longer than the file",
         [&](archive_t& a) { poke32(a.bytes, local_compressed, uint32_t(a.bytes.size())); }, false, false,
         "Error reading compressed data"},
        {"corrupt deflate stream", [&](archive_t& a) { a.bytes[30 + 10] = 0xFF; }, false, false,
         "Error decompressing data"},
        {"stream ends before the member is complete",
         [&](archive_t& a) { poke32(a.bytes, local_uncompressed, uint32_t(text.size() + 1)); }, false, false,
         "Error decompressing data"},
        {"stream shorter than its compressed size",
         [&](archive_t& a) {
             // Claims 100 more output bytes and reads 20 bytes past the stream, from the central
             // directory that follows, so the stream ends before the output is full.
             poke32(a.bytes, local_uncompressed, uint32_t(text.size() + 100));
             poke32(a.bytes, local_compressed, uint32_t(deflated.size() + 20));
         },
         false, false, "Error decompressing data"},
        {"4 GB claimed for a few compressed bytes (refused before allocating)",
         [&](archive_t& a) { poke32(a.bytes, local_uncompressed, 0xFFFFFFFF); }, false, false,
         "Uncompressed size 4294967295 is impossible for " + std::to_string(deflated.size()) +
             " compressed bytes"},
        {"CRC differs", [&](archive_t& a) { a.bytes[15] ^= 0x01; }, false, false,
         "CRC mismatch on decompressed data"},
    };
    for (const auto& c : deflate_cases) {
        SCOPED_TRACE(c.what);
        archive_t a = make(8);
        c.damage(a);
        // Every deflate fault is raised by read_entry as a plain string exception.
        EXPECT_EQ(read_error(a.bytes), c.message);
    }
}

TEST(ZipDamaged, TooShortOrMissingEndRecord) {
    auto made = build_archive({stored("a", bytes_of("abc"))});
    // An empty file, a signature with too few bytes after it, an end record alone and random bytes
    // all give the same message.
    EXPECT_EQ(open_error({}), "Unable to locate end of central directory");
    EXPECT_EQ(open_error(bytes_of("PK\x05\x06 too short")), "Unable to locate end of central directory");
    // An end record alone (an archive without members) cannot be opened.
    EXPECT_EQ(open_error(build_archive({}).bytes), "Unable to locate end of central directory");
    // Not an archive at all.
    EXPECT_EQ(open_error(random_bytes(3000, 1)), "Unable to locate end of central directory");
    // The end record must start in the last 1,024 bytes.
    bytes_t padded = made.bytes;
    // 1024 - 21 = 1003 zero bytes after a 22-byte record with no comment put the record's start
    // 1025 bytes from the end, one byte past the limit.
    padded.insert(padded.end(), 1024 - 21, 0);
    EXPECT_EQ(open_error(padded), "Unable to locate end of central directory");
    padded.pop_back();
    // With one byte removed, a comment length of 1002 at byte 20 of the record turns the 1002
    // zeros into its comment, and the record now starts exactly 1024 bytes from the end.
    poke16(padded, made.end_offset + 20, 1002);
    qel::ram_file_t file(padded, true);
    EXPECT_EQ(qel::zip_archive_t(file).entries().size(), 1u);
}

// A file whose size is larger than the bytes it can deliver.
class short_file_t : public qel::ram_file_t {
public:
    using ram_file_t::ram_file_t;
    // Reports 100 more bytes than the file holds, so reading the claimed tail comes up short.
    uint64_t size() override { return length + 100; }
};

TEST(ZipDamaged, ShortReadOfTheTail) {
    auto made = build_archive({stored("a", bytes_of("abc"))});
    short_file_t file(made.bytes, true);
    // Only the constructor runs, and it fails while reading the tail.
    EXPECT_EQ(message_of<qel::string_exception_t>([&] { qel::zip_archive_t archive(file); }),
              "Error reading end of central directory");
}

TEST(ZipDamaged, EveryTruncationAndEveryFlippedByteFailsCleanly) {
    // Whatever the damage, the reader answers with the library's exceptions
    // (or, where the damage hits nothing checked, with data of the declared
    // size); the sanitizer build checks that nothing else happens.
    const bytes_t text = sample_text(300);
    // One small member of each compressed method. 300 bytes keep the archive short, which matters
    // because every length and every byte position is tried.
    shrink_encoder_t shrinker;
    // A 4 KB window with a mixed length tree and no literal tree.
    implode_encoder_t imploder(false, nullptr, mixed_tree_64(), sf_tree_t::uniform(64, 6));
    auto made = build_archive({
        packed("d", 8, 0, text, raw_deflate(text)),
        packed("s", 1, 0, text, shrinker.encode(text)),
        packed("i", 6, 0, text, imploder.encode(text)),
    });
    // Only string_exception_t and types derived from it are caught; anything else escapes and
    // fails the test. Each entry is tried even after an earlier one has failed.
    auto attempt = [](bytes_t bytes) {
        try {
            qel::ram_file_t file(bytes, true);
            qel::zip_archive_t archive(file);
            for (const auto& entry : archive.entries()) {
                try {
                    archive.read_entry(entry);
                } catch (const qel::string_exception_t&) {
                }
            }
        } catch (const qel::string_exception_t&) {
        }
    };
    // Every truncation, from 0 bytes up to one byte short of the whole archive.
    for (size_t n = 0; n < made.bytes.size(); ++n)
        attempt(bytes_t(made.bytes.begin(), made.bytes.begin() + n));
    for (size_t i = 0; i < made.bytes.size(); ++i) {
        bytes_t damaged = made.bytes;
        // At odd positions every bit is inverted. At even positions one bit is flipped: bit 0, 2,
        // 4 or 6, chosen by the position.
        damaged[i] ^= uint8_t(i % 2 ? 0xFF : 0x01 << (i % 8));
        attempt(damaged);
    }
}

// ===========================================================================
// Size checks before allocation

TEST(ZipLimits, ClaimedSizesAreBoundedByCompressedSizeAndLibraryLimit) {
    const bytes_t text = sample_text(2000);
    shrink_encoder_t shrinker;
    const bytes_t shrunk = shrinker.encode(text);
    implode_encoder_t imploder(false, nullptr, sf_tree_t::uniform(64, 6), sf_tree_t::uniform(64, 6));
    const bytes_t imploded = imploder.encode(text);

    struct case_t {
        uint16_t method;
        bytes_t data;
        uint32_t claimed;
        std::string message;
    };
    // For shrink and implode, the first refused size is one more than 8192 or 172 times the
    // compressed size. For deflate, 0x7FFFFFFF exceeds the bound for these few compressed bytes.
    const case_t cases[] = {
        {1, shrunk, uint32_t(shrunk.size() * 8192 + 1),
         "Uncompressed size " + std::to_string(shrunk.size() * 8192 + 1) + " is impossible for " +
             std::to_string(shrunk.size()) + " compressed bytes"},
        {6, imploded, uint32_t(imploded.size() * 172 + 1),
         "Uncompressed size " + std::to_string(imploded.size() * 172 + 1) + " is impossible for " +
             std::to_string(imploded.size()) + " compressed bytes"},
        {8, raw_deflate(text), 0x7FFFFFFF,
         "Uncompressed size 2147483647 is impossible for " + std::to_string(raw_deflate(text).size()) +
             " compressed bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        member_t m = packed("m", c.method, 0, text, c.data);
        m.uncompressed_size = c.claimed;
        EXPECT_EQ(read_error(build_archive({m}).bytes), c.message);
        // Within the bound the member is decoded (and found wanting).
        m.uncompressed_size = uint32_t(text.size() + 1);
        // text.size() + 1 lies inside the bound, so the member is decoded and fails in some other
        // way.
        EXPECT_NE(read_error(build_archive({m}).bytes), c.message);
    }

    // Enough compressed bytes to make 3 GB plausible for deflate, but above
    // the library's limit.
    member_t big = packed("big", 8, 0, {}, bytes_t(3200000, 0));
    // 3,200,000 compressed bytes; 0xC0000000 is 3221225472, above the library's 2147483648-byte
    // limit.
    big.uncompressed_size = 0xC0000000;
    EXPECT_EQ(read_error(build_archive({big}).bytes),
              "Uncompressed size 3221225472 exceeds the limit of 2147483648 bytes");
}

// ===========================================================================
// Shrink

TEST(ZipShrink, RoundTripsThroughTheReferenceEncoder) {
    struct case_t {
        const char* what;
        bytes_t data;
        bool allow_clear;
    };
    // A long run makes each new code be used right after it is defined.
    bytes_t runs(5000, 'a'); // every new code is used at once ("KwKwK")
    // A 'b' every 97 bytes breaks the run at regular intervals.
    for (size_t i = 0; i < runs.size(); i += 97)
        runs[i] = 'b';
    // The cases run from the shortest inputs, one and two bytes, up to inputs large enough to fill
    // the table with and without partial clears.
    const case_t cases[] = {
        {"one byte", bytes_of("x"), true},
        {"two bytes", bytes_of("xy"), true},
        {"text", sample_text(30000), true},
        {"runs", runs, true},
        {"random with partial clears", random_bytes(60000, 3), true},
        {"random, table full without clearing", random_bytes(60000, 4), false},
        {"text with partial clears", sample_text(400000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shrink_encoder_t encoder;
        encoder.allow_clear = c.allow_clear;
        bytes_t compressed = encoder.encode(c.data);
        EXPECT_EQ(unshrink_bytes(compressed, c.data.size()), c.data);
        // Inputs of 60000 bytes or more must push the width to 13, the largest.
        if (c.data.size() >= 60000) EXPECT_EQ(encoder.max_width, 13u);
        // Cases whose names mention clears must have sent at least one.
        if (std::string(c.what).find("clears") != std::string::npos) EXPECT_GT(encoder.clears, 0u);
    }
}

// Hand-written code sequences; each item is (code, width).
bytes_t codes(std::initializer_list<std::pair<uint32_t, uint32_t>> items) {
    // Writes codes at chosen widths in the shrink bit order, least significant first, so a test
    // can build sequences the encoder would never produce.
    bit_writer_t w;
    for (auto [code, width] : items)
        w.put(code, width);
    return w.bytes;
}

TEST(ZipShrink, ControlCodesWidenAndClear) {
    // 256,1 four times takes the width from 9 to 13; each literal is sent at
    // the width then in force.
    bytes_t stream = codes({{'A', 9},
                            {256, 9},
                            {1, 9},
                            {'B', 10},
                            {256, 10},
                            {1, 10},
                            {'C', 11},
                            {256, 11},
                            {1, 11},
                            {'D', 12},
                            {256, 12},
                            {1, 12},
                            {'E', 13},
                            {257, 13}});
    // Seven output bytes: five literals, then code 257, which the first definition (A followed by
    // B) made "AB".
    EXPECT_EQ(unshrink_bytes(stream, 7), bytes_of("ABCDEAB"));

    // After a partial clear the leaf codes are free again and get defined
    // anew, lowest first: 257 = "AB" and 258 = "BA" are freed (nothing
    // extends them) and 257 becomes "CA" at the next definition... of the
    // freed previous code 257 itself, so here the clear follows a literal.
    stream = codes({{'A', 9}, {'B', 9}, {257, 9}, {'C', 9}, {256, 9}, {2, 9}, {'D', 9}, {257, 9}});
    // Before the clear: 257 = AB, 258 = BA, 259 = ABC. The clear keeps 257
    // (prefix of 259) and frees 258 and 259; 'D' then defines 258 = "CD".
    EXPECT_EQ(unshrink_bytes(stream, 8), bytes_of("ABABCDAB"));
    // The same stream ending in 258 reads the code that 'D' has just defined.
    stream = codes({{'A', 9}, {'B', 9}, {257, 9}, {'C', 9}, {256, 9}, {2, 9}, {'D', 9}, {258, 9}});
    EXPECT_EQ(unshrink_bytes(stream, 8), bytes_of("ABABCDCD"));
}

TEST(ZipShrink, FaultsEndInTheirMessages) {
    struct case_t {
        const char* what;
        bytes_t stream;
        size_t size;
        std::string message;
    };
    // The first code must be a byte, so neither 256 nor 300 may start a stream. Four widenings
    // reach 13 bits and a fifth is refused, as are control values 0 and 3. After A, B, 257 the
    // clear frees 257 and 258, since neither is a prefix. A following 257 is then the next code to
    // define, which would extend the freed 257. A 'C' instead defines 257 with 257 as its own
    // prefix.
    const case_t cases[] = {
        {"first code is the control code", codes({{256, 9}, {1, 9}}), 4, "Invalid initial code"},
        {"first code is not a byte", codes({{300, 9}}), 4, "Invalid initial code"},
        {"widening past 13 bits",
         codes({{'A', 9},
                {256, 9},
                {1, 9},
                {256, 10},
                {1, 10},
                {256, 11},
                {1, 11},
                {256, 12},
                {1, 12},
                {256, 13},
                {1, 13}}),
         4, "Invalid control code"},
        {"control value 0", codes({{'A', 9}, {256, 9}, {0, 9}}), 4, "Invalid control code"},
        {"control value 3", codes({{'A', 9}, {256, 9}, {3, 9}}), 4, "Invalid control code"},
        {"a code that was never defined", codes({{'A', 9}, {'B', 9}, {300, 9}}), 4, "Invalid prefix code"},
        {"the next code after a clear freed the previous one",
         codes({{'A', 9}, {'B', 9}, {257, 9}, {256, 9}, {2, 9}, {257, 9}}), 8, "Invalid previous code"},
        {"a code defined as its own prefix",
         codes({{'A', 9}, {'B', 9}, {257, 9}, {256, 9}, {2, 9}, {'C', 9}, {257, 9}}), 8,
         "Invalid prefix code"},
        {"input ends inside a 9-bit code", codes({{'A', 9}, {'B', 5}}), 4, "Out of bounds advancing 9 bits"},
        {"input ends inside an 11-bit code",
         codes({{'A', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {'B', 11}, {'C', 3}}), 4,
         "Out of bounds advancing 11 bits"},
        {"input ends inside a control value", codes({{'A', 9}, {256, 9}}), 4,
         "Out of bounds advancing 9 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // rfind at position 0 tests for the "Out of bounds" prefix. Those messages come from the
        // bit reader when a code is cut off, and the rest come from the decoder's own checks.
        if (c.message.rfind("Out of bounds", 0) == 0)
            EXPECT_EQ(message_of<qel::safe_buffer_error_t>([&] { unshrink_bytes(c.stream, c.size); }),
                      c.message);
        else
            EXPECT_EQ(message_of<qel::string_exception_t>([&] { unshrink_bytes(c.stream, c.size); }),
                      c.message);
    }
}

// A partial clear that frees the code just decoded: the next definition
// still extends it. Once the freed code is defined again, the extension's
// string follows its prefix's new string, as in PKWARE's decoder, where a
// code's string is its prefix's string at the time of use plus its last byte.
const bytes_t orphan_stream = codes({{'A', 9},
                                     {'B', 9},
                                     {'C', 9},
                                     {'D', 9},
                                     {258, 9},
                                     {256, 9},
                                     {2, 9},
                                     {'E', 9},
                                     {'F', 9},
                                     {257, 9},
                                     {'G', 9},
                                     {259, 9}});
// 257 AB, 258 BC, 259 CD, 260 DB; the clear frees them all; 'E' defines 257 =
// 258 + 'E' while 258 is free; 'F' defines 258 = "EF"; so 257 is now "EFE";
// 'G' comes after 257, defining 259 = "FE", and 259 is used last.
const bytes_t orphan_expected = bytes_of("ABCDBCEFEFEGFE");

TEST(ZipShrink, CodeExtendingAFreedCodeFollowsItsRedefinition) {
    // The output depends on 257 taking its new string once 258 has been redefined.
    EXPECT_EQ(unshrink_bytes(orphan_stream, orphan_expected.size()), orphan_expected);
}

TEST(ZipShrink, StopsAtTheOutputSizeAndSurvivesGarbage) {
    const bytes_t text = sample_text(5000);
    shrink_encoder_t encoder;
    const bytes_t compressed = encoder.encode(text);
    // A shorter output takes the start of the data; the rest of the input is
    // never looked at.
    for (size_t n : {size_t{1}, size_t{2}, size_t{100}, size_t{4999}}) {
        // Decoding stops once the requested bytes are out, even partway through a string, and the
        // output must match the start of the text.
        bytes_t out = unshrink_bytes(compressed, n);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), text.begin())) << n;
    }
    // An empty stream with an output size of 0 decodes to nothing.
    EXPECT_TRUE(unshrink_bytes({}, 0).empty());
    // Random input: an exception or a full output, never anything else.
    for (uint32_t s = 0; s < 600; ++s) {
        // Inputs of 2 to 301 bytes with outputs of 1 to 3000 bytes, both varying with s.
        bytes_t noise = random_bytes(2 + s % 300, s);
        noise[0] = uint8_t(s); // keep many first codes below 256
        // Clearing bit 0 of the second byte zeroes the ninth bit of the first code, so the first
        // code is s mod 256.
        noise[1] &= 0xFE;
        // Any result must be either an exception derived from string_exception_t or exactly the
        // requested number of bytes.
        try {
            EXPECT_EQ(unshrink_bytes(noise, 1 + s % 3000).size(), 1 + s % 3000);
        } catch (const qel::string_exception_t&) {
        }
    }
}

// ===========================================================================
// Implode

TEST(ZipImplode, RoundTripsThroughTheReferenceEncoder) {
    // The literal trees are only pointed to by the encoders, so they live for the whole test.
    const sf_tree_t literal_uniform = sf_tree_t::uniform(256, 8);
    const sf_tree_t literal_mixed = mixed_literal_tree();
    const bytes_t text = sample_text(20000);
    const bytes_t noise = random_bytes(3000, 5);
    // Random bytes seldom repeat, so the 2000 bytes copied to offset 7000 match only at distance
    // 7000. That is inside the 8 KB window, but the 4 KB encoder has to send them as literals.
    bytes_t far = random_bytes(9000, 6); // matches only at distances above 4 KB
    std::copy(far.begin(), far.begin() + 2000, far.begin() + 7000);
    // A run becomes one literal followed by long matches at distance 1.
    bytes_t runs(3000, 'r');

    struct tree_set_t {
        const char* what;
        const sf_tree_t* literal;
        sf_tree_t length, distance;
    };
    // Together the sets cover code lengths 1 to 10, 15 and 16, with and without a literal tree.
    const tree_set_t sets[] = {
        {"uniform, no literal tree", nullptr, sf_tree_t::uniform(64, 6), sf_tree_t::uniform(64, 6)},
        {"mixed, no literal tree", nullptr, mixed_tree_64(), long_tree_64()},
        {"uniform literal tree", &literal_uniform, long_tree_64(), mixed_tree_64()},
        {"mixed literal tree", &literal_mixed, mixed_tree_64(), sf_tree_t::uniform(64, 6)},
    };
    for (const auto& set : sets) {
        for (bool eight_k : {false, true}) {
            for (const bytes_t* data : std::initializer_list<const bytes_t*>{&text, &noise, &far, &runs}) {
                SCOPED_TRACE(std::string(set.what) + (eight_k ? ", 8 KB" : ", 4 KB") + ", " +
                             std::to_string(data->size()) + " bytes");
                // A fresh encoder for each input. The length and distance trees are copied in, and
                // the literal tree is pointed to.
                implode_encoder_t encoder(eight_k, set.literal, set.length, set.distance);
                bytes_t compressed = encoder.encode(*data);
                // The decoder is told the window size and whether a literal tree exists, as a
                // member's flags would tell it.
                EXPECT_EQ(explode_bytes(compressed, data->size(), eight_k, set.literal != nullptr), *data);
            }
        }
    }
}

TEST(ZipImplode, MatchesReachingBeforeTheStartGiveZeros) {
    // A match at position 0 reaching 5 bytes back gives four zeros. After "xy", a match at
    // position 6 reaching 4 back copies positions 2 to 5: two zeros and then "xy".
    implode_encoder_t e(false, nullptr, sf_tree_t::uniform(64, 6), sf_tree_t::uniform(64, 6));
    e.put_match(5, 4);
    e.put_literal('x');
    e.put_literal('y');
    e.put_match(4, 4);
    EXPECT_EQ(explode_bytes(e.finish(), 10, false, false), bytes_of(std::string("\0\0\0\0xy\0\0xy", 10)));
}

TEST(ZipImplode, LongestMatchUsesTheExtraLengthByte) {
    for (bool literal_tree : {false, true}) {
        SCOPED_TRACE(literal_tree);
        const sf_tree_t literals = sf_tree_t::uniform(256, 8);
        implode_encoder_t e(true, literal_tree ? &literals : nullptr, sf_tree_t::uniform(64, 6),
                            sf_tree_t::uniform(64, 6));
        // A literal 'z', then a match at distance 1 of the longest length, repeats it.
        e.put_literal('z');
        // Length symbol 63 and the byte FFh: 63 + 255 + 2, or + 3 with literals.
        uint32_t longest = literal_tree ? 321 : 320;
        // Without a literal tree that is 2 + 63 + 255 = 320; with one it is 3 + 63 + 255 = 321.
        ASSERT_EQ(e.max_match(), longest);
        e.put_match(1, longest);
        e.put_literal('!');
        bytes_t expected(1 + longest, 'z');
        expected.push_back('!');
        EXPECT_EQ(explode_bytes(e.finish(), expected.size(), true, literal_tree), expected);
    }
}

TEST(ZipImplode, LiteralsWithoutATreeAreRawBytes) {
    // Trees of 6-bit codes, then: flag 1 and the byte 'H' in 8 bits, flag 1
    // and 'i'. Written by hand rather than through the encoder.
    bytes_t data = sf_tree_t::uniform(64, 6).description();
    // The length and distance trees share one 64-symbol, 6-bit description, which is written
    // twice.
    bytes_t twice = data;
    data.insert(data.end(), twice.begin(), twice.end());
    bit_writer_t w;
    w.put(1, 1);
    // Without a literal tree a literal is 8 raw bits, least significant first, like all raw
    // fields.
    w.put('H', 8);
    w.put(1, 1);
    w.put('i', 8);
    data.insert(data.end(), w.bytes.begin(), w.bytes.end());
    EXPECT_EQ(explode_bytes(data, 2, false, false), bytes_of("Hi"));
    // The same symbols decoded through a uniform 8-bit literal tree: code
    // values run from the highest symbol down, so 'H' is sent as 255 - 'H'.
    bytes_t with_tree = sf_tree_t::uniform(256, 8).description();
    // The 256-symbol description (16 runs of 16 eight-bit lengths) is followed by the two
    // 64-symbol ones.
    with_tree.insert(with_tree.end(), twice.begin(), twice.end());
    with_tree.insert(with_tree.end(), twice.begin(), twice.end());
    bit_writer_t t;
    for (uint8_t ch : {uint8_t('H'), uint8_t('i')}) {
        t.put(1, 1);
        // Tree codes are sent most significant bit first. In the uniform order symbol s has code
        // 255 - s, so 'H' (72) is sent as 183.
        for (int bit = 7; bit >= 0; --bit)
            t.put(((255 - ch) >> bit) & 1, 1);
    }
    with_tree.insert(with_tree.end(), t.bytes.begin(), t.bytes.end());
    EXPECT_EQ(explode_bytes(with_tree, 2, false, true), bytes_of("Hi"));
}

TEST(ZipImplode, TreeAndStreamFaults) {
    const bytes_t good64 = sf_tree_t::uniform(64, 6).description();
    // Joins byte strings into one stream, in order.
    auto cat = [](std::initializer_list<bytes_t> parts) {
        bytes_t out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct case_t {
        const char* what;
        bytes_t data;
        bool literal_tree;
        bool buffer_error;
        std::string message;
    };
    // In description form, each F5 byte is a run of 16 six-bit lengths, 05 and E5 are runs of 1
    // and 15, and F7 is a run of 16 eight-bit lengths; the first byte is the run count minus one.
    // So the 64-symbol trees list 65, 63, 256 and 257 lengths, and the literal tree lists 257. {3,
    // F5} promises four runs but holds one. After the trees, a lone zero byte holds the match flag
    // and six raw bits, leaving one bit for a 6-bit code.
    const case_t cases[] = {
        {"64-symbol tree listing 65", cat({{4, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}, good64}), false, false,
         "Invalid decoding tree (underflow)"},
        {"64-symbol tree listing 63", cat({{3, 0xF5, 0xF5, 0xF5, 0xE5}, good64}), false, false,
         "Invalid decoding tree (underflow)"},
        {"64-symbol tree listing 256",
         cat({{15, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5,
               0xF5}}),
         false, false, "Invalid decoding tree (underflow)"},
        {"64-symbol tree listing 257",
         cat({{16, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5,
               0xF5, 0x05}}),
         false, false, "Invalid decoding tree (overflow)"},
        {"literal tree listing 257",
         cat({{16, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7,
               0xF7, 0x07}}),
         true, false, "Invalid decoding tree (overflow)"},
        {"literal tree listing 64", cat({good64, good64, good64}), true, false,
         "Invalid decoding tree (underflow)"},
        {"tree description cut short", bytes_t{3, 0xF5}, false, true,
         "Out of bounds reading size 1 from offset 2/2"},
        {"second tree missing", good64, false, true, "Out of bounds reading size 1 from offset 5/5"},
        {"no bits after the trees", cat({good64, good64}), false, true, "Out of bounds advancing 1 bits"},
        {"stream ends inside a match", cat({good64, good64, {0x00}}), false, true,
         "Out of bounds advancing 6 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case asks for 10 output bytes with a 4 KB window.
        auto run = [&] { explode_bytes(c.data, 10, false, c.literal_tree); };
        std::string got = c.buffer_error ? message_of<qel::safe_buffer_error_t>(run)
                                         : message_of<qel::string_exception_t>(run);
        EXPECT_EQ(got, c.message);
    }
}

TEST(ZipImplode, SurvivesGarbage) {
    for (uint32_t s = 0; s < 400; ++s) {
        // Inputs of 1 to 400 random bytes, varying with s.
        bytes_t noise = random_bytes(1 + s % 400, s);
        // Valid-looking tree headers now and then, so the bit stream is reached.
        if (s % 2) {
            // Only length 6 makes 64 symbols a complete code. The other lengths give descriptions
            // that parse but whose lengths do not add up to one, which reaches the tree checks.
            bytes_t trees = sf_tree_t::uniform(64, 1 + s % 16).description();
            bytes_t both = trees;
            both.insert(both.end(), trees.begin(), trees.end());
            noise.insert(noise.begin(), both.begin(), both.end());
        }
        try {
            // s % 3 == 0 selects the 8 KB window; no case has a literal tree.
            EXPECT_EQ(explode_bytes(noise, 1 + s % 5000, s % 3 == 0, false).size(), 1 + s % 5000);
        } catch (const qel::string_exception_t&) {
        }
    }
}

// ===========================================================================
// The encoders' members unpacked by Info-ZIP unzip, an independent decoder

TEST(ZipLegacyMethods, InfoZipUnzipAgrees) {
    if (!have_tool("/usr/bin/unzip")) BRANOX_MISSING_REFERENCE("/usr/bin/unzip is not installed (Debian package unzip)");
    scratch_t tmp;
    const bytes_t text = sample_text(30000);
    // 70000 random bytes fill the shrink table, so this encoder has to send partial clears, as
    // checked below.
    const bytes_t noise = random_bytes(70000, 9);
    const sf_tree_t literals = mixed_literal_tree();
    std::vector<member_t> members;
    std::vector<bytes_t> expected;
    // add keeps members and expected in the same order, so index i refers to the same entry in
    // both.
    auto add = [&](const std::string& name, uint16_t method, uint16_t flags, const bytes_t& plain,
                   const bytes_t& compressed) {
        members.push_back(packed(name, method, flags, plain, compressed));
        expected.push_back(plain);
    };
    {
        shrink_encoder_t e;
        add("shrunk-text", 1, 0, text, e.encode(text));
    }
    {
        shrink_encoder_t e;
        add("shrunk-noise", 1, 0, noise, e.encode(noise));
        EXPECT_GT(e.clears, 0u);
    }
    {
        implode_encoder_t e(false, nullptr, mixed_tree_64(), long_tree_64());
        add("imploded-4k", 6, 0, text, e.encode(text));
    }
    {
        implode_encoder_t e(true, &literals, mixed_tree_64(), sf_tree_t::uniform(64, 6));
        // Flags 6 set bit 1 (8 KB window) and bit 2 (literal tree). The other implode members use
        // 0 or 2 to match their encoders.
        add("imploded-8k-literals", 6, 6, text, e.encode(text));
    }
    {
        implode_encoder_t e(true, nullptr, sf_tree_t::uniform(64, 6), sf_tree_t::uniform(64, 6));
        // 40 bytes reaching before the start come out as zeros, then 'z', then the longest match
        // at distance 1, for 1 + 40 + 320 bytes in all.
        e.put_match(100, 40); // before the start: zeros
        e.put_literal('z');
        e.put_match(1, e.max_match());
        bytes_t plain(40, 0);
        plain.push_back('z');
        plain.insert(plain.end(), e.max_match(), 'z');
        add("imploded-edges", 6, 2, plain, e.finish());
    }
    // The orphan stream, whose output depends on a freed code being redefined, is checked against
    // unzip too.
    members.push_back(packed("orphan", 1, 0, orphan_expected, orphan_stream));
    expected.push_back(orphan_expected);

    tmp.write("legacy.zip", build_archive(members).bytes);
    qel::input_file_t file(tmp.path("legacy.zip"));
    qel::zip_archive_t archive(file);
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        // unzip -p writes the member to standard output, which goes into out.bin. Both unzip and
        // this reader must give the expected bytes.
        EXPECT_TRUE(tmp.run("unzip -p legacy.zip " + members[i].name + " > out.bin"));
        EXPECT_EQ(tmp.read("out.bin"), expected[i]);
        EXPECT_EQ(archive.read_entry(archive.entries()[i]), expected[i]);
    }
}

// ===========================================================================
// The fuzzing corpus: small archives of every method, and raw streams for
// the fuzz target's direct decoder calls (a mode byte, the output size in two
// bytes, the stream). Set BRANOX_ZIP_CORPUS_DIR to write them: this is how
// fuzz/corpus/zip/ was made.

TEST(ZipFuzzCorpus, SmallArchivesOfEveryMethod) {
    // Small inputs keep the corpus files short.
    const bytes_t text = sample_text(300);
    const sf_tree_t literals = sf_tree_t::uniform(256, 8);
    shrink_encoder_t shrinker;
    implode_encoder_t imploder(false, nullptr, mixed_tree_64(), sf_tree_t::uniform(64, 6));
    implode_encoder_t imploder8k(true, &literals, sf_tree_t::uniform(64, 6), mixed_tree_64());
    const bytes_t shrunk = shrinker.encode(text);
    const bytes_t imploded8k = imploder8k.encode(text);
    // A deflated member with a data descriptor, placed second in its archive.
    member_t descriptor = packed("descriptor.txt", 8, 8, text, raw_deflate(text));
    const std::map<std::string, archive_t> archives = {
        {"stored.zip", build_archive({stored("stored.txt", text)}, "comment")},
        {"deflated.zip", build_archive({packed("deflated.txt", 8, 0, text, raw_deflate(text)), descriptor})},
        {"shrunk.zip", build_archive({packed("shrunk.txt", 1, 0, text, shrunk)})},
        {"imploded.zip", build_archive({packed("imploded.txt", 6, 0, text, imploder.encode(text))})},
        {"imploded-8k-literals.zip", build_archive({packed("imploded.txt", 6, 6, text, imploded8k)})},
        {"orphan.zip", build_archive({packed("orphan", 1, 0, orphan_expected, orphan_stream)})},
    };
    std::map<std::string, bytes_t> files;
    for (const auto& [name, archive] : archives) {
        SCOPED_TRACE(name);
        bytes_t bytes = archive.bytes;
        qel::ram_file_t file(bytes, true);
        qel::zip_archive_t reader(file);
        for (const auto& entry : reader.entries())
            EXPECT_EQ(reader.read_entry(entry).size(), entry.uncompressed_size);
        files[name] = bytes;
    }
    auto raw = [&](uint8_t mode, const bytes_t& stream) {
        // Three header bytes: the mode, then the output size little-endian, so 300 becomes 0x2C,
        // 0x01.
        bytes_t out{mode, uint8_t(text.size()), uint8_t(text.size() >> 8)};
        out.insert(out.end(), stream.begin(), stream.end());
        return out;
    };
    // Mode 0 goes with the shrink stream, and mode 4 with the 8 KB literal-tree implode stream.
    files["raw-unshrink.bin"] = raw(0, shrunk);
    files["raw-explode-8k-literals.bin"] = raw(4, imploded8k);
    // The raw streams must decode back to the text here as well.
    EXPECT_EQ(unshrink_bytes(shrunk, text.size()), text);
    EXPECT_EQ(explode_bytes(imploded8k, text.size(), true, true), text);

    const char* out_dir = std::getenv("BRANOX_ZIP_CORPUS_DIR");
    // Nothing is written unless the variable is set and non-empty. Files go straight into that
    // folder and replace any with the same name.
    if (out_dir && *out_dir) {
        for (const auto& [name, bytes] : files)
            std::ofstream(fs::path(out_dir) / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
}

} // namespace
