// The API and COM stub blocks of a process and its built-in modules.
#include "windows/core/api_stubs.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "i386/i386.h"
#include "qel/exception.h"
#include "qel/vpath.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_calls.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/kernel/kernel_state.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

constexpr uint32_t stub_size = 8;
// A service number carries the row index in its low 12 bits.
constexpr size_t max_rows = 0x1000;

void store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// UD2, the service number, RET or RETF with the bytes it removes. The eighth
// byte is left as it is.
void write_stub(uint8_t* code, uint16_t service, uint8_t return_opcode, unsigned return_bytes) {
    code[0] = 0x0F;
    code[1] = 0x0B;
    store16(code + 2, service);
    code[4] = return_opcode;
    code[5] = uint8_t(return_bytes);
    code[6] = 0;
}

// The guest page size: the commit granularity of the flat window, else 4 KB.
uint32_t guest_page_size(const windows_process_t& process) {
    const i386::i386_t* cpu = process.cpu;
    if (cpu && cpu->flat && cpu->memory_interface) return cpu->memory_interface->page_size();
    return 0x1000;
}

// A built-in module for a header row: one page of its own as its image, entered
// under its base in the module map (replacing a module at that base) and in
// the 16-bit instance map.
module_t* add_built_in_module(windows_process_t& process, const qel::string_t& path, uint16_t selector) {
    guest_block_t image;
    try {
        image = guest_block_t(process, guest_page_size(process));
    } catch (const qel::string_exception_t&) {
        throw qel::file_error_t("Unable to allocate block for API stubs");
    }
    if (!image.host) throw qel::file_error_t("Unable to allocate block for API stubs");
    auto module = std::make_unique<module_t>(path, std::move(image));
    module->selector = selector;
    const uint32_t base = module->base();
    module_t* result = module.get();
    process.modules.insert_or_assign(base, std::move(module));
    process.win16_state->instances[base >> 12] = base;
    return result;
}

// The rows up to a closing row, if the span holds one.
std::span<const api_export_t> rows_before_closing(std::span<const api_export_t> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].is_closing()) return rows.first(i);
    return rows;
}

// The built-in tables, each up to its closing row: found once, since every
// process asks (a fuzzer's thousands of machines each start two) and the
// search walks thousands of rows.
struct built_in_table_t {
    std::span<const api_export_t> all;    // as export_rows gives it
    std::span<const api_export_t> closed; // up to its closing row
};
const std::array<built_in_table_t, 3>& built_in_tables() {
    static const std::array<built_in_table_t, 3> tables = [] {
        std::array<built_in_table_t, 3> out;
        const export_table_id_t ids[] = {export_table_id_t::win32, export_table_id_t::win16, export_table_id_t::com};
        for (size_t i = 0; i < out.size(); ++i) {
            out[i].all = export_rows(ids[i]);
            out[i].closed = rows_before_closing(out[i].all);
        }
        return out;
    }();
    return tables;
}

bool same_span(std::span<const api_export_t> a, std::span<const api_export_t> b) {
    return a.data() == b.data() && a.size() == b.size();
}

// rows_before_closing, answered from the kept search for a built-in table.
std::span<const api_export_t> closed_rows(std::span<const api_export_t> rows) {
    for (const built_in_table_t& table : built_in_tables())
        if (same_span(table.all, rows)) return table.closed;
    return rows_before_closing(rows);
}

// Whether `rows` are one of the built-in tables (up to its closing row): their
// rows never change (only their handlers are bound), so what is made of them
// may be kept, and the same span names the same rows.
bool is_built_in_table(std::span<const api_export_t> rows) {
    for (const built_in_table_t& table : built_in_tables())
        if (same_span(table.closed, rows)) return true;
    return false;
}

// The export maps of the built-in modules of one table over one stub block,
// in the order of their header rows. They depend only on the rows and the
// block's address, which most processes of a run share (a fuzzer's thousands
// above all), so the last few are built once and each process's modules
// share them: thousands of rows are neither compared nor copied again.
struct export_maps_t {
    // What the maps are made of, per row: a table at the address of one gone
    // (a test's copy of a table, changed) is told apart by its rows.
    struct row_key_t {
        const char* name;
        uint16_t arg_size;
        uint8_t flags;
        uint16_t ordinal;
        bool operator==(const row_key_t&) const = default;
        static row_key_t of(const api_export_t& row) { return {row.name, row.arg_size, row.flags, row.ordinal}; }
    };
    std::vector<row_key_t> rows;
    uint32_t block = 0;
    bool is_16bit = false;
    std::vector<module_t::shared_exports_t> modules;
    // The stub block's bytes as the rows make them in fresh (zeroed) memory,
    // and the indices of the header rows: a process copies the one and adds
    // a module per the other instead of walking every row.
    std::vector<uint8_t> stubs;
    std::vector<uint32_t> headers;
    // Each header's module path (built_in_module_path), made once.
    std::vector<qel::string_t> paths;

    // The table the maps were made of, when it is a built-in one.
    const api_export_t* built_in = nullptr;

    bool made_of(std::span<const api_export_t> table, uint32_t at, bool sixteen) const {
        if (block != at || is_16bit != sixteen || rows.size() != table.size()) return false;
        if (built_in && built_in == table.data()) return true;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!(rows[i] == row_key_t::of(table[i]))) return false;
        return true;
    }
};

constexpr size_t export_maps_kept = 4;
std::mutex export_maps_lock;
std::vector<std::shared_ptr<const export_maps_t>> export_maps_cache; // under export_maps_lock, newest last

std::shared_ptr<const export_maps_t> export_maps_for(std::span<const api_export_t> rows, uint32_t block,
                                                     bool is_16bit) {
    std::lock_guard hold(export_maps_lock);
    for (const std::shared_ptr<const export_maps_t>& maps : export_maps_cache)
        if (maps->made_of(rows, block, is_16bit)) return maps;
    auto maps = std::make_shared<export_maps_t>();
    for (const api_export_t& row : rows)
        maps->rows.push_back(export_maps_t::row_key_t::of(row));
    maps->block = block;
    maps->is_16bit = is_16bit;
    if (is_built_in_table(rows)) maps->built_in = rows.data();
    module_t::shared_exports_t* module = nullptr;
    maps->stubs.assign(rows.size() * stub_size, 0);
    const unsigned unit = is_16bit ? 2 : 4;
    const uint8_t return_opcode = is_16bit ? 0xCA : 0xC2;
    uint8_t module_flags = 0;
    for (size_t index = 0; index < rows.size(); ++index) {
        const api_export_t& row = rows[index];
        if (row.is_header()) {
            module = &maps->modules.emplace_back();
            maps->headers.push_back(uint32_t(index));
            maps->paths.emplace_back(built_in_module_path(row.name, is_16bit));
            module_flags = row.flags;
            continue;
        }
        // Every table opens with a header; rows before one belong to no module.
        if (!module) continue;
        if (!(row.flags & export_flags::constant))
            write_stub(maps->stubs.data() + index * stub_size, uint16_t(service_api_first + index), return_opcode,
                       row.stack_bytes(unit, module_flags));
        const uint32_t offset = uint32_t(index) * stub_size;
        const uint32_t address = (row.flags & export_flags::constant) ? row.arg_size
                                 : is_16bit                           ? block | offset
                                                                      : block + offset;
        // As module_t::add_export: a later row of the same name or ordinal
        // replaces an earlier one.
        if (row.name) module->by_name.insert_or_assign(qel::string_t(row.name), address);
        if (row.ordinal != 0) module->by_ordinal.insert_or_assign(uint16_t(row.ordinal), address);
    }
    if (export_maps_cache.size() == export_maps_kept) export_maps_cache.erase(export_maps_cache.begin());
    export_maps_cache.push_back(maps);
    return maps;
}

// The COM stub and vtable blocks of one table at two addresses, and the
// vtable of each interface (its header row).
struct com_blocks_t {
    const api_export_t* rows = nullptr; // a built-in table (compared by identity)
    size_t row_count = 0;
    uint32_t stub_block = 0;
    uint32_t vtable_block = 0;
    std::vector<uint8_t> stubs;
    std::vector<uint8_t> vtables;
    std::vector<std::pair<qel::string_t, uint32_t>> interfaces;
    // The same as a process keeps them: copying the map spares the name
    // comparisons of building it again.
    std::map<qel::string_t, uint32_t> interface_map;
};

std::mutex com_blocks_lock;
std::shared_ptr<const com_blocks_t> com_blocks_cache; // under com_blocks_lock

std::shared_ptr<const com_blocks_t> com_blocks_for(std::span<const api_export_t> rows, uint32_t stub_block,
                                                   uint32_t vtable_block) {
    // Only a built-in table's blocks are kept (a test's own table is made
    // afresh each time).
    const bool keep = is_built_in_table(rows);
    std::lock_guard hold(com_blocks_lock);
    const std::shared_ptr<const com_blocks_t>& last = com_blocks_cache;
    if (keep && last && last->rows == rows.data() && last->row_count == rows.size() &&
        last->stub_block == stub_block && last->vtable_block == vtable_block)
        return last;
    auto blocks = std::make_shared<com_blocks_t>();
    blocks->rows = rows.data();
    blocks->row_count = rows.size();
    blocks->stub_block = stub_block;
    blocks->vtable_block = vtable_block;
    blocks->stubs.assign(rows.size() * stub_size, 0);
    blocks->vtables.assign(rows.size() * 4, 0);
    for (uint32_t index = 0; index < uint32_t(rows.size()); ++index) {
        const api_export_t& row = rows[index];
        if (row.is_header()) {
            // The interface's vtable: the entries of its methods, in table order.
            blocks->interfaces.emplace_back(qel::string_t(row.name), vtable_block + 4 * (index + 1));
            continue;
        }
        store32(blocks->vtables.data() + 4 * index, stub_block + index * stub_size);
        write_stub(blocks->stubs.data() + index * stub_size, uint16_t(service_com_first + index), 0xC2,
                   4u * row.arg_size);
    }
    for (const auto& [name, vtable] : blocks->interfaces) blocks->interface_map[name] = vtable;
    if (keep) com_blocks_cache = blocks;
    return blocks;
}

} // namespace

std::string built_in_module_path(const char* header_name, bool is_16bit) {
    std::string path = is_16bit ? "C:\\WINDOWS\\SYSTEM\\" : "C:\\Windows\\System32\\";
    path += header_name ? header_name : "";
    if (path.find('.') == std::string::npos) path += ".dll";
    return vpath_t(path);
}

void build_api_stubs(windows_process_t& process) {
    build_api_stubs(process, export_rows(process.is_16bit ? export_table_id_t::win16 : export_table_id_t::win32));
}

void build_api_stubs(windows_process_t& process, std::span<const api_export_t> all_rows) {
    const std::span<const api_export_t> rows = closed_rows(all_rows);
    if (rows.size() > max_rows)
        throw qel::string_exception_t("Export table of %u rows is beyond the stubs' reach", unsigned(rows.size()));
    const bool is_16bit = process.is_16bit;
    const uint32_t bytes = uint32_t(rows.size()) * stub_size;

    const virtual_range_t range = bytes ? process.alloc_virtual(bytes, 0) : virtual_range_t{0, 0, nullptr};
    if (!range.host) throw qel::file_error_t("Unable to allocate block for API stubs");
    uint32_t block = range.start;
    uint16_t selector = 0;
    if (is_16bit) {
        // 16-bit code reaches the stubs through a code selector of their own.
        selector = process.descriptor_host ? alloc_selectors(process.descriptor_host, range.start, bytes, true) : 0;
        if (!selector) {
            process.free_virtual(range.start);
            throw qel::file_error_t("Unable to allocate block for API stubs");
        }
        block = uint32_t(selector) << 16;
    }
    process.api_rows = rows;
    process.api_stub_block = block;

    const std::shared_ptr<const export_maps_t> maps = export_maps_for(rows, block, is_16bit);
    // The block is fresh memory, so its bytes become exactly the stubs'.
    std::memcpy(range.host, maps->stubs.data(), maps->stubs.size());
    for (size_t k = 0; k < maps->headers.size(); ++k) {
        module_t* module = add_built_in_module(process, maps->paths[k], selector);
        // Shares the table's maps, which live as long as any module holds them.
        module->shared_exports = std::shared_ptr<const module_t::shared_exports_t>(maps, &maps->modules[k]);
    }

    if (!is_16bit)
        process.kernel_state->exception_filter =
            lookup_export(process, "kernel32.dll", "UnhandledExceptionFilter");
}

void build_com_stubs(windows_process_t& process) {
    build_com_stubs(process, export_rows(export_table_id_t::com));
}

void build_com_stubs(windows_process_t& process, std::span<const api_export_t> all_rows) {
    const std::span<const api_export_t> rows = closed_rows(all_rows);
    if (rows.size() > max_rows)
        throw qel::string_exception_t("COM table of %u rows is beyond the stubs' reach", unsigned(rows.size()));
    const uint32_t count = uint32_t(rows.size());
    if (count == 0) throw qel::file_error_t("Unable to allocate block for COM stubs");

    const virtual_range_t stubs = process.alloc_virtual(count * stub_size, 0);
    const virtual_range_t vtables = stubs.host ? process.alloc_virtual(count * 4, 0) : virtual_range_t{0, 0, nullptr};
    if (!vtables.host) {
        if (stubs.host) process.free_virtual(stubs.start);
        throw qel::file_error_t("Unable to allocate block for COM stubs");
    }
    process.com_rows = rows;
    process.com_stub_block = stubs.start;
    process.com_vtable_block = vtables.start;

    // Both blocks are fresh memory; their bytes depend only on the rows and
    // the two addresses, which nearly every process of a run shares, so the
    // last ones made are copied.
    const std::shared_ptr<const com_blocks_t> blocks = com_blocks_for(rows, stubs.start, vtables.start);
    std::memcpy(stubs.host, blocks->stubs.data(), blocks->stubs.size());
    std::memcpy(vtables.host, blocks->vtables.data(), blocks->vtables.size());
    if (process.com_interfaces.empty())
        process.com_interfaces = blocks->interface_map;
    else
        for (const auto& [name, vtable] : blocks->interfaces) process.com_interfaces[name] = vtable;
}

} // namespace windows
