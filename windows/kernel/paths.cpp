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

vpath_t windows_process_t::make_full_path(std::u16string_view path) const {
    vpath_t full = normalised(path);
    full.make_absolute(current_directory);
    return full;
}

qel::wstring_t windows_process_t::read_path_argument(uint32_t address, bool wide) {
    return wide ? read_guest_string_w(*this, address) : read_guest_string_a(*this, address);
}

uint32_t windows_process_t::write_path_result(uint32_t buffer, uint32_t size, const qel::string_t& text,
                                              bool wide) {
    const qel::wstring_t units = to_wide(text);
    return wide ? write_guest_string_w(*this, buffer, size, units)
                : write_guest_string_a(*this, buffer, size, units);
}

uint32_t windows_process_t::GetCurrentDirectory(uint32_t size, uint32_t buffer, bool wide) {
    // Programs that pass the buffer first and its size second exist; a
    // "buffer" below 4 KB can only be such a size.
    if (buffer < 0x1000) std::swap(size, buffer);
    return write_path_result(buffer, size, current_directory, wide);
}

uint32_t windows_process_t::SetCurrentDirectory(const qel::wstring_t& path) {
    vpath_t target = normalised(path);
    // A bare drive names that drive's current directory, which this system
    // does not keep apart from the process's: nothing changes.
    if (target.size() == 2 && target[1] == ':') return 1;
    target.trim_right("\\");
    if (target.size() == 2 && target[1] == ':') target.push_back('\\');
    target.make_absolute(current_directory);

    filesystem_collection_t* mounts = mount_table(*this);
    const qel::string_t candidate = target;
    const uint32_t found = run_host_call("SetCurrentDirectory", [mounts, candidate]() -> uint32_t {
        return mounts && mounts->exists(candidate) ? 1 : 0;
    });
    if (!found) {
        set_last_error(error_file_not_found);
        return 0;
    }
    current_directory = target;
    return 1;
}

uint32_t windows_process_t::GetFullPathName(const qel::wstring_t& name, uint32_t size, uint32_t buffer,
                                            uint32_t file_part, bool wide) {
    const vpath_t full = make_full_path(name);
    const uint32_t result = write_path_result(buffer, size, full, wide);
    // Written whatever the buffer: a caller may size its buffer from the
    // result and still read the pointer of the first call.
    if (file_part) cpu->write_linear32(file_part, file_part_address(buffer, full, wide));
    return result;
}

uint32_t windows_process_t::SearchPath(uint32_t folder, uint32_t name, uint32_t extension, uint32_t size,
                                       uint32_t buffer, uint32_t file_part, bool wide) {
    // One folder only, taken literally: a list with ';' is one strange name.
    vpath_t directory = folder ? normalised(read_path_argument(folder, wide)) : vpath_t(".\\");
    directory.make_absolute(current_directory);
    const vpath_t file = normalised(read_path_argument(name, wide));
    qel::string_t candidate = vpath_t::combine(directory, file);
    if (file.find('.') == qel::string_t::npos && extension) {
        qel::string_t suffix;
        suffix.append_utf16_string(read_path_argument(extension, wide));
        candidate += suffix;
    }

    filesystem_collection_t* mounts = mount_table(*this);
    const uint32_t found = run_host_call("SearchPath", [mounts, candidate]() -> uint32_t {
        return mounts && mounts->exists(candidate) ? 1 : 0;
    });
    if (!found) {
        set_last_error(error_file_not_found);
        return 0;
    }
    if (file_part) cpu->write_linear32(file_part, file_part_address(buffer, candidate, wide));
    return write_path_result(buffer, size, candidate, wide);
}

// --- Export handlers ------------------------------------------------------------

uint32_t windows_process_t::GetCurrentDirectoryA(uint32_t size, uint32_t buffer) {
    return GetCurrentDirectory(size, buffer, false);
}

uint32_t windows_process_t::GetCurrentDirectoryW(uint32_t size, uint32_t buffer) {
    return GetCurrentDirectory(size, buffer, true);
}

uint32_t windows_process_t::SetCurrentDirectoryA(uint32_t path) {
    return SetCurrentDirectory(read_path_argument(path, false));
}

uint32_t windows_process_t::SetCurrentDirectoryW(uint32_t path) {
    return SetCurrentDirectory(read_path_argument(path, true));
}

uint32_t windows_process_t::GetFullPathNameA(uint32_t name, uint32_t size, uint32_t buffer,
                                             uint32_t file_part) {
    return GetFullPathName(read_path_argument(name, false), size, buffer, file_part, false);
}

uint32_t windows_process_t::GetFullPathNameW(uint32_t name, uint32_t size, uint32_t buffer,
                                             uint32_t file_part) {
    return GetFullPathName(read_path_argument(name, true), size, buffer, file_part, true);
}

uint32_t windows_process_t::SearchPathA(uint32_t folder, uint32_t name, uint32_t extension, uint32_t size,
                                        uint32_t buffer, uint32_t file_part) {
    return SearchPath(folder, name, extension, size, buffer, file_part, false);
}

uint32_t windows_process_t::SearchPathW(uint32_t folder, uint32_t name, uint32_t extension, uint32_t size,
                                        uint32_t buffer, uint32_t file_part) {
    return SearchPath(folder, name, extension, size, buffer, file_part, true);
}

uint32_t windows_process_t::GetSystemDirectoryA(uint32_t buffer, uint32_t size) {
    return write_path_result(buffer, size, system_folder, false);
}

uint32_t windows_process_t::GetSystemDirectoryW(uint32_t buffer, uint32_t size) {
    return write_path_result(buffer, size, system_folder, true);
}

uint32_t windows_process_t::GetWindowsDirectoryA(uint32_t buffer, uint32_t size) {
    return write_path_result(buffer, size, windows_folder, false);
}

uint32_t windows_process_t::GetWindowsDirectoryW(uint32_t buffer, uint32_t size) {
    return write_path_result(buffer, size, windows_folder, true);
}

} // namespace windows
