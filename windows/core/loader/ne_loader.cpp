// Loading an NE file into a process: selectors, the image, entry point and
// stack, then the module's tables and relocations.
#include "windows/core/loader/ne_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "filesystem/collection.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/vpath.h"
#include "windows/core/address_space.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/win16/win16_state.h"

namespace windows {

qel::string_t resolve_guest_path(windows_process_t& process, const qel::string_t& path) {
    vpath_t absolute(path);
    absolute.make_absolute(process.current_directory);
    return absolute;
}

// The file's bytes through the game's mount table, read inline: the files are
// small, and LOADLIBRARY looks for its file on a worker before it gets here.
static std::vector<uint8_t> read_module_file(windows_process_t& process, const qel::string_t& path) {
    filesystem_collection_t* mounts = process.system ? process.system->config.mounts : nullptr;
    if (!mounts) return {};
    return mounts->load_file(resolve_guest_path(process, path), ne_max_file_size);
}

[[noreturn]] static void out_of_address_space(windows_process_t& process) {
    if (process.system) process.system->fatal_error("%s", "Out of VA space for module");
    throw qel::string_exception_t("Out of VA space for module");
}

// One run of LDT selectors; the LDT's 4,096 free entries can run out.
static uint16_t new_selector(windows_process_t& process, uint32_t base, uint32_t size) {
    const uint16_t selector =
        process.descriptor_host ? alloc_selectors(process.descriptor_host, base, size, false) : 0;
    if (selector == 0) throw qel::string_exception_t("Out of LDT selectors");
    return selector;
}

module_t* ne_load(windows_process_t& process, const qel::string_t& path) {
    const std::vector<uint8_t> bytes = read_module_file(process, path);
    if (bytes.empty()) throw qel::file_error_t("Failed to open NE file %s", path.c_str());
    return ne_load_file(process, path, safe_buffer_t(bytes));
}

module_t* ne_load_file(windows_process_t& process, const qel::string_t& path, const safe_buffer_t& file) {
    const uint8_t* bytes = file.data;
    ne_layout_t layout = ne_read_layout(file);
    const ne_header_t& header = layout.header;
    std::vector<ne_segment_t>& segments = layout.segments;
    const uint32_t segment_count = header.segment_count;

    // Every segment gets its selector now (its descriptor is written once the
    // image has a base); the entry point is a selector:offset pair.
    uint32_t entry = uint32_t(header.cs) << 16 | header.ip;
    for (uint32_t i = 1; i <= segment_count; ++i) {
        segments[i].selector = new_selector(process, 0, 0x10000);
        if (header.self_loading()) {
            if (i == 1) entry = uint32_t(segments[i].selector) << 16 | layout.boot_ip;
        } else if (i == header.cs) {
            entry = uint32_t(segments[i].selector) << 16 | header.ip;
        }
    }

    // NE images have no preferred base.
    if (layout.image_size > process_space_end - process_space_start) out_of_address_space(process);
    const virtual_range_t range = process.alloc_virtual(uint32_t(layout.image_size), 0);
    if (!range.host) out_of_address_space(process);
    const uint32_t base = range.start;
    std::memcpy(range.host, bytes, file.size());
    process.win16_state->instances[(base >> 12) & 0xFFFF] = base;

    for (uint32_t i = 1; i <= segment_count; ++i) {
        const ne_segment_t& segment = segments[i];
        set_descriptors(process.descriptor_host, segment.selector, 1, base + segment.image_offset,
                        segment.memory_size, segment.is_code());
        if (segment.moved && segment.file_length != 0)
            std::memcpy(range.host + segment.image_offset, bytes + segment.file_offset, segment.file_length);
    }

    // The stack sits above the automatic data segment's minimum allocation.
    // Sums from 64 KB up stop at 64 KB: SP 0, the top of the segment.
    const uint32_t data_segment = header.auto_data_segment <= segment_count ? header.auto_data_segment : 0;
    const ne_segment_t& data = segments[data_segment];
    uint32_t stack_top = std::min<uint32_t>(data.minimum + header.stack_size, 0x10000);
    if (header.self_loading()) {
        // The boot routine's arguments above its return address: a file
        // handle, and a selector that maps the NE header (the module handle).
        if (stack_top < 8 || stack_top > data.memory_size)
            throw qel::file_error_t("NE stack outside segment %d", int(data_segment));
        stack_top -= 8;
        const uint16_t header_selector = new_selector(process, base + header.offset, 0x10000);
        const uint32_t frame = base + data.image_offset + stack_top;
        process.cpu->write_linear16(frame + 4, ne_boot_file_handle);
        process.cpu->write_linear16(frame + 6, header_selector);
    }
    const uint32_t initial_stack = uint32_t(data.selector) << 16 | (stack_top & 0xFFFF);

    guest_block_t image = guest_block_t::adopt(process, range);
    auto owned = std::make_unique<module_t>(path, std::move(image), entry, header.stack_size,
                                            header.heap_size, 3, initial_stack);
    module_t& module = *owned;
    // Entered before the imports are loaded, so that a module importing this
    // one finds it.
    process.modules.insert_or_assign(base, std::move(owned));
    module.selector = new_selector(process, base, layout.file_size);
    for (const ne_segment_t& segment : segments)
        module.sections.push_back({segment.image_offset, segment.memory_size, segment.selector, {}});

    const safe_buffer_t ne_header = ne_view_to_end(file, header.offset);
    if (header.resource_table_offset < header.resident_names_offset) {
        module.set_directory(directory_index::resources, header.offset + header.resource_table_offset,
                             header.resident_names_offset - header.resource_table_offset);
        ne_read_resources(process, module, module.directory(directory_index::resources));
    }
    ne_read_entry_table(process, module,
                        ne_header.subset(header.entry_table_offset, header.entry_table_length),
                        header.library() ? data.selector : 0);
    ne_read_names(module, ne_view_to_end(ne_header, header.resident_names_offset));
    ne_read_names(module, ne_view_to_end(file, header.nonresident_names_offset));

    std::vector<module_t*> modules;
    const safe_buffer_t imported_names = ne_view_to_end(ne_header, header.imported_names_offset);
    ne_load_imports(
        process, modules,
        ne_header.subset(header.module_references_offset, uint64_t(header.module_reference_count) * 2),
        imported_names);
    // Each reference keeps its module loaded for as long as this one is.
    for (module_t* imported : modules) {
        if (!imported || imported == &module) continue;
        ++imported->importer_count;
        module.imported.push_back(imported->base());
    }

    // A self-loading module's own loader brings in the other segments.
    const uint32_t relocated = header.self_loading() ? std::min<uint32_t>(segment_count, 1) : segment_count;
    for (uint32_t i = 1; i <= relocated; ++i) {
        const ne_segment_t& segment = segments[i];
        // Relocation data follow file data; a segment without file data has none.
        if (!(segment.flags & ne_segment_relocations) || segment.file_length == 0) continue;
        ne_apply_relocations(process, module, modules, i, ne_relocation_data(file, segment), imported_names);
    }
    return &module;
}

} // namespace windows
