// The tables of an NE module: resources, entry points, names, imported
// modules and segment relocations. The parsers read byte views only; the
// steps below them put what they read into the module and guest memory.
#include <utility>

#include "filesystem/collection.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/vpath.h"
#include "windows/core/loader/ne_loader.h"
#include "windows/core/module.h"
#include "windows/core/process.h"

namespace windows {

// --- Parsers ----------------------------------------------------------------------------

std::vector<ne_entry_t> ne_parse_entry_table(const safe_buffer_t& view) {
    std::vector<ne_entry_t> entries;
    safe_buffer_t in = view;
    uint32_t ordinal = 1;
    for (;;) {
        uint8_t count = in.next_u8();
        if (count == 0) break;
        uint8_t indicator = in.next_u8();
        if (indicator == 0) {
            ordinal += count; // ordinals without entries
            continue;
        }
        for (uint32_t i = 0; i < count; ++i, ++ordinal) {
            ne_entry_t entry;
            entry.ordinal = ordinal;
            entry.flags = in.next_u8();
            if (indicator == 0xFF) {
                in.next_u16le(); // INT 3Fh, the reload trap of movable entries
                entry.segment = in.next_u8();
            } else {
                entry.segment = indicator;
            }
            entry.offset = in.next_u16le();
            entries.push_back(entry);
        }
    }
    return entries;
}

std::vector<ne_name_t> ne_parse_names(const safe_buffer_t& view) {
    std::vector<ne_name_t> names;
    uint64_t at = 0;
    for (;;) {
        uint8_t length = view.read_u8(at);
        if (length == 0) break;
        ne_name_t name;
        view.read_string(at + 1, name.text, length);
        name.ordinal = view.read_u16le(at + 1 + length);
        names.push_back(std::move(name));
        at += 1 + length + 2;
    }
    return names;
}

// Name bytes of the resource table as UTF-8: what cannot be decoded is
// dropped, surrogate code points become U+FFFD, code points beyond the BMP
// become surrogate pairs.
static void append_utf8_name(qel::wstring_t& out, const qel::string_t& bytes) {
    const char* p = bytes.c_str();
    for (;;) {
        uint32_t code_point = qel::utf8_decode_next(p);
        if (code_point == 0) break;
        if (code_point == 0xFFFFFFFF) continue;
        if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = 0xFFFD;
        if (code_point > 0xFFFF) {
            code_point -= 0x10000;
            out.push_back(char16_t(0xD800 + (code_point >> 10)));
            out.push_back(char16_t(0xDC00 + (code_point & 0x3FF)));
        } else {
            out.push_back(char16_t(code_point));
        }
    }
}

// "#" and the decimal value of an integer id (bit 15 set), else the
// length-prefixed name at that offset of the table.
static qel::wstring_t resource_component(const safe_buffer_t& table, uint16_t id) {
    qel::wstring_t out;
    if (id & 0x8000) {
        out.push_back(u'#');
        out.append_decimal(id & 0x7FFF);
        return out;
    }
    uint8_t length = table.read_u8(id);
    qel::string_t bytes;
    table.read_string(uint64_t(id) + 1, bytes, length);
    append_utf8_name(out, bytes);
    return out;
}

std::vector<ne_resource_t> ne_parse_resources(const safe_buffer_t& table) {
    std::vector<ne_resource_t> resources;
    safe_buffer_t in = table;
    // Only 5 bits of the shift count: a 32-bit offset shifted further would
    // be meaningless.
    uint32_t shift = in.next_u16le() & 31;
    for (;;) {
        uint16_t type_id = in.next_u16le();
        if (type_id == 0) break;
        uint16_t count = in.next_u16le();
        in.next_u32le(); // reserved
        qel::wstring_t type = resource_component(table, type_id);
        for (uint32_t i = 0; i < count; ++i) {
            ne_resource_t resource;
            resource.record = uint32_t(in.position);
            resource.offset = uint32_t(in.next_u16le()) << shift;
            resource.length = uint32_t(in.next_u16le()) << shift;
            in.next_u16le(); // flags
            uint16_t id = in.next_u16le();
            in.next_u32le(); // reserved
            resource.type = type;
            resource.name = resource_component(table, id);
            resources.push_back(std::move(resource));
        }
    }
    return resources;
}

uint32_t ne_relocation_t::width() const {
    switch (address_type) {
    case ne_address_low_byte: return 1;
    case ne_address_selector: return 2;
    case ne_address_far_pointer: return 4;
    case ne_address_offset: return 2;
    default: return 0;
    }
}

std::vector<ne_relocation_t> ne_parse_relocations(const safe_buffer_t& data) {
    uint16_t count = data.read_u16le(0);
    safe_buffer_t records = data.subset(2, uint64_t(count) * 8);
    std::vector<ne_relocation_t> relocations(count);
    for (ne_relocation_t& r : relocations) {
        r.address_type = records.next_u8() & 0x0F;
        r.target = records.next_u8();
        r.offset = records.next_u16le();
        r.index = records.next_u16le();
        r.value = records.next_u16le();
    }
    return relocations;
}

safe_buffer_t ne_relocation_data(const safe_buffer_t& file, const ne_segment_t& segment) {
    uint64_t at = uint64_t(segment.file_offset) + segment.file_length;
    uint16_t count = file.read_u16le(at);
    return file.subset(at, 2 + uint64_t(count) * 8);
}

// --- Steps on the module and guest memory ----------------------------------------------

// The selector of a segment from the module's section records (their third
// field), 0 when there is no such segment.
static uint16_t segment_selector(const module_t& module, uint32_t segment) {
    return segment < module.sections.size() ? uint16_t(module.sections[segment].characteristics) : 0;
}

void ne_read_resources(windows_process_t& process, module_t& module, const safe_buffer_t& view) {
    if (module.directories.size() <= directory_index::resources) return;
    const uint32_t table = module.base() + module.directories[directory_index::resources].offset;
    for (const ne_resource_t& resource : ne_parse_resources(view)) {
        // The record's first 8 bytes become {offset in the image, size}, the
        // shape of a resource data entry: the whole file lies at the start of
        // the image, so the file offset is the image offset.
        process.cpu->write_linear32(table + resource.record, resource.offset);
        process.cpu->write_linear32(table + resource.record + 4, resource.length);
        qel::wstring_t key;
        key.push_back(u'\\');
        key += resource.type;
        key.push_back(u'\\');
        key += resource.name;
        module.resources.insert({std::move(key), {resource.record, 0x409}}); // U.S. English
    }
}

void ne_read_entry_table(windows_process_t& process, module_t& module, const safe_buffer_t& view,
                         uint16_t data_selector) {
    for (const ne_entry_t& entry : ne_parse_entry_table(view)) {
        module.exports_by_ordinal[uint16_t(entry.ordinal)] =
            uint32_t(segment_selector(module, entry.segment)) << 16 | entry.offset;
        if (data_selector == 0 || !entry.exported() || entry.segment >= module.sections.size()) continue;
        // A library's exported routine loads its data segment first: it
        // starts with MOV AX, selector (the prologue reads it into DS).
        const module_t::section_t& segment = module.sections[entry.segment];
        if (uint64_t(entry.offset) + 3 > segment.size)
            throw qel::file_error_t("NE entry point %d outside segment %d", entry.ordinal, entry.segment);
        const uint32_t address = module.base() + segment.virtual_address + entry.offset;
        process.cpu->write_linear8(address, ne_mov_ax_opcode);
        process.cpu->write_linear16(address + 1, data_selector);
    }
}

void ne_read_names(module_t& module, const safe_buffer_t& view) {
    for (const ne_name_t& name : ne_parse_names(view)) {
        // Ordinal 0 is the module's name (resident) or its description
        // (non-resident), not an export.
        if (name.ordinal == 0) continue;
        module.exports_by_name.insert_or_assign(name.text, module.find_ordinal(name.ordinal));
    }
}

// The length-prefixed name at an offset of the imported names table.
static qel::string_t imported_name(const safe_buffer_t& names, uint16_t offset) {
    qel::string_t name;
    names.read_string(uint64_t(offset) + 1, name, names.read_u8(offset));
    return name;
}

namespace {

// Paths are ASCII in practice; other units go through as UTF-8 all the same.
qel::string_t utf8_of(const qel::wstring_t& text) {
    qel::string_t out;
    for (const char16_t unit : text) out.append_utf8(unit);
    return out;
}

} // namespace

std::vector<qel::string_t> ne_search_folders(const windows_process_t& process) {
    std::vector<qel::string_t> folders;
    if (!process.program_path.empty()) folders.push_back(vpath_t(utf8_of(process.program_path)).directory());
    folders.push_back(process.current_directory);
    const auto path = process.environment.find(u"PATH");
    if (path == process.environment.end()) return folders;
    const qel::string_t list = utf8_of(path->second);
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(';', start);
        if (end == qel::string_t::npos) end = list.size();
        // An empty entry names no folder (not the current one).
        const vpath_t folder(list.substr(int32_t(start), int32_t(end - start)));
        if (!folder.empty()) folders.push_back(folder);
        start = end + 1;
    }
    return folders;
}

qel::string_t ne_find_file(filesystem_collection_t* mounts, const qel::string_t& current_directory,
                           const qel::string_t& name, const std::vector<qel::string_t>& folders) {
    const vpath_t file(name);
    if (!mounts || file.empty() || file.filename().empty()) return {};
    const auto found = [&](const qel::string_t& folder) -> qel::string_t {
        vpath_t candidate = vpath_t::combine(folder, file);
        candidate.make_absolute(current_directory);
        return mounts->exists(candidate) ? qel::string_t(candidate) : qel::string_t();
    };
    // A drive or a folder in the name: that file and no other.
    if (file.find('\\') != qel::string_t::npos || file.find(':') != qel::string_t::npos) return found({});
    for (const qel::string_t& folder : folders)
        if (qel::string_t path = found(folder); !path.empty()) return path;
    return {};
}

qel::string_t ne_find_module_file(windows_process_t& process, const qel::string_t& name) {
    return ne_find_file(process.system ? process.system->config.mounts : nullptr, process.current_directory,
                        name, ne_search_folders(process));
}

void ne_load_imports(windows_process_t& process, std::vector<module_t*>& modules,
                     const safe_buffer_t& references, const safe_buffer_t& imported_names) {
    modules.clear();
    modules.push_back(nullptr);
    const uint64_t count = references.size() / 2;
    for (uint64_t i = 0; i < count; ++i) {
        const qel::string_t name = imported_name(imported_names, references.read_u16le(i * 2));
        // Modules are named by their file names without extension: the
        // system's built-in ones end in .EXE (KERNEL, USER, GDI), .DLL or .DRV.
        module_t* found = nullptr;
        for (const char* suffix : {"", ".DLL", ".EXE", ".DRV"}) {
            found = find_module(process, vpath_t(name + suffix));
            if (found) break;
        }
        if (!found) {
            qel::string_t file = name;
            if (file.find('.') == qel::string_t::npos) file += ".DLL";
            // A file found nowhere fails the load under the name asked for.
            const qel::string_t path = ne_find_module_file(process, file);
            found = ne_load(process, vpath_t(path.empty() ? file : path));
        }
        modules.push_back(found);
    }
}

// The 32-bit target of a record: selector << 16 | offset. Imports that do not
// resolve add a line to `missing` and give 0.
static uint32_t relocation_target(const module_t& module, const std::vector<module_t*>& modules,
                                  const ne_relocation_t& r, const safe_buffer_t& imported_names,
                                  qel::string_t& missing) {
    switch (r.target_type()) {
    case ne_target_internal:
        if (r.index == ne_movable_segment) return module.find_ordinal(r.value);
        return uint32_t(segment_selector(module, r.index)) << 16 | r.value;
    case ne_target_import_ordinal: {
        if (r.index == 0 || r.index >= modules.size()) return 0;
        const module_t& from = *modules[r.index];
        const uint32_t target = from.find_ordinal(r.value);
        if (target == 0)
            missing.appendf("Missing implementation for ordinal %d in %s\n", int(r.value),
                            vpath_t(from.name).filename().c_str());
        return target;
    }
    case ne_target_import_name: {
        if (r.index == 0 || r.index >= modules.size()) return 0;
        const module_t& from = *modules[r.index];
        const qel::string_t name = imported_name(imported_names, r.value);
        const uint32_t target = from.find_export(name);
        if (target == 0)
            missing.appendf("Missing implementation for %s in %s\n", name.c_str(),
                            vpath_t(from.name).filename().c_str());
        return target;
    }
    default: // operating-system fixups (floating-point emulation) need nothing
        return 0;
    }
}

void ne_apply_relocations(windows_process_t& process, module_t& module, const std::vector<module_t*>& modules,
                          uint32_t segment_number, const safe_buffer_t& relocations,
                          const safe_buffer_t& imported_names) {
    i386::i386_t& cpu = *process.cpu;
    const module_t::section_t& segment = module.sections.at(segment_number);
    const uint32_t base = module.base() + segment.virtual_address;
    // Every location lies inside the segment's memory: a chain link is read
    // as a word even where the record stores a single byte.
    auto check = [&](uint16_t offset, uint32_t bytes) {
        if (uint64_t(offset) + bytes > segment.size)
            throw qel::file_error_t("NE relocation at %04Xh outside segment %d", int(offset), segment_number);
    };
    // Fixups never overlap, so all chains of a segment together visit at
    // most one location per byte of it; more means locations come round
    // again, and the records would keep walking them without end.
    uint32_t steps_left = segment.size;
    qel::string_t missing;
    for (const ne_relocation_t& r : ne_parse_relocations(relocations)) {
        const uint32_t target = relocation_target(module, modules, r, imported_names, missing);
        const uint32_t width = r.width();
        if (r.additive()) {
            if (width == 0) continue;
            check(r.offset, width);
            const uint32_t address = base + r.offset;
            switch (width) {
            case 1: cpu.write_linear8(address, uint8_t(cpu.read_linear8(address) + target)); break;
            case 4: cpu.write_linear32(address, cpu.read_linear32(address) + target); break;
            default: {
                const uint16_t add =
                    r.address_type == ne_address_selector ? uint16_t(target >> 16) : uint16_t(target);
                cpu.write_linear16(address, uint16_t(cpu.read_linear16(address) + add));
            }
            }
            continue;
        }
        // A chain: each location holds the offset of the next until FFFFh.
        uint32_t visited = 0;
        for (uint16_t offset = r.offset; offset != ne_chain_end;) {
            check(offset, width > 2 ? width : 2);
            const uint32_t address = base + offset;
            const uint16_t next = cpu.read_linear16(address);
            switch (r.address_type) {
            case ne_address_low_byte: cpu.write_linear8(address, uint8_t(target)); break;
            case ne_address_selector: cpu.write_linear16(address, uint16_t(target >> 16)); break;
            case ne_address_far_pointer: cpu.write_linear32(address, target); break;
            case ne_address_offset: cpu.write_linear16(address, uint16_t(target)); break;
            default: break;
            }
            if (++visited == ne_chain_limit || steps_left-- == 0)
                throw qel::string_exception_t("NE relocation error: circular loop detected");
            offset = next;
        }
    }
    if (!missing.empty()) throw qel::string_exception_t("%s", missing);
}

} // namespace windows
