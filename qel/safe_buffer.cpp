/*
 * Implements the out-of-line parts of the bounds-checked readers: failure reports, signed skips,
 * fixed-field and NUL-terminated text in 8-bit and UTF-16 form, the owning file_buffer_t, and the
 * slow path of the bit reader. Every bounds test compares against length by subtraction, so a huge
 * offset or count throws qel::safe_buffer_error_t instead of wrapping to a small in-range value.
 * file_buffer_t keeps the inherited data and length in step with its own vector by calling
 * point_at_bytes after every change to the bytes, since resizing or moving the vector can relocate
 * its storage.
 */
#include "qel/safe_buffer.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "qel/file.h"

// The messages print offsets and sizes as 32-bit signed numbers, whatever their
// real width.
static int32_t as_int32(uint64_t value) {
    // Keeps only the low 32 bits and reads them as signed: 0x100000005 prints as 5 and 0xFFFFFFFF
    // as -1.
    return int32_t(uint32_t(value));
}

void safe_buffer_t::throw_read(uint64_t offset, uint64_t count, uint64_t size) {
    throw qel::safe_buffer_error_t("Out of bounds reading size %d from offset %d/%d", as_int32(count),
                                   as_int32(offset), as_int32(size));
}

void safe_buffer_t::throw_subset(uint64_t offset, uint64_t count, uint64_t size) {
    throw qel::safe_buffer_error_t("Out of bounds subsetting size %d from offset %d/%d", as_int32(count),
                                   as_int32(offset), as_int32(size));
}

void safe_buffer_t::skip(int64_t count) {
    // The position may already stand past the end after a failed sequential
    // read, so both directions test against the result, not the room left.
    uint64_t target;
    // Forward moves also fail when the position already lies past the end, so even skip(0) throws
    // at position 10 of an 8-byte view.
    if (count >= 0) {
        uint64_t forward = uint64_t(count);
        if (position > length || forward > length - position)
            throw qel::safe_buffer_error_t("Out of bounds (%d is past %d)", as_int32(position + forward),
                                           as_int32(length));
        target = position + forward;
    } else {
        // Negating in unsigned arithmetic also gives the right magnitude for INT64_MIN, where
        // -count would overflow.
        uint64_t back = 0 - uint64_t(count);
        if (back > position)
            throw qel::safe_buffer_error_t("Out of bounds (%d is before the start)",
                                           as_int32(position - back));
        target = position - back;
        // Moving back from past the end can still land past it: position 12, length 8, skip(-2)
        // reaches 10 and throws.
        if (target > length)
            throw qel::safe_buffer_error_t("Out of bounds (%d is past %d)", as_int32(target),
                                           as_int32(length));
    }
    position = target;
}

const char* safe_buffer_t::read_string(uint64_t offset, qel::string_t& out, uint64_t max_size) const {
    // The whole field must lie in the view even when its NUL comes early: a 16-byte field starting
    // 4 bytes before the end throws.
    if (!fits(offset, max_size)) throw_subset(offset, max_size);
    const uint8_t* p = data + offset;
    uint64_t n = 0;
    while (n < max_size && p[n] != 0)
        n++;
    out.assign(reinterpret_cast<const char*>(p), size_t(n));
    return out.c_str();
}

qel::string_t safe_buffer_t::string_at(uint64_t offset, uint64_t max_size) const {
    qel::string_t out;
    read_string(offset, out, max_size);
    return out;
}

const char* safe_buffer_t::read_cstring(uint64_t offset, qel::string_t& out, uint64_t max_size) const {
    out.clear();
    for (uint64_t i = 0; i < max_size; i++) {
        // offset + i, tested without forming a sum that could wrap.
        if (offset >= length || i >= length - offset) throw_read(offset + i, 1, length);
        uint8_t c = data[offset + i];
        if (c == 0) break;
        out.push_back(char(c));
    }
    return out.c_str();
}

const char* safe_buffer_t::as_cstring(qel::string_t& out) const {
    return read_cstring(0, out, length);
}

// Both UTF-16 readers: `count` units at `offset`, all inside the view, up to
// the first 0 unit.
static const char16_t* read_units(const safe_buffer_t& view, uint64_t offset, uint64_t count,
                                  qel::wstring_t& out, bool big_endian) {
    // A count whose byte size would overflow is clamped to UINT64_MAX, which fits then rejects.
    uint64_t bytes = count <= UINT64_MAX / 2 ? count * 2 : UINT64_MAX;
    if (!view.fits(offset, bytes)) safe_buffer_t::throw_subset(offset, count * 2, view.length);
    out.clear();
    const uint8_t* p = view.data + offset;
    for (uint64_t i = 0; i < count; i++, p += 2) {
        char16_t unit = big_endian ? char16_t((p[0] << 8) | p[1]) : char16_t(p[0] | (p[1] << 8));
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out.c_str();
}

const char16_t* safe_buffer_t::read_utf16be_string(uint64_t offset, uint64_t count,
                                                   qel::wstring_t& out) const {
    return read_units(*this, offset, count, out, true);
}

const char16_t* safe_buffer_t::read_wstring(uint64_t offset, qel::wstring_t& out, uint64_t count) const {
    return read_units(*this, offset, count, out, false);
}

// --- file_buffer_t -----------------------------------------------------------------

void file_buffer_t::point_at_bytes() {
    // An empty vector gives a null data pointer, matching the default-constructed view.
    data = bytes.empty() ? nullptr : bytes.data();
    length = bytes.size();
}

// Copies and moves keep the view on the object's own bytes (with its
// position), never on the other object's.
file_buffer_t::file_buffer_t(const file_buffer_t& other) : safe_buffer_t(other), bytes(other.bytes) {
    point_at_bytes();
}

file_buffer_t::file_buffer_t(file_buffer_t&& other) noexcept
    : safe_buffer_t(other), bytes(std::move(other.bytes)) {
    point_at_bytes();
    // The source is left as an empty view at position 0, since a moved-from vector's contents are
    // otherwise unspecified.
    other.bytes.clear();
    other.point_at_bytes();
    other.position = 0;
}

file_buffer_t& file_buffer_t::operator=(const file_buffer_t& other) {
    if (this != &other) {
        safe_buffer_t::operator=(other);
        bytes = other.bytes;
        point_at_bytes();
    }
    return *this;
}

file_buffer_t& file_buffer_t::operator=(file_buffer_t&& other) noexcept {
    if (this != &other) {
        safe_buffer_t::operator=(other);
        bytes = std::move(other.bytes);
        point_at_bytes();
        other.bytes.clear();
        other.point_at_bytes();
        other.position = 0;
    }
    return *this;
}

void file_buffer_t::load(const qel::string_t& path) {
    qel::input_file_t file(path);
    if (!file.is_open()) throw qel::file_error_t("File '%s' not found", path.c_str());
    uint64_t file_size = file.size();
    if (file_size > max_file_size)
        throw qel::file_error_t("Unable to map such a large file chunk (%lld bytes)", (long long)file_size);
    try {
        bytes.resize(size_t(file_size));
    } catch (const std::bad_alloc&) {
        point_at_bytes();
        throw qel::file_error_t("Unable to map such a large file chunk (%lld bytes)", (long long)file_size);
    } catch (const std::length_error&) {
        point_at_bytes();
        throw qel::file_error_t("Unable to map such a large file chunk (%lld bytes)", (long long)file_size);
    }
    // The view is re-pointed before reading, because resize may have moved the storage.
    point_at_bytes();
    position = 0;
    if (file_size != 0) {
        file.seek(0);
        // The cast cannot truncate: file_size is at most max_file_size, 0x80000000.
        file.read(bytes.data(), uint32_t(file_size));
    }
}

// --- safe_bit_reader_t ---------------------------------------------------------------

safe_bit_reader_t::safe_bit_reader_t(const safe_buffer_t& source)
    : view(source), bits_left(source.length <= UINT64_MAX / 8 ? source.length * 8 : UINT64_MAX) {}

void safe_bit_reader_t::advance_slow(uint32_t n) {
    // The budget is tested before anything changes, so a failed advance leaves the reader as it
    // was.
    if (bits_left < n) throw qel::safe_buffer_error_t("Out of bounds advancing %d bits", int32_t(n));
    bits_left -= n;
    // More bits than are buffered (advance without a peek first, or n above
    // 32): buffer and drop them in steps, so no shift reaches the register's
    // width and the buffered count never wraps.
    while (n > 0) {
        if (bit_count == 0) {
            peek(n < 32 ? n : 32);
            // The budget allowed more bits than the data holds; the remaining bits are read as
            // zero.
            if (bit_count == 0) { // the data ran out before the budget did
                bits = 0;
                return;
            }
        }
        // Example: advance(40) with nothing buffered: peek(32) buffers 32 bits, the first step
        // drops them, then peek(8) buffers 32 more and the second step drops 8, leaving 24.
        uint32_t step = n < bit_count ? n : bit_count;
        bits = step >= 64 ? 0 : bits >> step;
        bit_count -= step;
        n -= step;
    }
}
