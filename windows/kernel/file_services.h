// What the path, file and copy services share: their error codes and the
// game's mount table they all go through.
#pragma once

#include <cstdint>

#include "filesystem/collection.h"
#include "machine/system.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"

namespace windows::file_services {

// The game's mount table; null for a machine without one (every path then
// names nothing).
inline filesystem_collection_t* mount_table(const windows_process_t& process) {
    return process.system ? process.system->config.mounts : nullptr;
}

// Whether the folder that is to hold `path` (a full path) exists on some
// mount: Windows makes a file or folder only inside an existing folder and
// answers ERROR_PATH_NOT_FOUND otherwise, where a host folder would quietly
// grow the missing parents.
inline bool parent_is_folder(filesystem_collection_t& mounts, const qel::string_t& path) {
    const qel::vpath_t parent = qel::vpath_t(path).directory();
    return !parent.empty() && mounts.is_directory(parent);
}

} // namespace windows::file_services
