// Bounds-checked reading of file and memory formats.
//
// Every parser of outside input reads through safe_buffer_t: each access is
// tested against the view's size first, and anything that would leave the view
// throws qel::safe_buffer_error_t ("Out of bounds ...") instead of reading
// outside it. A truncated or hostile file therefore ends its parse with a
// message, never with a wild read.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "qel/exception.h"
#include "qel/string.h"

// A non-owning view of bytes with a cursor for sequential reads. The bytes must
// outlive the view. Copied freely.
class safe_buffer_t {
public:
    safe_buffer_t() = default;
    safe_buffer_t(const uint8_t* bytes, uint64_t size, bool big_endian = false)
        : data(bytes), length(size), big_endian(big_endian ? 1 : 0) {}
    explicit safe_buffer_t(const std::vector<uint8_t>& bytes, bool big_endian = false)
        : data(bytes.empty() ? nullptr : bytes.data()), length(bytes.size()), big_endian(big_endian ? 1 : 0) {
    }
    // A view never owns its bytes: a temporary vector would be gone before the
    // first read (file_buffer_t is the owning kind).
    safe_buffer_t(std::vector<uint8_t>&&, bool = false) = delete;

    uint64_t size() const { return length; }

    // Whether `count` bytes at `offset` lie inside the view. Written so that no
    // sum can wrap around: a huge offset or count is simply out of range.
    bool fits(uint64_t offset, uint64_t count) const { return count <= length && offset <= length - count; }

    // --- Reads at an offset (the position is not used) --------------------------

    uint8_t read_u8(uint64_t offset) const { return read<uint8_t>(offset); }
    uint16_t read_u16le(uint64_t offset) const {
        check_read(offset, 2);
        return load_le<uint16_t>(data + offset);
    }
    uint32_t read_u32le(uint64_t offset) const {
        check_read(offset, 4);
        return load_le<uint32_t>(data + offset);
    }

    // An 8-, 16- or 32-bit value (signed or not) in the view's byte order.
    template <typename T>
    T read(uint64_t offset) const {
        check_read(offset, sizeof(T));
        return load<T>(data + offset);
    }

    // --- Sequential reads: the position moves first, even when the read fails --

    uint8_t next_u8() { return next<uint8_t>(); }
    uint16_t next_u16le() { return load_le<uint16_t>(data + advance_for_read(2)); }
    uint16_t next_u16be() { return load_be<uint16_t>(data + advance_for_read(2)); }
    uint32_t next_u32le() { return load_le<uint32_t>(data + advance_for_read(4)); }

    template <typename T>
    T next() {
        return load<T>(data + advance_for_read(sizeof(T)));
    }

    // Moves the position by a signed count. Fails without moving when the
    // result would lie past the end or before the start.
    void skip(int64_t count);

    // A view of `count` bytes from `offset`, position 0, same byte order.
    safe_buffer_t subset(uint64_t offset, uint64_t count) const {
        if (!fits(offset, count)) throw_subset(offset, count);
        return safe_buffer_t(data + offset, count, big_endian != 0);
    }

    // --- Strings --------------------------------------------------------------

    // A fixed field of `max_size` bytes that must lie wholly in the view; the
    // text ends at its first NUL or at the field's end. Returns out's characters.
    const char* read_string(uint64_t offset, qel::string_t& out, uint64_t max_size) const;
    qel::string_t string_at(uint64_t offset, uint64_t max_size) const;
    // A NUL-terminated text of at most `max_size` bytes; only the bytes up to
    // the NUL need to lie in the view.
    const char* read_cstring(uint64_t offset, qel::string_t& out, uint64_t max_size) const;
    // The view's text from its start to the first NUL or its end.
    const char* as_cstring(qel::string_t& out) const;
    // `count` big-endian UTF-16 units that must lie wholly in the view; the
    // text ends at the first 0 unit.
    const char16_t* read_utf16be_string(uint64_t offset, uint64_t count, qel::wstring_t& out) const;
    // The same for little-endian units (Windows resources).
    const char16_t* read_wstring(uint64_t offset, qel::wstring_t& out, uint64_t count) const;

    const uint8_t* data = nullptr; // first byte of the view (not owned)
    uint64_t length = 0;           // bytes in the view
    uint64_t position = 0;         // cursor of the sequential reads
    uint8_t big_endian = 0;        // byte order of read<T> and next<T>; inherited by subsets

    // Failure reports, kept out of line so that the reads above stay small.
    [[noreturn]] static void throw_read(uint64_t offset, uint64_t count, uint64_t size);
    [[noreturn]] static void throw_subset(uint64_t offset, uint64_t count, uint64_t size);

private:
    void check_read(uint64_t offset, uint64_t count) const {
        if (!fits(offset, count)) throw_read(offset, count, length);
    }
    [[noreturn]] void throw_subset(uint64_t offset, uint64_t count) const {
        throw_subset(offset, count, length);
    }

    // Returns the old position after moving it by `count`; throws when the
    // bytes at the old position were not all inside the view.
    uint64_t advance_for_read(uint64_t count) {
        uint64_t at = position;
        position = at + count;
        check_read(at, count);
        return at;
    }

    template <typename T>
    static T load_le(const uint8_t* p) {
        using U = std::make_unsigned_t<T>;
        U value = 0;
        for (size_t i = 0; i < sizeof(T); i++)
            value = U(value | U(U(p[i]) << (8 * i)));
        return T(value);
    }
    template <typename T>
    static T load_be(const uint8_t* p) {
        using U = std::make_unsigned_t<T>;
        U value = 0;
        for (size_t i = 0; i < sizeof(T); i++)
            value = U(value | U(U(p[i]) << (8 * (sizeof(T) - 1 - i))));
        return T(value);
    }
    template <typename T>
    T load(const uint8_t* p) const {
        static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4),
                      "safe_buffer_t reads 8-, 16- and 32-bit integers");
        return big_endian ? load_be<T>(p) : load_le<T>(p);
    }
};

// A safe_buffer_t that owns the bytes of a whole host file. A new one is an
// empty little-endian view. Loading again replaces the bytes, which invalidates
// views taken from the old ones.
class file_buffer_t : public safe_buffer_t {
public:
    // Files above this size cannot be loaded whole.
    static constexpr uint64_t max_file_size = 0x80000000;

    file_buffer_t() = default;
    file_buffer_t(const file_buffer_t& other);
    file_buffer_t(file_buffer_t&& other) noexcept;
    file_buffer_t& operator=(const file_buffer_t& other);
    file_buffer_t& operator=(file_buffer_t&& other) noexcept;

    // Replaces the contents with the whole file at `path` (UTF-8). Throws
    // "File '%s' not found" when it cannot be opened and "Unable to map such a
    // large file chunk (%lld bytes)" when it is larger than max_file_size or
    // its bytes cannot be allocated. The byte order is kept.
    void load(const qel::string_t& path);

    std::vector<uint8_t> bytes;

private:
    void point_at_bytes();
};

// Reads bits least significant first (the order of the ZIP shrink and implode
// formats) from a view whose position is 0.
class safe_bit_reader_t {
public:
    explicit safe_bit_reader_t(const safe_buffer_t& source);

    // The next n bits (1 to 32) without consuming them; bits past the end of
    // the data read as 0.
    uint32_t peek(uint32_t n) {
        if (bit_count < 32 && view.fits(view.position, 4)) {
            bits |= uint64_t(view.next_u32le()) << bit_count;
            bit_count += 32;
        }
        if (n > 32) n = 32;
        while (bit_count < n && view.position < view.length) {
            bits |= uint64_t(view.data[view.position++]) << bit_count;
            bit_count += 8;
        }
        return uint32_t(bits & ((uint64_t(1) << n) - 1));
    }

    // Consumes n bits; throws "Out of bounds advancing %d bits" when fewer than
    // n are left in the data.
    void advance(uint32_t n) {
        if (n <= bit_count && n <= bits_left) {
            bits >>= n; // n <= bit_count, which stays below 64
            bit_count -= n;
            bits_left -= n;
            return;
        }
        advance_slow(n);
    }

    uint32_t read(uint32_t n) {
        uint32_t value = peek(n);
        advance(n);
        return value;
    }

    safe_buffer_t view;     // copy of the source view; its position is the next byte to buffer
    uint64_t bits = 0;      // buffered bits, the next one in bit 0
    uint32_t bit_count = 0; // valid buffered bits
    uint64_t bits_left = 0; // bits that may still be consumed

private:
    void advance_slow(uint32_t n);
};

namespace qel {
using ::file_buffer_t;
using ::safe_bit_reader_t;
using ::safe_buffer_t;
} // namespace qel
