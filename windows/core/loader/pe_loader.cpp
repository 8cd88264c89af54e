#include "windows/core/loader/pe_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "filesystem/collection.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/vpath.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/native_hooks.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/kernel.h"

namespace windows {

namespace {

// Header values and offsets of the PE format (i386, PE32).
constexpr uint16_t machine_i386 = 0x014C;
constexpr uint16_t characteristics_needed = 0x0002 | 0x0100; // executable image, 32-bit machine
constexpr uint16_t magic_pe32 = 0x010B;
constexpr uint32_t min_optional_size = 0x60;
constexpr uint32_t file_header_size = 20;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t relocation_header_size = 8;

[[noreturn]] void invalid_file() {
    throw qel::file_error_t("Invalid file");
}

} // namespace

pe_headers_t pe_read_headers(const safe_buffer_t& file) {
    pe_headers_t h;
    if (file.read_u16le(0) != image_dos_signature) invalid_file();
    h.header_offset = file.read_u32le(0x3C);
    const uint64_t p = h.header_offset;
    if (file.read_u32le(p) != image_nt_signature) invalid_file();
    safe_buffer_t file_header = file.subset(p + 4, file_header_size);
    if (file_header.read_u16le(0) != machine_i386) invalid_file();
    const uint32_t section_count = file_header.read_u16le(2);
    const uint32_t optional_size = file_header.read_u16le(0x10);
    if ((file_header.read_u16le(0x12) & characteristics_needed) != characteristics_needed) invalid_file();
    if (optional_size < min_optional_size) invalid_file();
    safe_buffer_t optional = file.subset(p + 24, optional_size);
    if (optional.read_u16le(0) != magic_pe32) invalid_file();
    h.optional_offset = uint32_t(p + 24);
    h.optional_size = optional_size;

    h.entry_rva = optional.read_u32le(0x10);
    h.image_base = optional.read_u32le(0x1C);
    h.version = uint32_t(optional.read_u16le(0x28)) << 16 | optional.read_u16le(0x2A);
    h.stack_reserve = optional.read_u32le(0x48);
    h.heap_reserve = optional.read_u32le(0x50);
    h.rva_count = optional.read_u32le(0x5C);

    // The extent is summed in 64 bits: a section whose 32-bit end wraps would
    // otherwise make a small image and be copied far outside it.
    const uint64_t table = p + 24 + optional_size;
    h.sections.reserve(section_count);
    for (uint32_t i = 0; i < section_count; i++) {
        safe_buffer_t header = file.subset(table + uint64_t(section_header_size) * i, section_header_size);
        pe_section_header_t s;
        header.read_string(0, s.name, 8);
        const uint32_t virtual_size = header.read_u32le(8);
        s.virtual_address = header.read_u32le(0x0C);
        s.raw_size = header.read_u32le(0x10);
        s.raw_pointer = header.read_u32le(0x14);
        s.characteristics = header.read_u32le(0x24);
        s.size = virtual_size != 0 ? virtual_size : s.raw_size;
        h.extent = std::max(h.extent, uint64_t(s.virtual_address) + s.size);
        h.sections.push_back(std::move(s));
    }
    h.headers_end = table + uint64_t(section_header_size) * section_count;

    // Nothing to map, or more than a process can address.
    if (h.extent == 0 || h.extent > uint64_t(process_space_end - process_space_start)) invalid_file();
    return h;
}

void pe_copy_sections(module_t& module, const safe_buffer_t& file, const pe_headers_t& headers) {
    // The headers up to the end of the section table, cut at the image's end.
    const uint64_t header_bytes = std::min({headers.headers_end, headers.extent, file.size()});
    std::memcpy(module.image.host, file.data, size_t(header_bytes));

    for (const pe_section_header_t& s : headers.sections) {
        module.sections.push_back({s.virtual_address, s.size, s.characteristics, s.name});
        if (s.raw_pointer == 0 || s.raw_size == 0) continue;
        const uint32_t count = std::min(s.raw_size, s.size);
        safe_buffer_t bytes = file.subset(s.raw_pointer, count);
        // virtual address + size lies within the extent, which is the image size.
        std::memcpy(module.image.host + s.virtual_address, bytes.data, count);
    }
}

void pe_read_directories(module_t& module, const safe_buffer_t& file, const pe_headers_t& headers) {
    safe_buffer_t optional = file.subset(headers.optional_offset, headers.optional_size);
    // A count larger than the optional header holds ends at the first entry
    // that is not there.
    for (uint32_t i = 0; i < headers.rva_count; i++) {
        const uint32_t offset = optional.read_u32le(0x60 + uint64_t(8) * i);
        const uint32_t size = optional.read_u32le(0x64 + uint64_t(8) * i);
        module.set_directory(i, offset, size);
    }
}

void pe_apply_relocations(module_t& module, uint32_t delta, const safe_buffer_t& view) {
    uint8_t* const image = module.image.host;
    const uint64_t image_size = module.image.size;
    // The host address of a field of `width` bytes at an RVA, which must lie
    // wholly inside the image.
    auto field = [&](uint64_t rva, uint32_t width) -> uint8_t* {
        if (rva > image_size || width > image_size - rva) invalid_file();
        return image + rva;
    };
    auto load16 = [](const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); };
    auto store16 = [](uint8_t* p, uint16_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    };

    uint64_t offset = 0;
    while (offset < view.size()) {
        const uint32_t page = view.read_u32le(offset);
        const uint32_t block_size = view.read_u32le(offset + 4);
        // A block must at least hold its own header, or the walk would stand
        // still (0) or run backwards (1 to 7).
        if (block_size < relocation_header_size) invalid_file();
        const uint32_t count = (block_size - relocation_header_size) / 2;
        safe_buffer_t entries = view.subset(offset + relocation_header_size, uint64_t(count) * 2);
        for (uint32_t i = 0; i < count; i++) {
            const uint16_t entry = entries.read_u16le(uint64_t(i) * 2);
            const uint32_t type = entry >> 12;
            const uint64_t rva = uint64_t(page) + (entry & 0x0FFF);
            switch (type) {
            case 0: break;
            case 1: {
                uint8_t* p = field(rva, 2);
                store16(p, uint16_t(load16(p) + (delta >> 16)));
                break;
            }
            case 2: {
                uint8_t* p = field(rva, 2);
                store16(p, uint16_t(load16(p) + delta));
                break;
            }
            case 3: {
                uint8_t* p = field(rva, 4);
                uint32_t v;
                std::memcpy(&v, p, 4);
                v += delta;
                std::memcpy(p, &v, 4);
                break;
            }
            case 4: {
                // The field holds the high half; the next slot the low half.
                const uint16_t low = entries.read_u16le(uint64_t(i + 1) * 2);
                uint8_t* p = field(rva, 2);
                const uint32_t value = uint32_t(load16(p)) << 16 | low;
                store16(p, uint16_t((value + delta + 0x8000) >> 16));
                i++;
                break;
            }
            default: throw pe_relocation_type_error_t(type);
            }
        }
        offset += block_size;
    }
}

// --- Reading the file and loading --------------------------------------------------------

std::vector<uint8_t> pe_load_read_task(windows_process_t& process, const qel::string_t& path) {
    std::vector<uint8_t> bytes;
    filesystem_collection_t* mounts = process.system ? process.system->config.mounts : nullptr;
    if (!mounts) return bytes;
    std::unique_ptr<qel::file_interface_t> file = mounts->open(path, open_read);
    if (!file) return bytes;
    const uint64_t size = std::min<uint64_t>(file->size(), pe_max_file_size);
    bytes.resize(size_t(size));
    if (size != 0) {
        file->seek(0);
        bytes.resize(file->read(bytes.data(), uint32_t(size)));
    }
    return bytes;
}

[[noreturn]] static void fatal(windows_process_t& process, const char* text) {
    if (process.system) process.system->fatal_error("%s", text);
    throw qel::string_exception_t("%s", text);
}

module_t* pe_load(windows_process_t& process, const qel::string_t& path, uint32_t flags) {
    vpath_t absolute(path);
    absolute.make_absolute(process.current_directory);

    // The bytes live only for this call; the module refers to guest memory.
    // A load after the program's own (LoadLibrary) is to read on a worker
    // through the KERNEL's blocking host-call runner under the name "pe_load",
    // so that other guest threads run meanwhile; until that runner exists
    // every read runs inline.
    const std::vector<uint8_t> bytes = pe_load_read_task(process, absolute);
    if (bytes.empty()) throw qel::file_error_t("Failed to open PE file %s", absolute.c_str());
    const safe_buffer_t file(bytes);
    const pe_headers_t headers = pe_read_headers(file);
    const bool data_only = (flags & pe_load_as_data_mask) != 0;

    // The preferred base, raised above the first megabyte; anywhere else when
    // that range is taken.
    const uint32_t extent = uint32_t(headers.extent);
    virtual_range_t range = process.alloc_virtual(extent, std::max(headers.image_base, process_space_start));
    if (!range.host) range = process.alloc_virtual(extent, 0);
    if (!range.host) fatal(process, "Out of VA space for module");

    const uint32_t base = range.start;
    const uint32_t entry = data_only || headers.entry_rva == 0 ? 0 : base + headers.entry_rva;
    auto owned =
        std::make_unique<module_t>(qel::string_t(absolute), guest_block_t::adopt(process, range), entry,
                                   headers.stack_reserve, headers.heap_reserve, headers.version, 0);
    module_t& module = *owned;
    // Entered before anything else can fail or load another DLL, so that a
    // DLL importing from this one finds it.
    process.modules.insert_or_assign(base, std::move(owned));

    pe_copy_sections(module, file, headers);
    pe_read_directories(module, file, headers);
    if (module.has_directory(directory_index::resources))
        pe_read_resources(module, module.directory(directory_index::resources));
    if (data_only) return &module;

    if (base != headers.image_base && module.has_directory(directory_index::relocations)) {
        try {
            pe_apply_relocations(module, base - headers.image_base,
                                 module.directory(directory_index::relocations));
        } catch (const pe_relocation_type_error_t& error) {
            fatal(process, error.what());
        }
    }
    if (module.has_directory(directory_index::exports))
        pe_read_exports(module, module.directory(directory_index::exports));
    if (module.has_directory(directory_index::imports))
        pe_bind_imports(process, module, module.directory(directory_index::imports));

    // The known hot routines of this image (matched by its file name) become
    // host code; only the flat model can run them.
    if (process.cpu && process.cpu->flat)
        apply_native_hooks(*process.cpu, base, module.image_size(), absolute.filename().c_str());
    return &module;
}

} // namespace windows
