// File handles: CreateFile opens through the game's mount table, ReadFile and
// WriteFile move data between the file and guest memory, SetFilePointer,
// GetFileSize, GetFileType and SetFileTime work on an open handle, and
// GetFileAttributes and SetFileAttributes look a path up.
//
// The file-system work runs on a host worker (run_host_call) while the
// calling guest thread waits and the others run. Such a worker never sees
// guest memory: a transfer goes through a host buffer of at most chunk_bytes,
// and the copies between that buffer and the guest run here, on the
// emulation thread, after checking that the guest buffer is still allocated -
// another guest thread may free it while a chunk is on its way.
#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

using namespace file_services;

namespace {

// The most a transfer holds in host memory at once, whatever the count a
// guest asks for.
constexpr uint32_t chunk_bytes = 0x10000;

bool is_standard_handle(const file_t& object) {
    return dynamic_cast<const standard_handle_t*>(object.file.get()) != nullptr;
}

// Whether a mount that takes writes covers the path: without one, a file of
// a disc cannot be opened for writing (the mount table would hand out a
// copy that silently drops every write).
bool writable_mount_covers(filesystem_collection_t& mounts, const qel::string_t& path) {
    for (const resolved_path_t& covering : mounts.resolve_all(path, false))
        if (!(mounts.mount_flags(covering.filesystem_id) & mount_read_only)) return true;
    return false;
}

uint8_t access_of_mode(int mode) {
    switch (mode) {
    case open_read: return file_t::access_read;
    case open_create: return file_t::access_write;
    default: return file_t::access_read | file_t::access_write;
    }
}

// A transfer of one handle between guest memory and its file, chunk by chunk.
// The body that touches the file holds the object's lock and sees only the
// host buffer; the reference held here keeps the object (and its file) alive
// while a body runs, even when another thread closes the handle.
struct file_transfer_t {
    windows_process_t& process;
    live_handle_t<file_t> object;
    uint32_t buffer;
    uint32_t count;
    // The guest buffer lay in one allocation when the call began: every chunk
    // must still lie in one when it is copied.
    bool allocated = false;
    std::shared_ptr<std::vector<uint8_t>> data;

    file_transfer_t(windows_process_t& process, live_handle_t<file_t> object, uint32_t buffer, uint32_t count)
        : process(process), object(std::move(object)), buffer(buffer), count(count) {
        const va_allocator_t::range_t region = process.address_space.find_region(buffer, count);
        allocated = region.end != 0;
        data = std::make_shared<std::vector<uint8_t>>(std::min(count, chunk_bytes));
    }

    bool still_allocated(uint32_t offset, uint32_t length) const {
        return !allocated || process.address_space.find_region(buffer + offset, length).end != 0;
    }

    // Runs `body` on a worker, or at once for a standard handle: those only
    // pass bytes to a log channel, which belongs to the emulation thread.
    uint32_t run(const char* name, std::function<uint32_t()> body) {
        return is_standard_handle(*object) ? body() : run_host_call(process, name, std::move(body));
    }

    // Bytes read into the guest buffer; `fault` when the buffer went away.
    uint32_t read(bool& fault) {
        qel::file_interface_t* file = object->file.get();
        std::mutex* lock = &object->lock;
        uint32_t done = 0;
        while (done < count) {
            const uint32_t n = std::min(count - done, chunk_bytes);
            auto chunk = data;
            uint32_t got = run("ReadFile", [file, lock, chunk, n]() -> uint32_t {
                std::lock_guard guard(*lock);
                return file->read(chunk->data(), n);
            });
            got = std::min(got, n);
            if (got) {
                if (!still_allocated(done, got)) {
                    fault = true;
                    break;
                }
                process.cpu->write_linear(buffer + done, chunk->data(), got);
            }
            done += got;
            if (got < n) break;
        }
        return done;
    }

    // Bytes written from the guest buffer; `fault` when the buffer went away.
    uint32_t write(bool& fault) {
        qel::file_interface_t* file = object->file.get();
        std::mutex* lock = &object->lock;
        uint32_t done = 0;
        while (done < count) {
            const uint32_t n = std::min(count - done, chunk_bytes);
            if (!still_allocated(done, n)) {
                fault = true;
                break;
            }
            auto chunk = data;
            process.cpu->read_linear(chunk->data(), buffer + done, n);
            uint32_t put = run("WriteFile", [file, lock, chunk, n]() -> uint32_t {
                std::lock_guard guard(*lock);
                return file->write(chunk->data(), n);
            });
            put = std::min(put, n);
            done += put;
            if (put < n) break;
        }
        return done;
    }
};

} // namespace

uint32_t CreateFile(windows_process_t& process, const qel::wstring_t& name, uint32_t access,
                    uint32_t disposition) {
    const qel::string_t path = make_full_path(process, name);
    struct outcome_t {
        std::unique_ptr<qel::file_interface_t> file;
        int mode = open_read;
        bool existed = false;
    };
    auto outcome = std::make_shared<outcome_t>();
    filesystem_collection_t* mounts = mount_table(process);
    const uint32_t code =
        run_host_call(process, "CreateFile", [mounts, path, access, disposition, outcome]() -> uint32_t {
            if (!mounts) return error_file_not_found;
            const bool exists = mounts->exists(path);
            outcome->existed = exists;
            bool create = false;
            switch (disposition) {
            case create_new:
                if (exists) return error_file_exists;
                create = true;
                break;
            case create_always: create = true; break;
            case open_existing:
                if (!exists) return error_file_not_found;
                break;
            case open_always: create = !exists; break;
            case truncate_existing:
                if (!exists) return error_file_not_found;
                create = true;
                break;
            default: break;
            }
            if (create && !exists && !parent_is_folder(*mounts, path)) return error_path_not_found;
            const bool read = access & generic_read;
            const bool write = access & generic_write;
            int mode = write ? open_read_write : open_read;
            if (create && read) {
                // Create or empty the file first, then open it the way asked.
                if (!mounts->open(path, open_create)) return error_open_failed;
            } else if (create) {
                mode = open_create;
            }
            if (mode == open_read_write && !writable_mount_covers(*mounts, path)) return error_file_not_found;
            outcome->mode = mode;
            outcome->file = mounts->open(path, mode);
            // A folder, a missing file or a write to a disc no writable mount
            // covers: nothing opened.
            return outcome->file ? 0 : error_file_not_found;
        });
    if (code) {
        process.set_last_error(code);
        return invalid_handle_value;
    }
    if (disposition == create_always || disposition == open_always)
        process.set_last_error(outcome->existed ? error_already_exists : 0);
    auto object = std::make_unique<file_t>(process.handles, std::move(outcome->file));
    object->access = access_of_mode(outcome->mode);
    const uint32_t handle = process.handles->allocate(std::move(object));
    if (!handle) {
        process.set_last_error(error_not_enough_memory);
        return invalid_handle_value;
    }
    return handle;
}

uint32_t ReadFile(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                  uint32_t count_pointer, uint32_t overlapped) {
    if (overlapped) fatal_report(process.machine, "Overlapped ReadFile");
    live_handle_t<file_t> object =
        process.handles ? live_handle_t<file_t>(process.handles, handle) : live_handle_t<file_t>();
    if (!object || !object->file) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    if (count_pointer) process.cpu->write_linear32(count_pointer, 0);
    if (!(object->access & file_t::access_read)) {
        process.set_last_error(error_access_denied);
        return 0;
    }
    bool fault = false;
    file_transfer_t transfer(process, std::move(object), buffer, count);
    const uint32_t done = transfer.read(fault);
    if (count_pointer) process.cpu->write_linear32(count_pointer, done);
    if (fault) {
        process.set_last_error(error_no_access);
        return 0;
    }
    return 1;
}

uint32_t WriteFile(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                   uint32_t count_pointer, uint32_t overlapped) {
    if (overlapped) fatal_report(process.machine, "Overlapped WriteFile");
    live_handle_t<file_t> object =
        process.handles ? live_handle_t<file_t>(process.handles, handle) : live_handle_t<file_t>();
    if (!object || !object->file) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    if (count_pointer) process.cpu->write_linear32(count_pointer, 0);
    if (!(object->access & file_t::access_write)) {
        process.set_last_error(error_access_denied);
        return 0;
    }
    bool fault = false;
    file_transfer_t transfer(process, std::move(object), buffer, count);
    const uint32_t done = transfer.write(fault);
    if (count_pointer) process.cpu->write_linear32(count_pointer, done);
    if (fault) {
        process.set_last_error(error_no_access);
        return 0;
    }
    if (done != count) {
        process.set_last_error(error_disk_full);
        return 0;
    }
    return 1;
}

uint32_t SetFilePointer(windows_process_t& process, uint32_t handle, uint32_t distance,
                        uint32_t distance_high, uint32_t method) {
    file_t* object = process.handles ? process.handles->find<file_t>(handle) : nullptr;
    if (!object || !object->file) {
        process.set_last_error(error_invalid_handle);
        return 0xFFFFFFFF;
    }
    int64_t target;
    if (distance_high)
        target = int64_t(uint64_t(process.cpu->read_linear32(distance_high)) << 32 | distance);
    else if (method == 0)
        target = int64_t(distance); // FILE_BEGIN reaches up to 4 GB - 1 with one dword
    else
        target = int32_t(distance);
    uint64_t position;
    {
        std::lock_guard guard(object->lock);
        if (method == 1)
            target += int64_t(object->file->tell());
        else if (method == 2)
            target += int64_t(object->file->size());
        position = object->file->seek(uint64_t(std::max<int64_t>(target, 0)));
    }
    if (distance_high) process.cpu->write_linear32(distance_high, uint32_t(position >> 32));
    // Cleared on success, so a position of FFFFFFFFh can be told from failure.
    process.set_last_error(0);
    return uint32_t(position);
}

uint32_t GetFileSize(windows_process_t& process, uint32_t handle, uint32_t size_high) {
    file_t* object = process.handles ? process.handles->find<file_t>(handle) : nullptr;
    if (!object || !object->file) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    uint64_t size;
    {
        std::lock_guard guard(object->lock);
        size = object->file->size();
    }
    if (size_high) process.cpu->write_linear32(size_high, uint32_t(size >> 32));
    return uint32_t(size);
}

uint32_t GetFileType(windows_process_t& process, uint32_t handle) {
    file_t* object = process.handles ? process.handles->find<file_t>(handle) : nullptr;
    if (!object || !object->file) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    return is_standard_handle(*object) ? 2 : 1; // FILE_TYPE_CHAR, FILE_TYPE_DISK
}

uint32_t GetFileAttributes(windows_process_t& process, const qel::wstring_t& name) {
    const qel::string_t path = make_full_path(process, name);
    filesystem_collection_t* mounts = mount_table(process);
    return run_host_call(process, "GetFileAttributes", [mounts, path]() -> uint32_t {
        if (!mounts) return invalid_file_attributes;
        std::vector<filesystem_entry_t> entries;
        mounts->enumerate(path, entries, false);
        if (entries.empty()) return invalid_file_attributes;
        // Only the kind of entry is told; read-only, hidden, system and
        // archive bits stay the file system's own.
        if (entries.front().attributes & attribute_directory) return 0x10;
        if (entries.front().attributes & attribute_volume) return 0x40;
        return 0x80;
    });
}

uint32_t SetFileAttributes(windows_process_t& process, const qel::wstring_t& name) {
    const qel::string_t path = make_full_path(process, name);
    filesystem_collection_t* mounts = mount_table(process);
    // The mount table keeps no attributes of its own: the call only reports
    // whether the path names something.
    return run_host_call(process, "SetFileAttributes", [mounts, path]() -> uint32_t {
        if (!mounts) return 0;
        std::vector<filesystem_entry_t> entries;
        mounts->enumerate(path, entries, false);
        return entries.empty() ? 0 : 1;
    });
}

// --- Implementations of export rows ------------------------------------------------------

uint32_t CreateFileA(windows_process_t& process, uint32_t name, uint32_t access, uint32_t, uint32_t,
                     uint32_t disposition, uint32_t, uint32_t) {
    return CreateFile(process, read_path_argument(process, name, false), access, disposition);
}

uint32_t CreateFileW(windows_process_t& process, uint32_t name, uint32_t access, uint32_t, uint32_t,
                     uint32_t disposition, uint32_t, uint32_t) {
    return CreateFile(process, read_path_argument(process, name, true), access, disposition);
}

uint32_t SetFileTime(windows_process_t& process, uint32_t handle, uint32_t, uint32_t, uint32_t) {
    // File times are not kept: a file handle answers TRUE and nothing changes.
    if (!process.handles || !process.handles->find<file_t>(handle)) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    return 1;
}

uint32_t GetFileAttributesA(windows_process_t& process, uint32_t name) {
    return GetFileAttributes(process, read_path_argument(process, name, false));
}

uint32_t GetFileAttributesW(windows_process_t& process, uint32_t name) {
    return GetFileAttributes(process, read_path_argument(process, name, true));
}

uint32_t SetFileAttributesA(windows_process_t& process, uint32_t name, uint32_t) {
    return SetFileAttributes(process, read_path_argument(process, name, false));
}

uint32_t SetFileAttributesW(windows_process_t& process, uint32_t name, uint32_t) {
    return SetFileAttributes(process, read_path_argument(process, name, true));
}

} // namespace windows
