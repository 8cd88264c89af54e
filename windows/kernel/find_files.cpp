// Directory searches: FindFirstFile lists the folder once, on a host worker,
// and keeps the listing in a search object; FindNextFile hands its entries out
// one by one and FindClose ends it. A search never sees what changes in the
// folder after it began.
#include <algorithm>
#include <cstring>
#include <span>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/find_files.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

using namespace file_services;

namespace {

constexpr uint32_t find_data_a_size = 318;
constexpr uint32_t find_data_w_size = 592;
constexpr uint32_t name_offset = 44;

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr uint64_t filetime_epoch_seconds = 11644473600ull;

void put32(std::vector<uint8_t>& data, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[offset + i] = uint8_t(value >> (8 * i));
}

// Everything before cFileName, which the A and W forms share.
void write_header(std::vector<uint8_t>& data, const filesystem_entry_t& entry) {
    uint32_t attributes = 0x80; // FILE_ATTRIBUTE_NORMAL
    if (entry.attributes & attribute_directory)
        attributes = 0x10;
    else if (entry.attributes & attribute_volume)
        attributes = 0x40;
    put32(data, 0, attributes);
    const uint64_t stamp = (uint64_t(entry.time) + filetime_epoch_seconds) * 10000000ull;
    // Creation, last access and last write: the file systems keep one time.
    for (uint32_t offset : {4u, 12u, 20u}) {
        put32(data, offset, uint32_t(stamp));
        put32(data, offset + 4, uint32_t(stamp >> 32));
    }
    put32(data, 28, 0);
    put32(data, 32, entry.size);
}

qel::wstring_t wide_name(const filesystem_entry_t& entry) {
    qel::wstring_t name;
    wstring_assign_utf8(name, entry.name.c_str());
    return name;
}

} // namespace

std::vector<uint8_t> find_data_a(const filesystem_entry_t& entry) {
    std::vector<uint8_t> data(find_data_a_size, 0);
    write_header(data, entry);
    // The name in the ANSI code page, the one CreateFileA reads it back in:
    // a name the program found must open under the bytes it was given.
    const std::string name = wide_to_cp1252_string(wide_name(entry));
    std::memcpy(data.data() + name_offset, name.data(), std::min<size_t>(name.size(), max_path));
    return data;
}

std::vector<uint8_t> find_data_w(const filesystem_entry_t& entry) {
    std::vector<uint8_t> data(find_data_w_size, 0);
    write_header(data, entry);
    const qel::wstring_t name = wide_name(entry);
    // The terminator comes with the name when it fits; the rest is zero anyway.
    const size_t units = std::min<size_t>(name.size(), max_path);
    for (size_t i = 0; i < units; ++i) {
        data[name_offset + 2 * i] = uint8_t(name[i]);
        data[name_offset + 2 * i + 1] = uint8_t(name[i] >> 8);
    }
    return data;
}

void filefind_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[FileFind:%d/%d]", value, int(next_index), int(entries.size()));
}

namespace {

void write_find_data(windows_process_t& process, uint32_t address, const filesystem_entry_t& entry,
                     bool wide) {
    const std::vector<uint8_t> data = wide ? find_data_w(entry) : find_data_a(entry);
    process.cpu->write_linear(address, data.data(), uint32_t(data.size()));
}

} // namespace

uint32_t FindFirstFile(windows_process_t& process, const qel::wstring_t& pattern, uint32_t find_data,
                       bool wide) {
    const qel::string_t full = make_full_path(process, pattern);
    filesystem_collection_t* mounts = mount_table(process);
    auto listing = std::make_shared<std::vector<filesystem_entry_t>>();
    run_host_call(process, "FindFirstFile", [mounts, full, listing]() -> uint32_t {
        if (mounts) mounts->enumerate(full, *listing, false);
        return 0;
    });
    if (listing->empty()) {
        process.set_last_error(error_file_not_found);
        return invalid_handle_value;
    }
    auto search = std::make_unique<filefind_t>(process.handles, std::move(*listing));
    filefind_t* object = search.get();
    object->next_index = 1;
    const uint32_t handle = process.handles->allocate(std::move(search));
    if (!handle) {
        process.set_last_error(8); // ERROR_NOT_ENOUGH_MEMORY: every slot is taken
        return invalid_handle_value;
    }
    write_find_data(process, find_data, object->entries.front(), wide);
    return handle;
}

uint32_t FindNextFile(windows_process_t& process, uint32_t search, uint32_t find_data, bool wide) {
    live_handle_t<filefind_t> object(process.handles, search);
    if (!object) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    if (object->next_index >= object->entries.size()) {
        // The index stays at the end: every later call fails the same way.
        process.set_last_error(error_no_more_files);
        return 0;
    }
    write_find_data(process, find_data, object->entries[object->next_index], wide);
    ++object->next_index;
    return 1;
}

uint32_t FindClose(windows_process_t& process, uint32_t search) {
    const int32_t slot = handle_table_t::slot_of(search);
    const bool valid = slot >= 0 && process.handles->slots[slot].object &&
                       process.handles->slots[slot].object->type == handle_type::filefind &&
                       process.handles->slots[slot].tag == process.handles->current_tag;
    if (!valid || !process.handles->close(search, handle_type::filefind)) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    return 1;
}

// --- Exported calls -------------------------------------------------------------

uint32_t FindFirstFileA(windows_process_t& process, uint32_t name, uint32_t data) {
    return FindFirstFile(process, read_path_argument(process, name, false), data, false);
}

uint32_t FindFirstFileW(windows_process_t& process, uint32_t name, uint32_t data) {
    return FindFirstFile(process, read_path_argument(process, name, true), data, true);
}

uint32_t FindNextFileA(windows_process_t& process, uint32_t search, uint32_t data) {
    return FindNextFile(process, search, data, false);
}

uint32_t FindNextFileW(windows_process_t& process, uint32_t search, uint32_t data) {
    return FindNextFile(process, search, data, true);
}

} // namespace windows
