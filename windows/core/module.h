// A module of an emulated process: either a built-in module that only carries
// exports bound to API stubs (the system DLLs, the internal module,
// SYSTEM16.DLL) or a program or DLL image loaded from a PE or NE file. It owns
// the image's guest memory, the values the loader read from the header, the
// sections and data directories, the exports by name and by ordinal, and the
// resource index.
//
// The process keeps its modules in a map from image base to module; the image
// base is the module handle guest code sees.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "qel/safe_buffer.h"
#include "qel/string.h"
#include "windows/core/address_space.h"

namespace windows {

// Indexes of the data directories the loaders use.
namespace directory_index {
inline constexpr uint32_t exports = 0;
inline constexpr uint32_t imports = 1;
inline constexpr uint32_t resources = 2;
inline constexpr uint32_t relocations = 5;
} // namespace directory_index

class windows_process_t;

class module_t {
public:
    // One section of a loaded image, in header order.
    struct section_t {
        uint32_t virtual_address = 0;
        // VirtualSize, or SizeOfRawData when VirtualSize is 0.
        uint32_t size = 0;
        uint32_t characteristics = 0;
        qel::string_t name;
    };
    // A data directory: offset and size relative to the image base.
    struct directory_t {
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    // One entry of the resource index: where the resource's data entry lies
    // within the resource directory, and its language.
    struct resource_entry_t {
        uint32_t entry_offset = 0;
        uint32_t language = 0;
    };
    // Guest address and size of a resource's data.
    struct resource_data_t {
        uint32_t address = 0;
        uint32_t size = 0;
    };

    // A built-in module; the block (normally empty) is taken over.
    module_t(qel::string_t name, guest_block_t&& image);
    // A loaded image; the block holding it is taken over.
    module_t(qel::string_t name, guest_block_t&& image, uint32_t entry, uint32_t stack_size, uint32_t heap_size,
             uint32_t version, uint32_t initial_stack);
    // Gives the image's guest memory back to the process.
    virtual ~module_t();
    module_t(const module_t&) = delete;
    module_t& operator=(const module_t&) = delete;

    // The exports of a built-in module, the same for every process over the
    // same table and stub block, so built once and shared read-only.
    struct shared_exports_t {
        std::map<qel::string_t, uint32_t, std::less<>> by_name;
        std::map<uint16_t, uint32_t> by_ordinal;
    };

    // Records an export: under its name when name is not null (a later export
    // of the same name replaces the earlier one), under the low 16 bits of its
    // ordinal when the ordinal is not 0.
    void add_export(uint32_t address, const char* name, uint32_t ordinal);
    // Guest address of the export of exactly that name (case-sensitive), or 0.
    uint32_t find_export(std::string_view name) const;
    // Guest address of the export of that ordinal, or 0.
    uint32_t find_ordinal(uint16_t ordinal) const;

    // Stores a directory, growing the list with empty entries as needed.
    void set_directory(uint32_t index, uint32_t offset, uint32_t size);
    // Whether the image has the directory: it is in the list with a size
    // that is not 0 (its bytes may still lie outside the image).
    bool has_directory(uint32_t index) const {
        return index < directories.size() && directories[index].size != 0;
    }
    // The directory's bytes in host memory, cut at the image's end; empty when
    // there is no such directory, its size is 0, the image has no bytes or the
    // offset lies outside the image.
    safe_buffer_t directory(uint32_t index) const;
    // The bytes of the image from an RVA to the image's end (empty when the
    // RVA lies outside the image).
    safe_buffer_t image_from(uint32_t rva) const;

    // Reads the resource data entry at entry_offset of the resource directory.
    // Throws qel::safe_buffer_error_t when its eight bytes are not all inside
    // the directory.
    resource_data_t resource_address(uint32_t entry_offset) const;
    // The resource's bytes in host memory, cut at the image's end (a size of 0
    // runs to the image's end); empty when its data lie outside the image.
    safe_buffer_t resource_bytes(uint32_t entry_offset) const;

    // The image base, which is also the module handle.
    uint32_t base() const { return image.address; }
    uint32_t image_size() const { return image.size; }
    // Whether a guest address lies inside the image.
    bool contains(uint32_t address) const { return address - image.address < image.size; }

    qel::string_t name;
    uint8_t built_in = 0;
    // Set by DisableThreadLibraryCalls: no thread attach and detach calls.
    uint8_t no_thread_notifications = 0;
    // 16-bit processes: the selector that maps the module's code.
    uint16_t selector = 0;
    // References that LoadLibrary gave and FreeLibrary takes back, one each.
    uint32_t library_count = 0;
    // Modules whose imports were bound to this one: their references stay for
    // as long as this one is loaded, whatever FreeLibrary is asked.
    uint32_t importer_count = 0;
    // NE: the bases of the modules this one's imports were bound to, one
    // entry per reference, each counted in that module's importer_count
    // until this one is unloaded.
    std::vector<uint32_t> imported;
    // PE: guest address (0: none); NE: far pointer CS:IP.
    uint32_t entry = 0;
    // NE: SS:SP.
    uint32_t initial_stack = 0;
    uint32_t stack_size = 0;
    uint32_t heap_size = 0;
    // PE: major << 16 | minor operating-system version; NE: 3.
    uint32_t version = 0;
    guest_block_t image;
    std::vector<section_t> sections;
    std::vector<directory_t> directories;
    std::map<qel::string_t, uint32_t, std::less<>> exports_by_name;
    std::map<uint16_t, uint32_t> exports_by_ordinal;
    // A built-in module's exports (null for a loaded image); those recorded
    // with add_export come first.
    std::shared_ptr<const shared_exports_t> shared_exports;
    // Key: backslash, type, backslash, name (an id written as '#' and its
    // decimal value). Entries of one key keep their insertion order: one per
    // language.
    std::multimap<qel::wstring_t, resource_entry_t> resources;
};

// Whether a module path names `name`: the path's end equals `name` (ASCII
// letters without regard to case) and that end starts the path or follows a
// backslash, so "EL32.DLL" does not name kernel32.dll. An empty name names
// every module.
bool module_path_matches(std::string_view path, std::string_view name);
// The first module, in ascending base order, whose path names `name` as
// module_path_matches tells, or null.
module_t* find_module(const windows_process_t& process, std::string_view name);
// The first module, in ascending base order, whose image holds the address,
// or null.
module_t* find_module_at(const windows_process_t& process, uint32_t address);

} // namespace windows
