// The version block's tree as the file stores it. Every node is wLength,
// wValueLength and wType (16 bits each), a NUL-terminated UTF-16 key, the
// value from the next multiple of 4 and the children from the multiple of 4
// after the value up to the node's end; the next sibling follows at the
// multiple of 4 after that end. Offsets are rounded relative to the block's
// start; every read is checked against the level it belongs to.
#include "windows/services/version_walk.h"

#include "qel/exception.h"

namespace windows {

namespace {

// The longest key read: a block of at most 64 KB holds far fewer units, so
// the bound only matters to a caller that hands a larger span.
constexpr uint32_t key_limit = 1000000;

// One level of the tree: the bytes [begin, end) of the block.
struct level_t {
    std::span<const uint8_t> block;
    uint32_t begin;
    uint32_t end;

    uint32_t size() const { return end - begin; }

    // The 16-bit field at `offset` inside the level.
    uint16_t read16(uint32_t offset) const {
        if (offset > size() || size() - offset < 2)
            throw qel::safe_buffer_error_t("Out of bounds reading size %d from offset %d/%d", 2, offset,
                                           size());
        const uint32_t at = begin + offset;
        return uint16_t(block[at] | block[at + 1] << 8);
    }
    // `offset` rounded up to a multiple of 4 of the block, still inside the level.
    uint32_t align4(uint32_t offset) const {
        const uint64_t absolute = (uint64_t(begin) + offset + 3) & ~uint64_t(3);
        const uint64_t rounded = absolute - begin;
        if (rounded > size())
            throw qel::safe_buffer_error_t("Out of bounds (%d is past %d)", rounded, size());
        return uint32_t(rounded);
    }
    void check_subset(uint32_t start, uint32_t length) const {
        if (start > size() || size() - start < length)
            throw qel::safe_buffer_error_t("Out of bounds subsetting size %d from offset %d/%d", length,
                                           start, size());
    }
};

} // namespace

std::vector<qel::wstring_t> version_info_walk(const qel::wstring_t& path) {
    std::vector<qel::wstring_t> components;
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != u'\\') continue;
        components.emplace_back(path.substr(start, i - start));
        start = i + 1;
    }
    components.emplace_back(path.substr(start));
    return components;
}

std::optional<version_value_t> find_version_value(std::span<const uint8_t> block,
                                                  const std::vector<qel::wstring_t>& components) {
    if (block.size() > UINT32_MAX) block = block.first(UINT32_MAX);
    level_t level{block, 0, uint32_t(block.size())};
    for (size_t c = 0; c < components.size(); ++c) {
        const qel::wstring_t& component = components[c];
        uint32_t offset = 0;
        for (;;) {
            if (offset >= level.size()) return std::nullopt;
            uint32_t length = level.read16(offset);
            const uint16_t value_length = level.read16(offset + 2);
            level.read16(offset + 4); // wType: present, not used
            // A root of wLength 0 takes the whole block it was given.
            if (length == 0 && c == 0 && offset == 0) length = level.size();
            // A node shorter than its own header names no next sibling; the
            // scan would stand still (wLength 0) or step into the header.
            if (length < 6) return std::nullopt;

            uint32_t cursor = offset + 6;
            qel::wstring_t key;
            for (uint32_t n = 0;; ++n) {
                if (n >= key_limit)
                    throw qel::safe_buffer_error_t("Out of bounds (%d is past %d)", cursor, level.size());
                const char16_t unit = char16_t(level.read16(cursor));
                cursor += 2;
                if (!unit) break;
                key.push_back(unit);
            }
            if (key != component) {
                // wLength leaves out the padding after the node; the next
                // sibling starts at the following multiple of 4, as resource
                // compilers lay them out (a text value of an odd number of
                // characters ends 2 bytes short of one).
                const uint64_t next =
                    ((uint64_t(level.begin) + offset + length + 3) & ~uint64_t(3)) - level.begin;
                if (next >= level.size()) return std::nullopt;
                offset = uint32_t(next);
                continue;
            }

            const uint32_t value_start = level.align4(cursor);
            level.check_subset(value_start, value_length);
            if (c + 1 == components.size()) return version_value_t{level.begin + value_start, value_length};

            const uint32_t children = level.align4(value_start + value_length);
            const uint64_t node_end = uint64_t(offset) + length;
            if (node_end > level.size() || children > node_end)
                level.check_subset(children,
                                   uint32_t(node_end > children ? node_end - children : UINT32_MAX));
            level = level_t{block, level.begin + children, level.begin + uint32_t(node_end)};
            break;
        }
    }
    return std::nullopt;
}

} // namespace windows
