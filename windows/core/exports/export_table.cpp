/*
 * Gives lookup over the generated export tables. table_rows maps a table id to its row array and
 * the count before the closing row, and every lookup here starts from it: by index or service
 * number, by module, name or ordinal. A module is its header plus the rows up to the next header
 * or the closing row. Binding checks the whole list before it writes any handler pointer, and
 * unbound_export_handlers lists the names still without one.
 */
#include "windows/core/exports/export_table.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "qel/exception.h"

namespace windows {

namespace {

// win32_export_rows, win16_export_rows and com_method_rows, each ending in its
// closing row; every handler pointer starts null.
#include "windows/core/exports/export_tables.inc"

struct table_rows_t {
    api_export_t* first;
    size_t count; // rows before the closing row
};

template <size_t N>
constexpr table_rows_t rows_of(api_export_t (&rows)[N]) {
    // N - 1 leaves out the closing row: an array of 5 entries gives 4 rows.
    return {rows, N - 1};
}

table_rows_t table_rows(export_table_id_t table) {
    switch (table) {
    case export_table_id_t::win32: return rows_of(win32_export_rows);
    case export_table_id_t::win16: return rows_of(win16_export_rows);
    case export_table_id_t::com: return rows_of(com_method_rows);
    }
    // Each enumerator returns above, so only an id outside the enum gets here.
    throw qel::string_exception_t("Unknown export table %d", static_cast<int>(table));
}

} // namespace

const api_export_t* const win32_export_table = win32_export_rows;
const api_export_t* const win16_export_table = win16_export_rows;
const api_export_t* const com_method_table = com_method_rows;

const api_export_t* export_table(export_table_id_t table) {
    return table_rows(table).first;
}

std::span<const api_export_t> export_rows(export_table_id_t table) {
    const table_rows_t rows = table_rows(table);
    return {rows.first, rows.count};
}

const api_export_t* export_row(export_table_id_t table, size_t index) {
    const table_rows_t rows = table_rows(table);
    // An index equal to count would be the closing row, so it also gives null.
    return index < rows.count ? rows.first + index : nullptr;
}

const api_export_t* export_row_for_service(export_table_id_t table, uint32_t service_number) {
    // Only the low 12 bits pick the row: service number 0x1234 gives index 0x234.
    return export_row(table, service_number & 0xFFF);
}

const api_export_t* export_module_t::find(std::string_view export_name) const {
    for (const api_export_t& row : rows)
        if (export_name == row.name) return &row;
    return nullptr;
}

const api_export_t* export_module_t::find_ordinal(uint16_t ordinal) const {
    // 0 marks a name-only export and FFFFh a header, so neither can name an export row.
    if (ordinal == 0 || ordinal == export_header_ordinal) return nullptr;
    // A later row takes an ordinal over from an earlier one.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->ordinal == ordinal) return &*row;
    return nullptr;
}

std::span<const api_export_t> module_rows(const api_export_t& header) {
    const api_export_t* end = &header + 1;
    // The closing row ends every table, so the scan stops even in the last module.
    while (!end->is_closing() && !end->is_header())
        ++end;
    return {&header + 1, end};
}

std::vector<export_module_t> export_modules(export_table_id_t table) {
    const std::span<const api_export_t> rows = export_rows(table);
    std::vector<export_module_t> modules;
    for (size_t index = 0; index < rows.size();) {
        // Every table opens with a header; the generator refuses rows before it.
        export_module_t module{&rows[index], module_rows(rows[index]), index};
        // Skipping the header and its rows lands on the next header or at the end.
        index += 1 + module.rows.size();
        modules.push_back(module);
    }
    return modules;
}

export_module_t find_export_module(export_table_id_t table, std::string_view module_name) {
    for (const export_module_t& module : export_modules(table))
        if (module_name == module.name()) return module;
    // A default module has a null header, and name() would read through it; find_export checks
    // header first.
    return {};
}

const api_export_t* find_export(export_table_id_t table, std::string_view module_name,
                                std::string_view export_name) {
    const export_module_t module = find_export_module(table, module_name);
    return module.header ? module.find(export_name) : nullptr;
}

void bind_export_handlers(std::span<api_export_t> rows, std::span<const handler_binding_t> bindings) {
    // Keys are string_views, so names match by text rather than by pointer.
    std::unordered_map<std::string_view, std::vector<api_export_t*>> rows_by_handler;
    for (api_export_t& row : rows)
        if (row.handler_name) rows_by_handler[row.handler_name].push_back(&row);

    // The whole list is checked before anything is bound, so a faulty list
    // leaves the table as it was.
    std::unordered_set<std::string_view> seen;
    for (const handler_binding_t& binding : bindings) {
        if (!binding.handler_name) throw qel::string_exception_t("Export handler binding without a name");
        if (!binding.handler)
            throw qel::string_exception_t("Export handler %s bound to no function", binding.handler_name);
        const auto found = rows_by_handler.find(binding.handler_name);
        if (found == rows_by_handler.end())
            throw qel::string_exception_t("Export handler %s is named by no row", binding.handler_name);
        // All rows under one name are bound together, so the first row having a handler means an
        // earlier list bound the name.
        if (!seen.insert(binding.handler_name).second || found->second.front()->handler)
            throw qel::string_exception_t("Export handler %s bound twice", binding.handler_name);
    }
    // The first pass found every name, so operator[] here only reads existing entries.
    for (const handler_binding_t& binding : bindings)
        for (api_export_t* row : rows_by_handler[binding.handler_name])
            row->handler = binding.handler;
}

void bind_export_handlers(export_table_id_t table, std::span<const handler_binding_t> bindings) {
    const table_rows_t rows = table_rows(table);
    bind_export_handlers(std::span<api_export_t>(rows.first, rows.count), bindings);
}

std::vector<const char*> unbound_export_handlers(export_table_id_t table) {
    std::vector<const char*> names;
    std::unordered_set<std::string_view> seen;
    // Several rows can share a handler name; seen reports each name once, at its first unbound
    // row.
    for (const api_export_t& row : export_rows(table))
        if (row.handler_name && !row.handler && seen.insert(row.handler_name).second)
            names.push_back(row.handler_name);
    return names;
}

} // namespace windows
