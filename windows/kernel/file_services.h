// What the path, file and copy services share: their error codes and the
// game's mount table they all go through.
#pragma once

#include <cstdint>

#include "filesystem/collection.h"
#include "machine/system.h"
#include "windows/core/process.h"

namespace windows::file_services {

inline constexpr uint32_t error_file_not_found = 2;
inline constexpr uint32_t error_path_not_found = 3;
inline constexpr uint32_t error_access_denied = 5;
inline constexpr uint32_t error_invalid_handle = 6;
inline constexpr uint32_t error_read_fault = 30;
inline constexpr uint32_t error_sharing_violation = 32;
inline constexpr uint32_t error_file_exists = 80;
inline constexpr uint32_t error_open_failed = 110;
inline constexpr uint32_t error_disk_full = 112;
inline constexpr uint32_t error_already_exists = 183;
inline constexpr uint32_t error_no_access = 998;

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
