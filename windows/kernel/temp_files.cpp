// The temporary folder and free temporary names. The folder is fixed and
// never made here; a name is the prefix, a hexadecimal number and ".TMP",
// tried against the mount table on a host worker until one is free. Nothing
// is created: the program creates the file under the name it gets.
#include <span>

#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

using namespace file_services;

namespace {

constexpr const char* temp_folder = "C:\\TEMP";
// A folder where every name of the 32-bit range is taken would keep the
// worker busy for good: the search gives up after this many names.
constexpr uint32_t max_name_tries = 0x10000;

qel::string_t temp_file_name(const qel::wstring_t& prefix, uint32_t number) {
    qel::string_t name;
    name.append_utf16_string(prefix);
    char digits[9];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[number & 15];
        number >>= 4;
    } while (number);
    // Zeros bring the prefix and the digits to eight characters; a longer
    // number makes a longer name, nothing is cut.
    for (size_t filled = prefix.size() + count; filled < 8; ++filled)
        name += '0';
    while (count)
        name += digits[--count];
    name += ".TMP";
    return name;
}

} // namespace

uint32_t GetTempPath(windows_process_t& process, uint32_t size, uint32_t buffer, bool wide) {
    return write_path_result(process, buffer, size, temp_folder, wide);
}

uint32_t GetTempFileName(windows_process_t& process, const qel::wstring_t& folder_name,
                         const qel::wstring_t& prefix_text, uint32_t unique, uint32_t buffer, bool wide) {
    const vpath_t folder = make_full_path(process, folder_name);
    const qel::wstring_t prefix = prefix_text.substr(0, 3);
    if (unique == 0 && process.system && process.system->host) unique = uint32_t(process.system->host->now());
    filesystem_collection_t* mounts = mount_table(process);
    struct found_t {
        qel::string_t path;
        uint32_t number = 0;
        bool free = false;
    };
    auto found = std::make_shared<found_t>();
    run_host_call(process, "GetTempFileName", [mounts, folder, prefix, unique, found]() -> uint32_t {
        uint32_t number = unique;
        for (uint32_t tries = 0; tries < max_name_tries; ++tries, ++number) {
            vpath_t candidate = folder;
            candidate.append(temp_file_name(prefix, number));
            if (!mounts || !mounts->exists(candidate)) {
                found->path = candidate;
                found->number = number;
                found->free = true;
                break;
            }
        }
        return 0;
    });
    if (!found->free) {
        process.set_last_error(error_file_exists);
        return 0;
    }
    write_path_result(process, buffer, buffer ? max_path : 0, found->path, wide);
    return found->number;
}

// --- Exported calls -------------------------------------------------------------

uint32_t GetTempPathA(windows_process_t& process, uint32_t size, uint32_t buffer) {
    return GetTempPath(process, size, buffer, false);
}

uint32_t GetTempPathW(windows_process_t& process, uint32_t size, uint32_t buffer) {
    return GetTempPath(process, size, buffer, true);
}

uint32_t GetTempFileNameA(windows_process_t& process, uint32_t folder, uint32_t prefix, uint32_t unique,
                          uint32_t buffer) {
    return GetTempFileName(process, read_path_argument(process, folder, false),
                           read_path_argument(process, prefix, false), unique, buffer, false);
}

uint32_t GetTempFileNameW(windows_process_t& process, uint32_t folder, uint32_t prefix, uint32_t unique,
                          uint32_t buffer) {
    return GetTempFileName(process, read_path_argument(process, folder, true),
                           read_path_argument(process, prefix, true), unique, buffer, true);
}

} // namespace windows
