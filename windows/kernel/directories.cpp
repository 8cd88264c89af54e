// Creating and removing folders through the game's mount table. The work runs
// on a host worker with a copy of the full path; the last error is set here,
// on the emulation thread, once the worker is done.
#include <span>
#include <vector>

#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

using namespace file_services;

namespace {

// Outcomes of the workers: success, a plain failure, or a failure with its
// own last error.
constexpr uint32_t done = 0;
constexpr uint32_t failed = 1;

} // namespace

uint32_t CreateDirectory(windows_process_t& process, const qel::wstring_t& path) {
    const qel::string_t full = make_full_path(process, path);
    filesystem_collection_t* mounts = mount_table(process);
    const uint32_t outcome = run_host_call(process, "CreateDirectory", [mounts, full]() -> uint32_t {
        if (!mounts) return failed;
        if (mounts->exists(full)) return error_already_exists;
        if (!parent_is_folder(*mounts, full)) return error_path_not_found;
        return mounts->create_directory(full) ? done : failed;
    });
    if (outcome > failed) process.set_last_error(outcome);
    return outcome == done;
}

uint32_t RemoveDirectory(windows_process_t& process, const qel::wstring_t& path) {
    const qel::string_t full = make_full_path(process, path);
    filesystem_collection_t* mounts = mount_table(process);
    const uint32_t outcome = run_host_call(process, "RemoveDirectory", [mounts, full]() -> uint32_t {
        if (!mounts) return error_file_not_found;
        if (!mounts->is_directory(full))
            return parent_is_folder(*mounts, full) ? error_file_not_found : error_path_not_found;
        // Any entry on any mount that covers the folder keeps it.
        vpath_t pattern(full);
        if (!pattern.ends_with("\\")) pattern += "\\";
        pattern += "*";
        pattern.normalize();
        std::vector<filesystem_entry_t> listing;
        mounts->enumerate(pattern, listing, false);
        if (!listing.empty()) return error_dir_not_empty;
        return mounts->remove_directory(full) ? done : failed;
    });
    if (outcome > failed) process.set_last_error(outcome);
    return outcome == done;
}

// --- Exported calls -------------------------------------------------------------

uint32_t CreateDirectoryA(windows_process_t& process, uint32_t path, uint32_t) {
    return CreateDirectory(process, read_path_argument(process, path, false));
}

uint32_t CreateDirectoryW(windows_process_t& process, uint32_t path, uint32_t) {
    return CreateDirectory(process, read_path_argument(process, path, true));
}

uint32_t RemoveDirectoryA(windows_process_t& process, uint32_t path) {
    return RemoveDirectory(process, read_path_argument(process, path, false));
}

uint32_t RemoveDirectoryW(windows_process_t& process, uint32_t path) {
    return RemoveDirectory(process, read_path_argument(process, path, true));
}

} // namespace windows
