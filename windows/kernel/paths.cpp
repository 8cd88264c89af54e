// Paths and the current directory: the one resolution every path-taking
// service applies (make_full_path), the process's current directory, and the
// functions that report paths - GetCurrentDirectory, SetCurrentDirectory,
// GetFullPathName, SearchPath, GetSystemDirectory and GetWindowsDirectory.
#include <span>
#include <utility>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

using namespace file_services;

namespace {

constexpr const char* windows_folder = "C:\\WINDOWS";
constexpr const char* system_folder = "C:\\WINDOWS\\SYSTEM32";

// UTF-16 text of a guest path as normalised UTF-8: '/' turned to '\', the
// ends trimmed, control bytes removed.
vpath_t normalised(std::u16string_view path) {
    qel::string_t text;
    text.append_utf16_string(qel::wstring_t(path));
    return vpath_t(text);
}

qel::wstring_t to_wide(const qel::string_t& text) {
    qel::wstring_t wide;
    wstring_assign_utf8(wide, text.c_str());
    return wide;
}

// Guest address of the character after the last '\' of `path` inside a
// buffer holding it (the buffer itself when there is none).
uint32_t file_part_address(uint32_t buffer, const qel::string_t& path, bool wide) {
    const qel::wstring_t units = to_wide(path);
    const size_t last = units.rfind(u'\\');
    const uint32_t after = last == qel::wstring_t::npos ? 0 : uint32_t(last + 1);
    return buffer + (wide ? 2 * after : after);
}

} // namespace

vpath_t make_full_path(const windows_process_t& process, std::u16string_view path) {
    vpath_t full = normalised(path);
    full.make_absolute(process.current_directory);
    return full;
}

qel::wstring_t read_path_argument(windows_process_t& process, uint32_t address, bool wide) {
    return wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
}

uint32_t write_path_result(windows_process_t& process, uint32_t buffer, uint32_t size,
                           const qel::string_t& text, bool wide) {
    const qel::wstring_t units = to_wide(text);
    return wide ? write_guest_string_w(process, buffer, size, units)
                : write_guest_string_a(process, buffer, size, units);
}

uint32_t GetCurrentDirectory(windows_process_t& process, uint32_t size, uint32_t buffer, bool wide) {
    // Programs that pass the buffer first and its size second exist; a
    // "buffer" below 4 KB can only be such a size.
    if (buffer < 0x1000) std::swap(size, buffer);
    return write_path_result(process, buffer, size, process.current_directory, wide);
}

uint32_t SetCurrentDirectory(windows_process_t& process, const qel::wstring_t& path) {
    vpath_t target = normalised(path);
    // A bare drive names that drive's current directory, which this system
    // does not keep apart from the process's: nothing changes.
    if (target.size() == 2 && target[1] == ':') return 1;
    target.trim_right("\\");
    if (target.size() == 2 && target[1] == ':') target.push_back('\\');
    target.make_absolute(process.current_directory);

    filesystem_collection_t* mounts = mount_table(process);
    const qel::string_t candidate = target;
    const uint32_t found = run_host_call(process, "SetCurrentDirectory", [mounts, candidate]() -> uint32_t {
        return mounts && mounts->exists(candidate) ? 1 : 0;
    });
    if (!found) {
        process.set_last_error(error_file_not_found);
        return 0;
    }
    process.current_directory = target;
    return 1;
}

uint32_t GetFullPathName(windows_process_t& process, const qel::wstring_t& name, uint32_t size,
                         uint32_t buffer, uint32_t file_part, bool wide) {
    const vpath_t full = make_full_path(process, name);
    const uint32_t result = write_path_result(process, buffer, size, full, wide);
    // Written whatever the buffer: a caller may size its buffer from the
    // result and still read the pointer of the first call.
    if (file_part) process.cpu->write_linear32(file_part, file_part_address(buffer, full, wide));
    return result;
}

uint32_t SearchPath(windows_process_t& process, uint32_t folder, uint32_t name, uint32_t extension,
                    uint32_t size, uint32_t buffer, uint32_t file_part, bool wide) {
    // One folder only, taken literally: a list with ';' is one strange name.
    vpath_t directory = folder ? normalised(read_path_argument(process, folder, wide)) : vpath_t(".\\");
    directory.make_absolute(process.current_directory);
    const vpath_t file = normalised(read_path_argument(process, name, wide));
    qel::string_t candidate = vpath_t::combine(directory, file);
    if (file.find('.') == qel::string_t::npos && extension) {
        qel::string_t suffix;
        suffix.append_utf16_string(read_path_argument(process, extension, wide));
        candidate += suffix;
    }

    filesystem_collection_t* mounts = mount_table(process);
    const uint32_t found = run_host_call(process, "SearchPath", [mounts, candidate]() -> uint32_t {
        return mounts && mounts->exists(candidate) ? 1 : 0;
    });
    if (!found) {
        process.set_last_error(error_file_not_found);
        return 0;
    }
    if (file_part) process.cpu->write_linear32(file_part, file_part_address(buffer, candidate, wide));
    return write_path_result(process, buffer, size, candidate, wide);
}

// --- Exported calls -------------------------------------------------------------

uint32_t GetCurrentDirectoryA(windows_process_t& process, uint32_t size, uint32_t buffer) {
    return GetCurrentDirectory(process, size, buffer, false);
}

uint32_t GetCurrentDirectoryW(windows_process_t& process, uint32_t size, uint32_t buffer) {
    return GetCurrentDirectory(process, size, buffer, true);
}

uint32_t SetCurrentDirectoryA(windows_process_t& process, uint32_t path) {
    return SetCurrentDirectory(process, read_path_argument(process, path, false));
}

uint32_t SetCurrentDirectoryW(windows_process_t& process, uint32_t path) {
    return SetCurrentDirectory(process, read_path_argument(process, path, true));
}

uint32_t GetFullPathNameA(windows_process_t& process, uint32_t name, uint32_t size, uint32_t buffer,
                          uint32_t file_part) {
    return GetFullPathName(process, read_path_argument(process, name, false), size, buffer, file_part, false);
}

uint32_t GetFullPathNameW(windows_process_t& process, uint32_t name, uint32_t size, uint32_t buffer,
                          uint32_t file_part) {
    return GetFullPathName(process, read_path_argument(process, name, true), size, buffer, file_part, true);
}

uint32_t SearchPathA(windows_process_t& process, uint32_t folder, uint32_t name, uint32_t extension,
                     uint32_t size, uint32_t buffer, uint32_t file_part) {
    return SearchPath(process, folder, name, extension, size, buffer, file_part, false);
}

uint32_t SearchPathW(windows_process_t& process, uint32_t folder, uint32_t name, uint32_t extension,
                     uint32_t size, uint32_t buffer, uint32_t file_part) {
    return SearchPath(process, folder, name, extension, size, buffer, file_part, true);
}

uint32_t GetSystemDirectoryA(windows_process_t& process, uint32_t buffer, uint32_t size) {
    return write_path_result(process, buffer, size, system_folder, false);
}

uint32_t GetSystemDirectoryW(windows_process_t& process, uint32_t buffer, uint32_t size) {
    return write_path_result(process, buffer, size, system_folder, true);
}

uint32_t GetWindowsDirectoryA(windows_process_t& process, uint32_t buffer, uint32_t size) {
    return write_path_result(process, buffer, size, windows_folder, false);
}

uint32_t GetWindowsDirectoryW(windows_process_t& process, uint32_t buffer, uint32_t size) {
    return write_path_result(process, buffer, size, windows_folder, true);
}

} // namespace windows
