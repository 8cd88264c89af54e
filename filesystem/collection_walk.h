// The covering walk of the mount table, shared by its path services and its
// file operations.
#pragma once

#include "filesystem/collection.h"

template <typename F>
bool filesystem_collection_t::walk(const qel::string_t& path, uint32_t skip_flags, bool mount_point_allowed,
                                   F&& act) {
    prepared_t prepared = prepare(path);
    std::lock_guard guard(lock);
    // By index: a remap in the table calls back into it, and nothing it can
    // reach adds or removes entries, but an index survives either way.
    for (size_t i = 0; i < mounts.size(); i++) {
        mount_entry_t& entry = mounts[i];
        if (prepared.filesystem_id && entry.filesystem->id != *prepared.filesystem_id) continue;
        if (entry.flags & (skip_flags | mount_inactive)) continue;
        std::optional<qel::string_t> inner = entry.covers(prepared.path, mount_point_allowed);
        if (!inner) continue;
        if (act(entry, *inner)) return true;
    }
    return false;
}
