// Copying, renaming and deleting files through the game's mount table:
// CopyFile, MoveFile and DeleteFile. Each does its file-system work on a host
// worker with copies of the full paths.
#include <algorithm>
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

// Copies go through one buffer of this size, whatever the file's size.
constexpr uint32_t copy_chunk = 0x100000;

// A move the file system refused for a reason of its own: no last error.
constexpr uint32_t failed_move = 0xFFFFFFFF;

// The copy itself; 0 or a Windows error code.
uint32_t copy_file(filesystem_collection_t* mounts, const qel::string_t& source, const qel::string_t& target,
                   bool fail_if_exists) {
    if (!mounts) return error_file_not_found;
    // Creating the target empties it; when it is the source, the copy would
    // destroy the very data it is to copy.
    if (same_path(source, target)) return error_sharing_violation;
    if (fail_if_exists && mounts->exists(target)) return error_file_exists;
    std::unique_ptr<qel::file_interface_t> in = mounts->open(source, open_read);
    if (!in) return error_file_not_found;
    if (!parent_is_folder(*mounts, target)) return error_path_not_found;
    std::unique_ptr<qel::file_interface_t> out = mounts->open(target, open_create);
    if (!out) return error_open_failed;

    uint32_t code = 0;
    std::vector<uint8_t> buffer(copy_chunk);
    for (uint64_t remaining = in->size(); remaining > 0;) {
        const uint32_t chunk = uint32_t(std::min<uint64_t>(remaining, copy_chunk));
        if (in->read(buffer.data(), chunk) < chunk) {
            code = error_read_fault;
            break;
        }
        if (out->write(buffer.data(), chunk) < chunk) {
            code = error_disk_full;
            break;
        }
        remaining -= chunk;
    }
    out.reset();
    in.reset();
    // No partial copy stays behind.
    if (code) mounts->remove(target);
    return code;
}

} // namespace

uint32_t CopyFile(windows_process_t& process, const qel::wstring_t& source, const qel::wstring_t& target,
                  uint32_t fail_if_exists) {
    const qel::string_t from = make_full_path(process, source);
    const qel::string_t to = make_full_path(process, target);
    filesystem_collection_t* mounts = mount_table(process);
    const uint32_t code =
        run_host_call(process, "CopyFile", [mounts, from, to, fail_if_exists]() -> uint32_t {
            return copy_file(mounts, from, to, fail_if_exists != 0);
        });
    if (code) {
        process.set_last_error(code);
        return 0;
    }
    return 1;
}

uint32_t MoveFile(windows_process_t& process, const qel::wstring_t& source, const qel::wstring_t& target) {
    const qel::string_t from = make_full_path(process, source);
    const qel::string_t to = make_full_path(process, target);
    filesystem_collection_t* mounts = mount_table(process);
    const uint32_t code = run_host_call(process, "MoveFile", [mounts, from, to]() -> uint32_t {
        if (!mounts) return error_file_not_found;
        if (!parent_is_folder(*mounts, to)) return error_path_not_found;
        return mounts->rename(to, from) ? 0 : failed_move;
    });
    if (code != 0 && code != failed_move) process.set_last_error(code);
    return code == 0;
}

uint32_t DeleteFile(windows_process_t& process, const qel::wstring_t& name) {
    const qel::string_t path = make_full_path(process, name);
    filesystem_collection_t* mounts = mount_table(process);
    return run_host_call(process, "DeleteFile",
                         [mounts, path]() -> uint32_t { return mounts && mounts->remove(path) ? 1 : 0; });
}

// --- Exported calls -------------------------------------------------------------

uint32_t CopyFileA(windows_process_t& process, uint32_t source, uint32_t target, uint32_t fail_if_exists) {
    return CopyFile(process, read_path_argument(process, source, false),
                    read_path_argument(process, target, false), fail_if_exists);
}

uint32_t CopyFileW(windows_process_t& process, uint32_t source, uint32_t target, uint32_t fail_if_exists) {
    return CopyFile(process, read_path_argument(process, source, true),
                    read_path_argument(process, target, true), fail_if_exists);
}

uint32_t MoveFileA(windows_process_t& process, uint32_t source, uint32_t target) {
    return MoveFile(process, read_path_argument(process, source, false),
                    read_path_argument(process, target, false));
}

uint32_t MoveFileW(windows_process_t& process, uint32_t source, uint32_t target) {
    return MoveFile(process, read_path_argument(process, source, true),
                    read_path_argument(process, target, true));
}

uint32_t DeleteFileA(windows_process_t& process, uint32_t name) {
    return DeleteFile(process, read_path_argument(process, name, false));
}

uint32_t DeleteFileW(windows_process_t& process, uint32_t name) {
    return DeleteFile(process, read_path_argument(process, name, true));
}

} // namespace windows
