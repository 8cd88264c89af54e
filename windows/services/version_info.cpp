// The version functions of version.dll: the size and a copy of a module's
// version resource, read through the module loader as a data file, and the
// query of one value in such a block.
#include <algorithm>
#include <vector>

#include "i386/i386.h"
#include "qel/exception.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/system_api.h"
#include "windows/services/version_walk.h"

namespace windows {

namespace {

constexpr uint32_t version_resource_name = 1;

// A module loaded for its resources, freed on every path out.
struct data_module_t {
    windows_process_t& process;
    uint32_t handle;
    ~data_module_t() {
        if (handle) FreeLibrary(process, handle);
    }
};

} // namespace

uint32_t get_file_version_info_size(windows_process_t& process, uint32_t file_name, uint32_t handle_variable,
                                    bool wide) {
    const qel::wstring_t name =
        wide ? read_guest_string_w(process, file_name) : read_guest_string_a(process, file_name);
    const data_module_t module{process, LoadLibraryEx(process, name, load_library_as_datafile)};
    if (!module.handle) return 0;
    const uint32_t information =
        FindResource(process, module.handle, rt_version, version_resource_name, 0, wide);
    const uint32_t size = information ? SizeofResource(process, module.handle, information) : 0;
    if (handle_variable) process.cpu->write_linear32(handle_variable, 0);
    return size;
}

uint32_t get_file_version_info(windows_process_t& process, uint32_t file_name, uint32_t length, uint32_t data,
                               bool wide) {
    const qel::wstring_t name =
        wide ? read_guest_string_w(process, file_name) : read_guest_string_a(process, file_name);
    const data_module_t module{process, LoadLibraryEx(process, name, load_library_as_datafile)};
    if (!module.handle) return 0;
    const uint32_t information =
        FindResource(process, module.handle, rt_version, version_resource_name, 0, wide);
    if (!information) return 0;
    const uint32_t size = SizeofResource(process, module.handle, information);
    const uint32_t resource = LoadResource(process, module.handle, information);
    const uint32_t locked = resource ? LockResource(process, resource) : 0;
    if (!locked) return 0;
    process.cpu->move_linear(data, locked, std::min(length, size));
    return 1;
}

uint32_t ver_query_value(windows_process_t& process, uint32_t block, uint32_t sub_block,
                         uint32_t pointer_variable, uint32_t length_variable, bool wide) {
    qel::wstring_t path(u"VS_VERSION_INFO");
    path += wide ? read_guest_string_w(process, sub_block) : read_guest_string_a(process, sub_block);
    while (!path.empty() && path.back() == u'\\')
        path.pop_back();
    const std::vector<qel::wstring_t> components = version_info_walk(path);

    // The block is copied out of guest memory before the walk: it may span
    // pages that lie anywhere on the host, and the copy is bounded by the
    // allocation that holds it (wLength 0 at the root: the rest of that
    // allocation, up to the largest node there can be).
    const va_allocator_t::range_t start = process.address_space.find_region(block, 2);
    if (start.end == 0) return 0;
    const uint16_t root_length = process.cpu->read_linear16(block);
    uint32_t size = root_length;
    if (size == 0) {
        size = std::min(start.end - block, version_block_limit);
    } else if (process.address_space.find_region(block, size).end == 0) {
        return 0;
    }
    std::vector<uint8_t> copy(size);
    process.cpu->read_linear(copy.data(), block, size, true);

    std::optional<version_value_t> found;
    try {
        found = find_version_value(copy, components);
    } catch (const qel::safe_buffer_error_t& error) {
        // A block the program built or damaged itself: as if nothing were
        // there, rather than ending the program's call.
        if (process.log && process.log->level >= 2 && process.log->output) {
            qel::string_t text;
            text.appendf("VerQueryValue: %s\n", error.what());
            process.log->output(text.c_str());
        }
        return 0;
    }
    if (!found) return 0;
    process.cpu->write_linear32(pointer_variable, block + found->offset);
    process.cpu->write_linear32(length_variable, found->length);
    return 1;
}

uint32_t GetFileVersionInfoSizeA(windows_process_t& process, uint32_t file_name, uint32_t handle_variable) {
    return get_file_version_info_size(process, file_name, handle_variable, false);
}
uint32_t GetFileVersionInfoSizeW(windows_process_t& process, uint32_t file_name, uint32_t handle_variable) {
    return get_file_version_info_size(process, file_name, handle_variable, true);
}
uint32_t GetFileVersionInfoA(windows_process_t& process, uint32_t file_name, uint32_t, uint32_t length,
                             uint32_t data) {
    return get_file_version_info(process, file_name, length, data, false);
}
uint32_t GetFileVersionInfoW(windows_process_t& process, uint32_t file_name, uint32_t, uint32_t length,
                             uint32_t data) {
    return get_file_version_info(process, file_name, length, data, true);
}
uint32_t VerQueryValueA(windows_process_t& process, uint32_t block, uint32_t sub_block,
                        uint32_t pointer_variable, uint32_t length_variable) {
    return ver_query_value(process, block, sub_block, pointer_variable, length_variable, false);
}
uint32_t VerQueryValueW(windows_process_t& process, uint32_t block, uint32_t sub_block,
                        uint32_t pointer_variable, uint32_t length_variable) {
    return ver_query_value(process, block, sub_block, pointer_variable, length_variable, true);
}

} // namespace windows
