/*
 * Builds modules, records and looks up their exports, and turns data-directory and resource
 * offsets into host views of the image, each cut at the image's end by clipped_view. Exports are
 * searched in the module's own maps first, then in the shared table of a built-in module. The free
 * functions find a process's module by path suffix or by address, scanning the process's
 * base-ordered map.
 */
#include "windows/core/module.h"

#include <utility>

#include "windows/core/process.h"

namespace windows {

module_t::module_t(qel::string_t name, guest_block_t&& image)
    : name(std::move(name)), built_in(1), image(std::move(image)) {}

module_t::module_t(qel::string_t name, guest_block_t&& image, uint32_t entry, uint32_t stack_size,
                   uint32_t heap_size, uint32_t version, uint32_t initial_stack)
    : name(std::move(name)), built_in(0), entry(entry), initial_stack(initial_stack), stack_size(stack_size),
      heap_size(heap_size), version(version), image(std::move(image)) {}

// The members go in reverse order: the indexes first, then the image, whose
// guest memory returns to the process, then the name.
module_t::~module_t() = default;

// The ordinal is truncated to 16 bits before it is stored, so 0x10005 is filed under 5.
void module_t::add_export(uint32_t address, const char* export_name, uint32_t ordinal) {
    if (export_name)
        exports_by_name.insert_or_assign(qel::string_t(export_name), address);
    if (ordinal != 0)
        exports_by_ordinal.insert_or_assign(uint16_t(ordinal), address);
}

// 0 stands for "not found", so an export recorded at address 0 reads as missing.
uint32_t module_t::find_export(std::string_view export_name) const {
    if (auto it = exports_by_name.find(export_name); it != exports_by_name.end()) return it->second;
    if (!shared_exports) return 0;
    auto it = shared_exports->by_name.find(export_name);
    return it == shared_exports->by_name.end() ? 0 : it->second;
}

uint32_t module_t::find_ordinal(uint16_t ordinal) const {
    if (auto it = exports_by_ordinal.find(ordinal); it != exports_by_ordinal.end()) return it->second;
    if (!shared_exports) return 0;
    auto it = shared_exports->by_ordinal.find(ordinal);
    return it == shared_exports->by_ordinal.end() ? 0 : it->second;
}

// Setting index 5 on an empty list adds entries 0 to 4 with offset and size 0, which has_directory
// and directory treat as absent.
void module_t::set_directory(uint32_t index, uint32_t offset, uint32_t size) {
    if (directories.size() <= index)
        directories.resize(size_t(index) + 1);
    directories[index] = {offset, size};
}

// Offset and size are added in 64 bits: a pair whose 32-bit sum wraps would
// otherwise describe a view that runs past the image.
static safe_buffer_t clipped_view(const guest_block_t& image, uint32_t offset, uint64_t size) {
    if (!image.host || offset >= image.size)
        return {};
    // Example: image size 0x1000, offset 0xF00, size 0x200 gives end 0x1100, cut to 0x1000, a view
    // of 0x100 bytes.
    uint64_t end = uint64_t(offset) + size;
    if (end > image.size)
        end = image.size;
    return safe_buffer_t(image.host + offset, end - offset);
}

safe_buffer_t module_t::directory(uint32_t index) const {
    if (index >= directories.size() || directories[index].size == 0)
        return {};
    return clipped_view(image, directories[index].offset, directories[index].size);
}

safe_buffer_t module_t::image_from(uint32_t rva) const {
    // Passing the image size as the length makes the view always reach the image's end.
    return clipped_view(image, rva, image.size);
}

module_t::resource_data_t module_t::resource_address(uint32_t entry_offset) const {
    safe_buffer_t view = directory(directory_index::resources);
    // The entry's first word is the data RVA and the second its size.
    if (!view.fits(entry_offset, 8))
        safe_buffer_t::throw_read(uint64_t(entry_offset) + 4, 4, view.size());
    uint32_t data = view.read_u32le(entry_offset);
    uint32_t size = view.read_u32le(uint64_t(entry_offset) + 4);
    return {base() + data, size};
}

safe_buffer_t module_t::resource_bytes(uint32_t entry_offset) const {
    resource_data_t data = resource_address(entry_offset);
    // The guest address goes back to an RVA so the same clipping as directories applies.
    uint32_t offset = data.address - base();
    return clipped_view(image, offset, data.size == 0 ? uint64_t(image.size) : uint64_t(data.size));
}

static char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool module_path_matches(std::string_view path, std::string_view name) {
    if (name.size() > path.size())
        return false;
    // Example: path "C:\SYS\KERNEL32.DLL" and name "kernel32.dll" compare the last 12 characters,
    // which follow a backslash, so they match.
    const size_t start = path.size() - name.size();
    for (size_t i = 0; i < name.size(); i++)
        if (ascii_upper(path[start + i]) != ascii_upper(name[i]))
            return false;
    // "EL32.DLL" must not find kernel32.dll: the name starts a path component.
    return start == 0 || name.empty() || path[start - 1] == '\\';
}

module_t* find_module(const windows_process_t& process, std::string_view name) {
    for (const auto& [base, module] : process.modules)
        if (module && module_path_matches(module->name, name))
            return module.get();
    return nullptr;
}

module_t* find_module_at(const windows_process_t& process, uint32_t address) {
    // Unsigned subtraction makes an address below the base wrap to a large value, so one
    // comparison tests both ends.
    for (const auto& [base, module] : process.modules)
        if (module && address - base < module->image.size)
            return module.get();
    return nullptr;
}

} // namespace windows
