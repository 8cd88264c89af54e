// The guard of every walk over mounted folders that may reach host folders:
// a host folder can hold a link back to itself or to an ancestor, and a walk
// that followed it would never end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>

#include "filesystem/collection.h"
#include "qel/string.h"

// "<id>" + path: the guest path in the mounted file system with that id alone.
qel::string_t in_filesystem(uint16_t filesystem_id, const qel::string_t& path);

// Host folders already walked, by their real path. Folders inside images and
// archives have no links and are always walked.
class walked_host_folders_t {
public:
    // Whether the folder at the guest path, as the mounted file system with
    // that id holds it, is still to be walked: false only when it is a host
    // folder whose real path was walked before. Marks it walked.
    bool first_walk(filesystem_collection_t& table, uint16_t filesystem_id, const qel::string_t& path);

private:
    std::set<std::filesystem::path> walked;
};
