// The export directory of a loaded image, and the binding of its imports to
// the exports of loaded, built-in or newly loaded modules.
#include <algorithm>
#include <cstring>

#include "filesystem/collection.h"
#include "machine/system.h"
#include "qel/vpath.h"
#include "windows/core/loader/pe_loader.h"
#include "windows/core/loader/pe_tables.h"
#include "windows/core/module.h"
#include "windows/core/process.h"

namespace windows {

namespace pe_detail {

// An import not loaded yet: Windows looks in the program's folder first, then
// in the current directory.
static module_t* load_import(windows_process_t& process, const vpath_t& name) {
    filesystem_collection_t* mounts = process.system ? process.system->config.mounts : nullptr;
    vpath_t path = name;
    if (mounts && !process.program_path.empty()) {
        qel::string_t program;
        program.assign_utf16(process.program_path);
        const vpath_t beside = vpath_t::combine(vpath_t(program).directory(), name);
        if (mounts->exists(beside)) path = beside;
    }
    try {
        return pe_load(process, path, 0);
    } catch (const qel::string_exception_t&) {
        return nullptr;
    }
}

safe_buffer_t image_table(const module_t& module, uint32_t rva, uint32_t count, uint32_t width) {
    safe_buffer_t view = module.image_from(rva);
    if (count != 0)
        view.length = std::min<uint64_t>(view.length, uint64_t(count) * width);
    return view;
}

void read_budget_t::spend(uint64_t bytes) {
    if (bytes > left)
        throw qel::file_error_t("Invalid file");
    left -= bytes;
}

qel::string_t read_name(const safe_buffer_t& view, read_budget_t& budget) {
    // The search stops at what the budget still allows, so a text without an
    // end costs no more than that.
    const uint64_t limit = std::min(view.size(), budget.left);
    const void* nul = limit ? std::memchr(view.data, 0, size_t(limit)) : nullptr;
    uint64_t length;
    if (nul) {
        length = uint64_t(static_cast<const uint8_t*>(nul) - view.data);
        budget.spend(length + 1);
    } else {
        // Without a NUL the text runs to the view's end, if the budget reaches it.
        length = view.size();
        budget.spend(length);
    }
    if (length == 0)
        return {};
    return qel::string_t(reinterpret_cast<const char*>(view.data), size_t(length));
}

} // namespace pe_detail

using pe_detail::image_table;
using pe_detail::read_budget_t;
using pe_detail::read_name;

void pe_read_exports(module_t& module, const safe_buffer_t& view) {
    const uint32_t ordinal_base = view.read_u32le(0x10);
    const uint32_t function_count = view.read_u32le(0x14);
    const uint32_t name_count = view.read_u32le(0x18);
    const uint32_t functions_rva = view.read_u32le(0x1C);
    const uint32_t names_rva = view.read_u32le(0x20);
    const uint32_t ordinals_rva = view.read_u32le(0x24);

    const safe_buffer_t functions = image_table(module, functions_rva, function_count, 4);
    const safe_buffer_t names = image_table(module, names_rva, name_count, 4);
    const safe_buffer_t ordinals = image_table(module, ordinals_rva, name_count, 2);

    // The tables and names of a real image lie side by side in it, so all of
    // them together never hold more bytes than the image; a directory that
    // reads more points its entries at the same bytes over and over.
    read_budget_t budget{module.image_size()};
    for (uint32_t i = 0; i < name_count; i++) {
        const uint32_t name_rva = names.read_u32le(uint64_t(i) * 4);
        const uint16_t k = ordinals.read_u16le(uint64_t(i) * 2);
        budget.spend(6);
        const qel::string_t name = read_name(module.image_from(name_rva), budget);
        const uint32_t address = functions.read_u32le(uint64_t(k) * 4) + module.base();
        module.exports_by_name.insert_or_assign(name, address);
        const uint32_t ordinal = ordinal_base + k;
        if (ordinal != 0)
            module.exports_by_ordinal.insert_or_assign(uint16_t(ordinal), address);
    }
}

// The name without its extension (the text before the last dot).
static qel::string_t without_extension(const qel::string_t& name) {
    const size_t dot = name.rfind('.');
    return dot == qel::string_t::npos ? name : qel::string_t(name.data(), dot);
}

void pe_bind_imports(windows_process_t& process, module_t& module, const safe_buffer_t& view) {
    constexpr uint32_t descriptor_size = 20;
    qel::string_t missing;
    // Lookup tables and names are read at most twice over in a real image
    // (each descriptor's own table and the names it points to).
    read_budget_t budget{uint64_t(module.image_size()) * 2};

    for (uint64_t at = 0; at < view.size(); at += descriptor_size) {
        const safe_buffer_t descriptor = view.subset(at, descriptor_size);
        const uint32_t lookup_rva = descriptor.read_u32le(0);
        if (lookup_rva == 0)
            break;
        const uint32_t forwarder_chain = descriptor.read_u32le(8);
        const uint32_t name_rva = descriptor.read_u32le(0x0C);
        const uint32_t address_rva = descriptor.read_u32le(0x10);

        qel::string_t text;
        module.image_from(name_rva).as_cstring(text);
        if (text.find('.') == qel::string_t::npos)
            text += ".dll";
        const vpath_t dll_name(text);

        module_t* dll = find_module(process, dll_name);
        if (!dll) dll = pe_detail::load_import(process, dll_name);
        if (!dll)
            throw qel::string_exception_t("Unable to locate DLL %s", dll_name.c_str());
        ++dll->importer_count;
        if (forwarder_chain != 0 && forwarder_chain != 0xFFFFFFFF)
            throw qel::string_exception_t("Unable to process import forwarder from %s.dll",
                                          without_extension(dll_name).c_str());

        const safe_buffer_t lookup = module.image_from(lookup_rva);
        const uint64_t entries = lookup.size() / 4;
        for (uint64_t i = 0; i < entries; i++) {
            const uint32_t entry = lookup.read_u32le(i * 4);
            if (entry == 0)
                break;
            budget.spend(4);
            uint32_t address;
            if (entry & 0x80000000) {
                const uint16_t ordinal = uint16_t(entry);
                address = dll->find_ordinal(ordinal);
                if (address == 0)
                    missing.appendf("Missing implementation for ordinal %d in %s\n", int(ordinal),
                                    dll_name.c_str());
            } else {
                // The name follows the 16-bit hint.
                const qel::string_t name = read_name(module.image_from(entry + 2), budget);
                address = dll->find_export(name);
                if (address == 0)
                    missing.appendf("Missing implementation for %s in %s\n", name.c_str(), dll_name.c_str());
            }
            // The slot must lie inside the image; an import table that points
            // elsewhere would write into whatever memory lies there.
            const uint64_t slot = uint64_t(address_rva) + i * 4;
            if (slot + 4 > module.image_size())
                throw qel::file_error_t("Invalid file");
            std::memcpy(module.image.host + slot, &address, 4);
        }
    }
    if (!missing.empty())
        throw qel::string_exception_t("%s", missing.c_str());
}

} // namespace windows
