// The walk over a version block (the VS_VERSIONINFO tree of an RT_VERSION
// resource) on a host copy of the block: a path of keys leads from the root
// node down through the children to one value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel/string.h"

namespace windows {

// The largest block a walk looks at: wLength of a node is 16 bits.
constexpr uint32_t version_block_limit = 65535;

// The components of a path split at every backslash, in order; empty pieces
// stay (they match only an empty key). A path without backslashes is one
// component.
std::vector<qel::wstring_t> version_info_walk(const qel::wstring_t& path);

// Where a value lies in the block: its offset from the block's start and
// its wValueLength as stored.
struct version_value_t {
    uint32_t offset;
    uint32_t length;
};

// Follows the components from the root node: the first names the root, each
// further one a child of the node before. Nothing when a level ends without a
// matching key, and also when a node's wLength is below the 6 bytes of its
// own header: such a node cannot lead to its sibling, so its level ends there
// (a root of wLength 0 is the exception: it spans the whole block).
// A field, key, value or children area running past its level throws
// qel::safe_buffer_error_t.
std::optional<version_value_t> find_version_value(std::span<const uint8_t> block,
                                                  const std::vector<qel::wstring_t>& components);

} // namespace windows
